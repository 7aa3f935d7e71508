// A stored value that its column cannot hold (money 1e300, an infinite float, an integer
// beyond 32 bits, a date that is no date), written into the data folder by another program:
// the program opens, the grids show the cell and its sums as "#Fehler" and take a correct
// value, and the lease computation and the exports stop before they write, naming table,
// column and the row's key.
#include "fixture.h"

#include "records/datamodule.h"
#include "records/haupt.h"
#include "report/exportwizard.h"
#include "ui/datagrid.h"
#include "ui/gridexport.h"
#include "ui/gridmodel.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace records;
using namespace testing_support;

namespace {

struct Case {
    const char* name;
    const char* table;    // "Flur" or "Jagd"
    const char* column;
    const char* valueSql; // as another program wrote it
    const char* shown;    // as the message quotes it
    const char* kind;     // what it cannot be read as
    bool footer;          // the page's grid sums the column
    bool leaseStops;      // the lease computation reads the value
    const char* typed;    // a correct value typed over it, and how the cell then shows it
    const char* typedShown;
};

const Case cases[] = {
    {"money 1e300", "Flur", "PreisGesamt", "1e300", "1e+300", "Betrag", true, true, "12,5", "12,50 €"},
    {"money -1e300", "Flur", "PreisGesamt", "-1e300", "-1e+300", "Betrag", true, true, "12,5", "12,50 €"},
    {"money infinite", "Flur", "PreisGesamt", "9e999", "inf", "Betrag", true, true, "12,5", "12,50 €"},
    {"money minus infinite", "Flur", "PreisGesamt", "-9e999", "-inf", "Betrag", true, true, "12,5", "12,50 €"},
    {"money 1e19", "Flur", "PachtZahlung", "1e19", "1e+19", "Betrag", true, true, "3", "3,00 €"},
    {"money as a text", "Flur", "PreisHA", "'zwölf'", "zwölf", "Betrag", false, true, "12", "12,00 €"},
    {"float infinite", "Flur", "FlurGroesse", "9e999", "inf", "Zahl", true, true, "1234", "1234"},
    {"float as a text", "Flur", "FlurGroesse", "'groß'", "groß", "Zahl", true, true, "1234", "1234"},
    {"date that is none", "Flur", "ALBDatum", "'31.02.2019'", "31.02.2019", "Datum", false, false, "28.02.2019", "28.02.2019"},
    {"integer beyond 32 bits", "Jagd", "Gesamtflaeche", "10000000000", "10000000000", "ganze Zahl", true, false, "5", "5"},
    {"integer 1e19", "Jagd", "Pachtflaeche", "1e19", "1e+19", "ganze Zahl", true, false, "5", "5"},
};

class BadValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder();
    }
    void TearDown() override { freshProcess(); }

    // A fresh small demo folder with the case's value written into one row of its table;
    // returns that row's key, or nothing when the folder could not be made.
    QString damagedDemo(const Case& c)
    {
        freshProcess();
        if (!copyEmptyFolder(dir->path()))
            return QString();
        {
            db::Connection conn;
            conn.open(dir->path());
            data::fillDemo(conn, 40, 7);
        }
        return damage(c);
    }

    // Writes the case's value into one row of its table; returns that row's key.
    QString damage(const Case& c)
    {
        db::Connection conn;
        conn.open(dir->path());
        const QString keyField = QLatin1String(c.table) == QLatin1String("Flur") ? "IDFlur" : "IDJagd";
        const QStringList keys = column(conn, c.table, keyField);
        const QString key = keys.value(std::min(3, int(keys.size()) - 1));
        conn.exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = %3 WHERE \"%4\" = '%5'").arg(c.table, c.column, c.valueSql, keyField, key));
        return key;
    }

    QString message(const Case& c, const QString& key) const
    {
        const QString keyField = QLatin1String(c.table) == QLatin1String("Flur") ? "IDFlur" : "IDJagd";
        return QStringLiteral("In der Tabelle „%1“, Spalte „%2“, Datensatz mit %3 %4 steht der Wert „%5“. Er kann nicht als %6 "
                              "gelesen werden; bitte den Wert berichtigen.")
            .arg(c.table, c.column, keyField, key, c.shown, c.kind);
    }

    std::unique_ptr<QTemporaryDir> dir;
    ui::ScriptedDialogs dialogs;
};

// The position of the row KEY in GRID (by its key column), or -1.
int positionOf(ui::DataGrid& grid, const QString& keyField, const QString& key)
{
    auto* model = static_cast<ui::GridModel*>(grid.model());
    const int k = grid.columnIndex(keyField);
    for (int pos = 0; pos < model->positionCount(); ++pos)
        if (model->text(pos, k) == key)
            return pos;
    return -1;
}

TEST_F(BadValue, TheProgramOpensAndTheGridShowsTheMarkAndTakesACorrectValue)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = damagedDemo(c);
        ASSERT_FALSE(key.isEmpty());
        dialogs.clear();
        auto form = std::make_unique<THauptForm>(dir->path());
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.last().toStdString();
        const bool flur = QLatin1String(c.table) == QLatin1String("Flur");
        ui::DataGrid& grid = flur ? *form->GRIDFLUR : *form->GridJagdgenossenschaft;
        grid.refresh();
        const int pos = positionOf(grid, flur ? "IDFlur" : "IDJagd", key);
        ASSERT_GE(pos, 0);
        auto* model = static_cast<ui::GridModel*>(grid.model());
        const int col = grid.columnIndex(c.column);
        ASSERT_GE(col, 0);
        EXPECT_EQ(model->text(pos, col), "#Fehler");
        if (model->positionCount() > 1)
            EXPECT_NE(model->text(pos == 0 ? 1 : 0, col), "#Fehler") << "the other rows show their values";
        if (c.footer)
            EXPECT_TRUE(grid.footerTexts(c.column).join('|').contains("#Fehler")) << grid.footerTexts(c.column).join('|').toStdString();
        // The editor starts empty; the value typed goes in and the mark is gone.
        const QModelIndex cell = model->indexOfPosition(pos, col);
        EXPECT_EQ(model->data(cell, Qt::EditRole).toString(), "");
        grid.setEditable(true);
        ASSERT_TRUE(model->setData(cell, QString::fromUtf8(c.typed), Qt::EditRole)) << dialogs.last().toStdString();
        db::Dataset* ds = grid.dataSource()->boundDataset();
        ds->checkBrowseMode();
        grid.refresh();
        EXPECT_EQ(model->text(positionOf(grid, flur ? "IDFlur" : "IDJagd", key), col), QString::fromUtf8(c.typedShown));
        if (c.footer)
            EXPECT_FALSE(grid.footerTexts(c.column).join('|').contains("#Fehler"));
        form.reset();
    }
}

TEST_F(BadValue, LeaseAndExportsStopBeforeWritingAndNameTheRow)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = damagedDemo(c);
        ASSERT_FALSE(key.isEmpty());
        const QByteArray before = contentHash(dir->path());
        DataModule dm;
        openDataFolder(dm, dir->path());

        // The export wizard on the table: no file, the message.
        db::Table& table = QLatin1String(c.table) == QLatin1String("Flur") ? *dm.FLUR_TT : *dm.JAGD_TT;
        for (auto format : {report::ExportFormat::Text, report::ExportFormat::Excel, report::ExportFormat::Html}) {
            report::ExportWizard wizard(&table);
            report::ExportRequest r = wizard.defaults();
            r.format = format;
            r.fileName = dir->filePath(QStringLiteral("export%1").arg(int(format)));
            r.openAfterwards = false;
            const QString file = report::ExportWizard::withExtension(r.fileName, format);
            try {
                wizard.run(r);
                ADD_FAILURE() << "exported " << file.toStdString();
            } catch (const db::Error& e) {
                EXPECT_EQ(e.message(), message(c, key));
            }
            EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
        }

        // The lease computation, when it reads the value.
        try {
            dm.Pachtberechnen();
            EXPECT_FALSE(c.leaseStops) << "the lease ran over the value";
        } catch (const db::Error& e) {
            EXPECT_TRUE(c.leaseStops) << e.message().toStdString();
            EXPECT_EQ(e.message(), message(c, key));
            EXPECT_EQ(contentHash(dir->path()), before) << "the failed run changed nothing";
        }
    }
}

TEST_F(BadValue, TheLeaseNamesTheParcelWhoseAreaOrPriceGiveNoAmount)
{
    db::Connection conn;
    conn.open(dir->path());
    const QStringList parcel = rowTexts(conn, "SELECT IDFlur, IDJagd FROM Flur WHERE Pachtberechtigt = 1 AND Preis IN ('A', '') "
                                              "AND IDJagd <> '' ORDER BY rowid LIMIT 1").value(0).split('|');
    ASSERT_EQ(parcel.size(), 2);
    struct Step {
        const char* name;
        const char* sql;
        QString message;
    };
    const Step steps[] = {
        {"an area no whole number holds", "UPDATE Flur SET FlurGroesse = 1e300 WHERE IDFlur = '%1'",
         QStringLiteral("In der Tabelle „Flur“, Spalte „FlurGroesse“, Datensatz mit IDFlur %1 steht der Wert „1e+300“. Er kann nicht "
                        "als ganze Zahl gelesen werden; bitte den Wert berichtigen.").arg(parcel[0])},
        {"an area and a price whose lease is beyond every amount",
         "UPDATE Flur SET FlurGroesse = 2000000000 WHERE IDFlur = '%1'; "
         "UPDATE Jagd SET PreisA = 9000000000000000000 WHERE IDJagd = '%2'",
         QStringLiteral("In der Tabelle „Flur“, Datensatz mit IDFlur %1, ergeben die Werte FlurGroesse „2000000000“, PreisHA "
                        "„900000000000000“").arg(parcel[0])},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        conn.exec(QString::fromLatin1(s.sql).arg(parcel[0], parcel[1]));
        const QByteArray before = contentHash(dir->path());
        DataModule dm;
        openDataFolder(dm, dir->path());
        try {
            dm.Pachtberechnen();
            ADD_FAILURE() << "computed";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.message().startsWith(s.message)) << e.message().toStdString();
        }
        EXPECT_EQ(contentHash(dir->path()), before);
    }
}

TEST_F(BadValue, GridExportStopsBeforeWriting)
{
    const Case& c = cases[0];
    const QString key = damage(c);
    THauptForm form(dir->path());
    for (auto [format, file] : {std::pair{exporting::Format::Xlsx, "flur.xlsx"}, std::pair{exporting::Format::Html, "flur.html"}}) {
        const QString path = dir->filePath(QLatin1String(file));
        try {
            ui::exportGrid(*form.GRIDFLUR, path, format);
            ADD_FAILURE() << "exported " << file;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), message(c, key));
        }
        EXPECT_FALSE(QFile::exists(path)) << file;
    }
}

TEST_F(BadValue, HegemarkRunOpensTheFolder)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(damagedDemo(c).isEmpty());
        QProcess p;
        p.start(QStringLiteral(HM_RUN), {QStringLiteral("open"), dir->path()});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
}

} // namespace
