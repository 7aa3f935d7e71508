#include "exchange/cadastreimport.h"

#include "data/tables.h"
#include "db/connection.h"
#include "db/convert.h"
#include "db/dataset.h"
#include "db/types.h"
#include "records/datamodule.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <vector>

namespace exchange {
namespace {

const QString kWrongFolder = QStringLiteral("Verzeichnis falsch. Keine Daten vorhanden !");
const QString kAskReplace =
    QStringLiteral("Wenn Sie jetzt fortfahren, werden alle bisherigen Daten überschrieben. Trotzdem weiter ?");
const QString kAskSure = QStringLiteral("Sind Sie wirklich sicher ?");
constexpr qint64 kFirstParcelKey = 10000;
constexpr int kKeyWidth = 10;

QString str(const db::Dataset& ds, const char* field)
{
    return ds.fieldByName(QLatin1String(field)).asString();
}

// Sets a text field, cut to the column's width as the engine's columns would.
void setText(db::Dataset& ds, const char* field, const QString& value)
{
    db::Field& f = ds.fieldByName(QLatin1String(field));
    f.setAsString(f.size() > 0 ? value.left(f.size()) : value);
}

// "7,1234567" -> "7.1234567": the text before the first comma, a point, at most 20
// characters after it; a value without a comma stays as it is.
QString pointDecimal(const QString& v)
{
    const int comma = v.indexOf(QLatin1Char(','));
    if (comma < 0)
        return v;
    return v.left(comma) + QLatin1Char('.') + v.mid(comma + 1, 20);
}

[[noreturn]] void refuse(const QString& text)
{
    throw db::Error(db::ErrorCode::BadValue, text);
}

// One more than KEY as decimal text; refuses a key that is no number or grows too long
// (a cut key would name another owner or parcel).
QString countUp(const QString& key, const QString& what)
{
    bool ok = false;
    const qint64 n = key.toLongLong(&ok);
    if (!ok)
        refuse(QStringLiteral("Der Schlüssel „%1“ (%2) ist schon vergeben und keine Zahl; er kann nicht "
                              "hochgezählt werden.")
                   .arg(key, what));
    const QString next = QString::number(n + 1);
    if (next.size() > kKeyWidth)
        refuse(QStringLiteral("Der Schlüssel „%1“ (%2) ist länger als %3 Zeichen.").arg(next, what).arg(kKeyWidth));
    return next;
}

// The first key from KEY on that TAKEN does not hold, counting up. A count that passed a key
// before jumps to where that count ended (ENDS): keys are only ever added to TAKEN, so the
// keys in between are still taken, and many owners counting up over one block of keys stay
// linear.
QString freeKey(const QString& key, const QSet<QString>& taken, QHash<QString, QString>& ends, const QString& what)
{
    QString c = key;
    QStringList passed;
    while (taken.contains(c)) {
        passed << c;
        const auto end = ends.constFind(c);
        c = end != ends.constEnd() ? *end : countUp(c, what);
    }
    for (const QString& p : passed)
        ends.insert(p, c);
    return c;
}

// The cadastre's owner with what the run decides for it.
struct CadastreOwner {
    qint64 rowid = -1;
    QString key;        // the cadastre's IDBesitzer
    QString name, vorname, zusatz, strasse, plz, ort;
    QDate geb;          // stored only when the cadastre's text is a valid date
    QString nameLang;
    QString target;     // the program's owner key its lines go to
    bool merged = false;
    bool renumbered = false;
    QString storedNameLang, storedNeu; // as the cadastre holds them now
};

// A parcel row of the cadastre with the key the run gives it.
struct Parcel {
    QString key;
    QString owner;      // IDBesitzer: the row's owner, translated
    QString row;        // Zaehler, for messages
    QString kat, group, coop, district, flur, stueck, use, lage, rw, hw, lw, bw;
    double area = 0;
};

// Reads TABLE of CONNECTION by plain SQL (a source is read once, front to back).
db::Statement& select(db::Connection& c, const QString& sql)
{
    db::Statement& st = c.prepare(sql);
    st.reset();
    return st;
}

// New rows of TABLE as its datasets append them, in one prepared statement: every column
// but the counter, texts empty and the rest empty (NULL) unless set, texts cut to their
// column's width, values stored as the fields store them. Only the columns SET are bound
// row by row; the others go into the statement as their empty values.
class RowInsert {
public:
    RowInsert(db::Connection& c, const QString& table, std::initializer_list<const char*> set)
    {
        QStringList cols, marks;
        for (const db::ColumnDef& col : c.tableDef(table).columns) {
            if (col.type == db::FieldType::AutoInc)
                continue;
            const bool text = col.type == db::FieldType::String || col.type == db::FieldType::Memo;
            cols << db::quoteIdentifier(col.name);
            bool bound = false;
            for (const char* name : set)
                bound = bound || col.name == QLatin1String(name);
            if (!bound) {
                marks << (text ? QStringLiteral("''") : QStringLiteral("NULL"));
                continue;
            }
            index_.insert(col.name, int(types_.size()));
            types_.push_back(col.type);
            sizes_.push_back(col.type == db::FieldType::String ? col.size : 0);
            empty_.push_back(text ? QVariant(QString()) : QVariant());
            marks << QStringLiteral("?");
        }
        Q_ASSERT(int(types_.size()) == int(set.size()));
        st_ = std::make_unique<db::Statement>(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                     .arg(db::quoteIdentifier(table), cols.join(QLatin1Char(',')),
                                                          marks.join(QLatin1Char(','))));
        values_ = empty_;
    }
    void set(const char* column, const QVariant& v)
    {
        const int i = index_.value(QLatin1String(column), -1);
        Q_ASSERT(i >= 0);
        QVariant n = db::normalizeValue(types_[size_t(i)], v);
        if (sizes_[size_t(i)] > 0 && n.toString().size() > sizes_[size_t(i)])
            n = n.toString().left(sizes_[size_t(i)]);
        values_[size_t(i)] = std::move(n);
    }
    // The text set for COLUMN, as the column holds it.
    QString text(const char* column) const { return values_[size_t(index_.value(QLatin1String(column)))].toString(); }
    // Inserts the row set so far and starts the next one empty.
    void run()
    {
        st_->reset();
        for (size_t i = 0; i < values_.size(); ++i)
            st_->bind(int(i) + 1, values_[i]);
        st_->run();
        values_ = empty_;
    }

private:
    QHash<QString, int> index_;
    std::vector<db::FieldType> types_;
    std::vector<int> sizes_;
    std::vector<QVariant> empty_, values_;
    std::unique_ptr<db::Statement> st_;
};

// Detaches a data source for the run and attaches it again, also after an error.
class Detached {
public:
    explicit Detached(db::DataSource* s) : s_(s) { s_->detach(); }
    ~Detached()
    {
        try {
            s_->attach();
        } catch (...) {
            // The run's own error is the one the user reads.
        }
    }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

private:
    db::DataSource* s_;
};

} // namespace

struct CadastreImport::Impl {
    records::DataModule& dm;
    db::Connection& cad;
    ImportMode mode;
    CadastreImportResult result;

    std::vector<CadastreOwner> owners;
    QHash<QString, QString> keyMap;            // cadastre owner key -> program owner key
    QSet<QString> programOwners;               // owner keys after the run
    QSet<QString> newOwners;                   // of those, added by the run
    QSet<QString> masterOwners;                // owners that get a master link
    std::vector<Parcel> parcels;               // per ALBImport row, in record order
    QHash<QString, int> parcelByGroup;         // KatasterNrGroesse -> index into parcels

    QString translate(const QString& cadastreKey) const { return keyMap.value(cadastreKey, cadastreKey); }

    // ---- planning: reads everything, decides every key, writes nothing -------------------

    void planOwners()
    {
        QHash<QString, QString> byName; // display name -> program owner key (merge only)
        QHash<QString, QString> countEnds;
        if (mode == ImportMode::Merge) {
            db::Statement st(dm.connection(),
                             QStringLiteral("SELECT IDBesitzer, NameLang FROM Besitzer ORDER BY rowid"));
            while (st.step()) {
                programOwners.insert(st.text(0));
                if (!byName.contains(st.text(1)))
                    byName.insert(st.text(1), st.text(0));
            }
        }
        // Everything the new owners take and the write-back compares with is read here, once.
        db::Statement& b = select(cad, QStringLiteral("SELECT rowid, IDBesitzer, Name, Vorname, GebDatum, Plz, Ort, "
                                                      "Zusatzbezeichnung, Strasse, NameLang, IDBesitzerNeu "
                                                      "FROM Besitzer ORDER BY IDBesitzer, rowid"));
        while (b.step()) {
            CadastreOwner o;
            o.rowid = b.int64(0);
            o.key = b.text(1);
            if (o.key.trimmed().isEmpty())
                refuse(QStringLiteral("Ein Eigentümer der Katasterdaten (%1) hat keinen Schlüssel.").arg(b.text(2)));
            o.name = b.text(2);
            o.vorname = b.text(3);
            o.plz = b.text(5);
            o.ort = b.text(6);
            o.zusatz = b.text(7);
            o.strasse = b.text(8);
            o.storedNameLang = b.text(9);
            o.storedNeu = b.text(10);
            // The birth date as the owner's date column takes it; a text it rejects ends the run.
            const QString gebText = b.isNull(4) ? QString() : b.text(4);
            o.geb = db::parseGermanDate(gebText);
            const bool badDate = !o.geb.isValid() && gebText.size() > 3;
            o.nameLang = records::RecordOperations::displayName(o.name, o.vorname, o.geb, o.plz, o.ort);
            const QString candidate = freeKey(o.key, programOwners, countEnds, QStringLiteral("Eigentümer"));
            const auto same = byName.constFind(o.nameLang);
            if (mode == ImportMode::Merge && same != byName.constEnd()) {
                o.target = *same;
                o.merged = true;
                ++result.ownersMerged;
            } else {
                if (badDate)
                    refuse(QStringLiteral("Eigentümer „%1“ der Katasterdaten: „%2“ ist kein gültiger Datumswert für das "
                                          "Feld „Geburtsdatum“.")
                               .arg(o.key, gebText));
                o.target = candidate;
                o.renumbered = candidate != o.key;
                programOwners.insert(candidate);
                newOwners.insert(candidate);
                if (mode == ImportMode::Merge)
                    byName.insert(o.nameLang, candidate);
                ++result.ownersAdded;
                result.ownersRenumbered += o.renumbered ? 1 : 0;
            }
            if (o.merged || o.renumbered)
                keyMap.insert(o.key, o.target);
            owners.push_back(o);
        }
    }

    void planParcels()
    {
        QSet<QString> taken;
        QString start = QString::number(kFirstParcelKey);
        if (mode == ImportMode::Merge) {
            db::Statement st(dm.connection(), QStringLiteral("SELECT IDFlur FROM Flur"));
            while (st.step())
                taken.insert(st.text(0));
            // One more than the last key in the order of the parcel key index (text order).
            db::Table flur(&dm.connection(), QStringLiteral("Flur"));
            flur.setIndexName(QStringLiteral("IDFLUR"));
            flur.open();
            flur.last();
            bool ok = false;
            const qint64 last = flur.eof() ? 0 : str(flur, "IDFlur").toLongLong(&ok);
            if (ok)
                start = QString::number(last + 1);
        }
        QHash<QString, QString> districts;
        db::Statement& d = select(cad, QStringLiteral("SELECT IDGemarkung, Gemarkung FROM Gemarkung ORDER BY rowid"));
        while (d.step())
            if (!districts.contains(d.text(0)))
                districts.insert(d.text(0), d.text(1));
        db::Statement& rows = select(cad, QStringLiteral(
            "SELECT Zaehler, KatasterNr, KatasterNrGroesse, IDEigentuemer, IDJagd, IDGemarkung, Groesse, Flur, "
            "Flurstueck, IDNutzungsart, Lage, RW, HW, LW, BW FROM ALBImport ORDER BY rowid"));
        {
            db::Statement count(cad, QStringLiteral("SELECT count(*) FROM ALBImport"));
            if (count.step())
                parcels.reserve(std::size_t(count.int64(0)));
        }
        QString key = start;
        while (rows.step()) {
            const QString row = rows.text(0);
            const QString kat = rows.text(1);
            const QString group = rows.text(2);
            if (kat.size() > 25 || group.size() > 35)
                refuse(QStringLiteral("Flurstückszeile %1 der Katasterdaten: Katasternummer „%2“ ist länger, als "
                                      "die Flurstücke fassen (25 Zeichen, mit Größe 35).")
                           .arg(row, kat.size() > 25 ? kat : group));
            while (taken.contains(key))
                key = countUp(key, QStringLiteral("Flurstück"));
            if (key.size() > kKeyWidth)
                refuse(QStringLiteral("Der Schlüssel „%1“ (Flurstück) ist länger als %2 Zeichen.").arg(key).arg(kKeyWidth));
            taken.insert(key);
            Parcel p;
            p.key = key;
            p.owner = translate(rows.text(3));
            p.row = row;
            p.kat = kat;
            p.group = group;
            p.coop = rows.text(4);
            p.district = districts.value(rows.text(5), rows.text(5));
            p.area = rows.fieldValue(6, db::FieldType::Float).toDouble();
            p.flur = rows.text(7);
            p.stueck = rows.text(8);
            p.use = rows.text(9);
            p.lage = rows.text(10);
            p.rw = rows.text(11);
            p.hw = rows.text(12);
            p.lw = pointDecimal(rows.text(13));
            p.bw = pointDecimal(rows.text(14));
            parcels.push_back(std::move(p));
            if (!parcelByGroup.contains(group))
                parcelByGroup.insert(group, int(parcels.size()) - 1);
            key = countUp(key, QStringLiteral("Flurstück"));
        }
        if (!parcels.empty()) {
            result.firstParcelKey = parcels.front().key;
            result.lastParcelKey = parcels.back().key;
        }
    }

    // The owner key map of this run, as idBesitzer rows.
    std::vector<std::pair<QString, QString>> plannedMap() const
    {
        std::vector<std::pair<QString, QString>> map;
        for (const CadastreOwner& o : owners)
            if (o.merged || o.renumbered)
                map.emplace_back(o.key, o.target);
        return map;
    }

    static QString newKeyOf(const CadastreOwner& o) { return (o.merged || o.renumbered) ? o.target : QString(); }

    // Whether the run has to write display names, new keys or the key map into the cadastre:
    // a run that finds them as it would write them leaves the folder as it is.
    bool cadastreChanges()
    {
        for (const CadastreOwner& o : owners)
            if (o.storedNameLang != o.nameLang || o.storedNeu != newKeyOf(o))
                return true;
        std::vector<std::pair<QString, QString>> stored;
        db::Statement& st = select(cad, QStringLiteral("SELECT IDBesitzerAlt, IDBesitzerNeu FROM idBesitzer ORDER BY rowid"));
        while (st.step())
            stored.emplace_back(st.text(0), st.text(1));
        return stored != plannedMap();
    }

    // ---- writing ----------------------------------------------------------------------

    // Display names, new keys and the key map, through the cadastre connection W that may write.
    void writeCadastre(db::Connection& w)
    {
        db::Table b(&w, QStringLiteral("Besitzer"));
        b.open();
        for (const CadastreOwner& o : owners) {
            const QString neu = newKeyOf(o);
            if (o.storedNameLang == o.nameLang && o.storedNeu == neu)
                continue;
            if (!b.gotoBookmark(o.rowid))
                continue;
            b.edit();
            setText(b, "NameLang", o.nameLang);
            setText(b, "IDBesitzerNeu", neu);
            b.post();
        }
        db::Table map(&w, QStringLiteral("idBesitzer"));
        map.open();
        map.emptyTable();
        for (const auto& [alt, neu] : plannedMap()) {
            map.append();
            setText(map, "IDBesitzerAlt", alt);
            setText(map, "IDBesitzerNeu", neu);
            map.post();
        }
    }

    // The new owners as the owner table's dataset appended them (with the program's events
    // installed, a new owner starts unmarked), in one statement; the display name is made of
    // the values as they fit the columns.
    void writeOwners()
    {
        db::Table& b = *dm.BESITZER_TT;
        const bool unmarked = bool(b.onNewRecord);
        RowInsert row(dm.connection(), QStringLiteral("Besitzer"),
                      {"Master", "IDBesitzer", "Name", "Vorname", "Zusatzbezeichnung", "Strasse", "Plz", "Ort",
                       "GebDatum", "NameLang"});
        for (const CadastreOwner& o : owners) {
            if (o.merged)
                continue;
            if (unmarked)
                row.set("Master", false);
            row.set("IDBesitzer", o.target);
            row.set("Name", o.name);
            row.set("Vorname", o.vorname);
            row.set("Zusatzbezeichnung", o.zusatz);
            row.set("Strasse", o.strasse);
            row.set("Plz", o.plz);
            row.set("Ort", o.ort);
            if (o.geb.isValid())
                row.set("GebDatum", o.geb);
            row.set("NameLang", records::RecordOperations::displayName(
                                    row.text("Name"), row.text("Vorname"), o.geb, row.text("Plz"), row.text("Ort")));
            row.run();
        }
        dm.connection().notifyChanged(b.tableName());
    }

    // Owner lines in cadastral-number order become links; the first line met of each parcel
    // row is its master, even when lines of two rows of one cadastral number interleave.
    // Planned before the parcels are written, so that each parcel is written once, naming
    // its master owner.
    struct Link {
        int parcel;
        QString owner;
        bool master;
    };
    std::vector<Link> links;
    std::vector<QString> masterOf; // per parcel: its master owner when that is a program owner

    void planLinks()
    {
        db::Statement& lines = select(cad, QStringLiteral("SELECT KatasterNrGroesse, IDEigentuemer FROM EigenFlur "
                                                          "ORDER BY KatasterNr, rowid"));
        QSet<QString> groupsMet;
        masterOf.assign(parcels.size(), QString());
        while (lines.step()) {
            const QString group = lines.text(0);
            const auto at = parcelByGroup.constFind(group);
            if (at == parcelByGroup.constEnd()) {
                ++result.skippedLines;
                continue;
            }
            const QString owner = translate(lines.text(1));
            const bool master = !groupsMet.contains(group);
            groupsMet.insert(group);
            links.push_back({*at, owner, master});
            if (master) {
                ++result.masters;
                if (programOwners.contains(owner)) {
                    masterOwners.insert(owner);
                    masterOf[std::size_t(*at)] = owner;
                }
            }
        }
    }

    // The parcel rows as the parcel table's dataset appended them with the program's price
    // checks installed (each new row of price class "A" takes its cooperative's price A; the
    // area comes before the price, so the lease stays empty), written in one statement.
    void writeParcels()
    {
        db::Table& f = *dm.FLUR_TT;
        const db::Field* cls = f.findField(QStringLiteral("Preis"));
        const bool priced = cls && cls->onValidate && dm.JAGD_TT->isActive();
        db::Statement price(dm.connection(), QStringLiteral("SELECT \"PreisA\" FROM \"Jagd\" WHERE \"IDJagd\" = ? "
                                                            "ORDER BY \"IDJagd\", rowid LIMIT 1"));
        QHash<QString, QVariant> priceOf; // cooperative -> price A; null when there is none
        RowInsert row(dm.connection(), QStringLiteral("Flur"),
                      {"IDFlur", "KatasterNr", "KatasterNrGroesse", "IDBesitzer", "IDJagd", "Gemarkung", "FlurGroesse",
                       "FlurNr", "Flurstueck", "Jagdbar", "ALB", "ALBDatum", "Pachtberechtigt", "Nutzart", "Lage",
                       "Preis", "PreisHA", "RW", "HW", "LW", "BW"});
        const QDate today = QDate::currentDate();
        for (std::size_t i = 0; i < parcels.size(); ++i) {
            const Parcel& p = parcels[i];
            row.set("IDFlur", p.key);
            row.set("KatasterNr", p.kat);
            row.set("KatasterNrGroesse", p.group);
            const QString& owner = masterOf[i].isEmpty() ? p.owner : masterOf[i];
            row.set("IDBesitzer", owner);
            row.set("IDJagd", p.coop);
            row.set("Gemarkung", p.district);
            row.set("FlurGroesse", p.area);
            row.set("FlurNr", p.flur);
            row.set("Flurstueck", p.stueck);
            row.set("Jagdbar", true);
            row.set("ALB", true);
            row.set("ALBDatum", today);
            row.set("Pachtberechtigt", true);
            row.set("Nutzart", p.use);
            row.set("Lage", p.lage);
            row.set("Preis", QStringLiteral("A"));
            if (priced) {
                auto known = priceOf.constFind(p.coop);
                if (known == priceOf.constEnd()) {
                    price.reset();
                    price.bindText(1, p.coop);
                    // An empty price is 0, as the field reads it.
                    QVariant v;
                    if (price.step())
                        v = qint64(price.fieldValue(0, db::FieldType::Money).toLongLong());
                    price.reset();
                    known = priceOf.insert(p.coop, v);
                }
                if (known->isValid())
                    row.set("PreisHA", qint64(known->toLongLong()));
            }
            row.set("RW", p.rw);
            row.set("HW", p.hw);
            row.set("LW", p.lw);
            row.set("BW", p.bw);
            row.run();
            ++result.parcels;
        }
        if (priced) {
            // The cooperatives' cursor stays where the checks left it: on the last one found.
            for (auto p = parcels.rbegin(); p != parcels.rend(); ++p) {
                if (priceOf.value(p->coop).isValid()) {
                    db::Table& jagd = *dm.JAGD_TT;
                    if (jagd.indexName().compare(QLatin1String("JagdNr"), Qt::CaseInsensitive) != 0)
                        jagd.setIndexName(QStringLiteral("JagdNr"));
                    jagd.findKey(p->coop);
                    break;
                }
            }
        }
        dm.connection().notifyChanged(f.tableName());
        if (!parcels.empty() && f.afterPost)
            f.afterPost(f);
    }

    void writeLinks()
    {
        db::Table& link = *dm.FLURBESITZER_TT;
        {
            db::IndexesOff linksOff(dm.connection(), {QStringLiteral("FlurBesitzer")}, db::IndexesOff::KeepUnique);
            RowInsert row(dm.connection(), QStringLiteral("FlurBesitzer"), {"IDFlur", "IDBesitzer", "Master"});
            for (const Link& l : links) {
                row.set("IDFlur", parcels.at(std::size_t(l.parcel)).key);
                row.set("IDBesitzer", l.owner);
                row.set("Master", l.master);
                row.run();
                ++result.links;
            }
            linksOff.restore();
        }
        dm.connection().notifyChanged(link.tableName());
        if (!links.empty() && link.afterPost)
            link.afterPost(link);
        // The master owners are marked; the first owner row of a key is the one a key search finds.
        db::Statement owner(dm.connection(), QStringLiteral("SELECT rowid, \"Master\" FROM \"Besitzer\" WHERE "
                                                            "\"IDBesitzer\" = ? ORDER BY \"IDBesitzer\", rowid LIMIT 1"));
        db::Statement mark(dm.connection(), QStringLiteral("UPDATE \"Besitzer\" SET \"Master\" = ? WHERE rowid = ?"));
        bool marked = false;
        for (const QString& key : std::as_const(masterOwners)) {
            owner.reset();
            owner.bindText(1, key);
            if (!owner.step() || owner.fieldValue(1, db::FieldType::Boolean).toBool())
                continue;
            const qint64 rowid = owner.int64(0);
            owner.reset();
            mark.reset();
            mark.bind(1, db::normalizeValue(db::FieldType::Boolean, true));
            mark.bindInt64(2, rowid);
            mark.run();
            marked = true;
        }
        if (marked)
            dm.connection().notifyChanged(dm.BESITZER_TT->tableName());
    }
};

CadastreImport::CadastreImport(records::DataModule& dm) : dm_(dm) {}

CadastreImport::~CadastreImport() = default;

bool CadastreImport::isCadastreFolder(const QString& folder)
{
    try {
        openFolder(folder);
        return true;
    } catch (const db::Error&) {
        return false;
    }
}

std::unique_ptr<db::Connection> CadastreImport::openFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(db::Connection::fileName())).isFile())
        throw db::Error(db::ErrorCode::FolderMissing, kWrongFolder);
    // The cadastre program's database: read only, left as that program keeps it.
    auto c = std::make_unique<db::Connection>();
    c->openForeign(folder, db::Connection::Foreign::Read);
    if (!c->hasTable(QStringLiteral("Eigentuemer")))
        throw db::Error(db::ErrorCode::FolderMissing, kWrongFolder);
    return c;
}

void CadastreImport::setFolder(const QString& folder)
{
    cadastre_ = openFolder(folder);
}

QString CadastreImport::folder() const
{
    return cadastre_ ? cadastre_->folder() : QString();
}

bool CadastreImport::hasFolder() const
{
    return cadastre_ != nullptr;
}

db::Connection& CadastreImport::cadastre()
{
    if (!cadastre_)
        throw db::Error(db::ErrorCode::FolderMissing, QStringLiteral("Bitte ein Verzeichnis wählen !"));
    return *cadastre_;
}

CadastreImportResult CadastreImport::run(ImportMode mode)
{
    db::Connection& cad = cadastre();
    data::verifyTables(cad, data::cadastreTables(), QStringLiteral("Im Verzeichnis der Katasterdaten"));

    Impl run{dm_, cad, mode, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    if (mode == ImportMode::Replace
        && (!ui::dialogs().questionNo(kAskReplace) || !ui::dialogs().questionNo(kAskSure)))
        return run.result;

    ui::Hourglass wait;
    // The parcels' price checks look up a cooperative per row: its hunters follow once, at the end.
    Detached owners(dm_.BESITZER_DS), parcels(dm_.FLUR_DS), links(dm_.FLURBESITZER_DS),
        ownerParcels(dm_.FlurEigentuemer_ds), cooperatives(dm_.JAGD_DS);
    db::Table& flur = *dm_.FLUR_TT;
    try {
        // Everything is read from the cadastre first: its connection only reads, and holds no
        // read lock once the connection that writes back wants to commit.
        run.planOwners();
        run.planParcels();
        run.planLinks();
        std::unique_ptr<db::Connection> writer;
        std::unique_ptr<db::Transaction> cadTx;
        if (run.cadastreChanges()) {
            writer = std::make_unique<db::Connection>();
            writer->openForeign(cad.folder(), db::Connection::Foreign::Write);
            cadTx = std::make_unique<db::Transaction>(*writer);
            run.writeCadastre(*writer);
        }
        db::Transaction dataTx(dm_.connection());
        if (mode == ImportMode::Replace) {
            dm_.FLURBESITZER_TT->emptyTable();
            dm_.FLUR_TT->emptyTable();
            dm_.BESITZER_TT->emptyTable();
        }
        {
            // Appending many rows: the indexes are built again once afterwards.
            db::IndexesOff off(dm_.connection(), {QStringLiteral("Besitzer"), QStringLiteral("Flur")},
                               db::IndexesOff::KeepUnique);
            run.writeOwners();
            run.writeParcels();
            off.restore();
        }
        run.writeLinks();
        if (cadTx)
            cadTx->commit();
        dataTx.commit();
    } catch (...) {
        // What the datasets hold may be rows that were rolled back.
        for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.BESITZER_TT), static_cast<db::Dataset*>(dm_.FLUR_TT),
                                static_cast<db::Dataset*>(dm_.FLURBESITZER_TT)}) {
            try {
                if (ds->isEditing())
                    ds->cancel();
                ds->refresh();
            } catch (...) {
            }
        }
        throw;
    }
    flur.setIndexName(QStringLiteral("JAGDNR"));
    flur.first();
    dm_.BESITZER_TT->first();
    run.result.done = true;
    return run.result;
}

} // namespace exchange
