#pragma once
// Rendering a loaded report template headless, shared by the operations report and reports.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace db {
class Connection;
}
namespace report {
class Report;
}

namespace run {

// "Name=Wert" arguments into VALUES; false (with the message on ERR) for one without "=".
bool parseSearchValues(const QStringList& args, QMap<QString, QString>* values, QTextStream& err);
// Opens each pipeline REP's template names on CONN's table of that name, answers search
// values from VALUES and writes FILE (format by its extension). 0 done, 1 no rows.
int renderLoaded(report::Report& rep, db::Connection& conn, const QString& file, const QMap<QString, QString>& values,
                 QTextStream& out, QTextStream& err);

} // namespace run
