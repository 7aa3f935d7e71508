/*
 * Keeps the table of registered steps, parses the command line against it into planned steps and
 * runs one step into its JSON object. The table lives in a function-local static, created on first
 * use, so HM_RECORD_STEP registrations from other files' static initializers find it ready
 * whatever order they run in. AnsweringDialogs records each question and answers it from its
 * single yes flag.
 */
#include "recordsteps.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "records/datamodule.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace run {

namespace {

std::vector<RecordStep>& stepTable()
{
    static std::vector<RecordStep> steps;
    return steps;
}

} // namespace

bool AnsweringDialogs::question(const QString& text)
{
    shown.push_back({Kind::Question, text, {}});
    return yes;
}

ui::Answer AnsweringDialogs::yesNoCancel(const QString& text)
{
    shown.push_back({Kind::YesNoCancel, text, {}});
    // Never answers Cancel: Yes, or No after --no.
    return yes ? ui::Answer::Yes : ui::Answer::No;
}

bool registerRecordStep(RecordStep step)
{
    stepTable().push_back(std::move(step));
    return true;
}

const RecordStep* findRecordStep(const QString& name)
{
    // Exact, case-sensitive match; with duplicate names the first registered step wins.
    for (const RecordStep& s : stepTable())
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

QStringList recordStepUsages()
{
    QStringList out;
    for (const RecordStep& s : stepTable())
        out << QString::fromUtf8(s.usage);
    return out;
}

bool parseRecordSteps(const QStringList& args, qsizetype from, const std::vector<std::pair<QString, int>>& own,
                      std::vector<PlannedStep>* plan, bool* yes)
{
    const auto ownCount = [&own](const QString& name) {
        for (const auto& [n, count] : own)
            if (n == name)
                return count;
        return -1;
    };
    // "--no" counts as a step name too, so it ends a step's optional arguments.
    const auto isStep = [&](const QString& name) {
        return name == QLatin1String("--no") || findRecordStep(name) || ownCount(name) >= 0;
    };
    for (qsizetype i = from; i < args.size();) {
        const QString& name = args.at(i++);
        if (name == QLatin1String("--no")) {
            *yes = false;
            continue;
        }
        PlannedStep p{name, {}, findRecordStep(name)};
        const int count = ownCount(name);
        if (!p.step && count < 0)
            return false;
        // The driver's own steps have a fixed count, so min equals max.
        const int min = p.step ? p.step->minArgs : count, max = p.step ? p.step->maxArgs : count;
        // Required arguments are taken even when they look like steps, so "coop-delete check"
        // takes check as NR. For card (2 to 3), "card 7 close check" stops after two arguments
        // because check is a step name.
        while (p.args.size() < max && i < args.size()) {
            if (p.args.size() >= min && isStep(args.at(i)))
                break;
            p.args << args.at(i++);
        }
        if (p.args.size() < min)
            return false;
        plan->push_back(std::move(p));
    }
    // A line holding only --no, or no steps at all, is a usage error.
    return !plan->empty();
}

QJsonObject runRecordStep(RecordsContext& ctx, const PlannedStep& p, int* rc)
{
    AnsweringDialogs& dialogs = ctx.dialogs;
    const size_t shownBefore = dialogs.shown.size();
    // rows is the change counter's growth during this step, and messages are only the dialogs
    // shown since shownBefore.
    const qint64 changesBefore = ctx.dm.connection().changeStamp().changes;
    QElapsedTimer timer;
    timer.start();
    StepResult r;
    try {
        r = p.step->run(ctx, p.args);
    } catch (const std::exception& e) {
        r.ok = false;
        // A db::Error gives its own message; any other exception gives what().
        const auto* de = dynamic_cast<const db::Error*>(&e);
        r.error = de ? de->message() : QString::fromUtf8(e.what());
    }
    const qint64 ms = timer.elapsed();
    if (!r.ok)
        *rc = 1;
    QStringList messages;
    for (size_t k = shownBefore; k < dialogs.shown.size(); ++k)
        messages << dialogs.shown[k].text;
    QJsonObject o;
    o.insert(QStringLiteral("step"), p.name);
    o.insert(QStringLiteral("args"), QJsonArray::fromStringList(p.args));
    o.insert(QStringLiteral("ok"), r.ok);
    o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(messages));
    o.insert(QStringLiteral("rows"), ctx.dm.connection().changeStamp().changes - changesBefore);
    if (!r.error.isEmpty())
        o.insert(QStringLiteral("error"), r.error);
    // Extra members are copied after the driver's keys and replace any of the same name; ms,
    // inserted last, is never replaced.
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it)
        o.insert(it.key(), it.value());
    o.insert(QStringLiteral("ms"), ms);
    return o;
}

bool locateParcel(RecordsContext& ctx, const QString& idFlur, StepResult* r)
{
    // Unlike onCooperative, this also sets r->ok to false explicitly.
    ctx.dm.FLUR_TT->checkBrowseMode();
    if (ctx.dm.FLUR_TT->locate(QStringLiteral("IDFlur"), idFlur))
        return true;
    r->ok = false;
    r->error = QStringLiteral("Flurstück \"%1\" nicht gefunden.").arg(idFlur);
    return false;
}

} // namespace run
