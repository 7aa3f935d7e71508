/*
 * Turns a data grid, with its expanded groups and detail grids, into printed pages for a printer,
 * a PDF file or an on-screen preview. Plan walks the grid's model into a flat list of caption,
 * header, group, data and footer lines, with column widths for each block. Sheet fits that plan to
 * one page format: it picks a scale, splits each block's columns into side-by-side bands and cuts
 * the lines into row pages. paintSheetPage draws one numbered page through a Surface, which is
 * either a QPainter or a PdfSurface that writes PDF operators itself, and LinePainter draws each
 * line. GridPrinter caches the plan and sheet until reset(), and GridPrintPreview shows its pages
 * in a scrolling view with a page box and zoom.
 */
#include "ui/gridprint.h"

#include "ui/basepdf.h"
#include "ui/datagrid.h"
#include "ui/gridmodel.h"
#include "ui/hourglass.h"
#include "ui/savefile.h"
#include "ui/progress.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace ui {

namespace {

// The grid is laid out in screen pixels (1/96 inch), as the user sees it, then scaled down
// when it is wider than the paper, but never below the smallest text size; what is wider
// still goes on to the pages beside.
constexpr qreal kUnitDpi = 96.0;
// Converts a layout unit, one screen pixel at 96 dpi, into points: 72/96 = 0.75, so a 17-unit row
// is 12.75 pt tall at scale 1.
constexpr qreal kPointsPerUnit = 72.0 / kUnitDpi;
// Every printed line, of any kind, takes this many units, so paginate counts lines rather than
// adding up heights.
constexpr qreal kRowHeight = 17.0;
constexpr qreal kPadding = 3.0;
// Each nested detail grid is shifted this much further right than the block it opens under.
constexpr qreal kDetailIndent = 24.0;
// Group rows, and the first column of rows under groups, move right by this much per group level.
constexpr qreal kGroupIndent = 12.0;
// With kPointsPerUnit this gives 11 × 0.75 = 8.25 pt text at scale 1; textPoints() multiplies it
// by the sheet's fit.
constexpr qreal kFontPixels = 11.0;
constexpr qreal kMmPerInch = 25.4;
// The smallest scale allowed: the fit at which 8.25 pt text shrinks to GridPrinter::MinimumPoints
// points.
constexpr qreal kMinFit = GridPrinter::MinimumPoints / (kFontPixels * kPointsPerUnit);

const QColor kGridLine(0xb8, 0xb8, 0xb8);
const QColor kHeaderFill(0xe4, 0xe4, 0xe4);
const QColor kGroupFill(0xf0, 0xf0, 0xf0);
const QColor kFooterFill(0xf4, 0xf4, 0xf4);

// Liberation Sans, which PDF files name without embedding it, so the preview, the printer
// and the file show the same.
QFont baseFont(bool bold = false, bool italic = false)
{
    QFont f(QStringLiteral("Liberation Sans"));
    // The size is set in pixels, so the font is 11 units tall in the layout's own coordinates and
    // scales with the painter or PDF matrix like everything else.
    f.setPixelSize(int(kFontPixels));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// There are 25.4 mm and 72 points to the inch, so 10 mm becomes about 28.35 pt.
qreal mmToPoints(qreal mm) { return mm / kMmPerInch * 72.0; }

} // namespace

// What gets printed, line by line; texts are read from the grid's model while painting.
struct GridPrinter::Plan {
    // One grid's share of the plan, either the top-level grid or an expanded detail grid, with its
    // columns' order, field names and widths in units.
    struct Block {
        const DataGrid* grid = nullptr;
        std::vector<int> logical;   // visible columns, left to right
        std::vector<QString> fields;
        // Runs parallel to logical and fields; each entry is the header section size or a
        // fallback, widened to fit the caption and footer texts.
        std::vector<qreal> widths;
        qreal indent = 0;
        qreal width() const
        {
            qreal w = 0;
            for (qreal c : widths)
                w += c;
            return w;
        }
    };
    // Caption lines exist only for blocks with a non-empty caption; Footer lines carry their
    // footer row index in level.
    enum class Kind : unsigned char { Caption, Header, Group, Data, Footer };
    struct Line {
        Kind kind;
        int block;
        int level;       // group depth (group rows, data rows under groups); footer line
        QModelIndex idx; // group and data rows
    };
    struct Page {
        // Half-open range [first, end) into lines.
        size_t first = 0, end = 0;
        std::vector<int> repeated; // blocks whose captions head the page again
    };

    std::vector<Block> blocks;
    std::vector<Line> lines;
    std::vector<QString> captions; // per block; empty for the top level
    qreal contentWidth = 0;
    // Captions and sums are painted bold, so they are measured with bold metrics when columns are
    // widened.
    QFontMetricsF boldMetrics{baseFont(true)};

    // Appends a block and its lines. walk() calls back here for expanded details, so a detail's
    // block and lines come right after the data row that opens it, and block numbers follow that
    // order.
    void addGrid(const DataGrid& g, qreal indent, const QString& caption)
    {
        // This is the index the new block will get; it is taken before walk's recursion adds
        // further blocks.
        const int b = int(blocks.size());
        Block block;
        block.grid = &g;
        block.indent = indent;
        const QHeaderView* header = g.view()->header();
        for (const QString& field : g.visibleColumns()) {
            const int logical = g.columnIndex(field);
            // Fields listed as visible that resolve to no column are skipped, which keeps logical,
            // fields and widths the same length.
            if (logical < 0)
                continue;
            // The on-screen width wins; a hidden or zero-width section falls back to the column's
            // own width, then to 80 units.
            qreal w = header->sectionSize(logical);
            if (w <= 0)
                w = g.column(logical).width > 0 ? g.column(logical).width : 80;
            // Captions and sums are never cut on paper: a column is at least as wide as they are.
            w = std::max(w, boldMetrics.horizontalAdvance(g.model()->headerData(logical, Qt::Horizontal).toString())
                                + 2 * kPadding + 2);
            // Each footer row's text must fit as well; for example, a bold sum 90 units wide makes
            // the column at least 90 + 6 + 2 = 98.
            for (const QString& t : g.footerTexts(field))
                w = std::max(w, boldMetrics.horizontalAdvance(t) + 2 * kPadding + 2);
            block.logical.push_back(logical);
            block.fields.push_back(field);
            block.widths.push_back(w);
        }
        // contentWidth is the widest block including its indent, and it is the width Sheet fits to
        // the paper.
        contentWidth = std::max(contentWidth, indent + block.width());
        blocks.push_back(std::move(block));
        // captions stays index-aligned with blocks.
        captions.push_back(caption);

        if (!caption.isEmpty())
            lines.push_back({Kind::Caption, b, 0, {}});
        lines.push_back({Kind::Header, b, 0, {}});
        // Walking here, before the footer lines are added, places data rows and nested details
        // between this block's header and its footer.
        walk(b, QModelIndex(), 0);
        int footerLines = 0;
        // The block gets as many footer lines as its column with the most footer texts; columns
        // with fewer texts leave the later lines blank.
        for (const QString& f : blocks[size_t(b)].fields)
            footerLines = std::max(footerLines, int(g.footerTexts(f).size()));
        for (int i = 0; i < footerLines; ++i)
            lines.push_back({Kind::Footer, b, i, {}});
    }

    // Adds a line for each row under PARENT in model order; depth counts the group levels above
    // the row.
    void walk(int b, const QModelIndex& parent, int depth)
    {
        const DataGrid& g = *blocks[size_t(b)].grid;
        const auto* m = static_cast<const GridModel*>(g.model());
        const QTreeView* view = g.view();
        const int n = m->rowCount(parent);
        for (int r = 0; r < n; ++r) {
            const QModelIndex idx = m->index(r, 0, parent);
            const auto kind = m->kind(idx);
            if (kind == GridModel::Kind::Group) {
                lines.push_back({Kind::Group, b, depth, idx});
                // A collapsed group prints as a single line with nothing beneath it, as it appears
                // on screen.
                if (view->isExpanded(idx))
                    walk(b, idx, depth + 1);
            } else if (kind == GridModel::Kind::Data) {
                lines.push_back({Kind::Data, b, depth, idx});
                // A detail is printed only when the model has a detail level, the row is expanded
                // in the view, and the grid returns an open detail grid for the row's position.
                if (m->hasDetail() && view->isExpanded(idx)) {
                    if (const DataGrid* d = g.expandedDetail(m->position(idx)))
                        addGrid(*d, blocks[size_t(b)].indent + kDetailIndent, g.detailCaption());
                }
            }
        }
    }

    // Pages of at most HEIGHT units; the captions of the top level, and of a detail level
    // that goes on from the page before, head every page.
    std::vector<Page> paginate(qreal height) const
    {
        std::vector<Page> pages;
        // Example: a body 800 units high gives floor(800/17) = 47 lines per page. The floor of 3
        // leaves room for repeated headers on very small pages.
        const int perPage = std::max(3, int(std::floor(height / kRowHeight)));
        size_t i = 0;
        // Because of pages.empty(), an empty plan still yields one page.
        while (i < lines.size() || pages.empty()) {
            Page page;
            page.first = i;
            int used = 0;
            // Every page after the first starts with block 0's header again. If the page opens
            // inside a detail block's rows, that block's caption and header repeat too, and used
            // counts all of them: a detail with a caption costs 1 + 2 = 3 lines.
            if (!pages.empty()) {
                const Line& l = lines[i];
                page.repeated.push_back(0);
                ++used;
                if (l.block != 0 && l.kind != Kind::Header && l.kind != Kind::Caption) {
                    page.repeated.push_back(l.block);
                    used += captions[size_t(l.block)].isEmpty() ? 1 : 2;
                }
            }
            while (i < lines.size() && used < perPage) {
                // A caption or column header is not left alone at the foot of a page.
                const Kind k = lines[i].kind;
                // The used > 1 test keeps this from breaking when only the repeated top-level
                // header stands above the line.
                if ((k == Kind::Caption || k == Kind::Header) && used + 2 > perPage && used > 1)
                    break;
                ++used;
                ++i;
            }
            page.end = i;
            pages.push_back(std::move(page));
            if (i >= lines.size())
                break;
        }
        return pages;
    }
};

// The plan on paper of one format: the scale, the columns of each block split into bands
// that fit the paper's width, and the bands of rows.
struct GridPrinter::Sheet {
    // paper is the whole sheet and body is the area inside the margins, both in points from the
    // paper's top-left corner.
    QRectF paper, body;  // points
    qreal fit = 1;       // content scale, at least kMinFit
    // The largest band count of any block; each row page is printed this many times, once per
    // band.
    int across = 1;      // pages side by side
    std::vector<std::vector<std::pair<int, int>>> bands; // per block: column ranges [first, end)
    std::vector<Plan::Page> rows;

    // Pages run row page by row page, each with all its bands: page n shows rows[n / across] in
    // band n % across.
    int count() const { return int(rows.size()) * across; }

    Sheet(const Plan& plan, const QPageLayout& pl)
    {
        paper = pl.fullRect(QPageLayout::Point);
        body = pl.paintRect(QPageLayout::Point);
        const qreal bodyUnits = body.width() / kPointsPerUnit;
        // Only a plan wider than the body is shrunk, and never below kMinFit. Example: a 500 pt
        // body is 666.7 units, so a 1000-unit plan gets fit 0.667 if that is above kMinFit.
        if (plan.contentWidth > bodyUnits && plan.contentWidth > 0)
            fit = std::max(kMinFit, bodyUnits / plan.contentWidth);
        // The body's width in layout units at this scale; in the example, 666.7 / 0.667 = 1000, so
        // the whole plan fits in one band.
        const qreal room = bodyUnits / fit;
        for (const auto& b : plan.blocks) {
            std::vector<std::pair<int, int>> split;
            // The room left after the block's indent, kept at 40 units or more so deeply indented
            // details still get a band.
            const qreal avail = std::max<qreal>(room - b.indent, 40);
            int first = 0;
            qreal used = 0;
            for (int c = 0; c < int(b.widths.size()); ++c) {
                // A new band starts when the next column would overflow. The c > first test gives
                // a column wider than avail a band of its own instead of leaving an empty band.
                // Example: avail 500 and widths 200, 200, 200 give bands [0, 2) and [2, 3).
                if (c > first && used + b.widths[size_t(c)] > avail + 0.01) {
                    split.emplace_back(first, c);
                    first = c;
                    used = 0;
                }
                used += b.widths[size_t(c)];
            }
            split.emplace_back(first, int(b.widths.size()));
            across = std::max(across, int(split.size()));
            bands.push_back(std::move(split));
        }
        // Pages are cut in the same scaled units as the lines: the body height in points, divided
        // by 0.75, then by fit.
        rows = plan.paginate(body.height() / kPointsPerUnit / fit);
    }
};

namespace {

// Face values index the per-face arrays of both surfaces, so their order matters: 0 is regular, 1
// bold, 2 italic.
enum class Face : unsigned char { Regular, Bold, Italic };

QFont faceFont(Face f) { return baseFont(f == Face::Bold, f == Face::Italic); }

// Where the grid's pages are drawn: a painter (preview, printer) or a PDF file written
// straight from the lines. Coordinates are the grid's units once place() has set where the
// paper's points start and how many points a unit is.
class Surface {
public:
    virtual ~Surface() = default;
    // Sets the mapping for what follows: layout coordinates times pointsPerUnit, offset by
    // originPt in paper points. Each call replaces the one before instead of adding to it.
    virtual void place(QPointF originPt, qreal pointsPerUnit) = 0;
    virtual void fill(const QRectF& r, const QColor& c) = 0;
    // WIDTH 0: the thinnest line the device draws.
    virtual void line(QPointF a, QPointF b, const QColor& c, qreal width) = 0;
    virtual void frame(const QRectF& r, const QColor& c, qreal width) = 0;
    virtual void text(const QRectF& r, int flags, const QString& s, Face f) = 0;
    // Returns S cut to WIDTH with an ellipsis, measured with the same font widths the surface
    // draws with.
    virtual QString elided(const QString& s, qreal width, Face f) = 0;
};

class PainterSurface : public Surface {
public:
    explicit PainterSurface(QPainter& p) : p_(p)
    {
        // The metrics for each face are built once; optional is used because QFontMetricsF has no
        // default constructor.
        for (int f = 0; f < 3; ++f)
            metrics_[f].emplace(faceFont(Face(f)));
        // This save pairs with the restore in the destructor, and each place() restores to it
        // before applying a new transform, so transforms never stack.
        p_.save();
    }
    ~PainterSurface() override { p_.restore(); }
    void place(QPointF origin, qreal scale) override
    {
        p_.restore();
        p_.save();
        p_.translate(origin);
        p_.scale(scale, scale);
        p_.setRenderHint(QPainter::Antialiasing, false);
        p_.setRenderHint(QPainter::TextAntialiasing, true);
    }
    void fill(const QRectF& r, const QColor& c) override { p_.fillRect(r, c); }
    void line(QPointF a, QPointF b, const QColor& c, qreal width) override
    {
        p_.setPen(QPen(c, width));
        p_.drawLine(a, b);
    }
    void frame(const QRectF& r, const QColor& c, qreal width) override
    {
        p_.setPen(QPen(c, width));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(r);
    }
    void text(const QRectF& r, int flags, const QString& s, Face f) override
    {
        p_.setFont(faceFont(f));
        p_.setPen(Qt::black);
        p_.drawText(r, flags, s);
    }
    QString elided(const QString& s, qreal width, Face f) override
    {
        return metrics_[int(f)]->elidedText(s, Qt::ElideRight, std::max<qreal>(0, width));
    }

private:
    QPainter& p_;
    std::optional<QFontMetricsF> metrics_[3];
};

// Lines, fills and texts as PDF operators in the Liberation Sans the file names, measured
// with the widths the file gives; y runs down the page as on the painter.
class PdfSurface : public Surface {
public:
    // Fills a width table for each face. Every character from 0x20 to 0x21FF that pdf::winAnsi
    // maps to a nonzero code is measured at size 1000, rounded, and stored per unit of font size.
    explicit PdfSurface(qreal paperHeight) : paperHeight_(paperHeight)
    {
        for (int f = 0; f < 3; ++f) {
            // text() names the font as /F followed by this number.
            const int base = f == int(Face::Bold) ? 1 : f == int(Face::Italic) ? 2 : 0;
            font_[f] = base;
            const QFontMetricsF fm(pdf::baseFontAt1000(base));
            // Ascent and descent are kept per unit of font size and are later multiplied by
            // kFontPixels.
            ascent_[f] = fm.ascent() / 1000.0;
            descent_[f] = fm.descent() / 1000.0;
            for (int code = 0; code < 256; ++code)
                width_[f][code] = 0;
            for (char16_t u = 0x20; u < 0x2200; ++u)
                if (const unsigned char code = pdf::winAnsi(u))
                    width_[f][code] = qRound(fm.horizontalAdvance(QChar(u))) / 1000.0;
        }
    }
    // False when a text has characters the file's fonts cannot show.
    bool encodable() const { return encodable_; }
    QByteArray& content() { return out_; }
    // Starts a fresh content stream for a page. Its first matrix flips y so coordinates grow
    // downward from the top edge, as on the painter: on an A4 sheet 841.89 pt high, point (0, 0)
    // maps to the PDF's (0, 841.89).
    void startPage()
    {
        out_.clear();
        placed_ = false;
        // Points with y down from the paper's top edge.
        out_.append("1 0 0 -1 0 ");
        pdf::num(out_, paperHeight_);
        out_.append("cm\n");
    }
    void endPage()
    {
        // Closes the q that place() opened, if any, so each page's stream has balanced q/Q.
        if (placed_)
            out_.append("Q\n");
        placed_ = false;
    }
    void place(QPointF origin, qreal scale) override
    {
        // The previous placement is closed first, so a new placement replaces it instead of
        // nesting inside it.
        endPage();
        out_.append("q ");
        pdf::num(out_, scale);
        out_.append("0 0 ");
        pdf::num(out_, scale);
        pdf::num(out_, origin.x());
        pdf::num(out_, origin.y());
        out_.append("cm\n");
        placed_ = true;
        // Q restores the colours and line width from before the q, so the cached values are
        // cleared to make setFill and setStroke write them again.
        stroke_ = fillColor_ = QColor();
        lineWidth_ = -1;
    }
    void fill(const QRectF& r, const QColor& c) override
    {
        setFill(c);
        rect(r);
        out_.append("re f\n");
    }
    void line(QPointF a, QPointF b, const QColor& c, qreal width) override
    {
        setStroke(c, width);
        pdf::num(out_, a.x());
        pdf::num(out_, a.y());
        out_.append("m ");
        pdf::num(out_, b.x());
        pdf::num(out_, b.y());
        out_.append("l S\n");
    }
    void frame(const QRectF& r, const QColor& c, qreal width) override
    {
        setStroke(c, width);
        rect(r);
        out_.append("re S\n");
    }
    void text(const QRectF& r, int flags, const QString& s, Face f) override
    {
        if (s.isEmpty())
            return;
        // A text with characters outside the file's encoding is dropped and the flag is cleared;
        // writePdf then starts over on the QPdfWriter path.
        if (!pdf::encodable(s)) {
            encodable_ = false;
            return;
        }
        const int fi = int(f);
        const qreal w = advance(s, f);
        qreal x = r.left();
        // The text is placed by its measured advance; for example, a 30-unit text right-aligned in
        // a box from 100 to 160 starts at x = 130.
        if (flags & Qt::AlignRight)
            x = r.right() - w;
        else if (flags & Qt::AlignHCenter)
            x = r.left() + (r.width() - w) / 2;
        const qreal h = (ascent_[fi] + descent_[fi]) * kFontPixels;
        // By default the text is centred vertically on its ascent plus descent.
        qreal top = r.top() + (r.height() - h) / 2;
        if (flags & Qt::AlignTop)
            top = r.top();
        else if (flags & Qt::AlignBottom)
            top = r.bottom() - h;
        // A clip is written only when the text is wider than its box and TextDontClip is not set,
        // which keeps most cells free of the extra q/Q.
        const bool clip = !(flags & Qt::TextDontClip) && w > r.width() + 0.01;
        if (clip) {
            out_.append("q ");
            rect(r);
            out_.append("re W n\n");
        }
        setFill(Qt::black);
        out_.append("BT /F");
        out_.append(char('0' + font_[fi]));
        out_.append(' ');
        pdf::num(out_, kFontPixels);
        // This text matrix flips y back so glyphs stand upright under the page's flipped matrix;
        // the y written next is the baseline, one ascent below the box's top.
        out_.append("Tf 1 0 0 -1 ");
        pdf::num(out_, x);
        pdf::num(out_, top + ascent_[fi] * kFontPixels);
        out_.append("Tm ");
        pdf::pdfString(out_, s);
        out_.append(" Tj ET\n");
        if (clip) {
            out_.append("Q\n");
            // The Q also undid the black fill set inside the clip, so the cached fill colour is
            // cleared.
            fillColor_ = QColor();
        }
    }
    // Keeps as many whole characters as fit beside the ellipsis; when not even the ellipsis fits,
    // the result is empty.
    QString elided(const QString& s, qreal width, Face f) override
    {
        if (advance(s, f) <= width)
            return s;
        const QString dots(QChar(0x2026));
        qreal used = advance(dots, f);
        qsizetype n = 0;
        for (; n < s.size(); ++n) {
            const qreal c = charWidth(s[n], f);
            if (used + c > width)
                break;
            used += c;
        }
        return n == 0 && used > width ? QString() : s.left(n) + dots;
    }

private:
    // Characters that winAnsi maps to 0 measure 0 wide, because entry 0 is never filled.
    qreal charWidth(QChar c, Face f) const { return width_[int(f)][pdf::winAnsi(c.unicode())] * kFontPixels; }
    qreal advance(const QString& s, Face f) const
    {
        qreal w = 0;
        for (QChar c : s)
            w += charWidth(c, f);
        return w;
    }
    void rect(const QRectF& r)
    {
        pdf::num(out_, r.left());
        pdf::num(out_, r.top());
        pdf::num(out_, r.width());
        pdf::num(out_, r.height());
    }
    void setFill(const QColor& c)
    {
        // Colour operators are written only when the colour changes, which keeps runs of grid
        // lines short in the stream.
        if (c != fillColor_)
            pdf::color(out_, c, "rg");
        fillColor_ = c;
    }
    void setStroke(const QColor& c, qreal width)
    {
        if (c != stroke_)
            pdf::color(out_, c, "RG");
        stroke_ = c;
        // The same goes for the line width; -1 never matches a real width, so the first stroke
        // after place() always writes it.
        if (width != lineWidth_) {
            pdf::num(out_, width);
            out_.append("w\n");
        }
        lineWidth_ = width;
    }

    qreal paperHeight_;
    QByteArray out_;
    bool placed_ = false;
    bool encodable_ = true;
    QColor stroke_, fillColor_;
    qreal lineWidth_ = -1;
    int font_[3] = {};
    qreal ascent_[3] = {}, descent_[3] = {};
    // Not initialised here; the constructor zeroes every entry before filling it.
    qreal width_[3][256];
};

// Draws a 9-unit square centred in the cell, with a two-stroke tick when the cell is checked.
void drawCheck(Surface& s, const QRectF& cell, bool checked)
{
    const qreal side = 9;
    const QRectF box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
    s.frame(box, Qt::black, 0.8);
    if (checked) {
        s.line(QPointF(box.left() + 2, box.center().y()), QPointF(box.left() + 4, box.bottom() - 2), Qt::black, 1.4);
        s.line(QPointF(box.left() + 4, box.bottom() - 2), QPointF(box.right() - 1.5, box.top() + 1.5), Qt::black, 1.4);
    }
}

// Draws one plan line at a given y, in layout units, through whichever Surface it is given.
class LinePainter {
public:
    using Plan = GridPrinter::Plan;
    LinePainter(Surface& s, const Plan& plan) : s_(s), plan_(plan), bold_(baseFont(true)) {}

    // Paints line L with the columns [C0, C1) of its block.
    void paint(const Plan::Line& l, qreal y, int c0, int c1)
    {
        using Kind = Plan::Kind;
        const auto& b = plan_.blocks[size_t(l.block)];
        qreal bandWidth = 0;
        for (int c = c0; c < c1; ++c)
            bandWidth += b.widths[size_t(c)];
        switch (l.kind) {
        case Kind::Caption:
            // Captions get at least 200 units so a detail's caption is not cut short in a narrow
            // band.
            s_.text(QRectF(b.indent + kPadding, y, std::max<qreal>(bandWidth, 200), kRowHeight),
                    Qt::AlignLeft | Qt::AlignVCenter, plan_.captions[size_t(l.block)], Face::Italic);
            break;
        case Kind::Header: {
            qreal x = b.indent;
            for (int c = c0; c < c1; ++c) {
                const QRectF r(x, y, b.widths[size_t(c)], kRowHeight);
                s_.fill(r, kHeaderFill);
                s_.frame(r, kGridLine, 0);
                // Header texts are read from the grid's model at paint time, so the plan does not
                // store them.
                const QString text = b.grid->model()->headerData(b.logical[size_t(c)], Qt::Horizontal).toString();
                s_.text(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        s_.elided(text, r.width() - 2 * kPadding, Face::Bold), Face::Bold);
                x += b.widths[size_t(c)];
            }
            break;
        }
        case Kind::Group: {
            const qreal x = b.indent + l.level * kGroupIndent;
            // The group bar runs from its indented start to the band's right end; the max with 0
            // covers a level indent wider than the band.
            const QRectF r(x, y, std::max<qreal>(b.indent + bandWidth - x, 0), kRowHeight);
            s_.fill(r, kGroupFill);
            s_.line(r.bottomLeft(), r.bottomRight(), kGridLine, 0);
            const auto* m = static_cast<const GridModel*>(b.grid->model());
            // The sums stay whole: their captions give way, and what is still wider runs on.
            const QRectF tr = r.adjusted(kPadding, 0, -kPadding, 0);
            s_.text(tr, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                    m->groupText(l.idx, QFontMetrics(bold_), int(tr.width())), Face::Bold);
            break;
        }
        case Kind::Data: {
            const QAbstractItemModel* m = b.grid->model();
            qreal x = b.indent;
            for (int c = c0; c < c1; ++c) {
                const QRectF r(x, y, b.widths[size_t(c)], kRowHeight);
                // Each cell draws its bottom and right edges, and only the band's first cell adds
                // a left edge, so shared edges are drawn once.
                s_.line(r.bottomLeft(), r.bottomRight(), kGridLine, 0);
                s_.line(r.topRight(), r.bottomRight(), kGridLine, 0);
                if (c == c0)
                    s_.line(r.topLeft(), r.bottomLeft(), kGridLine, 0);
                // Cells are looked up as siblings of the line's column-0 index, so rows under
                // groups reach their own columns.
                const QModelIndex cell = m->index(l.idx.row(), b.logical[size_t(c)], l.idx.parent());
                const QVariant check = cell.data(Qt::CheckStateRole);
                // A valid CheckStateRole makes the cell a check box, and no text is drawn for it.
                if (check.isValid()) {
                    drawCheck(s_, r, check.toInt() == Qt::Checked);
                } else {
                    QRectF tr = r.adjusted(kPadding, 0, -kPadding, 0);
                    // Only the block's first visible column is indented by group level, so only
                    // the first band shows the indent.
                    if (c == 0)
                        tr.setLeft(tr.left() + l.level * kGroupIndent);
                    const QVariant align = cell.data(Qt::TextAlignmentRole);
                    // Cells without an alignment role are left-aligned and vertically centred.
                    const int a = align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
                    s_.text(tr, a, s_.elided(cell.data(Qt::DisplayRole).toString(), tr.width(), Face::Regular),
                            Face::Regular);
                }
                x += b.widths[size_t(c)];
            }
            break;
        }
        case Kind::Footer: {
            qreal x = b.indent;
            for (int c = c0; c < c1; ++c) {
                const QRectF r(x, y, b.widths[size_t(c)], kRowHeight);
                const QStringList texts = b.grid->footerTexts(b.fields[size_t(c)]);
                s_.fill(r, kFooterFill);
                // Only the first footer line draws a top edge, which separates the sums from the
                // rows.
                if (l.level == 0)
                    s_.line(r.topLeft(), r.topRight(), kGridLine, 0);
                s_.line(r.bottomLeft(), r.bottomRight(), kGridLine, 0);
                // Columns are laid out wide enough for their sums: nothing is cut.
                if (l.level < texts.size())
                    s_.text(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                            texts[l.level], Face::Bold);
                x += b.widths[size_t(c)];
            }
            break;
        }
        }
    }

private:
    Surface& s_;
    const Plan& plan_;
    QFont bold_;
};

// Draws page N of the sheet: title, date and page number in the margins, then the repeated headers
// and this page's lines in the page's band. An N out of range draws nothing.
void paintSheetPage(Surface& s, const GridPrinter::Plan& plan, const GridPrinter::Sheet& sheet,
                    const GridPrintLayout& layout, int n)
{
    using Plan = GridPrinter::Plan;
    const int total = sheet.count();
    if (n < 0 || n >= total)
        return;
    const Plan::Page& page = sheet.rows[size_t(n / sheet.across)];
    const int band = n % sheet.across;

    // Page header and footer in the bands between paper edge and margins.
    s.place(QPointF(0, 0), kPointsPerUnit);
    // The margin texts are placed at kPointsPerUnit alone, so they keep their size whatever the
    // fit; left and w give the body's span in those units.
    const qreal left = sheet.body.left() / kPointsPerUnit;
    const qreal w = sheet.body.width() / kPointsPerUnit;
    // headerMm is measured down from the paper's top edge and footerMm up from its bottom; both
    // are converted to points, then to units.
    const qreal headerTop = mmToPoints(layout.headerMm) / kPointsPerUnit;
    const qreal footerBottom = (sheet.paper.height() - mmToPoints(layout.footerMm)) / kPointsPerUnit;
    s.text(QRectF(left, headerTop, w, kRowHeight), Qt::AlignLeft | Qt::AlignTop, layout.title, Face::Regular);
    s.text(QRectF(left, headerTop, w, kRowHeight), Qt::AlignRight | Qt::AlignTop,
           layout.printDate.toString(QStringLiteral("dd.MM.yyyy")), Face::Regular);
    // Page numbers count every printed page, bands included: with 3 row pages and 2 bands, the
    // second band of the second row page is n = 3 and reads 4 of 6.
    s.text(QRectF(left, footerBottom - kRowHeight, w, kRowHeight), Qt::AlignHCenter | Qt::AlignBottom,
           QStringLiteral("Seite %1 von %2").arg(n + 1).arg(total), Face::Regular);

    // The origin moves to the margin corner, and everything below is scaled by fit.
    s.place(sheet.body.topLeft(), kPointsPerUnit * sheet.fit);
    LinePainter lp(s, plan);
    qreal y = 0;
    auto paintLine = [&](const Plan::Line& l) {
        const auto& bands = sheet.bands[size_t(l.block)];
        // A block with fewer bands leaves its lines empty on the further pages.
        if (band < int(bands.size()))
            lp.paint(l, y, bands[size_t(band)].first, bands[size_t(band)].second);
        // y advances even when nothing is drawn, so lines stay level across the side-by-side
        // pages.
        y += kRowHeight;
    };
    // The repeated headers come first; block 0 never gets a caption line here, because it heads
    // the top level.
    for (int b : page.repeated) {
        if (!plan.captions[size_t(b)].isEmpty() && b != 0)
            paintLine({Plan::Kind::Caption, b, 0, {}});
        paintLine({Plan::Kind::Header, b, 0, {}});
    }
    for (size_t i = page.first; i < page.end; ++i)
        paintLine(plan.lines[i]);
}

// Wraps the QPainter in a surface whose destructor restores the painter's state once the page is
// drawn.
void paintSheetPage(QPainter& p, const GridPrinter::Plan& plan, const GridPrinter::Sheet& sheet,
                    const GridPrintLayout& layout, int n)
{
    PainterSurface s(p);
    paintSheetPage(s, plan, sheet, layout, n);
}

} // namespace

GridPrinter::GridPrinter(const DataGrid& grid, GridPrintLayout layout) : grid_(grid), layout_(std::move(layout)) {}

GridPrinter::~GridPrinter() = default;

QPageLayout GridPrinter::pageLayout() const
{
    // The paper is always A4; only the orientation and margins come from the layout.
    return QPageLayout(QPageSize(QPageSize::A4), layout_.orientation, layout_.marginsMm, QPageLayout::Millimeter);
}

// Built on first use from the grid's current expansion state and kept until reset(); later changes
// to the grid are not seen before then.
const GridPrinter::Plan& GridPrinter::plan() const
{
    if (!plan_) {
        plan_ = std::make_unique<Plan>();
        plan_->addGrid(grid_, 0, QString());
    }
    return *plan_;
}

const GridPrinter::Sheet& GridPrinter::sheet() const
{
    // The cached sheet uses pageLayout(); print() builds its own sheet for the device instead.
    if (!sheet_)
        sheet_ = std::make_unique<Sheet>(plan(), pageLayout());
    return *sheet_;
}

void GridPrinter::reset()
{
    // The sheet is derived from the plan, so both are dropped together.
    sheet_.reset();
    plan_.reset();
}

int GridPrinter::pageCount() const { return sheet().count(); }

int GridPrinter::pagesAcross() const { return sheet().across; }

// Example: at fit 0.8, text prints at 8.25 × 0.8 = 6.6 pt.
double GridPrinter::textPoints() const { return kFontPixels * kPointsPerUnit * sheet().fit; }

void GridPrinter::paintPage(QPainter& p, int n) const { paintSheetPage(p, plan(), sheet(), layout_, n); }

int GridPrinter::print(QPagedPaintDevice* device, const PageProgress& progress) const
{
    // The sheet is built for the device's own page layout, so the paper and margins chosen for the
    // printer decide the scale and page breaks, not pageLayout().
    const Sheet own(plan(), device->pageLayout());
    const int total = own.count();
    QPainter p;
    if (!p.begin(device))
        return 0;
    // The painter starts at the top left of the body, in device pixels.
    const qreal scale = device->logicalDpiX() / 72.0;
    for (int n = 0; n < total; ++n) {
        if (n > 0)
            device->newPage();
        p.save();
        p.scale(scale, scale);
        // Shifting back by the body's corner puts the origin at the paper's edge, where
        // paintSheetPage's paper coordinates start.
        p.translate(-own.body.topLeft());
        paintSheetPage(p, plan(), own, layout_, n);
        p.restore();
        // A progress callback that returns false cancels printing; the painter is ended and 0 is
        // returned, as for a failed begin.
        if (progress && !progress(n + 1, total)) {
            p.end();
            return 0;
        }
    }
    p.end();
    return total;
}

bool GridPrinter::writePdf(const QString& fileName, const PageProgress& progress) const
{
    // Straight from the lines in the Liberation fonts the file names; painting through
    // QPdfWriter took most of the time on its text path. Texts outside Windows-1252 go the
    // painter's way.
    if (QFontInfo(baseFont()).family() == QLatin1String("Liberation Sans")) {
        // This path is taken only when the font really resolved to Liberation Sans, so the
        // preview's measurements match the file's widths; encodable records whether this pass
        // stopped on unencodable text.
        bool encodable = true;
        const bool ok = replaceFile(fileName, [&](QIODevice& file) {
            // Uses the cached sheet built for pageLayout(), the same one the preview shows.
            const Sheet& own = sheet();
            const int total = own.count();
            pdf::FileWriter out(file);
            // A single resource object naming the fonts is written once and shared by every page.
            const int resources = out.reserve();
            const QByteArray fonts = out.writeFonts();
            out.begin(resources);
            out.put("<< /ProcSet [/PDF /Text] /Font <<" + fonts + " >> >>\nendobj\n");
            PdfSurface s(own.paper.height());
            for (int n = 0; n < total && out.ok(); ++n) {
                s.startPage();
                paintSheetPage(s, plan(), own, layout_, n);
                s.endPage();
                // A page with text outside the encoding ends this pass, and encodable false sends
                // writePdf on to the painter path below.
                if (!s.encodable()) {
                    encodable = false;
                    return false;
                }
                out.page(s.content(), resources, own.paper.width(), own.paper.height());
                if (progress && !progress(n + 1, total))
                    return false;
            }
            return out.finish(layout_.title);
        });
        // Success, or any failure while encodable is still true, such as a cancelled progress,
        // ends here; only unencodable text falls through.
        if (ok || encodable)
            return ok;
    }
    // The fallback paints through QPdfWriter with print() at 600 dpi; a page count of zero counts
    // as failure.
    return replaceFile(fileName, [&](QIODevice& file) {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Hegemark"));
        pdf.setTitle(layout_.title);
        pdf.setResolution(600);
        if (!pdf.setPageLayout(pageLayout()))
            return false;
        return print(&pdf, progress) > 0;
    });
}

// ---------------------------------------------------------------------------------------


// Pages one under the other; only those in view are painted.
class GridPrintPreview::PageView : public QAbstractScrollArea {
public:
    PageView(const GridPrinter& r, QWidget* parent) : QAbstractScrollArea(parent), r_(r)
    {
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
    }
    // Counts every page paint since the view was created.
    int painted = 0;
    double zoom = 0; // pixels per point; 0: page width
    std::function<void()> pageChanged;

    QSizeF pageSize() const { return r_.pageLayout().fullRect(QPageLayout::Point).size(); }
    double scale() const
    {
        if (zoom > 0)
            return zoom;
        // In page-width mode the scale is the viewport width, less a gap on each side, over the
        // page width, and never below 0.1: an 800 px viewport and a 595 pt page give (800 − 24) /
        // 595 ≈ 1.30.
        return std::max(0.1, (viewport()->width() - 2.0 * kGap) / pageSize().width());
    }
    int pageHeight() const { return int(std::ceil(pageSize().height() * scale())); }
    int pageWidth() const { return int(std::ceil(pageSize().width() * scale())); }
    int stride() const { return pageHeight() + kGap; }
    // Rounds to the nearest page, so a scroll position past half a stride counts as the next page;
    // the result is clamped to the existing pages.
    int current() const { return std::clamp((verticalScrollBar()->value() + stride() / 2) / stride(), 0, std::max(0, count() - 1)); }
    int count() const { return r_.pageCount(); }
    void showPage(int n) { verticalScrollBar()->setValue(n * stride()); }
    // The page that was current stays in view across the change of zoom.
    void setZoom(double z)
    {
        const int page = current();
        zoom = z;
        relayout();
        showPage(page);
        viewport()->update();
    }
    void relayout()
    {
        // The scroll range covers each page with its gap, plus the leading gap, less one viewport.
        verticalScrollBar()->setRange(0, std::max(0, count() * stride() + kGap - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(std::max(1, stride() / 20));
        horizontalScrollBar()->setRange(0, std::max(0, pageWidth() + 2 * kGap - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
    }

protected:
    static constexpr int kGap = 12;
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        relayout();
    }
    void scrollContentsBy(int, int) override
    {
        viewport()->update();
        if (pageChanged)
            pageChanged();
    }
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(viewport());
        const int top = verticalScrollBar()->value();
        // Pages are centred when they are narrower than the viewport; otherwise they start one gap
        // in and follow the horizontal scroll.
        const int x = std::max(kGap, (viewport()->width() - pageWidth()) / 2) - horizontalScrollBar()->value();
        // The first page that can reach the viewport's top; later pages are drawn until one starts
        // below the viewport.
        const int first = std::max(0, (top - kGap) / stride());
        const double s = scale();
        for (int n = first; n < count(); ++n) {
            const int y = kGap + n * stride() - top;
            if (y > viewport()->height())
                break;
            const QRect page(x, y, pageWidth(), pageHeight());
            if (!page.intersects(e->rect()))
                continue;
            p.fillRect(page.translated(3, 3), palette().shadow());
            p.fillRect(page, Qt::white);
            p.save();
            p.setClipRect(page);
            p.translate(page.topLeft());
            // After scaling by pixels per point, paintPage's point coordinates land on screen
            // pixels.
            p.scale(s, s);
            p.setRenderHint(QPainter::TextAntialiasing, true);
            r_.paintPage(p, n);
            p.restore();
            ++painted;
        }
    }

private:
    const GridPrinter& r_;
};

GridPrintPreview::GridPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent)
    : QDialog(parent), renderer_(grid, layout)
{
    setObjectName(QStringLiteral("Druckvorschau"));
    setWindowTitle(QStringLiteral("Druckvorschau"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    bar_ = new QToolBar(this);
    lay->addWidget(bar_);
    view_ = new PageView(renderer_, this);
    lay->addWidget(view_, 1);

    auto add = [this](const char* name, const QString& text, std::function<void()> fn) {
        QAction* a = bar_->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, std::move(fn));
        return a;
    };
    add("ErsteSeite", QStringLiteral("Erste Seite"), [this] { setCurrentPage(1); });
    add("VorigeSeite", QStringLiteral("Vorige Seite"), [this] { setCurrentPage(currentPage() - 1); });
    pageBox_ = new QSpinBox(this);
    pageBox_->setObjectName(QStringLiteral("Seite"));
    // With keyboard tracking off, the box reports a value only when typing is finished.
    pageBox_->setKeyboardTracking(false);
    bar_->addWidget(pageBox_);
    ofLabel_ = new QLabel(this);
    bar_->addWidget(ofLabel_);
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) {
        // Entering the page that is already shown does nothing.
        if (v != currentPage())
            setCurrentPage(v);
    });
    add("NaechsteSeite", QStringLiteral("Nächste Seite"), [this] { setCurrentPage(currentPage() + 1); });
    add("LetzteSeite", QStringLiteral("Letzte Seite"), [this] { setCurrentPage(pageCount()); });
    bar_->addSeparator();
    // Zooming works from the current scale, so leaving page-width mode starts from the fitted
    // scale.
    add("Verkleinern", QStringLiteral("Verkleinern"), [this] { view_->setZoom(view_->scale() / 1.25); });
    add("Vergroessern", QStringLiteral("Vergrößern"), [this] { view_->setZoom(view_->scale() * 1.25); });
    add("Seitenbreite", QStringLiteral("Seitenbreite"), [this] { view_->setZoom(0); });
    bar_->addSeparator();
    add("Drucken", QStringLiteral("Drucken"), [this] {
        QPrinter printer(QPrinter::HighResolution);
        // The dialog starts from the preview's layout; print() then uses whatever page layout the
        // printer has after the dialog.
        printer.setPageLayout(renderer_.pageLayout());
        printer.setDocName(renderer_.layout().title);
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            printOn(&printer);
    });
    view_->pageChanged = [this] { updatePageBox(); };

    // The rows may be read again while the preview is open: lay the pages out anew.
    connect(grid.model(), &QAbstractItemModel::modelReset, this, [this] {
        // The cached plan holds model indexes and expansion state that a reset invalidates, so it
        // is rebuilt on the next page count.
        renderer_.reset();
        view_->relayout();
        view_->viewport()->update();
        updatePageBox();
    });
    {
        // The first relayout asks for the page count, which builds the plan and sheet, so that
        // work happens inside this scope.
        Hourglass wait;
        view_->relayout();
        updatePageBox();
    }
    resize(1000, 750);
    setWindowState(windowState() | Qt::WindowMaximized);
}

GridPrintPreview::~GridPrintPreview() = default;

int GridPrintPreview::pageCount() const { return renderer_.pageCount(); }

int GridPrintPreview::currentPage() const { return view_->current() + 1; }

void GridPrintPreview::setCurrentPage(int page)
{
    // Pages are 1-based here and 0-based in the view; a request out of range is clamped, and an
    // empty preview still shows page 1.
    view_->showPage(std::clamp(page, 1, std::max(1, pageCount())) - 1);
    updatePageBox();
}

int GridPrintPreview::paintedPages() const { return view_->painted; }

void GridPrintPreview::updatePageBox()
{
    // The spin box's signals are blocked so that setting its range and value does not call
    // setCurrentPage back.
    const QSignalBlocker block(pageBox_);
    pageBox_->setRange(1, std::max(1, pageCount()));
    pageBox_->setValue(currentPage());
    ofLabel_->setText(QStringLiteral(" von %1 ").arg(pageCount()));
}

int GridPrintPreview::printOn(QPrinter* printer)
{
    DialogProgress progress;
    ProgressScope scope(progress, QStringLiteral("Seiten werden gedruckt …"));
    // The dialog's progress can stop printing, and print then returns 0.
    return renderer_.print(printer, [&](int done, int total) { return progress.step(done, total); });
}

void showPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent)
{
    // The preview runs modally, and it and its cached pages live only until exec returns.
    GridPrintPreview preview(grid, layout, parent);
    preview.exec();
}

} // namespace ui
