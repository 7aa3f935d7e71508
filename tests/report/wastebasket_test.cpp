// The print manager's wastebasket and a PDF-file report without a file name.
#include "db/connection.h"
#include "db/dataset.h"
#include "report/explorer.h"
#include "report/report.h"
#include "support.h"
#include "ui/dialogs.h"

#include <QFileInfo>
#include <algorithm>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

// A throwaway report store for one test: a temporary folder with a folder table and an item table,
// filled with two folders and four items, one of them live and three deleted.
struct Tables {
    Tables()
    {
        // The database has to exist in the temporary folder before any table can be created in it.
        conn.create(dir.path());
        using namespace db;
        conn.createTable(TableDef{"rbFolder", {autoinc("FolderId"), text("Name", 60), integer("ParentId")}, {}});
        conn.createTable(TableDef{"rbItem",
                                  {autoinc("ItemId"), integer("FolderId"), text("Name", 60), integer("Size"),
                                   integer("ItemType"), text("Modified", 19), text("Deleted", 19), memo("Template")},
                                  {}});
        // Only folders 1 and 2 exist. Item 3 names folder 9, and the test expects it to land at
        // folder 0 when it is restored.
        conn.exec("INSERT INTO rbFolder (FolderId, Name, ParentId) VALUES (1, 'Listen', 0), (2, 'Alt', 0)");
        // 1 live in Listen; 2 deleted from Listen with a live namesake; 3 deleted from the gone
        // folder 9; 4 deleted from Alt.
        conn.exec("INSERT INTO rbItem (ItemId, FolderId, Name, ItemType, Deleted, Template) VALUES "
                  "(1, 1, 'Eigentümer', 1, '', ''), (2, 1, 'eigentümer', 1, '01.01.2026 10:00:00', ''),"
                  "(3, 9, 'Flurstücke', 1, '02.01.2026 10:00:00', ''), (4, 2, 'Buchungen', 1, '03.01.2026 10:00:00', '')");
    }
    // Gives each item as "id:folder:name:flag". The flag is 0 for an item whose Deleted text is
    // empty. Ordering by ItemId makes the list comparable to a fixed expectation.
    QStringList rows()
    {
        QStringList out;
        db::Statement st(conn, "SELECT ItemId, FolderId, Name, Deleted <> '' FROM rbItem ORDER BY ItemId");
        while (st.step())
            out << QStringLiteral("%1:%2:%3:%4").arg(st.text(0), st.text(1), st.text(2), st.text(3));
        return out;
    }
    // Declared before conn, so the folder exists when the constructor body creates the database in
    // it. The folder is also removed only after the connection is gone.
    QTemporaryDir dir;
    db::Connection conn;
};

} // namespace

// The expected rows show three things. Item 2 gets " (2)" because folder 1 already holds
// "Eigentümer", which differs from it only in case. Item 3 moves to folder 0. Item 1 survives the
// purge because it was never deleted.
TEST(ReportWastebasket, RestoreAndPurge)
{
    ui::ScriptedDialogs dialogs;
    Tables t;
    Report host;
    ReportExplorer ex(&t.conn, &host);
    std::vector<qint64> ids;
    for (const auto& d : ex.deletedReports())
        ids.push_back(d.id);
    // The test does not rely on the order in which deletedReports gives its entries.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<qint64>{2, 3, 4}));
    ex.restoreReport(2); // beside its namesake, under a free name
    ex.restoreReport(3); // its folder is gone: top level
    ex.restoreReport(1); // not deleted: stays as it is
    // Item 4 is removed. Item 1 is live, and the expected rows show it untouched.
    ex.purgeReports({4, 1});
    EXPECT_EQ(t.rows(), (QStringList{"1:1:Eigentümer:0", "2:1:eigentümer (2):0", "3:0:Flurstücke:0"}));
    EXPECT_TRUE(ex.deletedReports().empty());
}

// A report on the PDF device with no file name asks for one through a save dialog. The chosen name
// gets ".pdf" only when it lacks it. Cancelling writes nothing and makes print return false.
TEST(ReportPdfFile, WithoutAFileNameTheUserIsAsked)
{
    struct Case {
        const char* name;
        QVariant answer; // the save dialog's answer; invalid: cancelled
        QString wantFile; // relative to the folder; empty: nothing written
    };
    const Case cases[] = {
        {"name without extension", QString("liste"), "liste.pdf"},
        {"name with extension", QString("liste.pdf"), "liste.pdf"},
        {"cancelled", QVariant(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ui::ScriptedDialogs dialogs;
        reporttest::ScriptedInteraction ui;
        auto data = reporttest::owners();
        data->addRow({QString("10000"), QString("Meier"), 1, 100.0, QVariant(), QVariant(), false, "Bonn"});
        Report r;
        r.addPipeline(data.get());
        Template tpl = reporttest::simpleList();
        // Only the device is set and the file name is left empty, which is what makes print ask.
        tpl.device = "PDFFile";
        r.setLayout(tpl);
        // The dialog answers with a full path inside the case's folder, or with an invalid value,
        // which stands for cancel.
        dialogs.answer(c.answer.isValid() ? QVariant(dir.filePath(c.answer.toString())) : QVariant());
        const bool printed = r.print();
        // Exactly one save-file dialog is shown in every case, the cancelled one included.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, ui::ScriptedDialogs::Kind::SaveFile);
        EXPECT_EQ(printed, !c.wantFile.isEmpty());
        if (!c.wantFile.isEmpty())
            EXPECT_GT(QFileInfo(dir.filePath(c.wantFile)).size(), 0);
    }
}
