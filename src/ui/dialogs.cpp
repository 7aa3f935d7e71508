#include "ui/dialogs.h"

#include "ui/windows.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {

Dialogs*& current()
{
    static Dialogs* d = nullptr;
    return d;
}

QWidget* parentWindow()
{
    return askingWindow();
}

// A box for a window below one that stays on top would come up hidden behind it.
void keepVisible(QWidget* box)
{
    keepAboveOthers(box);
}

QString appTitle()
{
    const QString t = QApplication::applicationName();
    return t.isEmpty() ? QStringLiteral("Hegemark") : t;
}

// A message box with German buttons; returns the button pressed.
QMessageBox::StandardButton box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox mb(icon, title, text, buttons, parentWindow());
    if (defaultButton != QMessageBox::NoButton)
        mb.setDefaultButton(defaultButton);
    if (auto* b = mb.button(QMessageBox::Yes))
        b->setText(QStringLiteral("&Ja"));
    if (auto* b = mb.button(QMessageBox::No))
        b->setText(QStringLiteral("&Nein"));
    if (auto* b = mb.button(QMessageBox::Ok))
        b->setText(QStringLiteral("OK"));
    if (auto* b = mb.button(QMessageBox::Cancel))
        b->setText(QStringLiteral("Abbrechen"));
    if (buttons & QMessageBox::Cancel)
        mb.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & QMessageBox::No)
        mb.setEscapeButton(QMessageBox::No);
    keepVisible(&mb);
    return static_cast<QMessageBox::StandardButton>(mb.exec());
}

} // namespace

Dialogs& dialogs()
{
    static QtDialogs real;
    return current() ? *current() : real;
}

Dialogs* setDialogs(Dialogs* d)
{
    Dialogs* prev = current();
    current() = d;
    return prev;
}

// ---- real dialogs

void QtDialogs::info(const QString& text)
{
    box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
}

bool QtDialogs::question(const QString& text)
{
    return box(QMessageBox::Information, QStringLiteral("Information"), text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtDialogs::questionNo(const QString& text)
{
    return box(QMessageBox::Information, QStringLiteral("Information"), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

Answer QtDialogs::yesNoCancel(const QString& text)
{
    switch (box(QMessageBox::Question, QStringLiteral("Bestätigung"), text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

void QtDialogs::warning(const QString& text)
{
    box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::Ok);
}

void QtDialogs::error(const QString& text)
{
    box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok);
}

void QtDialogs::message(const QString& text)
{
    box(QMessageBox::NoIcon, appTitle(), text, QMessageBox::Ok);
}

bool QtDialogs::password(const QString& caption, const QString& prompt, QString* value)
{
    QInputDialog dlg(parentWindow());
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextEchoMode(QLineEdit::Password);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Abbrechen"));
    keepVisible(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *value = dlg.textValue();
    return true;
}

bool QtDialogs::input(const QString& caption, const QString& prompt, QString* value)
{
    QInputDialog dlg(parentWindow());
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(*value);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Abbrechen"));
    keepVisible(&dlg);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *value = dlg.textValue();
    return true;
}

QString QtDialogs::openFile(const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parentWindow(), caption, dir, filter);
}

QString QtDialogs::saveFile(const QString& caption, const QString& path, const QString& filter,
                            QString* selectedFilter)
{
    return QFileDialog::getSaveFileName(parentWindow(), caption, path, filter, selectedFilter);
}

QString QtDialogs::saveFileAsking(const QString& caption, const QString& path, const QString& filter)
{
    return QFileDialog::getSaveFileName(parentWindow(), caption, path, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::folder(const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parentWindow(), caption, dir);
}

// ---- test double

ScriptedDialogs::ScriptedDialogs()
{
    previous_ = setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    if (current() == this)
        setDialogs(previous_);
}

QStringList ScriptedDialogs::texts() const
{
    QStringList l;
    for (const auto& s : shown)
        l << s.text;
    return l;
}

QString ScriptedDialogs::kindName(Kind k)
{
    switch (k) {
    case Kind::Info: return QStringLiteral("info");
    case Kind::Question: return QStringLiteral("question");
    case Kind::YesNoCancel: return QStringLiteral("yesNoCancel");
    case Kind::Warning: return QStringLiteral("warning");
    case Kind::Error: return QStringLiteral("error");
    case Kind::Message: return QStringLiteral("message");
    case Kind::Input: return QStringLiteral("input");
    case Kind::OpenFile: return QStringLiteral("openFile");
    case Kind::SaveFile: return QStringLiteral("saveFile");
    case Kind::Folder: return QStringLiteral("folder");
    }
    return QStringLiteral("other");
}

QStringList ScriptedDialogs::texts(Kind k) const
{
    QStringList l;
    for (const auto& s : shown)
        if (s.kind == k)
            l << s.text;
    return l;
}

bool ScriptedDialogs::next(QVariant* a)
{
    if (answers.empty()) {
        ++unanswered;
        return false;
    }
    *a = answers.front();
    answers.pop_front();
    return true;
}

void ScriptedDialogs::record(Kind k, const QString& text, const QString& caption)
{
    shown.push_back({k, text, caption, askingWindow()});
}

void ScriptedDialogs::info(const QString& text) { record(Kind::Info, text); }
void ScriptedDialogs::warning(const QString& text) { record(Kind::Warning, text); }
void ScriptedDialogs::error(const QString& text) { record(Kind::Error, text); }
void ScriptedDialogs::message(const QString& text) { record(Kind::Message, text); }

bool ScriptedDialogs::question(const QString& text)
{
    record(Kind::Question, text);
    QVariant a;
    return next(&a) && a.toBool();
}

bool ScriptedDialogs::questionNo(const QString& text)
{
    const size_t at = shown.size();
    const bool yes = question(text);
    if (shown.size() > at)
        shown[at].defaultNo = true;
    return yes;
}

Answer ScriptedDialogs::yesNoCancel(const QString& text)
{
    record(Kind::YesNoCancel, text);
    QVariant a;
    if (!next(&a) || a.isNull())
        return Answer::Cancel;
    return a.toBool() ? Answer::Yes : Answer::No;
}

bool ScriptedDialogs::input(const QString& caption, const QString& prompt, QString* value)
{
    record(Kind::Input, prompt, caption);
    QVariant a;
    if (!next(&a) || a.isNull())
        return false;
    *value = a.toString();
    return true;
}

QString ScriptedDialogs::openFile(const QString& caption, const QString&, const QString&)
{
    record(Kind::OpenFile, caption, caption);
    QVariant a;
    return next(&a) ? a.toString() : QString();
}

QString ScriptedDialogs::saveFile(const QString& caption, const QString&, const QString& filter,
                                  QString* selectedFilter)
{
    record(Kind::SaveFile, caption, caption);
    QVariant a;
    if (!next(&a))
        return QString();
    QString path = a.toString();
    QString chosen = filter.section(QStringLiteral(";;"), 0, 0);
    if (a.typeId() == QMetaType::QStringList) {
        const QStringList l = a.toStringList();
        path = l.value(0);
        chosen = l.value(1);
    }
    if (selectedFilter && !path.isEmpty())
        *selectedFilter = chosen;
    return path;
}

QString ScriptedDialogs::saveFileAsking(const QString& caption, const QString& path, const QString& filter)
{
    const QString f = saveFile(caption, path, filter);
    shown.back().ownOverwriteQuestion = true;
    return f;
}

QString ScriptedDialogs::folder(const QString& caption, const QString&)
{
    record(Kind::Folder, caption, caption);
    QVariant a;
    return next(&a) ? a.toString() : QString();
}

} // namespace ui
