// Data-aware editors on a small owner table: typing, leaving, Enter and Escape, refusing
// validators, following the data source (rows, detach, state, read-only), numbers, dates,
// choices, the lookup list with free text, rich text links and the navigator.
#include "ui/dbeditors.h"
#include "ui/dblookup.h"
#include "ui/dbnavigator.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextCursor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace db;
using ui::ScriptedDialogs;
using Kind = ui::ScriptedDialogs::Kind;

namespace {

// An owner table, a postcode list and a form with a "next" line edit to leave editors to.
class Editors : public ::testing::Test {
protected:
    // Runs before every test and builds everything in a fresh temporary directory: a connection,
    // the owner and postcode tables, three owner rows with the cursor on the first, a data source
    // for each list, and the form. Each test therefore starts on row 10000 "Albers" in Browse
    // state.
    void SetUp() override
    {
        // ASSERT ends SetUp at once when the directory could not be made, so no database is
        // created without a usable path.
        ASSERT_TRUE(dir.isValid());
        conn.create(dir.path());
        // The field widths are relied on later. Name holds 20 characters, so the 26 typed letters
        // in the first test keep only "Abcdefghijklmnopqrst". Plz holds 5, the length of a
        // postcode. The only unique index is PRIMARY on the owner id.
        conn.createTable(TableDef{"Besitzer",
                                  {text("IDBesitzer", 10), text("Name", 20), text("Anrede", 10), text("Plz", 5),
                                   text("Ort", 30), date("GebDatum"), money("Guthaben"), flt("Flaeche"),
                                   logical("Keinepacht"), text("Markiert", 1), text("Zahlung", 1), memo("Memo"),
                                   text("Konto", 10)},
                                  {index("PRIMARY", "IDBESITZER", true)}});
        // Neither postcode index is unique, so 79100 can stand for both Freiburg and Au. The
        // free-text lookup case "postcode of two towns" depends on that.
        conn.createTable(TableDef{"Plz", {text("PLZ", 5), text("Ort", 30)}, {index("PLZ", "PLZ"), index("ORT", "ORT")}});
        Table plz(&conn, "Plz");
        plz.open();
        // The five towns go in unsorted so that the lookup list has to sort them itself, into Au,
        // Berlin, Freiburg, Köln, München.
        for (auto [p, o] : {std::pair{"79100", "Freiburg"}, {"10115", "Berlin"}, {"79100", "Au"}, {"50667", "Köln"},
                            {"80331", "München"}}) {
            plz.append();
            plz["PLZ"].setAsString(p);
            plz["Ort"].setAsString(o);
            plz.post();
        }
        // Every owner gets the same date, balance and area, so the shown texts are known in
        // advance. 123450 cents appears as "1.234,50 €", 12345.5 with the "qm" format appears as
        // "12.345,5 qm", and 3 March 1950 appears as "03.03.1950".
        owners = std::make_unique<Table>(&conn, "Besitzer");
        owners->setIndexName("PRIMARY");
        owners->open();
        for (auto [id, name, ort] : {std::tuple{"10000", "Albers", "Berlin"}, {"10001", "Berg", "Köln"},
                                     {"10002", "Zander", "Au"}}) {
            owners->append();
            (*owners)["IDBesitzer"].setAsString(id);
            (*owners)["Name"].setAsString(name);
            (*owners)["Ort"].setAsString(ort);
            (*owners)["GebDatum"].setAsDate(QDate(1950, 3, 3));
            (*owners)["Guthaben"].setAsMoney(Money::fromCents(123450));
            (*owners)["Flaeche"].setAsFloat(12345.5);
            (*owners)["Markiert"].setAsString("N");
            owners->post();
        }
        owners->first();
        source = std::make_unique<DataSource>(owners.get());
        // The filling table plz is a local and goes away when SetUp returns. The lookup editors
        // read this separately opened table through plzSource.
        plzTable = std::make_unique<Table>(&conn, "Plz");
        plzTable->open();
        plzSource = std::make_unique<DataSource>(plzTable.get());

        // The form is owned here. The layout, the line edit and every editor added later become
        // its children, so the raw pointers need no deleting of their own.
        form = std::make_unique<QWidget>();
        layout = new QFormLayout(form.get());
        away = new QLineEdit(form.get());
        // "away" is the neutral focus target. Focusing it is how the tests leave an editor, the
        // way Tab would.
        layout->addRow("weg", away);
    }

    // Adds W to the form under CAPTION and shows it active, so that focus moves as with a user.
    template <class W>
    W* add(W* w, const char* caption = "Feld")
    {
        // Row 0 puts each new editor above "away". The form takes ownership, and an editor that a
        // test deletes itself simply leaves the layout.
        layout->insertRow(0, caption, w);
        w->show();
        // The window is shown and activated only once. Later setFocus calls only produce focus-in
        // and focus-out events in an active window. EXPECT is used instead of ASSERT because
        // gtest's ASSERT macros need a void function.
        if (!form->isVisible()) {
            form->show();
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        }
        return w;
    }

    // This reads the dataset's field and not the editor. Comparing both tells "written to the
    // record" apart from "only shown".
    QString value(const char* field) const { return (*owners)[field].asString(); }

    // Members are destroyed in reverse order. The form and its editors go before the data sources,
    // the sources before the tables, the tables before the connection, and the connection before
    // the directory holding the files.
    QTemporaryDir dir;
    Connection conn;
    std::unique_ptr<Table> owners, plzTable;
    std::unique_ptr<DataSource> source, plzSource;
    std::unique_ptr<QWidget> form;
    QFormLayout* layout = nullptr;
    QLineEdit* away = nullptr;
    // This records every dialog the editors show and answers questions as scripted. The texts()
    // and shown.empty() checks read from it.
    ScriptedDialogs dialogs;
};

// The same editor runs through six ways of finishing an entry. Each case checks the field, the
// editor text, the dataset state and the echo mode.
TEST_F(Editors, TextEditWritesOnLeavingOrEnterAndEscapeDropsTheTyping)
{
    struct Case {
        const char* name;
        ui::DBEdit::Mask mask;
        const char* typed;
        std::function<void(ui::DBEdit*, QLineEdit* away)> finish;
        const char* field;    // field after finishing
        // This is true in every case, Escape included. Escape only brings back the old text and
        // leaves the dataset in Edit.
        bool editing;         // dataset still in edit
    };
    const auto leave = [](ui::DBEdit*, QLineEdit* away) { away->setFocus(Qt::TabFocusReason); };
    const auto enter = [](ui::DBEdit* e, QLineEdit*) { QTest::keyClick(e, Qt::Key_Return); };
    const auto escape = [](ui::DBEdit* e, QLineEdit*) { QTest::keyClick(e, Qt::Key_Escape); };
    // Two worked cases: the 20-character Name cuts 26 letters down to 20, and the Digits mask
    // drops "a", "-" and the space, so "12a-3 4" becomes "1234".
    const Case cases[] = {
        {"leaving writes", ui::DBEdit::Mask::None, "Neu", leave, "Neu", true},
        {"Enter writes", ui::DBEdit::Mask::None, "Neu", enter, "Neu", true},
        {"Escape drops", ui::DBEdit::Mask::None, "Neu", escape, "Albers", true},
        {"field size limits the typing", ui::DBEdit::Mask::None, "Abcdefghijklmnopqrstuvwxyz", leave,
         "Abcdefghijklmnopqrst", true},
        {"digits only", ui::DBEdit::Mask::Digits, "12a-3 4", leave, "1234", true},
        {"password", ui::DBEdit::Mask::Password, "geheim", leave, "geheim", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the dataset in Edit, so cancel first, then go back to Albers.
        owners->cancel();
        owners->first();
        // A new editor for each case lets the mask be set before binding. It is deleted at the end
        // of the loop so editors do not pile up in the form.
        auto* e = add(new ui::DBEdit);
        e->setMask(c.mask);
        e->link().bind(source.get(), "Name");
        // The spy is made after binding, so only edits count. Many keystrokes must still give a
        // single editing signal.
        QSignalSpy editing(&e->link(), &ui::FieldLink::editing);
        EXPECT_EQ(e->text(), "Albers");
        EXPECT_EQ(owners->state(), DatasetState::Browse) << "showing is not editing";

        e->setFocus(Qt::TabFocusReason);
        // Selecting everything makes the typing replace "Albers" instead of adding to it.
        e->selectAll();
        QTest::keyClicks(e, c.typed);
        EXPECT_EQ(owners->state(), DatasetState::Edit) << "typing puts the dataset into edit";
        EXPECT_EQ(value("Name"), "Albers") << "nothing is written while typing";
        EXPECT_EQ(editing.count(), 1);
        c.finish(e, away);
        EXPECT_EQ(value("Name"), c.field);
        EXPECT_EQ(e->text(), c.field);
        EXPECT_EQ(owners->isEditing(), c.editing);
        EXPECT_EQ(e->echoMode(), c.mask == ui::DBEdit::Mask::Password ? QLineEdit::Password : QLineEdit::Normal);
        delete e;
    }
    // No case may show a dialog, not even the truncated or filtered entries.
    EXPECT_TRUE(dialogs.shown.empty());
}

// The validator throws for any name starting with X. Every way of finishing, whether leaving,
// Enter, posting or moving, must show the message once, restore "Albers", stay on row 10000 and
// keep the focus.
TEST_F(Editors, RefusingValidatorShowsItsMessageRestoresTheValueAndKeepsTheFocus)
{
    (*owners)["Name"].onValidate = [](Field& f) {
        if (f.asString().startsWith("X"))
            throw Error(ErrorCode::General, QStringLiteral("Namen mit X sind nicht erlaubt !"));
    };
    auto* e = add(new ui::DBEdit);
    auto* nav = add(new ui::DBNavigator);
    e->link().bind(source.get(), "Name");
    nav->setDataSource(source.get());

    struct Case {
        const char* name;
        std::function<void()> finish;
        bool focusStays;
    };
    const Case cases[] = {
        {"leaving", [&] { away->setFocus(Qt::TabFocusReason); }, true},
        {"Enter", [&] { QTest::keyClick(e, Qt::Key_Return); }, true},
        {"post by the navigator", [&] { nav->button(ui::DBNavigator::Post)->click(); }, true},
        {"moving to the next row", [&] { nav->button(ui::DBNavigator::Next)->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog record is cleared per case, so "one message" counts only this case.
        dialogs.clear();
        owners->cancel();
        owners->first();
        e->setFocus(Qt::TabFocusReason);
        e->selectAll();
        QTest::keyClicks(e, "Xaver");
        c.finish();
        EXPECT_EQ(dialogs.texts(), QStringList{"Namen mit X sind nicht erlaubt !"}) << "one message";
        EXPECT_EQ(value("Name"), "Albers");
        EXPECT_EQ(e->text(), "Albers") << "the old value comes back";
        // In the "next row" case the refused value stops the Next move, so the id stays 10000 and
        // does not become 10001.
        EXPECT_EQ((*owners)["IDBesitzer"].asString(), "10000") << "a refused value stops the move";
        EXPECT_EQ(e->hasFocus(), c.focusStays);
    }
    // After a refusal a good value goes in.
    owners->cancel();
    // After the refusals, cancel ends the pending edit, so this typing starts a fresh edit.
    e->setFocus(Qt::TabFocusReason);
    e->selectAll();
    QTest::keyClicks(e, "Adler");
    // Post through the navigator takes the editor's pending text into the field, validates it and
    // posts. "Adler" passes because it does not start with X.
    nav->button(ui::DBNavigator::Post)->click();
    EXPECT_EQ(owners->state(), DatasetState::Browse);
    // A separate Table opened afresh proves that "Adler" reached storage and is not only in the
    // edit buffer.
    Table check(&conn, "Besitzer");
    check.open();
    ASSERT_TRUE(check.locate("IDBesitzer", "10000"));
    EXPECT_EQ(check["Name"].asString(), "Adler");
}

// Six editors of different kinds are bound in one bindFields call. They must reload on row moves,
// on code changes and on cancel; freeze while the source is detached; and obey read-only switches,
// closing and query results.
TEST_F(Editors, EditorsFollowRowsStateReadOnlyAndFreezeWhileDetached)
{
    auto* name = add(new ui::DBEdit);
    auto* date = add(new ui::DBDateEdit);
    auto* check = add(new ui::DBCheckBox("keine Pacht"));
    auto* memo = add(new ui::DBMemo);
    auto* label = add(new ui::DBText);
    auto* id = add(new ui::DBEdit);
    ui::bindFields(source.get(), {{name, "Name"}, {date, "GebDatum"}, {check, "Keinepacht"}, {memo, "Memo"},
                                  {label, "Guthaben"}, {id, "IDBesitzer"}});
    // The label shows the money field formatted, German separators and euro sign, straight after
    // binding.
    EXPECT_EQ(label->text(), "1.234,50 €");

    // Another row, and a field set by code.
    owners->next();
    // Moving to the next row reloads every bound editor, here to "Berg".
    EXPECT_EQ(name->text(), "Berg");
    // Values set by code during edit show at once, and cancel brings back the stored row.
    owners->edit();
    (*owners)["Name"].setAsString("Bergmann");
    (*owners)["Keinepacht"].setAsBoolean(true);
    EXPECT_EQ(name->text(), "Bergmann");
    EXPECT_TRUE(check->isChecked());
    owners->cancel();
    EXPECT_EQ(name->text(), "Berg");
    EXPECT_FALSE(check->isChecked());

    // Detached: they keep what they show and take nothing.
    source->detach();
    // While the source is detached the dataset still moves, to Zander, but the editors keep
    // showing Berg and turn read-only.
    owners->last();
    EXPECT_EQ(name->text(), "Berg");
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_TRUE(date->isReadOnly());
    // Typing and clicking while detached must change neither the editors nor the dataset state.
    QTest::keyClicks(name, "x");
    check->click();
    EXPECT_EQ(name->text(), "Berg");
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(owners->state(), DatasetState::Browse);
    // Attaching again reloads from the current row, which is now the last one, Zander.
    source->attach();
    EXPECT_EQ(name->text(), "Zander");
    EXPECT_FALSE(name->isReadOnly());

    // Read-only switches: the editor's own and the field's.
    id->link().setReadOnly(true);
    // The link's own read-only switch makes the editor read-only at once.
    EXPECT_TRUE(id->isReadOnly());
    (*owners)["Memo"].setReadOnly(true);
    // The field's read-only flag is set here and then picked up by the explicit reload.
    memo->link().reload();
    EXPECT_TRUE(memo->isReadOnly());

    // A closed dataset: empty and read-only; opened again: the first row.
    owners->close();
    // A closed dataset empties every editor and makes them read-only.
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(label->text(), "");
    EXPECT_TRUE(name->isReadOnly());
    // Opening again lands on the first row by the primary index, Albers.
    owners->open();
    EXPECT_EQ(name->text(), "Albers");

    // A query result cannot be edited.
    Query q(&conn);
    // With descending names the query's first row is Zander, not Albers.
    q.setSql("SELECT * FROM Besitzer ORDER BY Name DESC");
    q.open();
    DataSource qs(&q);
    // The same editor is rebound from the table's source to the query's source.
    name->link().bind(&qs, "Name");
    EXPECT_EQ(name->text(), "Zander");
    // An editor bound to a query result is read-only.
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_TRUE(dialogs.shown.empty());
}

// In the memo, Return inserts a line break instead of finishing the entry. The text is written
// only on leaving, joined with "\n".
TEST_F(Editors, MemoTakesEnterAsANewLineAndWritesOnLeaving)
{
    auto* m = add(new ui::DBMemo);
    m->link().bind(source.get(), "Memo");
    m->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(m, "Zeile 1");
    QTest::keyClick(m, Qt::Key_Return);
    QTest::keyClicks(m, "Zeile 2");
    EXPECT_EQ(value("Memo"), "");
    away->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(value("Memo"), "Zeile 1\nZeile 2");
}

TEST_F(Editors, TypingIntoAnEmptyTableStartsANewRow)
{
    // The cursor goes to the first row, and remove is repeated until no row is left.
    owners->first();
    while (!owners->isEmpty())
        owners->remove();
    auto* e = add(new ui::DBEdit);
    e->link().bind(source.get(), "Name");
    e->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(e, "Erster");
    // The first keystroke into an empty table puts the dataset into Insert. The new blank row must
    // not overwrite the editor's text.
    EXPECT_EQ(owners->state(), DatasetState::Insert);
    EXPECT_EQ(e->text(), "Erster") << "the new row must not wipe what was typed";
    away->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(value("Name"), "Erster");
}

// Typed numbers and dates are checked by what is stored, which message appears, and what the
// editor shows afterwards. Example: "2.500,5" reads as German grouping and decimal comma, is
// stored as "2500,5" and shown as "2.500,50 €". "3.4.50" is stored as 03.04.1950. "31.02.2001" is
// refused and the stored 03.03.1950 stays.
TEST_F(Editors, NumberAndDateEntry)
{
    struct Case {
        const char* name;
        const char* field;
        const char* typed;
        const char* stored;  // field's text afterwards
        const char* shown;   // editor's text after leaving
        const char* message; // error shown, or ""
    };
    const Case cases[] = {
        {"money", "Guthaben", "2.500,5", "2500,5", "2.500,50 €", ""},
        {"money empty", "Guthaben", "", "", "", ""},
        {"money refused", "Guthaben", "zwei", "1234,5", "1.234,50 €",
         "„zwei“ ist kein gültiger Betrag für das Feld „Guthaben“."},
        {"number with format", "Flaeche", "1234,25", "1234,25", "1.234,25 qm", ""},
        {"date", "GebDatum", "24.12.2001", "24.12.2001", "24.12.2001", ""},
        {"short date", "GebDatum", "3.4.50", "03.04.1950", "03.04.1950", ""},
        {"empty date", "GebDatum", "", "", "", ""},
        {"no date", "GebDatum", "31.02.2001", "03.03.1950", "03.03.1950",
         "„31.02.2001“ ist kein gültiger Datumswert für das Feld „Geburtsdatum“."},
    };
    // The refusal names the field by the caption the window shows beside it.
    const auto caption = [](const char* field) { return QString(field) == "GebDatum" ? "Geburtsdatum:" : "Guthaben"; };
    (*owners)["Flaeche"].setDisplayFormat("###,###.## qm");
    // Cases share the fixture, so each one resets dialogs, the edit state and the row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        owners->cancel();
        owners->first();
        QLineEdit* e = nullptr;
        // The date field gets a date editor and the others a number editor. Both are used below
        // only through QLineEdit.
        if (QString(c.field) == "GebDatum") {
            auto* d = add(new ui::DBDateEdit, caption(c.field));
            d->link().bind(source.get(), c.field);
            e = d;
        } else {
            auto* n = add(new ui::DBNumberEdit, caption(c.field));
            n->link().bind(source.get(), c.field);
            e = n;
        }
        e->setFocus(Qt::TabFocusReason);
        e->selectAll();
        // Select all and then Delete empty the editor, so the empty cases type nothing and leave
        // an empty field.
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, c.typed);
        away->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(value(c.field), c.stored);
        // A non-empty message must be the only error shown; an empty one means no error at all.
        // The date caption "Geburtsdatum:" appears in the message without its colon.
        EXPECT_EQ(dialogs.texts(Kind::Error), c.message[0] ? QStringList{c.message} : QStringList{});
        if (c.message[0])
            EXPECT_TRUE(e->hasFocus()) << "a refused entry keeps the focus";
        // After a refusal the focus is back in the editor, so it is left a second time to get the
        // display form. For accepted entries this second leave changes nothing.
        away->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(e->text(), c.shown);
        delete e;
    }
}

// While focused, the number editor shows the plain stored number, "1234,5". Otherwise it shows the
// formatted text. A new display format applies at once without focus: "#,##0.00" gives "1.234,50",
// with no currency sign.
TEST_F(Editors, NumberEditShowsThePlainNumberWhileFocused)
{
    auto* n = add(new ui::DBNumberEdit);
    n->link().bind(source.get(), "Guthaben");
    EXPECT_EQ(n->text(), "1.234,50 €");
    n->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(n->text(), "1234,5");
    away->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(n->text(), "1.234,50 €");
    n->setDisplayFormat("#,##0.00");
    EXPECT_EQ(n->text(), "1.234,50");
}

// The calendar opens on the editor's date with Monday first. A click closes it, puts "13.08.1961"
// into the field and leaves the dataset in Edit without posting.
TEST_F(Editors, CalendarPickWritesTheDate)
{
    auto* d = add(new ui::DBDateEdit);
    d->link().bind(source.get(), "GebDatum");
    d->setFocus(Qt::TabFocusReason);
    d->showCalendar();
    QCalendarWidget* cal = d->calendar();
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->selectedDate(), QDate(1950, 3, 3)) << "opens on the shown date";
    EXPECT_EQ(cal->firstDayOfWeek(), Qt::Monday);
    emit cal->clicked(QDate(1961, 8, 13));
    EXPECT_EQ(d->calendar(), nullptr) << "closed after the pick";
    EXPECT_EQ(value("GebDatum"), "13.08.1961");
    EXPECT_EQ(d->text(), "13.08.1961");
    EXPECT_EQ(owners->state(), DatasetState::Edit);
}

// Check boxes, a radio group and combo boxes write their value as soon as it is chosen, except
// that the free-text combo writes on leaving.
TEST_F(Editors, ChoicesAreWrittenAtOnce)
{
    auto* keine = add(new ui::DBCheckBox("nicht ausführen"));
    auto* markiert = add(new ui::DBCheckBox("markiert"));
    // This maps checked and unchecked to "J" and "N" for a text field. Without it the logical
    // field stores "True".
    markiert->setValues("J", "N");
    auto* zahlung = add(new ui::DBRadioGroup("Zahlung"));
    // The second list gives the stored values: a click on "Bar" writes "B".
    zahlung->setItems({"Überweisung", "Bar", "Keine"}, {"U", "B", "K"});
    auto* anrede = add(new ui::DBComboBox);
    anrede->setItems({"Herrn", "Frau"});
    anrede->setFreeText(true);
    auto* fest = add(new ui::DBComboBox);
    fest->setItems({"Herrn", "Frau"});
    ui::bindFields(source.get(),
                   {{keine, "Keinepacht"}, {markiert, "Markiert"}, {zahlung, "Zahlung"}, {anrede, "Anrede"}, {fest, "Ort"}});
    // Zahlung is empty and Ort "Berlin" is not among Herrn/Frau, so both controls show no
    // selection.
    EXPECT_EQ(zahlung->checkedIndex(), -1) << "an empty value checks no button";
    EXPECT_EQ(fest->currentIndex(), -1) << "a value not in the list shows nothing";

    keine->click();
    EXPECT_EQ(value("Keinepacht"), "True");
    EXPECT_EQ(owners->state(), DatasetState::Edit);
    markiert->click();
    EXPECT_EQ(value("Markiert"), "J");
    zahlung->findChildren<QRadioButton*>()[1]->click();
    EXPECT_EQ(value("Zahlung"), "B");
    anrede->setFocus(Qt::TabFocusReason);
    anrede->lineEdit()->selectAll();
    QTest::keyClicks(anrede->lineEdit(), "Familie");
    away->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(value("Anrede"), "Familie") << "free text";
    // setCurrentIndex alone does not emit activated in Qt, so the user's choice is simulated by
    // emitting it by hand.
    fest->setCurrentIndex(1);
    emit fest->activated(1);
    EXPECT_EQ(value("Ort"), "Frau");

    // The next row, Berg, has an empty Keinepacht, Markiert "N" and an empty Zahlung, so every
    // choice shows unset. Going back shows the posted values.
    owners->post();
    owners->next();
    EXPECT_FALSE(keine->isChecked());
    EXPECT_EQ(markiert->isChecked(), false);
    EXPECT_EQ(zahlung->checkedIndex(), -1);
    owners->prior();
    EXPECT_TRUE(keine->isChecked());
    EXPECT_TRUE(markiert->isChecked());
    EXPECT_EQ(zahlung->checkedIndex(), 1);
    EXPECT_EQ(anrede->currentText(), "Familie");

    // Read-only: a click changes nothing.
    keine->link().setReadOnly(true);
    // With the link read-only, a click must neither toggle the box nor start an edit.
    keine->click();
    EXPECT_TRUE(keine->isChecked());
    EXPECT_EQ(owners->state(), DatasetState::Browse);
}

// The list is keyed by Ort and shows the columns "Ort;PLZ". Its rows are sorted in German order,
// and column 1 of row 0 is Au's postcode 79100. The current owner's Ort selects "Berlin", and up
// to 15 rows are shown before scrolling.
TEST_F(Editors, LookupListIsSortedAndWritesTheKey)
{
    auto* ort = add(new ui::DBLookupCombo);
    ort->setList(plzSource.get(), "Ort", "Ort;PLZ");
    ort->link().bind(source.get(), "Ort");
    ASSERT_EQ(ort->rowCount(), 5);
    QStringList towns;
    for (int r = 0; r < ort->rowCount(); ++r)
        towns << ort->textAt(r);
    EXPECT_EQ(towns, (QStringList{"Au", "Berlin", "Freiburg", "Köln", "München"})) << "German order";
    EXPECT_EQ(ort->textAt(0, 1), "79100");
    EXPECT_EQ(ort->currentText(), "Berlin");
    EXPECT_EQ(ort->maxVisibleItems(), 15);

    // A choice from the list is written at once, and posted when asked to.
    ort->link().setPostOnChange(true);
    // With post-on-change, choosing Köln writes the field and posts it, so the dataset is back in
    // Browse.
    ort->setCurrentIndex(3);
    emit ort->activated(3);
    EXPECT_EQ(value("Ort"), "Köln");
    EXPECT_EQ(owners->state(), DatasetState::Browse);

    // The list follows its rows.
    plzTable->append();
    (*plzTable)["PLZ"].setAsString("01067");
    (*plzTable)["Ort"].setAsString("Dresden");
    // The list follows appends to its table. Dresden sorts between Berlin and Freiburg, at index 2
    // of six rows.
    plzTable->post();
    EXPECT_EQ(ort->rowCount(), 6);
    EXPECT_EQ(ort->textAt(2), "Dresden");

    // Incremental typing in a fixed list picks the first town that starts so.
    ort->setFocus(Qt::TabFocusReason);
    // Typing "fr" in the fixed list picks Freiburg, ignoring case, and writes it right away.
    QTest::keyClicks(ort, "fr");
    EXPECT_EQ(ort->currentText(), "Freiburg");
    EXPECT_EQ(value("Ort"), "Freiburg");

    // Delete empties the value.
    QTest::keyClick(ort, Qt::Key_Delete);
    // Delete clears the selection and stores an empty Ort.
    EXPECT_EQ(ort->currentIndex(), -1);
    EXPECT_EQ(value("Ort"), "");
}

// With free text the postcode box stores any typed postcode. Only a text that matches no list row
// raises newText, carrying the typed text. Entering the box is signalled once per visit.
TEST_F(Editors, LookupWithFreeTextTakesUnknownTextsAndSaysSo)
{
    auto* plz = add(new ui::DBLookupCombo);
    plz->setList(plzSource.get(), "PLZ", "PLZ;Ort");
    plz->setFreeText(true);
    plz->link().bind(source.get(), "Plz");
    QSignalSpy unknown(plz, &ui::DBLookupCombo::newText);
    QSignalSpy entered(&plz->link(), &ui::FieldLink::entered);

    struct Case {
        const char* name;
        const char* typed;
        const char* stored;
        bool newText;
    };
    const Case cases[] = {
        {"in the list", "50667", "50667", false},
        {"postcode of two towns", "79100", "79100", false},
        {"not in the list", "99999", "99999", true},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each spy is reset per case; "entered" is reset right after its check.
        unknown.clear();
        plz->setFocus(Qt::TabFocusReason);
        plz->lineEdit()->selectAll();
        QTest::keyClick(plz->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(plz->lineEdit(), c.typed);
        // Inline completion proposes the rest of a listed postcode; take the typed text.
        plz->lineEdit()->setText(c.typed);
        away->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(entered.count(), 1) << "entering the box is told";
        entered.clear();
        EXPECT_EQ(value("Plz"), c.stored);
        EXPECT_EQ(plz->currentText(), c.stored);
        // ASSERT stops the case before unknown[0] is read when no signal came.
        ASSERT_EQ(unknown.count(), c.newText ? 1 : 0);
        if (c.newText)
            EXPECT_EQ(unknown[0][0].toString(), c.typed);
    }

    // Typing completes to the first postcode that starts so; leaving takes it.
    plz->setFocus(Qt::TabFocusReason);
    // Typing "506" completes to the only matching postcode, 50667, and selects the added "67".
    // Leaving then stores the completed value.
    plz->lineEdit()->selectAll();
    QTest::keyClicks(plz->lineEdit(), "506");
    EXPECT_EQ(plz->lineEdit()->text(), "50667");
    EXPECT_EQ(plz->lineEdit()->selectedText(), "67");
    away->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(value("Plz"), "50667");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Editors, LookupShowsAnotherFieldThanItsKeyAndFreezesWithItsList)
{
    // Towns listed, postcodes stored.
    auto* box = add(new ui::DBLookupCombo);
    // The key is PLZ but the first list column is Ort, so the box shows towns and stores
    // postcodes. Index 1 in town order is Berlin, stored as 10115.
    box->setList(plzSource.get(), "PLZ", "Ort;PLZ");
    box->link().bind(source.get(), "Plz");
    EXPECT_EQ(box->currentIndex(), -1);
    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(box->currentText(), "Berlin");
    EXPECT_EQ(value("Plz"), "10115");

    // While the list is detached it keeps what it read.
    plzSource->detach();
    // While its source is detached, emptying the postcode table leaves the list at five rows.
    // Attaching reloads it, empty.
    plzTable->first();
    while (!plzTable->isEmpty())
        plzTable->remove();
    EXPECT_EQ(box->rowCount(), 5);
    plzSource->attach();
    EXPECT_EQ(box->rowCount(), 0);
}

// Link clicks in the rich text editor go to the shell only for http, https and mailto URLs.
// Relative, file, javascript and ftp links open nothing. A failing shell shows a message.
TEST_F(Editors, RichTextOpensOnlyWebAndMailLinks)
{
    ui::ScriptedShell shell;
    auto* r = add(new ui::DBRichEdit);
    owners->edit();
    (*owners)["Memo"].setAsString(
        "<p><a href=\"https://example.org/hilfe\">Hilfe</a> <a href=\"mailto:info@example.org\">Mail</a> "
        "<a href=\"file:///etc/passwd\">Datei</a> <a href=\"javascript:alert(1)\">Skript</a></p>"
        "<p>Mehr unter www.example.org/jagd.</p>");
    // The row is posted before binding, so the read-only editor shows stored text while the
    // dataset is in Browse.
    owners->post();
    r->link().bind(source.get(), "Memo");
    r->link().setReadOnly(true);

    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.org/hilfe", true}, {"http://example.org", true},  {"mailto:info@example.org", true},
        {"file:///etc/passwd", false},       {"javascript:alert(1)", false}, {"hilfe.html", false},
        {"ftp://example.org/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        shell.opened.clear();
        // Emitting the signal stands in for a user's click on the anchor.
        emit r->anchorClicked(QUrl(c.url));
        EXPECT_EQ(shell.opened, c.opens ? QStringList{c.url} : QStringList{});
    }
    // A plain address in the text is a link as well.
    EXPECT_TRUE(r->toHtml().contains("href=\"http://www.example.org/jagd\"")) << r->toHtml().toStdString();
    EXPECT_EQ(value("Memo").contains("www.example.org/jagd.</p>") || value("Memo").contains("jagd."), true);
    // Showing or turning plain addresses into links must not start an edit.
    EXPECT_EQ(owners->state(), DatasetState::Browse) << "showing links does not edit";

    // With the shell set to fail, the click shows a single Message dialog with this exact text,
    // including its trailing space.
    shell.fail = true;
    emit r->anchorClicked(QUrl("https://example.org"));
    EXPECT_EQ(dialogs.texts(Kind::Message), QStringList{"Anzeige fehlgeschlagen ! "});

    // Editable: the text goes back as HTML.
    r->link().setReadOnly(false);
    // Once read-only is off, both typing and inserted text count as edits. Leaving writes the
    // whole document back as HTML with its links.
    r->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(r->viewport(), "x");
    r->moveCursor(QTextCursor::End);
    r->insertPlainText(" Ende");
    away->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(value("Memo").contains("Ende"));
    EXPECT_TRUE(value("Memo").contains("href=\"https://example.org/hilfe\""));
}

// Navigator buttons are enabled by position and state. Pressing them moves, edits and deletes,
// Delete asks first unless the question is empty, and every button is disabled while detached or
// closed.
TEST_F(Editors, NavigatorMovesEditsAndAsksBeforeDeleting)
{
    auto* nav = add(new ui::DBNavigator);
    nav->setDataSource(source.get());
    using B = ui::DBNavigator;
    // Each character is one button, in the order First, Prior, Next, Last, Insert, Delete, Post,
    // Cancel. "00111100" thus means First and Prior are off, and Post and Cancel are off outside
    // editing.
    const auto enabled = [&] {
        QString s;
        for (B::Button b : {B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Post, B::Cancel})
            s += nav->button(b)->isEnabled() ? "1" : "0";
        return s;
    };
    EXPECT_EQ(nav->button(B::Next)->toolTip(), "Nächster Datensatz");
    owners->first();
    EXPECT_EQ(enabled(), "00111100") << "at the first row";
    nav->press(B::Next);
    EXPECT_EQ(value("IDBesitzer"), "10001");
    EXPECT_EQ(enabled(), "11111100");
    nav->press(B::Last);
    EXPECT_EQ(enabled(), "11001100");
    owners->edit();
    // While editing, the move buttons, Delete, Post and Cancel are on, and only Insert is off.
    EXPECT_EQ(enabled(), "11110111") << "editing: post and cancel";
    nav->press(B::Cancel);
    EXPECT_EQ(owners->state(), DatasetState::Browse);

    // Delete asks; No keeps the row.
    dialogs.answerNo();
    // Answering No leaves all three rows. The question is asked with exactly this text.
    nav->press(B::Delete);
    EXPECT_EQ(dialogs.texts(Kind::Question), QStringList{"Datensatz löschen?"});
    EXPECT_EQ(owners->recordCount(), 3);
    dialogs.answerYes();
    nav->press(B::Delete);
    EXPECT_EQ(owners->recordCount(), 2);
    // Without a question (the hunters' grid): deleted at once.
    nav->setDeleteQuestion({});
    // An empty delete question deletes without any dialog.
    dialogs.clear();
    nav->press(B::Delete);
    EXPECT_EQ(owners->recordCount(), 1);
    EXPECT_TRUE(dialogs.shown.empty());

    // Insert starts a row, the id is filled, and Post stores it, bringing the count from one to
    // two.
    nav->press(B::Insert);
    EXPECT_EQ(owners->state(), DatasetState::Insert);
    (*owners)["IDBesitzer"].setAsString("10100");
    nav->press(B::Post);
    EXPECT_EQ(owners->recordCount(), 2);

    // Detached or closed: nothing to press. Hidden buttons.
    source->detach();
    // Detaching disables every button, whatever the row.
    EXPECT_EQ(enabled(), "00000000");
    source->attach();
    // Moving plus Delete hides Insert. isVisibleTo checks visibility within the navigator,
    // whatever the window does.
    nav->setVisibleButtons(B::Moving | B::Delete);
    EXPECT_FALSE(nav->button(B::Insert)->isVisibleTo(nav));
    EXPECT_TRUE(nav->button(B::Delete)->isVisibleTo(nav));
    // A closed dataset disables every button as well.
    owners->close();
    EXPECT_EQ(enabled(), "00000000");
}

} // namespace

namespace {

// Every editor on one card, as a window lays them out; with HM_SHOT set the card is saved
// there as a picture to look at.
TEST_F(Editors, CardWithEveryEditorShowsTheRow)
{
    // The card is a local window. addRow makes each editor its child, so they all go when the test
    // ends, before the fixture's sources.
    QWidget card;
    auto* grid = new QFormLayout(&card);
    auto* id = new ui::DBText;
    auto* anrede = new ui::DBComboBox;
    anrede->setItems({"Herrn", "Frau"});
    anrede->setFreeText(true);
    auto* name = new ui::DBEdit;
    auto* geb = new ui::DBDateEdit;
    auto* plz = new ui::DBLookupCombo;
    plz->setList(plzSource.get(), "PLZ", "PLZ;Ort");
    plz->setFreeText(true);
    auto* ort = new ui::DBLookupCombo;
    ort->setList(plzSource.get(), "Ort", "Ort;PLZ");
    ort->setFreeText(true);
    auto* guthaben = new ui::DBNumberEdit;
    auto* flaeche = new ui::DBNumberEdit;
    flaeche->setDisplayFormat("###,###.## qm");
    auto* konto = new ui::DBEdit;
    konto->setMask(ui::DBEdit::Mask::Digits);
    auto* keine = new ui::DBCheckBox("nicht ausführen");
    auto* zahlung = new ui::DBRadioGroup("Zahlungsart");
    zahlung->setItems({"Überweisung", "Bar"}, {"U", "B"});
    auto* memo = new ui::DBMemo;
    auto* hilfe = new ui::DBRichEdit;
    auto* nav = new ui::DBNavigator;
    grid->addRow("interne ID", id);
    grid->addRow("Anrede", anrede);
    grid->addRow("Name", name);
    grid->addRow("Geburtsdatum", geb);
    grid->addRow("Plz", plz);
    grid->addRow("Ort", ort);
    grid->addRow("Guthaben", guthaben);
    grid->addRow("Fläche", flaeche);
    grid->addRow("Konto", konto);
    grid->addRow("Zahlung", keine);
    grid->addRow("", zahlung);
    grid->addRow("Hinweis", memo);
    grid->addRow("Hilfe", hilfe);
    grid->addRow("", nav);

    // The values are posted before binding, so every editor shows them at bind time.
    owners->edit();
    (*owners)["Anrede"].setAsString("Herrn");
    (*owners)["Plz"].setAsString("10115");
    (*owners)["Konto"].setAsString("123456");
    (*owners)["Zahlung"].setAsString("U");
    (*owners)["Memo"].setAsString("<p>Pachtzahlung <b>jährlich</b>, Fragen an <a href=\"mailto:info@example.org\">info@example.org</a> oder www.example.org.</p>");
    owners->post();
    ui::bindFields(source.get(), {
        {id, "IDBesitzer"},
        {anrede, "Anrede"},
        {name, "Name"},
        {geb, "GebDatum"},
        {plz, "Plz"},
        {ort, "Ort"},
        {guthaben, "Guthaben"},
        {flaeche, "Flaeche"},
        {konto, "Konto"},
        {keine, "Keinepacht"},
        {zahlung, "Zahlung"},
        {memo, "Name"},
        {hilfe, "Memo"},
    });
    // The help text is read-only, so it shows links instead of being edited.
    hilfe->link().setReadOnly(true);
    nav->setDataSource(source.get());
    // Fixed heights and a 420-pixel width keep the card compact in the picture.
    memo->setFixedHeight(50);
    hilfe->setFixedHeight(60);
    card.resize(420, card.sizeHint().height());
    card.show();

    // The texts are compared in form order. The area format "###,###.## qm" prints 12345.5 with
    // one decimal, as "12.345,5 qm".
    const QStringList shown{id->text(),     anrede->currentText(), name->text(),     geb->text(),   plz->currentText(),
                            ort->currentText(), guthaben->text(),  flaeche->text(),  konto->text()};
    EXPECT_EQ(shown, (QStringList{"10000", "Herrn", "Albers", "03.03.1950", "10115", "Berlin", "1.234,50 €",
                                  "12.345,5 qm", "123456"}));
    // The stored "U" checks the first radio button.
    EXPECT_EQ(zahlung->checkedIndex(), 0);
    EXPECT_EQ(memo->toPlainText(), "Albers");
    // The plain address in the stored HTML becomes an http link in what the editor shows.
    EXPECT_TRUE(hilfe->toHtml().contains("href=\"http://www.example.org\""));
    const QImage pic = card.grab().toImage();
    EXPECT_FALSE(pic.isNull());
    // The picture is saved only when HM_SHOT is set and not empty, to the path it holds.
    if (!qEnvironmentVariableIsEmpty("HM_SHOT"))
        pic.save(qEnvironmentVariable("HM_SHOT"));
}

} // namespace
