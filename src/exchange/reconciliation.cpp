/*
 * Compares the program's stored parcels with the cadastre's owner data and keeps the outcome as
 * rows of the table abgleich, which commands then act on. compareRows reads everything it needs up
 * front: the cadastre's owner lines per KatasterNr, the program's owners and cooperatives, and the
 * stored parcels. It makes one row per stored parcel, either Missing or scored by checkOwner, and
 * one New row per cadastre parcel not stored. run replaces abgleich with these rows. ownerChange,
 * takeOver, assignOwner and assignLines each refuse with an info box before writing anything. They
 * write program data through the data module's connection and cadastre data through a
 * CadastreWriter, and each needs a cadastre folder set by setFolder or openDefault.
 */
#include "exchange/reconciliation.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/types.h"
#include "exchange/cadastreimport.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <optional>
#include <vector>

namespace exchange {
namespace {

const QString kWrongFolder = QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !");
const QString kCadastreWhere = QStringLiteral("Im Verzeichnis der Katasterdaten");
// The key nextFreeKey starts from when the table's last key in text order is missing or is no
// usable number.
constexpr qint64 kFirstKey = 10000;
// The most digits a key from nextFreeKey may have; a longer candidate gives an empty key, which
// takeOwnerKey turns into a refusal and takeOver into an error.
constexpr int kKeyWidth = 10;

// "Contained" means: not empty and found, with regard to case.
bool holds(const QString& line, const QString& value)
{
    // An empty value is never contained, so an empty stored name fails checkOwner's name test;
    // checkOwner scores empty first names and address parts itself before calling this.
    return !value.isEmpty() && line.contains(value);
}

QString str(const db::Dataset& ds, const char* field)
{
    return ds.fieldByName(QLatin1String(field)).asString();
}

// Sets a text field, cut to the column's width.
void setText(db::Dataset& ds, const char* field, const QString& value)
{
    db::Field& f = ds.fieldByName(QLatin1String(field));
    // A size of zero or less means no width is known and leaves the text whole; with a width of
    // 10, "Mustermann-Schulze" is stored as "Mustermann".
    f.setAsString(f.size() > 0 ? value.left(f.size()) : value);
}

void setBool(db::Dataset& ds, const char* field, bool on)
{
    ds.fieldByName(QLatin1String(field)).setAsBoolean(on);
}

bool isFree(db::Connection& c, const QString& table, const QString& column, const QString& key)
{
    // The statement is kept by the connection and reused across calls, so it is reset before
    // binding, because an earlier use may have left it mid-query, and reset again after the one
    // step.
    db::Statement& st = c.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                                      .arg(db::quoteIdentifier(table), db::quoteIdentifier(column)));
    st.reset();
    st.bindText(1, key);
    const bool taken = st.step();
    st.reset();
    return !taken;
}

// One more than the last key of TABLE in text order (10000 when there is none or it is no
// number), counted up while taken; empty when the key would grow past the column.
QString nextFreeKey(db::Connection& c, const QString& table, const QString& column)
{
    // Example: keys "9999" and "10000" sort as text with "9999" last, so the search starts at
    // 10000; if 10000 is taken the loop tries 10001, and so on. A last key like "abc" or "-5"
    // leaves the start at 10000.
    qint64 n = kFirstKey;
    {
        db::Statement st(c, QStringLiteral("SELECT %2 FROM %1 ORDER BY %2 DESC LIMIT 1")
                                .arg(db::quoteIdentifier(table), db::quoteIdentifier(column)));
        if (st.step()) {
            bool ok = false;
            const qint64 last = st.text(0).trimmed().toLongLong(&ok);
            if (ok && last + 1 > 0)
                n = last + 1;
        }
    }
    while (!isFree(c, table, column, QString::number(n)))
        ++n;
    const QString key = QString::number(n);
    // An 11-digit candidate such as 10000000000 gives an empty key rather than a key too wide for
    // the column.
    return key.size() > kKeyWidth ? QString() : key;
}

// A cadastre owner line.
struct Line {
    // The EigenFlur rowid, later used as a bookmark to edit this very line; -1 until it is read.
    qint64 rowid = -1;
    QString owner;      // IDEigentuemer
    bool master = false;
    QString assigned;   // JagdIDBesitzer
    QString name;
    QString kat, group, lage, use, flur, stueck, district;
    qint64 area = 0;
};

// Every EigenFlur line whose COLUMN equals VALUE, in rowid order. COLUMN is quoted into the SQL
// and VALUE is bound; callers pass KatasterNr, KatasterNrGroesse or IDEigentuemer.
std::vector<Line> readLines(db::Connection& cad, const QString& column, const QString& value)
{
    db::Statement st(cad, QStringLiteral("SELECT rowid, IDEigentuemer, Master, JagdIDBesitzer, Name, KatasterNr, "
                                         "KatasterNrGroesse, Lage, IDNutzungsart, Flur, Flurstueck, IDGemarkung, "
                                         "Groesse FROM EigenFlur WHERE %1 = ? ORDER BY rowid")
                              .arg(db::quoteIdentifier(column)));
    st.bindText(1, value);
    std::vector<Line> out;
    while (st.step()) {
        Line l;
        l.rowid = st.int64(0);
        l.owner = st.text(1);
        l.master = st.fieldValue(2, db::FieldType::Boolean).toBool();
        l.assigned = st.text(3);
        l.name = st.text(4);
        l.kat = st.text(5);
        l.group = st.text(6);
        l.lage = st.text(7);
        l.use = st.text(8);
        l.flur = st.text(9);
        l.stueck = st.text(10);
        l.district = st.text(11);
        // Groesse is read as an integer count; takeOver stores it as the new parcel's FlurGroesse.
        l.area = st.fieldValue(12, db::FieldType::Integer).toLongLong();
        out.push_back(std::move(l));
    }
    return out;
}

// The first line marked master, else the first line (to be marked); LINES is not empty.
const Line& masterLine(const std::vector<Line>& lines)
{
    for (const Line& l : lines)
        if (l.master)
            return l;
    // When no line is marked master, the first line by rowid stands in, and markMaster later marks
    // it so the cadastre agrees.
    return lines.front();
}

// The cadastre's owner of a line.
struct CadastreOwner {
    qint64 rowid = -1;
    QString key, assigned;  // IDBesitzer, IDBesitzerNeu
    QString name, vorname, strasse, plz, ort, zusatz;
    QDate geb;
};

// The first Besitzer row by rowid with KEY; empty when the cadastre has no such owner, which the
// commands report through noCadastreOwnerText.
std::optional<CadastreOwner> readCadastreOwner(db::Connection& cad, const QString& key)
{
    db::Statement st(cad, QStringLiteral("SELECT rowid, IDBesitzer, IDBesitzerNeu, Name, Vorname, Strasse, Plz, Ort, "
                                         "Zusatzbezeichnung, GebDatum FROM Besitzer WHERE IDBesitzer = ? "
                                         "ORDER BY rowid LIMIT 1"));
    st.bindText(1, key);
    if (!st.step())
        return std::nullopt;
    CadastreOwner o;
    o.rowid = st.int64(0);
    o.key = st.text(1);
    o.assigned = st.text(2);
    o.name = st.text(3);
    o.vorname = st.text(4);
    o.strasse = st.text(5);
    o.plz = st.text(6);
    o.ort = st.text(7);
    o.zusatz = st.text(8);
    // appendOwner sets the birth date only when this date is valid.
    o.geb = st.fieldValue(9, db::FieldType::Date).toDate();
    return o;
}

// A row of abgleich as a command sees it; rowid is the bookmark that setStatus later edits.
struct ResultRow {
    qint64 rowid = -1;
    QString status, idFlur, kat, group;
};

std::optional<ResultRow> readRow(db::Connection& c, qint64 row)
{
    db::Statement st(c, QStringLiteral("SELECT rowid, Status, IDFLUR, KatasterNr, KatasterNrGroesse FROM abgleich "
                                       "WHERE rowid = ?"));
    st.bindInt64(1, row);
    if (!st.step())
        return std::nullopt;
    // Status is trimmed, as run's counts and countByStatus's RTRIM also trim, so a padded stored
    // text compares equal to the status constants.
    return ResultRow{st.int64(0), st.text(1).trimmed(), st.text(2), st.text(3), st.text(4)};
}

// The info box of a refusal; the command then changes nothing.
CommandResult refused(const QString& text)
{
    ui::dialogs().info(text);
    return {};
}

QString noOwnerText(const QString& key)
{
    return QStringLiteral("Der Eigentümer „%1“ ist in Hegemark nicht vorhanden. Es wurde nichts geändert.").arg(key);
}

QString noCadastreOwnerText(const QString& key)
{
    return QStringLiteral("Der Eigentümer „%1“ fehlt in den Eigentümerdaten des ALB. Es wurde nichts geändert.").arg(key);
}

const QString kNoRow = QStringLiteral("Bitte einen Datensatz wählen !");
const QString kNoLines = QStringLiteral("Zu diesem Flurstück gibt es in den ALB Daten keine Eigentümer. "
                                        "Es wurde nichts geändert.");

// The row a command on the list works on; empty, with the command's result in *REFUSAL, when
// the cadastre is not READY (already said) or the row is gone.
std::optional<ResultRow> commandRow(bool ready, db::Connection& conn, qint64 rowId, CommandResult* refusal)
{
    // ready() has already shown its box, so the refusal is a plain result with no second box.
    if (!ready) {
        *refusal = {};
        return std::nullopt;
    }
    // A rowid no longer in abgleich, for instance after a new run has replaced the list, is
    // refused with kNoRow.
    auto row = readRow(conn, rowId);
    if (!row)
        *refusal = refused(kNoRow);
    return row;
}

// Opens a dataset of the window's own on the connection, for single posts by rowid.
std::unique_ptr<db::Table> openTable(db::Connection& c, const QString& name)
{
    // Each call opens a table of its own on C; callers use it for one bookmark edit or a few and
    // then let it go.
    auto t = std::make_unique<db::Table>(&c, name);
    t->open();
    return t;
}

// The cadastre connection that writes back, opened only when a command writes there, with
// its transaction; the reconciliation's own cadastre connection only reads.
class CadastreWriter {
public:
    explicit CadastreWriter(const QString& folder) : folder_(folder) {}
    db::Connection& operator()()
    {
        // Opened on first use, so a command that returns before writing to the cadastre never
        // opens a writing connection. The transaction starts together with it, so every write
        // through it until commit() belongs to it.
        if (!conn_) {
            conn_ = std::make_unique<db::Connection>();
            conn_->openForeign(folder_, db::Connection::Foreign::Write);
            tx_ = std::make_unique<db::Transaction>(*conn_);
        }
        return *conn_;
    }
    void commit()
    {
        // Nothing to commit when the connection was never opened.
        if (tx_)
            tx_->commit();
    }

private:
    QString folder_;
    std::unique_ptr<db::Connection> conn_;
    std::unique_ptr<db::Transaction> tx_; // goes before its connection
};

// Marks LINE as the master line, unless it is one.
void markMaster(CadastreWriter& cad, const Line& line)
{
    // Returning before cad() is called keeps the writing connection unopened when the line is
    // already master.
    if (line.master)
        return;
    auto eigenFlur = openTable(cad(), QStringLiteral("EigenFlur"));
    // A line whose row is gone since it was read is passed over without error.
    if (!eigenFlur->gotoBookmark(line.rowid))
        return;
    eigenFlur->edit();
    setBool(*eigenFlur, "Master", true);
    eigenFlur->post();
}

// The result row's new status.
void setStatus(db::Connection& c, qint64 row, const QString& status)
{
    auto result = openTable(c, QStringLiteral("abgleich"));
    // A result row that is gone leaves nothing to change.
    if (!result->gotoBookmark(row))
        return;
    result->edit();
    setText(*result, "Status", status);
    result->post();
}

// The owner of a master link carries Besitzer.Master, as every other change of links
// leaves it: the owner page's master filter and the link check go by it.
void markMasterOwner(db::Connection& c, const QString& key)
{
    qint64 rowid = -1;
    {
        // Reading the first owner row by rowid is enough to decide; an owner that is missing or
        // already master needs no write, and the statement is finished before the table edits that
        // row.
        db::Statement st(c, QStringLiteral("SELECT rowid, Master FROM Besitzer WHERE IDBesitzer = ? ORDER BY rowid LIMIT 1"));
        st.bindText(1, key);
        if (!st.step() || st.fieldValue(1, db::FieldType::Boolean).toBool())
            return;
        rowid = st.int64(0);
    }
    auto owners = openTable(c, QStringLiteral("Besitzer"));
    if (!owners->gotoBookmark(rowid))
        return;
    owners->edit();
    setBool(*owners, "Master", true);
    owners->post();
}

// Puts the shared datasets back in step after a failed command.
void settle(std::initializer_list<db::Dataset*> sets)
{
    // Each dataset drops a pending edit and reloads what was committed. Errors here are swallowed
    // so that the caller's rethrow reports the command's own failure.
    for (db::Dataset* ds : sets) {
        try {
            if (ds->isEditing())
                ds->cancel();
            if (ds->isActive())
                ds->refresh();
        } catch (...) {
        }
    }
}

// Appends a program owner made from cadastre owner O through the owner dataset, so that
// the record rules apply.
void appendOwner(db::Table& b, const QString& key, const CadastreOwner& o, bool withZusatz, bool master)
{
    // B is the data module's shared owner dataset, so its append defaults and post rules apply to
    // the new owner.
    b.append();
    setText(b, "IDBesitzer", key);
    setText(b, "Name", o.name);
    setText(b, "Vorname", o.vorname);
    setText(b, "Strasse", o.strasse);
    setText(b, "Plz", o.plz);
    setText(b, "Ort", o.ort);
    if (withZusatz)
        setText(b, "Zusatzbezeichnung", o.zusatz);
    if (o.geb.isValid())
        b.fieldByName(QStringLiteral("GebDatum")).setAsDate(o.geb);
    if (master)
        setBool(b, "Master", true);
    // The display name is built from the fields as stored, after setText has cut them, not from O,
    // so NameLang matches the record's own name, first name, birth date, postcode and town.
    setText(b, "NameLang",
            records::RecordOperations::displayName(str(b, "Name"), str(b, "Vorname"),
                                                   b.fieldByName(QStringLiteral("GebDatum")).asDate(), str(b, "Plz"),
                                                   str(b, "Ort")));
    b.post();
}

} // namespace

// ---- the owner check ----------------------------------------------------------------------

OwnerCheck checkOwner(const StoredOwner* owner, const QStringList& lines)
{
    // Points: 40 for the name, 20 for the first name, 10 each for postcode, town, street and birth
    // date, so at most 100. The first cadastre line is the default ALB owner shown.
    OwnerCheck r;
    r.albEigentuemer = lines.value(0);
    if (!owner || lines.isEmpty()) {
        // Without a stored owner, or without any cadastre line, the row is marked changed in both
        // status and hint.
        r.hinweis = r.status = status::Changed;
        return r;
    }
    QString name = owner->name;
    // A leading underscore is not compared: "_Müller" is looked for as "Müller".
    if (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    const QString& vorname = owner->vorname;

    // Name and first name against one line; false leaves the owner unresolved.
    auto nameCheck = [&](const QString& line, int* score) {
        // Every call rewrites the hint from the start, so after the loop below the hint describes
        // the last line tried.
        bool ok = true;
        if (holds(line, name)) {
            *score += 40;
            r.hinweis = QStringLiteral("Name OK");
        } else {
            r.hinweis = QStringLiteral("Name prüfen");
            ok = false;
        }
        // An empty first name earns its 20 points without a hint and cannot fail the line.
        if (vorname.isEmpty()) {
            *score += 20;
        } else if (holds(line, vorname)) {
            *score += 20;
            r.hinweis += QStringLiteral("- Vorname OK");
        } else {
            r.hinweis += QStringLiteral("- Vorname prüfen");
            ok = false;
        }
        return ok;
    };

    QString line = lines.front();
    r.resolved = nameCheck(line, &r.score);
    // Later lines are tried only when the first fails. The first later line with both names gets a
    // flat 60, whatever the first line scored, and becomes the line for the address checks and the
    // ALB owner shown.
    for (int i = 1; !r.resolved && i < lines.size(); ++i) {
        int ignored = 0;
        if (nameCheck(lines[i], &ignored)) {
            r.score = 60;
            r.resolved = true;
            line = lines[i];
            r.albEigentuemer = line;
        }
    }

    // The stored birth date is compared as "dd.MM.yyyy" text inside the line; an invalid date
    // becomes empty and earns its 10 points.
    const QString geb = owner->gebDatum.isValid() ? owner->gebDatum.toString(QStringLiteral("dd.MM.yyyy")) : QString();
    const struct {
        const QString& value;
        const char* ok;
        const char* check;
    } address[] = {
        {owner->plz, "- PLZ OK", "- PLZ püfen"},
        {owner->ort, "- Ort OK", "- Ort püfen"},
        {owner->strasse, "- Strasse OK", "- Strasse püfen"},
        {geb, "- Geb.Datum OK", "- Geb.Datum prüfen"},
    };
    // Example: both names in the line (60), postcode found (70), town not found (hint "Ort
    // püfen"), street empty (80), no birth date (90). The status is then "90 % OK ".
    for (const auto& a : address) {
        if (a.value.isEmpty()) {
            r.score += 10;
        } else if (holds(line, a.value)) {
            r.score += 10;
            r.hinweis += QString::fromUtf8(a.ok);
        } else {
            r.hinweis += QString::fromUtf8(a.check);
        }
    }
    if (r.score >= 40)
        r.status = QString::number(r.score) + QStringLiteral(" % OK ");
    // An unresolved owner overrides any score: status and hint both become the changed status.
    if (!r.resolved)
        r.hinweis = r.status = status::Changed;
    return r;
}

// ---- folder -------------------------------------------------------------------------------

Reconciliation::Reconciliation(records::DataModule& dm) : dm_(dm) {}

Reconciliation::~Reconciliation() = default;

QString Reconciliation::defaultFolder()
{
    // The ALB folder below the program's folder.
    return QDir(records::globals().ProgramFolder).filePath(QStringLiteral("ALB"));
}

void Reconciliation::openDefault()
{
    // A default folder that is no cadastre folder leaves the current cadastre as it is.
    if (CadastreImport::isCadastreFolder(defaultFolder()))
        setFolder(defaultFolder());
}

void Reconciliation::setFolder(const QString& folder)
{
    // When openFolder yields none, folder() is empty and ready() refuses every later command.
    cadastre_ = CadastreImport::openFolder(folder);
}

QString Reconciliation::folder() const
{
    return cadastre_ ? cadastre_->folder() : QString();
}

bool Reconciliation::ready()
{
    // On failure the box is shown here, so callers such as commandRow add none of their own.
    if (cadastre_)
        return true;
    ui::dialogs().info(kWrongFolder);
    return false;
}

// The program owner a command writes to: ASSIGNED when the cadastre owner has one (it must
// exist here), else a new key. The refusal when neither can be.
std::optional<CommandResult> Reconciliation::takeOwnerKey(const QString& assigned, CommandResult& r)
{
    // An assigned key must already name a program owner; isFree being true means it is missing, so
    // the command is refused.
    if (!assigned.isEmpty()) {
        if (isFree(dm_.connection(), QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), assigned))
            return refused(noOwnerText(assigned));
        r.ownerKey = assigned;
        return std::nullopt;
    }
    // No assigned key: a new key from newOwnerKey, empty when none of at most 10 digits is free.
    // newOwner then tells the caller to append that owner.
    r.ownerKey = newOwnerKey();
    if (r.ownerKey.isEmpty())
        return refused(QStringLiteral("Für einen neuen Eigentümer ist kein Schlüssel mit höchstens 10 Stellen frei. "
                                      "Es wurde nichts geändert."));
    r.newOwner = true;
    // nullopt means go on, with r.ownerKey set; a value is the refusal to return.
    return std::nullopt;
}

void Reconciliation::refreshViews()
{
    // Only the three shared datasets that are open are reloaded; the changed callback follows,
    // when set.
    for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.FLUR_TT), static_cast<db::Dataset*>(dm_.BESITZER_TT),
                            static_cast<db::Dataset*>(dm_.FLURBESITZER_TT)})
        if (ds && ds->isActive())
            ds->refresh();
    if (changed)
        changed();
}

QString Reconciliation::newOwnerKey()
{
    // The owner keys run from 10000 upwards, as nextFreeKey chooses.
    return nextFreeKey(dm_.connection(), QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"));
}

// ---- the run ------------------------------------------------------------------------------

namespace {

// One result row of a run.
struct ResultLine {
    QString kat, group, status, hinweis, coop, owner, alb, idFlur;
};

// The rows a run writes, in their order, read from DATA and CAD without writing; CHECKED
// counts the stored parcels.
std::vector<ResultLine> compareRows(db::Connection& conn, db::Connection& cad, int* checked)
{
    // The cadastre's tables are checked before any of them is read.
    data::verifyTables(cad, data::cadastreTables(), kCadastreWhere);
    QHash<QString, QStringList> linesOf; // KatasterNr -> owner line texts in order
    {
        // Ordering by KatasterNr and then rowid keeps each parcel's lines in rowid order, so the
        // first entry is checkOwner's default line.
        db::Statement st(cad, QStringLiteral("SELECT KatasterNr, Name FROM EigenFlur ORDER BY KatasterNr, rowid"));
        while (st.step())
            linesOf[st.text(0)].push_back(st.text(1));
    }
    QHash<QString, StoredOwner> owners;
    QHash<QString, QString> ownerNames;
    {
        db::Statement st(conn, QStringLiteral("SELECT IDBesitzer, Name, Vorname, Plz, Ort, Strasse, GebDatum, NameLang "
                                              "FROM Besitzer ORDER BY rowid"));
        while (st.step()) {
            const QString key = st.text(0);
            // Owners that share a key: the first by rowid is the one compared and named.
            if (owners.contains(key))
                continue;
            owners.insert(key, StoredOwner{st.text(1), st.text(2), st.text(3), st.text(4), st.text(5),
                                           st.fieldValue(6, db::FieldType::Date).toDate()});
            ownerNames.insert(key, st.text(7));
        }
    }
    QHash<QString, QString> coops;
    {
        db::Statement st(conn, QStringLiteral("SELECT IDJagd, Name FROM Jagd ORDER BY rowid"));
        while (st.step())
            if (!coops.contains(st.text(0)))
                coops.insert(st.text(0), st.text(1));
    }

    std::vector<ResultLine> rows;
    QSet<QString> stored;
    {
        // One result row per stored parcel, so two stored parcels with one KatasterNr give two
        // rows.
        db::Statement st(conn, QStringLiteral("SELECT IDFlur, KatasterNr, KatasterNrGroesse, IDBesitzer, IDJagd FROM Flur "
                                              "ORDER BY KatasterNr, rowid"));
        while (st.step()) {
            ResultLine r;
            r.kat = st.text(1);
            r.group = st.text(2);
            stored.insert(r.kat);
            // Every stored parcel counts as checked, Missing ones included.
            ++*checked;
            const auto lines = linesOf.constFind(r.kat);
            // A stored parcel with no cadastre owner line becomes Missing, with no hint, owner or
            // parcel key.
            if (lines == linesOf.constEnd()) {
                r.status = status::Missing;
                rows.push_back(std::move(r));
                continue;
            }
            const QString ownerKey = st.text(3);
            // An empty master owner names nobody, even an owner stored without a key.
            const auto owner = ownerKey.isEmpty() ? owners.constEnd() : owners.constFind(ownerKey);
            const OwnerCheck check = checkOwner(owner == owners.constEnd() ? nullptr : &*owner, *lines);
            r.status = check.status;
            r.hinweis = check.hinweis;
            r.alb = check.albEigentuemer;
            r.coop = coops.value(st.text(4));
            r.owner = ownerKey.isEmpty() ? QString() : ownerNames.value(ownerKey);
            r.idFlur = st.text(0);
            rows.push_back(std::move(r));
        }
    }
    {
        // A cadastre parcel becomes New only when no stored parcel has its KatasterNr; each
        // ALBImport row gives its own row, duplicates included.
        db::Statement st(cad, QStringLiteral("SELECT KatasterNr, KatasterNrGroesse FROM ALBImport ORDER BY KatasterNr, rowid"));
        while (st.step()) {
            if (stored.contains(st.text(0)))
                continue;
            ResultLine r;
            r.kat = st.text(0);
            r.group = st.text(1);
            r.status = status::New;
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

} // namespace

ReconciliationCounts compareWithCadastre(db::Connection& data, db::Connection& cadastre)
{
    // Counts the same rows run would write, without writing; statuses are trimmed as in run.
    ReconciliationCounts counts;
    for (const ResultLine& r : compareRows(data, cadastre, &counts.checked))
        ++counts.byStatus[r.status.trimmed()];
    return counts;
}

ReconciliationCounts Reconciliation::run()
{
    ReconciliationCounts counts;
    // Without a cadastre the counts stay empty and abgleich is not touched.
    if (!ready())
        return counts;
    db::Connection& cad = *cadastre_;
    db::Connection& conn = dm_.connection();
    ui::Hourglass wait;

    // Everything is read before anything is written.
    const std::vector<ResultLine> rows = compareRows(conn, cad, &counts.checked);

    {
        // The old list is deleted and the new one inserted within one transaction, committed only
        // after the last insert.
        db::Transaction tx(conn);
        conn.exec(QStringLiteral("DELETE FROM abgleich"));
        data::RowWriter w(conn, data::tableDef(QStringLiteral("abgleich")));
        // The column positions are looked up once, not per row.
        const int cKat = w.col(QStringLiteral("KatasterNr")), cGroup = w.col(QStringLiteral("KatasterNrGroesse")),
                  cStatus = w.col(QStringLiteral("Status")), cHinweis = w.col(QStringLiteral("Hinweis")),
                  cCoop = w.col(QStringLiteral("Jagdgenossenschaft")), cOwner = w.col(QStringLiteral("JagdEigentuemer")),
                  cAlb = w.col(QStringLiteral("ALBEigentuemer")), cFlur = w.col(QStringLiteral("IDFLUR"));
        for (const ResultLine& r : rows) {
            w.setText(cKat, r.kat);
            w.setText(cGroup, r.group);
            w.setText(cStatus, r.status);
            w.setText(cHinweis, r.hinweis);
            w.setText(cCoop, r.coop);
            w.setText(cOwner, r.owner);
            w.setText(cAlb, r.alb);
            w.setText(cFlur, r.idFlur);
            w.insert();
            // Trimmed so "90 % OK " is counted under "90 % OK", the same key countByStatus's RTRIM
            // gives.
            ++counts.byStatus[r.status.trimmed()];
        }
        tx.commit();
    }
    // Announced after the commit, when readers can see the new rows.
    conn.notifyChanged(QStringLiteral("abgleich"));
    if (changed)
        changed();
    ui::dialogs().message(QString::number(counts.checked) + QStringLiteral(" Datensätze wurden überprüft !"));
    return counts;
}

// ---- owner change -------------------------------------------------------------------------

CommandResult Reconciliation::ownerChange(qint64 rowId)
{
    db::Connection& conn = dm_.connection();
    CommandResult refusal;
    const auto row = commandRow(ready(), conn, rowId, &refusal);
    if (!row)
        return refusal;
    db::Connection& cad = *cadastre_;
    // New and Created rows are parcels that only the cadastre had; they are taken over by takeOver
    // instead.
    if (row->status == status::New || row->status == status::Created)
        return refused(QStringLiteral("Neue Flurstücke werden auf der Seite „Neue Flurstücke“ übernommen. "
                                      "Es wurde nichts geändert."));
    if (row->status == status::Missing || row->idFlur.isEmpty())
        return refused(kNoLines);
    // All cadastre lines of the parcel's KatasterNr; their master line names the owner to take.
    const std::vector<Line> lines = readLines(cad, QStringLiteral("KatasterNr"), row->kat);
    if (lines.empty())
        return refused(kNoLines);
    const Line& master = masterLine(lines);
    const auto owner = readCadastreOwner(cad, master.owner);
    if (!owner)
        return refused(noCadastreOwnerText(master.owner));
    CommandResult r;
    r.parcelKey = row->idFlur;
    // Uses the cadastre owner's assigned program key, or a new key, in which case the owner is
    // appended below.
    if (auto refusal = takeOwnerKey(owner->assigned, r))
        return *refusal;
    qint64 parcelRow = -1;
    {
        // The parcel may have been deleted since the run; without its row there is nothing to
        // rewrite.
        db::Statement st(conn, QStringLiteral("SELECT rowid FROM Flur WHERE IDFlur = ? ORDER BY rowid LIMIT 1"));
        st.bindText(1, row->idFlur);
        if (st.step())
            parcelRow = st.int64(0);
    }
    if (parcelRow < 0)
        return refused(QStringLiteral("Das Flurstück „%1“ gibt es in Hegemark nicht mehr. Es wurde nichts geändert.")
                           .arg(row->idFlur));
    std::vector<qint64> links;
    QString coop;
    {
        // Every link of the parcel, to be replaced by one master link. The cooperative of the last
        // link by rowid is carried over; with no links it stays empty.
        db::Statement st(conn, QStringLiteral("SELECT rowid, IDJagd FROM FlurBesitzer WHERE IDFlur = ? ORDER BY rowid"));
        st.bindText(1, row->idFlur);
        while (st.step()) {
            links.push_back(st.int64(0));
            coop = st.text(1);
        }
    }

    db::Table& b = *dm_.BESITZER_TT;
    try {
        // Created inside the try, so a failure ends its scope with its transaction uncommitted.
        CadastreWriter cadW(cad.folder());
        db::Transaction dataTx(conn);
        markMaster(cadW, master);
        if (r.newOwner) {
            // The new owner is then recorded on the cadastre owner as IDBesitzerNeu, so a later
            // command finds it through takeOwnerKey as the assigned key.
            appendOwner(b, r.ownerKey, *owner, true, true);
            auto cadOwners = openTable(cadW(), QStringLiteral("Besitzer"));
            if (cadOwners->gotoBookmark(owner->rowid)) {
                cadOwners->edit();
                setText(*cadOwners, "IDBesitzerNeu", r.ownerKey);
                cadOwners->post();
            }
        }
        auto link = openTable(conn, QStringLiteral("FlurBesitzer"));
        // Links already gone are not counted in linksDeleted.
        for (qint64 l : links)
            if (link->gotoBookmark(l)) {
                link->remove();
                ++r.linksDeleted;
            }
        link->append();
        setText(*link, "IDJagd", coop);
        setText(*link, "IDBesitzer", r.ownerKey);
        setText(*link, "IDFlur", row->idFlur);
        setBool(*link, "Master", true);
        link->post();
        // The new master link's owner gets Besitzer.Master too, when it lacks it.
        markMasterOwner(conn, r.ownerKey);
        setStatus(conn, row->rowid, status::Replaced);
        auto flur = openTable(conn, QStringLiteral("Flur"));
        if (flur->gotoBookmark(parcelRow)) {
            flur->edit();
            setText(*flur, "IDBesitzer", r.ownerKey);
            flur->post();
        }
        // Both commits come only after every write has succeeded.
        cadW.commit();
        dataTx.commit();
    } catch (...) {
        // Only the shared owner dataset was written through; the others were tables of this
        // command's own.
        settle({&b});
        throw;
    }
    // The owner just written becomes the selected one.
    records::globals().SelectedOwnerId = r.ownerKey;
    r.done = true;
    refreshViews();
    return r;
}

// ---- takeover of a new parcel -------------------------------------------------------------

CommandResult Reconciliation::takeOver(qint64 rowId, const QString& jagdId)
{
    db::Connection& conn = dm_.connection();
    CommandResult refusal;
    const auto row = commandRow(ready(), conn, rowId, &refusal);
    if (!row)
        return refusal;
    db::Connection& cad = *cadastre_;
    if (row->status == status::Created)
        return refused(QStringLiteral("Flurstück wurde bereits angelegt ! "));
    // Only rows still New can be taken over; Created ones are refused above with their own text.
    if (row->status != status::New)
        return refused(QStringLiteral("Nur neue Flurstücke können übernommen werden. Es wurde nichts geändert."));
    // The cooperative must exist in Jagd; an empty id is refused without a lookup.
    if (jagdId.isEmpty() || isFree(conn, QStringLiteral("Jagd"), QStringLiteral("IDJagd"), jagdId))
        return refused(QStringLiteral("Die Jagdgenossenschaft „%1“ (Zuordnung zu Jagd ID) ist nicht vorhanden. "
                                      "Es wurde nichts geändert.")
                           .arg(jagdId));
    // The lines are found by KatasterNrGroesse, the row's group, not by KatasterNr.
    const std::vector<Line> lines = readLines(cad, QStringLiteral("KatasterNrGroesse"), row->group);
    if (lines.empty())
        return refused(kNoLines);
    const Line& master = masterLine(lines);
    // The new parcel's limits: 25 characters for KatasterNr, 35 for KatasterNrGroesse. A
    // 30-character KatasterNr is refused and named in the box.
    if (master.kat.size() > 25 || master.group.size() > 35)
        return refused(QStringLiteral("Die Katasternummer „%1“ ist länger, als die Flurstücke fassen (25 Zeichen, "
                                      "mit Größe 35). Es wurde nichts geändert.")
                           .arg(master.kat.size() > 25 ? master.kat : master.group));
    CommandResult r;
    std::optional<CadastreOwner> owner;
    // The cadastre owner is read only when the line has no assigned program owner; with one,
    // takeOwnerKey uses it, newOwner stays false and owner is never read.
    if (master.assigned.isEmpty()) {
        owner = readCadastreOwner(cad, master.owner);
        if (!owner)
            return refused(noCadastreOwnerText(master.owner));
    }
    if (auto refusal = takeOwnerKey(master.assigned, r))
        return *refusal;
    QString district;
    {
        // The district's name from IDGemarkung; it stays empty when the cadastre has none.
        db::Statement st(cad, QStringLiteral("SELECT Gemarkung FROM Gemarkung WHERE IDGemarkung = ? ORDER BY rowid LIMIT 1"));
        st.bindText(1, master.district);
        if (st.step())
            district = st.text(0);
    }

    ui::Hourglass wait;
    db::Table& b = *dm_.BESITZER_TT;
    db::Table& f = *dm_.FLUR_TT;
    db::Table& fb = *dm_.FLURBESITZER_TT;
    try {
        CadastreWriter cadW(cad.folder());
        db::Transaction dataTx(conn);
        markMaster(cadW, master);
        if (r.newOwner) {
            b.setFiltered(false);
            appendOwner(b, r.ownerKey, *owner, true, true);
        }
        // Posted at once for its counter, which becomes the key when it is free.
        f.append();
        f.post();
        const QString counter = str(f, "Zaehler");
        // Example: the post gives counter 57. If no parcel has IDFlur "57" yet, the key is "57";
        // otherwise nextFreeKey searches from one past the last key.
        r.parcelKey = !counter.isEmpty() && isFree(conn, QStringLiteral("Flur"), QStringLiteral("IDFlur"), counter)
                          ? counter
                          : nextFreeKey(conn, QStringLiteral("Flur"), QStringLiteral("IDFlur"));
        // Raised inside the try, so the datasets are settled and neither transaction is committed
        // before the error goes on.
        if (r.parcelKey.isEmpty())
            throw db::Error(db::ErrorCode::BadValue,
                            QStringLiteral("Für das neue Flurstück ist kein Schlüssel mit höchstens 10 Stellen frei."));
        f.edit();
        setText(f, "IDFlur", r.parcelKey);
        setBool(f, "Jagdbar", true);
        setBool(f, "Pachtberechtigt", true);
        setText(f, "Preis", QStringLiteral("A"));
        setText(f, "IDBesitzer", r.ownerKey);
        setText(f, "IDJagd", jagdId);
        setText(f, "Gemarkung", district);
        // The cadastre's integer area is stored as a float.
        f.fieldByName(QStringLiteral("FlurGroesse")).setAsFloat(double(master.area));
        setText(f, "FlurNr", master.flur);
        setText(f, "Flurstueck", master.stueck);
        setText(f, "Nutzart", master.use);
        setText(f, "Lage", master.lage);
        setText(f, "KatasterNr", master.kat);
        setText(f, "KatasterNrGroesse", master.group);
        f.post();
        fb.append();
        setText(fb, "IDBesitzer", r.ownerKey);
        setText(fb, "IDJagd", jagdId);
        setText(fb, "IDFlur", r.parcelKey);
        setBool(fb, "Master", true);
        fb.post();
        markMasterOwner(conn, r.ownerKey);
        // Created makes a second takeover of this row be refused.
        setStatus(conn, row->rowid, status::Created);
        cadW.commit();
        dataTx.commit();
    } catch (...) {
        settle({&b, &f, &fb});
        throw;
    }
    r.done = true;
    refreshViews();
    ui::dialogs().info(r.newOwner ? QStringLiteral("Eigentümer und Flurstück wurden neu angelegt !")
                                  : QStringLiteral("Flurstück wurden neu angelegt und bestehendem Eigentümer zugeordnet !"));
    return r;
}

// ---- assignments --------------------------------------------------------------------------

bool Reconciliation::assignOwner(const QString& cadastreOwner, const QString& programOwner)
{
    if (!ready())
        return false;
    db::Connection& cad = *cadastre_;
    const auto owner = readCadastreOwner(cad, cadastreOwner);
    // Like every refusal here, nothing is written to either side.
    if (!owner)
        return refused(noCadastreOwnerText(cadastreOwner)).done;
    if (programOwner.isEmpty() || isFree(dm_.connection(), QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), programOwner))
        return refused(noOwnerText(programOwner)).done;
    // Only the cadastre is written, so only the writer's transaction is committed.
    CadastreWriter cadW(cad.folder());
    auto t = openTable(cadW(), QStringLiteral("Besitzer"));
    // An owner row gone since it was read gives false, and the writer goes out of scope
    // uncommitted.
    if (!t->gotoBookmark(owner->rowid))
        return false;
    t->edit();
    setText(*t, "IDBesitzerNeu", programOwner);
    t->post();
    // The table on the writer's connection is released before that connection's transaction
    // commits.
    t.reset();
    cadW.commit();
    if (changed)
        changed();
    return true;
}

int Reconciliation::assignLines(const QString& cadastreOwner, const QString& programOwner)
{
    if (!ready())
        return 0;
    db::Connection& cad = *cadastre_;
    // The program owner must exist; an empty key is refused without a lookup.
    if (programOwner.isEmpty() || isFree(dm_.connection(), QStringLiteral("Besitzer"), QStringLiteral("IDBesitzer"), programOwner)) {
        refused(noOwnerText(programOwner));
        return 0;
    }
    // Every cadastre line of that owner is assigned and marked master, whatever it held before.
    const std::vector<Line> lines = readLines(cad, QStringLiteral("IDEigentuemer"), cadastreOwner);
    if (lines.empty()) {
        refused(QStringLiteral("Zum Eigentümer „%1“ gibt es in den ALB Daten keine Zeilen. Es wurde nichts geändert.")
                    .arg(cadastreOwner));
        return 0;
    }
    {
        // Scoped so the writer and its connection are gone before the changed callback runs.
        CadastreWriter cadW(cad.folder());
        auto t = openTable(cadW(), QStringLiteral("EigenFlur"));
        for (const Line& l : lines) {
            // A line gone since it was read is passed over.
            if (!t->gotoBookmark(l.rowid))
                continue;
            t->edit();
            setText(*t, "JagdIDBesitzer", programOwner);
            setBool(*t, "Master", true);
            t->post();
        }
        t.reset();
        cadW.commit();
    }
    if (changed)
        changed();
    // The count of lines read.
    return int(lines.size());
}

// ---- finding rows -------------------------------------------------------------------------

qint64 Reconciliation::rowOfParcel(const QString& idFlur) const
{
    // The first result row of a stored parcel, or -1.
    db::Statement st(dm_.connection(), QStringLiteral("SELECT rowid FROM abgleich WHERE IDFLUR = ? ORDER BY rowid LIMIT 1"));
    st.bindText(1, idFlur);
    return st.step() ? st.int64(0) : -1;
}

qint64 Reconciliation::rowOfGroup(const QString& group) const
{
    // Only rows whose IDFLUR is empty text match, so rows of stored parcels with that group are
    // never found.
    db::Statement st(dm_.connection(),
                     QStringLiteral("SELECT rowid FROM abgleich WHERE KatasterNrGroesse = ? AND IDFLUR = '' "
                                    "ORDER BY rowid LIMIT 1"));
    st.bindText(1, group);
    return st.step() ? st.int64(0) : -1;
}

QMap<QString, int> Reconciliation::countByStatus() const
{
    QMap<QString, int> out;
    // RTRIM gives the same keys as the trimmed counts of run.
    db::Statement st(dm_.connection(), QStringLiteral("SELECT RTRIM(Status), count(*) FROM abgleich GROUP BY 1"));
    while (st.step())
        out.insert(st.text(0), int(st.int64(1)));
    return out;
}

// ---- the new-parcel list ------------------------------------------------------------------

Reconciliation::ParcelRowInfo Reconciliation::parcelRowInfo(const QString& kat, const QString& group) const
{
    ParcelRowInfo info;
    // Without a cadastre every field stays empty.
    if (!cadastre_)
        return info;
    // Called once per row through onCalcFields, so both statements are prepared once and kept by
    // the cadastre connection. Each is reset before binding and after its single step, so no read
    // is left open.
    db::Statement& byKat = cadastre_->prepare(
        QStringLiteral("SELECT Flur, Flurstueck, Gemarkung FROM ALBImport WHERE KatasterNr = ? ORDER BY rowid LIMIT 1"));
    byKat.reset();
    byKat.bindText(1, kat);
    if (byKat.step()) {
        info.flur = byKat.text(0);
        info.flurstueck = byKat.text(1);
        info.gemarkung = byKat.text(2);
    }
    byKat.reset();
    db::Statement& byGroup = cadastre_->prepare(
        QStringLiteral("SELECT Groesse FROM ALBImport WHERE KatasterNrGroesse = ? ORDER BY rowid LIMIT 1"));
    byGroup.reset();
    byGroup.bindText(1, group);
    // Groesse stays an invalid value when the group has no ALBImport row.
    if (byGroup.step())
        info.groesse = byGroup.fieldValue(0, db::FieldType::Integer);
    byGroup.reset();
    return info;
}

void Reconciliation::addParcelRowFields(db::Table& t)
{
    // Four fields not stored in the table, filled for each record from ALBImport by the callback
    // below.
    t.addCalculatedField(QStringLiteral("Flur"), db::FieldType::String, 20);
    t.addCalculatedField(QStringLiteral("FlurNr"), db::FieldType::String, 20);
    t.addCalculatedField(QStringLiteral("Gemarkung"), db::FieldType::String, 30);
    t.addCalculatedField(QStringLiteral("Groesse"), db::FieldType::Integer);
    // The callback holds this, so the Reconciliation must outlive every calculation of T.
    t.onCalcFields = [this](db::Dataset& ds) {
        const ParcelRowInfo info = parcelRowInfo(str(ds, "KatasterNr"), str(ds, "KatasterNrGroesse"));
        ds.fieldByName(QStringLiteral("Flur")).setAsString(info.flur);
        ds.fieldByName(QStringLiteral("FlurNr")).setAsString(info.flurstueck);
        ds.fieldByName(QStringLiteral("Gemarkung")).setAsString(info.gemarkung);
        ds.fieldByName(QStringLiteral("Groesse")).setValue(info.groesse);
    };
}

} // namespace exchange
