#pragma once
// Drives the documents list and the image viewer without a window, step by step, and
// describes the outcome as JSON; hegemark-run viewer and the tests use it.
//   steps: add=FILE edit map delete open=FILE rotate=90 angle=DEG resize=WxH
//          select=L,T,R,B crop pasteinto=FILE note=X,Y,TEXT burn undo save saveas=FILE
//          append=FILE print=PDF:SIZE[:W:H] scan=single|multi[:FILE] close
// Answers to the questions and choosers come in order: "yes", "no", "cancel" or a text.
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace viewer {

struct ScriptInput {
    QString folder;          // data folder (program folder)
    QStringList answers;
    QString device;          // scanner; empty: the kept or first one
    QStringList steps;
};

// Runs INPUT; raises db::Error only when the data folder cannot be opened. The JSON has
// "steps" (step, ok, error), "state", "messages" (kind, text), "files" and "doc".
QJsonObject runScript(const ScriptInput& input);

} // namespace viewer
