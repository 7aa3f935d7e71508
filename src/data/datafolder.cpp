// An empty data folder with the data delivered with the program, and the check of a
// data folder's tables.
#include "data/rowwriter.h"
#include "data/tables.h"

#include "db/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace data {

namespace {

// Folder that defaultBlzFile searches for bank code files; the error of createDataFolder names it
// when nothing is found.
const char* const BlzFolder = "/usr/share/ktoblzcheck";

// One row of the Nutzart table: the land use number, short sign, name, and whether the land is
// huntable and whether it is entitled to lease.
struct LandUse {
    const char* artNr;
    const char* kurz;
    const char* name;
    bool jagd;
    bool pacht;
};

// Huntable land pays lease; pacified land (yards, gardens, built-up and traffic areas)
// is neither huntable nor lease-entitled.
const LandUse LandUses[] = {
    {"100", "A", "Acker", true, true},
    {"110", "GR", "Grünland", true, true},
    {"120", "WI", "Wiese", true, true},
    {"130", "WE", "Weide", true, true},
    {"140", "OB", "Obstplantage", true, true},
    {"150", "GA", "Gartenland", false, false},
    {"200", "WA", "Wald", true, true},
    {"210", "GH", "Gehölz", true, true},
    {"300", "WS", "Wasser", true, true},
    {"310", "GB", "Graben", true, true},
    {"400", "HG", "Hof- und Gebäudefläche", false, false},
    {"410", "SW", "Sport- und Freizeitfläche", false, false},
    {"420", "FH", "Friedhof", false, false},
    {"500", "WG", "Weg", true, false},
    {"510", "ST", "Straße", false, false},
    {"600", "HE", "Heide", true, true},
    {"610", "MO", "Moor", true, true},
    {"620", "UL", "Unland", true, true},
    {"700", "AB", "Abbauland", true, false},
};

// Column indices are looked up once, before the loop, and one row is written per entry in the
// order of LandUses; "500" Weg, for example, goes in as huntable but without lease.
void fillLandUse(db::Connection& conn)
{
    RowWriter w(conn, tableDef(QStringLiteral("Nutzart")));
    const int artNr = w.col(QStringLiteral("ArtNr")), kurz = w.col(QStringLiteral("Kurz")),
              name = w.col(QStringLiteral("Nutzungsart")), jagd = w.col(QStringLiteral("Jagd")),
              pacht = w.col(QStringLiteral("Pacht"));
    for (const LandUse& u : LandUses) {
        w.setText(artNr, QString::fromUtf8(u.artNr));
        w.setText(kurz, QString::fromUtf8(u.kurz));
        w.setText(name, QString::fromUtf8(u.name));
        w.setBool(jagd, u.jagd);
        w.setBool(pacht, u.pacht);
        w.insert();
    }
}

// The key relations between the tables, for the joins of the report query builder: without
// them two tables would be combined row by row with each other.
struct KeyRelation {
    const char* table1;
    const char* fields1;
    const char* table2;
    const char* fields2;
};

const KeyRelation KeyRelations[] = {
    {"Flur", "IDJagd", "Jagd", "IDJagd"},
    {"Flur", "IDBesitzer", "Besitzer", "IDBesitzer"},
    {"Flur", "Lage", "Lage", "LageNr"},
    {"Flur", "Nutzart", "Nutzart", "ArtNr"},
    {"FlurBesitzer", "IDFlur", "Flur", "IDFlur"},
    {"FlurBesitzer", "IDBesitzer", "Besitzer", "IDBesitzer"},
    {"FlurBesitzer", "IDJagd", "Jagd", "IDJagd"},
    {"Jaeger", "IDJagd", "Jagd", "IDJagd"},
    {"Buchung", "Empfaenger", "Empf", "EmpfNr"},
    {"Buchung", "KategorieNr", "Kategori", "KategorieNr"},
    {"Buchung", "OberKatergorieNr", "Oberkat", "OberKategorieNr"},
    {"Kategori", "OberKategorieNr", "Oberkat", "OberKategorieNr"},
    {"Flurprot", "IDBesitzer", "Besitzer", "IDBesitzer"},
    {"Flurprot", "IDJagd", "Jagd", "IDJagd"},
};

// Columns are set by name on every row here, unlike fillLandUse, which looks their indices up
// once.
void fillKeyRelations(db::Connection& conn)
{
    RowWriter w(conn, tableDef(QStringLiteral("rbJoin")));
    for (const KeyRelation& r : KeyRelations) {
        w.setText(QStringLiteral("TableName1"), QString::fromLatin1(r.table1));
        w.setText(QStringLiteral("TableName2"), QString::fromLatin1(r.table2));
        w.setText(QStringLiteral("JoinType"), QStringLiteral("INNER"));
        w.setText(QStringLiteral("FieldNames1"), QString::fromLatin1(r.fields1));
        w.setText(QStringLiteral("FieldNames2"), QString::fromLatin1(r.fields2));
        w.setText(QStringLiteral("Operators"), QStringLiteral("="));
        w.insert();
    }
}

// The single settings row of a new data folder: VAT rates 19 and 7, zero minimum and zero amount
// and count, every display and option flag off, and the descriptions of the four main tables.
void fillSettings(db::Connection& conn)
{
    RowWriter w(conn, tableDef(QStringLiteral("Stamm")));
    w.setBool(QStringLiteral("Passwort"), false);
    w.setText(QStringLiteral("SEPADatei"), QStringLiteral("DTA Datei"));
    w.setText(QStringLiteral("Buchungstext"), QStringLiteral("Jagdpacht"));
    w.setFloat(QStringLiteral("MwStVoll"), 19.0);
    w.setFloat(QStringLiteral("MwStHalb"), 7.0);
    w.setFloat(QStringLiteral("Mindesbetrag"), 0.0);
    w.setMoney(QStringLiteral("DTABetrag"), db::Money{});
    w.setInt(QStringLiteral("DTAAnzahl"), 0);
    for (const char* flag : {"MindesbetragMitfuehren", "MindestbetragBeruecksichtigen", "DTAFlurGroesse",
                             "DTAFlurAnzahl", "DTAPreisHA", "JagdAnzeigen", "EigentuemerAnzeigen",
                             "FlurAnzeigen", "BuchungAnzeigen"})
        w.setBool(QString::fromLatin1(flag), false);
    w.setText(QStringLiteral("Jagd"),
              QStringLiteral("Jagdgenossenschaften, Jagdbezirke und Eigenjagden mit Pachtpreisen, "
                             "Bankverbindung und Jagdausübungsberechtigten."));
    w.setText(QStringLiteral("Besitzer"),
              QStringLiteral("Eigentümer mit Anschrift und Bankverbindung. Ein Eigentümer erhält die "
                             "Jagdpacht der Flurstücke, deren Haupteigentümer er ist."));
    w.setText(QStringLiteral("Flur"),
              QStringLiteral("Flurstücke mit Gemarkung, Flur, Flurstücksnummer, Fläche, Nutzungsart "
                             "und Preisgruppe; jedes Flurstück hat genau einen Haupteigentümer."));
    w.setText(QStringLiteral("Buchung"),
              QStringLiteral("Einnahmen und Ausgaben der Jagdgenossenschaften nach Kategorien, "
                             "Haushaltsstellen und Buchungsperioden."));
    w.insert();
}

// The tables file in FOLDER, used both for the check that the folder is still empty and for the
// cleanup after a failure.
QString folderTablesPath(const QString& folder)
{
    return QDir(folder).filePath(db::Connection::fileName());
}

} // namespace

QString defaultBlzFile()
{
    const QDir dir(QString::fromLatin1(BlzFolder));
    // blz_YYYYMMDD.txt: the name sorts by date.
    QStringList files = dir.entryList({QStringLiteral("blz_*.txt")}, QDir::Files, QDir::Name);
    // An empty string comes back when the folder is missing or holds no matching file; otherwise
    // the last name, which is the newest by the naming rule above.
    return files.isEmpty() ? QString() : dir.filePath(files.last());
}

// Writes every line of the file as one BLZ row inside its own transaction and returns the number
// of rows written; a file that cannot be opened or a line in a bad format raises before anything
// is committed.
int loadBlzFile(db::Connection& conn, const QString& blzFile)
{
    QFile f(blzFile);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Bankleitzahlendatei „%1“ kann nicht gelesen werden.")
                            .arg(QDir::toNativeSeparators(blzFile)));
    RowWriter w(conn, tableDef(QStringLiteral("BLZ")));
    const int blz = w.col(QStringLiteral("BLZ")), name = w.col(QStringLiteral("NAME")),
              kzhst = w.col(QStringLiteral("KZHST")), bic = w.col(QStringLiteral("BIC"));
    db::Transaction tx(conn);
    int rows = 0;
    // Bundesbank layout, fixed columns in ISO 8859-1: bank code 1-8, mark 9, name 10-67,
    // postcode 68-72, town 73-107, short name 108-134, PAN 135-139, BIC 140-150.
    while (!f.atEnd()) {
        QByteArray raw = f.readLine();
        // Both \n and \r are cut, so files with CRLF line ends are read the same as files with LF.
        while (raw.endsWith('\n') || raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty())
            continue;
        const QString line = QString::fromLatin1(raw);
        const QString code = line.left(8);
        bool digits = code.size() == 8;
        for (QChar c : code)
            digits = digits && c.isDigit();
        // A line needs eight digits at its start and at least 150 characters, because the BIC ends
        // at column 150; anything else stops the whole load with the row's number in the message.
        if (!digits || line.size() < 150)
            throw db::Error(db::ErrorCode::BadValue,
                            QStringLiteral("Die Bankleitzahlendatei „%1“ hat in Zeile %2 kein gültiges Format.")
                                .arg(QDir::toNativeSeparators(blzFile))
                                .arg(rows + 1));
        w.setText(blz, code);
        // Only the code, the mark (column 9), the short name (columns 108 to 134) and the BIC
        // (columns 140 to 150) are stored, the last two without their padding spaces.
        w.setText(kzhst, line.mid(8, 1));
        w.setText(name, line.mid(107, 27).trimmed());
        w.setText(bic, line.mid(139, 11).trimmed());
        w.insert();
        ++rows;
    }
    tx.commit();
    return rows;
}

void createDataFolder(const QString& folder)
{
    // The newest bank code file in BlzFolder is used; without one no folder is created.
    const QString blzFile = defaultBlzFile();
    if (blzFile.isEmpty())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Keine Bankleitzahlendatei gefunden (erwartet in „%1“, Paket ktoblzcheck).")
                            .arg(QString::fromLatin1(BlzFolder)));
    createDataFolder(folder, blzFile);
}

void createDataFolder(const QString& folder, const QString& blzFile)
{
    // Both checks come before anything is created, so these errors leave the folder untouched.
    if (QFileInfo::exists(folderTablesPath(folder)))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Im Ordner „%1“ gibt es schon eine Datei „%2“.")
                            .arg(QDir::toNativeSeparators(folder), db::Connection::fileName()));
    if (!QFileInfo::exists(blzFile))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Bankleitzahlendatei „%1“ gibt es nicht.")
                            .arg(QDir::toNativeSeparators(blzFile)));
    db::Connection conn;
    conn.create(folder);
    try {
        // The tables are created before any of them are filled, and everything happens in one
        // transaction.
        db::Transaction tx(conn);
        for (const db::TableDef& t : dataFolderTables())
            conn.createTable(t);
        fillLandUse(conn);
        fillSettings(conn);
        fillKeyRelations(conn);
        loadBlzFile(conn, blzFile);
        tx.commit();
    } catch (...) {
        // No half-made data folder stays behind.
        conn.close();
        const QString path = folderTablesPath(folder);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        throw;
    }
    conn.close();
}

// Names of tables are compared without regard to case; only the presence of each required table
// and column is checked, so extra tables or columns pass and column types are not compared.
void verifyTables(db::Connection& conn, const std::vector<db::TableDef>& tables, const QString& where)
{
    const QStringList present = conn.tableNames();
    for (const db::TableDef& need : tables) {
        bool found = false;
        for (const QString& name : present)
            found = found || name.compare(need.name, Qt::CaseInsensitive) == 0;
        if (!found)
            throw db::Error(db::ErrorCode::TableMissing,
                            QStringLiteral("%1 fehlt die Tabelle „%2“.").arg(where, need.name));
        const db::TableDef& have = conn.tableDef(need.name);
        for (const db::ColumnDef& c : need.columns)
            if (!have.column(c.name))
                throw db::Error(db::ErrorCode::FieldMissing,
                                QStringLiteral("In der Tabelle „%1“ fehlt die Spalte „%2“.").arg(need.name, c.name));
    }
}

void verifySchema(db::Connection& conn)
{
    // The tables of an existing data folder are checked against the same definitions
    // createDataFolder creates them from.
    verifyTables(conn, dataFolderTables(), QStringLiteral("Im Datenordner"));
}

} // namespace data
