// hegemark-run records FOLDER [--no] STEP...: drives the commands of the records windows
// headless, in the order given, and prints one JSON object with a result per step.
// Questions are answered Yes, or No with --no. Nothing is handed to the desktop: the shell
// and the dialogs are the recording doubles. Steps:
//   kml IDFLUR, maplink IDFLUR          the parcel on a map
//   tab X, master on|off                the owner page's letter tabs and master filter
//   transfer FROM TO                    every parcel link of owner FROM to owner TO
//   wechsel IDFLUR OWNER                "Eigentümerwechsel" with OWNER picked
//   owner-new                           the owner picker's "Neu"
//   export cxGridN OUT [--html]         "Export nach Excel/HTML" of a page's grid
//   sheet IDBESITZER OUT.pdf            the owner sheet as a PDF file
#include "command.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/genosse.h"
#include "records/haupt.h"
#include "records/ownercard.h"
#include "records/ownerpage.h"
#include "records/ownertools.h"
#include "records/parcelmap.h"
#include "records/windowregistry.h"
#include "report/report.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/gridexport.h"
#include "ui/progress.h"
#include "ui/shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The recording dialogs, answering every question the same way.
class Answers : public ui::ScriptedDialogs {
public:
    explicit Answers(bool yes) : yes_(yes) {}
    bool question(const QString& text) override
    {
        answers.push_front(yes_);
        return ScriptedDialogs::question(text);
    }
    ui::Answer yesNoCancel(const QString& text) override
    {
        answers.push_front(yes_);
        return ScriptedDialogs::yesNoCancel(text);
    }

private:
    bool yes_;
};

struct Context {
    records::THauptForm& form;
    records::DataModule& dm;
    Answers& dialogs;
};

// What a step reports besides its messages and time.
struct Outcome {
    bool ok = true;
    int rows = 0; // rows changed or written
    QJsonObject extra;
};

using StepFn = std::function<Outcome(Context&, const QStringList& args)>;

struct StepDef {
    const char* name;
    int args;           // arguments the step takes
    const char* option; // an optional flag after them, or nullptr
    StepFn run;
};

Outcome refused(Context& c, const QString& message)
{
    c.dialogs.message(message);
    return {false, 0, {}};
}

bool locateParcel(Context& c, const QString& id)
{
    return c.dm.FLUR_TT->locate(QStringLiteral("IDFlur"), id);
}

bool locateOwner(Context& c, const QString& id)
{
    return c.dm.BESITZER_TT->locate(QStringLiteral("IDBesitzer"), id);
}

Outcome mapStep(Context& c, const QStringList& a, bool kml)
{
    if (!locateParcel(c, a[0]))
        return refused(c, QStringLiteral("Flurstück \"%1\" nicht gefunden.").arg(a[0]));
    const records::MapResult r = kml ? records::ParcelMap::GoogleSuch(c.dm) : records::ParcelMap::GoogleMaps(c.dm);
    for (const QString& m : r.messages)
        c.dialogs.message(m);
    Outcome o{r.ok, 0, {}};
    o.extra.insert(QStringLiteral("idFlur"), a[0]);
    if (!r.file.isEmpty())
        o.extra.insert(QStringLiteral("file"), QDir::toNativeSeparators(r.file));
    if (!r.url.isEmpty())
        o.extra.insert(QStringLiteral("url"), r.url);
    return o;
}

records::OwnerTools& ownerTools(Context& c)
{
    return c.form.ownerPage->tools();
}

const std::vector<StepDef>& steps()
{
    static const std::vector<StepDef> defs = {
        {"kml", 1, nullptr, [](Context& c, const QStringList& a) { return mapStep(c, a, true); }},
        {"maplink", 1, nullptr, [](Context& c, const QStringList& a) { return mapStep(c, a, false); }},
        {"tab", 1, nullptr,
         [](Context& c, const QStringList& a) {
             if (!c.form.ownerPage->selectTab(a[0]))
                 return refused(c, QStringLiteral("Register \"%1\" gibt es nicht.").arg(a[0]));
             Outcome o;
             o.extra.insert(QStringLiteral("owners"), c.dm.BESITZER_TT->recordCount());
             return o;
         }},
        {"master", 1, nullptr,
         [](Context& c, const QStringList& a) {
             if (a[0] != QLatin1String("on") && a[0] != QLatin1String("off"))
                 return refused(c, QStringLiteral("master on oder master off"));
             ownerTools(c).cxCheckBox3Click(a[0] == QLatin1String("on"));
             Outcome o;
             o.extra.insert(QStringLiteral("owners"), c.dm.BESITZER_TT->recordCount());
             return o;
         }},
        {"transfer", 2, nullptr,
         [](Context& c, const QStringList& a) {
             records::OwnerTools& t = ownerTools(c);
             if (!locateOwner(c, a[0]))
                 return refused(c, QStringLiteral("Eigentümer \"%1\" nicht gefunden.").arg(a[0]));
             t.PopupMenu1Popup();
             t.Flurstckevon1Click();
             if (!locateOwner(c, a[1]))
                 return refused(c, QStringLiteral("Eigentümer \"%1\" nicht gefunden.").arg(a[1]));
             t.PopupMenu1Popup();
             const int moved = t.Flurstckenach1Click();
             return Outcome{moved >= 0, std::max(moved, 0), {}};
         }},
        {"wechsel", 2, nullptr,
         [](Context& c, const QStringList& a) {
             if (!locateParcel(c, a[0]))
                 return refused(c, QStringLiteral("Flurstück \"%1\" nicht gefunden.").arg(a[0]));
             if (!c.form.hasOpener(QStringLiteral("Eigentuemerwechsel")))
                 return refused(c, QStringLiteral("Der Eigentümerwechsel ist in diesem Programm nicht verfügbar."));
             // The picker answers by choosing OWNER; an unknown owner cancels it.
             const QString owner = a[1];
             bool unknown = false;
             c.form.setOpener(QStringLiteral("GenosseSuchForm"), [&c, &unknown, owner](const QString&) {
                 records::OwnerPicker picker(c.dm, c.form.ops());
                 unknown = !locateOwner(c, owner);
                 if (unknown)
                     picker.LMDSpeedButton1Click();
                 else
                     picker.LMDSpeedButton2Click();
             });
             const QString before = c.dm.FLUR_TT->fieldByName(QStringLiteral("IDBesitzer")).asString();
             c.form.runOpener(QStringLiteral("Eigentuemerwechsel"));
             records::registerOwnerOpeners(c.form);
             if (unknown)
                 c.dialogs.message(QStringLiteral("Eigentümer \"%1\" nicht gefunden.").arg(owner));
             const QString after = c.dm.FLUR_TT->fieldByName(QStringLiteral("IDBesitzer")).asString();
             Outcome o{!unknown && after == owner, before != after ? 1 : 0, {}};
             o.extra.insert(QStringLiteral("parcelOwner"), after);
             return o;
         }},
        {"owner-new", 0, nullptr,
         [](Context& c, const QStringList&) {
             records::OwnerPicker picker(c.dm, c.form.ops());
             picker.LMDSpeedButton4Click(nullptr);
             Outcome o{true, 1, {}};
             o.extra.insert(QStringLiteral("idBesitzer"), c.dm.BESITZER_TT->fieldByName(QStringLiteral("IDBesitzer")).asString());
             return o;
         }},
        {"export", 2, "--html",
         [](Context& c, const QStringList& a) {
             const QStringList grids{QStringLiteral("cxGrid1"), QStringLiteral("cxGrid2"), QStringLiteral("cxGrid3"),
                                     QStringLiteral("cxGrid4")};
             const int page = int(grids.indexOf(a[0]));
             if (page < 0)
                 return refused(c, QStringLiteral("Tabelle \"%1\" gibt es nicht (cxGrid1 … cxGrid4).").arg(a[0]));
             const bool html = a.size() > 2;
             c.dialogs.answerSaveFile(a[1], html ? QStringLiteral("HTML-Datei (*.htm)") : QStringLiteral("Excel-Datei (*.xlsx)"));
             ui::DataGrid& grid = *c.form.pageGrid(records::THauptForm::Page(page));
             grid.refresh();
             QString file;
             int rows = 0;
             const bool ok = ui::runGridExport(grid, &file, &rows);
             Outcome o{ok, rows, {}};
             if (ok)
                 o.extra.insert(QStringLiteral("file"), QDir::toNativeSeparators(file));
             return o;
         }},
        {"sheet", 2, nullptr,
         [](Context& c, const QStringList& a) {
             if (!locateOwner(c, a[0]))
                 return refused(c, QStringLiteral("Eigentümer \"%1\" nicht gefunden.").arg(a[0]));
             records::OwnerCard card(c.dm, c.form.ops());
             ui::SilentProgress quiet;
             card.report().setProgress(&quiet);
             const bool ok = card.printSheet(a[1]);
             Outcome o{ok, card.parcels()->recordCount(), {}};
             if (ok)
                 o.extra.insert(QStringLiteral("file"), QDir::toNativeSeparators(a[1]));
             return o;
         }},
    };
    return defs;
}

const StepDef* findStep(const QString& name)
{
    for (const StepDef& d : steps())
        if (name == QLatin1String(d.name))
            return &d;
    return nullptr;
}

int usage(QTextStream& err)
{
    err << "Aufruf: records ORDNER [--no] SCHRITT...; Schritte: kml IDFLUR, maplink IDFLUR, tab X, "
           "master on|off, transfer VON NACH, wechsel IDFLUR EIGENTUEMER, owner-new, "
           "export cxGridN DATEI [--html], sheet IDBESITZER DATEI.pdf\n";
    return 2;
}

struct Planned {
    const StepDef* def;
    QStringList args;
};

int runRecords(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty() || args.first().startsWith(QLatin1String("--")))
        return usage(err);
    qsizetype i = 1;
    bool yes = true;
    if (i < args.size() && args.at(i) == QLatin1String("--no")) {
        yes = false;
        ++i;
    }
    std::vector<Planned> plan;
    while (i < args.size()) {
        const StepDef* d = findStep(args.at(i));
        if (!d || i + 1 + d->args > args.size())
            return usage(err);
        Planned p{d, args.mid(i + 1, d->args)};
        i += 1 + d->args;
        if (d->option && i < args.size() && args.at(i) == QLatin1String(d->option)) {
            p.args << args.at(i);
            ++i;
        }
        plan.push_back(std::move(p));
    }
    if (plan.empty())
        return usage(err);

    Answers dialogs(yes);
    ui::ScriptedShell shell;
    int rc = 0;
    QJsonArray results;
    {
        records::THauptForm form(args.first());
        records::registerOwnerOpeners(form);
        Context ctx{form, form.dm(), dialogs};
        for (const Planned& p : plan) {
            dialogs.clear();
            QElapsedTimer timer;
            timer.start();
            Outcome o;
            try {
                o = p.def->run(ctx, p.args);
            } catch (const std::exception& e) {
                // The message the program's error box would show.
                dialogs.error(QString::fromUtf8(e.what()));
                o.ok = false;
            }
            if (!o.ok)
                rc = 1;
            QJsonObject r;
            r.insert(QStringLiteral("step"), QLatin1String(p.def->name));
            r.insert(QStringLiteral("args"), QJsonArray::fromStringList(p.args));
            r.insert(QStringLiteral("ok"), o.ok);
            r.insert(QStringLiteral("messages"), QJsonArray::fromStringList(dialogs.texts()));
            r.insert(QStringLiteral("rows"), o.rows);
            for (auto it = o.extra.constBegin(); it != o.extra.constEnd(); ++it)
                r.insert(it.key(), it.value());
            r.insert(QStringLiteral("ms"), timer.elapsed());
            results.append(r);
        }
        form.close();
    }
    records::WindowRegistry::clear();
    QJsonObject doc;
    doc.insert(QStringLiteral("folder"), QDir::toNativeSeparators(QDir(args.first()).absolutePath()));
    doc.insert(QStringLiteral("steps"), results);
    doc.insert(QStringLiteral("opened"), QJsonArray::fromStringList(shell.opened));
    out << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    return rc;
}

} // namespace

HM_RUN_COMMAND(records, "records", "records ORDNER [--no] SCHRITT...   Befehle der Karteifenster ohne Fenster", runRecords);
