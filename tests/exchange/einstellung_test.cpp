// The settings window: pages, texts, entries and what its buttons call.
#include "env.h"

#include "exchange/einstellung.h"
#include "records/haupt.h"
#include "records/password.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace exchange_test;

namespace {

// Members are built in declaration order, so env, opened and albThere exist before form's
// callbacks capture this. The first callback reports "ALBForm" as available only while albThere is
// true; the second records every window name the form opens.
struct Window {
    Env env{10};
    QStringList opened;
    bool albThere = false;
    // albThere is read at call time, so flipping it changes the answer the next time the form
    // asks, which the cadastre button test does between two shows.
    exchange::TEinstellungForm form{env.dm, [this](const QString& n) { return albThere && n == QLatin1String("ALBForm"); },
                                    [this](const QString& n) { opened << n; }};
};

QStringList groupTitles(QWidget* page)
{
    // Titles come in findChildren order, and callers compare exact lists, so that order matters.
    QStringList out;
    for (auto* g : page->findChildren<QGroupBox*>())
        out << g->title();
    return out;
}

TEST(SettingsWindow, ShowsThePagesAndTextsAsTheProgramHasThem)
{
    Window w;
    auto& f = w.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Hegemark - Einstellungen"));
    ASSERT_EQ(f.cxPageControl1->count(), 3);
    EXPECT_EQ(f.cxPageControl1->tabText(0), QStringLiteral("Datensicherung und Zugriffsschutz"));
    EXPECT_EQ(f.cxPageControl1->tabText(1), QStringLiteral("Datenübername / -pflege"));
    EXPECT_EQ(f.cxPageControl1->tabText(2), QStringLiteral("Prüffunktionen"));
    // On its first opening the window stands on the second page, not the first.
    EXPECT_EQ(f.cxPageControl1->currentIndex(), 1) << "first opening";
    EXPECT_EQ(groupTitles(f.cxTabSheet3),
              QStringList({QStringLiteral("Alle Daten löschen"), QStringLiteral("Datenübernahme von Version 3.x"),
                           QStringLiteral("Datebnübernahme ALB / Flurblick"), QStringLiteral("Datenübernahme von Hegemark"),
                           QStringLiteral("Datebnübernahme ALKIS-Excel-Import")}));
    EXPECT_EQ(groupTitles(f.cxTabSheet4),
              QStringList({QStringLiteral("MASTER Datensätze prüfen"), QStringLiteral("ALB Datenabgleich"),
                           QStringLiteral("Flurstücksnenner aus ALB Daten auslesen")}));
    QStringList labels;
    for (auto* l : f.cxTabSheet1->findChildren<QLabel*>())
        labels << l->text();
    // fromUtf8 is needed because the literals contain umlauts.
    for (const char* t : {"Hegemark sichert alle Bestandsdaten im (passwortgeschützeten) ZIP-Format.", "Passwort (optional)",
                          "Zugriffschutz durch Passwortabfrage beim Programmstart", "Passwort", "Wiederholung"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(f.cxButton4->text(), QStringLiteral("Datensicherung durchführen"));
    EXPECT_EQ(f.cxButton4->toolTip(), QStringLiteral("Sichert alle Bestandsdaten von Hegemark in kompimierter Form"));
    EXPECT_EQ(f.cxButton5->text(), QStringLiteral("Übernehmen"));
    EXPECT_EQ(f.cxButton2->text(), QStringLiteral("Fenster schliessen"));
    EXPECT_EQ(f.cxDBCheckBox1->text(), QStringLiteral("Passwort vor dem Programmstart abfragen."));
    for (QLineEdit* e : {f.Edit1, f.cxMaskEdit1, f.cxMaskEdit2})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.cxMaskEdit1->maxLength(), 20);
    EXPECT_EQ(f.cxMaskEdit2->maxLength(), 20);
    // The progress bar is hidden until a takeover starts, as the progress bar test shows.
    EXPECT_TRUE(f.LMDProgress1->isHidden());
}

TEST(SettingsWindow, TheCadastreButtonsWaitForTheirWindows)
{
    Window w;
    w.form.show();
    EXPECT_FALSE(w.form.cxButton6->isEnabled());
    EXPECT_FALSE(w.form.cxButton10->isEnabled());
    w.form.hide();
    w.albThere = true;
    w.form.show();
    EXPECT_TRUE(w.form.cxButton6->isEnabled());
    w.form.cxButton6->click();
    EXPECT_EQ(w.opened, QStringList({QStringLiteral("ALBForm")}));
    w.form.hide();
}

TEST(SettingsWindow, PasswordEntriesAreEmptiedOnlyWhenStored)
{
    Window w;
    auto& f = w.form;
    f.cxMaskEdit1->setText(QStringLiteral("Reh"));
    f.cxMaskEdit2->setText(QStringLiteral("reh"));
    // The two entries differ only in case ("Reh" vs "reh"), so nothing is stored and both entries
    // keep their text.
    f.cxButton5->click();
    EXPECT_EQ(f.cxMaskEdit1->text(), QStringLiteral("Reh"));
    EXPECT_EQ(f.cxMaskEdit2->text(), QStringLiteral("reh"));
    f.cxMaskEdit2->setText(QStringLiteral("Reh"));
    f.cxButton5->click();
    EXPECT_TRUE(f.cxMaskEdit1->text().isEmpty());
    EXPECT_TRUE(f.cxMaskEdit2->text().isEmpty());
    // The stored Registrierung must verify against "Reh" through checkPassword.
    EXPECT_TRUE(records::checkPassword(QStringLiteral("Reh"), w.env.text(QStringLiteral("SELECT Registrierung FROM Stamm"))));
}

TEST(SettingsWindow, TheCheckBoxSwitchesThePromptOnlyWithAPassword)
{
    Window w;
    // Clears the password and the prompt flag through the raw connection. The refresh makes
    // STAMM_TT see that change.
    w.env.conn().exec(QStringLiteral("UPDATE Stamm SET Registrierung = '', Passwort = 0"));
    w.env.dm.STAMM_TT->refresh();
    w.form.show();
    w.form.cxPageControl1->setCurrentIndex(0);
    // With no password stored, the click is refused: the box stays unchecked, the field stays
    // false and a message asks for a password first.
    w.form.cxDBCheckBox1->click();
    EXPECT_FALSE(w.form.cxDBCheckBox1->isChecked());
    EXPECT_FALSE(w.env.dm.STAMM_TT->fieldByName(QStringLiteral("Passwort")).asBoolean());
    EXPECT_TRUE(w.env.dialogs.texts().contains(QStringLiteral("Bitte tragen Sie zuerst ein Passwort ein !")));
    w.form.cxMaskEdit1->setText(QStringLiteral("x"));
    w.form.cxMaskEdit2->setText(QStringLiteral("x"));
    w.form.cxButton5->click();
    w.form.cxDBCheckBox1->click();
    EXPECT_TRUE(w.form.cxDBCheckBox1->isChecked());
    EXPECT_TRUE(w.env.dm.STAMM_TT->fieldByName(QStringLiteral("Passwort")).asBoolean());
    w.form.hide();
}

TEST(SettingsWindow, TheTakeoverPasswordIsTypedTwiceAndStoredHashed)
{
    Window w;
    auto& f = w.form;
    // Reads the takeover password from the ini file with an empty default, so an empty result
    // means none is stored.
    auto stored = [] { return records::readIni(QStringLiteral("Datenuebernahme"), QStringLiteral("Passwort"), QString()); };
    EXPECT_EQ(f.edTakeover1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.edTakeover2->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(groupTitles(f.cxTabSheet1).contains(QStringLiteral("Passwort für die Datenübernahme von Hegemark")));

    struct Case {
        const char* name;
        const char* password;
        const char* repeat;
        QVariant current;    // the answer to "Bisheriges Passwort" (none: not asked)
        const char* says;    // the last text shown
        const char* inForce; // the password that opens the takeover afterwards
    };
    // The cases share state and run in order. "first one" stores "Kanzel 7", which every later
    // change case depends on, so reordering them changes their expectations.
    const Case cases[] = {
        {"repeat differs", "Kanzel 7", "kanzel 7", {}, "Passwort und Wiederholung verschieden. Eintrag des Passwortes nicht möglich !", nullptr},
        {"empty", "", "", {}, "Bitte geben Sie ein Passwort ein !", nullptr},
        {"first one", "Kanzel 7", "Kanzel 7", {}, "Passwort für die Datenübernahme eingetragen !", "Kanzel 7"},
        {"change, wrong current one", "Ansitz", "Ansitz", QStringLiteral("kanzel 7"), "Falsches Passwort !", "Kanzel 7"},
        {"change, cancelled", "Ansitz", "Ansitz", QVariant(), "Falsches Passwort !", "Kanzel 7"},
        {"change, right current one", "Ansitz", "Ansitz", QStringLiteral("Kanzel 7"), "Passwort für die Datenübernahme eingetragen !", "Ansitz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.env.dialogs.clear();
        // Predicts when the form asks for the current password: something is stored, both entries
        // match, and they are not empty. For example, "repeat differs" runs with nothing stored
        // and gets no question, while "change, cancelled" gets one and is answered with null.
        const bool asks = !stored().isEmpty() && QString::fromUtf8(c.password) == QString::fromUtf8(c.repeat)
                          && *c.password;
        if (asks)
            w.env.dialogs.answer(c.current);
        f.edTakeover1->setText(QString::fromUtf8(c.password));
        f.edTakeover2->setText(QString::fromUtf8(c.repeat));
        f.btTakeoverPassword->click();
        EXPECT_EQ(w.env.dialogs.last(), QString::fromUtf8(c.says));
        EXPECT_EQ(w.env.dialogs.texts(ui::ScriptedDialogs::Kind::Input).size(), asks ? 1 : 0);
        const bool done = QString::fromUtf8(c.says).contains(QStringLiteral("eingetragen"));
        // The entries are emptied only on success. The empty case is skipped because its entries
        // start empty.
        if (*c.password)
            EXPECT_EQ(f.edTakeover1->text().isEmpty(), done);
        if (!c.inForce) {
            EXPECT_TRUE(stored().isEmpty());
            continue;
        }
        EXPECT_TRUE(records::checkPassword(QString::fromUtf8(c.inForce), stored()));
        // The plain password must not appear in the stored value.
        EXPECT_FALSE(stored().contains(QString::fromUtf8(c.inForce))) << "kept as a hash only";
    }
}

TEST(SettingsWindow, TheTakeoverShowsItsProgressBar)
{
    Window w;
    w.form.cxButton1->click();   // the folder dialog is cancelled
    // The progress bar is shown even though the takeover ends at the cancelled folder dialog,
    // whose title is the only text recorded.
    EXPECT_FALSE(w.form.LMDProgress1->isHidden());
    EXPECT_EQ(w.env.dialogs.texts(), QStringList({QStringLiteral("Verzeichnis PC-Hegemark 3.0")}));
}

TEST(SettingsWindow, ABackupShowsItsDateInTheMainWindowAtOnce)
{
    auto dir = testing_support::makeDataFolder(5);
    testing_support::freshProcess();
    ui::ScriptedDialogs dialogs;
    // A real main window is built here and its data module is shared with the settings form, so
    // the backup's effect on the main window's label can be checked.
    records::THauptForm main(dir->path());
    EXPECT_EQ(main.LMDSimpleLabel2->text(), QStringLiteral("Letzte Datensicherung: KEINE ANGABEN !"));
    exchange::TEinstellungForm form(main.dm(), {}, {});
    // The queued answer is the target zip path for the backup's save dialog.
    dialogs.answer(QDir(dir->path()).filePath(QStringLiteral("Hegemark.zip")));
    form.cxButton4->click();
    ASSERT_EQ(dialogs.last(), QStringLiteral("Datensicherung erfolgreich beendet"));
    // The label shows today's date as dd.MM.yyyy right after the backup, without reopening the
    // main window.
    EXPECT_EQ(main.LMDSimpleLabel2->text(),
              QStringLiteral("Letzte Datensicherung: ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
}

} // namespace
