#pragma once
// A report template (*.rtm): page, bands and elements in millimetres, stored as JSON.
// The format is described in docs/rtm-format.md.
#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace report {

// Errors of the report engine; what() carries the German message shown to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The range a template's value must lie in; the designer offers the same.
struct ValueRange {
    double min;
    double max;
};

namespace limits {
constexpr ValueRange PageSize{10, 2000};      // mm
constexpr ValueRange Margin{0, 500};          // mm
constexpr ValueRange Columns{1, 20};          // whole numbers
constexpr ValueRange ColumnWidth{0, 2000};    // mm
constexpr ValueRange ColumnGap{0, 500};       // mm
constexpr ValueRange BandHeight{0, 2000};     // mm
constexpr ValueRange Position{-1000, 2000};   // mm, left and top of an element
constexpr ValueRange Size{0, 2000};           // mm, width and height of an element
constexpr ValueRange FontSize{1, 200};        // pt
constexpr ValueRange LineWeight{0, 50};       // pt
constexpr ValueRange BoxSize{0, 500};         // mm
} // namespace limits

enum class Align { Left, Center, Right };

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 10;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const FontSpec&) const = default;
};

enum class ElementType { Label, Field, Calc, System, Line, Rectangle, CheckBox, Memo, Picture, SubReport };

enum class CalcFunction { Sum, Count };

// System variables of the report run.
enum class SystemVariable { PrintDate, PrintTime, PrintDateTime, PageNumber, PageCount, PageNofM };

struct Band;
struct SubReport;

// Owning pointer that copies its object, so templates copy deeply.
template <class T>
class DeepPtr {
public:
    DeepPtr() = default;
    explicit DeepPtr(std::unique_ptr<T> p) : p_(std::move(p)) {}
    DeepPtr(const DeepPtr& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    DeepPtr& operator=(const DeepPtr& o)
    {
        if (this != &o)
            p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    DeepPtr(DeepPtr&&) noexcept = default;
    DeepPtr& operator=(DeepPtr&&) noexcept = default;
    T* get() const { return p_.get(); }
    T* operator->() const { return p_.get(); }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return bool(p_); }

private:
    std::unique_ptr<T> p_;
};

struct Element {
    ElementType type = ElementType::Label;
    QString name;
    double left = 0, top = 0, width = 0, height = 0; // mm from the band's top left corner

    // Text of labels and fixed memos.
    QString text;
    // Data binding of fields, calcs, check boxes, memos and pictures; an empty
    // pipeline means the pipeline of the band (the report's or the sub-report's).
    QString pipeline;
    QString field;
    QString format;       // display format; overrides the field's own
    Align align = Align::Left;
    bool wordWrap = false;
    bool autoSize = false; // text may run past the element's width instead of being cut
    bool stretch = false;  // a wrapped text (memo, or wordWrap): the band grows to hold all of it

    FontSpec font;
    QColor color = Qt::black;
    QColor background;     // invalid = transparent

    CalcFunction calc = CalcFunction::Sum;
    SystemVariable variable = SystemVariable::PrintDate;

    double weight = 0.75;  // line width in points (lines, rectangles, check boxes)
    bool vertical = false; // line runs down the left edge instead of along the top
    QColor fill;           // rectangle fill; invalid = none
    double boxSize = 0;    // check box side in mm; 0 = the smaller of width and height
    QString file;          // picture file, relative to the template's folder
    bool keepAspect = true;

    DeepPtr<SubReport> sub; // type SubReport
};

struct Band {
    bool enabled = false;
    double height = 0;   // mm
    std::vector<Element> elements;
};

struct Group {
    QString breakField;   // field of the report's pipeline; a new value starts a new group
    bool newPage = false; // each group after the first starts on a new page
    Band header;
    Band footer;
};

// A detail sub-report printed inside the detail band for each row of the report,
// over a second pipeline; masterField/detailField link the rows (both empty: all rows).
struct SubReport {
    QString pipeline;
    QString masterField;
    QString detailField;
    Band header;
    Band detail;
    Band summary;
};

// A named parameter of an SQL pipeline; unset parameters are asked for before a print.
struct SqlParam {
    QString name;     // ":Name" in the SQL text
    QString caption;  // shown in the search dialog
    QString type = QStringLiteral("text"); // text, number, date
    QString value;    // preset value; empty = ask
    bool ask = true;  // ask even when a value is preset (the preset is the default)
};

// A pipeline that the template brings along: SQL on the data folder's connection.
struct SqlPipeline {
    QString name;
    QString sql;
    std::vector<SqlParam> params;
    // Query-builder state of the designer, kept so the query can be edited again.
    QJsonObject builder;
};

struct Page {
    double width = 210;    // mm, as printed (after orientation)
    double height = 297;
    bool landscape = false;
    double marginLeft = 6.35, marginTop = 6.35, marginRight = 6.35, marginBottom = 6.35;
    int columns = 1;        // detail columns (labels)
    double columnWidth = 0; // 0 = printable width / columns
    double columnGap = 0;
};

class Template {
public:
    QString name;
    Page page;
    QString device = QStringLiteral("Screen"); // "Screen", "Printer" or "PDFFile"
    QString pdfFile;                           // output file of the device "PDFFile"
    QString pipeline;                          // the pipeline whose rows print the detail band
    std::vector<SqlPipeline> sqlPipelines;

    Band title, pageHeader, detail, summary, pageFooter;
    std::vector<Group> groups; // outermost first

    // The file the template came from (not stored) and its folder, where pictures are
    // looked up.
    QString fileName;
    QString folder;

    // Reading and writing. Errors raise report::Error with a German message naming the file.
    static Template load(const QString& fileName);
    static Template fromJson(const QByteArray& json, const QString& sourceName);
    QByteArray toJson() const;
    void save(const QString& fileName) const;

    // Every pipeline name the template refers to (the report's, elements', sub-reports').
    QStringList pipelineNames() const;
    const SqlPipeline* sqlPipeline(const QString& name) const;
    // A fresh template: A4 portrait, margins 6.35 mm, an empty detail band of 5 mm.
    static Template blank();
};

// Names used in the stored form, shared by the designer's property panel.
QString elementTypeName(ElementType t);
std::optional<ElementType> elementTypeFromName(const QString& n);
QString systemVariableName(SystemVariable v);
std::optional<SystemVariable> systemVariableFromName(const QString& n);

} // namespace report
