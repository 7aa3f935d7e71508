#pragma once
// One transaction around a change of many rows, with the data module read again afterwards.
#include <QString>
#include <QStringList>
#include <functional>

namespace records {

class DataModule;

// Posts pending edits of the data module's datasets, runs BODY in one transaction on its
// connection and commits. Whether BODY succeeds or raises (the transaction then rolls back
// and the error goes on), the TABLES are announced as changed and every open dataset and
// query of the module is read again, pending inserts cancelled.
void bulkRun(DataModule& dm, const QStringList& tables, const std::function<void()>& body);

} // namespace records
