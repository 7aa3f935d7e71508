#pragma once
// Scripted answers of the headless operations: questions are answered Yes and inputs with a
// default unless --answers queued something else; the texts shown go into the JSON output.
#include "exchange/bulk.h"
#include "ui/dialogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

namespace run {

class DriverDialogs : public ui::ScriptedDialogs {
public:
    bool question(const QString& text) override
    {
        if (answers.empty()) {
            shown.push_back({Kind::Question, text, QString()});
            return true;
        }
        return ScriptedDialogs::question(text);
    }
    bool input(const QString& caption, const QString& prompt, QString* value) override
    {
        if (answers.empty() && hasInputDefault) {
            shown.push_back({Kind::Input, prompt, caption});
            *value = inputDefault;
            return true;
        }
        return ScriptedDialogs::input(caption, prompt, value);
    }
    // "yes", "no", "cancel" or a text, in order.
    void queue(const QStringList& list)
    {
        for (const QString& a : list) {
            if (a.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
                answerYes();
            else if (a.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
                answerNo();
            else if (a.compare(QLatin1String("cancel"), Qt::CaseInsensitive) == 0)
                answerCancel();
            else
                answer(a);
        }
    }
    QJsonArray json() const
    {
        QJsonArray out;
        for (const auto& s : shown)
            out.append(QJsonObject{{QStringLiteral("kind"), kindName(s.kind)}, {QStringLiteral("text"), s.text}});
        return out;
    }
    static QString kindName(Kind k)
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

    QString inputDefault;
    bool hasInputDefault = false;
};

// Takes "--answers LIST" out of ARGS; false when it lacks its value.
inline bool takeAnswers(QStringList* args, QStringList* answers)
{
    for (int i = 0; i < args->size(); ++i)
        if (args->at(i) == QLatin1String("--answers")) {
            if (i + 1 >= args->size())
                return false;
            *answers = args->at(i + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            args->remove(i, 2);
            return true;
        }
    return true;
}

// Takes a switch out of ARGS; true when it was there.
inline bool takeSwitch(QStringList* args, const QString& name)
{
    return args->removeAll(name) > 0;
}

// Rows of each table before and after a command.
class RowCounts {
public:
    RowCounts(db::Connection& conn, const QStringList& tables) : conn_(conn), tables_(tables)
    {
        for (const QString& t : tables_)
            json_[t] = QJsonObject{{QStringLiteral("before"), exchange::rowCount(conn_, t)}};
    }
    void after()
    {
        for (const QString& t : tables_) {
            QJsonObject c = json_[t].toObject();
            c[QStringLiteral("after")] = exchange::rowCount(conn_, t);
            json_[t] = c;
        }
    }
    const QJsonObject& json() const { return json_; }

private:
    db::Connection& conn_;
    QStringList tables_;
    QJsonObject json_;
};

// Prints RESULT with ok, dialogs, rows, changed keys and ms; returns the exit code.
inline int printResult(QJsonObject result, bool ok, const DriverDialogs& dialogs, const RowCounts& rows,
                       const QJsonArray& changed, qint64 ms)
{
    result[QStringLiteral("ok")] = ok;
    result[QStringLiteral("dialogs")] = dialogs.json();
    result[QStringLiteral("rows")] = rows.json();
    result[QStringLiteral("changed")] = changed;
    result[QStringLiteral("ms")] = ms;
    QTextStream(stdout) << QJsonDocument(result).toJson(QJsonDocument::Indented);
    return ok ? 0 : 1;
}

} // namespace run
