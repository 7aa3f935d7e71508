/*
 * Gives each test its own data folder with the requested number of parcels, opened into a
 * DataModule the way the program opens it, with the record events installed and every progress
 * value of the settings commands kept in order. Members are built in declaration order, so the
 * folder exists before freshProcess and openDataFolder run, and ops and commands receive dm only
 * after it is built. dir is destroyed last, after dm.
 */
#pragma once
// A data folder opened as the program opens it, with the settings commands and scripted dialogs.
#include "records/fixture.h"

#include "exchange/bulk.h"
#include "exchange/settings.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/recordops.h"

#include <QDir>
#include <memory>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace exchange_test {

struct Env {
    std::unique_ptr<QTemporaryDir> dir;
    ui::ScriptedDialogs dialogs;
    records::DataModule dm;
    records::RecordOperations ops{dm};
    exchange::SettingsCommands commands{dm};
    std::vector<int> progress;

    explicit Env(int parcels = 40) : dir(testing_support::makeDataFolder(parcels))
    {
        testing_support::freshProcess();
        records::openDataFolder(dm, dir->path());
        ops.installEvents();
        commands.onProgress = [this](int v) { progress.push_back(v); };
    }
    QString folder() const { return dir->path(); }
    QString path(const QString& name) const { return QDir(dir->path()).filePath(name); }
    db::Connection& conn() { return dm.connection(); }
    qint64 count(const QString& table) { return exchange::rowCount(conn(), table); }
    QString text(const QString& sql)
    {
        db::Statement st(conn(), sql);
        // An empty result gives a null QString.
        return st.step() ? st.text(0) : QString();
    }
    QStringList column(const QString& sql) { return testing_support::rowTexts(conn(), sql); }
    QByteArray hash() { return testing_support::contentHash(folder()); }
};

} // namespace exchange_test
