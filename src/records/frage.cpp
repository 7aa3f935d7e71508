/*
 * Moves the shared parcel table onto the parcel whose key the user types, inside a small modal
 * prompt. findParcel does the search by switching FLUR_TT to the IDFlur index for the lookup. It
 * then puts the previous ordering back, whether the key was found, missed or the search threw, and
 * records a hit in the global CallerContext. TFrageForm wraps that call: "weiter ..." accepts only
 * on a hit and otherwise stays open with the key selected for retyping. Cancelling, and each
 * activation of the dialog, clear CallerContext again.
 */
#include "records/frage.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

bool findParcel(DataModule& dm, const QString& key)
{
    Globals& g = globals();
    // Cleared first, so a miss or an exception leaves it empty rather than still holding "Flur"
    // from an earlier search.
    g.CallerContext.clear();
    db::Table& flur = *dm.FLUR_TT;
    // The table is ordered either by a named index or by a field list, so both are saved. An empty
    // index name means the order came from field names; for example fields Gemarkung and FlurNr
    // are put back as "Gemarkung;FlurNr".
    const QString oldIndex = flur.indexName();
    const QStringList oldFields = flur.indexFields();
    // The search runs on the index IDFlur; the parcel grid keeps its own order afterwards,
    // standing on the parcel found.
    flur.setIndexName(QStringLiteral("IDFlur"));
    bool found = false;
    try {
        found = flur.findKey(key);
    } catch (...) {
        // The old order goes back before rethrowing, so a failing search does not leave the parcel
        // grid sorted by IDFlur.
        oldIndex.isEmpty() ? flur.setIndexFieldNames(oldFields.join(QLatin1Char(';'))) : flur.setIndexName(oldIndex);
        throw;
    }
    // The same restore on the normal path; it runs before CallerContext is set, hit or miss.
    oldIndex.isEmpty() ? flur.setIndexFieldNames(oldFields.join(QLatin1Char(';'))) : flur.setIndexName(oldIndex);
    if (found)
        g.CallerContext = QStringLiteral("Flur");
    return found;
}

TFrageForm::TFrageForm(DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , dm_(dm)
{
    setObjectName(QStringLiteral("FrageForm"));
    setWindowTitle(QStringLiteral("Hegemark"));
    setModal(true);

    auto* heading = new QLabel(QStringLiteral("Flurstück bearbeiten ?"), this);
    QFont f = heading->font();
    f.setBold(true);
    // The heading is 1.3 times the default size, e.g. 9 pt becomes 11.7 pt.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    heading->setFont(f);
    auto* text = new QLabel(QStringLiteral("Um Flurstücke zu bearbeiten, wechseln sie in die Flurstücksansicht,  "
                                           "oder geben sie hier die\nID-Flur ein, um das Flurstück direkt zu bearbeiten."),
                            this);
    text->setObjectName(QStringLiteral("Text"));
    auto* label = new QLabel(QStringLiteral("ID-Flur: "), this);
    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    label->setBuddy(cxTextEdit1);

    cxButton1 = new QPushButton(QStringLiteral("weiter ..."), this);
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    // Return in the key box runs the search.
    cxButton1->setDefault(true);
    cxButton2 = new QPushButton(QStringLiteral("Abbruch"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    // Abbruch must not become the default button when it gets focus, or Return would cancel.
    cxButton2->setAutoDefault(false);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(cxTextEdit1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButton1);
    buttons->addWidget(cxButton2);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(heading);
    lay->addWidget(text);
    lay->addSpacing(8);
    lay->addLayout(row);
    lay->addSpacing(8);
    lay->addLayout(buttons);

    connect(cxButton1, &QPushButton::clicked, this, &TFrageForm::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &TFrageForm::cxButton2Click);
}

void TFrageForm::cxButton1Click()
{
    // The text is passed as typed, without trimming; a hit closes the dialog as accepted.
    if (findParcel(dm_, cxTextEdit1->text())) {
        accept();
        return;
    }
    // On a miss the dialog stays open; selecting the wrong key lets the next keystroke replace it.
    ui::dialogs().info(QStringLiteral("Die gewünschte ID-Flur konnte nicht gefunden werden !"));
    cxTextEdit1->selectAll();
    cxTextEdit1->setFocus();
}

void TFrageForm::cxButton2Click() { reject(); }

void TFrageForm::reject()
{
    // The close box and Escape arrive here too, so no path out without a parcel leaves "Flur"
    // behind.
    globals().CallerContext.clear();
    QDialog::reject();
}

void TFrageForm::FormActivate() { globals().CallerContext.clear(); }

void TFrageForm::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // ActivationChange also fires on losing focus; only gaining it clears the context.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFrageForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The first showing raises no activation change, so the context is cleared here as well.
    FormActivate();
    cxTextEdit1->selectAll();
    cxTextEdit1->setFocus();
}

} // namespace records
