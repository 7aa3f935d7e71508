#pragma once
// The one way the program asks and tells the user: message boxes, questions, input boxes,
// file and folder dialogs. The program uses QtDialogs; tests install ScriptedDialogs, which
// records every text shown and answers from a queue.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <memory>
#include <vector>

#include <QWidget>

class QFileDialog;

namespace ui {

// True for the files of a table folder's database ("tables.db", "tables.db-wal",
// "tables.db-shm", "tables.db-journal"), whatever the folder and the case. Only SQLite may
// open them: closing any other descriptor of such a file drops every lock the process holds
// on it, and another program may then delete the live write-ahead log.
bool isDatabaseFile(const QString& path);
// The refusal of such a file as a file to write, for names typed into a field.
QString databaseFileRefused(const QString& path);
// Throws db::Error with that refusal when PATH is a database file.
void refuseDatabaseFileToWrite(const QString& path);

// Every file dialog of the program: Qt's own dialog (never the desktop's, whose file model we
// do not control), with a file model that takes types and icons from the names alone (never
// reading a file) and the database files hidden. It shows DIRORFILE (a folder, or a file to
// preselect in its folder; empty: the folder of the last choice).
std::unique_ptr<QFileDialog> fileDialog(QWidget* parent, const QString& caption, const QString& dirOrFile,
                                        const QString& filter);

// The answer of a box with Yes, No and Cancel.
enum class Answer { Yes, No, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Input box whose typed characters are masked; as input otherwise (tests answer it alike).
    virtual bool password(const QString& caption, const QString& prompt, QString* value)
    {
        return input(caption, prompt, value);
    }

    // Information box with OK.
    virtual void info(const QString& text) = 0;
    // Information box with Yes and No; true only for Yes (closing the box is No).
    virtual bool question(const QString& text) = 0;
    // The same question with No as the default button, for every question whose Yes changes
    // money or deletes: Enter alone must not do it.
    virtual bool questionNo(const QString& text) { return question(text); }
    // Confirmation box with Yes, No and Cancel ("Image is not saved. Save it?"); closing the
    // box is Cancel.
    virtual Answer yesNoCancel(const QString& text) = 0;
    // Warning box with OK.
    virtual void warning(const QString& text) = 0;
    // Error box with OK (the default error handler).
    virtual void error(const QString& text) = 0;
    // Plain message box with OK.
    virtual void message(const QString& text) = 0;
    // Input box; false when cancelled, VALUE unchanged then.
    virtual bool input(const QString& caption, const QString& prompt, QString* value) = 0;
    // File and folder choosers; "" when cancelled. FILTER in Qt form, entries separated by
    // ";;" ("Bilder (*.jpg *.png);;Alle Dateien (*)"). saveFile puts the entry of FILTER the
    // user chose into SELECTEDFILTER (when given), so that a caller can tell the format.
    virtual QString openFile(const QString& caption, const QString& dir, const QString& filter) = 0;
    virtual QString saveFile(const QString& caption, const QString& path, const QString& filter,
                             QString* selectedFilter = nullptr) = 0;
    virtual QString folder(const QString& caption, const QString& dir) = 0;
    // As saveFile, for a caller that asks itself before it replaces an existing file: the
    // chooser does not ask a second time.
    virtual QString saveFileAsking(const QString& caption, const QString& path, const QString& filter)
    {
        return saveFile(caption, path, filter);
    }
};

// The current dialog service (the real dialogs unless a test installed another).
Dialogs& dialogs();
// Installs D as current and returns the previous one; nullptr restores the real dialogs.
Dialogs* setDialogs(Dialogs* d);

// The real dialogs, with German button texts; parented to the active window.
class QtDialogs : public Dialogs {
public:
    bool password(const QString& caption, const QString& prompt, QString* value) override;
    void info(const QString& text) override;
    bool question(const QString& text) override;
    bool questionNo(const QString& text) override;
    Answer yesNoCancel(const QString& text) override;
    void warning(const QString& text) override;
    void error(const QString& text) override;
    void message(const QString& text) override;
    bool input(const QString& caption, const QString& prompt, QString* value) override;
    QString openFile(const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter = nullptr) override;
    QString folder(const QString& caption, const QString& dir) override;
    QString saveFileAsking(const QString& caption, const QString& path, const QString& filter) override;
};

// Test double: records every dialog and answers from a queue. Without a queued answer a
// question is answered No, a Yes/No/Cancel box Cancel, and every input or chooser is
// cancelled (all counted in unanswered), so a test never hangs on a dialog.
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Info, Question, YesNoCancel, Warning, Error, Message, Input, OpenFile, SaveFile, Folder };
    struct Shown {
        Kind kind;
        QString text;     // message text, or the prompt / caption of an input or chooser
        QString caption;  // caption of an input box or chooser
        QPointer<QWidget> parent;  // the window that asked (the real box's parent)
        bool defaultNo = false; // a question whose default button is No
        bool ownOverwriteQuestion = false;  // a save chooser that leaves the question to its caller
    };

    // Installs itself as the current service; the destructor restores the previous one.
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // Answers, used in order by question (bool), yesNoCancel (bool; a null QVariant is
    // Cancel), input (QString; a null QVariant cancels), openFile/saveFile/folder (QString;
    // "" cancels). saveFile takes the first entry of its filter as chosen unless the answer
    // came from answerSaveFile.
    void answer(const QVariant& a) { answers.push_back(a); }
    void answerSaveFile(const QString& path, const QString& chosenFilter)
    {
        answer(QStringList{path, chosenFilter});
    }
    void answerYes() { answer(true); }
    void answerNo() { answer(false); }
    void answerCancel() { answer(QVariant()); }

    // The texts shown so far, in order, and those of one kind.
    QStringList texts() const;
    QStringList texts(Kind k) const;
    QString last() const { return shown.empty() ? QString() : shown.back().text; }
    // The name of K in the headless drivers' JSON ("info", "question", "yesNoCancel", ...).
    static QString kindName(Kind k);
    void clear() { shown.clear(); answers.clear(); unanswered = 0; }

    std::vector<Shown> shown;
    std::deque<QVariant> answers;
    int unanswered = 0;

    void info(const QString& text) override;
    bool question(const QString& text) override;
    // Answered as question() (overrides included), the shown entry marked defaultNo.
    bool questionNo(const QString& text) override;
    Answer yesNoCancel(const QString& text) override;
    void warning(const QString& text) override;
    void error(const QString& text) override;
    void message(const QString& text) override;
    bool input(const QString& caption, const QString& prompt, QString* value) override;
    QString openFile(const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter = nullptr) override;
    QString folder(const QString& caption, const QString& dir) override;
    QString saveFileAsking(const QString& caption, const QString& path, const QString& filter) override;

private:
    void record(Kind k, const QString& text, const QString& caption = {});
    bool next(QVariant* a);
    Dialogs* previous_ = nullptr;
};

} // namespace ui
