// hegemark-run records with the parcel card, cooperative and check steps: arguments taken
// by the step table, the one answer of --no, JSON per step and the exit codes.
#include "fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs the hegemark-run executable (path from HM_RUN) on a generated data folder with a list of
// records steps, then checks the exit code, the JSON object printed for each step and the rows
// left in the folder. runDriver gathers the exit code and the "steps" array of one process. one
// reads the first column of a query through a new db::Connection, so each check sees what the
// driver committed. Exit code 0 goes with every step done, 1 with a refused or failed step, and 2
// with a step list rejected before anything runs. A contentHash taken before a refused run and
// compared after it shows that the folder was not written.
struct DriverRun {
    // Stays -1 when the process does not finish in time, so a hung run also fails the exit-code
    // checks.
    int exitCode = -1;
    // The top-level "steps" array of the driver's output, one object per step that ran; it is
    // empty when stdout is not a JSON object.
    QJsonArray steps;
};

// Starts the driver as "records <folder> <steps...>" and waits up to 120 seconds. On a timeout it
// records a non-fatal failure and returns the default run, so the caller's ASSERT on the step
// count stops the test.
DriverRun runDriver(const QString& folder, const QStringList& steps)
{
    QProcess p;
    p.start(QStringLiteral(HM_RUN), QStringList{QStringLiteral("records"), folder} + steps);
    DriverRun r;
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << "hegemark-run did not finish";
        return r;
    }
    r.exitCode = p.exitCode();
    r.steps = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("steps").toArray();
    return r;
}

// Returns column 0 of the first row as text, or an empty string when the query yields no row. Each
// call opens its own connection to the folder.
QString one(const QString& folder, const QString& sql)
{
    db::Connection c;
    c.open(folder);
    db::Statement st(c, sql);
    return st.step() ? st.text(0) : QString();
}

} // namespace

TEST(RecordsDriver, CardAndCheckSteps)
{
    auto dir = testing_support::makeDataFolder(40);
    const QString f = dir->path();
    // Takes the lowest parcel id that has a master link, then that master, then an owner with no
    // link to the parcel, so that replace has a real change to make.
    const QString parcel = one(f, "SELECT IDFlur FROM FlurBesitzer WHERE Master = 1 ORDER BY IDFlur LIMIT 1");
    const QString master = one(f, QStringLiteral("SELECT IDBesitzer FROM FlurBesitzer WHERE Master = 1 AND IDFlur = '%1'").arg(parcel));
    const QString other = one(f, QStringLiteral("SELECT IDBesitzer FROM Besitzer WHERE IDBesitzer NOT IN "
                                                "(SELECT IDBesitzer FROM FlurBesitzer WHERE IDFlur = '%1') LIMIT 1").arg(parcel));
    // An empty parcel means the folder has no master link, and every later step would test
    // nothing.
    ASSERT_FALSE(parcel.isEmpty());

    // Yes to every question: the new owner replaces the master; unmaster takes no owner here.
    DriverRun r = runDriver(f, {"check", "card", parcel, "replace", other, "card", parcel, "unmaster", "check"});
    EXPECT_EQ(r.exitCode, 0);
    // Four steps: check, card with replace (parcel, action, owner: three args), card with unmaster
    // (two args), check. The step table decides how many arguments each step takes.
    ASSERT_EQ(r.steps.size(), 4);
    EXPECT_EQ(r.steps[1].toObject().value("parcelOwner").toString(), other);
    EXPECT_EQ(r.steps[1].toObject().value("args").toArray().size(), 3);
    EXPECT_EQ(r.steps[2].toObject().value("args").toArray().size(), 2);
    EXPECT_EQ(r.steps[2].toObject().value("parcelOwner").toString(), "");
    EXPECT_TRUE(r.steps[3].toObject().value("ok").toBool());
    // The old master's link row is gone from FlurBesitzer.
    EXPECT_EQ(one(f, QStringLiteral("SELECT COUNT(*) FROM FlurBesitzer WHERE IDFlur = '%1' AND IDBesitzer = '%2'").arg(parcel, master)), "0");

    // --no answers the question No: nothing is deleted and the step counts as refused.
    const QByteArray hash = testing_support::contentHash(f);
    // --no comes before the steps and answers every question of this run with No.
    r = runDriver(f, {"--no", "card", parcel, "remove", other});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.steps.size(), 1);
    // The refused step still reports the question it asked as its first message, with zero
    // affected rows.
    EXPECT_EQ(r.steps[0].toObject().value("messages").toArray().at(0).toString(), "Eigentümerzuordnung löschen ?");
    EXPECT_EQ(r.steps[0].toObject().value("rows").toInt(), 0);
    EXPECT_EQ(testing_support::contentHash(f), hash);

    // A number too long for the key column is refused with its message.
    r = runDriver(f, {"coop-new", "12345678901", "card", "kein-flurstueck", "close"});
    // Eleven digits fail the ten-character check, yet the run goes on to the card step, whose
    // unknown parcel yields an error instead of messages.
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.steps.size(), 2);
    EXPECT_EQ(r.steps[0].toObject().value("messages").toArray().last().toString(),
              "Die Jagd-Nr darf höchstens 10 Zeichen lang sein !");
    EXPECT_EQ(r.steps[1].toObject().value("error").toString(), "Flurstück \"kein-flurstueck\" nicht gefunden.");
    // Neither refused run changed the folder since the hash taken before the --no run.
    EXPECT_EQ(testing_support::contentHash(f), hash);
}

TEST(RecordsDriver, UsageErrors)
{
    // A folder with no generated rows is enough, because each list is rejected before any step
    // touches the data.
    auto dir = testing_support::makeDataFolder(0);
    // A card step with a single argument, a step missing its argument, an unknown step name and an
    // empty list each end with exit code 2.
    for (const QStringList& steps : {QStringList{"card", "10000"}, QStringList{"hunter-new"}, QStringList{"nonsense"},
                                     QStringList{}}) {
        SCOPED_TRACE(steps.join(' ').toStdString());
        EXPECT_EQ(runDriver(dir->path(), steps).exitCode, 2);
    }
}

TEST(RecordsDriver, OwnerPageSteps)
{
    auto dir = testing_support::makeDataFolder(40);
    const QString f = dir->path();
    // The owner with the most parcel links (ties go to the lowest id) is the source and the lowest
    // other owner is the target, so the transfer moves the most rows.
    const QString from = one(f, "SELECT IDBesitzer FROM FlurBesitzer GROUP BY IDBesitzer ORDER BY COUNT(*) DESC, IDBesitzer LIMIT 1");
    const QString links = one(f, QStringLiteral("SELECT COUNT(*) FROM FlurBesitzer WHERE IDBesitzer = '%1'").arg(from));
    const QString to = one(f, QStringLiteral("SELECT MIN(IDBesitzer) FROM Besitzer WHERE IDBesitzer <> '%1'").arg(from));
    const QString parcel = one(f, "SELECT MIN(IDFlur) FROM Flur");
    // GLOB is case-sensitive, so both patterns are needed to count names starting with V in either
    // case.
    const QString vNames = one(f, "SELECT COUNT(*) FROM Besitzer WHERE Name GLOB 'V*' OR Name GLOB 'v*'");

    // A letter tab filters the owners for the steps after it, as it does for the user.
    DriverRun r = runDriver(f, {"transfer", from, to, "check", "wechsel", parcel, from, "check", "owner-new", "export",
                                "cxGrid3", dir->filePath("liste"), "export", "cxGrid2", dir->filePath("b"), "--html",
                                "tab", "V"});
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.steps.size(), 8);
    EXPECT_EQ(r.steps[0].toObject().value("links").toInt(), links.toInt());
    EXPECT_TRUE(r.steps[1].toObject().value("ok").toBool()) << "the transfer keeps one master per parcel";
    EXPECT_EQ(r.steps[2].toObject().value("parcelOwner").toString(), from);
    EXPECT_TRUE(r.steps[3].toObject().value("ok").toBool());
    EXPECT_FALSE(r.steps[4].toObject().value("idBesitzer").toString().isEmpty());
    // Export appends the extension: .xlsx by default, .html with --html.
    EXPECT_EQ(r.steps[5].toObject().value("file").toString(), dir->filePath("liste.xlsx"));
    EXPECT_EQ(r.steps[5].toObject().value("exported").toInt(), 40);
    EXPECT_EQ(r.steps[6].toObject().value("file").toString(), dir->filePath("b.html"));
    EXPECT_EQ(r.steps[7].toObject().value("owners").toInt(), vNames.toInt());
    // After transfer and wechsel, the source owner's only remaining links are to the one parcel
    // handed back.
    EXPECT_EQ(one(f, QStringLiteral("SELECT COUNT(*) FROM FlurBesitzer WHERE IDBesitzer = '%1'").arg(from)),
              one(f, QStringLiteral("SELECT COUNT(*) FROM FlurBesitzer WHERE IDFlur = '%1' AND IDBesitzer = '%2'").arg(parcel, from)));

    // Answered No, and a transfer without a second owner: nothing changes.
    const QByteArray hash = testing_support::contentHash(f);
    // Under --no the first transfer is declined. The second names an owner that does not exist and
    // fails with an error instead of a question.
    r = runDriver(f, {"--no", "transfer", to, from, "transfer", to, "keiner"});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.steps.size(), 2);
    EXPECT_FALSE(r.steps[0].toObject().value("ok").toBool());
    EXPECT_EQ(r.steps[1].toObject().value("error").toString(), "Eigentümer \"keiner\" nicht gefunden.");
    EXPECT_EQ(testing_support::contentHash(f), hash);
}
