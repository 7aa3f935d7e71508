/*
 * Builds the document list window: a white title strip, a read-only grid over the data module's
 * document source, and four buttons whose actions a DocumentList carries out. Every click and grid
 * double-click goes through run, which shows any exception and then refreshes the buttons. The
 * three buttons that need a row are enabled only while the list has rows. openImageForm is the
 * callback the list uses to show the image window modally. The form's own placement is restored on
 * construction and stored under DOCForm on each close or hide.
 */
#include "viewer/doclistform.h"

#include "ui/windows.h"

#include "records/datamodule.h"
#include "records/globals.h"
#include "records/windowregistry.h"
#include "ui/datagrid.h"
#include "ui/errorhandler.h"
#include "ui/placement.h"
#include "viewer/imageform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace viewer {

bool openImageForm(records::DataModule* dm)
{
    auto& form = records::recreateWindow<TImageForm>([dm] {
        // The image window gets the program's command-line arguments without the program name.
        auto* f = new TImageForm(dm, QApplication::arguments().mid(1));
        f->setModal(true);
        return f;
    });
    // exec blocks until the modal image window closes; the result says whether its document
    // failed.
    form.exec();
    return !form.state().documentFailed();
}

TDOCForm::TDOCForm(records::DataModule& dm, QWidget* parent) : QWidget(parent, ui::kChildWindow), dm_(dm)
{
    setObjectName(QStringLiteral("DOCForm"));
    setWindowTitle(QStringLiteral("Hegemark - Dokumente und Karten"));
    resize(880, 520);
    // The buttons are refreshed after the image window closes, so they match whatever rows exist
    // then.
    list_ = std::make_unique<DocumentList>(dm, records::globals(), [this] {
        const bool ok = openImageForm(&dm_);
        updateButtons();
        return ok;
    });

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* strip = new QWidget(this);
    strip->setAutoFillBackground(true);
    strip->setPalette(QPalette(Qt::white));
    auto* sh = new QHBoxLayout(strip);
    DLabel = new QLabel(strip);
    DLabel->setObjectName(QStringLiteral("DLabel"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    f.setBold(true);
    f.setItalic(true);
    DLabel->setFont(f);
    sh->addWidget(DLabel);
    v->addWidget(strip);

    cxGrid1DBTableView1 = new ui::DataGrid(this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setDataSource(dm.DOC_DS);
    cxGrid1DBTableView1->addColumn(ui::GridColumn(QStringLiteral("Typ"), {}, true, 109));
    cxGrid1DBTableView1->addColumn(ui::GridColumn(QStringLiteral("Text"), {}, true, 261));
    cxGrid1DBTableView1->addColumn(ui::GridColumn(QStringLiteral("Dateiname"), {}, true, 318));
    cxGrid1DBTableView1->addColumn(ui::GridColumn(QStringLiteral("ZuordnungID"), {}, true, 121));
    cxGrid1DBTableView1->addColumn(ui::GridColumn(QStringLiteral("Zaehler"), {}, false));
    cxGrid1DBTableView1->setEditable(false);
    cxGrid1DBTableView1->setIncrementalSearchEnabled(true);
    cxGrid1DBTableView1->setGroupByBoxVisible(false);
    // Equal assignments keep the order in which the documents were added.
    cxGrid1DBTableView1->sortBy(QStringLiteral("ZuordnungID"), Qt::AscendingOrder);
    cxGrid1DBTableView1->sortBy(QStringLiteral("Zaehler"), Qt::AscendingOrder, true);
    v->addWidget(cxGrid1DBTableView1, 1);
    // A double-click does the same as Bearbeiten, also through run.
    connect(cxGrid1DBTableView1, &ui::DataGrid::rowDoubleClicked, this,
            [this] { run([this] { list_->LMDSpeedButton2Click(); }); });

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 6, 8, 8);
    // Every action goes through run, so an exception from it is shown instead of leaving the
    // signal handler.
    auto button = [&](const char* name, const char* text, std::function<void()> f) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QLatin1String(name));
        // The action is captured by value, because this lambda outlives the button helper's call.
        connect(b, &QPushButton::clicked, this, [this, f] { run(f); });
        bottom->addWidget(b);
        return b;
    };
    LMDSpeedButton1 = button("LMDSpeedButton1", "Hinzufügen", [this] { list_->LMDSpeedButton1Click(); });
    LMDSpeedButton4 = button("LMDSpeedButton4", "Löschen", [this] { list_->LMDSpeedButton4Click(); });
    LMDSpeedButton2 = button("LMDSpeedButton2", "Bearbeiten", [this] { list_->LMDSpeedButton2Click(); });
    bottom->addStretch(1);
    LMDSpeedButton3 = button("LMDSpeedButton3", "Kartenmodus Anzeigen", [this] { list_->LMDSpeedButton3Click(); });
    v->addLayout(bottom);

    // Both signals refresh the buttons, so their enabled state follows the document source however
    // its content changes.
    connect(dm.DOC_DS, &db::DataSource::contentChanged, this, &TDOCForm::updateButtons);
    connect(dm.DOC_DS, &db::DataSource::dataChanged, this, &TDOCForm::updateButtons);
    // Restored before the window is first shown; from then on each close or hide stores the
    // placement again.
    ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("DOCForm"));
    updateButtons();
}

void TDOCForm::run(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        ui::showException(std::current_exception());
    }
    // Runs after a failure too, so a half-done action still leaves the buttons matching the rows.
    updateButtons();
}

void TDOCForm::updateButtons()
{
    // Hinzufügen stays enabled with no rows; the other three need one.
    const bool rows = list_->hasRows();
    LMDSpeedButton2->setEnabled(rows);
    LMDSpeedButton3->setEnabled(rows);
    LMDSpeedButton4->setEnabled(rows);
}

void TDOCForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    DLabel->setText(QStringLiteral("Dokumente, Bilder und Karten"));
    updateButtons();
}

void TDOCForm::closeEvent(QCloseEvent* e)
{
    // An error while closing is shown, and the close event is still passed on, so the window
    // closes anyway.
    run([this] { list_->FormClose(); });
    QWidget::closeEvent(e);
}

} // namespace viewer
