#pragma once
// A fresh empty data folder with the data module, the record operations and scripted
// dialogs, for the tests of the list and bulk commands. Rows are added with row() before
// start(); columns are read back past the datasets.
#include "fixture.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/connection.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <utility>

namespace listenv {

class Env {
public:
    Env()
    {
        EXPECT_TRUE(testing_support::copyEmptyFolder(tmp.path()));
        records::resetGlobals();
        records::globals().ProgramFolder = tmp.path() + QLatin1Char('/');
        dm = std::make_unique<records::DataModule>();
        dm->connectTo(tmp.path());
        conn().exec(QStringLiteral("DELETE FROM \"BLZ\"; DELETE FROM \"Nutzart\"; DELETE FROM \"Bank\""));
    }

    void start()
    {
        dm->OpenData();
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
    }

    db::Connection& conn() { return dm->connection(); }

    // One row of TABLE; values by column (bool, number or text).
    void row(const char* table, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        data::RowWriter w(conn(), conn().tableDef(QString::fromLatin1(table)));
        for (const auto& [col, v] : values) {
            const QString c = QString::fromLatin1(col);
            switch (v.typeId()) {
            case QMetaType::Bool: w.setBool(c, v.toBool()); break;
            case QMetaType::Int:
            case QMetaType::LongLong: w.setInt(c, v.toLongLong()); break;
            case QMetaType::Double: w.setFloat(c, v.toDouble()); break;
            default: w.setText(c, v.toString()); break;
            }
        }
        w.insert();
    }

    QStringList column(const QString& table, const QString& col, const QString& where = QStringLiteral("1"))
    {
        return testing_support::column(conn(), table, col, where);
    }
    int count(const QString& table, const QString& where = QStringLiteral("1"))
    {
        return testing_support::count(conn(), table, where);
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& s : dialogs.shown)
            out << s.text;
        return out;
    }

    QTemporaryDir tmp;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
};

} // namespace listenv
