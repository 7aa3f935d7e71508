// hegemark-run open on folders that are not what they should be.
#include "db/connection.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A folder made by the connection alone, with one unrelated table: open must exit with 1 and give
// the German missing-table message, not the engine's "no such table".
TEST(RunOpen, AFolderWithoutTheProgramsTablesIsReportedInGerman)
{
    QTemporaryDir dir;
    {
        db::Connection c;
        c.create(dir.path());
        c.createTable(db::TableDef{"Fremd", {db::text("X", 5)}, {}});
    }
    QProcess p;
    p.start(QStringLiteral(HM_RUN), {QStringLiteral("open"), dir.path()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("fehlt die Tabelle"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("no such table"))) << err.toStdString();
}

} // namespace
