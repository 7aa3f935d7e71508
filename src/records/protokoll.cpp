/*
 * Builds a modal window that lists the rows of the data module's protokoll_DS in a grid, under a
 * bold heading and above a close button. The constructor lays everything out once and hands the
 * window to keepPlacement under the name ProtokollForm. Each time the window is shown, showEvent
 * sorts the grid by Nutzart, but only while no sort is set on it.
 */
#include "records/protokoll.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/datagrid.h"
#include "ui/placement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

TProtokollForm::TProtokollForm(DataModule& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName(QStringLiteral("ProtokollForm"));
    setWindowTitle(QStringLiteral("Hegemark - Protokoll"));
    setModal(true);

    auto* heading = new QLabel(QStringLiteral("Protokoll aller manuellen Änderungen"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    heading->setFont(f);

    GridProtokoll = new ui::DataGrid(this);
    GridProtokoll->setObjectName(QStringLiteral("GridProtokoll"));
    GridProtokoll->setDataSource(dm.protokoll_DS);
    using C = ui::GridColumn;
    GridProtokoll->addColumn(C(QStringLiteral("ProtDatum"), QStringLiteral("Datum")));
    GridProtokoll->addColumn(C(QStringLiteral("ProtTyp"), QStringLiteral("Typ")));
    // These columns get no title argument, unlike the titled columns around them.
    for (const char* field : {"IDFlur", "Jagdbezirk"})
        GridProtokoll->addColumn(C(QString::fromLatin1(field)));
    GridProtokoll->addColumn(C(QStringLiteral("IDJagd"), QString(), false));
    // The lookup names Besitzer, its key IDBesitzer and NameLang, so this column can show an
    // owner's long name instead of the bare key.
    GridProtokoll->addColumn(C(QStringLiteral("IDBesitzer"), QStringLiteral("Eigentümer"))
                                 .withLookup({QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"),
                                              QStringLiteral("NameLang")}));
    for (const char* field : {"Gemarkung", "Flur", "FlurNr", "Flurstueck"})
        GridProtokoll->addColumn(C(QString::fromLatin1(field)));
    GridProtokoll->addColumn(C(QStringLiteral("Preis"), QStringLiteral("Preisgruppe")));
    for (const char* field : {"PreisHA", "PreisGesamt", "Sonderzahlung", "Jagdbar", "Pacht", "Nutzart", "Hinweis",
                              "KatasterNr", "Restguthaben"})
        GridProtokoll->addColumn(C(QString::fromLatin1(field)));
    GridProtokoll->setIncrementalSearchEnabled(true);

    cxButton2 = new QPushButton(QStringLiteral("Fenster schliessen"), this);
    cxButton2->setObjectName(QStringLiteral("cxButton2"));
    // Push buttons in a QDialog are auto-default, so Enter would otherwise press this button and
    // close the window.
    cxButton2->setAutoDefault(false);
    connect(cxButton2, &QPushButton::clicked, this, &TProtokollForm::cxButton2Click);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cxButton2);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(heading);
    lay->addWidget(GridProtokoll, 1);
    lay->addLayout(bottom);
    resize(1100, 600);
    // Called after resize, so 1100 x 600 is the size in place when keepPlacement takes over the
    // window.
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("ProtokollForm"));
}

void TProtokollForm::showEvent(QShowEvent* e)
{
    // A sort already on the grid is kept when the dialog is shown again; only a grid with no sort
    // falls back to Nutzart.
    if (GridProtokoll->sorting().isEmpty())
        GridProtokoll->sortBy(QStringLiteral("Nutzart"));
    QDialog::showEvent(e);
}

void TProtokollForm::cxButton2Click() { close(); }

} // namespace records
