/*
 * Builds the parcel card window over the data module's FLUR_DS: data-aware editors bound by field
 * name, lookup combos fed from the cooperative, usage and location lists, and a grid of the
 * current parcel's owner links. Every button and the grid's double click go through run, which
 * shows any exception and then recomputes which buttons are enabled. The work itself is done by
 * card_ and, for the two map buttons, by ParcelMap. The button state also follows changes reported
 * by FLUR_DS and FlurEigentuemer_ds, and the window's placement is kept under "FlurForm".
 */
#include "records/flur.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/parcelmap.h"
#include "ui/datagrid.h"
#include "ui/dbeditors.h"
#include "ui/dblookup.h"
#include "ui/errorhandler.h"
#include "ui/placement.h"
#include "ui/windows.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace records {

namespace {

// Makes a titled group box with its own form layout, returned through FORM, with labels aligned
// right. Each call overwrites the caller's f, so a group's rows must be added before the next
// group is made.
QGroupBox* group(const QString& title, QWidget* parent, QFormLayout** form)
{
    auto* g = new QGroupBox(title, parent);
    *form = new QFormLayout(g);
    (*form)->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return g;
}

} // namespace

// A child window of the main window that stays on top; the owner picker and every question
// the card asks are its children, so they come above it.
TFlurForm::TFlurForm(DataModule& dm, RecordOperations& ops, QWidget* parent)
    : QWidget(parent, ui::kChildWindow), dm_(dm), card_(dm, ops)
{
    setObjectName(QStringLiteral("FlurForm"));
    setWindowTitle(QStringLiteral("Hegemark - Flurstücke"));
    resize(980, 640);

    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns, 1);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // ---- parcel data
    QFormLayout* f = nullptr;
    left->addWidget(group(QStringLiteral("Flurstücksdaten"), this, &f));
    edIDFlur = new ui::DBEdit(this);
    // The parcel key is shown but cannot be typed over.
    edIDFlur->link().setReadOnly(true);
    auto* edKataster = new ui::DBEdit(this);
    auto* edGemarkung = new ui::DBEdit(this);
    auto* edFlurNr = new ui::DBEdit(this);
    auto* edFlurstueck = new ui::DBEdit(this);
    auto* edNenner = new ui::DBEdit(this);
    edFlurGroesse = new ui::DBNumberEdit(this);
    luNutzart = new ui::DBLookupCombo(this);
    // The combo writes ArtNr of the chosen NutzArt_DS row into the bound field and shows the
    // listed fields.
    luNutzart->setList(dm.NutzArt_DS, QStringLiteral("ArtNr"), QStringLiteral("Nutzungsart;ArtNr"));
    auto* cbPacht = new ui::DBCheckBox(QStringLiteral("pachtberechtigt"), this);
    auto* cbJagdbar = new ui::DBCheckBox(QStringLiteral("jagdbar"), this);
    auto* flags = new QHBoxLayout;
    flags->addWidget(cbPacht);
    flags->addWidget(cbJagdbar);
    flags->addStretch(1);
    auto* memo = new ui::DBMemo(this);
    memo->setMaximumHeight(70);
    f->addRow(QStringLiteral("Flur ID"), edIDFlur);
    f->addRow(QStringLiteral("KatasterNr"), edKataster);
    f->addRow(QStringLiteral("Gemarkung"), edGemarkung);
    f->addRow(QStringLiteral("Flur"), edFlurNr);
    f->addRow(QStringLiteral("Flurstück"), edFlurstueck);
    f->addRow(QStringLiteral("Nenner"), edNenner);
    f->addRow(QStringLiteral("Größe (qm)"), edFlurGroesse);
    f->addRow(QStringLiteral("Nutzungsart"), luNutzart);
    f->addRow(QString(), flags);
    f->addRow(QStringLiteral("Hinweis zum Flurstück"), memo);

    // ---- cooperative
    left->addWidget(group(QStringLiteral("Jagdzuordnung"), this, &f));
    luJagd = new ui::DBLookupCombo(this);
    luJagd->setList(dm.JAGD_DS, QStringLiteral("IDJagd"), QStringLiteral("Name"));
    cbPreis = new ui::DBComboBox(this);
    // These are the only three choices; the tooltip names A as the default.
    cbPreis->setItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    cbPreis->setToolTip(QStringLiteral(" (Standard: Preisgruppe A)"));
    auto* edPreisHA = new ui::DBNumberEdit(this);
    auto* edPreisGesamt = new ui::DBNumberEdit(this);
    // Both price fields are shown but cannot be edited in this window.
    edPreisHA->setEnabled(false);
    edPreisGesamt->setEnabled(false);
    f->addRow(QStringLiteral("Jagdbezirk"), luJagd);
    f->addRow(QStringLiteral("Preisgruppe"), cbPreis);
    f->addRow(QStringLiteral("Preis / ha"), edPreisHA);
    f->addRow(QStringLiteral("Pachtpreis"), edPreisGesamt);

    left->addWidget(group(QStringLiteral("Enklavenzuordnung"), this, &f));
    luEnklave = new ui::DBLookupCombo(this);
    // Uses the same JAGD_DS list as luJagd, so both store an IDJagd.
    luEnklave->setList(dm.JAGD_DS, QStringLiteral("IDJagd"), QStringLiteral("Name"));
    f->addRow(QStringLiteral("Enklave in"), luEnklave);
    left->addStretch(1);

    // ---- location
    right->addWidget(group(QStringLiteral("Geographische Lage"), this, &f));
    luLage = new ui::DBLookupCombo(this);
    luLage->setList(dm.Lage_ds, QStringLiteral("LageNr"), QStringLiteral("Lage"));
    auto* edHausNr = new ui::DBEdit(this);
    auto* edLW = new ui::DBEdit(this);
    auto* edBW = new ui::DBEdit(this);
    f->addRow(QStringLiteral("Lage/Strasse"), luLage);
    f->addRow(QStringLiteral("Haus Nr."), edHausNr);
    f->addRow(QStringLiteral("LW"), edLW);
    f->addRow(QStringLiteral("BW"), edBW);

    // Each editor is bound to the named field of FLUR_DS, so a field name that does not match a
    // Flur column leaves its editor without data.
    ui::bindFields(dm.FLUR_DS, {
        {edIDFlur, QStringLiteral("IDFlur")},
        {edKataster, QStringLiteral("KatasterNr")},
        {edGemarkung, QStringLiteral("Gemarkung")},
        {edFlurNr, QStringLiteral("FlurNr")},
        {edFlurstueck, QStringLiteral("Flurstueck")},
        {edNenner, QStringLiteral("FlurstueckZusatz")},
        {edFlurGroesse, QStringLiteral("FlurGroesse")},
        {luNutzart, QStringLiteral("Nutzart")},
        {cbPacht, QStringLiteral("Pachtberechtigt")},
        {cbJagdbar, QStringLiteral("Jagdbar")},
        {memo, QStringLiteral("Hinweis")},
        {luJagd, QStringLiteral("IDJagd")},
        {cbPreis, QStringLiteral("Preis")},
        {edPreisHA, QStringLiteral("PreisHA")},
        {edPreisGesamt, QStringLiteral("PreisGesamt")},
        {luEnklave, QStringLiteral("Enklave")},
        {luLage, QStringLiteral("Lage")},
        {edHausNr, QStringLiteral("HausNr")},
        {edLW, QStringLiteral("LW")},
        {edBW, QStringLiteral("BW")},
    });

    // ---- owners
    auto* owners = new QGroupBox(QStringLiteral("Eigentümer / Eigentümergemeinschaften"), this);
    auto* ov = new QVBoxLayout(owners);
    GridEigentuemer = new ui::DataGrid(owners);
    GridEigentuemer->setObjectName(QStringLiteral("GridEigentuemer"));
    // FlurEigentuemer_ds is a detail of FLUR_DS by IDFlur, so the grid lists only the links of the
    // current parcel.
    GridEigentuemer->setDataSource(dm.FlurEigentuemer_ds);
    // Master is read-only in the grid; only the double click changes it.
    GridEigentuemer->addColumn(ui::GridColumn(QStringLiteral("Master"), QStringLiteral("Master"), true, 60).asReadOnly());
    GridEigentuemer->addColumn(ui::GridColumn(QStringLiteral("IDBesitzer"), QStringLiteral("Eigentümer"), true, 360)
                                   .withLookup({QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), QStringLiteral("NameLang")}));
    // These fields stay in the grid's columns but are not visible.
    GridEigentuemer->addColumn(ui::GridColumn(QStringLiteral("IDJagd"), {}, false));
    GridEigentuemer->addColumn(ui::GridColumn(QStringLiteral("IDFlur"), {}, false));
    GridEigentuemer->addColumn(ui::GridColumn(QStringLiteral("Eigentuemer"), {}, false));
    GridEigentuemer->setGroupByBoxVisible(false);
    GridEigentuemer->setEditable(true);
    // A double click makes the link the master; it must not open the owner list as well.
    GridEigentuemer->setDoubleClickEdits(false);
    GridEigentuemer->setToolTip(QStringLiteral("linke Maustaste drucken, um weitere Eigentümer zu bearbeiten"));
    // A new owner of a link goes through the master rule, never straight into the row.
    GridEigentuemer->setCellWriter(QStringLiteral("IDBesitzer"), [this](qint64 link, const QVariant& v) {
        // The writer gets the link's row key and the chosen owner as text; whatever changeOwner
        // returns goes back to the grid.
        return card_.links().changeOwner(link, v.toString());
    });
    // The double click also goes through run, so its errors are shown and the buttons are updated.
    connect(GridEigentuemer, &ui::DataGrid::rowDoubleClicked, this, [this] { run([this] { GridEigentuemerDblClick(); }); });
    ov->addWidget(GridEigentuemer, 1);
    auto* ob = new QHBoxLayout;
    ov->addLayout(ob);
    right->addWidget(owners, 1);

    // Makes a named button with an optional tooltip, connects its click through run to the member
    // handler fn and adds it to INTO.
    auto button = [this](QBoxLayout* into, const char* name, const QString& text, const QString& hint, void (TFlurForm::*fn)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        if (!hint.isEmpty())
            b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, [this, fn] { run([this, fn] { (this->*fn)(); }); });
        into->addWidget(b);
        return b;
    };
    LMDSpeedButton1 = button(ob, "LMDSpeedButton1", QStringLiteral("Hinzufügen"), {}, &TFlurForm::LMDSpeedButton1Click);
    LMDSpeedButton2 = button(ob, "LMDSpeedButton2", QStringLiteral("Löschen"), {}, &TFlurForm::LMDSpeedButton2Click);
    LMDSpeedButton3 = button(ob, "LMDSpeedButton3", QStringLiteral("Wechseln"), {}, &TFlurForm::LMDSpeedButton3Click);
    ob->addStretch(1);

    auto* bottom = new QHBoxLayout;
    top->addLayout(bottom);
    LMDSpeedButton4 = button(bottom, "LMDSpeedButton4", QStringLiteral("Neu"),
                             QStringLiteral("Legt einen neuen, leeren Flurstücksdatensatz an"), &TFlurForm::LMDSpeedButton4Click);
    LMDSpeedButton5 = button(bottom, "LMDSpeedButton5", QStringLiteral("Neu als Kopie"),
                             QStringLiteral("Erstellt einen neuen Flurstücksdatensatz als Kopie des jetzt aktuellen Flurstückes"),
                             &TFlurForm::LMDSpeedButton5Click);
    LMDSpeedButton6 = button(bottom, "LMDSpeedButton6", QStringLiteral("Löschen"), QStringLiteral("Löscht das aktuelle Flurstück"),
                             &TFlurForm::LMDSpeedButton6Click);
    bottom->addSpacing(20);
    LMDSpeedButton8 = button(bottom, "LMDSpeedButton8", QStringLiteral("Google Earth"),
                             QStringLiteral("Ansicht des Flurstückes in Google Earth"), &TFlurForm::LMDSpeedButton8Click);
    LMDSpeedButton9 = button(bottom, "LMDSpeedButton9", QStringLiteral("Google Maps"),
                             QStringLiteral("Ansicht des Flurstückes in Google Maps"), &TFlurForm::LMDSpeedButton9Click);
    bottom->addStretch(1);
    LMDSpeedButton7 = button(bottom, "LMDSpeedButton7", QStringLiteral("Schliessen"), {}, &TFlurForm::LMDSpeedButton7Click);

    // Both the parcel and its owner links can change the button state, so both sources trigger
    // updateButtons.
    for (db::DataSource* s : {dm.FLUR_DS, dm.FlurEigentuemer_ds}) {
        connect(s, &db::DataSource::dataChanged, this, &TFlurForm::updateButtons);
        connect(s, &db::DataSource::contentChanged, this, &TFlurForm::updateButtons);
    }
    // Window geometry is kept under "FlurForm" in the file that iniFilePath() names.
    ui::keepPlacement(this, iniFilePath(), QStringLiteral("FlurForm"));
    // Sets the first state before any data signal arrives.
    updateButtons();
}

// Every exception, of any type, is caught and shown. The buttons are updated even after a failure,
// because a failed command may still have changed the state of a dataset.
void TFlurForm::run(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        ui::showException(std::current_exception());
    }
    updateButtons();
}

void TFlurForm::updateButtons()
{
    db::Dataset& flur = *dm_.FLUR_TT;
    // Example: an open, empty Flur table that is not editing disables all of these buttons; after
    // Neu puts it into insert state they are enabled.
    const bool parcel = flur.isActive() && (flur.isEditing() || !flur.isEmpty());
    // Adding and replacing an owner need card_.pickOwner to be set; the other buttons do not.
    const bool picker = bool(card_.pickOwner);
    LMDSpeedButton1->setEnabled(parcel && picker);
    LMDSpeedButton3->setEnabled(parcel && picker);
    LMDSpeedButton2->setEnabled(parcel);
    LMDSpeedButton5->setEnabled(parcel);
    LMDSpeedButton6->setEnabled(parcel);
    LMDSpeedButton8->setEnabled(parcel);
    LMDSpeedButton9->setEnabled(parcel);
}

void TFlurForm::GridEigentuemerDblClick() { card_.doubleClick(); }
void TFlurForm::LMDSpeedButton1Click() { card_.addOwner(); }
void TFlurForm::LMDSpeedButton2Click() { card_.removeLink(); }
void TFlurForm::LMDSpeedButton3Click() { card_.replaceOwner(); }
void TFlurForm::LMDSpeedButton4Click() { card_.newParcel(); }
void TFlurForm::LMDSpeedButton5Click() { card_.copyParcel(); }
void TFlurForm::LMDSpeedButton6Click() { card_.deleteParcel(); }
// close() leads to closeEvent, so Schliessen ends the card the same way as closing the window
// frame.
void TFlurForm::LMDSpeedButton7Click() { close(); }
void TFlurForm::LMDSpeedButton8Click() { ParcelMap::GoogleSuch(dm_); }
void TFlurForm::LMDSpeedButton9Click() { ParcelMap::GoogleMaps(dm_); }

void TFlurForm::FormClose() { card_.close(); }

void TFlurForm::closeEvent(QCloseEvent* e)
{
    // An error from card_.close is shown, but the base handler still runs, so the error does not
    // keep the window open.
    run([this] { FormClose(); });
    QWidget::closeEvent(e);
}

} // namespace records
