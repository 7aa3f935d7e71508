/*
 * A modal owner picker: a grid on the owner data source BESITZER_DS with buttons for Übernehmen,
 * Abbruch and Neu. The decisions sit in picker_, and the buttons forward to it. Übernehmen, or a
 * double click on a row, closes the dialog as accepted only when picker_ agrees. Abbruch, the
 * close box and Escape all pass through done, which runs picker_'s cancel handler once. Neu hands
 * picker_ the showCard callback, set by whoever opens the picker, and the column layout is
 * restored from and saved to GenSuch.ini in the program folder.
 */
#include "records/genossesuch.h"

#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/datagrid.h"
#include "ui/windows.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace records {

TGenosseSuchForm::TGenosseSuchForm(DataModule& dm, RecordOperations& ops, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , picker_(dm, ops)
{
    setObjectName(QStringLiteral("GenosseSuchForm"));
    setWindowTitle(QStringLiteral("Hegemark - Jagdgenossen / Verpächter / Eigentümer"));
    setModal(true);

    cxGrid2DBTableView1 = new ui::DataGrid(this);
    cxGrid2DBTableView1->setObjectName(QStringLiteral("cxGrid2DBTableView1"));
    cxGrid2DBTableView1->setGroupByBoxVisible(false);
    cxGrid2DBTableView1->addColumns({QStringLiteral("IDBesitzer"), QStringLiteral("Anrede"), QStringLiteral("Name"),
                                     QStringLiteral("Zusatzbezeichnung"), QStringLiteral("Vorname"), QStringLiteral("Plz"),
                                     QStringLiteral("Ort"), QStringLiteral("Strasse"), QStringLiteral("Telefon"),
                                     QStringLiteral("Fax"), QStringLiteral("Bank"), QStringLiteral("Blz"),
                                     QStringLiteral("Konto"), QStringLiteral("Grundbuchblatt"), QStringLiteral("Memo"),
                                     QStringLiteral("GebDatum"), QStringLiteral("Briefanrede"), QStringLiteral("Land")});
    cxGrid2DBTableView1->setIncrementalSearchEnabled(true);
    // The grid uses the same owner data source the owner card binds to.
    cxGrid2DBTableView1->setDataSource(dm.BESITZER_DS);
    cxGrid2DBTableView1->restoreLayout(layoutFile());
    connect(cxGrid2DBTableView1, &ui::DataGrid::columnMoved, this, &TGenosseSuchForm::cxGrid2DBTableView1ColumnPosChanged);
    connect(cxGrid2DBTableView1, &ui::DataGrid::columnResized, this,
            &TGenosseSuchForm::cxGrid2DBTableView1ColumnPosChanged);
    // A double click on a row does the same as Übernehmen.
    connect(cxGrid2DBTableView1, &ui::DataGrid::rowDoubleClicked, this, &TGenosseSuchForm::LMDSpeedButton2Click);

    // Each button is text-only, at least 90 pixels wide, and wired straight to its handler.
    auto button = [this](const char* name, const QString& text, const QString& hint, void (TGenosseSuchForm::*fn)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(90);
        connect(b, &QToolButton::clicked, this, fn);
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button("LMDSpeedButton2", QStringLiteral("Übernehmen"), QStringLiteral("Übernehmen Sie ihre Auswahl"),
                              &TGenosseSuchForm::LMDSpeedButton2Click));
    buttons->addWidget(button("LMDSpeedButton1", QStringLiteral("Abbruch"), QStringLiteral("Abbruch des Eigentümerwechsels"),
                              &TGenosseSuchForm::LMDSpeedButton1Click));
    buttons->addStretch();
    buttons->addWidget(button("LMDSpeedButton4", QStringLiteral("Neu"),
                              QStringLiteral("Legt einen neuen, leeren Eigentümerdatensatz an"),
                              &TGenosseSuchForm::LMDSpeedButton4Click));

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cxGrid2DBTableView1, 1);
    lay->addLayout(buttons);
    resize(900, 560);
}

TGenosseSuchForm::~TGenosseSuchForm() = default;

QString TGenosseSuchForm::layoutFile() const
{
    return globals().ProgramFolder + QStringLiteral("GenSuch.ini");
}

void TGenosseSuchForm::LMDSpeedButton2Click()
{
    // Stays open when picker_ refuses. QDialog::done is called directly, so this class's done is
    // bypassed and the cancel handler never runs on acceptance.
    if (picker_.LMDSpeedButton2Click())
        QDialog::done(Accepted);
}

void TGenosseSuchForm::LMDSpeedButton1Click()
{
    // reject ends in done with Rejected, where the cancel handler runs.
    reject();
}

void TGenosseSuchForm::LMDSpeedButton4Click()
{
    // showCard is passed as it stands; it may be empty when no opener set it.
    picker_.LMDSpeedButton4Click(showCard);
}

void TGenosseSuchForm::done(int r)
{
    // The close box and Escape count as "Abbruch".
    if (r != Accepted)
        picker_.LMDSpeedButton1Click();
    QDialog::done(r);
}

void TGenosseSuchForm::showEvent(QShowEvent* e)
{
    // A dialog centres itself by its frame, which before its first opening under a window
    // manager is only guessed: the first opening stood higher and to the left of the later ones.
    if (!e->spontaneous())
        ui::centreOnParent(this);
    QDialog::showEvent(e);
}

void TGenosseSuchForm::cxGrid2DBTableView1ColumnPosChanged()
{
    // Saves after every column move or resize, to the file the constructor restores from.
    cxGrid2DBTableView1->saveLayout(layoutFile());
}

} // namespace records
