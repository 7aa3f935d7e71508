/*
 * Takes a report from its template to output: pipelines are registered by name, the template's SQL
 * pipelines are built after asking for search values, the result is laid out into a Document, and
 * that goes to a preview, a printer or a file. print dispatches on the template's device, and each
 * path goes through build, which runs makeSqlPipelines first, so search values are asked on every
 * print and those SQL pipelines live only for that build. User questions go through interaction(),
 * which setInteraction can replace. pipelines_ lists every registered pipeline, owned_ only those
 * the report owns, and removal keeps both in step.
 */
#include "report/report.h"

#include "report/dbpipeline.h"
#include "report/designer.h"
#include "report/engine.h"
#include "report/output.h"
#include "report/preview.h"
#include "report/searchdialog.h"
#include "ui/dialogs.h"
#include "ui/format.h"
#include "ui/progress.h"
#include "ui/windows.h"

#include "db/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped here at file scope and
// called by builtinLayout before a resource path is opened.
static void initReportResources()
{
    Q_INIT_RESOURCE(report);
}

namespace report {

// ---- interaction ----------------------------------------------------------------------

void Interaction::preview(Report& report, const Document& doc, QWidget* parent)
{
    // A report printed for no window in particular belongs to the window that asked.
    PreviewDialog dlg(&report, doc, parent ? parent : ui::askingWindow());
    dlg.setWindowState(dlg.windowState() | Qt::WindowMaximized);
    dlg.exec();
}

bool Interaction::choosePrinter(QPrinter& printer, int pageCount, bool allowFile, QWidget* parent)
{
    QPrintDialog dlg(&printer, parent ? parent : ui::askingWindow());
    dlg.setWindowTitle(QStringLiteral("Drucken"));
    dlg.setOption(QAbstractPrintDialog::PrintToFile, allowFile);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // Clamped to at least 1, so a document without pages still gets the valid range 1 to 1.
    dlg.setMinMax(1, std::max(1, pageCount));
    return dlg.exec() == QDialog::Accepted;
}

bool Interaction::askSearchValues(std::vector<SearchValue>& values, QWidget* parent)
{
    SearchDialog dlg(values, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The caller's values are replaced only on acceptance; after a cancel they stay as they were.
    values = dlg.values();
    return true;
}

QVariant searchValueOf(const SearchValue& v)
{
    // Messages name the value by its caption, or by its name when the caption is empty.
    const QString label = v.caption.isEmpty() ? v.name : v.caption;
    const QString text = v.value.trimmed();
    if (v.type == QLatin1String("number")) {
        // The number is parsed from the trimmed text, while the message quotes the text as typed.
        double d = 0;
        if (!ui::parseNumber(text, &d))
            throw Error(QStringLiteral("Der Suchwert \"%1\" ist keine gültige Zahl: \"%2\".").arg(label, v.value));
        return d;
    }
    if (v.type == QLatin1String("date")) {
        if (text.isEmpty())
            return QVariant(); // no criterion
        QDate d;
        if (!ui::parseDate(text, &d))
            throw Error(QStringLiteral("Der Suchwert \"%1\" ist kein gültiges Datum: \"%2\".").arg(label, v.value));
        return d;
    }
    // Any other type, text included, is bound as typed, without trimming.
    return v.value;
}

static Interaction* g_interaction = nullptr;

Interaction& interaction()
{
    // The real dialogs live in a function-local static; an installed double takes precedence for
    // as long as it is set.
    static Interaction real;
    return g_interaction ? *g_interaction : real;
}

void setInteraction(Interaction* i)
{
    g_interaction = i;
}

// ---- report ---------------------------------------------------------------------------

Report::Report(QObject* parent) : QObject(parent) {}

Report::~Report() = default;

void Report::loadFromFile(const QString& fileName)
{
    // Loaded before fileName_ is assigned, so a throwing load leaves both the layout and the file
    // name unchanged.
    tpl_ = Template::load(fileName);
    fileName_ = fileName;
}

void Report::addPipeline(Pipeline* p)
{
    // Any pipeline of the same name, compared case-insensitively, is removed first and destroyed
    // if the report owned it. The pointer passed here is not taken over.
    removePipeline(p->name());
    pipelines_.push_back(p);
}

void Report::addPipeline(std::unique_ptr<Pipeline> p)
{
    // Registered before ownership moves into owned_; the raw pointer from get() stays valid after
    // the move.
    addPipeline(p.get());
    owned_.push_back(std::move(p));
}

DatasetPipeline* Report::addPipeline(const QString& name, db::DataSource* source)
{
    auto p = std::make_unique<DatasetPipeline>(name, source);
    // The raw pointer is taken before the move, because p is empty afterwards.
    DatasetPipeline* raw = p.get();
    addPipeline(std::move(p));
    return raw;
}

DatasetPipeline* Report::addPipeline(const QString& name, db::Dataset* dataset)
{
    auto p = std::make_unique<DatasetPipeline>(name, dataset);
    DatasetPipeline* raw = p.get();
    addPipeline(std::move(p));
    return raw;
}

void Report::removePipeline(const QString& name)
{
    // Removes every match, not only the first. erase returns the next position, so the iterator is
    // advanced only when nothing was erased. Erasing the owned entry destroys the pipeline.
    for (auto it = pipelines_.begin(); it != pipelines_.end();) {
        if ((*it)->name().compare(name, Qt::CaseInsensitive) == 0) {
            Pipeline* gone = *it;
            it = pipelines_.erase(it);
            for (auto o = owned_.begin(); o != owned_.end(); ++o)
                if (o->get() == gone) {
                    owned_.erase(o);
                    break;
                }
        } else {
            ++it;
        }
    }
}

Pipeline* Report::pipeline(const QString& name) const
{
    for (Pipeline* p : pipelines_)
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

QStringList Report::pipelineNames() const
{
    QStringList out;
    for (Pipeline* p : pipelines_)
        out << p->name();
    return out;
}

void Report::setDevice(const QString& d)
{
    // Exactly these three names are accepted, compared case-sensitively.
    if (d != QLatin1String("Screen") && d != QLatin1String("Printer") && d != QLatin1String("PDFFile"))
        throw Error(QStringLiteral("Unbekanntes Ausgabegerät \"%1\".").arg(d));
    tpl_.device = d;
}

std::vector<std::unique_ptr<Pipeline>> Report::makeSqlPipelines(bool* cancelled, ui::Progress* progress)
{
    *cancelled = false;
    std::vector<std::unique_ptr<Pipeline>> out;
    if (tpl_.sqlPipelines.empty())
        return out;
    // Values the template does not preset, or wants confirmed, are asked in one dialog.
    std::vector<SearchValue> ask;
    // A parameter is asked when it is marked ask or has no preset value, so a parameter with ask
    // off but an empty value is still asked.
    for (const auto& sp : tpl_.sqlPipelines)
        for (const auto& p : sp.params)
            if (p.ask || p.value.isEmpty())
                ask.push_back({sp.name, p.name, p.caption, p.type, p.value});
    // The cancelled flag is what distinguishes a cancel from a template without SQL pipelines,
    // since both return an empty list.
    if (!ask.empty() && !interaction().askSearchValues(ask, parentWidget_)) {
        *cancelled = true;
        return out;
    }
    for (const auto& sp : tpl_.sqlPipelines) {
        // Checked inside the loop and only after the dialog, so a template without SQL pipelines
        // never needs a connection.
        if (!conn_ || !conn_->isOpen())
            throw Error(QStringLiteral("Für die Datenquelle \"%1\" des Berichts ist keine Verbindung zum Datenordner vorhanden.")
                            .arg(sp.name));
        QVariantMap params;
        for (const auto& p : sp.params) {
            QString text = p.value;
            // The answer is found by pipeline name and parameter name, compared case-sensitively,
            // and replaces the preset value.
            for (const auto& a : ask)
                if (a.pipeline == sp.name && a.name == p.name)
                    text = a.value;
            // searchValueOf throws report::Error for an unreadable number or date. A preset value
            // that was not asked is checked here for the first time.
            params.insert(p.name, searchValueOf(SearchValue{sp.name, p.name, p.caption, p.type, text}));
        }
        // Each pipeline gets the template's standard run, with this build's progress.
        out.push_back(sqlPipeline(sp.name, conn_, sp.sql, params, sqlRun(tpl_, progress)));
    }
    return out;
}

bool Report::build(Document* out)
{
    ui::DialogProgress dialog;
    // The local dialog stands in only when no progress was set, and it lives as long as the build.
    ui::Progress& progress = progress_ ? *progress_ : dialog;
    bool cancelled = false;
    auto sqls = makeSqlPipelines(&cancelled, &progress);
    if (cancelled)
        return false;
    // The scope starts after the search dialog, so the time spent on that question is not part of
    // the progress.
    ui::ProgressScope scope(progress, QStringLiteral("Bericht wird aufbereitet …"));
    // SQL pipelines of this build win over registered pipelines of the same name; both lookups are
    // case-insensitive.
    auto lookup = [&](const QString& name) -> Pipeline* {
        for (const auto& p : sqls)
            if (p->name().compare(name, Qt::CaseInsensitive) == 0)
                return p.get();
        return pipeline(name);
    };
    *out = layoutReport(tpl_, lookup);
    return true;
}

// Shared by print and printToFile for a build that yields no rows.
const QString kNoData = QStringLiteral("Keine Daten zum Drucken vorhanden.");

bool Report::print()
{
    if (tpl_.device == QLatin1String("PDFFile")) {
        QString file = tpl_.pdfFile;
        // A template without a file name asks for one rather than failing.
        if (file.isEmpty()) {
            file = ui::dialogs().saveFile(QStringLiteral("PDF-Datei speichern"),
                                          (tpl_.name.isEmpty() ? QStringLiteral("Bericht") : tpl_.name) + QStringLiteral(".pdf"),
                                          QStringLiteral("PDF-Dateien (*.pdf)"));
            if (file.isEmpty())
                return false;
            // .pdf is appended only when the chosen name has no suffix at all; a name such as
            // "liste.html" keeps its suffix, and saveDocument then picks the output by that
            // suffix.
            if (QFileInfo(file).suffix().isEmpty())
                file += QStringLiteral(".pdf");
        }
        // printToFile repeats the empty-name check and does its own build, so this path returns
        // before the build below.
        return printToPdf(file);
    }
    Document doc;
    if (!build(&doc))
        return false;
    if (doc.rows == 0) {
        // Rather than a blank sheet from the printer.
        ui::dialogs().info(kNoData);
        return false;
    }
    // Every device other than PDFFile and Printer ends in the preview, which returns true.
    if (tpl_.device == QLatin1String("Printer"))
        return printDocument(doc);
    interaction().preview(*this, doc, parentWidget_);
    return true;
}

bool Report::printDocument(const Document& doc)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(doc.title.isEmpty() ? QStringLiteral("Hegemark") : doc.title);
    printer.setCreator(QStringLiteral("Hegemark"));
    printer.setFullPage(true);
    // The page size is given short side first, with the orientation chosen separately; for
    // example, a 297 × 210 mm document becomes a 210 × 297 mm page printed in landscape.
    printer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(std::min(doc.width, doc.height), std::max(doc.width, doc.height)),
                  QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch),
        doc.landscape || doc.width > doc.height ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    printer.setFromTo(1, std::max(1, doc.pageCount()));
    if (!interaction().choosePrinter(printer, doc.pageCount(), printToFile_, parentWidget_))
        return false;
    // When the user chose no page range, from 1 and to 0 are passed on to printTo.
    int from = 1, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    }
    // A false return from printTo becomes an error; a cancel in the print dialog has already
    // returned false above.
    if (!doc.printTo(printer, from, to))
        throw Error(QStringLiteral("Der Bericht konnte nicht gedruckt werden."));
    return true;
}

bool Report::printToPdf(const QString& fileName)
{
    // Gives a message specific to PDF, then delegates; the extension still decides the output, so
    // a name ending in .html is written as HTML.
    if (fileName.isEmpty())
        throw Error(QStringLiteral("Für die Ausgabe in eine PDF-Datei ist kein Dateiname angegeben."));
    return printToFile(fileName);
}

bool Report::printToFile(const QString& fileName)
{
    if (fileName.isEmpty())
        throw Error(QStringLiteral("Für die Ausgabe in eine Datei ist kein Dateiname angegeben."));
    Document doc;
    // Cancel in the search dialog returns false before anything is written.
    if (!build(&doc))
        return false;
    if (doc.rows == 0) {
        ui::dialogs().info(kNoData);
        return false;
    }
    saveDocument(doc, fileName);
    return true;
}

void Report::saveDocument(const Document& doc, const QString& fileName)
{
    // A name without a known extension is written as PDF, as the PDF device always did.
    if (fileOutputOf(fileName))
        writeFile(doc, fileName);
    else
        doc.writePdf(fileName);
}

void Report::design(QWidget* parent)
{
    // Falls back to parentWidget_, which is null when no widget was set or when the widget has
    // been destroyed.
    Designer dlg(this, parent ? parent : parentWidget_.data());
    if (!designerCaption_.isEmpty())
        dlg.setWindowTitle(designerCaption_);
    if (designerSize_.isValid())
        dlg.resize(designerSize_);
    // Centred after the resize, so the centring uses the final size.
    if (QScreen* s = dlg.screen())
        dlg.move(s->availableGeometry().center() - dlg.rect().center());
    dlg.exec();
}

void Report::saveLayout()
{
    // A set handler takes precedence and leaves fileName_ and tpl_.fileName untouched.
    if (saveHandler_) {
        saveHandler_(tpl_);
    } else {
        if (fileName_.isEmpty())
            throw Error(QStringLiteral("Für den Bericht ist keine Vorlagendatei angegeben."));
        tpl_.save(fileName_);
        // Stored with native separators, as Template::load stores it, and only after the save
        // succeeded.
        tpl_.fileName = QDir::toNativeSeparators(fileName_);
    }
    // Emitted after both kinds of save; a throw from either skips the signal.
    emit templateSaved();
}

Template builtinLayout(const QString& fileName)
{
    initReportResources();
    // A path into the resources built into the program; the bare file name, not this path, appears
    // in messages.
    QFile f(QStringLiteral(":/hegemark/report/") + fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" wurde nicht gefunden.").arg(fileName));
    // Unlike Template::load, this sets neither the template's file name nor its folder.
    return Template::fromJson(f.readAll(), fileName);
}

} // namespace report
