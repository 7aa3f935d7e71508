// Start-up password, deletion of all data and the two repairs of the stored data.
#include "env.h"

#include "records/password.h"
#include "records/passwort.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace exchange_test;

namespace {

TEST(StartPassword, StoresTheHashOnlyForEqualEntries)
{
    // stored tells whether the entry is written. The cases show that entry and repeat must match
    // exactly, so case and a trailing blank both count, while two empty entries are equal and are
    // stored.
    struct Case { const char* name; const char* password; const char* repeat; bool stored; };
    const Case cases[] = {
        {"equal", "Rehbock 12", "Rehbock 12", true},
        {"differ in case", "Rehbock", "rehbock", false},
        {"differ by a blank", "Rehbock", "Rehbock ", false},
        {"both empty", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so a hash stored by an earlier case cannot carry into the next.
        Env env(0);
        db::Table& stamm = *env.dm.STAMM_TT;
        // Both values are read before the call: a refused entry must leave Registrierung as it
        // was, and neither outcome may change the Passwort switch.
        const QString before = stamm.fieldByName(QStringLiteral("Registrierung")).asString();
        const bool switchBefore = stamm.fieldByName(QStringLiteral("Passwort")).asBoolean();
        EXPECT_EQ(env.commands.storeStartPassword(QString::fromUtf8(c.password), QString::fromUtf8(c.repeat)), c.stored);
        const QString stored = env.text(QStringLiteral("SELECT Registrierung FROM Stamm"));
        if (c.stored) {
            EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral(
                          "Passwort eingetragen ! Die Passwortabfrage beim Programmstart muss aktiviert sein ! ")}));
            // checkPassword must accept the plain entry against what was stored.
            EXPECT_TRUE(records::checkPassword(QString::fromUtf8(c.password), stored));
            // The stored text must not hold the plain password. The empty case is excluded because
            // every string contains the empty string.
            EXPECT_FALSE(stored.contains(QString::fromUtf8(c.password)) && !QString::fromUtf8(c.password).isEmpty());
        } else {
            EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral(
                          "Passwort und Wiederholung verschieden. Eintrag des Passwortes nicht möglich !")}));
            EXPECT_EQ(stored, before);
        }
        EXPECT_EQ(stamm.fieldByName(QStringLiteral("Passwort")).asBoolean(), switchBefore);
    }
}

TEST(StartPassword, ThePromptAcceptsWhatWasStored)
{
    // No parcels are needed for the password tests.
    Env env(0);
    ASSERT_TRUE(env.commands.storeStartPassword(QStringLiteral("Hochsitz"), QStringLiteral("Hochsitz")));
    records::TPasswortForm prompt(&env.dm);
    // The prompt compares exactly, so the lower-case spelling of the stored word is refused with
    // the retry message.
    prompt.cxMaskEdit1->setText(QStringLiteral("hochsitz"));
    prompt.cxButton1->click();
    EXPECT_EQ(env.dialogs.last(), QStringLiteral("Passwort falsch ! Bitte versuchen Sie es noch einmal !"));
    prompt.cxMaskEdit1->setText(QStringLiteral("Hochsitz"));
    prompt.cxButton1->click();
    // After a refusal, the prompt still accepts the right word on the next click, and the test
    // expects ShutdownRequested to be "N" then.
    EXPECT_EQ(records::globals().ShutdownRequested, QStringLiteral("N"));
}

TEST(StartPassword, ThePromptCanBeSwitchedOnOnlyWithAStoredHash)
{
    Env env(0);
    // Writes a non-empty Registrierung by SQL, bypassing storeStartPassword, so the mere presence
    // of a text must not be enough for the guard. Passwort starts off.
    env.conn().exec(QStringLiteral("UPDATE Stamm SET Registrierung = 'geheim', Passwort = 0"));
    db::Table& stamm = *env.dm.STAMM_TT;
    // The table buffer is reloaded so that it sees the row changed behind its back.
    stamm.refresh();
    // The guard is installed on the loaded table before the field is edited.
    env.commands.guardPasswordSwitch();
    db::Field& on = stamm.fieldByName(QStringLiteral("Passwort"));
    stamm.edit();
    try {
        // The guard raises db::Error from the setter. Reaching the next line means the switch went
        // on unchecked.
        on.setAsBoolean(true);
        ADD_FAILURE() << "switched on without a password";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Bitte tragen Sie zuerst ein Passwort ein !"));
    }
    // A refused set leaves the field false in the edit buffer.
    EXPECT_FALSE(on.asBoolean());
    // The edit is finished with the switch off before a real password is stored.
    on.setAsBoolean(false);
    stamm.post();
    // Once a hash is stored through the command, the same setter is accepted, and the posted value
    // reaches the database as 1.
    ASSERT_TRUE(env.commands.storeStartPassword(QStringLiteral("x"), QStringLiteral("x")));
    stamm.edit();
    on.setAsBoolean(true);
    stamm.post();
    EXPECT_EQ(env.text(QStringLiteral("SELECT Passwort FROM Stamm")), QStringLiteral("1"));
}

TEST(DeleteAll, EmptiesTheThirteenTablesAfterTwoYes)
{
    // Sixty parcels, so the tables to delete hold rows and an empty table afterwards proves the
    // deletion.
    Env env(60);
    // Tables that deleteAllData must leave untouched. Their row counts are taken before the run
    // and compared after it.
    const QStringList kept = {QStringLiteral("Stamm"), QStringLiteral("Nutzart"), QStringLiteral("Bank"),
                              QStringLiteral("BLZ"), QStringLiteral("Kategori"), QStringLiteral("Oberkat"),
                              QStringLiteral("periode")};
    std::map<QString, qint64> before;
    for (const QString& t : kept)
        before[t] = env.count(t);
    ASSERT_GT(env.count(QStringLiteral("Flur")), 0);
    // Two queued Yes answers, taken in order by the two confirmation questions.
    env.dialogs.answerYes();
    env.dialogs.answerYes();
    env.commands.deleteAllData();
    EXPECT_EQ(env.dialogs.texts(), QStringList({QStringLiteral("Wollen Sie wirklich alle Daten löschen ?"),
                                                QStringLiteral("Sind Sie wirklich sicher ?")}));
    // Every table that the command lists as deleted must be empty afterwards.
    for (const QString& t : exchange::SettingsCommands::deletedTables())
        EXPECT_EQ(env.count(t), 0) << t.toStdString();
    for (const QString& t : kept)
        EXPECT_EQ(env.count(t), before[t]) << t.toStdString();
    // The grids, details and queries of the main window show the empty tables.
    EXPECT_TRUE(env.dm.FLUR_TT->isEmpty());
    EXPECT_TRUE(env.dm.FlurEigentuemer_tt->isEmpty());
    EXPECT_EQ(env.dm.BesitzerFlur_tt->recordCount(), 0);
    EXPECT_EQ(env.dm.FlurBesitzer_Q->recordCount(), 0);
}

TEST(DeleteAll, ChangesNothingOnNoOrAnError)
{
    // answers are queued in order, so a case with one answer never reaches the second question.
    // trigger adds a trigger that makes every delete from Buchung fail.
    struct Case { const char* name; std::vector<bool> answers; bool trigger; };
    const Case cases[] = {
        {"No at the first question", {false}, false},
        {"No at the second question", {true, false}, false},
        {"last table refuses", {true, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(30);
        if (c.trigger)
            env.conn().exec(QStringLiteral(
                "CREATE TRIGGER nein BEFORE DELETE ON Buchung BEGIN SELECT RAISE(ABORT, 'gesperrt'); END"));
        // The hash is taken after the trigger exists, so the trigger itself is part of the state
        // that must stay unchanged.
        const QByteArray before = env.hash();
        for (bool a : c.answers)
            env.dialogs.answer(a);
        // The failing delete comes up as db::Error. The equal hash afterwards demands that the
        // deletions made before it are undone as well.
        if (c.trigger)
            EXPECT_THROW(env.commands.deleteAllData(), db::Error);
        else
            env.commands.deleteAllData();
        EXPECT_EQ(env.hash(), before);
        // The data module still shows the parcels, so it was not emptied by a refused or failed
        // run.
        EXPECT_FALSE(env.dm.FLUR_TT->isEmpty());
    }
}

// Links as "parcel/owner/master/Eigentuemer", master "1", "0" or "" (empty).
struct LinkCase {
    const char* name;
    std::vector<const char*> links;
    std::vector<const char*> parcels;   // "IDFlur/IDBesitzer"
    std::vector<const char*> linksAfter;
    std::vector<const char*> parcelsAfter;
    // In every case here this equals the number of parcels whose IDBesitzer the run changes. Links
    // removed or reset are not counted.
    int updated;
};

// Sorted so that it lines up with the queries' ORDER BY 1. The keys in these cases are ASCII,
// where both orders agree.
QStringList strings(const std::vector<const char*>& v)
{
    QStringList out;
    for (const char* s : v)
        out << QString::fromUtf8(s);
    out.sort();
    return out;
}

TEST(MasterCheck, RepairsTheLinksOfEachParcel)
{
    // Worked example, owner keys as numbers: as text "9" sorts above "10000", but as numbers 10000
    // is higher. Its link therefore stays master, the link of 9 is set to 0, and the parcel's
    // owner changes from 9 to 10000, counted once. In the equal-numbers case, " 12" and "12" are
    // both 12, stay two owners and are ordered by text, so "12" keeps the master flag.
    const LinkCase cases[] = {
        {"two master links: the higher owner key stays master",
         {"100/10001/1/", "100/10002/1/"}, {"100/10001"},
         {"100/10001/0/", "100/10002/1/"}, {"100/10002"}, 1},
        {"one owner twice, master and plain: the plain one goes",
         {"100/10001/1/", "100/10001/0/"}, {"100/10001"},
         {"100/10001/1/"}, {"100/10001"}, 0},
        {"one owner twice, both plain: one stays",
         {"100/10001/0/", "100/10001/0/"}, {"100/"},
         {"100/10001/0/"}, {"100/"}, 0},
        {"one owner twice, both master: one stays master",
         {"100/10001/1/", "100/10001/1/"}, {"100/"},
         {"100/10001/1/"}, {"100/10001"}, 1},
        {"an empty flag becomes false, work marks are emptied",
         {"100/10001//Löschen", "100/10002/1/x"}, {"100/10002"},
         {"100/10001/0/", "100/10002/1/"}, {"100/10002"}, 0},
        {"keys that are no numbers are grouped by their text",
         {"A-1/X/1/", "A-1/Y/1/", "A-2/X/1/"}, {"A-1/", "A-2/X"},
         {"A-1/X/0/", "A-1/Y/1/", "A-2/X/1/"}, {"A-1/Y", "A-2/X"}, 1},
        {"keys that differ as text are different parcels",
         {"100/10001/1/", "0100/10002/1/"}, {"100/", "0100/"},
         {"100/10001/1/", "0100/10002/1/"}, {"100/10001", "0100/10002"}, 2},
        // Owner keys as whole numbers, every number above every key that is none; equal
        // numbers of different texts are different owners, in text order.
        {"owner keys as numbers: 10000 is above 9",
         {"100/9/1/", "100/10000/1/"}, {"100/9"},
         {"100/10000/1/", "100/9/0/"}, {"100/10000"}, 1},
        {"keys of different lengths: the highest number stays master",
         {"100/9/1/", "100/10/1/", "100/10000/1/", "100/ 12/1/", "100/12a/1/"}, {"100/"},
         {"100/ 12/0/", "100/10/0/", "100/10000/1/", "100/12a/0/", "100/9/0/"}, {"100/10000"}, 1},
        {"a blank before a number is no matter for the order",
         {"100/9/1/", "100/10/1/", "100/ 12/1/", "100/12a/1/"}, {"100/10"},
         {"100/ 12/1/", "100/10/0/", "100/12a/0/", "100/9/0/"}, {"100/ 12"}, 1},
        {"a key that is no number sorts below the numbers",
         {"100/12a/1/", "100/9/1/"}, {"100/12a"},
         {"100/12a/0/", "100/9/1/"}, {"100/9"}, 1},
        {"equal numbers of different texts stay two owners",
         {"100/ 12/1/", "100/12/1/"}, {"100/"},
         {"100/ 12/0/", "100/12/1/"}, {"100/12"}, 1},
        {"a parcel without master link keeps its owner; links without parcel stay",
         {"100/10001/0/", "999/10003/1/"}, {"100/10007"},
         {"100/10001/0/", "999/10003/1/"}, {"100/10007"}, 0},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Env env(0);
        for (const char* l : c.links) {
            // Splitting "100/10001//Löschen" on '/' gives four parts with an empty master. That
            // master is bound as NULL, so the repair meets a real NULL.
            const QStringList p = QString::fromUtf8(l).split(QLatin1Char('/'));
            db::Statement st(env.conn(), QStringLiteral("INSERT INTO FlurBesitzer (IDFlur, IDBesitzer, Master, Eigentuemer) VALUES (?1, ?2, ?3, ?4)"));
            st.bindText(1, p[0]);
            st.bindText(2, p[1]);
            if (p[2].isEmpty())
                st.bindNull(3);
            else
                st.bindInt64(3, p[2].toInt());
            st.bindText(4, p[3]);
            st.run();
        }
        // A parcel written as "100/" gets an empty owner key, not NULL.
        for (const char* f : c.parcels) {
            const QStringList p = QString::fromUtf8(f).split(QLatin1Char('/'));
            db::Statement st(env.conn(), QStringLiteral("INSERT INTO Flur (IDFlur, IDBesitzer) VALUES (?1, ?2)"));
            st.bindText(1, p[0]);
            st.bindText(2, p[1]);
            st.run();
        }
        env.commands.checkMasterLinks();
        EXPECT_EQ(env.dialogs.texts(),
                  QStringList({QStringLiteral("Datenabgleich beendet ! %1 Datensätze wurden aktualisiert !").arg(c.updated)}));
        // coalesce prints a NULL master as empty, so a NULL left in place would show in the
        // comparison.
        EXPECT_EQ(env.column(QStringLiteral("SELECT IDFlur || '/' || IDBesitzer || '/' || coalesce(Master, '') || '/' || Eigentuemer FROM FlurBesitzer ORDER BY 1")),
                  strings(c.linksAfter));
        EXPECT_EQ(env.column(QStringLiteral("SELECT IDFlur || '/' || IDBesitzer FROM Flur ORDER BY 1")), strings(c.parcelsAfter));
        // A second run finds everything in order.
        env.dialogs.clear();
        env.commands.checkMasterLinks();
        EXPECT_EQ(env.dialogs.last(), QStringLiteral("Datenabgleich beendet ! 0 Datensätze wurden aktualisiert !"));
    }
}

TEST(Denominators, TakesThreeCharactersFromLengthMinusSix)
{
    struct Case { const char* name; const char* kataster; const char* before; const char* after; };
    // Worked cases: for 19 characters, 19 − 6 = 13, and the three characters from position 13 are
    // "CDE". For 7, position 1 gives "123". For 5 the start falls below 1 and the first three are
    // taken. Two characters give both. An empty KatasterNr leaves FlurstueckZusatz alone.
    const Case cases[] = {
        {"nineteen characters", "0123456789ABCDEFGHI", "alt", "CDE"},
        {"seven characters", "1234567", "alt", "123"},
        {"eight characters", "12345678", "alt", "234"},
        {"five characters", "12345", "alt", "123"},
        {"two characters", "12", "alt", "12"},
        {"empty keeps the old value", "", "alt", "alt"},
    };
    // One folder serves all cases. Parcels get IDFlur "1" to "6" as text in case order, the key
    // the checks below look up.
    Env env(0);
    int n = 0;
    for (const Case& c : cases) {
        db::Statement st(env.conn(), QStringLiteral("INSERT INTO Flur (IDFlur, KatasterNr, FlurstueckZusatz) VALUES (?1, ?2, ?3)"));
        st.bindText(1, QString::number(++n));
        st.bindText(2, QString::fromUtf8(c.kataster));
        st.bindText(3, QString::fromUtf8(c.before));
        st.run();
    }
    // The rows came in by SQL, so FLUR_TT is refreshed to see them before the command works on it.
    env.dm.FLUR_TT->refresh();
    // Answering No to the question must leave the whole folder unchanged.
    env.dialogs.answerNo();
    const QByteArray before = env.hash();
    env.commands.fillDenominators();
    EXPECT_EQ(env.hash(), before) << "No changes nothing";
    env.dialogs.answerYes();
    env.commands.fillDenominators();
    EXPECT_EQ(env.dialogs.last(), QStringLiteral("Flurstücksnenner ergänzt !"));
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env.text(QStringLiteral("SELECT FlurstueckZusatz FROM Flur WHERE IDFlur = '%1'").arg(++n)),
                  QString::fromUtf8(c.after));
    }
    // The open table's current record shows the same value as the database, so the table is
    // reloaded after the update.
    EXPECT_EQ(env.dm.FLUR_TT->fieldByName(QStringLiteral("FlurstueckZusatz")).asString(),
              env.text(QStringLiteral("SELECT FlurstueckZusatz FROM Flur WHERE IDFlur = '%1'")
                           .arg(env.dm.FLUR_TT->fieldByName(QStringLiteral("IDFlur")).asString())));
}

TEST(Denominators, OnlyTheParcelsTheFilterShows)
{
    Env env(0);
    // Two parcels with different IDJagd; only J1 passes the filter set below.
    env.conn().exec(QStringLiteral("INSERT INTO Flur (IDFlur, IDJagd, KatasterNr) VALUES ('1', 'J1', '1234567'), ('2', 'J2', '7654321')"));
    env.dm.FLUR_TT->setFilter(QStringLiteral("IDJagd=\"J1\""));
    env.dm.FLUR_TT->setFiltered(true);
    env.dialogs.answerYes();
    env.commands.fillDenominators();
    // Only the filtered parcel 1 gets "123"; parcel 2 is left as it was.
    EXPECT_EQ(env.column(QStringLiteral("SELECT IDFlur || '/' || FlurstueckZusatz FROM Flur ORDER BY 1")),
              QStringList({QStringLiteral("1/123"), QStringLiteral("2/")}));
}

} // namespace
