#include "ui/gridprint.h"

#include "ui/datagrid.h"
#include "ui/gridmodel.h"
#include "ui/savefile.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {

// The grid is laid out in screen pixels (1/96 inch), as the user sees it, then scaled down
// as a whole when it is wider than the paper.
constexpr qreal kUnitDpi = 96.0;
constexpr qreal kRowHeight = 17.0;
constexpr qreal kPadding = 3.0;
constexpr qreal kDetailIndent = 24.0;
constexpr qreal kGroupIndent = 12.0;
constexpr qreal kFontPixels = 11.0;
constexpr qreal kMmPerInch = 25.4;

const QColor kGridLine(0xb8, 0xb8, 0xb8);
const QColor kHeaderFill(0xe4, 0xe4, 0xe4);
const QColor kGroupFill(0xf0, 0xf0, 0xf0);
const QColor kFooterFill(0xf4, 0xf4, 0xf4);

QFont baseFont(bool bold = false, bool italic = false)
{
    QFont f;
    f.setPixelSize(int(kFontPixels));
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

} // namespace

// What gets printed, line by line; texts are read from the grid's model while painting.
struct GridPrinter::Plan {
    struct Block {
        const DataGrid* grid = nullptr;
        std::vector<int> logical;   // visible columns, left to right
        std::vector<QString> fields;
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
    enum class Kind : unsigned char { Caption, Header, Group, Data, Footer };
    struct Line {
        Kind kind;
        int block;
        int level;       // group depth (group rows, data rows under groups); footer line
        QModelIndex idx; // group and data rows
    };
    struct Page {
        size_t first = 0, end = 0;
        std::vector<int> repeated; // blocks whose captions head the page again
    };

    std::vector<Block> blocks;
    std::vector<Line> lines;
    std::vector<QString> captions; // per block; empty for the top level
    qreal contentWidth = 0;
    QFontMetricsF boldMetrics{baseFont(true)};

    void addGrid(const DataGrid& g, qreal indent, const QString& caption)
    {
        const int b = int(blocks.size());
        Block block;
        block.grid = &g;
        block.indent = indent;
        const QHeaderView* header = g.view()->header();
        for (const QString& field : g.visibleColumns()) {
            const int logical = g.columnIndex(field);
            if (logical < 0)
                continue;
            qreal w = header->sectionSize(logical);
            if (w <= 0)
                w = g.column(logical).width > 0 ? g.column(logical).width : 80;
            // Captions and sums are never cut on paper: a column is at least as wide as they are.
            w = std::max(w, boldMetrics.horizontalAdvance(g.model()->headerData(logical, Qt::Horizontal).toString())
                                + 2 * kPadding + 2);
            for (const QString& t : g.footerTexts(field))
                w = std::max(w, boldMetrics.horizontalAdvance(t) + 2 * kPadding + 2);
            block.logical.push_back(logical);
            block.fields.push_back(field);
            block.widths.push_back(w);
        }
        contentWidth = std::max(contentWidth, indent + block.width());
        blocks.push_back(std::move(block));
        captions.push_back(caption);

        if (!caption.isEmpty())
            lines.push_back({Kind::Caption, b, 0, {}});
        lines.push_back({Kind::Header, b, 0, {}});
        walk(b, QModelIndex(), 0);
        int footerLines = 0;
        for (const QString& f : blocks[size_t(b)].fields)
            footerLines = std::max(footerLines, int(g.footerTexts(f).size()));
        for (int i = 0; i < footerLines; ++i)
            lines.push_back({Kind::Footer, b, i, {}});
    }

    void walk(int b, const QModelIndex& parent, int depth)
    {
        const DataGrid& g = *blocks[size_t(b)].grid;
        const QAbstractItemModel* m = g.model();
        const QTreeView* view = g.view();
        const int n = m->rowCount(parent);
        for (int r = 0; r < n; ++r) {
            const QModelIndex idx = m->index(r, 0, parent);
            const auto kind = GridModel::Kind(idx.data(GridModel::KindRole).toInt());
            if (kind == GridModel::Kind::Group) {
                lines.push_back({Kind::Group, b, depth, idx});
                if (view->isExpanded(idx))
                    walk(b, idx, depth + 1);
            } else if (kind == GridModel::Kind::Data) {
                lines.push_back({Kind::Data, b, depth, idx});
                if (m->hasChildren(idx) && view->isExpanded(idx)) {
                    const int pos = idx.data(GridModel::PositionRole).toInt();
                    if (const DataGrid* d = g.expandedDetail(pos))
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
        const int perPage = std::max(3, int(std::floor(height / kRowHeight)));
        size_t i = 0;
        while (i < lines.size() || pages.empty()) {
            Page page;
            page.first = i;
            int used = 0;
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

namespace {

void drawCheck(QPainter& p, const QRectF& cell, bool checked)
{
    const qreal s = 9;
    const QRectF box(cell.center().x() - s / 2, cell.center().y() - s / 2, s, s);
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    if (checked) {
        p.setPen(QPen(Qt::black, 1.4));
        p.drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.left() + 4, box.bottom() - 2));
        p.drawLine(QPointF(box.left() + 4, box.bottom() - 2), QPointF(box.right() - 1.5, box.top() + 1.5));
    }
}

class LinePainter {
public:
    LinePainter(QPainter& p, const GridPrinter::Plan& plan) : p_(p), plan_(plan), fm_(baseFont()), bold_(baseFont(true))
    {}

    void paint(const GridPrinter::Plan::Line& l, qreal y)
    {
        using Kind = GridPrinter::Plan::Kind;
        const auto& b = plan_.blocks[size_t(l.block)];
        switch (l.kind) {
        case Kind::Caption: {
            p_.setFont(baseFont(false, true));
            p_.setPen(Qt::black);
            p_.drawText(QRectF(b.indent + kPadding, y, plan_.contentWidth - b.indent, kRowHeight),
                        Qt::AlignLeft | Qt::AlignVCenter, plan_.captions[size_t(l.block)]);
            break;
        }
        case Kind::Header: {
            p_.setFont(bold_);
            qreal x = b.indent;
            for (size_t c = 0; c < b.logical.size(); ++c) {
                const QRectF r(x, y, b.widths[c], kRowHeight);
                p_.fillRect(r, kHeaderFill);
                p_.setPen(QPen(kGridLine, 0));
                p_.drawRect(r);
                p_.setPen(Qt::black);
                const QString text = b.grid->model()->headerData(b.logical[c], Qt::Horizontal).toString();
                p_.drawText(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetricsF(bold_).elidedText(text, Qt::ElideRight, r.width() - 2 * kPadding));
                x += b.widths[c];
            }
            break;
        }
        case Kind::Group: {
            const qreal x = b.indent + l.level * kGroupIndent;
            const QRectF r(x, y, b.indent + b.width() - x, kRowHeight);
            p_.fillRect(r, kGroupFill);
            p_.setPen(QPen(kGridLine, 0));
            p_.drawLine(r.bottomLeft(), r.bottomRight());
            p_.setFont(bold_);
            p_.setPen(Qt::black);
            p_.drawText(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        l.idx.data(Qt::DisplayRole).toString());
            break;
        }
        case Kind::Data: {
            p_.setFont(fm_.font);
            const QAbstractItemModel* m = b.grid->model();
            qreal x = b.indent;
            for (size_t c = 0; c < b.logical.size(); ++c) {
                const QRectF r(x, y, b.widths[c], kRowHeight);
                p_.setPen(QPen(kGridLine, 0));
                p_.drawLine(r.bottomLeft(), r.bottomRight());
                p_.drawLine(r.topRight(), r.bottomRight());
                if (c == 0)
                    p_.drawLine(r.topLeft(), r.bottomLeft());
                const QModelIndex cell = m->index(l.idx.row(), b.logical[c], l.idx.parent());
                const QVariant check = cell.data(Qt::CheckStateRole);
                if (check.isValid()) {
                    drawCheck(p_, r, check.toInt() == Qt::Checked);
                } else {
                    QRectF tr = r.adjusted(kPadding, 0, -kPadding, 0);
                    if (c == 0)
                        tr.setLeft(tr.left() + l.level * kGroupIndent);
                    const QVariant align = cell.data(Qt::TextAlignmentRole);
                    const int a = align.isValid() ? align.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
                    p_.setPen(Qt::black);
                    p_.drawText(tr, a, fm_.metrics.elidedText(cell.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                              std::max<qreal>(0, tr.width())));
                }
                x += b.widths[c];
            }
            break;
        }
        case Kind::Footer: {
            p_.setFont(bold_);
            qreal x = b.indent;
            for (size_t c = 0; c < b.logical.size(); ++c) {
                const QRectF r(x, y, b.widths[c], kRowHeight);
                const QStringList texts = b.grid->footerTexts(b.fields[c]);
                p_.fillRect(r, kFooterFill);
                p_.setPen(QPen(kGridLine, 0));
                if (l.level == 0)
                    p_.drawLine(r.topLeft(), r.topRight());
                p_.drawLine(r.bottomLeft(), r.bottomRight());
                if (l.level < texts.size()) {
                    p_.setPen(Qt::black);
                    p_.drawText(r.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignRight | Qt::AlignVCenter,
                                QFontMetricsF(bold_).elidedText(texts[l.level], Qt::ElideLeft, r.width() - 2 * kPadding));
                }
                x += b.widths[c];
            }
            break;
        }
        }
    }

private:
    struct Metrics {
        explicit Metrics(const QFont& f) : font(f), metrics(f) {}
        QFont font;
        QFontMetricsF metrics;
    };
    QPainter& p_;
    const GridPrinter::Plan& plan_;
    Metrics fm_;
    QFont bold_;
};

} // namespace

GridPrinter::GridPrinter(const DataGrid& grid, GridPrintLayout layout) : grid_(grid), layout_(std::move(layout)) {}

GridPrinter::~GridPrinter() = default;

QPageLayout GridPrinter::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::A4), layout_.orientation, layout_.marginsMm, QPageLayout::Millimeter);
}

int GridPrinter::print(QPagedPaintDevice* device) const
{
    const QPageLayout pl = device->pageLayout();
    const int dpi = device->logicalDpiX();
    const QRectF paper = pl.fullRectPixels(dpi);
    const QRectF body = pl.paintRectPixels(dpi);
    const qreal unit = dpi / kUnitDpi;

    Plan plan;
    plan.addGrid(grid_, 0, QString());
    const qreal bodyWidth = body.width() / unit;
    const qreal fit = plan.contentWidth > bodyWidth && plan.contentWidth > 0 ? bodyWidth / plan.contentWidth : 1.0;
    const std::vector<Plan::Page> pages = plan.paginate(body.height() / unit / fit);

    QPainter p;
    if (!p.begin(device))
        return 0;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont small = baseFont();
    const qreal mm = dpi / kMmPerInch;
    // The painter starts at the top left of the body; header and footer lie in the margins.
    const qreal headerTop = layout_.headerMm * mm - (body.top() - paper.top());
    const qreal footerBottom = (paper.bottom() - layout_.footerMm * mm) - body.top();
    const QString date = layout_.printDate.toString(QStringLiteral("dd.MM.yyyy"));
    const int total = int(pages.size());

    LinePainter lp(p, plan);
    for (int n = 0; n < total; ++n) {
        if (n > 0)
            device->newPage();
        const Plan::Page& page = pages[size_t(n)];

        p.save();
        p.scale(unit, unit);
        p.setFont(small);
        p.setPen(Qt::black);
        const qreal w = body.width() / unit;
        const qreal lh = kRowHeight;
        p.drawText(QRectF(0, headerTop / unit, w, lh), Qt::AlignLeft | Qt::AlignTop, layout_.title);
        p.drawText(QRectF(0, headerTop / unit, w, lh), Qt::AlignRight | Qt::AlignTop, date);
        p.drawText(QRectF(0, footerBottom / unit - lh, w, lh), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("Seite %1 von %2").arg(n + 1).arg(total));
        p.restore();

        p.save();
        p.scale(unit * fit, unit * fit);
        qreal y = 0;
        for (int b : page.repeated) {
            if (!plan.captions[size_t(b)].isEmpty() && b != 0) {
                lp.paint({Plan::Kind::Caption, b, 0, {}}, y);
                y += kRowHeight;
            }
            lp.paint({Plan::Kind::Header, b, 0, {}}, y);
            y += kRowHeight;
        }
        for (size_t i = page.first; i < page.end; ++i) {
            lp.paint(plan.lines[i], y);
            y += kRowHeight;
        }
        p.restore();
    }
    p.end();
    return total;
}

bool GridPrinter::writePdf(const QString& fileName) const
{
    return replaceFile(fileName, [&](QIODevice& file) {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Hegemark"));
        pdf.setTitle(layout_.title);
        pdf.setResolution(600);
        if (!pdf.setPageLayout(pageLayout()))
            return false;
        return print(&pdf) > 0;
    });
}

int GridPrinter::pageCount() const
{
    const QPageLayout pl = pageLayout();
    const QRectF body = pl.paintRect(QPageLayout::Inch);
    const qreal bodyWidth = body.width() * kUnitDpi;
    Plan plan;
    plan.addGrid(grid_, 0, QString());
    const qreal fit = plan.contentWidth > bodyWidth && plan.contentWidth > 0 ? bodyWidth / plan.contentWidth : 1.0;
    return int(plan.paginate(body.height() * kUnitDpi / fit).size());
}

// ---------------------------------------------------------------------------------------

GridPrintPreview::GridPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent)
    : QPrintPreviewDialog(parent), renderer_(grid, layout)
{
    setObjectName(QStringLiteral("Druckvorschau"));
    setWindowTitle(QStringLiteral("Druckvorschau"));
    printer()->setPageLayout(renderer_.pageLayout());
    printer()->setDocName(layout.title);
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { renderer_.print(p); });
    // The page format is the caller's; printing is the one command. The tool bar holds its
    // action groups in a fixed order: fit, zoom, orientation, navigation, view mode, and
    // page setup with print last.
    if (auto* bar = findChild<QToolBar*>()) {
        std::vector<QActionGroup*> groups;
        for (QAction* a : bar->actions())
            if (a->actionGroup() && std::find(groups.begin(), groups.end(), a->actionGroup()) == groups.end())
                groups.push_back(a->actionGroup());
        if (groups.size() == 6) {
            for (QAction* a : groups[2]->actions())
                a->setEnabled(false);
            QAction* print = bar->actions().last();
            for (QAction* a : groups[5]->actions())
                a->setEnabled(a == print);
        }
    }
    setWindowState(windowState() | Qt::WindowMaximized);
}

GridPrintPreview::~GridPrintPreview() = default;

int GridPrintPreview::pageCount() const
{
    const auto* w = findChild<QPrintPreviewWidget*>();
    return w ? w->pageCount() : 0;
}

void showPrintPreview(const DataGrid& grid, const GridPrintLayout& layout, QWidget* parent)
{
    GridPrintPreview preview(grid, layout, parent);
    preview.exec();
}

} // namespace ui
