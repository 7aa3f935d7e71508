/*
 * Carries the owner card's logic and the owner picker's commands over the data module's tables.
 * The card owns a query of the current owner's parcels that feeds the owner-sheet report. The
 * query is rebuilt from the owner table's current row on activation and before the PDF and the
 * designer; FormClose closes it and posts a pending owner edit. The salutation, display-name and
 * postcode/town rules write into the owner table and put it into edit only when a value changes.
 * The picker hands its choice over through the SelectedOwnerId and TakeOverFlag globals.
 */
#include "records/ownercard.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/masterdata.h"
#include "records/recordops.h"
#include "report/report.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QStringList>

namespace records {

namespace {

const QString kIDBesitzer = QStringLiteral("IDBesitzer");
const QString J = QStringLiteral("J");
const QString N = QStringLiteral("N");

// Calling edit() only from browse mode keeps a row that is already being edited in that edit.
void editIfBrowsing(db::Dataset& ds)
{
    if (!ds.isEditing())
        ds.edit();
}

} // namespace

QString ownerParcelSql()
{
    // :Wert is bound by rebuildOwnerParcels; the joins drop links whose parcel or cooperative is
    // missing.
    return QStringList{QStringLiteral("SELECT *"), QStringLiteral("FROM Besitzer,Flur,FlurBesitzer,Jagd"),
                       QStringLiteral("WHERE Besitzer.IDBesitzer = :Wert"),
                       QStringLiteral("AND FlurBesitzer.IDBesitzer=Besitzer.IDBesitzer"),
                       QStringLiteral("AND FLUR.IDFlur=FlurBesitzer.IDFlur"), QStringLiteral("AND FLUR.IDJagd=Jagd.IDJagd"),
                       QStringLiteral("ORDER BY Jagd.Name, Flur.FlurNr, FLUR.Flurstueck;")}
        .join(QLatin1Char('\n'));
}

void rebuildOwnerParcels(db::Query& list, DataModule& dm)
{
    list.close();
    list.setSql(ownerParcelSql());
    // With the owner table closed the query still runs, with an empty owner key.
    list.setParam(QStringLiteral("Wert"), dm.BESITZER_TT->isActive()
                                              ? dm.BESITZER_TT->fieldByName(kIDBesitzer).asString()
                                              : QString());
    list.open();
}

// ---------------------------------------------------------------- owner card

OwnerCard::OwnerCard(DataModule& dm, RecordOperations& ops, QObject* parent)
    : QObject(parent)
    , dm_(dm)
    , ops_(ops)
    , list_(new db::Query(dm.AdsConnection1, this))
    , source_(new db::DataSource(list_, this))
    , report_(std::make_unique<report::Report>())
{
    setObjectName(QStringLiteral("OwnerCard"));
    list_->setObjectName(QStringLiteral("FLUR_TT"));
    source_->setObjectName(QStringLiteral("FLUR_DS"));
    // The built-in layout serves until a print or the designer loads or names templateFile().
    report_->setLayout(report::builtinLayout(QStringLiteral("besitzer.rtm")));
    report_->setConnection(&dm.connection());
    // The report pipeline "Daten" reads source_, which is over list_.
    report_->addPipeline(QStringLiteral("Daten"), source_);
}

OwnerCard::~OwnerCard()
{
    // The report's pipeline reads the list: it goes first.
    report_.reset();
}

void OwnerCard::rebuild()
{
    rebuildOwnerParcels(*list_, dm_);
}

void OwnerCard::FormActivate()
{
    // OwnerFormOpen is "J" while the card is open and "N" after FormClose; every activation reads
    // the list again.
    globals().OwnerFormOpen = J;
    rebuild();
}

void OwnerCard::FormClose()
{
    globals().OwnerFormOpen = N;
    list_->close();
    db::Table& owners = *dm_.BESITZER_TT;
    // Posts only a pending edit; an owner in browse mode is left as it is.
    if (owners.isActive() && owners.isEditing())
        owners.post();
}

QString OwnerCard::letterSalutation(const QString& anrede, const QString& current)
{
    // "Herrn" gives "Sehr geehrter Herr", "Frau" gives "Sehr geehrte Frau"; any other text, such
    // as "Firma", returns CURRENT unchanged.
    if (anrede == QLatin1String("Herrn"))
        return QStringLiteral("Sehr geehrter Herr");
    if (anrede == QLatin1String("Frau"))
        return QStringLiteral("Sehr geehrte Frau");
    return current;
}

void OwnerCard::cxDBComboBox1PropertiesChange(const QString& anrede)
{
    db::Table& owners = *dm_.BESITZER_TT;
    if (!owners.isActive() || owners.isEmpty())
        return;
    db::Field& brief = owners.fieldByName(QStringLiteral("Briefanrede"));
    const QString wanted = letterSalutation(anrede, brief.asString());
    // When the salutation already fits, the row is not put into edit.
    if (wanted == brief.asString())
        return;
    editIfBrowsing(owners);
    brief.setAsString(wanted);
}

namespace {

// The first row of the postcode list whose FIELD is TEXT, in the order of that field.
bool findPostcodeRow(DataModule& dm, const QString& field, const QString& text, QString* other,
                     const QString& otherField)
{
    // A table of its own on "plz", so the current row of the postcode list the window shows does
    // not move.
    db::Table search(dm.AdsConnection1, QStringLiteral("plz"));
    search.setIndexFieldNames(field);
    search.open();
    if (!search.findKey(text))
        return false;
    *other = search.fieldByName(otherField).asString();
    return true;
}

} // namespace

void OwnerCard::nameFieldChanged(const QString& field)
{
    // The parts of the display name; the field name is compared without regard to case.
    static const QStringList parts{QStringLiteral("Name"), QStringLiteral("Vorname"), QStringLiteral("GebDatum"),
                                   QStringLiteral("Plz"), QStringLiteral("Ort")};
    db::Table& b = *dm_.BESITZER_TT;
    // Only during an edit, so changes seen in browse mode never start one.
    if (!parts.contains(field, Qt::CaseInsensitive) || !b.isEditing())
        return;
    db::Field& lang = b.fieldByName(QStringLiteral("NameLang"));
    const QString name = RecordOperations::displayName(
        b.fieldByName(QStringLiteral("Name")).asString(), b.fieldByName(QStringLiteral("Vorname")).asString(),
        b.fieldByName(QStringLiteral("GebDatum")).asDate(), b.fieldByName(QStringLiteral("Plz")).asString(),
        b.fieldByName(QStringLiteral("Ort")).asString());
    // The name is written only when it differs, so an unchanged name does not modify the row.
    if (lang.asString() != name)
        lang.setAsString(name);
}

bool OwnerCard::postcodeEntered(const QString& plz)
{
    // An empty text is accepted without a lookup and leaves the other field as it is.
    if (plz.isEmpty())
        return true;
    QString ort;
    if (!findPostcodeRow(dm_, QStringLiteral("PLZ"), plz, &ort, QStringLiteral("Ort"))) {
        ui::dialogs().info(QStringLiteral("Unbekannte PLZ ! Bitte ergänzen Sie PLZ und Ort"));
        return false;
    }
    db::Table& owners = *dm_.BESITZER_TT;
    editIfBrowsing(owners);
    owners.fieldByName(QStringLiteral("Ort")).setAsString(ort);
    return true;
}

bool OwnerCard::townEntered(const QString& ort)
{
    if (ort.isEmpty())
        return true;
    QString plz;
    if (!findPostcodeRow(dm_, QStringLiteral("Ort"), ort, &plz, QStringLiteral("PLZ"))) {
        ui::dialogs().info(QStringLiteral("Unbekannter ORT ! Bitte ergänzen Sie PLZ und Ort"));
        return false;
    }
    db::Table& owners = *dm_.BESITZER_TT;
    editIfBrowsing(owners);
    owners.fieldByName(QStringLiteral("Plz")).setAsString(plz);
    return true;
}

bool OwnerCard::postcodeTyped(const QString& plz, const std::function<void()>& openPostcodes)
{
    // An unknown postcode has already been told by postcodeEntered; now a new postcode row and the
    // dialog follow.
    if (postcodeEntered(plz))
        return true;
    addPostcodeRow(openPostcodes);
    return false;
}

bool OwnerCard::townTyped(const QString& ort, const std::function<void()>& openPostcodes)
{
    if (townEntered(ort))
        return true;
    addPostcodeRow(openPostcodes);
    return false;
}

void OwnerCard::addPostcodeRow(const std::function<void()>& openPostcodes)
{
    // Without a dialog to fill it in, no empty row is added.
    if (!openPostcodes)
        return;
    // The new row is the postcode list's current one, which the dialog's page shows.
    MasterData(dm_).newRow(MasterList::Postleitzahlen);
    // newRow has already posted the empty row, so it is in the postcode list even if the dialog is
    // left without filling it in.
    openPostcodes();
}

QString OwnerCard::templateFile() const
{
    return globals().ProgramFolder + QStringLiteral("besitzer.rtm");
}

void OwnerCard::LMDSpeedButton1Click()
{
    // Prints the list as last built; unlike printSheet it does not rebuild first.
    report_->loadFromFile(templateFile());
    report_->print();
}

bool OwnerCard::printSheet(const QString& pdfFile)
{
    rebuild();
    report_->loadFromFile(templateFile());
    return report_->printToPdf(pdfFile);
}

void OwnerCard::dxBarButton6Click(QWidget* parent)
{
    rebuild();
    report_->setTemplateFileName(templateFile());
    report_->design(parent);
}

// ---------------------------------------------------------------- owner picker

OwnerPicker::OwnerPicker(DataModule& dm, RecordOperations& ops)
    : dm_(dm)
    , ops_(ops)
{
}

bool OwnerPicker::LMDSpeedButton2Click()
{
    db::Table& owners = *dm_.BESITZER_TT;
    if (!owners.isActive() || owners.isEmpty())
        return false;
    owners.checkBrowseMode();
    const QString id = owners.fieldByName(kIDBesitzer).asString();
    // An owner without a key would give links with an empty key.
    if (id.isEmpty())
        return false;
    Globals& g = globals();
    g.SelectedOwnerId = id;
    g.TakeOverFlag = J;
    return true;
}

void OwnerPicker::LMDSpeedButton1Click()
{
    // Only the flag changes; SelectedOwnerId keeps whatever it held.
    globals().TakeOverFlag = N;
}

void OwnerPicker::LMDSpeedButton4Click(const std::function<void()>& showCard)
{
    // The new owner is created before the card is shown; with no card callback only the owner is
    // created.
    ops_.EigentuemerNeuanlage();
    if (showCard)
        showCard();
}

} // namespace records
