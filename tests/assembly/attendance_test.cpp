// Attendance bookkeeping, proxies and the vote count.
#include "env.h"

#include "db/filter.h"

#include <gtest/gtest.h>

using assembly_test::Env;

namespace {

// Each test starts from the standard fixture with cooperative 101 taken over. The recorded dialogs
// are cleared so that a test sees only its own messages.
struct Prepared : Env {
    assembly::Assembly* as = nullptr;
    Prepared()
    {
        standard();
        as = &open();
        // EXPECT_TRUE is used because googletest's fatal assertions cannot be used in a
        // constructor.
        EXPECT_TRUE(prepare({"101"}));
        dialogs.clear();
    }
    // Reads the four totals from Stamm as text, with the two percentages at four decimals, so the
    // expected strings compare exactly.
    QStringList totals()
    {
        return {QString::number(stamm("VersEigentuemerA")), QString::number(stamm("VerFlaecheA")),
                QString::number(stamm("VerEigentuemerAP"), 'f', 4), QString::number(stamm("VerFlaecheAP"), 'f', 4)};
    }
};

} // namespace

TEST(AssemblyAttendance, TotalsMoveOnlyOnRealChanges)
{
    // Each step names a call and the four totals expected after it: the owner count, the area, and
    // their percentages of 6 owners and 5375 m². A repeated call, or a proxy for an owner who is
    // already present, must leave the totals as they were.
    struct Step { const char* what; QString key; int action; QStringList totals; };
    enum { Present, Absent, Proxy };
    // 6 owners, 5375 m² in all; 10001 has 3500 m², 10002 700 m².
    const Step steps[] = {
        {"10001 present", "10001", Present, {"1", "3500", "16.6667", "65.1163"}},
        {"10001 present again", "10001", Present, {"1", "3500", "16.6667", "65.1163"}},
        {"proxy of a present owner", "10001", Proxy, {"1", "3500", "16.6667", "65.1163"}},
        {"10002 present", "10002", Present, {"2", "4200", "33.3333", "78.1395"}},
        {"10001 absent", "10001", Absent, {"1", "700", "16.6667", "13.0233"}},
        {"10001 absent again", "10001", Absent, {"1", "700", "16.6667", "13.0233"}},
        {"empty key's row present", "", Present, {"2", "775", "33.3333", "14.4186"}},
        {"10002 absent", "10002", Absent, {"1", "75", "16.6667", "1.3953"}},
        {"empty key absent", "", Absent, {"0", "0", "0.0000", "0.0000"}},
    };
    // For example, 10002 present after 10001 gives 2 owners and 3500 + 700 = 4200 m², which is
    // 33.3333 and 78.1395 percent. The empty key's two rows then add 50 + 25 = 75 m² as one more
    // owner.
    Prepared e;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.action == Proxy)
            ASSERT_TRUE(e.as->setProxy(s.key, "Hans Vogt", "liegt vor"));
        else
            ASSERT_TRUE(e.as->setPresent(s.key, s.action == Present));
        // Every call must leave bookkeepingArmed false.
        EXPECT_FALSE(e.as->bookkeepingArmed());
        EXPECT_EQ(e.totals(), s.totals);
        // Every parcel row carries its owner's attendance.
        EXPECT_EQ(e.rows("SELECT COUNT(*) FROM versammlung v JOIN BesitzerBrief b USING (IDBesitzer) "
                         "WHERE coalesce(v.Anwesend, 0) <> coalesce(b.Anwesend, 0)"),
                  QStringList{"0"});
    }
}

TEST(AssemblyAttendance, ProxyReachesAllRowsOfPresentOwners)
{
    Prepared e;
    ASSERT_TRUE(e.as->setProxy("10001", "Hans Vogt", "liegt vor"));
    // Absent: the proxy stands on the first parcel row only.
    EXPECT_EQ(e.rows("SELECT IDFlur, Vertreter, Vollmacht FROM versammlung WHERE IDBesitzer = '10001' "
                     "ORDER BY rowid"),
              QStringList({"20001|Hans Vogt|liegt vor", "20002||", "20003||"}));
    EXPECT_EQ(e.totals()[0], "0");
    // Becoming present copies the proxy to all three rows. Becoming absent again keeps it there,
    // while Anwesend goes back to 0.
    ASSERT_TRUE(e.as->setPresent("10001", true));
    EXPECT_EQ(e.rows("SELECT Vertreter, Vollmacht, Anwesend FROM versammlung WHERE IDBesitzer = '10001'"),
              QStringList(3, "Hans Vogt|liegt vor|1"));
    ASSERT_TRUE(e.as->setPresent("10001", false));
    EXPECT_EQ(e.rows("SELECT Vertreter, Vollmacht, Anwesend FROM versammlung WHERE IDBesitzer = '10001'"),
              QStringList(3, "Hans Vogt|liegt vor|0"));
    // The owner list's lookups show the proxy.
    ASSERT_TRUE(e.as->findOwner("10001"));
    // findOwner positions BesitzerBrief_tt on that owner, so the field is read from the owner's
    // row.
    EXPECT_EQ(e.as->BesitzerBrief_tt->fieldByName("Vertreter").asString(), "Hans Vogt");
}

TEST(AssemblyAttendance, DialogFiguresAndMisses)
{
    Prepared e;
    ASSERT_TRUE(e.as->findOwner("10001"));
    const assembly::Assembly::OwnerParcels p = e.as->showOwner();
    // 10001's parcels in 101 add up to 1000 + 2500 + 0 = 3500 m²; its parcel 20011 in 102 is not
    // counted.
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.area, 3500);
    EXPECT_EQ(e.as->Rech_tt->recordCount(), 3);
    EXPECT_EQ(e.as->VERSAMMLUNG_tt->fieldByName("IDFlur").asString(), "20001");
    e.as->closeOwner();
    // A key that is not in the list moves nothing and writes nothing.
    const QByteArray before = e.hash();
    // The keys are a prefix, a wildcard, a quote and an unknown number, so neither a match by
    // prefix or pattern nor a quote in the key may reach a row.
    for (const QString& key : {QString("1000"), QString("1000*"), QString("10001\""), QString("77777")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(e.as->setPresent(key, true));
        EXPECT_FALSE(e.as->setVote(key, "Ja"));
        EXPECT_FALSE(e.as->setProxy(key, "X", "liegt vor"));
    }
    // The hash covers the whole folder, so it shows that no table was written.
    EXPECT_EQ(e.hash(), before);
    // A vote alone does not run the bookkeeping.
    ASSERT_TRUE(e.as->setVote("10002", "Nein"));
    EXPECT_EQ(e.totals()[0], "0");
}

TEST(AssemblyVotes, CountByArea)
{
    struct Case {
        const char* name;
        QString voteB;          // 10002 (700 m², present)
        QString voteC;          // 10003 (300 m², absent)
        QStringList results;    // Ja count/area/%, Nein ..., Ent ...
        QString message;
    };
    const QString done = "Abstimmunsergebnis neu berechnet !";
    const QString missing = "Es sind noch nicht alle Stimmen erfasst worden ! Ergebnis daher nicht korrekt !";
    // 10001 (3500 m², present) votes Ja; present area 4200.
    const Case cases[] = {
        {"absent owner's vote counts", "Nein", "Ja", {"2", "3800", "90.4762", "1", "700", "16.6667", "0", "0", "0.0000"}, done},
        {"present owner without vote", "", "Ja", {"2", "3800", "90.4762", "0", "0", "0.0000", "0", "0", "0.0000"}, missing},
        {"absent owner without vote", "Enthalten", "", {"1", "3500", "83.3333", "0", "0", "0.0000", "1", "700", "16.6667"}, done},
        {"lower case is no vote", "ja", "", {"1", "3500", "83.3333", "0", "0", "0.0000", "0", "0", "0.0000"}, done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Percentages are taken of the present area, 3500 + 700 = 4200 m². Ja with 3800 m² gives
        // 90.4762 percent and Nein with 700 m² gives 16.6667, so the absent owner's 300 m² count
        // in the votes but not in the base.
        Prepared e;
        ASSERT_TRUE(e.as->setPresent("10001", true));
        ASSERT_TRUE(e.as->setPresent("10002", true));
        ASSERT_TRUE(e.as->setVote("10001", "Ja"));
        ASSERT_TRUE(e.as->setVote("10002", c.voteB));
        ASSERT_TRUE(e.as->setVote("10003", c.voteC));
        // Counting twice must give the same figures and message, so the second run must not add to
        // the first.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(e.as->countVotes(), c.message);
            EXPECT_EQ(e.dialogs.last(), c.message);
            QStringList r;
            for (const char* f : {"VersJaAnzahl", "VersJaFlaeche", "VerJaProzent", "VersNeinAnzahl", "VersNeinFlaeche",
                                  "VerNeinProzent", "VersEntAnzahl", "VersEntFlaeche", "VersEntProzent"})
                r << (QByteArray(f).endsWith("Prozent") ? QString::number(e.stamm(f), 'f', 4)
                                                        : QString::number(e.stamm(f)));
            EXPECT_EQ(r, c.results) << "run " << run;
        }
    }
}

TEST(AssemblyVotes, FirstParcelRowCarriesTheCurrentVote)
{
    Prepared e;
    ASSERT_TRUE(e.as->setVote("10001", "Ja"));
    ASSERT_TRUE(e.as->setVote("10002", "Nein"));
    e.as->countVotes();
    // The assembly rows hold only the entitled parcels, so 10002's vote stands on 20005 and not on
    // the non-entitled 20004.
    EXPECT_EQ(e.rows("SELECT IDFlur, Stimme FROM versammlung WHERE Stimme <> '' ORDER BY IDFlur"),
              QStringList({"20001|Ja", "20005|Nein"}));
    // A vote taken back or made invalid leaves no stale vote behind.
    ASSERT_TRUE(e.as->setVote("10001", ""));
    ASSERT_TRUE(e.as->setVote("10002", "nein"));
    e.as->countVotes();
    EXPECT_EQ(e.rows("SELECT COUNT(*) FROM versammlung WHERE Stimme <> ''"), QStringList{"0"});
    EXPECT_EQ(e.stamm("VersJaAnzahl"), 0);
    EXPECT_EQ(e.stamm("VerJaProzent"), 0) << "no present area: no division";
}

TEST(AssemblyVotes, FilterOfTheListLimitsTheCount)
{
    Prepared e;
    ASSERT_TRUE(e.as->setVote("10001", "Ja"));
    ASSERT_TRUE(e.as->setVote("10002", "Ja"));
    e.as->BesitzerBrief_tt->setColumnFilter(
        db::FilterExpr::compare("Ort", db::FilterExpr::Op::Equal, QStringLiteral("München")));
    // Only 10002 has Ort München, so the filter leaves just its 700 m² Ja in the count.
    e.as->countVotes();
    EXPECT_EQ(e.stamm("VersJaAnzahl"), 1);
    EXPECT_EQ(e.stamm("VersJaFlaeche"), 700);
}
