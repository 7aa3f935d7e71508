// A dataset's rows go to a writer in its order and filter, and the cursor stays where it was.
#include "exporting/datasetfeed.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "readback.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace exporting;

namespace {

// Each test gets a fresh temporary folder holding a database with a Besitzer table of three rows;
// Guthaben and GebDatum are left unset in every row.
class Feed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a valid temporary folder the database has nowhere to go; the fatal assertion
        // ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        conn.createTable(db::TableDef{"Besitzer",
                                      {db::text("IDBesitzer", 10), db::text("Name", 25), db::flt("FlurGesamt"),
                                       db::money("Guthaben"), db::logical("Master"), db::date("GebDatum")},
                                      {db::index("PRIMARY", "IDBESITZER", true), db::index("NAME", "NAME")}});
        db::Table t(&conn, "Besitzer");
        t.open();
        // Two of the three rows have Master set, so a filter on Master keeps only 10001 and 10003.
        const struct { const char* id; const char* name; double area; bool master; } rows[] = {
            {"10001", "Zander", 3500, true}, {"10002", "Abel", 1200.25, false}, {"10003", "Meier", 80, true}};
        for (const auto& r : rows) {
            t.append();
            t["IDBesitzer"].setAsString(r.id);
            t["Name"].setAsString(r.name);
            t["FlurGesamt"].setAsFloat(r.area);
            t["Master"].setAsBoolean(r.master);
            t.post();
        }
    }

    QTemporaryDir dir;
    db::Connection conn;
};

const char* CsvReader = R"(
import sys, json, csv
print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8", newline=""), delimiter=";")), ensure_ascii=False))
)";

} // namespace

TEST_F(Feed, WritesTheRowsInOrderAndFilterAndLeavesTheCursor)
{
    db::Table t(&conn, "Besitzer");
    // The NAME index orders the rows Abel, Meier, Zander; the Master filter drops Abel, which
    // gives the expected Meier-then-Zander order and the returned count of 2.
    t.setIndexName("NAME");
    t.open();
    // The display label, not the field name, must become the first header cell.
    t["IDBesitzer"].setDisplayLabel("IDEigentümer");
    t.setFilter("Master=True");
    t.setFiltered(true);
    // The cursor sits on Zander, the last filtered row, so the check after the export shows that
    // the cursor was put back.
    t.last();
    db::DataSource ds(&t);
    QSignalSpy moves(&ds, &db::DataSource::dataChanged);

    Layout l;
    const QString file = dir.filePath("a.csv");
    EXPECT_EQ(exportDataset(t, {"IDBesitzer", "Name", "FlurGesamt", "Master"}, Format::Text, file, l, &ds), 2);
    EXPECT_EQ(t["Name"].asString(), "Zander");
    EXPECT_TRUE(ds.isAttached());
    EXPECT_LE(moves.count(), 1);  // the view catches up once, not once per row
    EXPECT_EQ(readback::compact(readback::python(CsvReader, file)).toStdString(),
              std::string(R"j([["IDEigentümer","Name","FlurGesamt","Master"],)j"
                                R"j(["10003","Meier","80","Wahr"],["10001","Zander","3500","Wahr"]])j"));

    try {
        // This call passes no data source; the unknown field must raise FieldMissing rather than
        // be skipped.
        exportDataset(t, {"Name", "Fehlt"}, Format::Text, file, l);
        ADD_FAILURE() << "unknown field exported";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), db::ErrorCode::FieldMissing);
    }
}
