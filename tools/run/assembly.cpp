// hegemark-run assembly FOLDER STEP...: the owners' assembly step by step, without windows,
// through the classes the assembly window uses; prints one JSON object.
#include "command.h"
#include "scripted.h"

#include "assembly/assembly.h"
#include "assembly/prints.h"
#include "db/filter.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "report/exportwizard.h"
#include "report/template.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

const char* kUsage =
    "Aufruf: hegemark-run assembly ORDNER SCHRITT...\n"
    "  --coop K (mehrfach) | --all-coops | --prepare | --present K | --absent K |\n"
    "  --proxy K NAME ART | --vote K TEXT | --count | --filter AUSDRUCK | --current K |\n"
    "  --anwesende | --print ART DATEI.pdf | --mailmerge DATEI.xlsx | --export FORMAT DATEI\n"
    "  ART: protokoll, detail, brief, briefe, etikett2x8, etikett3x5, stimmzettel-einzeln,\n"
    "       stimmzettel-anwesend, stimmzettel-alle, ansicht\n";

// Thrown to stop the remaining steps; it is caught after the loop and printed to stderr with exit
// code 1.
struct Fail {
    QString message;
};

// Maps each ART word to a print kind and ballot mode. The mode is only applied to Stimmzettel
// prints, so it is Alle for the other entries.
const struct { const char* name; assembly::Print print; assembly::BallotMode mode; } kPrints[] = {
    {"protokoll", assembly::Print::Protokoll, assembly::BallotMode::Alle},
    {"detail", assembly::Print::Detail, assembly::BallotMode::Alle},
    {"brief", assembly::Print::Brief, assembly::BallotMode::Alle},
    {"briefe", assembly::Print::Briefe, assembly::BallotMode::Alle},
    {"etikett2x8", assembly::Print::Etikett2x8, assembly::BallotMode::Alle},
    {"etikett3x5", assembly::Print::Etikett3x5, assembly::BallotMode::Alle},
    {"stimmzettel-einzeln", assembly::Print::Stimmzettel, assembly::BallotMode::Einzeln},
    {"stimmzettel-anwesend", assembly::Print::Stimmzettel, assembly::BallotMode::Anwesend},
    {"stimmzettel-alle", assembly::Print::Stimmzettel, assembly::BallotMode::Alle},
    {"ansicht", assembly::Print::Ansicht, assembly::BallotMode::Alle},
};

// Opens the table if needed, refreshes it and reads the first row's fields as floats; an empty
// table gives an empty object.
QJsonObject stammResults(assembly::Assembly& a)
{
    QJsonObject o;
    db::Table& s = *a.STAMM_TT;
    if (!s.isActive())
        s.open();
    s.refresh();
    s.first();
    if (s.isEmpty())
        return o;
    for (const char* f : {"VersFlaecheQM", "VersFlaecheHA", "VersPachtberechtigt", "VersJagdbar",
                          "VerAnzahlEigentuemer", "VersEigentuemerA", "VerEigentuemerAP", "VerFlaecheA",
                          "VerFlaecheAP", "VersJaAnzahl", "VersJaFlaeche", "VersNeinAnzahl", "VersNeinFlaeche",
                          "VersEntAnzahl", "VersEntFlaeche", "VerJaProzent", "VerNeinProzent", "VersEntProzent"})
        o.insert(QLatin1String(f), s.fieldByName(QLatin1String(f)).asFloat());
    return o;
}

qint64 count(db::Connection& c, const char* table)
{
    db::Statement st(c, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table)));
    // Gives 0 when the statement returns no row.
    return st.step() ? st.text(0).toLongLong() : 0;
}

int runAssembly(const QStringList& args)
{
    QTextStream err(stderr);
    // A folder and at least one step word are required.
    if (args.size() < 2) {
        err << kUsage;
        return 2;
    }
    const QString folder = args[0];
    // Check the steps and their arguments before anything is opened.
    struct Step { QString name; QStringList values; };
    std::vector<Step> steps;
    // The number of values each option takes. A word not listed, or one whose values run past the
    // end, prints the usage and exits with 2; for example a trailing "--vote K" fails because i +
    // 2 >= size.
    const std::pair<const char*, int> arity[] = {
        {"--coop", 1}, {"--all-coops", 0}, {"--prepare", 0}, {"--present", 1}, {"--absent", 1},
        {"--proxy", 3}, {"--vote", 2}, {"--count", 0}, {"--filter", 1}, {"--current", 1},
        {"--anwesende", 0}, {"--print", 2}, {"--mailmerge", 1}, {"--export", 2},
    };
    for (int i = 1; i < args.size();) {
        int n = -1;
        for (const auto& [name, k] : arity)
            if (args[i] == QLatin1String(name))
                n = k;
        if (n < 0 || i + n >= args.size()) {
            err << kUsage;
            return 2;
        }
        steps.push_back({args[i], args.mid(i + 1, n)});
        i += 1 + n;
    }
    // A second pass checks the print names and export formats, so nothing is opened for a bad
    // value.
    for (const Step& s : steps) {
        bool ok = true;
        if (s.name == QLatin1String("--print")) {
            ok = false;
            for (const auto& p : kPrints)
                ok = ok || s.values[0] == QLatin1String(p.name);
        } else if (s.name == QLatin1String("--export")) {
            report::ExportFormat format{};
            ok = run::exportFormat(s.values[0], &format);
        }
        if (!ok) {
            err << kUsage;
            return 2;
        }
    }

    ui::ScriptedDialogs dialogs;
    ui::ScriptedShell shell; // files are written, never handed to the desktop
    records::DataModule dm;
    records::openDataFolder(dm, folder);
    assembly::Assembly a(dm);
    // The working tables are opened before Prints is built on the assembly.
    a.openWorking();
    assembly::Prints prints(a);
    // Templates from the data folder, else from the program folder beside hegemark-run.
    prints.setFallbackFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/program"));
    QJsonArray files;
    QElapsedTimer timer;
    timer.start();
    // The first --coop or --all-coops, at the start or after a --prepare, resets the selection,
    // and later ones add to it. For example, "--coop A --coop B --prepare --coop C" prepares A and
    // B, then starts a new selection with C.
    bool selecting = false;
    auto select = [&] {
        if (!selecting) {
            a.resetSelection();
            selecting = true;
        }
    };
    auto owner = [&](const QString& key) {
        return Fail{QStringLiteral("Eigentümer „%1“ steht nicht in der Eigentümerliste.").arg(key)};
    };
    try {
        for (const Step& s : steps) {
            const QStringList& v = s.values;
            if (s.name == QLatin1String("--coop")) {
                select();
                if (!a.takeCooperative(v[0]))
                    throw Fail{QStringLiteral("Jagdgenossenschaft „%1“ nicht gefunden oder schon gewählt.").arg(v[0])};
            } else if (s.name == QLatin1String("--all-coops")) {
                select();
                a.takeAllCooperatives();
            } else if (s.name == QLatin1String("--prepare")) {
                // Answers the next question Yes and sets AssemblySelectionCancelled to "J" before
                // taking over. On failure the last dialog text becomes the error.
                dialogs.answerYes();
                records::globals().AssemblySelectionCancelled = QStringLiteral("J");
                const bool done = a.Uebernehmen();
                // Cleared so the next --coop starts a fresh selection.
                selecting = false;
                if (!done)
                    throw Fail{dialogs.last()};
            } else if (s.name == QLatin1String("--present") || s.name == QLatin1String("--absent")) {
                if (!a.setPresent(v[0], s.name == QLatin1String("--present")))
                    throw owner(v[0]);
            } else if (s.name == QLatin1String("--proxy")) {
                if (!a.setProxy(v[0], v[1], v[2]))
                    throw owner(v[0]);
            } else if (s.name == QLatin1String("--vote")) {
                if (!a.setVote(v[0], v[1]))
                    throw owner(v[0]);
            } else if (s.name == QLatin1String("--count")) {
                a.countVotes();
            } else if (s.name == QLatin1String("--filter")) {
                // An empty expression clears the column filter; the cursor then moves to the first
                // row of the filtered table.
                a.BesitzerBrief_tt->setColumnFilter(v[0].isEmpty() ? nullptr : db::FilterExpr::parse(v[0]));
                a.BesitzerBrief_tt->first();
            } else if (s.name == QLatin1String("--current")) {
                if (!a.findOwner(v[0]))
                    throw owner(v[0]);
            } else if (s.name == QLatin1String("--anwesende")) {
                // A toggle, so giving --anwesende twice restores the earlier setting.
                prints.presentOnly = !prints.presentOnly;
            } else if (s.name == QLatin1String("--print")) {
                for (const auto& p : kPrints)
                    if (v[0] == QLatin1String(p.name)) {
                        // Only ballot prints set the mode; other prints keep the mode left by
                        // earlier steps.
                        if (p.print == assembly::Print::Stimmzettel)
                            prints.ballotMode = p.mode;
                        if (!prints.canPrint(p.print))
                            throw Fail{QStringLiteral("Kein Eigentümer gewählt.")};
                        // The page count is recorded with the path.
                        const int pages = prints.printToFile(p.print, v[1]);
                        files.append(QJsonObject{{"path", v[1]}, {"pages", pages}});
                    }
            } else if (s.name == QLatin1String("--mailmerge")) {
                const int rows = report::exportMailMerge(*a.BesitzerBrief_tt, v[0], a.BesitzerBrief_ds);
                files.append(QJsonObject{{"path", v[0]}, {"rows", rows}});
            } else if (s.name == QLatin1String("--export")) {
                report::ExportWizard w(a.BesitzerBrief_tt, a.BesitzerBrief_ds);
                report::ExportRequest r = w.defaults();
                // The request starts from the wizard's defaults, then takes the owner export
                // formats and a fixed sheet name.
                r.layout.formats = assembly::ownerExportFormats();
                run::exportFormat(v[0], &r.format); // checked before the steps ran
                r.fileName = v[1];
                r.layout.sheetName = QStringLiteral("BesitzerBrief");
                const int rows = w.run(r);
                // The recorded path carries the format's extension, which may differ from the name
                // given.
                files.append(QJsonObject{{"path", report::ExportWizard::withExtension(v[1], r.format)}, {"rows", rows}});
            }
        }
    } catch (const Fail& f) {
        // A failure at any step stops the run: only stderr gets the message, stdout stays empty,
        // and the exit code is 1.
        err << "Fehler: " << f.message << "\n";
        return 1;
    } catch (const db::Error& e) {
        err << "Fehler: " << e.message() << "\n";
        return 1;
    } catch (const report::Error& e) {
        err << "Fehler: " << e.message() << "\n";
        return 1;
    }
    db::Connection& c = dm.connection();
    // On success the output holds the assembly totals, the row counts of two tables, every dialog
    // text, the written files and the elapsed milliseconds.
    QJsonObject out{
        {"stamm", stammResults(a)},
        {"rows", QJsonObject{{"versammlung", count(c, "versammlung")}, {"BesitzerBrief", count(c, "BesitzerBrief")}}},
        {"messages", QJsonArray::fromStringList(dialogs.texts())},
        {"files", files},
        {"ms", timer.elapsed()},
    };
    // Compact JSON, so the whole result sits on one line.
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Compact) << "\n";
    return 0;
}

} // namespace

HM_RUN_COMMAND(assembly, "assembly",
               "assembly ORDNER SCHRITT...  Genossenschaftsversammlung: --coop K, --all-coops, --prepare, "
               "--present K, --absent K, --proxy K NAME ART, --vote K TEXT, --count, --filter AUSDRUCK, "
               "--current K, --anwesende, --print ART DATEI, --mailmerge DATEI, --export FORMAT DATEI",
               runAssembly);
