#pragma once
// A cadastre folder for tests: its six tables and the rows the given SQL puts in.
#include "data/tables.h"
#include "db/connection.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace exchange_test {

inline std::unique_ptr<QTemporaryDir> makeCadastre(const QStringList& sql)
{
    auto dir = std::make_unique<QTemporaryDir>();
    db::Connection c;
    c.create(dir->path());
    for (const db::TableDef& t : data::cadastreTables())
        c.createTable(t);
    for (const QString& s : sql)
        c.exec(s);
    return dir;
}

} // namespace exchange_test
