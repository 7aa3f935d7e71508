// The owners' assembly without its windows (see assembly.h).
#include "assembly/assembly.h"

#include "assembly/workrows.h"

#include "db/filter.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

namespace assembly {

namespace {

const QString kTrue = QStringLiteral("True");

// The parcel fields of the assembly's parcel cursor, in its order: it starts with IDJagd,
// so that the record copy (which leaves the first field out) keeps IDFlur.
const QStringList& flurFields()
{
    // Field names are looked up by name in writeParcelRows, whose loop starts at index 1, so
    // IDJagd is never copied by this list and is written from its own column.
    static const QStringList f = {
        "IDJagd", "IDFlur", "Gemarkung", "FlurGroesse", "PreisHA", "PreisGesamt", "IDBesitzer",
        "FlurNr", "Flurstueck", "Sonderzahlung", "SchadenHA", "SchadenDM", "Jagdbar",
        "Pachtberechtigt", "Enklave", "Hinweis", "Nutzart", "EnklaveNr", "HausNr", "Lage",
        "KatasterNr", "ALB", "DateiName", "ALBDatum", "Restguthaben", "Zahlung", "Preis",
        "Zaehler", "PachtZahlung",
    };
    return f;
}

// Reads a field by its ASCII name as text.
QString str(db::Dataset& d, const char* f) { return d.fieldByName(QLatin1String(f)).asString(); }

// Thrown by each step that must edit the single Stamm settings row when that table is empty.
db::Error noStammRow()
{
    return db::Error(db::ErrorCode::General,
                     QStringLiteral("Die Tabelle Stamm enthält keinen Einstellungsdatensatz."));
}

} // namespace

// "Anna", "Meier" gives "Anna Meier"; with an empty first name only "Meier", with no leading
// space.
QString vornameName(const QString& vorname, const QString& name)
{
    return vorname.isEmpty() ? name : vorname + QLatin1Char(' ') + name;
}

// Five address lines: salutation, full name, then either supplement, street and town, or street
// and town with the last line left empty. Town is postcode, a space, and place, so "12345" and
// "Dorf" give "12345 Dorf". Each line is cut to 50 characters.
AddressLines addressLines(const QString& anrede, const QString& vorname, const QString& name,
                          const QString& zusatz, const QString& strasse, const QString& plz,
                          const QString& ort)
{
    AddressLines a;
    const QString town = plz + QLatin1Char(' ') + ort;
    a.lines[0] = anrede;
    a.lines[1] = vornameName(vorname, name);
    if (!zusatz.isEmpty()) {
        a.lines[2] = zusatz;
        a.lines[3] = strasse;
        a.lines[4] = town;
    } else {
        a.lines[2] = strasse;
        a.lines[3] = town;
    }
    for (QString& l : a.lines)
        l.truncate(50);
    return a;
}

// Only non-null sources that are attached are detached and remembered. A nested Detach therefore
// skips sources an outer one already detached, and only the outer one reattaches them.
Assembly::Detach::Detach(std::initializer_list<db::DataSource*> sources)
{
    for (db::DataSource* s : sources)
        if (s && s->isAttached()) {
            s->detach();
            sources_.push_back(s);
        }
}

// Reattaches on leaving the scope, also when an exception passes through.
Assembly::Detach::~Detach()
{
    for (db::DataSource* s : sources_)
        s->attach();
}

// Creates the assembly's cursors and data sources as children of this object, all on the data
// module's connection; nothing is opened here. Rech_tt and VERSAMMLUNG_tt both read "versammlung",
// and BesitzerBrief_tt and ETIKETT_TT both read "BesitzerBrief", each with its own index and
// position.
Assembly::Assembly(records::DataModule& dm, QObject* parent) : QObject(parent), dm_(dm)
{
    db::Connection* c = &dm.connection();
    auto table = [&](const QString& name, const QString& objectName) {
        auto* t = new db::Table(c, name, this);
        t->setObjectName(objectName);
        return t;
    };
    auto source = [&](db::Dataset* d, const QString& objectName) {
        auto* s = new db::DataSource(d, this);
        s->setObjectName(objectName);
        return s;
    };
    Jagd_tt = table(QStringLiteral("Jagd"), QStringLiteral("Jagd_tt"));
    DTAJagd_tt = table(QStringLiteral("DTAJagd"), QStringLiteral("DTAJagd_tt"));
    FLUR_TT = table(QStringLiteral("Flur"), QStringLiteral("FLUR_TT"));
    FLUR_TT->setIndexName(QStringLiteral("BESITZERNR"));
    FLUR_TT->addLookupField(QStringLiteral("Eigentuemer"), 70,
                            {QStringLiteral("IDBesitzer"), QStringLiteral("Besitzer"),
                             QStringLiteral("IDBesitzer"), QStringLiteral("NameLang")});
    Besitzer_tt = table(QStringLiteral("Besitzer"), QStringLiteral("Besitzer_tt"));
    Besitzer_tt->setIndexName(QStringLiteral("IDBESITZER"));
    VERSAMMLUNG_tt = table(QStringLiteral("versammlung"), QStringLiteral("VERSAMMLUNG_tt"));
    VERSAMMLUNG_tt->setIndexName(QStringLiteral("EIGENTUEMER"));
    VERSAMMLUNG_tt->addLookupField(QStringLiteral("Jagdgenossenschaft"), 50,
                                   {QStringLiteral("IDJagd"), QStringLiteral("Jagd"),
                                    QStringLiteral("IDJagd"), QStringLiteral("Name")});
    VERSAMMLUNG_tt->addLookupField(QStringLiteral("Nutzungsart"), 30,
                                   {QStringLiteral("Nutzart"), QStringLiteral("Nutzart"),
                                    QStringLiteral("ArtNr"), QStringLiteral("Nutzungsart")});
    // A second cursor on the parcel rows, narrowed to one owner by filterToOwner while
    // VERSAMMLUNG_tt keeps its own row.
    Rech_tt = table(QStringLiteral("versammlung"), QStringLiteral("Rech_tt"));
    Rech_tt->addLookupField(QStringLiteral("Nutzungsart"), 40,
                            {QStringLiteral("Nutzart"), QStringLiteral("Nutzart"),
                             QStringLiteral("ArtNr"), QStringLiteral("Nutzungsart")});
    BesitzerBrief_tt = table(QStringLiteral("BesitzerBrief"), QStringLiteral("BesitzerBrief_tt"));
    BesitzerBrief_tt->setIndexFieldNames(QStringLiteral("NAMELANG"));
    BesitzerBrief_tt->addLookupField(QStringLiteral("Vertreter"), 50,
                                     {QStringLiteral("IDBesitzer"), QStringLiteral("versammlung"),
                                      QStringLiteral("IDBesitzer"), QStringLiteral("Vertreter")});
    BesitzerBrief_tt->addLookupField(QStringLiteral("Vollmacht"), 20,
                                     {QStringLiteral("IDBesitzer"), QStringLiteral("versammlung"),
                                      QStringLiteral("IDBesitzer"), QStringLiteral("Vollmacht")});
    ETIKETT_TT = table(QStringLiteral("BesitzerBrief"), QStringLiteral("ETIKETT_TT"));
    ETIKETT_TT->setIndexFieldNames(QStringLiteral("NAME"));
    STAMM_TT = table(QStringLiteral("Stamm"), QStringLiteral("STAMM_TT"));

    Jagd_ds = source(Jagd_tt, QStringLiteral("Jagd_ds"));
    DTAJagd_ds = source(DTAJagd_tt, QStringLiteral("DTAJagd_ds"));
    flur_ds = source(FLUR_TT, QStringLiteral("flur_ds"));
    VERSAMMLUNG_DS = source(VERSAMMLUNG_tt, QStringLiteral("VERSAMMLUNG_DS"));
    Rech_ds = source(Rech_tt, QStringLiteral("Rech_ds"));
    BesitzerBrief_ds = source(BesitzerBrief_tt, QStringLiteral("BesitzerBrief_ds"));
    ETIKETT_DS = source(ETIKETT_TT, QStringLiteral("ETIKETT_DS"));
    STAMM_DS = source(STAMM_TT, QStringLiteral("STAMM_DS"));
}

Assembly::~Assembly() = default;

// Opens only the cursors that are still closed; FLUR_TT and Besitzer_tt are not among them. The
// handlers are assigned again at every call, which replaces them rather than adding more.
void Assembly::openWorking()
{
    for (db::Table* t : {STAMM_TT, DTAJagd_tt, Jagd_tt, VERSAMMLUNG_tt, BesitzerBrief_tt})
        if (!t->isActive())
            t->open();
    installEvents();
}

// BesitzerBrief_tt is not closed here.
void Assembly::closeWorking()
{
    for (db::Table* t : {STAMM_TT, DTAJagd_tt, Jagd_tt, VERSAMMLUNG_tt})
        t->close();
}

// Validators and the after-post of the owner list; fields exist once a dataset is open.
void Assembly::installEvents()
{
    // Entering attendance or a proxy only arms the bookkeeping; it runs at the owner row's next
    // post. A vote does not arm it and only calls onVoteEntered when one is set.
    auto arm = [this](db::Field&) { armed_ = true; };
    BesitzerBrief_tt->fieldByName(QStringLiteral("Anwesend")).onValidate = arm;
    BesitzerBrief_tt->fieldByName(QStringLiteral("Stimme")).onValidate = [this](db::Field&) {
        if (onVoteEntered)
            onVoteEntered();
    };
    VERSAMMLUNG_tt->fieldByName(QStringLiteral("Vertreter")).onValidate = arm;
    VERSAMMLUNG_tt->fieldByName(QStringLiteral("Vollmacht")).onValidate = arm;
    // The attendance as stored before this edit, for owners without parcel rows.
    BesitzerBrief_tt->beforeEdit = [this](db::Dataset& d) {
        storedPresent_ = d.fieldByName(QStringLiteral("Anwesend")).asBoolean();
    };
    // Runs after every post of an owner row, but books only when something was armed since the
    // last booking.
    BesitzerBrief_tt->afterPost = [this](db::Dataset&) {
        if (armed_)
            bookkeeping();
    };
}

// ---- choice of cooperatives --------------------------------------------------------------

void Assembly::resetSelection()
{
    // Clears every cooperative's choice mark and empties the chosen list in one transaction, then
    // filters the list to unchosen rows.
    if (!Jagd_tt->isActive())
        Jagd_tt->open();
    if (!DTAJagd_tt->isActive())
        DTAJagd_tt->open();
    Detach detach{Jagd_ds, DTAJagd_ds};
    db::Transaction tx(dm_.connection());
    // Unfiltered so that rows already marked "J", which the filter would hide, are reset as well.
    Jagd_tt->setFiltered(false);
    db::Field& dta = Jagd_tt->fieldByName(QStringLiteral("DTA"));
    for (Jagd_tt->first(); !Jagd_tt->eof(); Jagd_tt->next()) {
        // Rows already at "N" are skipped to save an edit and a post each.
        if (dta.asString() == QLatin1String("N"))
            continue;
        Jagd_tt->edit();
        dta.setAsString(QStringLiteral("N"));
        Jagd_tt->post();
    }
    DTAJagd_tt->emptyTable();
    tx.commit();
    // With this filter, a cooperative marked "J" by takeCooperative drops out of the list at its
    // refresh.
    Jagd_tt->setFilter(QStringLiteral("DTA=\"N\""));
    Jagd_tt->setFiltered(true);
    Jagd_tt->first();
    DTAJagd_tt->refresh();
}

bool Assembly::takeCooperative()
{
    // Returns false without a current row. Otherwise it adds the current cooperative's key and
    // name to DTAJagd and marks it "J", both in one transaction.
    if (!Jagd_tt->isActive() || Jagd_tt->isEmpty() || (Jagd_tt->eof() && Jagd_tt->bof()))
        return false;
    const QString key = str(*Jagd_tt, "IDJagd");
    db::Transaction tx(dm_.connection());
    DTAJagd_tt->append();
    DTAJagd_tt->fieldByName(QStringLiteral("IDJagd")).setAsString(key);
    DTAJagd_tt->fieldByName(QStringLiteral("Name")).setAsString(str(*Jagd_tt, "Name"));
    DTAJagd_tt->post();
    Jagd_tt->edit();
    Jagd_tt->fieldByName(QStringLiteral("DTA")).setAsString(QStringLiteral("J"));
    Jagd_tt->post();
    tx.commit();
    Jagd_tt->refresh();
    return true;
}

bool Assembly::takeCooperative(const QString& key)
{
    // locate makes the matching cooperative current; an unknown key returns false and changes
    // nothing.
    if (!Jagd_tt->isActive() || !Jagd_tt->locate(QStringLiteral("IDJagd"), key))
        return false;
    return takeCooperative();
}

void Assembly::takeAllCooperatives()
{
    // Each pass takes the first row. Under the "N" filter a taken row leaves the list, so the loop
    // walks through all; it stops when the list is empty or a take fails.
    for (;;) {
        Jagd_tt->first();
        if (Jagd_tt->isEmpty() || !takeCooperative())
            break;
    }
}

QStringList Assembly::chosenKeys() const
{
    QStringList keys;
    // Ordered by rowid, which is the order in which the cooperatives were taken.
    db::Statement st(dm_.connection(), QStringLiteral("SELECT IDJagd FROM DTAJagd ORDER BY rowid"));
    while (st.step())
        keys << st.text(0);
    return keys;
}

// Rebuilds the assembly from the chosen cooperatives, after a confirmation whose default is No.
// Emptying the parcel rows, writing them, the Stamm totals and the owner list all run in one
// transaction. On any failure, pending edits are cancelled, the cursors are closed, the parcel
// filter is cleared and the working tables are refreshed before the exception is passed on.
bool Assembly::Uebernehmen()
{
    const QStringList keys = chosenKeys();
    if (keys.isEmpty()) {
        ui::dialogs().info(QStringLiteral("Bitte treffen Sie eine Auswahl !"));
        return false;
    }
    {
        ui::Hourglass wait;
        if (!ui::dialogs().questionNo(QStringLiteral("Eventuell vorhandene Versammlungsdaten werden überschrieben ! "
                                                   "Weiter ? \n\r\n\rBitte etwas Geduld .....")))
            return false;
    }
    ui::Hourglass wait;
    openWorking();
    Detach detach{VERSAMMLUNG_DS, BesitzerBrief_ds, Rech_ds, dm_.BESITZER_DS};
    db::Table& F = *FLUR_TT;
    db::Table& V = *VERSAMMLUNG_tt;
    db::Table& B = *Besitzer_tt;
    db::Connection& conn = dm_.connection();
    try {
        db::Transaction tx(conn);
        V.setFiltered(false);
        V.emptyTable();
        const Areas areas = writeParcelRows(keys);

        STAMM_TT->first();
        if (STAMM_TT->isEmpty())
            throw noStammRow();
        STAMM_TT->edit();
        setResult("VersFlaecheQM", areas.total);
        // Square metres to hectares: 25000 gives 2.5.
        setResult("VersFlaecheHA", areas.total / 10000);
        setResult("VersPachtberechtigt", areas.entitled);
        setResult("VersJagdbar", areas.huntable);
        // The rows are new, so the attendance counts and shares start at zero.
        for (const char* f : {"VersEigentuemerA", "VerEigentuemerAP", "VerFlaecheA", "VerFlaecheAP"})
            setResult(f, 0);
        STAMM_TT->post();

        BesitzerBrief();
        // BesitzerBrief leaves B open when it found it open, and writeParcelRows opened it, so it
        // is closed here.
        B.close();
        tx.commit();
    } catch (...) {
        for (db::Table* t : {VERSAMMLUNG_tt, BesitzerBrief_tt, STAMM_TT})
            if (t->isEditing())
                t->cancel();
        B.close();
        F.close();
        // A failure inside writeParcelRows can leave the owner-key filter on the parcel cursor; it
        // is removed here.
        F.setColumnFilter(nullptr);
        for (db::Table* t : {VERSAMMLUNG_tt, BesitzerBrief_tt, STAMM_TT})
            t->refresh();
        throw;
    }
    V.refresh();
    BesitzerBrief_tt->refresh();
    BesitzerBrief_tt->first();
    records::globals().AssemblySelectionCancelled = QStringLiteral("N");
    return true;
}

// The chosen cooperatives' parcels by exact keys, grouped by owner: the cursor's filter and
// order in one statement, read while the rows are written through one prepared statement
// (a post per row took twice the time).
Assembly::Areas Assembly::writeParcelRows(const QStringList& keys)
{
    db::Table& F = *FLUR_TT;
    db::Table& V = *VERSAMMLUNG_tt;
    db::Table& B = *Besitzer_tt;
    db::Connection& conn = dm_.connection();
    Areas areas;
    // The cursor is opened for its fields and order only: opened with the filter, it would
    // sort the chosen parcels for its first row.
    F.open();
    // The order comes from the opened cursor's index, so the rows below are read in its order,
    // grouped by owner.
    const QString order = F.orderSql();
    // rowid is column 0, and each read() appends a column and returns its index; FlurGroesse gets
    // 1, Pachtberechtigt 2, and so on.
    QStringList columns{QStringLiteral("rowid")};
    struct Read { int col; db::FieldType type; };
    auto read = [&columns](const db::Field& f) {
        columns << db::quoteIdentifier(f.name());
        return Read{int(columns.size()) - 1, f.type()};
    };
    const Read fGroesse = read(F.fieldByName(QStringLiteral("FlurGroesse")));
    const Read fPacht = read(F.fieldByName(QStringLiteral("Pachtberechtigt")));
    const Read fJagdbar = read(F.fieldByName(QStringLiteral("Jagdbar")));
    const Read fOwner = read(F.fieldByName(QStringLiteral("IDBesitzer")));
    const Read fJagd = read(F.fieldByName(QStringLiteral("IDJagd")));
    NewRows rows(V);
    // The fields each row copies (as CopyRecord would find them for every row).
    struct Copy { Read from; int to; bool text; };
    std::vector<Copy> copies;
    // Only fields that the parcel rows also have as writable data fields are copied. String, memo
    // and type-changing fields go through text, other fields as stored values.
    for (int i = 1; i < flurFields().size(); ++i) {
        db::Field* src = F.findField(flurFields()[i]);
        if (!src)
            continue;
        db::Field* dst = V.findField(src->name());
        if (!dst || dst->isReadOnly() || dst->kind() != db::FieldKind::Data)
            continue;
        const bool text = src->type() == db::FieldType::String || src->type() == db::FieldType::Memo;
        copies.push_back({read(*src), rows.slot(*dst), text || src->type() != dst->type()});
    }
    F.close();
    QVariantList binds;
    // The filter is set only to obtain its WHERE clause and binds, then removed; the closed cursor
    // never runs it.
    F.setColumnFilter(db::FilterExpr::oneOf(QStringLiteral("IDJagd"), QVariantList(keys.begin(), keys.end())));
    const QString where = F.whereSql(&binds);
    F.setColumnFilter(nullptr);
    B.open();
    const int vJagd = rows.slot(V.fieldByName(QStringLiteral("IDJagd")));
    const int vAnwesend = rows.slot(V.fieldByName(QStringLiteral("Anwesend")));
    const int vEigentuemer = rows.slot(V.fieldByName(QStringLiteral("Eigentuemer")));
    int vAdresse[5];
    for (int i = 0; i < 5; ++i)
        vAdresse[i] = rows.slot(V.fieldByName(QStringLiteral("Adresse%1").arg(i + 1)));
    const char* const addressFields[] = {"Anrede", "Vorname", "Name", "Zusatzbezeichnung", "Strasse", "Plz", "Ort", "NameLang"};
    // The eight owner fields are read by position: 0 to 6 build the address, 7 is NameLang.
    KeyLookup owners(B, {addressFields, addressFields + 8});

    // The indexes are built once after the rows rather than kept current row by row;
    // the unique one stays, so that a doubled parcel key still fails its row.
    db::IndexesOff indexesOff(conn, {V.tableName()}, db::IndexesOff::KeepUnique);
    db::Statement st(conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                               .arg(columns.join(QLatin1Char(',')), db::quoteIdentifier(F.tableName()), where, order));
    for (int i = 0; i < binds.size(); ++i)
        st.bind(i + 1, binds[i]);
    // The owner lookup and address lines are reused while consecutive rows share an owner key.
    // When the owner is not found, the address and owner-name columns are not set for that row.
    QString lastKey;
    bool looked = false, found = false;
    AddressLines lines;
    QString nameLang;
    while (st.step()) {
        const double g = storedFloat(st, fGroesse.col, fGroesse.type);
        // Only lease-entitled parcels become assembly rows and add to the entitled area; every
        // parcel counts in the total, and huntable ones in the huntable area. Parcels of 1000
        // (entitled, huntable), 2000 (huntable) and 500 (entitled) give total 3500, entitled 1500
        // and huntable 3000.
        if (storedBoolean(st, fPacht.col, fPacht.type)) {
            for (const Copy& c : copies) {
                if (c.text)
                    rows.copyText(c.to, st, c.from.col, c.from.type);
                else
                    rows.copyValue(c.to, st, c.from.col, c.from.type);
            }
            rows.setText(vJagd, storedText(st, fJagd.col, fJagd.type));
            rows.setBoolean(vAnwesend, false);
            const QString key = storedText(st, fOwner.col, fOwner.type);
            if (!looked || key != lastKey) {
                looked = true;
                lastKey = key;
                found = owners.find(key);
                if (found) {
                    lines = addressLines(owners.text(0), owners.text(1), owners.text(2), owners.text(3),
                                         owners.text(4), owners.text(5), owners.text(6));
                    nameLang = owners.text(7);
                }
            }
            if (found) {
                for (int i = 0; i < 5; ++i)
                    rows.setText(vAdresse[i], lines.lines[i]);
                rows.setText(vEigentuemer, nameLang);
            }
            rows.insert();
            areas.entitled += g;
        }
        areas.total += g;
        if (storedBoolean(st, fJagdbar.col, fJagdbar.type))
            areas.huntable += g;
    }
    // The indexes are rebuilt before the other cursors are told that the table changed.
    indexesOff.restore();
    conn.notifyChanged(V.tableName());
    return areas;
}

// Money fields take the value as long double, all others as float.
void Assembly::setResult(const char* field, double v)
{
    db::Field& f = STAMM_TT->fieldByName(QLatin1String(field));
    if (f.type() == db::FieldType::Money)
        f.setAsLongDouble(v);
    else
        f.setAsFloat(v);
}

// Rebuilds the owner list for letters and attendance from the assembly's parcel rows. It makes one
// row per run of equal owner keys, with the parcel count and area sum, plus the owner's fields
// from Besitzer. The vote results in Stamm are reset.
void Assembly::BesitzerBrief()
{
    db::Table& BB = *BesitzerBrief_tt;
    db::Table& V = *VERSAMMLUNG_tt;
    // The main window's owner list loses its letter-tab filter and keeps the key order, as
    // after every preparation; the owners are read through the own cursor, which no grid
    // filter narrows.
    db::Table& main = *dm_.BESITZER_TT;
    Detach detach{BesitzerBrief_ds, VERSAMMLUNG_DS, dm_.BESITZER_DS};
    main.setFiltered(false);
    main.setIndexName(QStringLiteral("IDBESITZER"));
    db::Table& B = *Besitzer_tt;
    const bool wasOpen = B.isActive();
    if (!wasOpen)
        B.open();
    openWorking();
    db::Connection& conn = dm_.connection();
    db::Transaction tx(conn);
    BB.emptyTable();
    // Unfiltered, with the owner index, so the WHERE clause and order read below follow the owner
    // grouping.
    V.setFiltered(false);
    V.setIndexName(QStringLiteral("BESITZERNR"));
    // The parcel rows in the cursor's order, grouped by owner, before anything is written.
    // The first row always starts an owner, also when its key is empty.
    struct Owner { QString key; int parcels = 0; double area = 0; };
    std::vector<Owner> owners;
    {
        const db::Field& vOwner = V.fieldByName(QStringLiteral("IDBesitzer"));
        const db::Field& vGroesse = V.fieldByName(QStringLiteral("FlurGroesse"));
        QVariantList binds;
        const QString where = V.whereSql(&binds);
        db::Statement st(conn, QStringLiteral("SELECT rowid, %1, %2 FROM %3 WHERE %4 ORDER BY %5")
                                   .arg(db::quoteIdentifier(vOwner.name()), db::quoteIdentifier(vGroesse.name()),
                                        db::quoteIdentifier(V.tableName()), where, V.orderSql()));
        for (int i = 0; i < binds.size(); ++i)
            st.bind(i + 1, binds[i]);
        while (st.step()) {
            const QString key = storedText(st, 1, vOwner.type());
            const double g = storedFloat(st, 2, vGroesse.type());
            // Only adjacent rows are merged, so the result relies on the order: keys A, A, B with
            // areas 100, 200, 50 give A (2 parcels, 300) and B (1, 50).
            if (owners.empty() || key != owners.back().key)
                owners.push_back({key, 1, g});
            else {
                ++owners.back().parcels;
                owners.back().area += g;
            }
        }
    }
    {
        NewRows rows(BB);
        const int total = rows.slot(BB.fieldByName(QStringLiteral("FlurGesamt")));
        const int count = rows.slot(BB.fieldByName(QStringLiteral("AnzahlFlur")));
        // The fields CopyRecord would copy for every owner (all but the first), found once.
        struct Copy { int from; db::FieldType type; int to; bool text; };
        std::vector<Copy> copies;
        QStringList read;
        // Field 0 is skipped; each kept field's position in read is where the lookup returns it.
        for (size_t i = 1; i < B.fields().size(); ++i) {
            const db::Field* src = B.fields()[i].get();
            db::Field* dst = BB.findField(src->name());
            if (!dst || dst->isReadOnly() || dst->kind() != db::FieldKind::Data)
                continue;
            const bool text = src->type() == db::FieldType::String || src->type() == db::FieldType::Memo;
            read << src->name();
            copies.push_back({int(read.size()) - 1, src->type(), rows.slot(*dst), text || src->type() != dst->type()});
        }
        const int vornameNameField = rows.slot(BB.fieldByName(QStringLiteral("VornameName")));
        const int bbOwner = rows.slot(BB.fieldByName(QStringLiteral("IDBesitzer")));
        const int bbAnwesend = rows.slot(BB.fieldByName(QStringLiteral("Anwesend")));
        // First name and name are appended after the copied fields, so their positions are the
        // list's size before appending.
        const int bVorname = int(read.size());
        const int bName = bVorname + 1;
        read << QStringLiteral("Vorname") << QStringLiteral("Name");
        KeyLookup lookup(B, read);
        db::IndexesOff indexesOff(conn, {BB.tableName()}, db::IndexesOff::KeepUnique);
        for (const Owner& o : owners) {
            // An owner key missing from Besitzer still gets a row with its key, attendance, area
            // and parcel count.
            if (lookup.find(o.key)) {
                for (const Copy& c : copies) {
                    if (c.text)
                        lookup.copyText(rows, c.to, c.from);
                    else
                        lookup.copyValue(rows, c.to, c.from);
                }
                rows.setText(vornameNameField, vornameName(lookup.text(bVorname), lookup.text(bName)));
            }
            rows.setText(bbOwner, o.key);
            // Absent rather than empty, so that the list's count of the column counts every owner.
            rows.setBoolean(bbAnwesend, false);
            rows.setFloat(total, o.area);
            rows.setInteger(count, o.parcels);
            rows.insert();
        }
        indexesOff.restore();
    }
    conn.notifyChanged(BB.tableName());
    // An attendance entry not yet booked belonged to the rows just replaced.
    if (!owners.empty())
        armed_ = false;

    STAMM_TT->first();
    if (STAMM_TT->isEmpty())
        throw noStammRow();
    STAMM_TT->edit();
    // The number of owner rows just written; the vote results start again from zero.
    setResult("VerAnzahlEigentuemer", double(owners.size()));
    for (const char* f : {"VersJaAnzahl", "VersJaFlaeche", "VersNeinAnzahl", "VersNeinFlaeche", "VersEntAnzahl",
                          "VersEntFlaeche", "VerJaProzent", "VerNeinProzent", "VersEntProzent"})
        setResult(f, 0);
    STAMM_TT->post();
    tx.commit();
    // B is closed only when it was closed on entry.
    if (!wasOpen)
        B.close();
    BB.refresh();
}

// ---- attendance ---------------------------------------------------------------------------

bool Assembly::findOwner(const QString& key)
{
    openWorking();
    // Moves the owner list to the owner and returns false when the key is not in it.
    return BesitzerBrief_tt->locate(QStringLiteral("IDBesitzer"), key);
}

bool Assembly::firstParcelRow(const QString& key)
{
    db::Table& V = *VERSAMMLUNG_tt;
    // Posts a pending parcel-row edit first. The index is set only when it differs, ignoring case,
    // so an already sorted cursor is not set again; the result tells whether a row with the owner
    // key exists.
    V.checkBrowseMode();
    V.setFiltered(false);
    if (V.indexName().compare(QLatin1String("BESITZERNR"), Qt::CaseInsensitive) != 0)
        V.setIndexName(QStringLiteral("BESITZERNR"));
    if (!V.isActive())
        V.open();
    return V.findKey(key);
}

void Assembly::filterToOwner(db::Table& t, const QString& key)
{
    // The cursor is closed before its filter changes and reopened on it; the filter stays until
    // the next call.
    t.close();
    t.setColumnFilter(db::FilterExpr::compare(QStringLiteral("IDBesitzer"), db::FilterExpr::Op::Equal, key));
    t.open();
}

// Puts the parcel cursor on the current owner's first row and counts that owner's parcels and area
// through Rech_tt, which stays open on its first row.
Assembly::OwnerParcels Assembly::showOwner()
{
    openWorking();
    const QString key = str(*BesitzerBrief_tt, "IDBesitzer");
    firstParcelRow(key);
    OwnerParcels r;
    Detach detach{Rech_ds};
    filterToOwner(*Rech_tt, key);
    db::Field& g = Rech_tt->fieldByName(QStringLiteral("FlurGroesse"));
    for (Rech_tt->first(); !Rech_tt->eof(); Rech_tt->next()) {
        ++r.count;
        r.area += g.asFloat();
    }
    Rech_tt->first();
    return r;
}

void Assembly::closeOwner()
{
    records::globals().CallerContext.clear();
    // Rech_tt is closed here, but its owner filter stays set.
    Rech_tt->close();
    // The proxy first, so that the bookkeeping below copies what was just entered.
    VERSAMMLUNG_tt->checkBrowseMode();
    db::Table& BB = *BesitzerBrief_tt;
    // Posting the owner row runs its after-post, which books the attendance when armed.
    if (BB.isEditing()) {
        BB.post();
    } else if (armed_ && !BB.isEmpty()) {
        // Only a proxy was entered: post the owner row all the same, so the proxy reaches
        // every parcel row of a present owner now and not at some other owner's post.
        BB.edit();
        BB.post();
    }
    BB.refresh();
}

// Follows the window's order of calls (find, show, edit, close), so the closing post books the
// attendance.
bool Assembly::setPresent(const QString& key, bool present)
{
    if (!findOwner(key))
        return false;
    showOwner();
    BesitzerBrief_tt->edit();
    BesitzerBrief_tt->fieldByName(QStringLiteral("Anwesend")).setAsBoolean(present);
    closeOwner();
    return true;
}

bool Assembly::setProxy(const QString& key, const QString& name, const QString& kind)
{
    if (!findOwner(key))
        return false;
    showOwner();
    // Without a parcel row for the owner there is nowhere to store the proxy, so nothing is
    // edited.
    if (VERSAMMLUNG_tt->eof() && VERSAMMLUNG_tt->bof())
        return false;
    VERSAMMLUNG_tt->edit();
    VERSAMMLUNG_tt->fieldByName(QStringLiteral("Vertreter")).setAsString(name);
    VERSAMMLUNG_tt->fieldByName(QStringLiteral("Vollmacht")).setAsString(kind);
    closeOwner();
    return true;
}

bool Assembly::setVote(const QString& key, const QString& vote)
{
    if (!findOwner(key))
        return false;
    // Only the vote field changes; the post books attendance only if something else armed it.
    BesitzerBrief_tt->edit();
    BesitzerBrief_tt->fieldByName(QStringLiteral("Stimme")).setAsString(vote);
    BesitzerBrief_tt->post();
    return true;
}

void Assembly::bookkeeping()
{
    // Disarmed before any work, so a failure below does not leave it armed for the next post.
    armed_ = false;
    ui::Hourglass wait;
    db::Table& BB = *BesitzerBrief_tt;
    db::Table& V = *VERSAMMLUNG_tt;
    const QString key = str(BB, "IDBesitzer");
    const bool present = BB.fieldByName(QStringLiteral("Anwesend")).asBoolean();
    Detach detach{VERSAMMLUNG_DS, Rech_ds};
    db::Transaction tx(dm_.connection());
    // The owner's first parcel row holds the stored attendance and proxy; owners without parcel
    // rows fall back to the value saved before the edit.
    const bool hasFirst = firstParcelRow(key);
    // The totals move only when the attendance really changed: a proxy entry, or a box
    // ticked and unticked again, also arms the bookkeeping.
    const bool before = hasFirst ? V.fieldByName(QStringLiteral("Anwesend")).asBoolean() : storedPresent_;
    QString vertreter, vollmacht;
    if (hasFirst) {
        V.edit();
        V.fieldByName(QStringLiteral("Anwesend")).setAsBoolean(present);
        V.post();
        vertreter = str(V, "Vertreter");
        vollmacht = str(V, "Vollmacht");
    }
    double sum = 0;
    filterToOwner(*Rech_tt, key);
    db::Field& rGroesse = Rech_tt->fieldByName(QStringLiteral("FlurGroesse"));
    db::Field& rAnwesend = Rech_tt->fieldByName(QStringLiteral("Anwesend"));
    db::Field& rVertreter = Rech_tt->fieldByName(QStringLiteral("Vertreter"));
    db::Field& rVollmacht = Rech_tt->fieldByName(QStringLiteral("Vollmacht"));
    for (Rech_tt->first(); !Rech_tt->eof(); Rech_tt->next()) {
        sum += rGroesse.asFloat();
        // A proxy difference counts only for present owners; rows of absent owners keep whatever
        // proxy they hold.
        const bool proxyDiffers = present && (rVertreter.asString() != vertreter || rVollmacht.asString() != vollmacht);
        // Rows whose attendance is still null are written as well, so every row of the owner ends
        // up true or false.
        if (rAnwesend.isNull() || rAnwesend.asBoolean() != present || proxyDiffers) {
            Rech_tt->edit();
            rAnwesend.setAsBoolean(present);
            if (present) {
                rVertreter.setAsString(vertreter);
                rVollmacht.setAsString(vollmacht);
            }
            Rech_tt->post();
        }
    }
    Rech_tt->close();

    db::Table& S = *STAMM_TT;
    S.first();
    if (S.isEmpty())
        throw noStammRow();
    S.edit();
    auto val = [&](const char* f) { return S.fieldByName(QLatin1String(f)).asFloat(); };
    // Adding 12000 m² to a present area of 50000 gives 62000 and one more present owner; unticking
    // subtracts the same amounts.
    if (present != before) {
        const int sign = present ? 1 : -1;
        setResult("VerFlaecheA", val("VerFlaecheA") + sign * sum);
        setResult("VersEigentuemerA", val("VersEigentuemerA") + sign);
    }
    // Shares in percent: 62000 present of 200000 m² gives 62000 / 2000 = 31. A zero total leaves
    // the share as it was.
    if (val("VersFlaecheQM") != 0)
        setResult("VerFlaecheAP", val("VerFlaecheA") / (val("VersFlaecheQM") / 100));
    if (val("VerAnzahlEigentuemer") != 0)
        setResult("VerEigentuemerAP", val("VersEigentuemerA") / (val("VerAnzahlEigentuemer") / 100));
    S.post();
    tx.commit();
    V.refresh();
}

// ---- vote count -----------------------------------------------------------------------------

QString Assembly::countVotes()
{
    openWorking();
    db::Table& BB = *BesitzerBrief_tt;
    db::Table& V = *VERSAMMLUNG_tt;
    db::Table& S = *STAMM_TT;
    BB.checkBrowseMode();
    Detach detach{BesitzerBrief_ds, VERSAMMLUNG_DS};
    S.first();
    if (S.isEmpty())
        throw noStammRow();
    const double present = S.fieldByName(QStringLiteral("VerFlaecheA")).asFloat();
    const QString kinds[3] = {kJa, kNein, kEnthalten};
    int counts[3] = {0, 0, 0};
    double areas[3] = {0, 0, 0};
    bool missing = false;
    {
        db::Transaction tx(dm_.connection());
        // The owner row selected before the count is restored afterwards; a negative bookmark is
        // not restored.
        const qint64 at = BB.bookmark();
        // The owner list is read in one pass before the parcel rows are written: a write
        // between the cursor's steps would make it read its rows afresh at every step.
        struct Owner { QString key; QString vote; bool present; double area; };
        std::vector<Owner> owners;
        {
            db::Field& anwesend = BB.fieldByName(QStringLiteral("Anwesend"));
            db::Field& stimme = BB.fieldByName(QStringLiteral("Stimme"));
            db::Field& owner = BB.fieldByName(QStringLiteral("IDBesitzer"));
            db::Field& gesamt = BB.fieldByName(QStringLiteral("FlurGesamt"));
            for (BB.first(); !BB.eof(); BB.next())
                owners.push_back({owner.asString(), stimme.asString(), anwesend.asBoolean(), gesamt.asFloat()});
        }
        for (const Owner& o : owners) {
            // Only present owners without a vote make the result incomplete; absent owners without
            // one do not.
            if (o.present && o.vote.isEmpty())
                missing = true;
            int kind = -1;
            // Any text other than the three known kinds counts as no vote and clears the parcel
            // row's vote.
            for (int k = 0; k < 3; ++k)
                if (o.vote == kinds[k])
                    kind = k;
            // Every walked owner's first parcel row gets the counted vote or none, so no
            // vote of an earlier count stays there.
            const QString written = kind >= 0 ? o.vote : QString();
            if (firstParcelRow(o.key) && V.fieldByName(QStringLiteral("Stimme")).asString() != written) {
                V.edit();
                V.fieldByName(QStringLiteral("Stimme")).setAsString(written);
                V.post();
            }
            if (kind >= 0) {
                ++counts[kind];
                areas[kind] += o.area;
            }
        }
        if (at >= 0)
            BB.gotoBookmark(at);
        S.edit();
        const char* countF[3] = {"VersJaAnzahl", "VersNeinAnzahl", "VersEntAnzahl"};
        const char* areaF[3] = {"VersJaFlaeche", "VersNeinFlaeche", "VersEntFlaeche"};
        const char* pctF[3] = {"VerJaProzent", "VerNeinProzent", "VersEntProzent"};
        for (int k = 0; k < 3; ++k) {
            setResult(countF[k], counts[k]);
            setResult(areaF[k], areas[k]);
            // A yes area of 30000 with 60000 present gives 30000 / 600 = 50; a zero area or zero
            // present area gives 0.
            setResult(pctF[k], areas[k] != 0 && present != 0 ? areas[k] / (present / 100) : 0.0);
        }
        S.post();
        tx.commit();
    }
    V.refresh();
    const QString msg = missing
        ? QStringLiteral("Es sind noch nicht alle Stimmen erfasst worden ! Ergebnis daher nicht korrekt !")
        : QStringLiteral("Abstimmunsergebnis neu berechnet !");
    // The message is shown and also returned to the caller.
    ui::dialogs().message(msg);
    return msg;
}

} // namespace assembly
