#pragma once
// Scripted answers of the headless operations: questions are answered Yes and inputs with a
// default unless --answers queued something else; the texts shown go into the JSON output.
#include "exchange/bulk.h"
#include "report/exportwizard.h"
#include "ui/dialogs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

namespace run {

// The texts DIALOGS showed, in order, each with its kind.
inline QJsonArray shownJson(const ui::ScriptedDialogs& dialogs)
{
    QJsonArray out;
    for (const auto& s : dialogs.shown)
        out.append(QJsonObject{{QStringLiteral("kind"), ui::ScriptedDialogs::kindName(s.kind)},
                               {QStringLiteral("text"), s.text}});
    return out;
}

// The export wizard's formats by their names on the command line (any case); false for a
// name it does not know.
inline bool exportFormat(const QString& name, report::ExportFormat* format)
{
    static const struct {
        const char* name;
        report::ExportFormat format;
    } kFormats[] = {
        {"paradox", report::ExportFormat::Paradox}, {"dbase", report::ExportFormat::DBase},
        {"text", report::ExportFormat::Text},       {"html", report::ExportFormat::Html},
        {"xls", report::ExportFormat::Xls},         {"excel", report::ExportFormat::Excel},
        {"word", report::ExportFormat::Word},       {"sylk", report::ExportFormat::Sylk},
        {"dif", report::ExportFormat::Dif},         {"wks", report::ExportFormat::Wks},
        {"quattro", report::ExportFormat::Quattro}, {"sql", report::ExportFormat::Sql},
        {"xml", report::ExportFormat::Xml},         {"rtf", report::ExportFormat::Rtf},
        {"spss", report::ExportFormat::Spss},       {"pdf", report::ExportFormat::Pdf},
        {"ldif", report::ExportFormat::Ldif},       {"ado", report::ExportFormat::Ado},
    };
    for (const auto& f : kFormats)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
            *format = f.format;
            return true;
        }
    return false;
}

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
    QJsonArray json() const { return shownJson(*this); }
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
