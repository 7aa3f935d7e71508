/*
 * Turns a report template and its data pipelines into a Document of laid-out pages. Run first
 * prepares every band once: it binds fields, assigns styles and creates accumulators for totals,
 * recursing into sub-reports. It then walks the main pipeline row by row, printing group footers
 * and headers when break values change, followed by the detail band, and ends with the summary.
 * Each band is laid out into a LaidBand with positions relative to its own top, and put places it
 * on the current page, splitting bands that grew or that are taller than a page. Totals printed
 * above their rows, and page counts, are remembered by page and item index and filled in once
 * their value is known.
 */
#include "report/engine.h"

#include "report/textformat.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <QTextLayout>
#include <cmath>
#include <unordered_map>

namespace report {

namespace {

// Tolerance in millimetres for comparing edges, so that a rounding difference neither counts as
// overlap nor pushes a band that exactly fits onto the next page.
constexpr double kEps = 1e-6;

// The span after which an accumulator starts again. Page totals reset in startPage, group totals
// when their group header prints, and sub-report totals each time runSub starts. Report totals are
// only finished at the end of go.
enum class Scope { Report, Page, Group, Sub };

// A field resolved once while preparing. The type and display format are copied from the
// pipeline's field list so that formatting needs no further lookup. A field of -1 means valueOf
// yields a null value.
struct Binding {
    Pipeline* pipeline = nullptr;
    int field = -1;
    db::FieldType type = db::FieldType::String;
    QString fieldFormat;
};

// Where a band reads its rows: the report's row snapshot, a cached detail row, or (row
// null) the pipeline's current row. Inner frames come last.
struct Frame {
    Pipeline* pipeline = nullptr;
    // Points at the first value of a row, which is indexed either by column or by field.
    const QVariant* row = nullptr;
    const std::vector<int>* columns = nullptr; // field -> column of ROW; null = by field
};
using Frames = std::vector<Frame>;

// Prepared points at its sub-report, which is defined further down.
struct PreparedSub;

// A piece of a text with embedded fields ("Sehr geehrte <Briefanrede>,").
struct Segment {
    QString text;
    Binding b;
    // A segment is either literal text or a field, never both; compose joins them in order.
    bool isField = false;
};

// A template element ready to print. acc is an index into accs_, -1 when the element keeps no
// total. sub is set only for sub-report elements; the object it points to is owned by subs_.
struct Prepared {
    const Element* e = nullptr;
    Binding b;
    int style = -1;
    int acc = -1;
    // Set for Calc elements of bands prepared with defer: the title, the page header, group
    // headers and sub-report headers.
    bool deferred = false;          // a total printed above its rows, filled in later
    std::vector<Segment> segments;  // label or memo text with fields
    PreparedSub* sub = nullptr;
};

// Prepared form of a template band. band is set even for a disabled band, whose els stays empty.
struct PreparedBand {
    const Band* band = nullptr;
    std::vector<Prepared> els;
    // The sort is stable, so sub-reports with the same top keep their template order.
    std::vector<const Prepared*> subs; // sub-report elements, top down
    bool enabled() const { return band && band->enabled; }
};

// Running total of one Calc element. Money fields add up as integers in money, other fields as
// doubles in sum. count rises for every row, even when the value is null.
struct Accumulator {
    Binding b;
    CalcFunction fn = CalcFunction::Sum;
    Scope scope = Scope::Report;
    // The group index, used only with Scope::Group. owner is the sub-report whose rows feed this
    // total; it is null for totals of the main pipeline.
    int group = -1;
    const PreparedSub* owner = nullptr;
    // Back-pointer into the prepared band's elements, set once prepare has filled them; calcText
    // reads the element's format through it.
    const Prepared* element = nullptr;
    double sum = 0;
    qint64 money = 0;
    qint64 count = 0;
    std::vector<std::pair<int, int>> waiting; // page, item of totals printed above their rows
};

// The rows of a linked detail pipeline, read once and found by their link value.
struct KeyedRows {
    bool built = false;
    int width = 0;
    std::vector<int> columns; // field -> column, -1 when the field is not kept
    std::vector<QVariant> data;
    QHash<QString, std::vector<int>> byKey;
};

struct PreparedSub {
    const SubReport* sub = nullptr;
    Pipeline* pipeline = nullptr;
    // Binding of the master field in the enclosing band's pipeline. detailField is the field of
    // the sub-report's pipeline that must match it; -1 means the sub-report is not linked.
    Binding master;
    int detailField = -1;
    PreparedBand header, detail, summary;
    KeyedRows rows;
};

// A band laid out but not yet on a page: x on the paper, y from the band's top.
struct LaidItem {
    // pageCount marks a page-count item whose text is written at the end of the run. waitAcc is
    // the accumulator whose final total goes into this item, -1 for none.
    PageItem item;
    bool pageCount = false;
    SystemVariable var = SystemVariable::PageCount;
    int waitAcc = -1;
    bool wraps = false; // a wrapped text that may split between two lines
};

// height already includes the growth of stretched texts. grown lets put split the band across
// pages even when it would fit on an empty page.
struct LaidBand {
    std::vector<LaidItem> items;
    double height = 0;
    bool grown = false;
};

// Position of a page-count item: the page index, and the item index within that page.
struct PendingCount {
    int page;
    int item;
    SystemVariable var;
};

// A sub-report whose rows are printing, together with its frames and x, so that startPage can
// repeat its header on each new page.
struct ActiveSub {
    const PreparedSub* ps;
    Frames frames;
    double x;
};

// Opens the pipelines a print reads and keeps their positions; puts everything back on
// leaving, also when the run fails.
class PipelineGuard {
public:
    PipelineGuard() = default;
    PipelineGuard(const PipelineGuard&) = delete;
    PipelineGuard& operator=(const PipelineGuard&) = delete;
    // Opens and registers each pipeline only once; its position is saved after opening so that the
    // destructor can put it back.
    void add(Pipeline* p)
    {
        if (std::find(ps_.begin(), ps_.end(), p) != ps_.end())
            return;
        p->open();
        ps_.push_back(p);
        p->savePosition();
    }
    // Undoes the pipelines in reverse order of adding. Failures are swallowed, so that one
    // pipeline's error neither skips the others nor throws out of a destructor during unwinding.
    ~PipelineGuard()
    {
        for (auto it = ps_.rbegin(); it != ps_.rend(); ++it) {
            try {
                (*it)->restorePosition();
            } catch (...) {
            }
            try {
                (*it)->close();
            } catch (...) {
            }
        }
    }

private:
    std::vector<Pipeline*> ps_;
};

// State of one layout pass. go fills doc_ and moves it out, so each layoutReport call builds a
// fresh Run.
class Run {
public:
    Run(const Template& t, const PipelineLookup& lookup, QDateTime now)
        : t_(t), lookup_(lookup), now_(std::move(now))
    {
    }

    Document go();

private:
    Pipeline* findPipeline(const QString& name);
    Binding bind(const Element& e, Pipeline* bandPipeline, const QString& field);
    Binding bindField(Pipeline* p, int field);
    void use(Pipeline* p, int field);
    PreparedBand prepare(const Band& b, Pipeline* bandPipeline, Scope scope, int group, bool defer,
                         const PreparedSub* owner);
    std::vector<Segment> parseText(const QString& text, Pipeline* bandPipeline);
    int styleFor(const Element& e);
    QVariant valueOf(const Binding& b, const Frames& fr) const;
    QString breakValue(int g) const;
    Frames mainFrames(const std::vector<QVariant>* row) const;

    QString textOf(const Prepared& p, const Frames& fr);
    QString calcText(const Accumulator& a) const;
    double textHeight(int style, double width, const QString& text);
    int imageFor(const Prepared& p, const Frames& fr);

    LaidBand layout(const PreparedBand& pb, double x, const Frames& fr, double fromTop = -1e9,
                    double toTop = 1e9, double shift = 0, double height = -1);
    void emitLaid(const LaidBand& lb, double y);
    void put(LaidBand lb);
    double splitPoint(const LaidBand& lb, double avail);
    LaidBand cut(LaidBand& lb, double s);
    bool splitText(const LaidItem& li, double s, LaidItem* first, LaidItem* rest);
    void printBand(const PreparedBand& pb, double x, const Frames& fr);

    void startPage();
    void finishPage();
    void newPage();
    void closeColumnRow();
    void printDetail();
    void runSub(const PreparedSub& ps, double x, const Frames& fr);
    const KeyedRows& rowsOf(PreparedSub& ps);
    void accumulate(Accumulator& a, const Frames& fr);
    void accumulateMain(bool page);
    void finish(Accumulator& a);
    void resetScope(Scope s, int group = -1);
    const std::vector<QVariant>* pageRow() const;

    const Template& t_;
    PipelineLookup lookup_;
    QDateTime now_;
    Document doc_;
    PipelineGuard guard_;
    Pipeline* main_ = nullptr;
    // Fields read per pipeline, in the order they were first used. The row snapshots in go and the
    // cached rows of rowsOf copy only these fields.
    std::unordered_map<Pipeline*, std::vector<int>> used_;
    std::vector<int> groupFields_;
    // Main-pipeline rows indexed by field. cur_ is the row being printed and prev_ the row before
    // it; group footers and the end of the report read prev_.
    std::vector<QVariant> cur_, prev_;
    // curPrinted_ turns true once the detail band of cur_ has been placed, and anyRow_ once any
    // row has been. pageRow uses both to choose which row a page footer shows.
    bool haveCur_ = false;
    bool curPrinted_ = false;
    bool anyRow_ = false;

    PreparedBand title_, pageHeader_, detail_, summary_, pageFooter_;
    std::vector<PreparedBand> groupHeaders_, groupFooters_;
    std::vector<std::unique_ptr<PreparedSub>> subs_;
    std::vector<Accumulator> accs_;
    // Style index per element. metrics_ grows in step with doc_.styles, so the same index selects
    // a style and its font metrics.
    QHash<const Element*, int> styles_;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
    // Image index per file name or data hash. A load that failed is cached as -1 so it is not
    // tried again.
    QHash<QString, int> images_;
    QHash<QString, double> heights_;
    std::vector<PendingCount> pending_;
    std::vector<ActiveSub> activeSubs_;

    // All values in millimetres from the paper's top left. y_ is the next free line; limit_ is
    // where the page footer's room begins; bodyTop_ is the first line below the page header. col_
    // and rowH_ track a partly filled row of a multi-column detail.
    double printLeft_ = 0, printWidth_ = 0;
    double y_ = 0, limit_ = 0, bodyTop_ = 0;
    bool footerGrows_ = false; // the page footer holds a text that stretches
    bool bodyOnPage_ = false;
    int col_ = 0;
    double rowH_ = 0;
    double colWidth_ = 0;
};

// Raises Error with a message that names the template file when there is one. Each pipeline found
// is opened once through the guard.
Pipeline* Run::findPipeline(const QString& name)
{
    Pipeline* p = lookup_ ? lookup_(name) : nullptr;
    if (!p)
        throw Error(t_.fileName.isEmpty()
                        ? QStringLiteral("Die Datenquelle \"%1\" des Berichts ist nicht vorhanden.").arg(name)
                        : QStringLiteral("Die Datenquelle \"%1\" der Berichtsvorlage \"%2\" ist nicht vorhanden.")
                              .arg(name, t_.fileName));
    guard_.add(p);
    return p;
}

// Records a field once per pipeline. The order of first use becomes the column order in KeyedRows.
void Run::use(Pipeline* p, int field)
{
    auto& v = used_[p];
    if (std::find(v.begin(), v.end(), field) == v.end())
        v.push_back(field);
}

// A null pipeline or a negative field gives a binding with the default String type, which valueOf
// turns into a null value.
Binding Run::bindField(Pipeline* p, int field)
{
    Binding b;
    b.pipeline = p;
    b.field = field;
    if (!p || field < 0)
        return b;
    const auto fs = p->fields();
    b.type = fs[field].type;
    b.fieldFormat = fs[field].displayFormat;
    use(p, field);
    return b;
}

// The element's own pipeline name takes precedence over the band's pipeline. An empty field name
// leaves field at -1.
Binding Run::bind(const Element& e, Pipeline* bandPipeline, const QString& field)
{
    Pipeline* p = e.pipeline.isEmpty() ? bandPipeline : findPipeline(e.pipeline);
    if (!p || field.isEmpty()) {
        Binding b;
        b.pipeline = p;
        return b;
    }
    return bindField(p, p->fieldIndex(field));
}

// "<Name>" or "<Pipeline.Name>" stands for a field of the band's pipeline, else of the
// report's; a name that is no field stays as written.
std::vector<Segment> Run::parseText(const QString& text, Pipeline* bandPipeline)
{
    // The result alternates literal and field segments and ends with a literal. For example, "Sehr
    // geehrte <Briefanrede>," becomes "Sehr geehrte ", the field, and ",". An empty result tells
    // textOf to print the text as written.
    std::vector<Segment> out;
    if (!text.contains(u'<'))
        return out;
    bool any = false;
    QString lit;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype open = text.indexOf(u'<', i);
        qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open + 1);
        if (open < 0 || close < 0) {
            lit += text.mid(i);
            break;
        }
        lit += text.mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1).trimmed();
        Binding b;
        // A name that holds '<' or a line break is not a field, so text such as "a < b ... >"
        // stays literal.
        if (!name.isEmpty() && !name.contains(u'<') && !name.contains(u'\n')) {
            const qsizetype dot = name.indexOf(u'.');
            if (dot > 0) {
                // Uses the lookup directly rather than findPipeline, so an unknown pipeline prefix
                // leaves the text as written instead of raising an error.
                Pipeline* p = lookup_ ? lookup_(name.left(dot)) : nullptr;
                if (p) {
                    guard_.add(p);
                    b = bindField(p, p->fieldIndex(name.mid(dot + 1)));
                }
            } else {
                // The band's pipeline is tried before the report's.
                for (Pipeline* p : {bandPipeline, main_}) {
                    if (p && p->fieldIndex(name) >= 0) {
                        b = bindField(p, p->fieldIndex(name));
                        break;
                    }
                }
            }
        }
        // A name that matched no field keeps its angle brackets in the printed text.
        if (b.field < 0) {
            lit += text.mid(open, close - open + 1);
        } else {
            out.push_back({lit, {}, false});
            lit.clear();
            out.push_back({QString(), b, true});
            any = true;
        }
        i = close + 1;
    }
    if (!any)
        return {};
    out.push_back({lit, {}, false});
    return out;
}

int Run::styleFor(const Element& e)
{
    // Each element gets its own style entry, even when it looks the same as another element's.
    auto it = styles_.find(&e);
    if (it != styles_.end())
        return *it;
    const ItemStyle s = styleOf(e);
    doc_.styles.push_back(s);
    metrics_.push_back(std::make_unique<QFontMetricsF>(s.font));
    int idx = int(doc_.styles.size()) - 1;
    styles_.insert(&e, idx);
    return idx;
}

PreparedBand Run::prepare(const Band& b, Pipeline* bandPipeline, Scope scope, int group, bool defer,
                          const PreparedSub* owner)
{
    PreparedBand pb;
    pb.band = &b;
    // Nothing is bound, styled or counted for a disabled band.
    if (!b.enabled)
        return pb;
    pb.els.reserve(b.elements.size());
    for (const Element& e : b.elements) {
        Prepared p;
        p.e = &e;
        switch (e.type) {
        case ElementType::SubReport: {
            // A sub-report element without a sub-report is dropped entirely and gets no style.
            if (!e.sub)
                continue;
            auto ps = std::make_unique<PreparedSub>();
            ps->sub = e.sub.get();
            ps->pipeline = findPipeline(e.sub->pipeline);
            if (!e.sub->masterField.isEmpty() && !e.sub->detailField.isEmpty()) {
                // A blank element has no pipeline name, so bind resolves the master field in the
                // enclosing band's pipeline.
                Element probe;
                ps->master = bind(probe, bandPipeline, e.sub->masterField);
                ps->detailField = ps->pipeline->fieldIndex(e.sub->detailField);
                if (ps->detailField >= 0)
                    use(ps->pipeline, ps->detailField);
            }
            // Sub-report headers are deferred like other headers: their totals print above the
            // rows and are filled in by finish.
            ps->header = prepare(e.sub->header, ps->pipeline, Scope::Sub, -1, true, ps.get());
            ps->detail = prepare(e.sub->detail, ps->pipeline, Scope::Sub, -1, false, ps.get());
            ps->summary = prepare(e.sub->summary, ps->pipeline, Scope::Sub, -1, false, ps.get());
            p.sub = ps.get();
            subs_.push_back(std::move(ps));
            break;
        }
        case ElementType::Field:
        case ElementType::CheckBox:
        case ElementType::Picture:
            p.b = bind(e, bandPipeline, e.field);
            break;
        case ElementType::Memo:
            if (e.field.isEmpty())
                p.segments = parseText(e.text, bandPipeline);
            else
                p.b = bind(e, bandPipeline, e.field);
            break;
        case ElementType::Label:
            p.segments = parseText(e.text, bandPipeline);
            break;
        case ElementType::Calc: {
            p.b = bind(e, bandPipeline, e.field);
            Accumulator a;
            a.b = p.b;
            a.fn = e.calc;
            a.scope = scope;
            a.group = group;
            a.owner = owner;
            accs_.push_back(a);
            p.acc = int(accs_.size()) - 1;
            p.deferred = defer;
            break;
        }
        default:
            break;
        }
        // Every kept element gets a style, lines and sub-reports included, so that PageItem::style
        // is always a valid index.
        p.style = styleFor(e);
        pb.els.push_back(std::move(p));
    }
    // Accumulators and sub-reports point at the prepared elements: fixed from here on.
    for (Prepared& p : pb.els) {
        if (p.acc >= 0)
            accs_[p.acc].element = &p;
        if (p.sub)
            pb.subs.push_back(&p);
    }
    std::stable_sort(pb.subs.begin(), pb.subs.end(),
                     [](const Prepared* a, const Prepared* b) { return a->e->top < b->e->top; });
    return pb;
}

QVariant Run::valueOf(const Binding& b, const Frames& fr) const
{
    if (!b.pipeline || b.field < 0)
        return {};
    // Searches from the innermost frame outward, and the first frame of the binding's pipeline
    // decides. A frame without a row means the pipeline's live current row, as does no matching
    // frame at all. A column of -1 means the field was not kept and gives null.
    for (auto it = fr.rbegin(); it != fr.rend(); ++it) {
        if (it->pipeline != b.pipeline)
            continue;
        if (!it->row)
            break;
        int c = it->columns ? (*it->columns)[b.field] : b.field;
        return c >= 0 ? it->row[c] : QVariant();
    }
    if (b.pipeline->eof())
        return {};
    return b.pipeline->value(b.field);
}

Frames Run::mainFrames(const std::vector<QVariant>* row) const
{
    // With no frames, valueOf reads the main pipeline live, and that yields null once it is at its
    // end.
    if (!main_ || !row || row->empty())
        return {};
    return {Frame{main_, row->data(), nullptr}};
}

QString Run::breakValue(int g) const
{
    // Without a main pipeline the field is -1 and every row gives the same empty value, so groups
    // never change. Null and an empty string compare as equal.
    int f = groupFields_[g];
    if (f < 0)
        return {};
    const QVariant& v = cur_[f];
    return v.isNull() ? QString() : v.toString();
}

QString Run::calcText(const Accumulator& a) const
{
    const Element& e = *a.element->e;
    // A count ignores the field type; without a format it prints as a plain integer.
    if (a.fn == CalcFunction::Count)
        return e.format.isEmpty() ? QString::number(a.count) : formatNumber(double(a.count), e.format);
    QString fmt = e.format.isEmpty() ? a.b.fieldFormat : e.format;
    switch (a.b.type) {
    case db::FieldType::Money:
        return formatValue(QVariant(a.money), db::FieldType::Money, fmt);
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        // Without a format an integer total is rounded to the nearest whole number, half away from
        // zero, so 2.5 prints as 3.
        return fmt.isEmpty() ? QString::number(qint64(std::llround(a.sum))) : formatNumber(a.sum, fmt);
    default:
        return formatNumber(a.sum, fmt);
    }
}

// A text with fields; a line of it that holds fields and comes out blank is left out,
// so an address has no gap where a part of it is empty.
static QString compose(const std::vector<Segment>& segs, const std::function<QString(const Binding&)>& fieldText)
{
    // Example: "<Name>\n<Firma>\n<Ort>" with an empty Firma gives "Name\nOrt". A blank line
    // without fields is kept. A blank last line also drops the newline left by the line before it.
    QString out;
    QString line;
    bool lineHasField = false;
    auto endLine = [&](bool last) {
        if (!(lineHasField && line.trimmed().isEmpty())) {
            out += line;
            if (!last)
                out += u'\n';
        } else if (last && out.endsWith(u'\n')) {
            out.chop(1);
        }
        line.clear();
        lineHasField = false;
    };
    for (const Segment& s : segs) {
        if (s.isField) {
            line += fieldText(s.b);
            lineHasField = true;
            continue;
        }
        qsizetype from = 0;
        for (;;) {
            qsizetype nl = s.text.indexOf(u'\n', from);
            if (nl < 0) {
                line += QStringView(s.text).mid(from);
                break;
            }
            line += QStringView(s.text).mid(from, nl - from);
            endLine(false);
            from = nl + 1;
        }
    }
    endLine(true);
    return out;
}

QString Run::textOf(const Prepared& p, const Frames& fr)
{
    const Element& e = *p.e;
    switch (e.type) {
    case ElementType::Label:
    case ElementType::Memo:
        // With segments, each field uses its own display format; a Memo bound to a whole field
        // prints it with no format.
        if (!p.segments.empty())
            return compose(p.segments, [&](const Binding& b) { return formatValue(valueOf(b, fr), b.type, b.fieldFormat); });
        if (e.type == ElementType::Label || e.field.isEmpty())
            return e.text;
        return formatValue(valueOf(p.b, fr), p.b.type, QString());
    case ElementType::Field:
        return formatValue(valueOf(p.b, fr), p.b.type, e.format.isEmpty() ? p.b.fieldFormat : e.format);
    case ElementType::Calc:
        // A deferred total starts out empty and receives its value from finish when its scope
        // ends.
        return p.deferred ? QString() : calcText(accs_[p.acc]);
    case ElementType::System:
        switch (e.variable) {
        case SystemVariable::PrintDate:
            return formatDate(now_.date(), e.format);
        case SystemVariable::PrintTime:
            return formatDateTime(now_, e.format.isEmpty() ? QStringLiteral("hh:nn") : e.format);
        case SystemVariable::PrintDateTime:
            return formatDateTime(now_, e.format.isEmpty() ? QStringLiteral("dd.mm.yyyy hh:nn") : e.format);
        case SystemVariable::PageNumber:
            // The page being built has already been added to doc_, so the count gives its 1-based
            // number.
            return QString::number(doc_.pageCount());
        case SystemVariable::PageCount:
        case SystemVariable::PageNofM:
            return {}; // filled in once the page count is known
        }
        return {};
    default:
        return {};
    }
}

double Run::textHeight(int style, double width, const QString& text)
{
    // Fonts are sized in hundredths of a millimetre, so the width is scaled to painting units and
    // the result scaled back. The cache is cleared wholesale past 20000 entries to bound its size.
    QString key = QString::number(style) + u'|' + QString::number(width) + u'|' + text;
    auto it = heights_.constFind(key);
    if (it != heights_.constEnd())
        return *it;
    QRectF r = metrics_[style]->boundingRect(QRectF(0, 0, width * kUnitsPerMm, 1e9),
                                             Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    double h = r.height() / kUnitsPerMm;
    if (heights_.size() > 20000)
        heights_.clear();
    heights_.insert(key, h);
    return h;
}

int Run::imageFor(const Prepared& p, const Frames& fr)
{
    const Element& e = *p.e;
    QString key;
    QByteArray data;
    if (!e.field.isEmpty()) {
        QVariant v = valueOf(p.b, fr);
        // Image data held in a field is keyed by a hash of its bytes; any other field value is
        // taken as a file name.
        if (v.typeId() == QMetaType::QByteArray) {
            data = v.toByteArray();
            key = QStringLiteral("#data:") + QString::number(qHash(data));
        } else {
            key = v.toString();
        }
    } else {
        key = e.file;
    }
    if (key.isEmpty())
        return -1;
    auto it = images_.find(key);
    if (it != images_.end())
        return *it;
    QImage img;
    if (!data.isEmpty()) {
        img.loadFromData(data);
    } else {
        QString path = key;
        // Relative paths are resolved against the template's folder.
        if (QFileInfo(path).isRelative() && !t_.folder.isEmpty())
            path = QDir(t_.folder).filePath(path);
        img.load(path);
    }
    int idx = -1;
    if (!img.isNull()) {
        doc_.images.push_back(img);
        idx = int(doc_.images.size()) - 1;
    }
    images_.insert(key, idx);
    return idx;
}

// Lays out the elements whose top lies in [FROM_TOP, TO_TOP), moved up by SHIFT. A text
// that stretches pushes down the elements that start below its bottom edge, and the band
// grows by as much.
LaidBand Run::layout(const PreparedBand& pb, double x, const Frames& fr, double fromTop, double toTop, double shift,
                     double height)
{
    // When height is given, it replaces the band height; printBand uses this for the pieces around
    // a sub-report.
    LaidBand lb;
    lb.height = height < 0 ? pb.band->height : height;
    struct Growth {
        double bottom;
        double grow;
    };
    std::vector<Growth> grown;
    double extra = 0;
    for (const Prepared& p : pb.els) {
        const Element& e = *p.e;
        // Elements are chosen by their top edge alone, so an element that begins in this slice
        // prints whole with it.
        if (e.top < fromTop - kEps || e.top >= toTop - kEps || p.sub)
            continue;
        double push = 0;
        // An element starting at or below a grown element's original bottom moves down by that
        // growth. Example: a memo at top 10 with height 5 that needs 12 grows by 7, so an element
        // at top 15 moves to 22, while one at top 12 beside the memo stays put.
        for (const Growth& g : grown)
            if (e.top >= g.bottom - kEps)
                push = std::max(push, g.grow);
        LaidItem li;
        PageItem& it = li.item;
        it.style = p.style;
        it.rect = QRectF(x + e.left, e.top - shift + push, e.width, e.height);
        switch (e.type) {
        case ElementType::Label:
        case ElementType::Field:
        case ElementType::Calc:
        case ElementType::System:
        case ElementType::Memo: {
            it.kind = PageItem::Text;
            it.text = textOf(p, fr);
            const bool wraps = e.type == ElementType::Memo || e.wordWrap;
            if (e.stretch && wraps && !it.text.isEmpty()) {
                double need = textHeight(p.style, e.width, it.text);
                if (need > e.height + kEps) {
                    it.rect.setHeight(need);
                    // The growth includes the memo's own push, so chains add up: if the memo was
                    // pushed down by 3, elements below it move by 10.
                    grown.push_back({e.top + e.height, push + need - e.height});
                }
            }
            li.wraps = wraps;
            if (e.type == ElementType::System
                && (e.variable == SystemVariable::PageCount || e.variable == SystemVariable::PageNofM)) {
                li.pageCount = true;
                li.var = e.variable;
            }
            if (e.type == ElementType::Calc && p.deferred)
                li.waitAcc = p.acc;
            break;
        }
        case ElementType::Line:
            it.kind = PageItem::Line;
            break;
        case ElementType::Rectangle:
            it.kind = PageItem::Rect;
            break;
        case ElementType::CheckBox: {
            it.kind = PageItem::CheckBox;
            QVariant v = valueOf(p.b, fr);
            it.checked = !v.isNull() && (p.b.type == db::FieldType::Boolean ? v.toBool() : numericValue(v, p.b.type) != 0);
            break;
        }
        case ElementType::Picture:
            it.kind = PageItem::Picture;
            it.image = imageFor(p, fr);
            // A picture without a loadable image is left out of the band.
            if (it.image < 0)
                continue;
            break;
        case ElementType::SubReport:
            continue;
        }
        // The band grows by the largest push or growth, not by their sum.
        extra = std::max(extra, push);
        lb.items.push_back(std::move(li));
    }
    for (const Growth& g : grown)
        extra = std::max(extra, g.grow);
    lb.height += extra;
    lb.grown = extra > kEps;
    return lb;
}

void Run::emitLaid(const LaidBand& lb, double y)
{
    // Each recorded item index is the size of the list before the push, which is exactly the place
    // the item takes.
    auto& items = doc_.pages.back().items;
    const int page = doc_.pageCount() - 1;
    for (const LaidItem& li : lb.items) {
        PageItem it = li.item;
        it.rect.translate(0, y);
        if (li.pageCount)
            pending_.push_back({page, int(items.size()), li.var});
        if (li.waitAcc >= 0)
            accs_[li.waitAcc].waiting.push_back({page, int(items.size())});
        items.push_back(std::move(it));
    }
}

// Where a band that does not fit in AVAIL is cut: above every element that would be cut
// in two, except texts, which break between two of their lines.
double Run::splitPoint(const LaidBand& lb, double avail)
{
    // Moving the cut up to one element's top can make another element straddle it, so the scan
    // repeats until nothing moves. Example: with 50 available, a picture spanning 40 to 60 moves
    // the cut to 40, and then a line spanning 35 to 45 moves it to 35. A result near 0 means
    // nothing fits above the cut.
    double s = avail;
    for (bool moved = true; moved && s > kEps;) {
        moved = false;
        for (const LaidItem& li : lb.items) {
            const QRectF& r = li.item.rect;
            if (r.top() < s - kEps && r.bottom() > s + kEps) {
                LaidItem a, b;
                if (li.wraps && splitText(li, s, &a, &b))
                    continue;
                s = r.top();
                moved = true;
            }
        }
    }
    return s;
}

// Breaks a wrapped text at the last line that ends above S.
bool Run::splitText(const LaidItem& li, double s, LaidItem* first, LaidItem* rest)
{
    const ItemStyle& st = doc_.styles[li.item.style];
    const QFontMetricsF& fm = *metrics_[li.item.style];
    QTextLayout tl(QString(), st.font);
    QTextOption opt;
    // Wraps like the painter does, breaking a word that is longer than the width anywhere.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tl.setTextOption(opt);
    const double width = li.item.rect.width() * kUnitsPerMm;
    const double room = (s - li.item.rect.top()) * kUnitsPerMm;
    QStringList lines;
    int fit = 0;
    double h = 0;
    QString text = li.item.text;
    text.replace(u'\n', QChar::LineSeparator);
    tl.setText(text);
    tl.beginLayout();
    for (;;) {
        QTextLine line = tl.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Each line's top is rounded up after adding the leading, as in the painter's layout, so
        // the line count matches the painted text.
        h += fm.leading();
        h = std::ceil(h);
        double bottom = h + line.height();
        // Only an unbroken run of lines from the start counts as fitting.
        if (bottom <= room + kEps && fit == int(lines.size()))
            fit = int(lines.size()) + 1;
        h = bottom;
        QString t = text.mid(line.textStart(), line.textLength());
        while (!t.isEmpty() && (t.back().isSpace() || t.back() == QChar::LineSeparator))
            t.chop(1);
        lines << t;
    }
    tl.endLayout();
    // Nothing is split when no line fits or when every line fits.
    if (fit == 0 || fit >= lines.size())
        return false;
    // Height of the first FIT lines as the painter sets them.
    double hh = 0;
    for (int i = 0; i < fit; ++i)
        hh = std::ceil(hh + fm.leading()) + fm.height();
    const double used = hh / kUnitsPerMm;
    *first = li;
    first->item.text = lines.mid(0, fit).join(u'\n');
    // The first part never reaches below the cut. The rest keeps the height the first part did not
    // use.
    first->item.rect.setHeight(std::min(used, s - li.item.rect.top()));
    *rest = li;
    rest->item.text = lines.mid(fit).join(u'\n');
    rest->item.rect.setHeight(std::max(0.0, li.item.rect.height() - used));
    return true;
}

// Keeps the part of LB above S in LB and returns the rest, moved up to start at 0. A text
// broken above S goes on at the top; what lies below it keeps its distance to it.
LaidBand Run::cut(LaidBand& lb, double s)
{
    LaidBand rest;
    std::vector<LaidItem> keep;
    struct Gap {
        double bottom; // of the text before the cut
        double gap;    // room its first part left unused above S
    };
    std::vector<Gap> gaps;
    std::vector<double> origTops;
    for (LaidItem& li : lb.items) {
        QRectF& r = li.item.rect;
        // Items wholly above the cut stay. So does a straddling item that cannot be split;
        // splitPoint avoids such items except when a page overflows.
        if (r.bottom() <= s + kEps || (r.top() < s - kEps && !li.wraps)) {
            keep.push_back(std::move(li));
            continue;
        }
        if (r.top() < s - kEps) {
            LaidItem a, b;
            if (splitText(li, s, &a, &b)) {
                // The gap is the room between the end of the first part and the cut. The remaining
                // text starts at 0, so items that lay below the text are pushed down by that gap
                // to keep their distance from it.
                gaps.push_back({r.bottom(), s - a.item.rect.bottom()});
                b.item.rect.moveTop(0);
                keep.push_back(std::move(a));
                rest.items.push_back(std::move(b));
                // -1 lies above every bottom edge, so the continuing text itself is never pushed.
                origTops.push_back(-1);
            } else {
                keep.push_back(std::move(li));
            }
            continue;
        }
        origTops.push_back(r.top());
        r.translate(0, -s);
        rest.items.push_back(std::move(li));
    }
    double most = 0;
    for (const Gap& g : gaps)
        most = std::max(most, g.gap);
    for (size_t i = 0; i < rest.items.size(); ++i) {
        double push = 0;
        for (const Gap& g : gaps)
            if (origTops[i] >= g.bottom - kEps)
                push = std::max(push, g.gap);
        rest.items[i].item.rect.translate(0, push);
    }
    lb.items = std::move(keep);
    // The rest is the band's height below the cut plus the largest gap. This equals the original
    // bottom of the split text less the part already printed.
    rest.height = std::max(0.0, lb.height - s + most);
    rest.grown = lb.grown;
    lb.height = s;
    return rest;
}

// Puts a laid-out band on the page. A band that does not fit starts a new page; one that
// grew with its text, or is taller than a page, continues on the next page instead.
void Run::put(LaidBand lb)
{
    // A full-width band starts below a partly filled row of detail columns.
    closeColumnRow();
    for (int guard = 0; guard < 100000; ++guard) {
        const double avail = limit_ - y_;
        if (lb.height <= avail + kEps) {
            emitLaid(lb, y_);
            y_ += lb.height;
            bodyOnPage_ = true;
            return;
        }
        // A band that did not grow and fits on an empty page is moved whole to the next page. Only
        // grown or oversized bands are cut.
        const bool split = lb.grown || lb.height > limit_ - bodyTop_ + kEps;
        if (!split) {
            // On a page with no body yet, the band is placed as it is, even though it runs past
            // the limit.
            if (bodyOnPage_) {
                newPage();
                continue;
            }
            emitLaid(lb, y_);
            y_ += lb.height;
            bodyOnPage_ = true;
            return;
        }
        double s = splitPoint(lb, avail);
        if (s <= kEps) {
            if (bodyOnPage_) {
                newPage();
                continue;
            }
            // Nothing fits even on an empty page: the first element goes over the edge.
            s = std::max(avail, kEps * 10);
            for (const LaidItem& li : lb.items)
                if (li.item.rect.top() < s)
                    s = std::max(s, li.item.rect.bottom());
            if (s >= lb.height - kEps) {
                emitLaid(lb, y_);
                y_ += lb.height;
                bodyOnPage_ = true;
                return;
            }
        }
        // The top part goes on this page and the rest on the next. The loop continues, because the
        // rest may need further pages.
        LaidBand rest = cut(lb, s);
        emitLaid(lb, y_);
        y_ += lb.height;
        bodyOnPage_ = true;
        newPage();
        lb = std::move(rest);
    }
}

// Prints a band with its sub-reports: the elements above a sub-report print before its
// rows, those below its bottom edge after them.
void Run::printBand(const PreparedBand& pb, double x, const Frames& fr)
{
    if (!pb.enabled())
        return;
    if (pb.subs.empty()) {
        put(layout(pb, x, fr));
        return;
    }
    // Example: a band 40 high holding a sub-report at top 10 with height 15. First the elements
    // with a top below 25 print as a piece 10 high, then the sub-report's rows, then the elements
    // from 25 down, moved up by 25, as a piece 15 high.
    double from = -1e9, shift = 0;
    for (const Prepared* sp : pb.subs) {
        const Element& se = *sp->e;
        // Elements beside the sub-report print with the part above it.
        LaidBand lb = layout(pb, x, fr, from, se.top + se.height, shift, std::max(0.0, se.top - shift));
        // Empty pieces of zero height are skipped, so nothing is placed between the sub-reports.
        if (lb.height > kEps || !lb.items.empty())
            put(std::move(lb));
        runSub(*sp->sub, x + se.left, fr);
        from = shift = se.top + se.height;
    }
    LaidBand lb = layout(pb, x, fr, from, 1e9, shift, std::max(0.0, pb.band->height - shift));
    if (lb.height > kEps || !lb.items.empty())
        put(std::move(lb));
}

const std::vector<QVariant>* Run::pageRow() const
{
    // If the page broke before the current row's detail was placed, for example at a group footer
    // or header, the page still belongs to the previous row.
    if (haveCur_)
        return curPrinted_ || !anyRow_ ? &cur_ : &prev_;
    return &prev_;
}

void Run::startPage()
{
    // A page takes about as many items as the one before: room for them at once.
    const size_t before = doc_.pages.empty() ? 0 : doc_.pages.back().items.size();
    doc_.pages.emplace_back();
    doc_.pages.back().items.reserve(before);
    // Page totals start again on each page.
    resetScope(Scope::Page);
    y_ = t_.page.marginTop;
    double footer = t_.pageFooter.enabled ? t_.pageFooter.height : 0;
    // A page footer whose text grows takes its room from the body above it.
    if (footerGrows_)
        footer = std::max(footer, layout(pageFooter_, printLeft_, mainFrames(pageRow())).height);
    // The body ends where the footer's room begins; put and printDetail break pages at limit_.
    limit_ = t_.page.height - t_.page.marginBottom - footer;
    bodyOnPage_ = false;
    col_ = 0;
    rowH_ = 0;
    if (pageHeader_.enabled()) {
        // The page header is placed directly rather than through put, so it is never split or
        // moved.
        LaidBand lb = layout(pageHeader_, printLeft_, mainFrames(haveCur_ ? &cur_ : &prev_));
        emitLaid(lb, y_);
        y_ += lb.height;
    }
    // Set before the repeated sub-report headers, so their room counts as part of the body when
    // put decides whether a band is taller than a page.
    bodyTop_ = y_;
    // The headers of sub-reports running over the page break come again.
    for (const ActiveSub& as : activeSubs_) {
        if (!as.ps->header.enabled())
            continue;
        LaidBand lb = layout(as.ps->header, as.x, as.frames);
        emitLaid(lb, y_);
        y_ += lb.height;
    }
}

void Run::finishPage()
{
    closeColumnRow();
    if (pageFooter_.enabled()) {
        LaidBand lb = layout(pageFooter_, printLeft_, mainFrames(pageRow()));
        // The footer sits against the bottom margin, so a footer that grew extends upward into the
        // room startPage kept free.
        emitLaid(lb, t_.page.height - t_.page.marginBottom - lb.height);
    }
}

void Run::newPage()
{
    finishPage();
    startPage();
}

void Run::closeColumnRow()
{
    // Moves below the tallest band of a partly filled column row.
    if (col_ > 0) {
        y_ += rowH_;
        col_ = 0;
        rowH_ = 0;
    }
}

void Run::accumulate(Accumulator& a, const Frames& fr)
{
    ++a.count;
    // Every function counts rows; only Sum also reads the value, and nulls are skipped.
    if (a.fn != CalcFunction::Sum)
        return;
    QVariant v = valueOf(a.b, fr);
    if (v.isNull())
        return;
    if (a.b.type == db::FieldType::Money)
        a.money += v.toLongLong();
    else
        a.sum += numericValue(v, a.b.type);
}

// With page false, report and group totals take the row; with page true, only page totals do.
// Sub-report totals are fed by runSub.
void Run::accumulateMain(bool page)
{
    const Frames fr = mainFrames(&cur_);
    for (Accumulator& a : accs_)
        if (a.scope != Scope::Sub && (a.scope == Scope::Page) == page)
            accumulate(a, fr);
}

// A scope ends: totals printed above its rows get their values.
void Run::finish(Accumulator& a)
{
    if (a.waiting.empty())
        return;
    const QString text = calcText(a);
    // Every item that was printed before the total was known receives the same final text.
    for (auto [page, item] : a.waiting)
        doc_.pages[page].items[item].text = text;
    a.waiting.clear();
}

void Run::resetScope(Scope s, int group)
{
    for (Accumulator& a : accs_)
        if (a.scope == s && (s != Scope::Group || a.group == group)) {
            // Finishes before zeroing, so waiting items get the total of the scope that is
            // closing.
            finish(a);
            a.sum = 0;
            a.money = 0;
            a.count = 0;
        }
}

const KeyedRows& Run::rowsOf(PreparedSub& ps)
{
    // Built once per run. The rows are read in a single pass and kept only for the fields in
    // used_. Example: with used fields 3 and 0, field 3 becomes column 0 and field 0 column 1, so
    // field 0 of row n sits at data[n * 2 + 1].
    KeyedRows& k = ps.rows;
    if (k.built)
        return k;
    k.built = true;
    Pipeline* p = ps.pipeline;
    const auto& used = used_[p];
    k.columns.assign(p->fields().size(), -1);
    k.width = int(used.size());
    for (int c = 0; c < k.width; ++c)
        k.columns[used[c]] = c;
    int n = 0;
    for (p->first(); !p->eof(); p->next(), ++n) {
        for (int f : used)
            k.data.push_back(p->value(f));
        const QVariant& key = k.data[size_t(n) * k.width + k.columns[ps.detailField]];
        k.byKey[key.isNull() ? QString() : key.toString()].push_back(n);
    }
    return k;
}

void Run::runSub(const PreparedSub& cps, double x, const Frames& fr)
{
    // The const is cast away because rowsOf fills the row cache lazily.
    auto& ps = const_cast<PreparedSub&>(cps);
    for (Accumulator& a : accs_)
        if (a.owner == &ps) {
            // Totals owned by this sub-report start again on each run. Items from the previous run
            // that are still waiting receive their value first.
            finish(a);
            a.sum = 0;
            a.money = 0;
            a.count = 0;
        }
    printBand(ps.header, x, fr);
    // Pushed after the header and popped before the summary, so the header repeats only on pages
    // where rows continue.
    activeSubs_.push_back({&ps, fr, x});
    auto row = [&](const Frames& inner) {
        for (Accumulator& a : accs_)
            if (a.owner == &ps)
                accumulate(a, inner);
        printBand(ps.detail, x, inner);
    };
    Frames inner = fr;
    inner.push_back({ps.pipeline, nullptr, nullptr});
    if (ps.master.field >= 0 && ps.detailField >= 0) {
        const KeyedRows& k = rowsOf(ps);
        // Rows are matched by the text of the master value; a null master value matches rows whose
        // detail field is null or empty.
        const QVariant mv = valueOf(ps.master, fr);
        auto it = k.byKey.constFind(mv.isNull() ? QString() : mv.toString());
        if (it != k.byKey.constEnd())
            for (int r : *it) {
                inner.back() = {ps.pipeline, k.data.data() + size_t(r) * k.width, &k.columns};
                row(inner);
            }
    } else {
        Pipeline* p = ps.pipeline;
        // An unlinked sub-report reads its pipeline live; the frame without a row makes valueOf
        // use the current position.
        for (p->first(); !p->eof(); p->next())
            row(inner);
    }
    activeSubs_.pop_back();
    for (Accumulator& a : accs_)
        if (a.owner == &ps)
            finish(a);
    printBand(ps.summary, x, fr);
}

void Run::printDetail()
{
    const Band& b = *detail_.band;
    if (!b.enabled) {
        // Rows still count for the sums of a report that shows only totals.
        accumulateMain(false);
        accumulateMain(true);
        curPrinted_ = true;
        return;
    }
    // Page totals count the row on the page where it ends up.
    accumulateMain(false);
    curPrinted_ = true;
    const Frames fr = mainFrames(&cur_);
    // Detail bands with sub-reports are printed full width. Columns are placed side by side
    // without put, so a column band is never split.
    if (t_.page.columns > 1 && detail_.subs.empty()) {
        LaidBand lb = layout(detail_, printLeft_ + col_ * (colWidth_ + t_.page.columnGap), fr);
        if (col_ == 0) {
            // The page only breaks before the first column of a row; the row is as tall as its
            // tallest band.
            if (y_ + lb.height > limit_ + kEps && bodyOnPage_)
                newPage();
            rowH_ = lb.height;
        }
        rowH_ = std::max(rowH_, lb.height);
        emitLaid(lb, y_);
        accumulateMain(true);
        bodyOnPage_ = true;
        if (++col_ >= t_.page.columns)
            closeColumnRow();
        return;
    }
    printBand(detail_, printLeft_, fr);
    // Done after the band is placed, since put may have started a new page.
    accumulateMain(true);
}

Document Run::go()
{
    doc_.title = t_.name;
    doc_.width = t_.page.width;
    doc_.height = t_.page.height;
    doc_.landscape = t_.page.landscape;
    printLeft_ = t_.page.marginLeft;
    printWidth_ = t_.page.width - t_.page.marginLeft - t_.page.marginRight;
    // Example: 180 mm of print width, a 5 mm gap and 3 columns give (180 - 10) / 3 ≈ 56.67 mm per
    // column.
    colWidth_ = t_.page.columnWidth > 0
                    ? t_.page.columnWidth
                    : (printWidth_ - t_.page.columnGap * (t_.page.columns - 1)) / t_.page.columns;

    if (!t_.pipeline.isEmpty())
        main_ = findPipeline(t_.pipeline);
    // All bands are prepared before printing begins, so used_ is complete when rows are snapshot
    // or cached.
    title_ = prepare(t_.title, main_, Scope::Report, -1, true, nullptr);
    pageHeader_ = prepare(t_.pageHeader, main_, Scope::Report, -1, true, nullptr);
    groupHeaders_.reserve(t_.groups.size());
    groupFooters_.reserve(t_.groups.size());
    for (int g = 0; g < int(t_.groups.size()); ++g) {
        groupHeaders_.push_back(prepare(t_.groups[g].header, main_, Scope::Group, g, true, nullptr));
        groupFooters_.push_back(prepare(t_.groups[g].footer, main_, Scope::Group, g, false, nullptr));
        int f = main_ ? main_->fieldIndex(t_.groups[g].breakField) : -1;
        // Raises an error when a group's break field is missing from the main pipeline.
        if (main_ && f < 0)
            throw Error(QStringLiteral("Das Gruppenfeld \"%1\" fehlt in der Datenquelle \"%2\".")
                            .arg(t_.groups[g].breakField, main_->name()));
        groupFields_.push_back(f);
        if (f >= 0)
            use(main_, f);
    }
    detail_ = prepare(t_.detail, main_, Scope::Report, -1, false, nullptr);
    summary_ = prepare(t_.summary, main_, Scope::Report, -1, false, nullptr);
    // Page-footer totals are in page scope and sum the rows placed on each page.
    pageFooter_ = prepare(t_.pageFooter, main_, Scope::Page, -1, false, nullptr);
    if (t_.pageFooter.enabled)
        for (const Element& e : t_.pageFooter.elements)
            footerGrows_ = footerGrows_ || (e.stretch && (e.type == ElementType::Memo || e.wordWrap));

    const int nfields = main_ ? int(main_->fields().size()) : 0;
    cur_.assign(nfields, QVariant());
    prev_.assign(nfields, QVariant());
    const std::vector<int> mainUsed = main_ ? used_[main_] : std::vector<int>();
    // Only fields that are used are copied; the others stay null.
    auto snapshot = [&](std::vector<QVariant>& row) {
        for (int f : mainUsed)
            row[f] = main_->value(f);
    };

    const int ngroups = int(t_.groups.size());
    std::vector<QString> breaks(ngroups);
    if (main_) {
        main_->first();
        haveCur_ = !main_->eof();
        if (haveCur_)
            snapshot(cur_);
    }
    startPage();
    printBand(title_, printLeft_, mainFrames(&cur_));
    if (main_) {
        while (haveCur_) {
            curPrinted_ = false;
            std::vector<QString> nb(ngroups);
            for (int g = 0; g < ngroups; ++g)
                nb[g] = breakValue(g);
            // changed is the outermost group whose break value differs. It is 0 on the first row,
            // so every header prints, and ngroups when nothing changed. Example: with groups Land
            // and Ort, a change of Ort alone gives 1, so only the Ort footer and header print.
            int changed = anyRow_ ? ngroups : 0;
            if (anyRow_)
                for (int g = 0; g < ngroups; ++g)
                    if (nb[g] != breaks[g]) {
                        changed = g;
                        break;
                    }
            // Footers print innermost first and show the previous row, which is the last row of
            // the group that is ending.
            if (anyRow_)
                for (int g = ngroups - 1; g >= changed; --g)
                    printBand(groupFooters_[g], printLeft_, mainFrames(&prev_));
            // A group header stays with its first row.
            double need = detail_.enabled() ? detail_.band->height : 0;
            for (int g = changed; g < ngroups; ++g)
                if (groupHeaders_[g].enabled())
                    need += groupHeaders_[g].band->height;
            bool headerFirst = false;
            for (int g = changed; g < ngroups; ++g) {
                // A forced page break happens only after the first row and only when the page
                // already holds body content.
                if (t_.groups[g].newPage && anyRow_ && bodyOnPage_) {
                    newPage();
                } else if (!headerFirst && groupHeaders_[g].enabled() && bodyOnPage_
                           && y_ + need > limit_ + kEps && need <= limit_ - bodyTop_ + kEps) {
                    newPage();
                }
                headerFirst = true;
                // Resets the group before its header prints; this also gives the previous group's
                // header totals their final value.
                resetScope(Scope::Group, g);
                printBand(groupHeaders_[g], printLeft_, mainFrames(&cur_));
            }
            breaks = nb;
            printDetail();
            anyRow_ = true;
            ++doc_.rows;
            // After the swap, cur_ holds stale values; the snapshot overwrites every used field
            // before they are read again.
            prev_.swap(cur_);
            main_->next();
            haveCur_ = !main_->eof();
            if (haveCur_)
                snapshot(cur_);
        }
        if (anyRow_)
            for (int g = ngroups - 1; g >= 0; --g)
                printBand(groupFooters_[g], printLeft_, mainFrames(&prev_));
    } else {
        // Pretends a current row exists while the detail prints, so pageRow picks cur_.
        haveCur_ = true; // no data: the detail band prints once
        printDetail();
        haveCur_ = false;
        doc_.rows = 1;
    }
    // The summary shows the last row when there were rows.
    printBand(summary_, printLeft_, mainFrames(anyRow_ ? &prev_ : &cur_));
    finishPage();
    // Deferred report totals, such as those in the title or page header, get their values here.
    for (Accumulator& a : accs_)
        finish(a);

    const int total = doc_.pageCount();
    // The number of pages is known only now, so page-count items on every page are written last.
    for (const PendingCount& pc : pending_) {
        PageItem& it = doc_.pages[pc.page].items[pc.item];
        it.text = pc.var == SystemVariable::PageCount
                      ? QString::number(total)
                      : QStringLiteral("Seite %1 von %2").arg(pc.page + 1).arg(total);
    }
    return std::move(doc_);
}

} // namespace

// Builds a new Run for each call and returns the finished Document.
Document layoutReport(const Template& tpl, const PipelineLookup& lookup, const QDateTime& printTime)
{
    Run run(tpl, lookup, printTime);
    return run.go();
}

} // namespace report
