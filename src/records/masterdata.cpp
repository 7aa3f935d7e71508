/*
 * Implements the operations on the seven master-data lists of the data module: adding and deleting
 * rows with per-list numbering and reference checks, setting parcel flags from land-use types,
 * rebuilding the bank list from the bank-code directory, and settling pending edits. A MasterList
 * value selects the table and data source through switches, and the table name and delete question
 * through kLists. The bulk changes run inside bulkRun, report database errors through the shared
 * dialogs and return false on failure.
 */
#include "records/masterdata.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "records/bulkrun.h"
#include "records/datamodule.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QHash>
#include <QSet>

namespace records {

namespace {

// Payee numbers are handed out from 10000 upward.
constexpr qint64 kFirstPayee = 10000;

struct ListInfo {
    MasterList list;
    const char* table;
    const char* question; // nullptr: no question (banks ask on their own)
};

// info indexes this array by the MasterList value, so the entries must stay in the enum's order.
const ListInfo kLists[] = {
    {MasterList::Haushaltsstellen, "Oberkat", "Haushaltsstelle wirklich löschen ?"},
    {MasterList::Kategorien, "Kategori", "Kategorie wirklich löschen ?"},
    {MasterList::Empfaenger, "Empf", "Buchungsempfänger wirklich löschen ?"},
    {MasterList::Nutzungsarten, "Nutzart", "Nutzungsart wirklich löschen ?"},
    {MasterList::Banken, "Bank", "Bankverbindung wirklich löschen ?"},
    {MasterList::Lagen, "Lage", "Lagebezeichnung wirklich löschen ?"},
    {MasterList::Postleitzahlen, "plz", "PLZ und Ort wirklich löschen ?"},
};

const ListInfo& info(MasterList list)
{
    return kLists[int(list)];
}

// True when TABLE has a row whose COLUMN equals VALUE (bound).
bool referenced(db::Connection& conn, const QString& table, const QString& column, const QVariant& value)
{
    // Table and column are spliced into the SQL text, so they go through quoteIdentifier, while
    // the value is bound. The statement is reset before binding so an earlier use starts fresh,
    // and again after stepping so it holds no open read.
    db::Statement& st = conn.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?1 LIMIT 1")
                                         .arg(db::quoteIdentifier(table), db::quoteIdentifier(column)));
    st.reset();
    st.bind(1, value);
    const bool found = st.step();
    st.reset();
    return found;
}

// Runs BODY with SOURCE detached; it is attached again whatever happens.
template <typename F>
auto whileDetached(db::DataSource* source, F&& body)
{
    // The guard is built before detach is called, and its destructor reattaches the source even
    // when BODY or detach throws. Errors from attach are swallowed so the destructor never throws
    // during unwinding.
    struct Reattach {
        db::DataSource* s;
        ~Reattach()
        {
            try {
                s->attach();
            } catch (...) {
            }
        }
    } guard{source};
    source->detach();
    return body();
}

} // namespace

MasterData::MasterData(DataModule& dm) : dm_(dm) {}

db::Table& MasterData::table(MasterList list) const
{
    switch (list) {
    case MasterList::Haushaltsstellen: return *dm_.HHST_TT;
    case MasterList::Kategorien: return *dm_.Kategorie_tt;
    case MasterList::Empfaenger: return *dm_.EMPF_tt;
    case MasterList::Nutzungsarten: return *dm_.NutzArt_tt;
    case MasterList::Banken: return *dm_.Bank_tt;
    case MasterList::Lagen: return *dm_.Lage_tt;
    case MasterList::Postleitzahlen: return *dm_.PLZ_TT;
    }
    // Reached only for a value outside the enum; it falls back to the Haushaltsstellen table.
    return *dm_.HHST_TT;
}

db::DataSource* MasterData::source(MasterList list) const
{
    switch (list) {
    case MasterList::Haushaltsstellen: return dm_.HHST_DS;
    case MasterList::Kategorien: return dm_.Katergorie_ds;
    case MasterList::Empfaenger: return dm_.EMPF_ds;
    case MasterList::Nutzungsarten: return dm_.NutzArt_DS;
    case MasterList::Banken: return dm_.Bank_ds;
    case MasterList::Lagen: return dm_.Lage_ds;
    case MasterList::Postleitzahlen: return dm_.PLZ_DS;
    }
    // nullptr for a value outside the enum.
    return nullptr;
}

// Compares case-insensitively against kLists, so "PLZ" and "plz" both give Postleitzahlen. LIST is
// written only on a match.
bool MasterData::listOf(const QString& tableName, MasterList* list)
{
    for (const ListInfo& l : kLists)
        if (tableName.compare(QString::fromLatin1(l.table), Qt::CaseInsensitive) == 0) {
            *list = l.list;
            return true;
        }
    return false;
}

QString MasterData::tableName(MasterList list)
{
    return QString::fromLatin1(info(list).table);
}

// Returns the lowest number from 10000 up that equals no trimmed EmpfNr text: with 10000, 10001
// and 10003 taken it returns 10002. The comparison is on text, so a stored "010000" does not block
// 10000.
QString MasterData::freePayeeNumber() const
{
    QSet<QString> taken;
    db::Statement st(dm_.connection(), QStringLiteral("SELECT \"EmpfNr\" FROM \"Empf\""));
    while (st.step())
        taken.insert(st.text(0).trimmed());
    qint64 n = kFirstPayee;
    while (taken.contains(QString::number(n)))
        ++n;
    return QString::number(n);
}

void MasterData::newRow(MasterList list)
{
    db::Table& t = table(list);
    t.checkBrowseMode();
    switch (list) {
    case MasterList::Haushaltsstellen:
    case MasterList::Kategorien: {
        // The number is the counter, known only once the row is stored.
        t.append();
        // Two posts are needed: the first stores the row, and the edit after it copies Zaehler
        // into OberKategorieNr for Haushaltsstellen or into KategorieNr for Kategorien.
        t.post();
        t.edit();
        const QString number = list == MasterList::Haushaltsstellen ? QStringLiteral("OberKategorieNr")
                                                                    : QStringLiteral("KategorieNr");
        t.fieldByName(number).setAsString(t.fieldByName(QStringLiteral("Zaehler")).asString());
        t.post();
        break;
    }
    case MasterList::Empfaenger: {
        // The EmpfNr index is set and the number found before the row is appended; the new row
        // then gets it, such as 10002 in the example above.
        t.setIndexName(QStringLiteral("EmpfNr"));
        const QString number = freePayeeNumber();
        t.append();
        t.fieldByName(QStringLiteral("EmpfNr")).setAsString(number);
        t.post();
        break;
    }
    default:
        // Land-use types get both flags from the new-record rule of the record operations.
        t.append();
        t.post();
        break;
    }
}

// Returns true only when a row was removed. An empty table, a blocking reference or a No to the
// question returns false. Every check reads the key of the current row.
bool MasterData::deleteRow(MasterList list)
{
    db::Table& t = table(list);
    t.checkBrowseMode();
    if (t.isEmpty())
        return false;
    db::Connection& conn = dm_.connection();
    ui::Dialogs& d = ui::dialogs();
    switch (list) {
    case MasterList::Haushaltsstellen: {
        const QString key = t.fieldByName(QStringLiteral("OberKategorieNr")).asString();
        // An empty key skips the check; otherwise the row is kept while any booking or category
        // refers to it.
        if (!key.isEmpty()
            && (referenced(conn, QStringLiteral("Buchung"), QStringLiteral("OberKatergorieNr"), key)
                || referenced(conn, QStringLiteral("Kategori"), QStringLiteral("OberKategorieNr"), key))) {
            d.info(QStringLiteral("Dieser Haushaltsstelle sind noch Buchungsdaten zugeordnet. Löschen daher nicht möglich !"));
            return false;
        }
        break;
    }
    case MasterList::Empfaenger: {
        const QString key = t.fieldByName(QStringLiteral("EmpfNr")).asString();
        if (!key.isEmpty() && referenced(conn, QStringLiteral("Buchung"), QStringLiteral("Empfaenger"), key)) {
            d.info(QStringLiteral("Diesem Empfänger sind noch Buchungsdaten zugeordnet. Löschen daher nicht möglich !"));
            return false;
        }
        break;
    }
    case MasterList::Banken: {
        db::Field& blz = t.fieldByName(QStringLiteral("BLZ"));
        // A bank row with a null or zero BLZ is removed at once, without a reference check or the
        // question.
        if (blz.isNull() || blz.asFloat() == 0) {
            t.remove();
            return true;
        }
        // Owners are searched by the numeric BLZ, matching the double values that rebuildBanks
        // stores.
        if (referenced(conn, QStringLiteral("Besitzer"), QStringLiteral("Blz"), blz.asFloat())) {
            d.info(QStringLiteral("Bankverbindung ist noch einem Eigentümer zugeordnet. Löschen daher nicht möglich !"));
            return false;
        }
        break;
    }
    default:
        break;
    }
    // Nutzungsarten, Lagen, Postleitzahlen and Kategorien have no check above and go straight to
    // this question.
    if (!d.questionNo(QString::fromUtf8(info(list).question)))
        return false;
    t.remove();
    return true;
}

// Asks twice, and a No to either returns false with nothing changed. Then sets Jagdbar and
// Pachtberechtigt of each Flur row from the flags of its Nutzart type; rows whose Nutzart matches
// no type keep their values.
bool MasterData::syncLandUse()
{
    dm_.NutzArt_tt->checkBrowseMode();
    ui::Dialogs& d = ui::dialogs();
    if (!d.questionNo(QStringLiteral("Wenn Sie diesen Abgleich starten, wird die Jagd- bzw. Pachtberechtigung aller "
                                   "Flurstücke mit Nutzungsart, entsprechend der Nutzungsartdefinition, abgeglichen ! "
                                   "Weiter ..."))
        || !d.questionNo(QStringLiteral("Sind Sie wirklich sicher ?")))
        return false;
    // The hourglass lasts until the function returns, on error too.
    ui::Hourglass hourglass;
    db::Connection& conn = dm_.connection();
    try {
        // The first of several types with one number counts, in the order of the number
        // index; a type without a number would match every parcel without land use.
        struct Flags {
            bool jagd, pacht;
        };
        QHash<QString, Flags> types;
        QStringList order;
        {
            // Scoped, so this table object is gone before the update runs.
            db::Table nutzart(&conn, QStringLiteral("Nutzart"));
            nutzart.setIndexName(QStringLiteral("ARTNR"));
            nutzart.open();
            for (nutzart.first(); !nutzart.eof(); nutzart.next()) {
                const QString key = nutzart.fieldByName(QStringLiteral("ArtNr")).asString();
                if (key.trimmed().isEmpty() || types.contains(key))
                    continue;
                types.insert(key, {nutzart.fieldByName(QStringLiteral("Jagd")).asBoolean(),
                                   nutzart.fieldByName(QStringLiteral("Pacht")).asBoolean()});
                order << key;
            }
        }
        // All updates run in one bulkRun on Flur, with one UPDATE reset for each type. A type with
        // Jagd true and Pacht false sets Jagdbar 1 and Pachtberechtigt 0 on all its parcels.
        bulkRun(dm_, {QStringLiteral("Flur")}, [&] {
            db::Statement st(conn, QStringLiteral(
                "UPDATE \"Flur\" SET \"Jagdbar\" = ?1, \"Pachtberechtigt\" = ?2 WHERE \"Nutzart\" = ?3"));
            for (const QString& key : order) {
                const Flags f = types.value(key);
                st.reset();
                st.bindInt64(1, f.jagd ? 1 : 0);
                st.bindInt64(2, f.pacht ? 1 : 0);
                st.bindText(3, key);
                st.run();
            }
        });
    } catch (const db::Error& e) {
        d.error(e.message());
        return false;
    }
    d.message(QStringLiteral("Abgleich durchgeführt "));
    return true;
}

// Replaces all Bank rows with one per entry of the BLZ directory while Bank_ds is detached, then
// returns true. An empty directory or a database error shows a message and returns false.
bool MasterData::rebuildBanks()
{
    ui::Dialogs& d = ui::dialogs();
    db::Connection& conn = dm_.connection();
    return whileDetached(dm_.Bank_ds, [&] {
        try {
            db::Statement count(conn, QStringLiteral("SELECT count(*) FROM \"BLZ\""));
            if (!count.step() || count.int64(0) == 0) {
                d.info(QStringLiteral("Das Bankleitzahlenverzeichnis ist leer. Die Bankverbindungen bleiben unverändert."));
                return false;
            }
            // Bank names and BICs are cut to the sizes of the Bank columns; a 40-character name
            // going into a 30-wide column keeps its first 30 characters.
            const db::TableDef& bank = conn.tableDef(QStringLiteral("Bank"));
            const int bankWidth = bank.column(QStringLiteral("Bank"))->size;
            const int bicWidth = bank.column(QStringLiteral("BIC"))->size;
            bulkRun(dm_, {QStringLiteral("Bank")}, [&] {
                conn.exec(QStringLiteral("DELETE FROM \"Bank\""));
                // Sorted by code, then rowid, so entries sharing a code keep their directory
                // order.
                db::Statement in(conn, QStringLiteral("SELECT \"BLZ\", \"BIC\", \"NAME\" FROM \"BLZ\" ORDER BY \"BLZ\", rowid"));
                db::Statement out(conn, QStringLiteral("INSERT INTO \"Bank\" (\"BLZ\", \"BIC\", \"Bank\") VALUES (?1, ?2, ?3)"));
                while (in.step()) {
                    const QString code = in.text(0).trimmed();
                    out.reset();
                    // A blank code is stored as NULL; any other code must parse as an integer. "
                    // 10010010 " is trimmed and stored as 10010010.0, while a non-number throws
                    // and ends the run with an error message.
                    if (code.isEmpty()) {
                        out.bindNull(1);
                    } else {
                        bool ok = false;
                        const qint64 n = code.toLongLong(&ok);
                        if (!ok)
                            throw db::Error(db::ErrorCode::BadValue,
                                            QStringLiteral("Die Bankleitzahl „%1“ im Bankleitzahlenverzeichnis ist keine "
                                                           "Zahl. Die Bankverbindungen bleiben unverändert.")
                                                .arg(code));
                        out.bindDouble(1, double(n));
                    }
                    out.bindText(2, in.text(1).left(bicWidth));
                    out.bindText(3, in.text(2).left(bankWidth));
                    out.run();
                }
            });
        } catch (const db::Error& e) {
            d.error(e.message());
            return false;
        }
        return true;
    });
}

// Calls checkBrowseMode on nine datasets in this order and stops at the first one that throws. The
// error is shown, FAILED, if given, receives the list paired with that dataset, and false is
// returned without checking the later datasets.
bool MasterData::postPending(MasterList* failed)
{
    const std::pair<db::Dataset*, MasterList> order[] = {
        {dm_.HHST_TT, MasterList::Haushaltsstellen}, {dm_.Kategorie_tt, MasterList::Kategorien},
        {dm_.EMPF_tt, MasterList::Empfaenger},       {dm_.NutzArt_tt, MasterList::Nutzungsarten},
        {dm_.Bank_tt, MasterList::Banken},           {dm_.STAMM_TT, MasterList::Kategorien},
        {dm_.periode_tt, MasterList::Kategorien},    {dm_.Lage_tt, MasterList::Lagen},
        {dm_.PLZ_TT, MasterList::Postleitzahlen},
    };
    for (const auto& [ds, list] : order) {
        try {
            ds->checkBrowseMode();
        } catch (const db::Error& e) {
            ui::dialogs().error(e.message());
            if (failed)
                *failed = list;
            return false;
        }
    }
    return true;
}

} // namespace records
