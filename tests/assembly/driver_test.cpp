// hegemark-run assembly: steps, JSON, exit codes.
#include "env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

using assembly_test::Env;

namespace {

struct Result {
    int code = -1;
    QJsonObject json;
    QString err;
};

// Runs HM_RUN with "assembly" before ARGS and waits up to two minutes. Standard output is parsed
// as one JSON object, which comes out empty when the output is not valid JSON.
Result runDriver(const QStringList& args)
{
    QProcess p;
    p.start(HM_RUN, QStringList{"assembly"} + args);
    p.waitForFinished(120000);
    Result r;
    r.code = p.exitCode();
    r.json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Dumps every column of the three assembly tables in rowid order into one flat list, so two dumps
// are equal only when those tables match row for row.
QStringList assemblyState(const QString& folder)
{
    db::Connection c;
    c.open(folder);
    QStringList out;
    for (const char* t : {"versammlung", "BesitzerBrief", "Stamm"}) {
        db::Statement st(c, QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(t)));
        while (st.step())
            for (int i = 0; i < st.columnCount(); ++i)
                out << st.text(i);
    }
    return out;
}

} // namespace

TEST(AssemblyDriver, StepsAndExitCodes)
{
    Env e;
    e.standard();
    const QString f = e.folder();
    {
        SCOPED_TRACE("a whole assembly");
        // One run chains a whole assembly. The single Ja of the only vote gives 100 percent, and
        // the list holds 9 assembly rows and 6 owners.
        const Result r = runDriver({f, "--coop", "101", "--prepare", "--present", "10001", "--proxy", "10001", "Hans Vogt",
                                    "liegt vor", "--vote", "10001", "Ja", "--count", "--current", "10001", "--print",
                                    "stimmzettel-einzeln", e.path("s.pdf"), "--mailmerge", e.path("m.xlsx")});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.json["stamm"].toObject().size(), 18);
        EXPECT_EQ(r.json["stamm"]["VersJaAnzahl"].toDouble(), 1);
        EXPECT_EQ(r.json["stamm"]["VerJaProzent"].toDouble(), 100);
        EXPECT_EQ(r.json["rows"]["versammlung"].toInt(), 9);
        EXPECT_EQ(r.json["rows"]["BesitzerBrief"].toInt(), 6);
        EXPECT_EQ(r.json["messages"].toArray().last().toString(), "Abstimmunsergebnis neu berechnet !");
        EXPECT_EQ(r.json["files"][0]["pages"].toInt(), 1);
        EXPECT_EQ(r.json["files"][1]["rows"].toInt(), 6);
    }
    struct Case { const char* name; QStringList args; int code; QString err; };
    // Exit code 2 marks a bad command line and 1 a refused step; the error output must contain the
    // given text.
    const Case cases[] = {
        {"unknown step", {f, "--frobnicate"}, 2, "Aufruf"},
        {"missing argument", {f, "--vote", "10001"}, 2, "Aufruf"},
        {"unknown print", {f, "--print", "plakat", "x.pdf"}, 2, "Aufruf"},
        {"prefix of a cooperative", {f, "--coop", "10"}, 1, "Jagdgenossenschaft „10“"},
        {"owner not in the list", {f, "--present", "1000*"}, 1, "Eigentümer „1000*“"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = e.hash();
        const QStringList assemblyBefore = assemblyState(f);
        const Result r = runDriver(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        // A usage error touches nothing; a refused step leaves the assembly as it was (the
        // choice of cooperatives starts anew with the first --coop).
        if (c.code == 2) {
            EXPECT_EQ(e.hash(), before);
        }
        EXPECT_EQ(assemblyState(f), assemblyBefore);
    }
}
