#include "records/bulkrun.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "records/datamodule.h"

namespace records {

void bulkRun(DataModule& dm, const QStringList& tables, const std::function<void()>& body)
{
    const auto sets = dm.allDatasets();
    for (const auto& entry : sets)
        if (entry.second->isEditing())
            entry.second->post();
    db::Connection& conn = dm.connection();
    auto reread = [&] {
        for (const auto& entry : sets)
            if (entry.second->isEditing()) {
                try {
                    entry.second->cancel();
                } catch (...) {
                }
            }
        for (const QString& t : tables)
            conn.notifyChanged(t);
        for (const auto& entry : sets)
            if (entry.second->isActive()) {
                try {
                    entry.second->refresh();
                } catch (...) {
                    // A dataset that cannot be read again shows its old rows; the command's
                    // own outcome is what the user is told.
                }
            }
    };
    try {
        db::Transaction transaction(conn);
        body();
        transaction.commit();
    } catch (...) {
        reread();
        throw;
    }
    reread();
}

} // namespace records
