/*
 * Places the owner and parcel pages' extra controls on the main form and hands their data work to
 * an OwnerTools object built on the form's DataModule. The letter tab bar sits above the owner
 * grid and passes the chosen caption to OwnerTools as a filter. Three check boxes on the speed
 * bars switch in-grid editing and the master filter. The owner grid's popup records a source and a
 * target owner and then moves the source's parcel links, and each popup step ends with
 * showCaptions so the menu texts follow OwnerTools' captions.
 */
#include "records/ownerpage.h"

#include "records/haupt.h"
#include "ui/datagrid.h"
#include "ui/flowlayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QProxyStyle>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace records {

namespace {

// Letter tabs with less room beside their text than the style gives, so that all of them
// stand side by side in a window 800 pixels wide instead of scrolling.
class LetterTabsStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the room beside a tab's text is halved (12 pixels from the style become 6, an odd 13
    // becomes 6). Every other metric passes through unchanged.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

} // namespace

OwnerPage::OwnerPage(THauptForm& form)
    : QObject(&form)
    , form_(form)
    , tools_(form.dm())
{
    setObjectName(QStringLiteral("OwnerPage"));
    QWidget* ownerPage = form.pages[THauptForm::PageEigentuemer];
    QWidget* parcelPage = form.pages[THauptForm::PageFlur];

    cxPageControl2 = new QTabBar(ownerPage);
    // The proxy builds its base style from the application style's name, so the tabs keep the
    // window's look. setStyle does not take ownership, so the tab bar is made the style's parent
    // and deletes it.
    auto* tabsStyle = new LetterTabsStyle(QApplication::style()->name());
    tabsStyle->setParent(cxPageControl2);
    cxPageControl2->setStyle(tabsStyle);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    cxPageControl2->setExpanding(false);
    cxPageControl2->setDrawBase(true);
    cxPageControl2->setUsesScrollButtons(true);
    // Tab 0 is "Alle Eigentümer", followed by the letter captions; showAllOwnersTab below relies
    // on that index.
    for (const QString& tab : ownerLetterTabs())
        cxPageControl2->addTab(tab);
    auto* pageLayout = static_cast<QVBoxLayout*>(ownerPage->layout());
    // The page layout must be a QVBoxLayout. If GridBesitzer is not in it, indexOf gives -1 and
    // insertWidget appends the tab bar at the end.
    pageLayout->insertWidget(pageLayout->indexOf(form.GridBesitzer), cxPageControl2);
    // This is connected after the tabs exist, so making the first added tab current does not yet
    // filter the owners.
    connect(cxPageControl2, &QTabBar::currentChanged, this,
            [this](int i) { tools_.cxPageControl2Change(cxPageControl2->tabText(i)); });

    cxCheckBox3 = new QCheckBox(QStringLiteral("nur Master-Flurstücke anzeigen"), ownerPage);
    cxCheckBox3->setObjectName(QStringLiteral("cxCheckBox3"));
    cxCheckBox1 = new QCheckBox(QStringLiteral("Eigentümer in Übersichtstabelle bearbeiten"), ownerPage);
    cxCheckBox1->setObjectName(QStringLiteral("cxCheckBox1"));
    cxCheckBox1->setToolTip(
        QStringLiteral("Ermöglicht das Bearbeiten in der Tabelle. Die Suchfunktion wird deaktiviert"));
    form.speedBars[THauptForm::PageEigentuemer]->addSpacing(16);
    form.speedBars[THauptForm::PageEigentuemer]->addWidget(cxCheckBox3);
    form.speedBars[THauptForm::PageEigentuemer]->addWidget(cxCheckBox1);
    cxCheckBox2 = new QCheckBox(QStringLiteral("Flurstücke in Übersichtstabelle bearbeiten"), parcelPage);
    cxCheckBox2->setObjectName(QStringLiteral("cxCheckBox2"));
    cxCheckBox2->setToolTip(QStringLiteral("Ermöglicht die Bearbeitung eines Flurstückes in der Tabelle"));
    form.speedBars[THauptForm::PageFlur]->addSpacing(16);
    form.speedBars[THauptForm::PageFlur]->addWidget(cxCheckBox2);
    // clicked fires on user clicks, not on setChecked, so setting a box from code leaves the grids
    // as they are.
    connect(cxCheckBox1, &QCheckBox::clicked, this, &OwnerPage::cxCheckBox1Click);
    connect(cxCheckBox2, &QCheckBox::clicked, this, &OwnerPage::cxCheckBox2Click);
    connect(cxCheckBox3, &QCheckBox::clicked, this, &OwnerPage::cxCheckBox3Click);

    // Keys stay as they are even while the grids are edited: links and parcels name them.
    form.GridBesitzer->setColumnReadOnly(QStringLiteral("IDBesitzer"), true);
    form.GRIDFLUR->setColumnReadOnly(QStringLiteral("IDFlur"), true);
    form.GRIDFLUR->setColumnReadOnly(QStringLiteral("IDBesitzer"), true);
    form.GridBesitzer->setEditable(false);
    form.GRIDFLUR->setEditable(false);

    PopupMenu1 = new QMenu(form.GridBesitzer);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Flurstckevon1 = PopupMenu1->addAction(QString());
    Flurstckevon1->setObjectName(QStringLiteral("Flurstckevon1"));
    Flurstckenach1 = PopupMenu1->addAction(QString());
    Flurstckenach1->setObjectName(QStringLiteral("Flurstckenach1"));
    showCaptions();
    connect(PopupMenu1, &QMenu::aboutToShow, this, &OwnerPage::PopupMenu1Popup);
    connect(Flurstckevon1, &QAction::triggered, this, &OwnerPage::Flurstckevon1Click);
    connect(Flurstckenach1, &QAction::triggered, this, &OwnerPage::Flurstckenach1Click);
    QTreeView* view = form.GridBesitzer->view();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the position arrives in viewport coordinates, hence the viewport's
    // mapToGlobal.
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        // The right click first makes the row under the mouse current, as a left click would.
        const QModelIndex i = view->indexAt(at);
        if (i.isValid())
            view->setCurrentIndex(i);
        PopupMenu1->popup(view->viewport()->mapToGlobal(at));
    });

    // The new-owner command shows all owners.
    form.ops().showAllOwnersTab = [this] { cxPageControl2->setCurrentIndex(0); };
}

// setCurrentIndex on the tab already current emits nothing, so that case calls the filter
// directly. This brings back a letter filter that the master check box replaced or turned off.
bool OwnerPage::selectTab(const QString& caption)
{
    for (int i = 0; i < cxPageControl2->count(); ++i)
        if (cxPageControl2->tabText(i) == caption) {
            if (cxPageControl2->currentIndex() == i)
                tools_.cxPageControl2Change(caption); // chosen again: the filter comes back
            else
                cxPageControl2->setCurrentIndex(i);
            return true;
        }
    return false;
}

void OwnerPage::cxCheckBox1Click()
{
    form_.GridBesitzer->setEditable(cxCheckBox1->isChecked());
}

void OwnerPage::cxCheckBox2Click()
{
    form_.GRIDFLUR->setEditable(cxCheckBox2->isChecked());
}

void OwnerPage::cxCheckBox3Click()
{
    tools_.cxCheckBox3Click(cxCheckBox3->isChecked());
}

// Doubling "&" keeps QAction from taking it as a mnemonic mark: "A & B (42)" becomes "A && B (42)"
// and shows one ampersand.
void OwnerPage::showCaptions()
{
    // Names are shown as they are: "&" is no shortcut mark here.
    auto plain = [](QString t) { return t.replace(QLatin1Char('&'), QStringLiteral("&&")); };
    Flurstckevon1->setText(plain(tools_.vonCaption()));
    Flurstckenach1->setText(plain(tools_.nachCaption()));
}

// This runs before the menu appears, so the "nach" entry names the owner under the mouse.
void OwnerPage::PopupMenu1Popup()
{
    tools_.PopupMenu1Popup();
    showCaptions();
}

void OwnerPage::Flurstckevon1Click()
{
    tools_.Flurstckevon1Click();
    showCaptions();
}

// After a move the captions are back to their placeholders. After a refusal they keep the owners
// named so far. The count returned is not used.
void OwnerPage::Flurstckenach1Click()
{
    tools_.Flurstckenach1Click();
    showCaptions();
}

} // namespace records
