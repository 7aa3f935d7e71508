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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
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

// "7,1234567" -> "7.1234567": the text before the first comma, a point, at most 20
// characters after it; a value without a comma stays as it is.
QString pointDecimal(const QString& v)
{
    const int comma = v.indexOf(QLatin1Char(','));
    if (comma < 0)
        return v;
    return v.left(comma) + QLatin1Char('.') + v.mid(comma + 1, 20);
}

// The birth date as db::parseGermanDate reads it; the two shapes the cadastre writes
// ("31.12.1950", "1950-12-31") are taken apart by hand, since trying the formats one after
// the other costs more than the rest of an owner.
QDate cadastreDate(const QString& s)
{
    const auto digits = [&s](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    if (s.size() == 10) {
        int d = -1, m = -1, y = -1;
        if (s[2] == QLatin1Char('.') && s[5] == QLatin1Char('.')) {
            d = digits(0, 2);
            m = digits(3, 2);
            y = digits(6, 4);
        } else if (s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-')) {
            y = digits(0, 4);
            m = digits(5, 2);
            d = digits(8, 2);
        }
        if (d >= 0 && m >= 0 && y >= 1000 && QDate::isValid(y, m, d))
            return QDate(y, m, d);
    }
    return db::parseGermanDate(s);
}

bool plainAscii(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

[[noreturn]] void refuse(const QString& text)
{
    throw db::Error(db::ErrorCode::BadValue, text);
}

// Whether ADDED rows go faster into a table of STORED rows with its indexes dropped and built
// again once afterwards: into an empty table several times so, into one that holds as many
// rows as come a little; where far fewer come, keeping them current row by row costs less.
bool rebuildPays(qint64 added, qint64 stored)
{
    return added > 0 && 2 * added >= stored;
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

// A text of the plan: where its UTF-8 bytes start in the plan's byte buffer, and how many.
// The parcel rows' texts go there as read, without a string of their own each.
struct Text {
    quint32 at = 0;
    quint32 size = 0;
};

// A parcel row of the cadastre with the key the run gives it.
struct Parcel {
    qint64 key = 0;
    Text owner;         // IDBesitzer: the row's owner, translated
    Text master;        // its master owner when that is a program owner (hasMaster)
    Text kat, group, coop, district, flur, stueck, use, lage, rw, hw, lw, bw;
    double area = 0;
    bool hasMaster = false;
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
// row by row; the others go into the statement as their empty values. Columns are named
// once (column()) and set by their place.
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
            names_.push_back(col.name);
            types_.push_back(col.type);
            sizes_.push_back(col.type == db::FieldType::String ? col.size : 0);
            marks << QStringLiteral("?");
        }
        Q_ASSERT(int(types_.size()) == int(set.size()));
        st_ = std::make_unique<db::Statement>(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                     .arg(db::quoteIdentifier(table), cols.join(QLatin1Char(',')),
                                                          marks.join(QLatin1Char(','))));
        set_.assign(types_.size(), false);
        fixed_.resize(types_.size());
    }
    int column(const char* name) const
    {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == QLatin1String(name))
                return int(i);
        Q_ASSERT(false);
        return -1;
    }
    // V as the column's field stores it.
    QVariant stored(int col, const QVariant& v) const
    {
        QVariant n = db::normalizeValue(types_[size_t(col)], v);
        if (sizes_[size_t(col)] > 0 && n.toString().size() > sizes_[size_t(col)])
            n = n.toString().left(sizes_[size_t(col)]);
        return n;
    }
    void set(int col, const QVariant& v)
    {
        st_->bind(col + 1, stored(col, v));
        set_[size_t(col)] = true;
    }
    // The text of the UTF-8 bytes P..P+N, stored as set() stores it: plain ASCII that fits
    // the column is bound as it is, anything else goes through the text.
    void setText(int col, const char* p, std::size_t n)
    {
        const auto t = types_[size_t(col)];
        const int width = sizes_[size_t(col)];
        if ((t == db::FieldType::String || t == db::FieldType::Memo) && (width == 0 || n <= std::size_t(width))
            && plainAscii(p, n)) {
            db::StoredValue v;
            v.kind = db::StoredValue::Text;
            v.size = int(n);
            st_->bind(col + 1, v, p);
            set_[size_t(col)] = true;
            return;
        }
        set(col, QString::fromUtf8(p, qsizetype(n)));
    }
    // The same value in every row from now on.
    void fix(int col, const QVariant& v)
    {
        Fixed& f = fixed_[size_t(col)];
        f.bytes.clear();
        f.value = db::Statement::storedOf(stored(col, v), &f.bytes);
        f.on = true;
    }
    // Inserts the row set so far and starts the next one empty.
    void run()
    {
        for (std::size_t i = 0; i < set_.size(); ++i) {
            if (fixed_[i].on)
                st_->bind(int(i) + 1, fixed_[i].value, fixed_[i].bytes.data());
            else if (!set_[i] && (types_[i] == db::FieldType::String || types_[i] == db::FieldType::Memo))
                st_->bindText(int(i) + 1, QString());
            set_[i] = false;
        }
        st_->run();
        st_->reset();
    }

private:
    struct Fixed {
        bool on = false;
        db::StoredValue value;
        std::string bytes;
    };
    std::vector<QString> names_;
    std::vector<db::FieldType> types_;
    std::vector<int> sizes_;
    std::vector<bool> set_;
    std::vector<Fixed> fixed_;
    std::unique_ptr<db::Statement> st_;
};

// A cache of the program's size and temporary sorts in memory for a connection to another
// program's database; both hold for the connection alone and change nothing in the file.
void setReadingPragmas(db::Connection& c)
{
    c.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    c.exec(QStringLiteral("PRAGMA cache_size=-32000"));
}

// What a run writes back into the cadastre: display names and new keys of its owners (only
// where they change, cut to the columns) and the owner key map. The cadastre gets it only
// after the data folder has committed; until it has it, it is kept in the data folder,
// written in the transaction of the data, so that a run that fails or is killed in between
// is completed by the next one. Writing it twice writes the same.
struct WriteBack {
    struct Owner {
        qint64 rowid = -1;
        QString key; // IDBesitzer as read: a row that no longer holds it is left alone
        bool setName = false, setNeu = false;
        QString name, neu;
    };
    std::vector<Owner> owners;
    std::vector<std::pair<QString, QString>> map;

    QByteArray toJson() const
    {
        QJsonArray os, ms;
        for (const Owner& o : owners)
            os.append(QJsonArray{o.rowid, o.key, o.setName, o.name, o.setNeu, o.neu});
        for (const auto& [alt, neu] : map)
            ms.append(QJsonArray{alt, neu});
        return QJsonDocument(QJsonObject{{QStringLiteral("owners"), os}, {QStringLiteral("map"), ms}})
            .toJson(QJsonDocument::Compact);
    }
    static WriteBack fromJson(const QByteArray& json)
    {
        WriteBack wb;
        const QJsonObject root = QJsonDocument::fromJson(json).object();
        for (const QJsonValue& v : root.value(QStringLiteral("owners")).toArray()) {
            const QJsonArray a = v.toArray();
            wb.owners.push_back({qint64(a.at(0).toDouble(-1)), a.at(1).toString(), a.at(2).toBool(), a.at(4).toBool(),
                                 a.at(3).toString(), a.at(5).toString()});
        }
        for (const QJsonValue& v : root.value(QStringLiteral("map")).toArray())
            wb.map.emplace_back(v.toArray().at(0).toString(), v.toArray().at(1).toString());
        return wb;
    }
};

bool sameFolder(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// The data folder's notes of write-backs cadastres do not have yet, one per cadastre folder;
// the table exists only while there is one.
const QString kPending = QStringLiteral("KatasterNachtrag");

// The rowids of the notes for the cadastre FOLDER, and their data, oldest first.
std::vector<std::pair<qint64, QByteArray>> notesFor(db::Connection& data, const QString& folder)
{
    std::vector<std::pair<qint64, QByteArray>> out;
    if (!data.hasTable(kPending))
        return out;
    db::Statement st(data, QStringLiteral("SELECT rowid, \"Ordner\", \"Daten\" FROM \"KatasterNachtrag\" ORDER BY rowid"));
    while (st.step())
        if (sameFolder(st.text(1), folder))
            out.emplace_back(st.int64(0), st.text(2).toUtf8());
    return out;
}

void deleteNotes(db::Connection& data, const QString& folder)
{
    db::Statement drop(data, QStringLiteral("DELETE FROM \"KatasterNachtrag\" WHERE rowid = ?1"));
    for (const auto& note : notesFor(data, folder)) {
        drop.reset();
        drop.bindInt64(1, note.first);
        drop.run();
    }
}

void notePending(db::Connection& data, const QString& folder, const WriteBack& wb)
{
    data.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"KatasterNachtrag\" (\"Ordner\" MEMO, \"Daten\" MEMO)"));
    deleteNotes(data, folder);
    db::Statement add(data, QStringLiteral("INSERT INTO \"KatasterNachtrag\" (\"Ordner\", \"Daten\") VALUES (?1, ?2)"));
    add.bindText(1, folder);
    add.bindText(2, QString::fromUtf8(wb.toJson()));
    add.run();
}

// Once the cadastre FOLDER has its part. A note that cannot go stays and is written once
// more by the next run, which writes the same.
void dropPending(db::Connection& data, const QString& folder)
{
    try {
        db::Transaction tx(data);
        deleteNotes(data, folder);
        tx.commit();
    } catch (const db::Error&) {
        return;
    }
    try {
        db::Statement left(data, QStringLiteral("SELECT count(*) FROM \"KatasterNachtrag\""));
        const bool empty = left.step() && left.int64(0) == 0;
        left.reset();
        if (empty)
            data.exec(QStringLiteral("DROP TABLE \"KatasterNachtrag\""));
    } catch (const db::Error&) {
        // A statement still on a row keeps the schema locked: an empty table does no harm.
    }
}

// Writes WB into the cadastre FOLDER in one transaction of a connection of its own.
void writeBack(const QString& folder, const WriteBack& wb)
{
    db::Connection w;
    w.openForeign(folder, db::Connection::Foreign::Write);
    setReadingPragmas(w);
    db::Transaction tx(w);
    db::Statement update(w, QStringLiteral("UPDATE \"Besitzer\" SET \"NameLang\" = CASE WHEN ?1 THEN ?2 ELSE "
                                           "\"NameLang\" END, \"IDBesitzerNeu\" = CASE WHEN ?3 THEN ?4 ELSE "
                                           "\"IDBesitzerNeu\" END WHERE rowid = ?5 AND \"IDBesitzer\" IS ?6"));
    for (const WriteBack::Owner& o : wb.owners) {
        update.reset();
        update.bindInt64(1, o.setName ? 1 : 0);
        update.bindText(2, o.name);
        update.bindInt64(3, o.setNeu ? 1 : 0);
        update.bindText(4, o.neu);
        update.bindInt64(5, o.rowid);
        update.bindText(6, o.key);
        update.run();
    }
    w.exec(QStringLiteral("DELETE FROM \"idBesitzer\""));
    RowInsert map(w, QStringLiteral("idBesitzer"), {"IDBesitzerAlt", "IDBesitzerNeu"});
    const int cAlt = map.column("IDBesitzerAlt"), cNeu = map.column("IDBesitzerNeu");
    for (const auto& [alt, neu] : wb.map) {
        map.set(cAlt, alt);
        map.set(cNeu, neu);
        map.run();
    }
    tx.commit();
}

QString writeBackFailed(const QString& folder, const QString& why)
{
    return QStringLiteral("Die Anzeigenamen, neuen Schlüssel und die Schlüsselzuordnung der Eigentümer konnten nicht "
                          "in die Katasterdaten „%1“ geschrieben werden: %2\nDer nächste Import aus diesem Verzeichnis "
                          "holt das nach.")
        .arg(QDir::toNativeSeparators(folder), why);
}

// Completes the write-back that an earlier run into the data folder DATA left for the
// cadastre FOLDER; raises db::Error in German when the cadastre still cannot take it.
void completePending(db::Connection& data, const QString& folder)
{
    const auto notes = notesFor(data, folder);
    if (notes.empty())
        return;
    try {
        writeBack(folder, WriteBack::fromJson(notes.back().second));
    } catch (const db::Error& e) {
        throw db::Error(e.code(), writeBackFailed(folder, e.message()));
    }
    dropPending(data, folder);
}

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
    Impl(records::DataModule& d, db::Connection& c, ImportMode m) : dm(d), cad(c), mode(m) {}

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

    std::string bytes;                         // the parcel rows' and links' texts (Text)
    qint64 storedOwners = 0, storedParcels = 0; // rows the program's tables hold before (merge)

    QString translate(const QString& cadastreKey) const { return keyMap.value(cadastreKey, cadastreKey); }

    Text take(const db::Statement& st, int col)
    {
        const db::StoredValue v = st.stored(col, db::FieldType::String, &bytes);
        return checked(Text{quint32(v.i), quint32(v.size)});
    }
    Text add(const QString& s) { return add(QByteArrayView(s.toUtf8())); }
    Text add(QByteArrayView u)
    {
        const Text t{quint32(bytes.size()), quint32(u.size())};
        bytes.append(u.data(), std::size_t(u.size()));
        return checked(t);
    }
    // The buffer counts its bytes in 32 bits.
    Text checked(Text t) const
    {
        if (bytes.size() > std::numeric_limits<quint32>::max())
            refuse(QStringLiteral("Die Katasterdaten sind zu umfangreich, um in einem Lauf übernommen zu werden."));
        return t;
    }
    QString qstr(Text t) const { return QString::fromUtf8(bytes.data() + t.at, qsizetype(t.size)); }
    void put(RowInsert& row, int col, Text t) const { row.setText(col, bytes.data() + t.at, t.size); }

    // ---- planning: reads everything, decides every key, writes nothing -------------------

    void planOwners()
    {
        QHash<QString, QString> byName; // display name -> program owner key (merge only)
        QHash<QString, QString> countEnds;
        if (mode == ImportMode::Merge) {
            db::Statement st(dm.connection(),
                             QStringLiteral("SELECT IDBesitzer, NameLang FROM Besitzer ORDER BY rowid"));
            while (st.step()) {
                ++storedOwners;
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
            o.geb = cadastreDate(gebText);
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
        // Keys are counted up as numbers: a stored key can only be met as the decimal text
        // of its number.
        QSet<qint64> taken;
        qint64 key = kFirstParcelKey;
        if (mode == ImportMode::Merge) {
            db::Statement st(dm.connection(), QStringLiteral("SELECT IDFlur FROM Flur"));
            while (st.step()) {
                ++storedParcels;
                bool ok = false;
                const QString k = st.text(0);
                const qint64 n = k.toLongLong(&ok);
                if (ok && QString::number(n) == k)
                    taken.insert(n);
            }
            // One more than the last key in the order of the parcel key index (text order).
            db::Table flur(&dm.connection(), QStringLiteral("Flur"));
            flur.setIndexName(QStringLiteral("IDFLUR"));
            flur.open();
            flur.last();
            bool ok = false;
            const qint64 last = flur.eof() ? 0 : str(flur, "IDFlur").toLongLong(&ok);
            if (ok)
                key = last + 1;
        }
        const auto countUpKey = [](qint64 k) {
            const QString next = QString::number(k + 1);
            if (next.size() > kKeyWidth)
                refuse(QStringLiteral("Der Schlüssel „%1“ (Flurstück) ist länger als %2 Zeichen.").arg(next).arg(kKeyWidth));
            return k + 1;
        };
        // District names by the UTF-8 of their key; a key that is not plain ASCII is looked
        // up as text.
        QHash<QString, QString> districts;
        std::unordered_map<std::string, std::string> districtBytes;
        db::Statement& d = select(cad, QStringLiteral("SELECT IDGemarkung, Gemarkung FROM Gemarkung ORDER BY rowid"));
        while (d.step())
            if (!districts.contains(d.text(0))) {
                districts.insert(d.text(0), d.text(1));
                districtBytes.emplace(d.text(0).toStdString(), d.text(1).toStdString());
            }
        db::Statement& rows = select(cad, QStringLiteral(
            "SELECT Zaehler, KatasterNr, KatasterNrGroesse, IDEigentuemer, IDJagd, IDGemarkung, Groesse, Flur, "
            "Flurstueck, IDNutzungsart, Lage, RW, HW, LW, BW FROM ALBImport ORDER BY rowid"));
        {
            db::Statement count(cad, QStringLiteral("SELECT count(*) FROM ALBImport"));
            if (count.step()) {
                parcels.reserve(std::size_t(count.int64(0)));
                parcelByGroup.reserve(qsizetype(count.int64(0)));
                // About what a row's texts take, so that the buffer seldom moves.
                bytes.reserve(std::size_t(count.int64(0)) * 160);
            }
        }
        std::string scratch;
        while (rows.step()) {
            Parcel p;
            p.kat = take(rows, 1);
            const QString group = rows.text(2);
            // Sizes as texts count them; UTF-8 never has fewer bytes than UTF-16 units.
            const qsizetype katSize = p.kat.size > 25 ? qstr(p.kat).size() : qsizetype(p.kat.size);
            if (katSize > 25 || group.size() > 35)
                refuse(QStringLiteral("Flurstückszeile %1 der Katasterdaten: Katasternummer „%2“ ist länger, als "
                                      "die Flurstücke fassen (25 Zeichen, mit Größe 35).")
                           .arg(rows.text(0), katSize > 25 ? qstr(p.kat) : group));
            while (taken.contains(key))
                key = countUpKey(key);
            if (QString::number(key).size() > kKeyWidth)
                refuse(QStringLiteral("Der Schlüssel „%1“ (Flurstück) ist länger als %2 Zeichen.").arg(key).arg(kKeyWidth));
            taken.insert(key);
            p.key = key;
            p.owner = take(rows, 3);
            if (!keyMap.isEmpty()) {
                const QString owner = qstr(p.owner);
                const auto to = keyMap.constFind(owner);
                if (to != keyMap.constEnd())
                    p.owner = add(*to);
            }
            p.group = take(rows, 2);
            p.coop = take(rows, 4);
            p.district = take(rows, 5);
            {
                const char* b = bytes.data() + p.district.at;
                if (plainAscii(b, p.district.size)) {
                    scratch.assign(b, p.district.size);
                    const auto found = districtBytes.find(scratch);
                    if (found != districtBytes.end())
                        p.district = add(QByteArrayView(found->second.data(), qsizetype(found->second.size())));
                } else {
                    const QString id = qstr(p.district);
                    const auto found = districts.constFind(id);
                    if (found != districts.constEnd())
                        p.district = add(*found);
                }
            }
            p.area = rows.fieldValue(6, db::FieldType::Float).toDouble();
            p.flur = take(rows, 7);
            p.stueck = take(rows, 8);
            p.use = take(rows, 9);
            p.lage = take(rows, 10);
            p.rw = take(rows, 11);
            p.hw = take(rows, 12);
            p.lw = pointDecimalText(take(rows, 13));
            p.bw = pointDecimalText(take(rows, 14));
            parcels.push_back(p);
            if (!parcelByGroup.contains(group))
                parcelByGroup.insert(group, int(parcels.size()) - 1);
            key = countUpKey(key);
        }
        if (!parcels.empty()) {
            result.firstParcelKey = QString::number(parcels.front().key);
            result.lastParcelKey = QString::number(parcels.back().key);
        }
    }

    // pointDecimal() of a text of the plan.
    Text pointDecimalText(Text t)
    {
        const char* b = bytes.data() + t.at;
        if (!plainAscii(b, t.size))
            return add(pointDecimal(qstr(t)));
        const void* comma = std::memchr(b, ',', t.size);
        if (!comma)
            return t;
        const std::size_t at = std::size_t(static_cast<const char*>(comma) - b);
        std::string v(b, at);
        v += '.';
        v.append(b + at + 1, std::min<std::size_t>(20, t.size - at - 1));
        return add(QByteArrayView(v.data(), qsizetype(v.size())));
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

    qint64 ownersAdded() const
    {
        return std::count_if(owners.begin(), owners.end(), [](const CadastreOwner& o) { return !o.merged; });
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

    // Display names, new keys and the key map as this run writes them back. An owner row gets
    // only the columns that change, as a post of its dataset writes them.
    WriteBack planWriteBack()
    {
        int nameWidth = 0, neuWidth = 0;
        for (const db::ColumnDef& col : cad.tableDef(QStringLiteral("Besitzer")).columns) {
            if (col.type != db::FieldType::String)
                continue;
            if (col.name.compare(QLatin1String("NameLang"), Qt::CaseInsensitive) == 0)
                nameWidth = col.size;
            else if (col.name.compare(QLatin1String("IDBesitzerNeu"), Qt::CaseInsensitive) == 0)
                neuWidth = col.size;
        }
        const auto cut = [](const QString& v, int width) { return width > 0 ? v.left(width) : v; };
        WriteBack wb;
        for (const CadastreOwner& o : owners) {
            const QString neu = newKeyOf(o);
            if (o.storedNameLang == o.nameLang && o.storedNeu == neu)
                continue;
            const QString name = cut(o.nameLang, nameWidth), key = cut(neu, neuWidth);
            wb.owners.push_back({o.rowid, o.key, name != o.storedNameLang, key != o.storedNeu, name, key});
        }
        wb.map = plannedMap();
        return wb;
    }

    // The new owners as the owner table's dataset appended them (with the program's events
    // installed, a new owner starts unmarked), in one statement; the display name is made of
    // the values as they fit the columns. A new owner that gets a master link is written
    // marked at once, as the links would mark it.
    void writeOwners()
    {
        db::Table& b = *dm.BESITZER_TT;
        const bool unmarked = bool(b.onNewRecord);
        RowInsert row(dm.connection(), QStringLiteral("Besitzer"),
                      {"Master", "IDBesitzer", "Name", "Vorname", "Zusatzbezeichnung", "Strasse", "Plz", "Ort",
                       "GebDatum", "NameLang"});
        const int cMaster = row.column("Master"), cKey = row.column("IDBesitzer"), cName = row.column("Name"),
                  cVorname = row.column("Vorname"), cZusatz = row.column("Zusatzbezeichnung"),
                  cStrasse = row.column("Strasse"), cPlz = row.column("Plz"), cOrt = row.column("Ort"),
                  cGeb = row.column("GebDatum"), cNameLang = row.column("NameLang");
        for (const CadastreOwner& o : owners) {
            if (o.merged)
                continue;
            if (masterOwners.contains(o.target))
                row.set(cMaster, true);
            else if (unmarked)
                row.set(cMaster, false);
            row.set(cKey, o.target);
            const QVariant name = row.stored(cName, o.name), vorname = row.stored(cVorname, o.vorname),
                           plz = row.stored(cPlz, o.plz), ort = row.stored(cOrt, o.ort);
            row.set(cName, name);
            row.set(cVorname, vorname);
            row.set(cZusatz, o.zusatz);
            row.set(cStrasse, o.strasse);
            row.set(cPlz, plz);
            row.set(cOrt, ort);
            if (o.geb.isValid())
                row.set(cGeb, o.geb);
            row.set(cNameLang, records::RecordOperations::displayName(name.toString(), vorname.toString(), o.geb,
                                                                      plz.toString(), ort.toString()));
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
        Text owner;
        bool master;
    };
    std::vector<Link> links;

    void planLinks()
    {
        db::Statement& lines = select(cad, QStringLiteral("SELECT KatasterNrGroesse, IDEigentuemer FROM EigenFlur "
                                                          "ORDER BY KatasterNr, rowid"));
        // A row's group leads to the first parcel row of that group alone.
        std::vector<bool> groupMet(parcels.size(), false);
        while (lines.step()) {
            const auto at = parcelByGroup.constFind(lines.text(0));
            if (at == parcelByGroup.constEnd()) {
                ++result.skippedLines;
                continue;
            }
            const QString read = lines.text(1);
            const auto to = keyMap.constFind(read);
            const QString& owner = to != keyMap.constEnd() ? *to : read;
            const Text ownerText = to != keyMap.constEnd() ? add(owner) : take(lines, 1);
            const bool master = !groupMet[std::size_t(*at)];
            groupMet[std::size_t(*at)] = true;
            links.push_back({*at, ownerText, master});
            if (master) {
                ++result.masters;
                if (programOwners.contains(owner)) {
                    masterOwners.insert(owner);
                    Parcel& p = parcels[std::size_t(*at)];
                    p.hasMaster = !owner.isEmpty();
                    p.master = ownerText;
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
        // Cooperative (as text) -> price A; null when there is none. The bytes of a
        // cooperative read lead to its entry.
        QHash<QString, QVariant> priceOf;
        std::unordered_map<std::string, QVariant> priceByBytes;
        RowInsert row(dm.connection(), QStringLiteral("Flur"),
                      {"IDFlur", "KatasterNr", "KatasterNrGroesse", "IDBesitzer", "IDJagd", "Gemarkung", "FlurGroesse",
                       "FlurNr", "Flurstueck", "Jagdbar", "ALB", "ALBDatum", "Pachtberechtigt", "Nutzart", "Lage",
                       "Preis", "PreisHA", "RW", "HW", "LW", "BW"});
        const int cKey = row.column("IDFlur"), cKat = row.column("KatasterNr"), cGroup = row.column("KatasterNrGroesse"),
                  cOwner = row.column("IDBesitzer"), cCoop = row.column("IDJagd"), cDistrict = row.column("Gemarkung"),
                  cArea = row.column("FlurGroesse"), cFlur = row.column("FlurNr"), cStueck = row.column("Flurstueck"),
                  cUse = row.column("Nutzart"), cLage = row.column("Lage"), cPrice = row.column("PreisHA"),
                  cRw = row.column("RW"), cHw = row.column("HW"), cLw = row.column("LW"), cBw = row.column("BW");
        row.fix(row.column("Jagdbar"), true);
        row.fix(row.column("ALB"), true);
        row.fix(row.column("ALBDatum"), QDate::currentDate());
        row.fix(row.column("Pachtberechtigt"), true);
        row.fix(row.column("Preis"), QStringLiteral("A"));
        std::string coop;
        for (const Parcel& p : parcels) {
            char key[24];
            const auto keyEnd = std::to_chars(key, key + sizeof key, p.key).ptr;
            row.setText(cKey, key, std::size_t(keyEnd - key));
            put(row, cKat, p.kat);
            put(row, cGroup, p.group);
            put(row, cOwner, p.hasMaster ? p.master : p.owner);
            put(row, cCoop, p.coop);
            put(row, cDistrict, p.district);
            row.set(cArea, p.area);
            put(row, cFlur, p.flur);
            put(row, cStueck, p.stueck);
            put(row, cUse, p.use);
            put(row, cLage, p.lage);
            if (priced) {
                coop.assign(bytes.data() + p.coop.at, p.coop.size);
                auto known = priceByBytes.find(coop);
                if (known == priceByBytes.end()) {
                    const QString text = qstr(p.coop);
                    auto same = priceOf.constFind(text);
                    if (same == priceOf.constEnd()) {
                        price.reset();
                        price.bindText(1, text);
                        // An empty price is 0, as the field reads it.
                        QVariant v;
                        if (price.step())
                            v = qint64(price.fieldValue(0, db::FieldType::Money).toLongLong());
                        price.reset();
                        same = priceOf.insert(text, v);
                    }
                    known = priceByBytes.emplace(coop, *same).first;
                }
                if (known->second.isValid())
                    row.set(cPrice, qint64(known->second.toLongLong()));
            }
            put(row, cRw, p.rw);
            put(row, cHw, p.hw);
            put(row, cLw, p.lw);
            put(row, cBw, p.bw);
            row.run();
            ++result.parcels;
        }
        if (priced) {
            // The cooperatives' cursor stays where the checks left it: on the last one found.
            for (auto p = parcels.rbegin(); p != parcels.rend(); ++p) {
                if (priceOf.value(qstr(p->coop)).isValid()) {
                    db::Table& jagd = *dm.JAGD_TT;
                    if (jagd.indexName().compare(QLatin1String("JagdNr"), Qt::CaseInsensitive) != 0)
                        jagd.setIndexName(QStringLiteral("JagdNr"));
                    jagd.findKey(qstr(p->coop));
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
            qint64 stored = 0;
            if (mode == ImportMode::Merge) {
                db::Statement count(dm.connection(), QStringLiteral("SELECT count(*) FROM \"FlurBesitzer\""));
                stored = count.step() ? count.int64(0) : 0;
            }
            db::IndexesOff linksOff(dm.connection(), rebuildPays(qint64(links.size()), stored)
                                                         ? QStringList{QStringLiteral("FlurBesitzer")} : QStringList{},
                                    db::IndexesOff::KeepUnique);
            RowInsert row(dm.connection(), QStringLiteral("FlurBesitzer"), {"IDFlur", "IDBesitzer", "Master"});
            const int cParcel = row.column("IDFlur"), cOwner = row.column("IDBesitzer"), cMaster = row.column("Master");
            for (const Link& l : links) {
                char key[24];
                const auto keyEnd = std::to_chars(key, key + sizeof key, parcels.at(std::size_t(l.parcel)).key).ptr;
                row.setText(cParcel, key, std::size_t(keyEnd - key));
                put(row, cOwner, l.owner);
                row.set(cMaster, l.master);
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
            if (newOwners.contains(key))
                continue; // written marked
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

    // What an earlier run owes this cadastre comes first; failing, it ends the run unchanged.
    completePending(dm_.connection(), cad.folder());

    Impl run(dm_, cad, mode);
    if (mode == ImportMode::Replace
        && (!ui::dialogs().questionNo(kAskReplace) || !ui::dialogs().questionNo(kAskSure)))
        return run.result;

    ui::Hourglass wait;
    // The parcels' price checks look up a cooperative per row: its hunters follow once, at the end.
    Detached owners(dm_.BESITZER_DS), parcels(dm_.FLUR_DS), links(dm_.FLURBESITZER_DS),
        ownerParcels(dm_.FlurEigentuemer_ds), cooperatives(dm_.JAGD_DS);
    db::Table& flur = *dm_.FLUR_TT;
    std::optional<WriteBack> owed;
    try {
        // Everything is read from the cadastre first: its connection only reads, and holds no
        // read lock once the connection that writes back wants to commit. The owner lines are
        // sorted in memory, within a cache of the program's size (neither setting is stored).
        setReadingPragmas(cad);
        run.planOwners();
        run.planParcels();
        run.planLinks();
        if (run.cadastreChanges())
            owed = run.planWriteBack();
        db::Transaction dataTx(dm_.connection());
        if (mode == ImportMode::Replace) {
            dm_.FLURBESITZER_TT->emptyTable();
            dm_.FLUR_TT->emptyTable();
            dm_.BESITZER_TT->emptyTable();
        }
        {
            QStringList rebuilt;
            if (rebuildPays(run.ownersAdded(), run.storedOwners))
                rebuilt << QStringLiteral("Besitzer");
            if (rebuildPays(qint64(run.parcels.size()), run.storedParcels))
                rebuilt << QStringLiteral("Flur");
            db::IndexesOff off(dm_.connection(), rebuilt, db::IndexesOff::KeepUnique);
            run.writeOwners();
            run.writeParcels();
            off.restore();
        }
        run.writeLinks();
        if (owed)
            notePending(dm_.connection(), cad.folder(), *owed);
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
    // The cadastre only now: a data folder that could not take the run leaves it unchanged.
    if (owed) {
        try {
            writeBack(cad.folder(), *owed);
            dropPending(dm_.connection(), cad.folder());
        } catch (const db::Error& e) {
            run.result.writeBackOwed = true;
            ui::dialogs().info(writeBackFailed(cad.folder(), e.message()));
        }
    }
    flur.setIndexName(QStringLiteral("JAGDNR"));
    flur.first();
    dm_.BESITZER_TT->first();
    run.result.done = true;
    return run.result;
}

} // namespace exchange
