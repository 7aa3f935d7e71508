// Two programs on one data folder: the first keeps its database locks through a file dialog,
// so a second program that opens and closes the folder cannot take the live write-ahead log
// away, and a cooperative made afterwards survives a kill.
#include "support/dblocks.h"

#include "db/dataset.h"
#include "payout/iban.h"
#include "payout/ibanconvert.h"
#include "records/cooperatives.h"
#include "records/datamodule.h"
#include "ui/progress.h"

#include "fixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <csignal>
#include <iostream>
#include <string>

namespace {

const char* kChildFolder = "HM_LOCKS_CHILD_FOLDER";
const char* kChildSql = "HM_LOCKS_CHILD_SQL";
const char* kChildHold = "HM_LOCKS_CHILD_HOLD";

// Reads lines of P until one equals WANT; false on a timeout or the end of P.
bool waitForLine(QProcess& p, const QByteArray& want)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        while (p.canReadLine())
            if (p.readLine().trimmed() == want)
                return true;
        if (p.state() != QProcess::Running)
            return false;
        p.waitForReadyRead(200);
    }
    return false;
}

bool holdsCooperative(const QString& folder, const QString& nr)
{
    db::Connection c;
    c.open(folder);
    db::Statement st(c, QStringLiteral("SELECT count(*) FROM Jagd WHERE IDJagd = ?"));
    st.bindText(1, nr);
    return st.step() && st.int64(0) == 1;
}

// Another program on FOLDER: runs SQL and ends, or with HOLD keeps its transaction open
// (the write lock taken) until told to commit.
class OtherProgram {
public:
    OtherProgram(const QString& folder, const QString& sql, bool hold)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder);
        env.insert(QString::fromLatin1(kChildSql), sql);
        if (hold)
            env.insert(QString::fromLatin1(kChildHold), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DataFolderLocks.DISABLED_OtherProgramWriting")});
        started = p.waitForStarted() && waitForLine(p, hold ? "locked" : "done");
        if (!hold)
            p.waitForFinished();
    }
    bool commit()
    {
        p.write("go\n");
        const bool done = waitForLine(p, "done");
        p.waitForFinished();
        return done && p.exitCode() == 0;
    }
    QProcess p;
    bool started = false;
};

// A window of this program becomes active.
void activateWindow()
{
    QWidget w;
    QEvent e(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&w, &e);
}

QString stored(const QString& folder, const QString& column, const QString& owner)
{
    db::Connection c;
    c.open(folder);
    db::Statement st(c, QStringLiteral("SELECT %1 FROM Besitzer WHERE IDBesitzer = ?").arg(column));
    st.bindText(1, owner);
    return st.step() ? st.text(0) : QStringLiteral("<kein Eigentümer>");
}

// A small data folder open in this program, on its first owner.
class TwoPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        dm.open(folder);
        owners.first();
        id = owners.fieldByName("IDBesitzer").asString();
    }

    std::unique_ptr<QTemporaryDir> dir = testing_support::makeDataFolder(10);
    const QString folder = dir->path();
    records::DataModule dm;
    db::Table& owners = *dm.BESITZER_TT;
    QString id;
};

TEST_F(TwoPrograms, SeeEachOthersCommitsAtActivationEditAndRefresh)
{
    ASSERT_FALSE(id.isEmpty());
    (void)owners.fieldByName("Name").asString();
    QSignalSpy changed(&dm.connection(), &db::Connection::tableChanged);

    // The card shows the owner's row; the other program renames him; this program's window
    // becomes active: the card and the grids of the owners see it.
    ASSERT_TRUE(OtherProgram(folder, QStringLiteral("UPDATE Besitzer SET Name = 'Fremd' WHERE IDBesitzer = '%1'").arg(id), false).started);
    activateWindow();
    EXPECT_EQ(owners.fieldByName("Name").asString(), "Fremd");
    QStringList tables;
    for (const auto& args : changed)
        tables << args.at(0).toString();
    EXPECT_TRUE(tables.contains("Besitzer", Qt::CaseInsensitive));

    // Without an activation, an edit starts from the stored row and writes only its own change.
    ASSERT_TRUE(OtherProgram(folder, QStringLiteral("UPDATE Besitzer SET Name = 'Fremd 2', Ort = 'Fremdort' WHERE IDBesitzer = '%1'").arg(id), false).started);
    owners.edit();
    EXPECT_EQ(owners.fieldByName("Name").asString(), "Fremd 2");
    owners.fieldByName("Vorname").setAsString("Eigen");
    owners.post();
    EXPECT_EQ(stored(folder, "Name", id), "Fremd 2");
    EXPECT_EQ(stored(folder, "Ort", id), "Fremdort");
    EXPECT_EQ(stored(folder, "Vorname", id), "Eigen");

    // The IBAN command works on the bank connection the other program stored.
    ASSERT_TRUE(OtherProgram(folder, QStringLiteral("UPDATE Besitzer SET Konto = '1234567890', Blz = '37040044' WHERE IDBesitzer = '%1'").arg(id), false).started);
    ui::SilentProgress progress;
    payout::IbanConversion(dm).convert(true, progress);
    EXPECT_EQ(stored(folder, "IBAN", id), payout::CreateIBAN("1234567890", "37040044"));
    EXPECT_EQ(owners.fieldByName("IBAN").asString(), payout::CreateIBAN("1234567890", "37040044"));
}

TEST_F(TwoPrograms, AWriteWaitsForTheOtherAndKeepsTheEditInProgress)
{

    // The other program's long command holds the write lock: the post waits, then says so,
    // and the edit stays as typed.
    OtherProgram other(folder, QStringLiteral("UPDATE Besitzer SET Ort = 'Fremdort' WHERE IDBesitzer = '%1'").arg(id), true);
    ASSERT_TRUE(other.started);
    owners.edit();
    owners.fieldByName("Name").setAsString("Eigen");
    try {
        owners.post();
        ADD_FAILURE() << "post went through the other program's lock";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.code(), db::ErrorCode::Busy);
        EXPECT_TRUE(e.message().contains("Die Datentabellen sind gesperrt")) << e.message().toStdString();
    }
    EXPECT_EQ(owners.state(), db::DatasetState::Edit);
    EXPECT_EQ(owners.fieldByName("Name").asString(), "Eigen");
    // A command of many rows is refused whole.
    ui::SilentProgress progress;
    EXPECT_THROW(payout::IbanConversion(dm).convert(true, progress), db::Error);
    ASSERT_TRUE(other.commit());

    // The other's commit is noticed while the edit goes on; the edit is kept and its post
    // leaves the other's change alone.
    activateWindow();
    EXPECT_EQ(owners.state(), db::DatasetState::Edit);
    EXPECT_EQ(owners.fieldByName("Name").asString(), "Eigen");
    owners.post();
    EXPECT_EQ(stored(folder, "Name", id), "Eigen");
    EXPECT_EQ(stored(folder, "Ort", id), "Fremdort");
}

TEST(DataFolderLocks, SurviveAFileDialogASecondProgramAndAKill)
{
    auto dir = testing_support::makeDataFolder(10);
    const QString folder = dir->path();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DataFolderLocks.DISABLED_ProgramHoldingTheFolder")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(waitForLine(child, "ready"));

    // A second program opens the folder, reads and ends.
    {
        db::Connection second;
        second.open(folder);
        EXPECT_TRUE(second.hasTable(QStringLiteral("Jagd")));
        second.exec(QStringLiteral("SELECT count(*) FROM Jagd"));
    }
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("tables.db-wal"))));

    child.write("go\n");
    ASSERT_TRUE(waitForLine(child, "done"));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    EXPECT_TRUE(holdsCooperative(folder, QStringLiteral("777")));
}

// The program of the test above, run as a child process: opens the folder, shows the file
// dialogs on it, then makes cooperative 777 when told and waits to be killed.
TEST(DataFolderLocks, DISABLED_ProgramHoldingTheFolder)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    ASSERT_FALSE(folder.isEmpty());
    records::DataModule dm;
    dm.open(folder);
    // Every kind of file dialog of the program, on the data folder.
    for (int kind = 0; kind < 3; ++kind) {
        testsupport::DialogSeen seen;
        testsupport::closeFileDialogWhenListed(folder, &seen);
        if (kind == 0)
            ui::dialogs().saveFile(QStringLiteral("Hegemark - Datenexport"), folder, QStringLiteral("Excel-Datei (*.xlsx)"));
        else if (kind == 1)
            ui::dialogs().openFile(QStringLiteral("Öffnen"), folder, QStringLiteral("Alle Dateien (*)"));
        else
            ui::dialogs().folder(QStringLiteral("Hegemark"), folder);
        ASSERT_TRUE(seen.shown);
    }
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    {
        ui::ScriptedDialogs d;
        d.answer(QStringLiteral("777"));
        ASSERT_TRUE(records::Cooperatives(dm).newCooperative(QStringLiteral("Jagd-Nr.:")));
    }
    std::cout << "done" << std::endl;
    for (;;)
        QThread::sleep(1);
}

// The other program of the tests above, run as a child process.
TEST(DataFolderLocks, DISABLED_OtherProgramWriting)
{
    db::Connection c;
    c.open(qEnvironmentVariable(kChildFolder));
    const bool hold = qEnvironmentVariableIsSet(kChildHold);
    if (hold) {
        c.beginTransaction();
        c.exec(qEnvironmentVariable(kChildSql));
        std::cout << "locked" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        c.commit();
    } else {
        c.exec(qEnvironmentVariable(kChildSql));
    }
    std::cout << "done" << std::endl;
}

} // namespace
