// links: hm_ui hm_data hm_db
// Data-aware editors on a demo data folder (100,000 parcels and 30,000 owners unless
// HM_BENCH_PARCELS says otherwise): a lookup box whose list is the 30,000 owners (read and
// sorted until it shows its text), the bank-code directory as a list, and an owner card of
// twelve editors following the owner table row by row.
#include "benchsupport.h"
#include "data/tables.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "ui/dbeditors.h"
#include "ui/dblookup.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

QString g_folder;

struct Folder {
    db::Connection conn;
    Folder() { conn.open(g_folder); }
    std::unique_ptr<db::Table> table(const QString& name, const QString& index = {})
    {
        auto t = std::make_unique<db::Table>(&conn, name);
        if (!index.isEmpty())
            t->setIndexFieldNames(index);
        t->open();
        return t;
    }
};

// A lookup box bound to FIELD of TABLE, listing LISTFIELDS of LISTTABLE keyed by KEY: made,
// its list read and sorted, until it shows the text of the first row's key.
void lookupBox(benchmark::State& state, const QString& table, const QString& field, const QString& listTable,
               const QString& key, const QString& listFields)
{
    Folder f;
    auto rows = f.table(table);
    auto list = f.table(listTable, key);
    db::DataSource rowsDs(rows.get()), listDs(list.get());
    for (auto _ : state) {
        ui::DBLookupCombo box;
        box.setList(&listDs, key, listFields);
        box.link().bind(&rowsDs, field);
        benchmark::DoNotOptimize(box.currentText());
        state.counters["rows"] = box.rowCount();
    }
}

// The parcel's owner chosen from every owner by display name.
void BM_LookupOfAllOwners(benchmark::State& state)
{
    lookupBox(state, "Flur", "IDBesitzer", "Besitzer", "IDBesitzer", "NameLang;IDBesitzer");
}
BENCHMARK(BM_LookupOfAllOwners)->Unit(benchmark::kMillisecond)->Iterations(5);

// The bank-code directory by bank name, as the owner card's bank box.
void BM_LookupOfTheBankDirectory(benchmark::State& state)
{
    lookupBox(state, "Besitzer", "Blz", "BLZ", "BLZ", "NAME;BLZ");
}
BENCHMARK(BM_LookupOfTheBankDirectory)->Unit(benchmark::kMillisecond)->Iterations(5);

// An owner card's editors following the owner table, one row per step.
void BM_CardFollowsTheRow(benchmark::State& state)
{
    Folder f;
    auto owners = f.table("Besitzer", "Name");
    auto plz = f.table("plz", "PLZ");
    db::DataSource ownerDs(owners.get()), plzDs(plz.get());
    QWidget card;
    auto* plzBox = new ui::DBLookupCombo(&card);
    plzBox->setList(&plzDs, "PLZ", "PLZ;Ort");
    plzBox->setFreeText(true);
    auto* anrede = new ui::DBComboBox(&card);
    anrede->setItems({"Herrn", "Frau"});
    anrede->setFreeText(true);
    std::vector<ui::DBEdit*> edits;
    for (int i = 0; i < 6; ++i)
        edits.push_back(new ui::DBEdit(&card));
    ui::bindFields(&ownerDs, {{plzBox, "Plz"},
                              {anrede, "Anrede"},
                              {edits[0], "Name"},
                              {edits[1], "Vorname"},
                              {edits[2], "Strasse"},
                              {edits[3], "Ort"},
                              {edits[4], "Konto"},
                              {edits[5], "IBAN"},
                              {new ui::DBDateEdit(&card), "GebDatum"},
                              {new ui::DBNumberEdit(&card), "Guthaben"},
                              {new ui::DBCheckBox("nicht ausführen", &card), "Keinepacht"},
                              {new ui::DBMemo(&card), "Memo"}});
    for (auto _ : state) {
        owners->next();
        if (owners->eof())
            owners->first();
    }
}
BENCHMARK(BM_CardFollowsTheRow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    bench::offscreen();
    QApplication app(argc, argv);
    const int parcels = bench::demoParcels();
    g_folder = bench::demoFolder(parcels, 1);
    std::fprintf(stderr, "Demo-Datenordner mit %d Flurstücken.\n", parcels);
    return bench::runBenchmarks(&argc, argv);
}
