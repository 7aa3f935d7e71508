// The start-up password: the hash and the prompt's paths.
#include "fixture.h"

#include "records/haupt.h"
#include "records/password.h"
#include "records/passwort.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace records;
using namespace testing_support;

namespace {

// The hash is 40 characters, so it fits the settings column; every call picks a new salt, so equal
// passwords give different texts, and the check ignores the trailing spaces a padded column adds.
TEST(PasswordHash, FitsTheSettingsColumnAndIsSalted)
{
    const QString a = hashPassword(QStringLiteral("Hegering"));
    const QString b = hashPassword(QStringLiteral("Hegering"));
    EXPECT_EQ(a.size(), 40);
    EXPECT_EQ(b.size(), 40);
    EXPECT_NE(a, b) << "same salt twice";
    EXPECT_FALSE(a.contains(QStringLiteral("Hegering")));
    EXPECT_TRUE(checkPassword(QStringLiteral("Hegering"), a));
    EXPECT_TRUE(checkPassword(QStringLiteral("Hegering"), b));
    EXPECT_TRUE(checkPassword(QStringLiteral("Hegering"), a + QStringLiteral("   "))) << "padded column";
    // A fixed salt gives a fixed text, so a stored value stays valid across versions.
    const QByteArray salt("\x01\x02\x03\x04\x05\x06", 6);
    EXPECT_EQ(hashPassword(QStringLiteral("Jagd"), salt), hashPassword(QStringLiteral("Jagd"), salt));
}

TEST(PasswordHash, AcceptsOnlyTheExactPassword)
{
    const QString stored = hashPassword(QStringLiteral("Grünland 7"));
    // Only the exact text passes: a different case, an added space, a missing umlaut, an empty
    // entry and a prefix are all refused; unlike stored padding, a space typed at the end counts.
    struct Case { const char* typed; bool ok; };
    const Case cases[] = {
        {"Grünland 7", true}, {"grünland 7", false}, {"Grünland 7 ", false}, {"Grunland 7", false},
        {"", false}, {"Grünland", false},
    };
    // fromUtf8 because the literals hold the "ü" as UTF-8 bytes.
    for (const Case& c : cases)
        EXPECT_EQ(checkPassword(QString::fromUtf8(c.typed), stored), c.ok) << c.typed;
}

TEST(PasswordHash, EmptyPasswordHashLetsAnEmptyEntryPass)
{
    // An empty password still gives a real hash, which is what separates it from a column that was
    // never set.
    const QString stored = hashPassword(QString());
    EXPECT_TRUE(checkPassword(QString(), stored));
    EXPECT_FALSE(checkPassword(QStringLiteral(" "), stored));
}

TEST(PasswordHash, StoredValuesThatAreNoHashMatchNothing)
{
    const QString valid = hashPassword(QStringLiteral("x"));
    const QString cases[] = {
        QString(),                              // never set
        QStringLiteral("x"),                    // the password in the clear
        valid.left(39),                         // cut
        QString(40, QLatin1Char('*')),          // not base64
        QString(valid).replace(10, 1, QLatin1Char('#')),
    };
    // Both "x" and an empty entry are refused, so a never-set or damaged column lets no entry
    // through.
    for (const QString& stored : cases) {
        EXPECT_FALSE(checkPassword(QStringLiteral("x"), stored)) << stored.toStdString();
        EXPECT_FALSE(checkPassword(QString(), stored)) << stored.toStdString();
    }
}

TEST(PasswordHash, CostsAboutFiftyMilliseconds)
{
    // Not a timing assertion: only that the cost is neither trivial nor absurd.
    QElapsedTimer t;
    t.start();
    hashPassword(QStringLiteral("probe"));
    const qint64 ms = t.elapsed();
    // The bounds are 5 ms to 5000 ms.
    EXPECT_GE(ms, 5);
    EXPECT_LE(ms, 5000);
}

// Switches the password on in the stored settings and stores the hash of "Rehbock", then snapshots
// the folder's content so the leave cases can prove nothing was written.
class PasswordPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshProcess();
        dir = makeDataFolder(10);
        execSql(dir->path(), QStringLiteral("UPDATE Stamm SET Passwort = 1, Registrierung = '%1'")
                                 .arg(hashPassword(QStringLiteral("Rehbock"))));
        before = contentHash(dir->path());
    }
    void TearDown() override { freshProcess(); }

    // Fills the field and presses OK, the path every accepting or retrying case takes.
    static void type(TPasswortForm* p, const QString& text)
    {
        p->cxMaskEdit1->setText(text);
        p->cxButton1->click();
    }

    std::unique_ptr<QTemporaryDir> dir;
    QByteArray before;
    ui::ScriptedDialogs dialogs;
};

TEST_F(PasswordPrompt, LooksAsSpecified)
{
    bool seen = false;
    // whenModal runs the callback once the prompt is shown modally, which happens while the
    // THauptForm constructor runs; the callback must leave the prompt or the constructor does not
    // return.
    whenModal<TPasswortForm>([&](TPasswortForm* p) {
        seen = true;
        EXPECT_EQ(p->windowTitle(), "Hegemark - Zugriffschutz");
        EXPECT_EQ(p->cxMaskEdit1->echoMode(), QLineEdit::Password);
        EXPECT_EQ(p->cxButton1->text(), "OK");
        EXPECT_EQ(p->cxButton2->text(), "&Abbruch");
        EXPECT_TRUE(p->isModal());
        EXPECT_FALSE(p->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(p->windowFlags() & Qt::WindowMaximizeButtonHint);
        type(p, QStringLiteral("Rehbock"));
    });
    THauptForm form(dir->path());
    EXPECT_TRUE(seen);
}

TEST_F(PasswordPrompt, CorrectPasswordStartsTheProgram)
{
    whenModal<TPasswortForm>([](TPasswortForm* p) { type(p, QStringLiteral("Rehbock")); });
    THauptForm form(dir->path());
    EXPECT_EQ(globals().ShutdownRequested, "N");
    // A correct entry shows no message at all.
    EXPECT_TRUE(dialogs.shown.empty());
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
}

TEST_F(PasswordPrompt, WrongPasswordMayBeRetriedWithoutLimit)
{
    int attempts = 0;
    whenModal<TPasswortForm>([&](TPasswortForm* p) {
        // Each wrong entry shows one info message and leaves the prompt open, five in a row,
        // before the right one is accepted.
        for (const char* wrong : {"rehbock", "", "Rehbock ", "Hirsch", "Rehbockx"}) {
            type(p, QString::fromUtf8(wrong));
            ++attempts;
            EXPECT_TRUE(p->isVisible()) << wrong;
        }
        type(p, QStringLiteral("Rehbock"));
    });
    THauptForm form(dir->path());
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(dialogs.texts(ui::ScriptedDialogs::Kind::Info),
              QStringList(5, QStringLiteral("Passwort falsch ! Bitte versuchen Sie es noch einmal !")));
    EXPECT_EQ(globals().ShutdownRequested, "N");
}

TEST_F(PasswordPrompt, EveryOtherWayOutEndsTheProgramWithoutChangingData)
{
    struct Case {
        const char* what;
        std::function<void(TPasswortForm*)> leave;
    };
    const Case cases[] = {
        {"Abbruch", [](TPasswortForm* p) { p->cxButton2->click(); }},
        {"close box", [](TPasswortForm* p) { p->close(); }},
        {"Escape", [](TPasswortForm* p) { QTest::keyClick(p, Qt::Key_Escape); }},
        {"Alt+A", [](TPasswortForm* p) { QTest::keyClick(p, Qt::Key_A, Qt::AltModifier); }},
        {"wrong, then Abbruch",
         [](TPasswortForm* p) {
             type(p, QStringLiteral("falsch"));
             p->cxButton2->click();
         }},
    };
    for (const Case& c : cases) {
        // Reset per case, so the ShutdownRequested of one case cannot carry into the next.
        freshProcess();
        whenModal<TPasswortForm>(c.leave);
        auto form = std::make_unique<THauptForm>(dir->path());
        EXPECT_EQ(globals().ShutdownRequested, "J") << c.what;
        // The spy is attached before show, since the form closes itself once shown with shutdown
        // requested; up to 20 event passes are allowed for that.
        QSignalSpy closed(form.get(), &THauptForm::closed);
        form->show();
        for (int i = 0; i < 20 && closed.isEmpty(); ++i)
            QApplication::processEvents();
        EXPECT_EQ(closed.count(), 1) << c.what;
        EXPECT_FALSE(form->isVisible()) << c.what;
        form.reset();
        // Compared only after the form is destroyed, so anything written while it shuts down would
        // also show up here.
        EXPECT_EQ(contentHash(dir->path()), before) << c.what;
    }
}

TEST_F(PasswordPrompt, IsOneKeptWindow)
{
    whenModal<TPasswortForm>([](TPasswortForm* p) { type(p, QStringLiteral("Rehbock")); });
    THauptForm form(dir->path());
    TPasswortForm* first = findWindow<TPasswortForm>();
    ASSERT_NE(first, nullptr);
    // The program body asks for it again after the main window: the same instance.
    TPasswortForm& again = window<TPasswortForm>([&] { return new TPasswortForm(&form.dm()); });
    EXPECT_EQ(&again, first);
    EXPECT_TRUE(again.cxMaskEdit1->text().isEmpty()) << "typed password kept in the window";
}

TEST_F(PasswordPrompt, SwitchedOffAsksNothing)
{
    // With the switch off, the prompt is never created and startup proceeds.
    execSql(dir->path(), QStringLiteral("UPDATE Stamm SET Passwort = 0"));
    THauptForm form(dir->path());
    EXPECT_EQ(findWindow<TPasswortForm>(), nullptr);
    EXPECT_EQ(globals().ShutdownRequested, "N");
}

} // namespace
