// Cooperatives and hunters: the number checks of a new cooperative, deletions refused while
// parcels or hunters belong to it, hunter numbers from the counter, and one lease run per
// price edit.
#include "records/cooperatives.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "payout/lease.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/recordops.h"
#include "ui/dialogs.h"

#include "fixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using records::Cooperatives;

namespace {

// Cooperatives "7" (one parcel), "8" (one hunter) and "9" (nothing).
class CoopEnv {
public:
    CoopEnv()
    {
        records::resetGlobals();
        data::createDataFolder(tmp.path());
        dm = std::make_unique<records::DataModule>();
        dm->connectTo(tmp.path());
        db::Connection& c = dm->connection();
        data::RowWriter j(c, c.tableDef(QStringLiteral("Jagd")));
        for (const char* id : {"7", "8", "9"}) {
            j.setText("IDJagd", QString::fromLatin1(id));
            j.setMoney("PreisA", db::Money::fromRaw(100000));
            j.insert();
        }
        data::RowWriter f(c, c.tableDef(QStringLiteral("Flur")));
        f.setText("IDFlur", "10000");
        f.setText("IDJagd", "7");
        f.setFloat("FlurGroesse", 20000);
        f.setText("Preis", "A");
        f.setBool("Pachtberechtigt", true);
        f.insert();
        data::RowWriter h(c, c.tableDef(QStringLiteral("Jaeger")));
        h.setText("IDJagd", "8");
        h.setText("Name", "Jäger");
        h.insert();
        dm->OpenData();
        payout::installLeaseValidators(*dm);
        ops = std::make_unique<records::RecordOperations>(*dm);
        ops->installEvents();
        records::globals().RecalcNeeded = QStringLiteral("N");
    }

    QStringList column(const QString& sql)
    {
        QStringList out;
        db::Statement st(dm->connection(), sql);
        while (st.step())
            out << st.text(0);
        return out;
    }

    QTemporaryDir tmp;
    ui::ScriptedDialogs dialogs;
    std::unique_ptr<records::DataModule> dm;
    std::unique_ptr<records::RecordOperations> ops;
};

} // namespace

TEST(Cooperatives, NewNumber)
{
    struct Case {
        const char* name;
        QVariant answer;
        QStringList texts;
        QStringList keys;
    };
    const QStringList before{"7", "8", "9"};
    const Case cases[] = {
        {"cancelled", QVariant(), {"Jagd-Nr.:"}, before},
        {"empty", QString(""), {"Jagd-Nr.:", "Bitte vergeben Sie eine eindeutige Jagd-Nr"}, before},
        {"taken", QString("8"), {"Jagd-Nr.:", "Jagd-Nr bereits vergeben !"}, before},
        {"too long", QString("12345678901"), {"Jagd-Nr.:", "Die Jagd-Nr darf höchstens 10 Zeichen lang sein !"}, before},
        {"ten characters", QString("1234567890"), {"Jagd-Nr.:"}, {"1234567890", "7", "8", "9"}},
        {"hostile text is plain data", QString("a'\";<b>"), {"Jagd-Nr.:"}, {"7", "8", "9", "a'\";<b>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoopEnv env;
        const QByteArray hash = testing_support::contentHash(env.tmp.path());
        env.dialogs.answer(c.answer);
        EXPECT_EQ(Cooperatives(*env.dm).newCooperative(QStringLiteral("Jagd-Nr.:")), c.keys != before);
        EXPECT_EQ(env.dialogs.texts(), c.texts);
        EXPECT_EQ(env.column("SELECT IDJagd FROM Jagd ORDER BY IDJagd"), c.keys);
        if (c.keys == before)
            EXPECT_EQ(testing_support::contentHash(env.tmp.path()), hash);
        else
            EXPECT_EQ(env.dm->JAGD_TT->fieldByName("IDJagd").asString(), c.answer.toString());
    }
}

TEST(Cooperatives, Delete)
{
    struct Case {
        const char* coop;
        bool done;
        QStringList texts;
    };
    const Case cases[] = {
        {"7", false, {"Es sind noch Flurstücke zugeordnet. Löschen nicht möglich !"}},
        // Its hunters would turn up under a later cooperative of the same number.
        {"8", false, {"Es sind noch Jagdausübungsberechtigte zugeordnet. Löschen nicht möglich !"}},
        {"9", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coop);
        CoopEnv env;
        ASSERT_TRUE(env.dm->JAGD_TT->locate("IDJagd", c.coop));
        EXPECT_EQ(Cooperatives(*env.dm).deleteCooperative(), c.done);
        EXPECT_EQ(env.dialogs.texts(), c.texts);
        EXPECT_EQ(env.column(QStringLiteral("SELECT COUNT(*) FROM Jagd WHERE IDJagd = '%1'").arg(c.coop)),
                  QStringList{c.done ? "0" : "1"});
    }
}

TEST(Cooperatives, Hunters)
{
    CoopEnv env;
    Cooperatives coop(*env.dm);
    ASSERT_TRUE(env.dm->JAGD_TT->locate("IDJagd", "9"));
    ASSERT_TRUE(coop.newHunter());
    ASSERT_TRUE(coop.newHunter());
    // Numbers follow the counter, which the existing hunter of "8" started.
    EXPECT_EQ(env.column("SELECT Zaehler || '/' || JaegerNr || '/' || IDJagd FROM Jaeger ORDER BY Zaehler"),
              (QStringList{"1//8", "2/2/9", "3/3/9"}));
    EXPECT_EQ(env.dm->JAEGER_TT->fieldByName("JaegerNr").asString(), "3");

    // Deleting asks; No keeps the hunter.
    env.dialogs.answerNo();
    EXPECT_FALSE(coop.deleteHunter());
    env.dialogs.answerYes();
    EXPECT_TRUE(coop.deleteHunter());
    EXPECT_EQ(env.dialogs.texts(), (QStringList{"Datensatz wirklich löschen ?", "Datensatz wirklich löschen ?"}));
    EXPECT_EQ(env.column("SELECT Zaehler FROM Jaeger ORDER BY Zaehler"), (QStringList{"1", "2"}));

    // A cooperative without a key gets no hunter.
    env.dm->connection().exec(QStringLiteral("INSERT INTO Jagd (IDJagd) VALUES ('')"));
    env.dm->JAGD_TT->refresh();
    ASSERT_TRUE(env.dm->JAGD_TT->locate("IDJagd", ""));
    EXPECT_FALSE(coop.newHunter());
    EXPECT_EQ(env.column("SELECT COUNT(*) FROM Jaeger"), QStringList{"2"});
}

// A price edit runs the lease computation once, whether the window closes or the user asks
// for the computation.
TEST(Cooperatives, OneLeaseRunPerPriceEdit)
{
    for (const bool button : {false, true}) {
        SCOPED_TRACE(button ? "Pachtzahlung berechnen" : "closing");
        CoopEnv env;
        struct Restore {
            ~Restore() { payout::installLeaseComputation(); }
        } restore;
        int runs = 0;
        records::DataModule::setLeaseHooks({[&runs](records::DataModule&) {
                                                ++runs;
                                                records::globals().RecalcNeeded = QStringLiteral("N");
                                            },
                                            nullptr, nullptr});
        Cooperatives coop(*env.dm);
        ASSERT_TRUE(env.dm->JAGD_TT->locate("IDJagd", "7"));
        env.dm->JAGD_TT->edit();
        records::globals().RecalcNeeded = QStringLiteral("J"); // the price editor started editing
        env.dm->JAGD_TT->fieldByName("PreisB").setAsString("12,5");
        if (button)
            coop.computeLease();
        else
            coop.postPending();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(env.dm->JAGD_TT->fieldByName("PreisB").asMoney().raw, 125000);
        // Without an edit the button still computes.
        coop.computeLease();
        EXPECT_EQ(runs, 2);
    }
}
