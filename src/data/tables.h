#pragma once
// Definitions of every table the program uses, and the tools that build a data folder.
#include "db/schema.h"

#include <QString>
#include <QtGlobal>
#include <vector>

namespace db {
class Connection;
}

namespace data {

// All tables of the data folder (shared tables, settings, working tables, menus, videos,
// report templates), in the order they are created.
const std::vector<db::TableDef>& dataFolderTables();
// A table of the data folder by name, without regard to case; raises db::Error (TableMissing).
const db::TableDef& tableDef(const QString& name);

// The folder of the cadastre program: Eigentuemer, Besitzer (its own layout), ALBImport,
// EigenFlur, Gemarkung, idBesitzer.
const std::vector<db::TableDef>& cadastreTables();
const db::TableDef& cadastreTableDef(const QString& name);

// A cadastre extract: Import, and Besitzer and FlurBesitzer in the data folder's layout.
const std::vector<db::TableDef>& extractTables();
const db::TableDef& extractTableDef(const QString& name);

// Creates FOLDER with an empty tables.db holding every table of the data folder and the
// data delivered with the program: the bank-code directory, the land-use types and the one
// settings row. Raises db::Error when FOLDER already holds a tables.db.
void createDataFolder(const QString& folder);
// The same with the bank-code directory read from BLZFILE (Bundesbank layout).
void createDataFolder(const QString& folder, const QString& blzFile);

// The newest bank-code file of the ktoblzcheck package, or "" when there is none.
QString defaultBlzFile();
// Reads a Bundesbank bank-code file into table BLZ; returns the number of rows.
int loadBlzFile(db::Connection& conn, const QString& blzFile);

// Fills an empty data folder with generated cooperatives, owners, parcels, links and
// bookkeeping rows; the same PARCELS and SEED give the same data.
void fillDemo(db::Connection& conn, int parcels, quint32 seed);

// A cadastre folder FOLDER with empty tables in a rollback journal, as the cadastre program
// keeps them; raises db::Error when it already holds a tables.db.
void createCadastreFolder(const QString& folder);
// What fillCadastre wrote.
struct CadastreFill {
    int owners = 0, parcelRows = 0, ownerLines = 0;
    int renamedOwners = 0, missingParcels = 0, newParcels = 0;
};
// Fills the empty cadastre folder CAD from the data folder SOURCE as the cadastre program would
// show it: owners split into name parts, one row per parcel with its owner lines (master first),
// a few rows sharing a cadastral number. DRIFTPERCENT of the parcels differ in area; half as
// many are missing and half as many are new; a quarter as many owners were renamed. CAD is
// left in rollback-journal mode.
CadastreFill fillCadastre(db::Connection& cad, db::Connection& source, double driftPercent, quint32 seed);

// Checks that the open data folder has every table and column the program needs;
// raises db::Error naming the first missing table or column.
void verifySchema(db::Connection& conn);
// The same for TABLES of any folder; WHERE opens the message ("Im Datenordner").
void verifyTables(db::Connection& conn, const std::vector<db::TableDef>& tables, const QString& where);

} // namespace data
