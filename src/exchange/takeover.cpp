// The takeover from another data folder and the takeover from a cadastre extract.
#include "exchange/settings.h"

#include "exchange/bulk.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/password.h"
#include "records/recordops.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>

namespace exchange {

namespace {

// showFailure puts the db::Error's message on a new line after this text.
const QString kFailed = QStringLiteral("Datenübernahme fehlgeschlagen !");
const QString kNoTakeoverPassword = QStringLiteral(
    "Es ist noch kein Passwort für die Datenübernahme eingetragen !\nBitte tragen Sie es zuerst unter "
    "„Programm › Einstellungen“ auf der ersten Seite „Datensicherung und Zugriffsschutz“ ein "
    "(„Passwort für die Datenübernahme von Hegemark“).");
const QString kDone = QStringLiteral(
    "Datenübernahme erfolgreich beendet ! Bitte beenden Sie jetzt das Programm und starten Sie es dann erneut !");

// The files of the other data folder, the main window's table and the key set before the copy.
struct FolderTable {
    // Name of the table in the other folder's tables.db, read through SourceRows.
    const char* file;
    // Name of the table in this program's database that receives the rows.
    const char* table;
    // Column that must exist in the source before anything is copied; nullptr where none is
    // required.
    const char* key;
};

// Sixteen entries, in the order they are emptied and copied; folderTables is derived from this
// plan, so the counts and the copy cover the same tables.
const std::vector<FolderTable>& folderPlan()
{
    static const std::vector<FolderTable> plan = {
        {"Besitzer", "Besitzer", "IDBesitzer"}, {"Flur", "Flur", "IDFlur"},
        {"Flurbesitzer", "FlurBesitzer", "IDBesitzer"}, {"Jagd", "Jagd", "IDJagd"},
        {"Bank", "Bank", nullptr}, {"Buchung", "Buchung", "BuchungsNr"},
        {"Doc", "doc", nullptr}, {"FlurProt", "Flurprot", "IDFlur"},
        {"Kategori", "Kategori", "OberKategorieNr"}, {"Jaeger", "Jaeger", "JaegerNr"},
        {"Nutzart", "Nutzart", "artNr"}, {"OberKat", "Oberkat", "OberKategorieNr"},
        {"Periode", "periode", nullptr}, {"PLZ", "plz", nullptr},
        {"stamm", "Stamm", nullptr}, {"empf", "Empf", "empfaenger"},
    };
    return plan;
}

// A folder whose tables.db holds TABLE; false for a missing or unreadable file.
bool holdsTable(const QString& folder, const QString& table)
{
    // A missing tables.db gives false without opening a connection; an error on opening or reading
    // also gives false.
    if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(db::Connection::fileName())))
        return false;
    try {
        db::Connection c;
        c.openReadOnly(folder);
        return c.hasTable(table);
    } catch (const db::Error&) {
        return false;
    }
}

// Two names of the same file (links, other spellings of the path).
bool sameFile(const QString& a, const QString& b)
{
    // Compares device and inode, so links and other spellings of one path count as the same file;
    // a path that cannot be stat'ed counts as different.
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The second question is asked only after a yes to the first; both must be yes.
bool askTwice()
{
    return ui::dialogs().questionNo(QStringLiteral(
               "Die Datenübernahme wird jetzt durchgeführt. Dabei werden alle Bestandsdaten überschrieben !  "
               "Vorgang trotzdem fortsetzen ?"))
        && ui::dialogs().questionNo(QStringLiteral("Sind sie wirklich sicher ?"));
}

void showFailure(const db::Error& e)
{
    ui::dialogs().message(kFailed + QLatin1Char('\n') + e.message());
}

} // namespace

// The target table names of folderPlan, in its order.
QStringList SettingsCommands::folderTables()
{
    QStringList out;
    for (const FolderTable& t : folderPlan())
        out << QString::fromLatin1(t.table);
    return out;
}

// The six tables takeoverExtract empties and fills again.
QStringList SettingsCommands::extractTables()
{
    return {QStringLiteral("Besitzer"), QStringLiteral("plz"),  QStringLiteral("Nutzart"),
            QStringLiteral("Lage"),     QStringLiteral("Flur"), QStringLiteral("FlurBesitzer")};
}

// Order of checks: stored takeover password, typed password, chosen folder, a Flur table in it, a
// folder other than this program's data folder, two questions, then the source tables; only then
// is data changed.
void SettingsCommands::takeoverFolder()
{
    QString typed;
    const QString stored = records::readIni(QStringLiteral("Datenuebernahme"), QStringLiteral("Passwort"), QString());
    // Without a stored password no typed one can match; say where it is set instead.
    if (stored.isEmpty()) {
        ui::dialogs().message(kNoTakeoverPassword);
        return;
    }
    if (!ui::dialogs().password(QStringLiteral("Datenübernahme Hegemark"), QStringLiteral("Passwort"), &typed)
        || !records::checkPassword(typed, stored)) {
        ui::dialogs().message(QStringLiteral("Falsches Passwort !"));
        return;
    }
    const QString folder = ui::dialogs().folder(QStringLiteral("Hegemark"), QString());
    if (folder.isEmpty())
        return;
    if (!holdsTable(folder, QStringLiteral("Flur"))) {
        ui::dialogs().info(QStringLiteral("Keine Bestandsdateien in dem gewählten Verzeichnis ") + folder);
        return;
    }
    db::Connection& conn = dm_.connection();
    // Source and target must be different files, since the copy empties each target table before
    // reading its source rows.
    if (sameFile(QDir(folder).filePath(db::Connection::fileName()), QDir(conn.folder()).filePath(db::Connection::fileName()))) {
        ui::dialogs().message(kFailed + QStringLiteral("\nDas gewählte Verzeichnis ist der Datenordner dieses Programms."));
        return;
    }
    if (!askTwice())
        return;

    try {
        ui::Hourglass hourglass;
        db::Connection source;
        source.openReadOnly(folder);
        // Everything the copy needs is checked before anything is changed.
        for (const FolderTable& t : folderPlan()) {
            // Any db::Error these checks raise reaches the catch below before bulkRun is entered,
            // so nothing has been changed then.
            SourceRows check(source, QString::fromLatin1(t.file));
            if (t.key)
                check.require(QString::fromLatin1(t.key));
        }
        // The settings of the other folder must be exactly one row, since Stamm is copied as it
        // stands.
        if (rowCount(source, QStringLiteral("stamm")) != 1)
            throw db::Error(db::ErrorCode::BadValue,
                            QStringLiteral("Die Einstellungen (Tabelle „Stamm“) im gewählten Verzeichnis bestehen nicht aus genau einem Datensatz."));
        bulkRun(dm_, folderTables(), [&] {
            // Many rows: the indexes are built again once at the end (unique ones kept).
            db::IndexesOff indexesOff(conn, folderTables(), db::IndexesOff::KeepUnique);
            for (const FolderTable& t : folderPlan()) {
                const QString table = QString::fromLatin1(t.table);
                // Each target table is emptied just before its rows are copied, inside the same
                // bulkRun.
                conn.exec(QStringLiteral("DELETE FROM %1").arg(db::quoteIdentifier(table)));
                SourceRows rows(source, QString::fromLatin1(t.file));
                TargetRows target(conn, table);
                // Rows are copied as they are, counters included: this installation's checks
                // and defaults would change prices and signs that were right in the other folder.
                while (rows.next()) {
                    target.copyFrom(rows, true);
                    target.insert();
                }
            }
            // The indexes are rebuilt before the Stamm check below and before bulkRun ends.
            indexesOff.restore();
            // A switched-on prompt without a usable hash would keep everybody out.
            db::Statement st(conn, QStringLiteral("SELECT rowid, \"Registrierung\", \"Passwort\" FROM \"Stamm\""));
            // Row ids are collected first and updated only after the statement has stepped through
            // all rows, so Stamm is not changed while it is being read.
            std::vector<qint64> lockedOut;
            while (st.step())
                if (st.fieldValue(2, db::FieldType::Boolean).toBool() && !records::isPasswordHash(st.text(1)))
                    lockedOut.push_back(st.int64(0));
            // Only the prompt switch is cleared; Registrierung keeps the copied value.
            for (qint64 row : lockedOut)
                conn.exec(QStringLiteral("UPDATE \"Stamm\" SET \"Passwort\" = 0 WHERE rowid = %1").arg(row));
        });
    } catch (const db::Error& e) {
        // Any db::Error from the checks or from bulkRun ends here with the cause shown, and the
        // success message is skipped.
        showFailure(e);
        return;
    }
    ui::dialogs().message(kDone);
}

// Unlike takeoverFolder this needs no takeover password; the folder must hold an Import table and
// the user must agree twice.
void SettingsCommands::takeoverExtract()
{
    const QString folder = ui::dialogs().folder(QStringLiteral("Hegemark2012"), QString());
    if (folder.isEmpty())
        return;
    if (!holdsTable(folder, QStringLiteral("Import"))) {
        ui::dialogs().info(QStringLiteral("Keine Bestandsdateien in dem gewählten Verzeichnis ") + folder);
        return;
    }
    if (!askTwice())
        return;

    db::Connection& conn = dm_.connection();
    try {
        ui::Hourglass hourglass;
        db::Connection source;
        source.openReadOnly(folder);
        {
            SourceRows owners(source, QStringLiteral("Besitzer"));
            owners.require(QStringLiteral("IDBesitzer"));
            SourceRows rows(source, QStringLiteral("Import"));
            for (const char* f : {"Master", "Zaehler", "IDJagd", "KatasterNr", "FlurNummer", "Flurstuecksnummer",
                                  "FlaecheNutzart", "EigentuemerID", "Gemarkung", "NutzArt", "NutzArtText", "Lage",
                                  "Strasse", "HSNr"})
                rows.require(QString::fromLatin1(f));
            SourceRows links(source, QStringLiteral("FlurBesitzer"));
            links.require(QStringLiteral("IDBesitzer"));
        }
        bulkRun(dm_, extractTables(), [&] {
            db::IndexesOff indexesOff(conn, extractTables(), db::IndexesOff::KeepUnique);
            // Owners and postcodes; a postcode keeps the town of its first owner.
            conn.exec(QStringLiteral("DELETE FROM \"plz\""));
            conn.exec(QStringLiteral("DELETE FROM \"Besitzer\""));
            {
                SourceRows owners(source, QStringLiteral("Besitzer"));
                TargetRows target(conn, QStringLiteral("Besitzer"));
                TargetRows plz(conn, QStringLiteral("plz"));
                // Postcodes already written to plz, so each code is inserted once.
                QSet<QString> postcodes;
                while (owners.next()) {
                    target.copyFrom(owners, false);
                    // A column missing in the source gives a null QVariant, which yields an empty
                    // text or an invalid date below.
                    auto get = [&](const char* f, db::FieldType t) {
                        return owners.has(QString::fromLatin1(f)) ? owners.value(QString::fromLatin1(f), t) : QVariant();
                    };
                    // Only the first five characters are kept; a longer value is cut.
                    const QString code = get("Plz", db::FieldType::String).toString().left(5);
                    const QString town = get("Ort", db::FieldType::String).toString();
                    target.set(QStringLiteral("NameLang"),
                               records::RecordOperations::displayName(get("Name", db::FieldType::String).toString(),
                                                                      get("Vorname", db::FieldType::String).toString(),
                                                                      get("GebDatum", db::FieldType::Date).toDate(),
                                                                      code, town));
                    target.insert();
                    // The first owner with a code decides its town; later owners with the same
                    // code, an empty one included, add no plz row.
                    if (!postcodes.contains(code)) {
                        postcodes.insert(code);
                        plz.set(QStringLiteral("PLZ"), code);
                        plz.set(QStringLiteral("Ort"), town);
                        plz.insert();
                    }
                }
            }
            // Land-use types, locations and parcels from the rows that carry a parcel.
            for (const char* t : {"Nutzart", "Lage", "Flur"})
                conn.exec(QStringLiteral("DELETE FROM %1").arg(db::quoteIdentifier(QString::fromLatin1(t))));
            {
                SourceRows rows(source, QStringLiteral("Import"));
                TargetRows parcel(conn, QStringLiteral("Flur"));
                TargetRows use(conn, QStringLiteral("Nutzart"));
                TargetRows place(conn, QStringLiteral("Lage"));
                QSet<QString> uses;
                QHash<QString, QString> places;   // name -> LageNr
                // Numbers for new locations: the first name gets LageNr "ALK1000", the next
                // "ALK1001", and so on.
                int n = 1000;
                // Returns the LageNr already given to NAME, or inserts a Lage row with the next
                // number and remembers it.
                auto location = [&](const QString& name) {
                    auto it = places.constFind(name);
                    if (it != places.cend())
                        return *it;
                    const QString nr = QStringLiteral("ALK") + QString::number(n++);
                    place.set(QStringLiteral("Lage"), name);
                    place.set(QStringLiteral("LageNr"), nr);
                    place.insert();
                    places.insert(name, nr);
                    return nr;
                };
                while (rows.next()) {
                    // Only rows whose Master is true make a parcel; all others are skipped.
                    if (!rows.value(QStringLiteral("Master"), db::FieldType::Boolean).toBool())
                        continue;
                    parcel.set(QStringLiteral("IDFlur"), rows.text(QStringLiteral("Zaehler")));
                    parcel.set(QStringLiteral("IDJagd"), rows.text(QStringLiteral("IDJagd")));
                    parcel.set(QStringLiteral("KatasterNr"), rows.text(QStringLiteral("KatasterNr")));
                    parcel.set(QStringLiteral("FlurNr"), rows.text(QStringLiteral("FlurNummer")));
                    parcel.set(QStringLiteral("Flurstueck"), rows.text(QStringLiteral("Flurstuecksnummer")));
                    parcel.set(QStringLiteral("FlurGroesse"), rows.value(QStringLiteral("FlaecheNutzart"), db::FieldType::Float));
                    parcel.set(QStringLiteral("Jagdbar"), true);
                    parcel.set(QStringLiteral("Pachtberechtigt"), true);
                    parcel.set(QStringLiteral("IDBesitzer"), rows.text(QStringLiteral("EigentuemerID")));
                    parcel.set(QStringLiteral("Gemarkung"), rows.text(QStringLiteral("Gemarkung")));
                    // The use code is cut to ten characters, and the cut value is the Nutzart key;
                    // the first row of each code supplies its text.
                    const QString art = rows.text(QStringLiteral("NutzArt")).left(10);
                    parcel.set(QStringLiteral("Nutzart"), art);
                    if (!uses.contains(art)) {
                        uses.insert(art);
                        use.set(QStringLiteral("ArtNr"), art);
                        use.set(QStringLiteral("Nutzungsart"), rows.text(QStringLiteral("NutzArtText")));
                        use.set(QStringLiteral("Jagd"), true);
                        use.set(QStringLiteral("Pacht"), true);
                        use.insert();
                    }
                    // The Lage name always gets a location row; when a street is given, the
                    // parcel's Lage becomes the street's number instead and HausNr is set.
                    QString lage = location(rows.text(QStringLiteral("Lage")).left(50));
                    const QString street = rows.text(QStringLiteral("Strasse"));
                    if (!street.isEmpty()) {
                        lage = location(street.left(50));
                        parcel.set(QStringLiteral("HausNr"), rows.text(QStringLiteral("HSNr")));
                    }
                    parcel.set(QStringLiteral("Lage"), lage);
                    parcel.insert();
                }
            }
            // Links as they stand in the extract.
            conn.exec(QStringLiteral("DELETE FROM \"FlurBesitzer\""));
            SourceRows links(source, QStringLiteral("FlurBesitzer"));
            TargetRows target(conn, QStringLiteral("FlurBesitzer"));
            while (links.next()) {
                // Links are copied unchanged, with no check against the parcels or owners written
                // above.
                target.copyFrom(links, false);
                target.insert();
            }
            indexesOff.restore();
        });
    } catch (const db::Error& e) {
        showFailure(e);
        return;
    }
    // Shown only when bulkRun returned without a db::Error.
    ui::dialogs().message(kDone);
}

} // namespace exchange
