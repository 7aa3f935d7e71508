/*
 * Asks a yes/no/cancel question. A scripted dialog service records the question and replays queued
 * answers; otherwise a real QMessageBox with German button texts answers.
 */
#include "viewer/ask.h"

#include "ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace viewer {

Answer askYesNoCancel(const QString& text)
{
    if (auto* s = dynamic_cast<ui::ScriptedDialogs*>(&ui::dialogs())) {
        s->shown.push_back({ui::ScriptedDialogs::Kind::Question, text, {}});
        // An empty queue counts as unanswered and answers Cancel.
        if (s->answers.empty()) {
            ++s->unanswered;
            return Answer::Cancel;
        }
        const QVariant a = s->answers.front();
        s->answers.pop_front();
        // A null answer is Cancel, true Yes, false No.
        return a.isNull() ? Answer::Cancel : a.toBool() ? Answer::Yes : Answer::No;
    }
    QWidget* parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    QMessageBox mb(QMessageBox::Question, QStringLiteral("Confirm"), text,
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    mb.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
    mb.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
    mb.button(QMessageBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    // Escape and the close box both give Cancel.
    mb.setEscapeButton(QMessageBox::Cancel);
    const int r = mb.exec();
    return r == QMessageBox::Yes ? Answer::Yes : r == QMessageBox::No ? Answer::No : Answer::Cancel;
}

} // namespace viewer
