#pragma once
// A report as the windows use it: a template, the pipelines it may read, and an output
// device ("Screen" preview, "Printer", "PDFFile").
#include "report/document.h"
#include "report/pipeline.h"
#include "report/template.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class QWidget;

namespace ui {
class Progress;
}

namespace db {
class Connection;
class DataSource;
class Dataset;
}

namespace report {

class DatasetPipeline;
class Report;

// A value asked for before a print (a parameter of an SQL pipeline).
struct SearchValue {
    QString pipeline;
    QString name;
    QString caption;
    QString type;  // text, number, date
    QString value; // in and out
};

// The value bound for a search value: text, a number, a date, or null for an empty date
// (no criterion). A number or date that cannot be read raises report::Error.
QVariant searchValueOf(const SearchValue& v);

// Everything a print asks the user. The program uses real dialogs; tests install a
// double with setInteraction().
class Interaction {
public:
    virtual ~Interaction() = default;
    // Shows the pages in the modal preview, from which the user may print.
    virtual void preview(Report& report, const Document& doc, QWidget* parent);
    // The print dialog (printing to a file allowed); false when cancelled.
    virtual bool choosePrinter(QPrinter& printer, int pageCount, bool allowFile, QWidget* parent);
    // The search dialog; false when cancelled.
    virtual bool askSearchValues(std::vector<SearchValue>& values, QWidget* parent);
};

Interaction& interaction();
// Installs INTERACTION (not owned); nullptr restores the dialogs.
void setInteraction(Interaction* i);

// For runs without windows: counts the previews instead of showing them. Installs itself;
// the destructor restores the dialogs.
class CountedPreviews : public Interaction {
public:
    CountedPreviews() { setInteraction(this); }
    ~CountedPreviews() override { setInteraction(nullptr); }
    void preview(Report&, const Document&, QWidget*) override { ++previews; }
    int previews = 0;
};

class Report : public QObject {
    Q_OBJECT
public:
    explicit Report(QObject* parent = nullptr);
    ~Report() override;

    // Layout. loadFromFile replaces the layout and its output settings; a missing or
    // unreadable file raises report::Error naming the file and keeps the layout.
    const Template& layout() const { return tpl_; }
    Template& layout() { return tpl_; }
    void setLayout(const Template& t) { tpl_ = t; }
    void loadFromFile(const QString& fileName);
    // The file the designer saves to (set without loading, as "Druck bearbeiten" does).
    QString templateFileName() const { return fileName_; }
    void setTemplateFileName(const QString& f) { fileName_ = f; }

    // Pipelines by name. Owned ones live as long as the report.
    void addPipeline(Pipeline* p);
    void addPipeline(std::unique_ptr<Pipeline> p);
    // A pipeline over a data source's dataset (views of the source may be detached).
    DatasetPipeline* addPipeline(const QString& name, db::DataSource* source);
    DatasetPipeline* addPipeline(const QString& name, db::Dataset* dataset);
    void removePipeline(const QString& name);
    Pipeline* pipeline(const QString& name) const;
    QStringList pipelineNames() const;
    // The connection the template's own SQL pipelines run on.
    void setConnection(db::Connection* c) { conn_ = c; }
    db::Connection* connection() const { return conn_; }

    // Output
    QString device() const { return tpl_.device; }
    void setDevice(const QString& d);
    QString pdfFileName() const { return tpl_.pdfFile; }
    void setPdfFileName(const QString& f) { tpl_.pdfFile = f; }
    void setAllowPrintToFile(bool on) { printToFile_ = on; }
    bool allowPrintToFile() const { return printToFile_; }
    // The progress of a print's queries and layout; nullptr (the default): a dialog with
    // "Abbrechen" when the work takes longer than a second.
    void setProgress(ui::Progress* p) { progress_ = p; }
    void setParentWidget(QWidget* w) { parentWidget_ = w; }
    QWidget* parentWidget() const { return parentWidget_; }

    // Lays the report out (asking search values first). Returns false when the user
    // cancelled the search dialog; raises ui::Cancelled when the user stopped the work.
    bool build(Document* out);
    // Prints to the device: preview, printer or the PDF file. False when cancelled.
    bool print();
    // Prints DOC on a printer chosen in the print dialog; false when cancelled.
    bool printDocument(const Document& doc);
    // Writes the report to a PDF file; false when cancelled or when there is nothing to
    // print (the user is told "Keine Daten zum Drucken vorhanden.").
    bool printToPdf(const QString& fileName);
    // Writes the report to the file in the output its extension names (.pdf, .html, .rtf,
    // .xlsx, .png per page; PDF for any other); false as printToPdf.
    bool printToFile(const QString& fileName);
    // Writes laid-out pages to FILE_NAME the same way; raises report::Error.
    static void saveDocument(const Document& doc, const QString& fileName);

    // Opens the end-user designer modally on this report, with the caption and size the
    // window asks for ("Hegemark - Reportdesigner" and a roomy window by default).
    void design(QWidget* parent = nullptr);
    void setDesignerCaption(const QString& c) { designerCaption_ = c; }
    void setDesignerSize(const QSize& s) { designerSize_ = s; }
    // Saves the layout where the designer saves it: through the save handler when one is
    // set (the explorer's item row), else to templateFileName(); raises report::Error.
    void saveLayout();
    using SaveHandler = std::function<void(const Template&)>;
    void setSaveHandler(SaveHandler h) { saveHandler_ = std::move(h); }
    bool hasSaveTarget() const { return bool(saveHandler_) || !fileName_.isEmpty(); }

signals:
    void templateSaved();

private:
    std::vector<std::unique_ptr<Pipeline>> makeSqlPipelines(bool* cancelled, ui::Progress* progress);

    Template tpl_ = Template::blank();
    QString fileName_;
    std::vector<Pipeline*> pipelines_;
    std::vector<std::unique_ptr<Pipeline>> owned_;
    db::Connection* conn_ = nullptr;
    bool printToFile_ = true;
    SaveHandler saveHandler_;
    QString designerCaption_;
    QSize designerSize_;
    QPointer<QWidget> parentWidget_;
    ui::Progress* progress_ = nullptr;
};

// A layout that ships with the program, by file name ("besitzer.rtm"), read from the
// copy built into the program; used as a window's own layout before a template is loaded.
Template builtinLayout(const QString& fileName);

} // namespace report
