// The cadastre folder's import: each input becomes a small cadastre folder (its tables with
// the rows the input describes, values of any SQLite type as another program may store them),
// then the import runs in replace mode against one data folder, answered Yes to both questions.
//
// Input: lines; the first character picks the table (B Besitzer, A ALBImport, G Gemarkung,
// E EigenFlur, I idBesitzer, else Eigentuemer), the rest are tab-separated values in the
// table's column order: "~" is NULL, "#x" a real number, "%x" an integer, anything else text.
#include "fuzzmain.h"

#include "data/tables.h"
#include "db/connection.h"
#include "exchange/cadastreimport.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct Env {
    QTemporaryDir dataDir, work;
    QString emptyCadastre;
    ui::ScriptedDialogs dialogs;
    records::DataModule dm;
    std::unique_ptr<records::RecordOperations> ops;

    Env()
    {
        data::createDataFolder(dataDir.path());
        records::openDataFolder(dm, dataDir.path());
        ops = std::make_unique<records::RecordOperations>(dm);
        ops->installEvents();
        payout::installLeaseValidators(dm);
        // The empty cadastre folder is made once and copied for every input.
        emptyCadastre = QDir(work.path()).filePath(QStringLiteral("leer"));
        QDir().mkpath(emptyCadastre);
        data::createCadastreFolder(emptyCadastre);
    }
};

Env& environment()
{
    static Env env;
    return env;
}

const db::TableDef* tableFor(QChar c)
{
    const char* name = c == u'B' ? "Besitzer" : c == u'A' ? "ALBImport" : c == u'G' ? "Gemarkung"
                     : c == u'E' ? "EigenFlur" : c == u'I' ? "idBesitzer" : "Eigentuemer";
    for (const db::TableDef& t : data::cadastreTables())
        if (t.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

} // namespace

// The data folder is made before the first input, so that no input is charged for it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Env& env = environment();
    const QString folder = QDir(env.work.path()).filePath(QStringLiteral("kataster"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString dbName = db::Connection::fileName();
    if (!QFile::copy(QDir(env.emptyCadastre).filePath(dbName), QDir(folder).filePath(dbName)))
        std::abort();
    {
        db::Connection c;
        c.open(folder);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
        int lines = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.isEmpty() || ++lines > 200)
                continue;
            const db::TableDef* t = tableFor(line[0]);
            if (!t)
                continue;
            const QStringList values = line.mid(1).split(QLatin1Char('\t'));
            const int n = int(std::min<qsizetype>(values.size(), qsizetype(t->columns.size())));
            QStringList cols, marks;
            for (int i = 0; i < n; ++i) {
                cols << QLatin1Char('"') + t->columns[size_t(i)].name + QLatin1Char('"');
                marks << QStringLiteral("?");
            }
            db::Statement st(c, QStringLiteral("INSERT INTO \"%1\"(%2) VALUES(%3)")
                                    .arg(t->name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            for (int i = 0; i < n; ++i) {
                const QString& v = values[i];
                if (v == QLatin1String("~"))
                    st.bindNull(i + 1);
                else if (v.startsWith(QLatin1Char('#')))
                    st.bindDouble(i + 1, v.mid(1).toDouble());
                else if (v.startsWith(QLatin1Char('%')))
                    st.bindInt64(i + 1, v.mid(1).toLongLong());
                else
                    st.bindText(i + 1, v);
            }
            try {
                st.run();
            } catch (const db::Error&) {
                // A constraint of our own table definition; the cadastre program has none.
            }
        }
    }
    try {
        exchange::CadastreImport import(env.dm);
        import.setFolder(folder);
        env.dialogs.answerYes();
        env.dialogs.answerYes();
        import.run(exchange::ImportMode::Replace);
    } catch (const db::Error& e) {
        fuzz::expectMessage(e.message());
    }
    env.dialogs.clear();
    return 0;
}
