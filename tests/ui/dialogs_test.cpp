// The dialog service: the scripted double and the real dialogs' German buttons.
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "db/types.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using ui::ScriptedDialogs;
using Kind = ui::ScriptedDialogs::Kind;

namespace {

// Constructing the double makes ui::dialogs() return it, so every call through the global accessor
// below lands in d. texts() lists all shown texts in call order, and texts(Kind) keeps only those
// of one kind.
TEST(ScriptedDialogs, RecordsEveryTextInOrder)
{
    ScriptedDialogs d;
    ui::dialogs().info(QStringLiteral("Kopie angelegt ! Bitte jetzt bearbeiten !"));
    ui::dialogs().warning(QStringLiteral("3 ungültige Zahlungen"));
    ui::dialogs().message(QStringLiteral("Fertig"));
    ui::dialogs().error(QStringLiteral("Tabelle fehlt"));
    ui::dialogs().question(QStringLiteral("Buchung wirklich löschen ?"));
    EXPECT_EQ(d.texts(), (QStringList{"Kopie angelegt ! Bitte jetzt bearbeiten !", "3 ungültige Zahlungen", "Fertig",
                                      "Tabelle fehlt", "Buchung wirklich löschen ?"}));
    EXPECT_EQ(d.texts(Kind::Warning), QStringList{"3 ungültige Zahlungen"});
    // Index 4 is the fifth call, so the recorded kind must follow the method called, not only the
    // text.
    EXPECT_EQ(d.shown[4].kind, Kind::Question);
    EXPECT_EQ(d.last(), "Buchung wirklich löschen ?");
}

// Answers are queued before any dialog runs and are taken first in, first out across kinds. Yes
// goes to the first question, No to the second, "J-17" to the first input, cancel to the second
// input and the path to saveFile.
TEST(ScriptedDialogs, AnswersFromTheQueueAndOtherwiseSaysNoOrCancels)
{
    ScriptedDialogs d;
    d.answerYes();
    d.answerNo();
    d.answer(QStringLiteral("J-17"));
    d.answerCancel();
    d.answer(QStringLiteral("/tmp/a.xml"));
    EXPECT_TRUE(ui::dialogs().question(QStringLiteral("1")));
    EXPECT_FALSE(ui::dialogs().question(QStringLiteral("2")));
    // The value starts as "alt" so that an accepted answer visibly writes through the pointer.
    QString value = QStringLiteral("alt");
    EXPECT_TRUE(ui::dialogs().input(QStringLiteral("Neuanlage"), QStringLiteral("Vergeben Sie eine Jagd-Nr.:"), &value));
    EXPECT_EQ(value, "J-17");
    EXPECT_FALSE(ui::dialogs().input(QStringLiteral("Neuanlage"), QStringLiteral("x"), &value));
    EXPECT_EQ(value, "J-17") << "a cancelled input must leave the value";
    EXPECT_EQ(ui::dialogs().saveFile(QStringLiteral("Speichern"), {}, {}), "/tmp/a.xml");
    // All five queued answers were used, so no call fell back to a default yet.
    EXPECT_EQ(d.unanswered, 0);

    // Queue empty: No, cancel, "" - never a hang, and counted.
    EXPECT_FALSE(ui::dialogs().question(QStringLiteral("3")));
    EXPECT_FALSE(ui::dialogs().input(QStringLiteral("c"), QStringLiteral("p"), &value));
    EXPECT_EQ(ui::dialogs().openFile(QStringLiteral("Öffnen"), {}, {}), "");
    EXPECT_EQ(ui::dialogs().folder(QStringLiteral("Ordner"), {}), "");
    // The question, input, openFile and folder calls above each found the queue empty, so the
    // count goes from 0 to 4.
    EXPECT_EQ(d.unanswered, 4);
    // shown records questions too, so index 2 is the first input, with caption and prompt kept
    // apart.
    EXPECT_EQ(d.shown[2].caption, "Neuanlage");
    EXPECT_EQ(d.shown[2].text, "Vergeben Sie eine Jagd-Nr.:");
}

TEST(ScriptedDialogs, YesNoCancelAndTheChosenSaveFilter)
{
    ScriptedDialogs d;
    d.answerYes();
    d.answerNo();
    d.answerCancel();
    // Three queued answers map in order to Yes, No and Cancel. The fourth call finds none and also
    // gets Cancel, but only that call raises unanswered to 1.
    EXPECT_EQ(ui::dialogs().yesNoCancel(QStringLiteral("Image is not saved. Save it?")), ui::Answer::Yes);
    EXPECT_EQ(ui::dialogs().yesNoCancel(QStringLiteral("b")), ui::Answer::No);
    EXPECT_EQ(ui::dialogs().yesNoCancel(QStringLiteral("c")), ui::Answer::Cancel);
    EXPECT_EQ(ui::dialogs().yesNoCancel(QStringLiteral("d")), ui::Answer::Cancel) << "no answer queued";
    EXPECT_EQ(d.unanswered, 1);
    EXPECT_EQ(d.texts(Kind::YesNoCancel).first(), "Image is not saved. Save it?");

    // The filter entries are separated by ";;", and "Excel (*.xlsx)" is the first one.
    const QString filter = QStringLiteral("Excel (*.xlsx);;Text (*.txt);;HTML (*.htm)");
    QString chosen = QStringLiteral("vorher");
    // answerSaveFile queues a path together with the filter the user picked, and saveFile writes
    // that filter through the chosen pointer.
    d.answerSaveFile(QStringLiteral("/tmp/liste.txt"), QStringLiteral("Text (*.txt)"));
    EXPECT_EQ(ui::dialogs().saveFile(QStringLiteral("Export"), {}, filter, &chosen), "/tmp/liste.txt");
    EXPECT_EQ(chosen, "Text (*.txt)");
    // chosen still holds "Text (*.txt)" from the previous call, so the switch to Excel shows that
    // the plain answer overwrote it.
    d.answer(QStringLiteral("/tmp/liste.xlsx"));
    EXPECT_EQ(ui::dialogs().saveFile(QStringLiteral("Export"), {}, filter, &chosen), "/tmp/liste.xlsx");
    EXPECT_EQ(chosen, "Excel (*.xlsx)") << "a plain answer takes the first filter";
    d.answerCancel();
    EXPECT_EQ(ui::dialogs().saveFile(QStringLiteral("Export"), {}, filter, &chosen), "");
    EXPECT_EQ(chosen, "Excel (*.xlsx)") << "cancelling leaves the filter";
}

// Each double must reinstate the service that was current when it was built, so scopes unwind from
// inner to outer to the real service.
TEST(ScriptedDialogs, NestedDoublesRestoreThePreviousService)
{
    ui::Dialogs* real = &ui::dialogs();
    {
        ScriptedDialogs outer;
        {
            ScriptedDialogs inner;
            ui::dialogs().info(QStringLiteral("innen"));
            // While inner lives it hides outer entirely: outer.texts() below holds only "außen".
            EXPECT_EQ(inner.texts(), QStringList{"innen"});
        }
        ui::dialogs().info(QStringLiteral("außen"));
        EXPECT_EQ(outer.texts(), QStringList{"außen"});
    }
    EXPECT_EQ(&ui::dialogs(), real);
}

// Presses a button of the next message box, after checking its texts.
void onMessageBox(std::function<void(QMessageBox*)> f)
{
    // The timer only fires once an event loop runs, which here is the modal loop of the dialog the
    // caller opens next. A failed ASSERT_NE returns from the lambda alone, and then f is skipped.
    QTimer::singleShot(20, [f] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        f(box);
    });
}

// The real service shows a QMessageBox with German, ampersand-marked buttons. Only a click on Yes
// gives true; No, Escape and closing the window all give false.
TEST(QtDialogs, QuestionHasGermanButtonsAndOnlyYesIsYes)
{
    ui::QtDialogs d;
    onMessageBox([](QMessageBox* box) {
        EXPECT_EQ(box->text(), "Flurstücksdaten wirklich löschen ?");
        ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "&Ja");
        EXPECT_EQ(box->button(QMessageBox::No)->text(), "&Nein");
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(d.question(QStringLiteral("Flurstücksdaten wirklich löschen ?")));

    onMessageBox([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    EXPECT_FALSE(d.question(QStringLiteral("Nein?")));

    onMessageBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_FALSE(d.question(QStringLiteral("Escape?")));

    onMessageBox([](QMessageBox* box) { box->close(); });
    EXPECT_FALSE(d.question(QStringLiteral("Schliessen?")));
}

// questionNo makes No the default button, so Return answers No, while a plain question answers Yes
// on Return.
TEST(QtDialogs, QuestionNoTakesNoOnEnterAndYesOnlyByClick)
{
    ui::QtDialogs d;
    onMessageBox([](QMessageBox* box) {
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(d.questionNo(QStringLiteral("Buchung wirklich löschen ?")));

    onMessageBox([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    EXPECT_TRUE(d.questionNo(QStringLiteral("Buchung wirklich löschen ?")));

    // A plain question keeps Yes on Enter.
    onMessageBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_TRUE(d.question(QStringLiteral("Exportdatei jetzt öffnen ?")));
}

TEST(ScriptedDialogs, QuestionNoIsMarkedAndAnsweredAsAQuestion)
{
    // A double that answers every question Yes, as the headless drivers do.
    struct YesDialogs : ui::ScriptedDialogs {
        bool question(const QString& text) override
        {
            shown.push_back({Kind::Question, text, {}});
            return true;
        }
    } d;
    EXPECT_TRUE(d.questionNo(QStringLiteral("Löschen ?")));
    EXPECT_TRUE(d.question(QStringLiteral("Öffnen ?")));
    ASSERT_EQ(d.shown.size(), 2u);
    EXPECT_TRUE(d.shown[0].defaultNo);
    EXPECT_FALSE(d.shown[1].defaultNo);
}

TEST(QtDialogs, YesNoCancelHasGermanButtonsAndEscapeIsCancel)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> press;
        ui::Answer expected;
    };
    // There are five ways to end the box, and Escape and a plain close both count as Cancel.
    const Case cases[] = {
        {"Ja", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, ui::Answer::Yes},
        {"Nein", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, ui::Answer::No},
        {"Abbrechen", [](QMessageBox* b) { b->button(QMessageBox::Cancel)->click(); }, ui::Answer::Cancel},
        {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, ui::Answer::Cancel},
        {"Schliessen", [](QMessageBox* b) { b->close(); }, ui::Answer::Cancel},
    };
    ui::QtDialogs d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is captured by reference. The timer fires during the yesNoCancel call below, while c
        // is still the current element.
        onMessageBox([&c](QMessageBox* box) {
            EXPECT_EQ(box->text(), "Multi-page scan ?");
            EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "&Ja");
            EXPECT_EQ(box->button(QMessageBox::No)->text(), "&Nein");
            EXPECT_EQ(box->button(QMessageBox::Cancel)->text(), "Abbrechen");
            c.press(box);
        });
        EXPECT_EQ(d.yesNoCancel(QStringLiteral("Multi-page scan ?")), c.expected);
    }
}

TEST(QtDialogs, InfoAndInputBoxes)
{
    ui::QtDialogs d;
    // info uses the Information icon and returns once OK is clicked.
    onMessageBox([](QMessageBox* box) {
        EXPECT_EQ(box->text(), "Jagd-Nr bereits vergeben !");
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        box->button(QMessageBox::Ok)->click();
    });
    d.info(QStringLiteral("Jagd-Nr bereits vergeben !"));

    // The input dialog is found the same way. The text set here is what input writes into v when
    // the dialog is accepted.
    QTimer::singleShot(20, [] {
        auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "Neuanlage");
        EXPECT_EQ(dlg->labelText(), "Vergeben Sie eine Jagd-Nr.:");
        dlg->setTextValue(QStringLiteral("100"));
        dlg->accept();
    });
    QString v;
    EXPECT_TRUE(d.input(QStringLiteral("Neuanlage"), QStringLiteral("Vergeben Sie eine Jagd-Nr.:"), &v));
    EXPECT_EQ(v, "100");

    // Closing the input dialog counts as cancel, so input returns false and v keeps "100".
    QTimer::singleShot(20, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(d.input(QStringLiteral("Neuanlage"), QStringLiteral("?"), &v));
    EXPECT_EQ(v, "100");
}

TEST(ErrorHandler, ShowsTheMessageOfTheException)
{
    struct Case {
        std::exception_ptr e;
        const char* text;
    };
    // The cases cover a db::Error, a standard exception and a thrown int. The int has no message,
    // so it gets the fixed text "Unbekannter Fehler.". Each case becomes one Error entry.
    const Case cases[] = {
        {std::make_exception_ptr(db::Error(db::ErrorCode::KeyViolation, QStringLiteral("Schlüssel doppelt: 10000"))),
         "Schlüssel doppelt: 10000"},
        {std::make_exception_ptr(std::runtime_error("Datei „x.rtm“ fehlt")), "Datei „x.rtm“ fehlt"},
        {std::make_exception_ptr(42), "Unbekannter Fehler."},
    };
    ScriptedDialogs d;
    for (const Case& c : cases)
        ui::showException(c.e);
    ASSERT_EQ(d.shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.shown[i].kind, Kind::Error);
        // fromUtf8 is needed because the expected texts are narrow literals holding umlauts and
        // typographic quotes.
        EXPECT_EQ(d.shown[i].text, QString::fromUtf8(cases[i].text));
    }
}

// A dialog service whose error box itself raises the next error, as a failing paint would.
class ReentrantDialogs : public ScriptedDialogs {
public:
    // Records the text through the base class, then raises a further error while this error box is
    // still on screen.
    void error(const QString& text) override
    {
        ScriptedDialogs::error(text);
        ui::showException(std::make_exception_ptr(std::runtime_error("noch einmal")));
    }
};

TEST(ErrorHandler, AnErrorWhileItsBoxIsOpenDoesNotStackBoxes)
{
    ReentrantDialogs d;
    // The nested "noch einmal" is raised while the first box is open and is expected to be
    // dropped, so only one error is recorded.
    ui::showException(std::make_exception_ptr(std::runtime_error("erster Fehler")));
    EXPECT_EQ(d.texts(Kind::Error), QStringList{"erster Fehler"});
    // Once the first box has returned, showException takes errors again. The second error's own
    // nested error is dropped in the same way.
    ui::showException(std::make_exception_ptr(std::runtime_error("zweiter Fehler")));
    EXPECT_EQ(d.texts(Kind::Error), (QStringList{"erster Fehler", "zweiter Fehler"}));
}

} // namespace
