#pragma once
// The steps of `hegemark-run records` beyond its own map steps: each file in tools/run/ may
// register steps; the records operation parses the command line by this table and runs them
// in order on one data module, with scripted answers (Yes unless --no) and the recording
// shell.
#include "ui/dialogs.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <vector>

namespace records {
class DataModule;
class RecordOperations;
} // namespace records

namespace ui {
class ScriptedShell;
} // namespace ui

namespace run {

// Questions get the one answer of the command line; the rest is recorded as usual.
class AnsweringDialogs : public ui::ScriptedDialogs {
public:
    bool yes = true;
    bool question(const QString& text) override;
    ui::Answer yesNoCancel(const QString& text) override;
};

struct RecordsContext {
    records::DataModule& dm;
    records::RecordOperations& ops;
    AnsweringDialogs& dialogs;
    ui::ScriptedShell& shell;
};

// What a step did; the driver adds step, args, messages, rows written and ms.
struct StepResult {
    bool ok = false;
    QString error;            // why the step could not start (a key not found)
    QJsonObject extra;        // further members of the step's JSON object
};

struct RecordStep {
    const char* name;
    int minArgs;
    int maxArgs;              // arguments beyond minArgs are taken while they are no step name
    const char* usage;
    std::function<StepResult(RecordsContext&, const QStringList& args)> run;
};

bool registerRecordStep(RecordStep step);
const RecordStep* findRecordStep(const QString& name);
// The usage texts of the registered steps.
QStringList recordStepUsages();

// A step of the command line with its arguments; STEP null: one of the driver's own steps.
struct PlannedStep {
    QString name;
    QStringList args;
    const RecordStep* step = nullptr;
};
// Parses ARGS from FROM on: registered steps and OWN (name -> argument count); "--no" sets
// *YES false. False on a usage error.
bool parseRecordSteps(const QStringList& args, qsizetype from, const std::vector<std::pair<QString, int>>& own,
                      std::vector<PlannedStep>* plan, bool* yes);
// Runs a registered step: its JSON object with messages, rows written and time; *RC := 1
// when it was refused or failed.
QJsonObject runRecordStep(RecordsContext& ctx, const PlannedStep& p, int* rc);

// Positions FLUR_TT on IDFLUR; false with R's error set when there is no such parcel.
bool locateParcel(RecordsContext& ctx, const QString& idFlur, StepResult* r);

} // namespace run

#define HM_RECORD_STEP(id, ...) \
    static const bool hmRecordStep_##id = ::run::registerRecordStep(::run::RecordStep{__VA_ARGS__})
