#include "ui/datagrid.h"

#include "ui/dialogs.h"
#include "ui/format.h"
#include "ui/gridfilter.h"
#include "ui/gridmodel.h"
#include "ui/gridsource.h"
#include "ui/hourglass.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"
#include "db/filter.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

const char* const ColumnMime = "application/x-hegemark-grid-column";
const char* const GroupMime = "application/x-hegemark-grid-group";

QString& defaultGroupText()
{
    static QString t;
    return t;
}

QList<DataGrid*>& allGrids()
{
    static QList<DataGrid*> l;
    return l;
}

QByteArray dragPayload(const DataGrid* g, const QString& field)
{
    return QByteArray::number(quintptr(g)) + '\n' + field.toUtf8();
}

// The field named by a drag payload, if it comes from grid G.
QString payloadField(const QMimeData* m, const char* mime, const DataGrid* g)
{
    if (!m || !m->hasFormat(QLatin1String(mime)))
        return QString();
    const QByteArray data = m->data(QLatin1String(mime));
    const int nl = data.indexOf('\n');
    if (nl < 0 || data.left(nl).toULongLong() != quintptr(g))
        return QString();
    return QString::fromUtf8(data.mid(nl + 1));
}

int designedWidth(db::FieldType t, int size, const QFontMetrics& fm)
{
    const int ch = fm.horizontalAdvance(QLatin1Char('0'));
    switch (t) {
    case db::FieldType::String: return std::clamp(size * ch + 16, 50, 260);
    case db::FieldType::Memo: return 160;
    case db::FieldType::Boolean: return 60;
    case db::FieldType::Date: return fm.horizontalAdvance(QStringLiteral("00.00.0000")) + 20;
    default: return 90;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Widgets of the grid.

class GridView : public QTreeView {
public:
    explicit GridView(QWidget* parent) : QTreeView(parent) {}
    std::function<bool(QKeyEvent*)> keyHook;         // true: handled
    std::function<bool(const QModelIndex&)> pressHook; // true: handled (group rows)
    GridModel* gridModel() const { return static_cast<GridModel*>(model()); }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (keyHook && keyHook(e))
            return;
        QTreeView::keyPressEvent(e);
    }
    void keyboardSearch(const QString&) override {} // the grid's own incremental search instead
    void mousePressEvent(QMouseEvent* e) override
    {
        const QModelIndex idx = indexAt(e->position().toPoint());
        if (e->button() == Qt::LeftButton && pressHook && pressHook(idx))
            return;
        QTreeView::mousePressEvent(e);
    }
    void scrollContentsBy(int dx, int dy) override
    {
        QTreeView::scrollContentsBy(dx, dy);
        if (dx)
            updateEditorGeometries(); // details stay at the left edge
    }
    void drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        const auto kind = gridModel()->kind(idx);
        if (kind == GridModel::Kind::Group) {
            int depth = 0;
            for (QModelIndex a = idx.parent(); a.isValid(); a = a.parent())
                ++depth;
            QRect r(0, opt.rect.y(), viewport()->width(), opt.rect.height());
            p->fillRect(r, palette().alternateBase());
            const int ind = indentation();
            drawBranches(p, QRect(0, r.y(), ind * (depth + 1), r.height()), idx);
            QRect tr = r.adjusted(ind * (depth + 1) + 4, 0, -4, 0);
            QFont f = p->font();
            f.setBold(true);
            p->save();
            p->setFont(f);
            p->setPen(palette().color(QPalette::Text));
            p->drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, gridModel()->groupText(idx, QFontMetrics(f), tr.width()));
            p->restore();
            return;
        }
        if (kind == GridModel::Kind::Detail) {
            p->fillRect(QRect(0, opt.rect.y(), viewport()->width(), opt.rect.height()), palette().window());
            return;
        }
        QTreeView::drawRow(p, opt, idx);
    }
};

class GridHeader : public QHeaderView {
public:
    GridHeader(DataGrid* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), grid_(grid)
    {
        setSectionsMovable(true);
        setSectionsClickable(true);
        setHighlightSections(false);
        setStretchLastSection(false);
        viewport()->setAcceptDrops(true); // group chips dragged back here
        setMouseTracking(true);             // the filter button shows under the mouse
        viewport()->setMouseTracking(true);
    }
    bool groupDragEnabled = true;
    bool ignoreClick = false;
    Qt::KeyboardModifiers clickModifiers; // of the release that made the last click
    std::function<void(const QString&)> ungroupHook;
    // Column filter buttons: whether they are on, whether a column is filtered, and the click.
    std::function<bool()> filterOn;
    std::function<bool(int logical)> filterActive;
    std::function<void(int logical)> filterHook;

    // The filter button of a section: a small arrow at its right end.
    QRect filterButton(int logical) const
    {
        const int x = sectionViewportPosition(logical);
        const int w = sectionSize(logical);
        const int bw = std::min(16, w / 3);
        return QRect(x + w - bw - 2, 2, bw, height() - 4);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        p->save();
        QHeaderView::paintSection(p, rect, logical);
        p->restore();
        if (!filterOn || !filterOn())
            return;
        const bool active = filterActive && filterActive(logical);
        if (!active && logical != hover_)
            return;
        const QRect b(rect.right() - std::min(16, rect.width() / 3) - 1, rect.top() + 2, std::min(16, rect.width() / 3), rect.height() - 4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        if (active)
            p->fillRect(b, palette().highlight());
        p->setPen(Qt::NoPen);
        p->setBrush(active ? palette().highlightedText() : palette().buttonText());
        const QPoint c = b.center();
        p->drawPolygon(QPolygon({QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() + 3)}));
        p->restore();
    }
    void leaveEvent(QEvent* e) override
    {
        hover_ = -1;
        viewport()->update();
        QHeaderView::leaveEvent(e);
    }
    bool viewportEvent(QEvent* e) override
    {
        if (e->type() == QEvent::HoverMove || e->type() == QEvent::MouseMove) {
            const QPoint at = e->type() == QEvent::HoverMove ? static_cast<QHoverEvent*>(e)->position().toPoint()
                                                               : static_cast<QMouseEvent*>(e)->position().toPoint();
            const int h = logicalIndexAt(at);
            if (h != hover_) {
                hover_ = h;
                viewport()->update();
            }
        }
        return QHeaderView::viewportEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        const int at = logicalIndexAt(e->position().toPoint());
        if (e->button() == Qt::LeftButton && at >= 0 && filterOn && filterOn() && filterHook
            && filterButton(at).contains(e->position().toPoint())) {
            filterHook(at);
            return;
        }
        pressPos_ = e->position().toPoint();
        pressSection_ = e->button() == Qt::LeftButton && cursor().shape() != Qt::SplitHCursor ? logicalIndexAt(pressPos_) : -1;
        QHeaderView::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint p = e->position().toPoint();
        if ((e->buttons() & Qt::LeftButton) && pressSection_ >= 0 && groupDragEnabled && p.y() < -6) {
            // Pulled up out of the header: towards the group-by box. End the header's own
            // move where it began, then drag the column.
            const int section = pressSection_;
            pressSection_ = -1;
            QMouseEvent back(QEvent::MouseMove, QPointF(pressPos_), mapToGlobal(QPointF(pressPos_)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QHeaderView::mouseMoveEvent(&back);
            QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(pressPos_), mapToGlobal(QPointF(pressPos_)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            ignoreClick = true;
            QHeaderView::mouseReleaseEvent(&rel);
            ignoreClick = false;
            const int logical = section;
            auto* drag = new QDrag(this);
            auto* mime = new QMimeData;
            mime->setData(QLatin1String(ColumnMime), dragPayload(grid_, grid_->column(logical).field));
            drag->setMimeData(mime);
            drag->exec(Qt::MoveAction);
            return;
        }
        QHeaderView::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        pressSection_ = -1;
        clickModifiers = e->modifiers();
        QHeaderView::mouseReleaseEvent(e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (!payloadField(e->mimeData(), GroupMime, grid_).isEmpty())
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (!payloadField(e->mimeData(), GroupMime, grid_).isEmpty())
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        const QString f = payloadField(e->mimeData(), GroupMime, grid_);
        if (!f.isEmpty() && ungroupHook) {
            e->acceptProposedAction();
            ungroupHook(f);
        }
    }

private:
    DataGrid* grid_;
    QPoint pressPos_;
    int pressSection_ = -1;
    int hover_ = -1;
};

// Under the grid while a column filter is set: the filter in words and a button that clears it.
class GridFilterBar : public QWidget {
public:
    explicit GridFilterBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Filterleiste"));
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::AlternateBase);
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(6, 2, 6, 2);
        clear = new QToolButton(this);
        clear->setObjectName(QStringLiteral("FilterAufheben"));
        clear->setText(QStringLiteral("Filter aufheben"));
        clear->setToolTip(QStringLiteral("Filter aufheben"));
        clear->setAutoRaise(true);
        text = new QLabel(this);
        text->setObjectName(QStringLiteral("FilterText"));
        text->setTextFormat(Qt::PlainText);
        lay->addWidget(clear);
        lay->addWidget(text, 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QToolButton* clear;
    QLabel* text;
};

class GroupByBox : public QWidget {
public:
    explicit GroupByBox(DataGrid* grid) : QWidget(grid), grid_(grid)
    {
        setAcceptDrops(true);
        setMinimumHeight(fontMetrics().height() + 16);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    std::function<void(const QString&, int)> groupHook;     // field, level
    std::function<void(const QString&)> toggleHook;         // flip the order of a group
    QString text;
    // (caption, descending) of the grouped columns, in level order, and their fields.
    QList<QPair<QString, bool>> chips;
    QStringList fields;

    QSize sizeHint() const override { return {200, fontMetrics().height() + 16}; }

    QRect chipRect(int i) const
    {
        int x = 6;
        const int h = fontMetrics().height() + 6;
        for (int k = 0; k < chips.size(); ++k) {
            const int w = fontMetrics().horizontalAdvance(chips[k].first) + 28;
            if (k == i)
                return QRect(x, (height() - h) / 2, w, h);
            x += w + 6;
        }
        return QRect(x, 0, 0, 0);
    }
    int chipAt(const QPoint& p) const
    {
        for (int i = 0; i < chips.size(); ++i)
            if (chipRect(i).contains(p))
                return i;
        return -1;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window().color().darker(108));
        if (chips.isEmpty()) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
            return;
        }
        for (int i = 0; i < chips.size(); ++i) {
            const QRect r = chipRect(i);
            p.setPen(palette().color(QPalette::Mid));
            p.setBrush(palette().button());
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r.adjusted(6, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, chips[i].first);
            // order arrow
            const int cx = r.right() - 11, cy = r.center().y();
            QPolygon tri;
            if (chips[i].second)
                tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
            else
                tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
            p.setBrush(palette().color(QPalette::ButtonText));
            p.drawPolygon(tri);
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        pressChip_ = chipAt(e->position().toPoint());
        pressPos_ = e->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (pressChip_ < 0 || !(e->buttons() & Qt::LeftButton))
            return;
        if ((e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return;
        const QString f = fields.value(pressChip_);
        pressChip_ = -1;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(GroupMime), dragPayload(grid_, f));
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (pressChip_ >= 0 && chipAt(e->position().toPoint()) == pressChip_ && toggleHook)
            toggleHook(fields.value(pressChip_));
        pressChip_ = -1;
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (!payloadField(e->mimeData(), ColumnMime, grid_).isEmpty() || !payloadField(e->mimeData(), GroupMime, grid_).isEmpty())
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override
    {
        QString f = payloadField(e->mimeData(), ColumnMime, grid_);
        if (f.isEmpty())
            f = payloadField(e->mimeData(), GroupMime, grid_);
        if (f.isEmpty() || !groupHook)
            return;
        // The level is the place among the chips where the column was let go.
        int level = 0;
        const int x = e->position().toPoint().x();
        while (level < chips.size() && chipRect(level).center().x() < x)
            ++level;
        e->acceptProposedAction();
        groupHook(f, level);
    }

private:
    DataGrid* grid_;
    int pressChip_ = -1;
    QPoint pressPos_;
};

class GridFooter : public QWidget {
public:
    GridFooter(QTreeView* view, QWidget* parent) : QWidget(parent), view_(view)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Summaries per logical column, top to bottom.
    std::vector<std::vector<SummaryText>> sums;
    int lines() const
    {
        int n = 0;
        for (const auto& t : sums)
            n = std::max(n, int(t.size()));
        return n;
    }
    int lineHeight() const { return fontMetrics().height() + 6; }
    QSize sizeHint() const override { return {200, std::max(1, lines()) * lineHeight() + 4}; }
    void relayout()
    {
        setFixedHeight(sizeHint().height());
        update();
    }
    static constexpr int Padding = 4; // border and inner margin on each side of a cell's text
    // The least width of a column whose sums must show their numbers whole.
    int minWidth(int logical) const
    {
        int w = 0;
        if (logical >= 0 && logical < int(sums.size()))
            for (const auto& t : sums[size_t(logical)])
                w = std::max(w, fontMetrics().horizontalAdvance(t.number) + 2 * Padding);
        return w;
    }
    // The texts shown in a cell of WIDTH pixels: the caption gives way before the number.
    QStringList shown(int logical, int width) const
    {
        QStringList out;
        if (logical >= 0 && logical < int(sums.size()))
            for (const auto& t : sums[size_t(logical)])
                out << fitSummary(t, fontMetrics(), width - 2 * Padding);
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window().color().darker(104));
        QHeaderView* h = view_->header();
        const int x0 = view_->viewport()->geometry().x();
        p.setClipRect(QRect(x0, 0, view_->viewport()->width(), height()));
        for (int logical = 0; logical < int(sums.size()); ++logical) {
            if (h->isSectionHidden(logical) || sums[size_t(logical)].empty())
                continue;
            const int x = x0 + h->sectionViewportPosition(logical);
            const int w = h->sectionSize(logical);
            const QStringList texts = shown(logical, w);
            for (int line = 0; line < texts.size(); ++line) {
                const QRect r(x + 1, 2 + line * lineHeight(), w - 2, lineHeight() - 2);
                p.setPen(palette().color(QPalette::Mid));
                p.setBrush(palette().base());
                p.drawRect(r.adjusted(0, 0, -1, -1));
                p.setPen(palette().color(QPalette::Text));
                p.drawText(r.adjusted(Padding - 1, 0, -(Padding - 1), 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                           texts[line]);
            }
        }
    }

private:
    QTreeView* view_;
};

class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(GridView* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
    std::function<int(const QModelIndex&)> detailHeight;
    int rowHeight = 20;

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        if (view_->gridModel()->kind(idx) == GridModel::Kind::Detail && detailHeight)
            return {opt.rect.width(), detailHeight(idx)};
        return {50, rowHeight};
    }
    // Check boxes sit in the middle of their cell.
    static bool isCheck(const QModelIndex& idx)
    {
        return idx.data(Qt::CheckStateRole).isValid();
    }
    QRect checkRect(const QStyleOptionViewItem& opt) const
    {
        const QStyle* st = view_->style();
        const int w = st->pixelMetric(QStyle::PM_IndicatorWidth, &opt, view_);
        const int h = st->pixelMetric(QStyle::PM_IndicatorHeight, &opt, view_);
        return QRect(opt.rect.x() + (opt.rect.width() - w) / 2, opt.rect.y() + (opt.rect.height() - h) / 2, w, h);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& idx) const override
    {
        if (!isCheck(idx)) {
            QStyledItemDelegate::paint(p, option, idx);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, idx);
        const Qt::CheckState state = opt.checkState;
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        opt.text.clear();
        const QStyle* st = view_->style();
        st->drawControl(QStyle::CE_ItemViewItem, &opt, p, view_);
        QStyleOptionViewItem box = opt;
        box.rect = checkRect(option);
        box.state = box.state & ~QStyle::State_HasFocus;
        box.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        st->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, p, view_);
    }
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& idx) override
    {
        if (!isCheck(idx))
            return QStyledItemDelegate::editorEvent(e, model, option, idx);
        if (!(idx.flags() & Qt::ItemIsUserCheckable) || !(idx.flags() & Qt::ItemIsEnabled))
            return false;
        // A click anywhere in the cell toggles: the box is small, the cell is the target.
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint()))
                return false;
        } else if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            return option.rect.contains(static_cast<QMouseEvent*>(e)->position().toPoint());
        } else if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            if (k != Qt::Key_Space && k != Qt::Key_Select)
                return false;
        } else {
            return false;
        }
        const bool on = idx.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(idx, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        if (view_->gridModel()->kind(idx) == GridModel::Kind::Detail) {
            int depth = 0;
            for (QModelIndex a = idx.parent(); a.isValid(); a = a.parent())
                ++depth;
            const int x = view_->indentation() * depth;
            editor->setGeometry(x, opt.rect.y() + 1, std::max(100, view_->viewport()->width() - x - 2), opt.rect.height() - 2);
            return;
        }
        QStyledItemDelegate::updateEditorGeometry(editor, opt, idx);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        GridModel* m = view_->gridModel();
        const auto& c = m->columns()[size_t(idx.column())];
        if (c.binding.hasLookup() && m->source()) {
            auto* box = new QComboBox(parent);
            box->addItem(QString(), QVariant());
            for (const auto& [key, text] : m->source()->lookupList(c.binding.lookup))
                box->addItem(text, key);
            return box;
        }
        if (!c.def.pickList.isEmpty()) {
            auto* box = new QComboBox(parent);
            box->addItem(QString(), QString());
            for (const QString& item : c.def.pickList)
                box->addItem(item, item);
            return box;
        }
        QWidget* w = QStyledItemDelegate::createEditor(parent, opt, idx);
        return w;
    }
    void setEditorData(QWidget* editor, const QModelIndex& idx) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            const QVariant key = idx.data(Qt::EditRole);
            int found = 0;
            for (int i = 1; i < box->count(); ++i)
                if (box->itemData(i).toString() == key.toString()) {
                    found = i;
                    break;
                }
            box->setCurrentIndex(found);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, idx);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& idx) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            model->setData(idx, box->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, idx);
    }

private:
    GridView* view_;
};

// ---------------------------------------------------------------------------------------

struct DataGrid::Private {
    DataGrid* q = nullptr;

    // Definition and current layout
    std::vector<GridColumn> cols;      // definition order; width and visibility are current
    std::vector<int> visual;           // logical column indices, left to right
    QList<QPair<QString, Qt::SortOrder>> sort;
    QList<QPair<QString, bool>> groups; // field, descending
    std::vector<GridSummary> footers;
    std::vector<GridSummary> groupSums;
    std::vector<QVariant> footerValues;
    std::vector<GridAggregate> footerAggs;
    QString groupText;
    bool editable = false;
    bool multi = false;
    bool searchEnabled = true;
    bool footerVisible = true;
    bool groupBoxVisible = true;
    bool columnMenu = false;
    QPointer<QDialog> chooser;
    bool filterEnabled = true;
    QList<QPair<QString, GridColumnFilter>> filters; // in the order they were set
    GridFilterBar* filterBar = nullptr;
    QPointer<db::Dataset> filteredDs; // the dataset that holds the grid's filter

    // Data
    QPointer<db::DataSource> source;
    QPointer<db::Dataset> boundDs;
    std::unique_ptr<GridSource> src;
    QPointer<db::Connection> conn;
    QList<QMetaObject::Connection> sourceConns;
    QMetaObject::Connection connConn;
    QString signature;
    QTimer refreshTimer;
    QTimer scrollTimer; // brings the current row into view once a loop over the dataset lets go
    bool syncing = false;
    bool applying = false;
    bool resizePending = false;
    bool detachedPending = false;
    std::vector<QVariant> liveBuf;
    qint64 liveKey = -1;

    // Search
    QString search;
    int searchColumn = -1;
    QLabel* searchLabel = nullptr; // the typed text, over the grid's lower left corner
    std::vector<QString> searchTexts;
    bool searching = false;

    // Detail level (master side)
    std::unique_ptr<DataGrid> detailTemplate;
    QString detailLink, detailMasterKey, detailCaption;
    QSet<qint64> expandedKeys;
    // Detail level (template and clone side)
    bool isTemplate = false;
    QPointer<DataGrid> tmpl;             // clones: the level definition
    QPointer<DataGrid> master;           // clones: the grid they sit in
    qint64 masterKey = -1;
    QVariant linkValue;
    QList<QPointer<DataGrid>> clones;    // template: the details shown now

    // Widgets
    GroupByBox* groupBox = nullptr;
    GridView* view = nullptr;
    GridHeader* header = nullptr;
    GridFooter* footer = nullptr;
    GridDelegate* delegate = nullptr;
    GridModel* model = nullptr;

    bool following() const { return !tmpl && !isTemplate; }
    db::Dataset* dataset() const { return source ? source->boundDataset() : nullptr; }
    int rowHeight() const { return q->fontMetrics().height() + 6; }

    void init();
    void connectSource();
    void ensureSource();
    std::vector<GridModel::Column> modelColumns();
    void scheduleRefresh();
    void refreshNow();
    void rebuildFooters();
    void applyHeader();
    void pullHeader();
    void updateTreePosition();
    void updateGroupBox();
    void updateSortIndicator();
    void onDataChanged();
    void onStateChanged();
    void syncToDataset();
    void onCurrentChanged(const QModelIndex& cur);
    void setCurrentPosition(int pos, bool keepSearch);
    void expandTo(const QModelIndex& idx);
    bool onKey(QKeyEvent* e);
    bool findSearch(const QString& text);
    void setSearch(const QString& text);
    void placeSearchLabel();
    void applyFilter();
    int filterIndex(const QString& field) const;
    void customFilter(const QString& field);
    void buildSearchTexts(int column);
    bool writeCell(int pos, int column, const QVariant& v);
    std::vector<std::pair<QString, CellWriter>> cellWriters;
    bool doubleClickEdits = true;
    QAbstractItemView::EditTriggers editTriggers() const
    {
        if (!editable)
            return QAbstractItemView::NoEditTriggers;
        return (doubleClickEdits ? QAbstractItemView::DoubleClicked : QAbstractItemView::SelectedClicked)
               | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
    }
    const std::vector<QVariant>* liveRow(qint64 key);
    void onExpanded(const QModelIndex& idx);
    void onCollapsed(const QModelIndex& idx);
    DataGrid* makeClone(int pos);
    int detailHeight(const QModelIndex& idx);
    void adoptFromClone(DataGrid* clone, bool moved);
    void copyLayoutFrom(const Private& other);
    void afterLayoutChange();
};

void DataGrid::Private::init()
{
    auto* lay = new QVBoxLayout(q);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    groupBox = new GroupByBox(q);
    groupBox->text = defaultGroupText();
    groupText = defaultGroupText();
    groupBox->groupHook = [this](const QString& f, int level) { q->groupBy(f, level); };
    groupBox->toggleHook = [this](const QString& f) {
        for (auto& g : groups)
            if (g.first == f)
                g.second = !g.second;
        updateGroupBox();
        refreshNow();
    };
    lay->addWidget(groupBox);

    view = new GridView(q);
    header = new GridHeader(q, view);
    view->setHeader(header);
    // The tree view takes clicks and the first column's move away; the grid wants both.
    header->setSectionsClickable(true);
    header->setFirstSectionMovable(true);
    model = new GridModel(q);
    view->setModel(model);
    delegate = new GridDelegate(view, q);
    delegate->rowHeight = rowHeight();
    delegate->detailHeight = [this](const QModelIndex& idx) { return detailHeight(idx); };
    view->setItemDelegate(delegate);
    view->setUniformRowHeights(true);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(true);
    view->setExpandsOnDoubleClick(false);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->keyHook = [this](QKeyEvent* e) { return onKey(e); };
    view->pressHook = [this](const QModelIndex& idx) {
        if (model->kind(idx) != GridModel::Kind::Group)
            return false;
        view->setExpanded(idx, !view->isExpanded(idx));
        return true;
    };
    lay->addWidget(view, 1);

    searchLabel = new QLabel(q);
    searchLabel->setObjectName(QStringLiteral("SearchText"));
    searchLabel->setAutoFillBackground(true);
    searchLabel->setFrameShape(QFrame::Box);
    searchLabel->setContentsMargins(4, 1, 4, 1);
    searchLabel->setBackgroundRole(QPalette::ToolTipBase);
    searchLabel->setForegroundRole(QPalette::ToolTipText);
    searchLabel->hide();

    footer = new GridFooter(view, q);
    lay->addWidget(footer);
    footer->hide();

    filterBar = new GridFilterBar(q);
    lay->addWidget(filterBar);
    filterBar->hide();
    QObject::connect(filterBar->clear, &QToolButton::clicked, q, [this] { q->clearFilter(); });
    header->filterOn = [this] { return filterEnabled && following(); };
    header->filterActive = [this](int logical) {
        return logical >= 0 && logical < int(cols.size()) && filterIndex(cols[size_t(logical)].field) >= 0;
    };
    header->filterHook = [this](int logical) {
        if (logical >= 0 && logical < int(cols.size()))
            q->showFilterDropDown(cols[size_t(logical)].field);
    };

    model->writer = [this](int pos, int column, const QVariant& v) { return writeCell(pos, column, v); };
    model->liveRow = [this](qint64 key) { return liveRow(key); };

    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(0);
    QObject::connect(&refreshTimer, &QTimer::timeout, q, [this] { refreshNow(); });
    scrollTimer.setSingleShot(true);
    scrollTimer.setInterval(0);
    QObject::connect(&scrollTimer, &QTimer::timeout, q, [this] {
        if (view->currentIndex().isValid())
            view->scrollTo(view->currentIndex());
    });

    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, q,
                     [this](const QModelIndex& cur, const QModelIndex&) { onCurrentChanged(cur); });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, q, [this] { emit q->selectionChanged(); });
    QObject::connect(view, &QTreeView::doubleClicked, q, [this](const QModelIndex& idx) {
        if (model->kind(idx) == GridModel::Kind::Data)
            emit q->rowDoubleClicked();
    });
    QObject::connect(view, &QTreeView::expanded, q, [this](const QModelIndex& idx) { onExpanded(idx); });
    QObject::connect(view, &QTreeView::collapsed, q, [this](const QModelIndex& idx) { onCollapsed(idx); });

    QObject::connect(header, &QHeaderView::sectionClicked, q, [this](int logical) {
        if (header->ignoreClick || logical < 0 || logical >= int(cols.size()))
            return;
        const QString f = cols[size_t(logical)].field;
        const auto mods = header->clickModifiers;
        if (mods & Qt::ControlModifier) {
            for (int i = 0; i < sort.size(); ++i)
                if (sort[i].first == f)
                    sort.removeAt(i--);
        } else {
            int at = -1;
            for (int i = 0; i < sort.size(); ++i)
                if (sort[i].first == f)
                    at = i;
            if (mods & Qt::ShiftModifier) {
                if (at >= 0)
                    sort[at].second = sort[at].second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
                else
                    sort.append({f, Qt::AscendingOrder});
            } else {
                const Qt::SortOrder o = (at == 0 && sort.size() == 1 && sort[0].second == Qt::AscendingOrder)
                                            ? Qt::DescendingOrder : Qt::AscendingOrder;
                sort = {{f, o}};
            }
        }
        refreshNow();
    });
    header->ungroupHook = [this](const QString& f) { q->ungroup(f); };
    QObject::connect(header, &QHeaderView::sectionMoved, q, [this](int, int, int) {
        if (applying)
            return;
        pullHeader();
        updateTreePosition();
        footer->update();
        if (tmpl)
            tmpl->d->adoptFromClone(q, true);
        else
            emit q->columnMoved();
    });
    QObject::connect(header, &QHeaderView::sectionResized, q, [this](int logical, int, int size) {
        if (applying || logical < 0 || logical >= int(cols.size()))
            return;
        if (size > 0 && size < footer->minWidth(logical)) {
            // Not narrower than its sums' numbers.
            QMetaObject::invokeMethod(header, [this, logical] {
                if (logical < header->count() && !header->isSectionHidden(logical))
                    header->resizeSection(logical, std::max(header->sectionSize(logical), footer->minWidth(logical)));
            }, Qt::QueuedConnection);
            return;
        }
        if (size > 0)
            cols[size_t(logical)].width = size;
        footer->update();
        // One notice per drag of the divider, when the mouse lets go.
        if (QApplication::mouseButtons() & Qt::LeftButton) {
            resizePending = true;
            return;
        }
        if (tmpl)
            tmpl->d->adoptFromClone(q, false);
        else
            emit q->columnResized();
    });
    header->viewport()->installEventFilter(q);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QWidget::customContextMenuRequested, q, [this](const QPoint& at) {
        const int logical = header->logicalIndexAt(at);
        if (!columnMenu || logical < 0 || logical >= int(cols.size()))
            return;
        std::unique_ptr<QMenu> menu(q->createColumnMenu(cols[size_t(logical)].field, q));
        menu->exec(header->mapToGlobal(at));
    });
    groupBox->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(groupBox, &QWidget::customContextMenuRequested, q, [this](const QPoint& at) {
        if (!columnMenu)
            return;
        const int chip = groupBox->chipAt(at);
        std::unique_ptr<QMenu> menu(q->createColumnMenu(groupBox->fields.value(chip), q));
        menu->exec(groupBox->mapToGlobal(at));
    });
    QObject::connect(header, &QHeaderView::sectionCountChanged, q, [this] { footer->update(); });
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, q, [this] { footer->update(); });
}

// --- data source ---------------------------------------------------------------------

void DataGrid::Private::connectSource()
{
    for (const auto& c : sourceConns)
        QObject::disconnect(c);
    sourceConns.clear();
    if (!source || isTemplate)
        return;
    sourceConns << QObject::connect(source, &db::DataSource::contentChanged, q, [this] { scheduleRefresh(); });
    sourceConns << QObject::connect(source, &db::DataSource::attachedChanged, q, [this](bool on) {
        if (on && detachedPending)
            scheduleRefresh();
        if (on)
            syncToDataset();
    });
    sourceConns << QObject::connect(source, &db::DataSource::destroyed, q, [this] {
        src.reset();
        model->setSource(nullptr);
        model->setSnapshot({});
    });
    if (following()) {
        sourceConns << QObject::connect(source, &db::DataSource::dataChanged, q, [this] { onDataChanged(); });
        sourceConns << QObject::connect(source, &db::DataSource::stateChanged, q, [this] { onStateChanged(); });
        sourceConns << QObject::connect(source, &db::DataSource::fieldChanged, q, [this](db::Field*) {
            liveKey = -1;
            if (db::Dataset* ds = dataset())
                model->rowChanged(ds->bookmark());
        });
    } else {
        // Details refresh when their table changes; they do not follow its cursor.
        sourceConns << QObject::connect(source, &db::DataSource::stateChanged, q, [this] {
            db::Dataset* ds = dataset();
            if (!ds || !ds->isEditing())
                scheduleRefresh();
        });
    }
}

void DataGrid::Private::ensureSource()
{
    db::Dataset* ds = dataset();
    if (ds == boundDs && src)
        return;
    boundDs = ds;
    src = ds ? GridSource::create(ds) : nullptr;
    if (src && tmpl) {
        src->setLink(tmpl->d->detailLink, linkValue);
    }
    model->setSource(src.get());
    if (connConn)
        QObject::disconnect(connConn);
    conn = ds ? ds->connection() : nullptr;
    if (conn) {
        connConn = QObject::connect(conn, &db::Connection::tableChanged, q, [this](const QString& table) {
            if (!src)
                return;
            src->dropLookupCache(table);
            auto* t = qobject_cast<db::Table*>(dataset());
            if (t && t->tableName().compare(table, Qt::CaseInsensitive) == 0)
                scheduleRefresh();
            else
                view->viewport()->update();
        });
    }
}

std::vector<GridModel::Column> DataGrid::Private::modelColumns()
{
    std::vector<GridModel::Column> out;
    for (auto& c : cols) {
        GridModel::Column mc = bindColumn(c, src.get());
        db::Dataset* ds = src ? src->dataset() : nullptr;
        const db::Field* f = ds && ds->isActive() ? ds->findField(c.field) : nullptr;
        if (c.width <= 0 && f)
            c.width = mc.check ? 60 : designedWidth(mc.binding.hasLookup() ? db::FieldType::String : f->type(),
                                                     mc.binding.hasLookup() ? 25 : f->size(), q->fontMetrics());
        out.push_back(std::move(mc));
    }
    return out;
}

void DataGrid::Private::scheduleRefresh()
{
    if (isTemplate)
        return;
    refreshTimer.start();
}

void DataGrid::Private::refreshNow()
{
    refreshTimer.stop();
    if (isTemplate)
        return;
    // A detached source freezes the grid on what it shows.
    if (source && !source->isAttached() && src) {
        detachedPending = true;
        return;
    }
    detachedPending = false;
    ensureSource();

    // What to keep across the reset.
    const int oldPos = model->position(view->currentIndex());
    const qint64 oldKey = model->keyAt(oldPos);
    int curCol = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    const int topPos = model->position(view->indexAt(QPoint(1, 1)));
    const qint64 topKey = model->keyAt(topPos);
    QSet<QString> openGroups;
    if (!groups.isEmpty()) {
        std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& path) {
            const int n = model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = model->index(r, 0, parent);
                if (model->kind(idx) != GridModel::Kind::Group || !view->isExpanded(idx))
                    continue;
                const QString p = path + QChar(0x1f) + model->groupText(idx).section(QStringLiteral(" ("), 0, 0);
                openGroups.insert(p);
                walk(idx, p);
            }
        };
        walk(QModelIndex(), QString());
    }

    std::vector<GridModel::Column> mcols = modelColumns();
    std::vector<GridOrderItem> gspec, ospec;
    std::vector<int> gcols;
    for (const auto& g : groups) {
        const int c = q->columnIndex(g.first);
        if (c < 0)
            continue;
        gcols.push_back(c);
        gspec.push_back({mcols[size_t(c)].binding, g.second});
    }
    for (const auto& s : sort) {
        const int c = q->columnIndex(s.first);
        if (c >= 0 && mcols[size_t(c)].binding.valid())
            ospec.push_back({mcols[size_t(c)].binding, s.second == Qt::DescendingOrder});
    }
    std::vector<GridAggregate> gaggs;
    for (const auto& s : groupSums)
        gaggs.push_back({src ? src->bind(s.field) : GridBinding{}, s.kind});

    GridSnapshot snap;
    if (src) {
        try {
            src->invalidate();
            src->build(gspec, ospec, gaggs, &snap);
        } catch (const db::Error& e) {
            qWarning("Tabelle nicht lesbar: %s", qPrintable(e.message()));
            snap = GridSnapshot{};
        }
    }
    model->setColumns(std::move(mcols));
    model->setGroupInfo(gcols, groupSums, gaggs);
    model->setHasDetail(detailTemplate != nullptr);
    model->setEditable(editable);
    model->setSnapshot(std::move(snap));
    view->setUniformRowHeights(!detailTemplate);
    view->setRootIsDecorated(detailTemplate || !groups.isEmpty());
    signature = src ? src->signature() : QString();
    searchTexts.clear();
    searchColumn = -1;
    liveKey = -1;
    applyHeader();
    updateGroupBox();
    rebuildFooters();

    // Restore: open groups, expanded details, the current row and the scroll position.
    if (!openGroups.isEmpty()) {
        std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& path) {
            const int n = model->rowCount(parent);
            for (int r = 0; r < n; ++r) {
                const QModelIndex idx = model->index(r, 0, parent);
                if (model->kind(idx) != GridModel::Kind::Group)
                    break;
                const QString p = path + QChar(0x1f) + model->groupText(idx).section(QStringLiteral(" ("), 0, 0);
                if (openGroups.contains(p)) {
                    view->setExpanded(idx, true);
                    walk(idx, p);
                }
            }
        };
        walk(QModelIndex(), QString());
    }
    if (detailTemplate) {
        const QSet<qint64> keys = expandedKeys;
        expandedKeys.clear();
        for (qint64 k : keys) {
            const int pos = model->positionOf(k);
            if (pos >= 0) {
                const QModelIndex idx = model->indexOfPosition(pos);
                expandTo(idx);
                view->setExpanded(idx, true);
            }
        }
    }
    if (topKey >= 0) {
        const int pos = model->positionOf(topKey);
        if (pos >= 0)
            view->scrollTo(model->indexOfPosition(pos), QAbstractItemView::PositionAtTop);
    }
    db::Dataset* ds = dataset();
    qint64 want = oldKey;
    if (following() && ds && ds->isActive() && !(ds->eof() && ds->bof()))
        want = ds->bookmark();
    const int pos = model->positionOf(want);
    if (pos >= 0) {
        if (curCol < 0)
            curCol = visual.empty() ? 0 : visual[0];
        syncing = true;
        const QModelIndex idx = model->indexOfPosition(pos, curCol);
        expandTo(idx);
        view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        syncing = false;
    }
    if (master)
        if (DataGrid* m = master.data())
            m->d->afterLayoutChange();
}

void DataGrid::Private::afterLayoutChange()
{
    // A detail changed its height: measure the placeholders again.
    for (qint64 k : expandedKeys) {
        const int pos = model->positionOf(k);
        const QModelIndex idx = model->detailIndex(pos);
        if (idx.isValid())
            emit model->dataChanged(idx, idx);
    }
    QMetaObject::invokeMethod(view, [v = QPointer<GridView>(view)] {
        if (v)
            v->doItemsLayout();
    }, Qt::QueuedConnection);
}

void DataGrid::Private::rebuildFooters()
{
    footer->sums.assign(cols.size(), {});
    footerAggs.clear();
    footerValues.clear();
    if (footers.empty()) {
        footer->hide();
        return;
    }
    for (const auto& s : footers)
        footerAggs.push_back({src ? src->bind(s.field) : GridBinding{}, s.kind});
    if (src) {
        try {
            footerValues = src->aggregate(footerAggs);
        } catch (const db::Error& e) {
            qWarning("Summen nicht lesbar: %s", qPrintable(e.message()));
        }
    }
    footerValues.resize(footers.size());
    const auto& mcols = model->columns();
    for (size_t i = 0; i < footers.size(); ++i) {
        const int c = q->columnIndex(footers[i].field);
        if (c < 0)
            continue;
        QVariant v = footerValues[i];
        if ((!v.isValid() || v.isNull()) && (footers[i].kind == SummaryKind::Sum || footers[i].kind == SummaryKind::Count))
            v = 0;
        const QString colFormat = c < int(mcols.size()) ? mcols[size_t(c)].format : QString();
        footer->sums[size_t(c)].push_back(summaryText(footers[i], footerAggs[i].binding, v, colFormat));
    }
    footer->setVisible(footerVisible);
    footer->relayout();
    applyHeader(); // a sum wider than its column widens it
}

// --- header and layout ---------------------------------------------------------------

void DataGrid::Private::applyHeader()
{
    const int n = int(cols.size());
    if (header->count() != n)
        return;
    applying = true;
    for (int v = 0; v < n && v < int(visual.size()); ++v) {
        const int from = header->visualIndex(visual[size_t(v)]);
        if (from != v)
            header->moveSection(from, v);
    }
    for (int l = 0; l < n; ++l) {
        const auto& c = cols[size_t(l)];
        header->setSectionHidden(l, false);
        header->resizeSection(l, std::max(c.width > 0 ? c.width : 100, footer->minWidth(l)));
        header->setSectionHidden(l, !c.visible);
    }
    applying = false;
    updateTreePosition();
    updateSortIndicator();
    footer->update();
}

void DataGrid::Private::pullHeader()
{
    const int n = header->count();
    if (n != int(cols.size()))
        return;
    visual.assign(size_t(n), 0);
    for (int v = 0; v < n; ++v)
        visual[size_t(v)] = header->logicalIndex(v);
    for (int l = 0; l < n; ++l)
        if (!header->isSectionHidden(l) && header->sectionSize(l) > 0)
            cols[size_t(l)].width = header->sectionSize(l);
}

void DataGrid::Private::updateTreePosition()
{
    for (int l : visual) {
        if (cols[size_t(l)].visible) {
            view->setTreePosition(l);
            return;
        }
    }
}

void DataGrid::Private::updateSortIndicator()
{
    const int c = sort.isEmpty() ? -1 : q->columnIndex(sort[0].first);
    if (c < 0) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(c, sort[0].second);
}

void DataGrid::Private::updateGroupBox()
{
    groupBox->text = groupText;
    groupBox->chips.clear();
    groupBox->fields.clear();
    const auto& mcols = model->columns();
    for (const auto& g : groups) {
        const int c = q->columnIndex(g.first);
        QString caption = g.first;
        if (c >= 0 && c < int(mcols.size()))
            caption = mcols[size_t(c)].caption;
        else if (c >= 0 && !cols[size_t(c)].caption.isEmpty())
            caption = cols[size_t(c)].caption;
        groupBox->chips.append({caption, g.second});
        groupBox->fields.append(g.first);
    }
    groupBox->setVisible(groupBoxVisible);
    groupBox->update();
}

// --- following the dataset -----------------------------------------------------------

void DataGrid::Private::onDataChanged()
{
    db::Dataset* ds = dataset();
    if (ds != boundDs || !src) {
        scheduleRefresh();
        return;
    }
    liveKey = -1;
    if (src->signature() != signature) {
        scheduleRefresh();
        return;
    }
    syncToDataset();
}

void DataGrid::Private::onStateChanged()
{
    db::Dataset* ds = dataset();
    liveKey = -1;
    if (!ds || ds->isActive() != (signature != QLatin1String("inactive") && !signature.isEmpty())) {
        scheduleRefresh();
        return;
    }
    if (ds->isActive() && !(ds->eof() && ds->bof()))
        model->rowChanged(ds->bookmark());
}

void DataGrid::Private::syncToDataset()
{
    if (!following() || !source || !source->isAttached() || refreshTimer.isActive())
        return;
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || (ds->eof() && ds->bof()))
        return;
    const qint64 key = ds->bookmark();
    model->rowChanged(key);
    const int pos = model->positionOf(key);
    if (pos < 0 || pos == model->position(view->currentIndex()))
        return;
    // A loop over the dataset moves the grid at every step: move the current row now,
    // scroll once the loop is done.
    int col = view->currentIndex().isValid() ? view->currentIndex().column() : (visual.empty() ? 0 : visual[0]);
    const QModelIndex idx = model->indexOfPosition(pos, col);
    if (!idx.isValid())
        return;
    syncing = true;
    expandTo(idx);
    view->setAutoScroll(false);
    view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->setAutoScroll(true);
    syncing = false;
    scrollTimer.start();
}

void DataGrid::Private::onCurrentChanged(const QModelIndex& cur)
{
    if (!searching)
        setSearch(QString());
    if (syncing)
        return;
    emit q->currentRowChanged();
    if (model->kind(cur) != GridModel::Kind::Data)
        return;
    const int pos = model->position(cur);
    // A row of a detail is also a choice of its master row.
    if (master && masterKey >= 0) {
        DataGrid* m = master.data();
        const int mp = m->d->model->positionOf(masterKey);
        if (mp >= 0 && mp != m->currentRow())
            m->setCurrentRow(mp);
    }
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || !source || !source->isAttached())
        return;
    const qint64 key = model->keyAt(pos);
    if (key < 0 || (ds->bookmark() == key && !(ds->eof() && ds->bof())))
        return;
    syncing = true;
    try {
        if (!ds->gotoBookmark(key))
            scheduleRefresh(); // gone meanwhile
    } catch (const db::Error& e) {
        syncing = false;
        dialogs().error(e.message());
        syncToDataset();
        return;
    }
    syncing = false;
}

void DataGrid::Private::expandTo(const QModelIndex& idx)
{
    std::vector<QModelIndex> chain;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!view->isExpanded(*it))
            view->setExpanded(*it, true);
}

void DataGrid::Private::setCurrentPosition(int pos, bool keepSearch)
{
    int col = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    if (col < 0)
        col = visual.empty() ? 0 : visual[0];
    const QModelIndex idx = model->indexOfPosition(pos, col);
    if (!idx.isValid())
        return;
    expandTo(idx);
    searching = keepSearch;
    view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    searching = false;
    view->scrollTo(idx);
}

const std::vector<QVariant>* DataGrid::Private::liveRow(qint64 key)
{
    db::Dataset* ds = src ? src->dataset() : nullptr;
    if (!ds || ds->state() != db::DatasetState::Edit || ds->bookmark() != key)
        return nullptr;
    if (liveKey != key) {
        liveBuf.clear();
        for (const auto& f : ds->fields()) {
            if (f->kind() != db::FieldKind::Data)
                break;
            liveBuf.push_back(f->value());
        }
        liveKey = key;
    }
    return &liveBuf;
}

// --- incremental search --------------------------------------------------------------

void DataGrid::Private::buildSearchTexts(int column)
{
    searchColumn = column;
    const int n = model->positionCount();
    searchTexts.assign(size_t(n), QString());
    if (!src || column < 0 || column >= int(model->columns().size()))
        return;
    const auto& c = model->columns()[size_t(column)];
    if (!c.binding.valid())
        return;
    std::vector<std::pair<qint64, QVariant>> vals;
    try {
        src->columnValues(c.binding, &vals);
    } catch (const db::Error&) {
        return;
    }
    for (const auto& [key, v] : vals) {
        const int pos = model->positionOf(key);
        if (pos < 0)
            continue;
        if (c.binding.hasLookup())
            searchTexts[size_t(pos)] = v.toString();
        else if (c.check)
            searchTexts[size_t(pos)] = QString();
        else
            searchTexts[size_t(pos)] = formatValue(v, c.binding.type, c.format);
    }
}

bool DataGrid::Private::findSearch(const QString& text)
{
    int column = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    if (column < 0)
        for (int l : visual)
            if (cols[size_t(l)].visible) {
                column = l;
                break;
            }
    if (column < 0 || text.isEmpty())
        return false;
    if (column != searchColumn || int(searchTexts.size()) != model->positionCount())
        buildSearchTexts(column);
    for (size_t pos = 0; pos < searchTexts.size(); ++pos) {
        if (searchTexts[pos].startsWith(text, Qt::CaseInsensitive)) {
            const QModelIndex idx = model->indexOfPosition(int(pos), column);
            expandTo(idx);
            searching = true;
            view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            searching = false;
            view->scrollTo(idx);
            return true;
        }
    }
    return false;
}

void DataGrid::Private::setSearch(const QString& text)
{
    if (text == search)
        return;
    search = text;
    if (search.isEmpty()) {
        searchLabel->hide();
    } else {
        searchLabel->setText(QStringLiteral("Suche: ") + search);
        searchLabel->adjustSize();
        placeSearchLabel();
        searchLabel->show();
        searchLabel->raise();
    }
    emit q->searchTextChanged(search);
}

void DataGrid::Private::placeSearchLabel()
{
    const QRect vp = view->viewport()->geometry();
    const QPoint at = view->mapTo(q, vp.bottomLeft());
    searchLabel->move(at.x() + 4, at.y() - searchLabel->height() - 4);
}

bool DataGrid::Private::onKey(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        if (!search.isEmpty()) {
            setSearch(QString());
            return true;
        }
        // A pending insert or edit (a refused post leaves one) is dropped.
        db::Dataset* ds = dataset();
        if (ds && ds->isEditing()) {
            try {
                ds->cancel();
            } catch (const db::Error& err) {
                dialogs().error(err.message());
            }
            return true;
        }
        return false;
    }
    if (editable || !searchEnabled)
        return false;
    switch (e->key()) {
    case Qt::Key_Backspace:
        if (!search.isEmpty()) {
            QString rest = search;
            rest.chop(1);
            if (!rest.isEmpty())
                findSearch(rest);
            setSearch(rest);
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default: break;
    }
    const QString t = e->text();
    if (t.isEmpty() || !t.at(0).isPrint() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const QString want = search + t;
    if (findSearch(want))
        setSearch(want);
    else
        QApplication::beep();
    return true;
}

// --- editing -------------------------------------------------------------------------

bool DataGrid::Private::writeCell(int pos, int column, const QVariant& v)
{
    db::Dataset* ds = src ? src->dataset() : nullptr;
    if (!ds || !editable || column < 0 || column >= int(model->columns().size()))
        return false;
    const auto& c = model->columns()[size_t(column)];
    if (!c.binding.valid() || c.readOnly)
        return false;
    const qint64 key = model->keyAt(pos);
    const QString text = v.toString().trimmed();
    try {
        if (ds->bookmark() != key || (ds->eof() && ds->bof())) {
            if (!ds->gotoBookmark(key))
                return false;
        }
        db::Field& f = *ds->fields()[size_t(c.binding.field)];
        for (const auto& [field, write] : cellWriters)
            if (field.compare(f.name(), Qt::CaseInsensitive) == 0)
                return write(key, v);
        ds->edit();
        if (c.binding.hasLookup() || c.check) {
            f.setValue(v);
        } else {
            switch (f.type()) {
            case db::FieldType::String:
            case db::FieldType::Memo: f.setAsString(v.toString()); break;
            case db::FieldType::Boolean: f.setAsBoolean(v.toBool()); break;
            case db::FieldType::Date: {
                QDate d;
                if (text.isEmpty())
                    f.clear();
                else if (parseDate(text, &d))
                    f.setAsDate(d);
                else
                    throw db::Error(db::ErrorCode::BadValue, QStringLiteral("„%1“ ist kein gültiges Datum.").arg(text));
                break;
            }
            default: {
                double d = 0;
                if (text.isEmpty()) {
                    f.clear();
                } else if (!parseNumber(text, &d)) {
                    throw db::Error(db::ErrorCode::BadValue, QStringLiteral("„%1“ ist keine gültige Zahl.").arg(text));
                } else if (f.type() == db::FieldType::Money) {
                    db::Money m;
                    if (!db::Money::parse(text, &m))
                        m = db::Money::fromDouble(d);
                    f.setAsMoney(m);
                } else if (f.type() == db::FieldType::Integer) {
                    if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
                        throw db::Error(db::ErrorCode::BadValue, QStringLiteral("„%1“ ist keine gültige ganze Zahl.").arg(text));
                    f.setAsInteger(int(d));
                } else {
                    f.setAsFloat(d);
                }
            }
            }
        }
        ds->post();
        return true;
    } catch (const std::exception& e) {
        if (ds->isEditing())
            ds->cancel();
        const auto* de = dynamic_cast<const db::Error*>(&e);
        dialogs().error(de ? de->message() : QString::fromUtf8(e.what()));
        return false;
    }
}

// --- detail level --------------------------------------------------------------------

void DataGrid::Private::onExpanded(const QModelIndex& idx)
{
    if (!detailTemplate || model->kind(idx) != GridModel::Kind::Data)
        return;
    const int pos = model->position(idx);
    expandedKeys.insert(model->keyAt(pos));
    const QModelIndex di = model->detailIndex(pos);
    if (di.isValid() && !view->indexWidget(di)) {
        view->setIndexWidget(di, makeClone(pos));
        emit model->dataChanged(di, di);
    }
}

void DataGrid::Private::onCollapsed(const QModelIndex& idx)
{
    if (!detailTemplate || model->kind(idx) != GridModel::Kind::Data)
        return;
    const int pos = model->position(idx);
    expandedKeys.remove(model->keyAt(pos));
    const QModelIndex di = model->detailIndex(pos);
    if (di.isValid() && view->indexWidget(di))
        view->setIndexWidget(di, nullptr);
}

DataGrid* DataGrid::Private::makeClone(int pos)
{
    DataGrid* t = detailTemplate.get();
    auto* c = new DataGrid;
    Private& cd = *c->d;
    cd.tmpl = t;
    cd.master = q;
    cd.masterKey = model->keyAt(pos);
    // The link value is the master row's key field.
    if (src) {
        const GridBinding b = src->bind(detailMasterKey);
        const auto* row = model->row(pos);
        if (b.valid() && row && b.field < int(row->size()))
            cd.linkValue = (*row)[size_t(b.field)];
    }
    cd.copyLayoutFrom(*t->d);
    cd.source = t->d->source;
    cd.connectSource();
    t->d->clones.append(c);
    QObject::connect(c, &DataGrid::rowDoubleClicked, t, &DataGrid::rowDoubleClicked);
    cd.refreshNow();
    return c;
}

int DataGrid::Private::detailHeight(const QModelIndex& idx)
{
    auto* c = qobject_cast<DataGrid*>(view->indexWidget(idx));
    const int rh = rowHeight();
    if (!c)
        return rh * 6;
    Private& cd = *c->d;
    const int rows = std::clamp(cd.model->rowCount(), 1, 10);
    int h = cd.header->sizeHint().height() + rows * rh + 2 * cd.view->frameWidth() + cd.view->horizontalScrollBar()->sizeHint().height();
    if (cd.groupBoxVisible)
        h += cd.groupBox->sizeHint().height();
    if (cd.footerVisible && !cd.footers.empty())
        h += cd.footer->sizeHint().height();
    return h + 4;
}

void DataGrid::Private::copyLayoutFrom(const Private& o)
{
    cols = o.cols;
    visual = o.visual;
    sort = o.sort;
    groups = o.groups;
    footers = o.footers;
    groupSums = o.groupSums;
    editable = o.editable;
    multi = o.multi;
    searchEnabled = o.searchEnabled;
    footerVisible = o.footerVisible;
    groupBoxVisible = o.groupBoxVisible;
    groupText = o.groupText;
    columnMenu = o.columnMenu;
    view->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    doubleClickEdits = o.doubleClickEdits;
    view->setEditTriggers(editTriggers());
    model->setEditable(editable);
}

void DataGrid::Private::adoptFromClone(DataGrid* clone, bool moved)
{
    // The level's layout follows the detail the user changed; the other details follow it.
    cols = clone->d->cols;
    visual = clone->d->visual;
    for (const auto& c : clones) {
        if (!c || c == clone)
            continue;
        c->d->cols = cols;
        c->d->visual = visual;
        c->d->applyHeader();
    }
    if (moved)
        emit q->columnMoved();
    else
        emit q->columnResized();
}

// ---------------------------------------------------------------------------------------

DataGrid::DataGrid(QWidget* parent) : QWidget(parent), d(new Private)
{
    d->q = this;
    d->init();
    allGrids().append(this);
}

DataGrid::~DataGrid()
{
    allGrids().removeAll(this);
    if (d->tmpl)
        d->tmpl->d->clones.removeAll(this);
    d->refreshTimer.stop();
    d->scrollTimer.stop();
    // The dataset outlives the grid: it shows every row again.
    if (d->filteredDs) {
        try {
            d->filteredDs->setColumnFilter(nullptr);
        } catch (const db::Error&) {
        }
    }
    // Nothing may call back into the parts while they go.
    for (const auto& c : d->sourceConns)
        QObject::disconnect(c);
    if (d->connConn)
        QObject::disconnect(d->connConn);
    d->header->disconnect(this);
    d->view->selectionModel()->disconnect(this);
    d->view->horizontalScrollBar()->disconnect(this);
    d->view->disconnect(this);
    d->view->keyHook = nullptr;
    d->view->pressHook = nullptr;
    d->model->writer = nullptr;
    d->model->liveRow = nullptr;
    delete d->view; // its details first, while their level still exists
    d->view = nullptr;
}

void DataGrid::setDoubleClickEdits(bool on)
{
    d->doubleClickEdits = on;
    d->view->setEditTriggers(d->editTriggers());
}

void DataGrid::setCellWriter(const QString& field, CellWriter writer)
{
    for (auto& w : d->cellWriters)
        if (w.first.compare(field, Qt::CaseInsensitive) == 0) {
            w.second = std::move(writer);
            return;
        }
    d->cellWriters.emplace_back(field, std::move(writer));
}

void DataGrid::setDataSource(db::DataSource* source)
{
    if (d->source == source)
        return;
    if (d->filteredDs) {
        d->filteredDs->setColumnFilter(nullptr);
        d->filteredDs = nullptr;
    }
    d->filters.clear();
    d->filterBar->hide();
    d->source = source;
    d->boundDs = nullptr;
    d->src.reset();
    d->model->setSource(nullptr);
    d->connectSource();
    d->refreshNow();
}

db::DataSource* DataGrid::dataSource() const { return d->source; }

void DataGrid::addColumn(const GridColumn& column)
{
    d->cols.push_back(column);
    d->visual.push_back(int(d->cols.size()) - 1);
    d->model->setColumns(d->modelColumns());
    d->applyHeader();
    d->scheduleRefresh();
}

void DataGrid::addColumns(const QStringList& fields)
{
    for (const auto& f : fields) {
        d->cols.push_back(GridColumn(f));
        d->visual.push_back(int(d->cols.size()) - 1);
    }
    d->model->setColumns(d->modelColumns());
    d->applyHeader();
    d->scheduleRefresh();
}

void DataGrid::clearColumns()
{
    d->cols.clear();
    d->visual.clear();
    d->sort.clear();
    d->groups.clear();
    d->model->setColumns({});
    d->scheduleRefresh();
}

int DataGrid::columnCount() const { return int(d->cols.size()); }

GridColumn DataGrid::column(int i) const
{
    if (i < 0 || i >= int(d->cols.size()))
        return {};
    return d->cols[size_t(i)];
}

int DataGrid::columnIndex(const QString& field) const
{
    for (size_t i = 0; i < d->cols.size(); ++i)
        if (d->cols[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A column was moved, shown, hidden or resized by the program: the layout of a detail
// level lives in its template and is shared by every open detail; other grids tell their
// owner, who stores the layout.
void DataGrid::columnsChanged(bool moved)
{
    d->applyHeader();
    if (d->tmpl)
        d->tmpl->d->adoptFromClone(this, moved);
    else if (d->isTemplate)
        d->adoptFromClone(this, moved);
    else if (moved)
        emit columnMoved();
    else
        emit columnResized();
}

void DataGrid::setColumnVisible(const QString& field, bool visible)
{
    const int c = columnIndex(field);
    if (c < 0 || d->cols[size_t(c)].visible == visible)
        return;
    d->cols[size_t(c)].visible = visible;
    columnsChanged(true);
}

void DataGrid::setColumnReadOnly(const QString& field, bool readOnly)
{
    const int c = columnIndex(field);
    if (c < 0 || d->cols[size_t(c)].readOnly == readOnly)
        return;
    d->cols[size_t(c)].readOnly = readOnly;
    d->model->setColumns(d->modelColumns());
    for (const auto& clone : d->clones)
        if (clone)
            clone->setColumnReadOnly(field, readOnly);
}

void DataGrid::setColumnWidth(const QString& field, int width)
{
    const int c = columnIndex(field);
    if (c < 0 || width <= 0)
        return;
    d->cols[size_t(c)].width = width;
    columnsChanged(false);
}

void DataGrid::moveColumn(const QString& field, int visualIndex)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    auto& v = d->visual;
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    visualIndex = std::clamp(visualIndex, 0, int(v.size()));
    v.insert(v.begin() + visualIndex, c);
    columnsChanged(true);
}

QStringList DataGrid::columnOrder() const
{
    QStringList out;
    for (int l : d->visual)
        out << d->cols[size_t(l)].field;
    return out;
}

QStringList DataGrid::visibleColumns() const
{
    QStringList out;
    for (int l : d->visual)
        if (d->cols[size_t(l)].visible)
            out << d->cols[size_t(l)].field;
    return out;
}

void DataGrid::addFooterSummary(const GridSummary& s)
{
    d->footers.push_back(s);
    d->scheduleRefresh();
}

void DataGrid::addFooterSum(const QString& field, const QString& format) { addFooterSummary({field, SummaryKind::Sum, format}); }

void DataGrid::addFooterCount(const QString& field, const QString& format) { addFooterSummary({field, SummaryKind::Count, format}); }

void DataGrid::addGroupSummary(const GridSummary& s)
{
    d->groupSums.push_back(s);
    d->scheduleRefresh();
}

void DataGrid::addGroupSum(const QString& field, const QString& format) { addGroupSummary({field, SummaryKind::Sum, format}); }

void DataGrid::addGroupCount(const QString& field, const QString& format) { addGroupSummary({field, SummaryKind::Count, format}); }

QStringList DataGrid::footerTexts(const QString& field) const
{
    const int c = columnIndex(field);
    QStringList out;
    if (c >= 0 && c < int(d->footer->sums.size()))
        for (const auto& t : d->footer->sums[size_t(c)])
            out << t.full();
    return out;
}

QStringList DataGrid::footerCellTexts(const QString& field) const
{
    const int c = columnIndex(field);
    if (c < 0 || d->view->header()->isSectionHidden(c))
        return {};
    return d->footer->shown(c, d->view->header()->sectionSize(c));
}

void DataGrid::setFooterVisible(bool on)
{
    d->footerVisible = on;
    d->footer->setVisible(on && !d->footers.empty());
}

DataGrid* DataGrid::setDetail(db::DataSource* source, const QString& linkField, const QString& masterKeyField,
                              const QString& caption)
{
    auto t = std::make_unique<DataGrid>(this);
    t->hide();
    t->d->isTemplate = true;
    t->d->source = source;
    t->d->detailLink = linkField; // on the template: the field of its rows that links to the master
    t->setObjectName(objectName() + QStringLiteral("_Detail"));
    d->detailTemplate = std::move(t);
    d->detailMasterKey = masterKeyField.isEmpty() ? linkField : masterKeyField;
    d->detailCaption = caption;
    d->scheduleRefresh();
    return d->detailTemplate.get();
}

DataGrid* DataGrid::detail() const { return d->detailTemplate.get(); }

QString DataGrid::detailCaption() const { return d->detailCaption; }

QString DataGrid::detailLinkField() const { return d->detailTemplate ? d->detailTemplate->d->detailLink : QString(); }

QString DataGrid::detailMasterKeyField() const { return d->detailMasterKey; }

void DataGrid::setRowExpanded(int row, bool expanded)
{
    if (d->refreshTimer.isActive())
        d->refreshNow();
    const QModelIndex idx = d->model->indexOfPosition(row);
    if (!idx.isValid())
        return;
    d->expandTo(idx);
    d->view->setExpanded(idx, expanded);
}

bool DataGrid::isRowExpanded(int row) const
{
    const QModelIndex idx = d->model->indexOfPosition(row);
    return idx.isValid() && d->view->isExpanded(idx);
}

DataGrid* DataGrid::expandedDetail(int row) const
{
    const QModelIndex di = d->model->detailIndex(row);
    return di.isValid() ? qobject_cast<DataGrid*>(d->view->indexWidget(di)) : nullptr;
}

void DataGrid::sortBy(const QString& field, Qt::SortOrder order, bool add)
{
    if (columnIndex(field) < 0)
        return;
    if (!add)
        d->sort.clear();
    for (int i = 0; i < d->sort.size(); ++i)
        if (d->sort[i].first.compare(field, Qt::CaseInsensitive) == 0)
            d->sort.removeAt(i--);
    d->sort.append({d->cols[size_t(columnIndex(field))].field, order});
    d->refreshNow();
}

void DataGrid::clearSorting()
{
    d->sort.clear();
    d->refreshNow();
}

QList<QPair<QString, Qt::SortOrder>> DataGrid::sorting() const { return d->sort; }

void DataGrid::groupBy(const QString& field, int level)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    const QString f = d->cols[size_t(c)].field;
    bool desc = false;
    for (int i = 0; i < d->groups.size(); ++i)
        if (d->groups[i].first == f) {
            desc = d->groups[i].second;
            d->groups.removeAt(i--);
        }
    if (level < 0 || level > d->groups.size())
        level = int(d->groups.size());
    d->groups.insert(level, {f, desc});
    d->updateGroupBox();
    d->refreshNow();
}

void DataGrid::ungroup(const QString& field)
{
    bool changed = false;
    for (int i = 0; i < d->groups.size(); ++i)
        if (d->groups[i].first.compare(field, Qt::CaseInsensitive) == 0) {
            d->groups.removeAt(i--);
            changed = true;
        }
    if (!changed)
        return;
    d->updateGroupBox();
    d->refreshNow();
}

void DataGrid::clearGrouping()
{
    if (d->groups.isEmpty())
        return;
    d->groups.clear();
    d->updateGroupBox();
    d->refreshNow();
}

QStringList DataGrid::groupedFields() const
{
    QStringList out;
    for (const auto& g : d->groups)
        out << g.first;
    return out;
}

void DataGrid::setGroupByBoxVisible(bool on)
{
    d->groupBoxVisible = on;
    d->groupBox->setVisible(on);
}

void DataGrid::setGroupByBoxText(const QString& text)
{
    d->groupText = text;
    d->updateGroupBox();
    if (d->detailTemplate)
        d->detailTemplate->setGroupByBoxText(text);
    for (const auto& c : d->clones)
        if (c)
            c->setGroupByBoxText(text);
}

QString DataGrid::groupByBoxText() const { return d->groupText; }

void DataGrid::setDefaultGroupByBoxText(const QString& text)
{
    defaultGroupText() = text;
    for (DataGrid* g : allGrids())
        g->setGroupByBoxText(text);
}

void DataGrid::setEditable(bool on)
{
    d->editable = on;
    d->view->setEditTriggers(d->editTriggers());
    d->model->setEditable(on);
    d->setSearch(QString());
    for (const auto& c : d->clones)
        if (c)
            c->setEditable(on);
}

bool DataGrid::isEditable() const { return d->editable; }

// --- column filter ---------------------------------------------------------------------

int DataGrid::Private::filterIndex(const QString& field) const
{
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i].first.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataGrid::Private::applyFilter()
{
    if (refreshTimer.isActive() || model->columns().size() != cols.size())
        refreshNow();
    ensureSource();
    const auto& mcols = model->columns();
    std::shared_ptr<db::FilterExpr> expr;
    QStringList words;
    try {
        for (const auto& [field, f] : filters) {
            const int c = q->columnIndex(field);
            if (c < 0 || c >= int(mcols.size()) || !src)
                continue;
            expr = db::FilterExpr::join(expr, false, columnFilterExpr(mcols[size_t(c)], f, *src));
            words << columnFilterWords(mcols[size_t(c)], f);
        }
        db::Dataset* ds = dataset();
        if (filteredDs && filteredDs != ds)
            filteredDs->setColumnFilter(nullptr);
        filteredDs = ds;
        if (ds)
            ds->setColumnFilter(expr);
    } catch (const db::Error& e) {
        dialogs().error(e.message());
    }
    filterBar->text->setText(words.join(QStringLiteral(" und ")));
    filterBar->setVisible(!words.isEmpty());
    header->viewport()->update();
    refreshNow();
    emit q->filterChanged();
}

void DataGrid::Private::customFilter(const QString& field)
{
    const int c = q->columnIndex(field);
    if (c < 0 || c >= int(model->columns().size()))
        return;
    std::vector<QVariant> values;
    QStringList texts = q->filterChoices(field, &values);
    texts = texts.mid(2);
    values.erase(values.begin(), values.begin() + std::min<size_t>(2, values.size()));
    GridFilterDialog dlg(model->columns()[size_t(c)], texts, values, q->columnFilter(field), q);
    if (dlg.exec() != QDialog::Accepted)
        return;
    GridColumnFilter f;
    QString error;
    if (dlg.result(&f, &error))
        q->setColumnFilter(field, f);
}

void DataGrid::setColumnFilter(const QString& field, const GridColumnFilter& filter)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    const QString f = d->cols[size_t(c)].field;
    const int at = d->filterIndex(f);
    if (at >= 0)
        d->filters[at].second = filter;
    else
        d->filters.append({f, filter});
    d->applyFilter();
}

void DataGrid::setColumnFilterValue(const QString& field, const QVariant& value)
{
    const int c = columnIndex(field);
    if (c < 0)
        return;
    if (d->refreshTimer.isActive() || d->model->columns().size() != d->cols.size())
        d->refreshNow();
    GridColumnFilter f;
    f.first.op = FilterOp::Equal;
    f.first.value = value;
    f.first.text = c < int(d->model->columns().size()) ? filterValueText(d->model->columns()[size_t(c)], value) : value.toString();
    setColumnFilter(field, f);
}

void DataGrid::clearColumnFilter(const QString& field)
{
    const int at = d->filterIndex(field);
    if (at < 0)
        return;
    d->filters.removeAt(at);
    d->applyFilter();
}

void DataGrid::clearFilter()
{
    if (d->filters.isEmpty())
        return;
    d->filters.clear();
    d->applyFilter();
}

bool DataGrid::hasColumnFilter(const QString& field) const { return d->filterIndex(field) >= 0; }

GridColumnFilter DataGrid::columnFilter(const QString& field) const
{
    const int at = d->filterIndex(field);
    return at >= 0 ? d->filters[at].second : GridColumnFilter{};
}

QStringList DataGrid::filteredColumns() const
{
    QStringList out;
    for (const auto& f : d->filters)
        out << f.first;
    return out;
}

QString DataGrid::filterText() const { return d->filterBar->text->text(); }

QStringList DataGrid::filterChoices(const QString& field, std::vector<QVariant>* values)
{
    QStringList out{QStringLiteral("(Alle)"), QStringLiteral("(Benutzerdefiniert…)")};
    if (values)
        values->assign(2, QVariant());
    const int c = columnIndex(field);
    if (d->refreshTimer.isActive() || d->model->columns().size() != d->cols.size())
        d->refreshNow();
    if (c < 0 || c >= int(d->model->columns().size()) || !d->src)
        return out;
    const auto& mc = d->model->columns()[size_t(c)];
    std::vector<QVariant> vals;
    try {
        vals = d->src->distinctValues(mc.binding);
    } catch (const db::Error& e) {
        dialogs().error(e.message());
    }
    out.reserve(qsizetype(vals.size()) + 2);
    for (const QVariant& v : vals) {
        const QString text = filterValueText(mc, v);
        if (text.isEmpty()) // a value the column shows as nothing ("###" on 0) cannot be picked
            continue;
        out << text;
        if (values)
            values->push_back(v);
    }
    return out;
}

QWidget* DataGrid::showFilterDropDown(const QString& field)
{
    const int c = columnIndex(field);
    if (c < 0)
        return nullptr;
    Hourglass wait;
    auto values = std::make_shared<std::vector<QVariant>>();
    const QStringList entries = filterChoices(field, values.get());
    auto* popup = new GridFilterPopup(entries, this);
    const QString f = d->cols[size_t(c)].field;
    popup->chosen = [this, f, values](int row) {
        if (row == 0)
            clearColumnFilter(f);
        else if (row == 1)
            QMetaObject::invokeMethod(this, [this, f] { d->customFilter(f); }, Qt::QueuedConnection);
        else if (row < int(values->size()))
            setColumnFilterValue(f, (*values)[size_t(row)]);
    };
    const int x = d->header->sectionViewportPosition(c);
    popup->move(d->header->viewport()->mapToGlobal(QPoint(std::max(0, x), d->header->height())));
    popup->show();
    popup->list()->setFocus();
    return popup;
}

void DataGrid::setColumnFilterEnabled(bool on)
{
    d->filterEnabled = on;
    d->header->viewport()->update();
}

bool DataGrid::isColumnFilterEnabled() const { return d->filterEnabled; }

void DataGrid::setColumnMenuEnabled(bool on)
{
    d->columnMenu = on;
    if (d->detailTemplate) {
        d->detailTemplate->d->columnMenu = on;
        for (const auto& c : d->detailTemplate->d->clones)
            if (c)
                c->d->columnMenu = on;
    }
}

bool DataGrid::isColumnMenuEnabled() const { return d->columnMenu; }

QMenu* DataGrid::createColumnMenu(const QString& field, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const int c = columnIndex(field);
    auto add = [menu](const char* name, const QString& text, std::function<void()> fn) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        QObject::connect(a, &QAction::triggered, menu, std::move(fn));
        return a;
    };
    if (c >= 0) {
        const QString f = d->cols[size_t(c)].field;
        add("SortAscending", QStringLiteral("Aufsteigend sortieren"), [this, f] { sortBy(f, Qt::AscendingOrder); });
        add("SortDescending", QStringLiteral("Absteigend sortieren"), [this, f] { sortBy(f, Qt::DescendingOrder); });
        menu->addSeparator();
        const bool grouped = groupedFields().contains(f);
        QAction* g = add("GroupByColumn", QStringLiteral("Nach dieser Spalte gruppieren"), [this, f, grouped] {
            if (grouped)
                ungroup(f);
            else
                groupBy(f);
        });
        g->setCheckable(true);
        g->setChecked(grouped);
    }
    QAction* box = add("ShowGroupByBox", QStringLiteral("Gruppierungsfeld anzeigen"),
                       [this] { setGroupByBoxVisible(!d->groupBoxVisible); });
    box->setCheckable(true);
    box->setChecked(d->groupBoxVisible);
    menu->addSeparator();
    if (c >= 0) {
        const QString f = d->cols[size_t(c)].field;
        QAction* remove = add("RemoveColumn", QStringLiteral("Diese Spalte entfernen"), [this, f] { setColumnVisible(f, false); });
        // The last visible column stays: a grid without columns could not be given any back.
        remove->setEnabled(d->cols[size_t(c)].visible && visibleColumns().size() > 1);
    }
    add("ColumnChooser", QStringLiteral("Spaltenauswahl"), [this] {
        QDialog* dlg = columnChooser();
        dlg->show();
        dlg->raise();
        dlg->activateWindow();
    });
    menu->addSeparator();
    if (c >= 0) {
        const QString f = d->cols[size_t(c)].field;
        add("BestFit", QStringLiteral("Optimale Breite"), [this, f] { bestFit(f); });
    }
    add("BestFitAll", QStringLiteral("Optimale Breite (alle Spalten)"), [this] {
        for (const QString& f : visibleColumns())
            bestFit(f);
    });
    return menu;
}

QDialog* DataGrid::columnChooser()
{
    if (d->chooser)
        return d->chooser;
    auto* dlg = new QDialog(this, Qt::Tool);
    dlg->setObjectName(QStringLiteral("Spaltenauswahl"));
    dlg->setWindowTitle(QStringLiteral("Spaltenauswahl"));
    auto* lay = new QVBoxLayout(dlg);
    auto* list = new QListWidget(dlg);
    list->setObjectName(QStringLiteral("Spalten"));
    lay->addWidget(list);
    auto fill = [this, list] {
        const QSignalBlocker block(list);
        list->clear();
        const auto& mcols = d->model->columns();
        for (int l : d->visual) {
            const auto& c = d->cols[size_t(l)];
            const QString caption = l < int(mcols.size()) ? mcols[size_t(l)].caption
                                                          : (c.caption.isEmpty() ? c.field : c.caption);
            auto* item = new QListWidgetItem(caption, list);
            item->setData(Qt::UserRole, c.field);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(c.visible ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill();
    QObject::connect(list, &QListWidget::itemChanged, this, [this, list, fill](QListWidgetItem* item) {
        const bool on = item->checkState() == Qt::Checked;
        if (!on && visibleColumns().size() <= 1) {
            const QSignalBlocker block(list);
            item->setCheckState(Qt::Checked);
            return;
        }
        setColumnVisible(item->data(Qt::UserRole).toString(), on);
    });
    // The list follows changes made elsewhere (the menu's remove, a restored layout).
    QObject::connect(this, &DataGrid::columnMoved, list, fill);
    dlg->resize(260, 360);
    d->chooser = dlg;
    return dlg;
}

void DataGrid::bestFit(const QString& field)
{
    const int c = columnIndex(field);
    if (c < 0 || !d->cols[size_t(c)].visible)
        return;
    if (d->refreshTimer.isActive())
        d->refreshNow();
    const QFontMetrics fm = d->view->fontMetrics();
    const QFontMetrics hfm = d->header->fontMetrics();
    const auto& mcols = d->model->columns();
    int w = hfm.horizontalAdvance(c < int(mcols.size()) ? mcols[size_t(c)].caption : field) + 24;
    if (c < int(mcols.size()) && mcols[size_t(c)].check)
        w = std::max(w, 40);
    // The rows in view and a page beyond: measuring every row of a large table would take long.
    const int first = std::max(0, d->model->position(d->view->indexAt(QPoint(1, 1))));
    const int last = std::min(d->model->positionCount(), first + 200);
    for (int pos = first; pos < last; ++pos)
        w = std::max(w, fm.horizontalAdvance(d->model->text(pos, c)) + 12);
    if (c < int(d->footer->sums.size()))
        for (const auto& t : d->footer->sums[size_t(c)])
            w = std::max(w, d->footer->fontMetrics().horizontalAdvance(t.full()) + 2 * GridFooter::Padding + 2);
    setColumnWidth(d->cols[size_t(c)].field, w);
}

void DataGrid::setMultiSelect(bool on)
{
    d->multi = on;
    d->view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    for (const auto& c : d->clones)
        if (c)
            c->setMultiSelect(on);
}

bool DataGrid::isMultiSelect() const { return d->multi; }

QList<qint64> DataGrid::selectedBookmarks() const
{
    std::vector<int> pos;
    for (const QModelIndex& idx : d->view->selectionModel()->selectedRows(0))
        if (d->model->kind(idx) == GridModel::Kind::Data)
            pos.push_back(d->model->position(idx));
    std::sort(pos.begin(), pos.end());
    QList<qint64> out;
    for (int p : pos)
        out << d->model->keyAt(p);
    if (out.isEmpty() && currentRow() >= 0)
        out << currentBookmark();
    return out;
}

void DataGrid::selectAll()
{
    if (!d->multi)
        return;
    QItemSelection sel;
    const int n = d->model->positionCount();
    const int lastCol = std::max(0, d->model->columnCount() - 1);
    for (int pos = 0; pos < n;) {
        const QModelIndex idx = d->model->indexOfPosition(pos);
        const QModelIndex parent = idx.parent();
        const int cnt = d->model->rowCount(parent);
        sel.select(d->model->index(idx.row(), 0, parent), d->model->index(cnt - 1, lastCol, parent));
        pos += cnt - idx.row();
    }
    d->view->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool DataGrid::incrementalSearch(const QString& text)
{
    if (d->refreshTimer.isActive())
        d->refreshNow();
    if (!d->findSearch(text))
        return false;
    d->setSearch(text);
    return true;
}

QString DataGrid::searchText() const { return d->search; }

void DataGrid::setIncrementalSearchEnabled(bool on)
{
    d->searchEnabled = on;
    d->setSearch(QString());
}

int DataGrid::rowCount() const { return d->model->positionCount(); }

qint64 DataGrid::bookmarkAt(int row) const { return d->model->keyAt(row); }

int DataGrid::rowOfBookmark(qint64 bookmark) const { return d->model->positionOf(bookmark); }

int DataGrid::currentRow() const
{
    const QModelIndex cur = d->view->currentIndex();
    return d->model->kind(cur) == GridModel::Kind::Data ? d->model->position(cur) : -1;
}

qint64 DataGrid::currentBookmark() const { return d->model->keyAt(currentRow()); }

void DataGrid::setCurrentRow(int row) { d->setCurrentPosition(row, false); }

QString DataGrid::cellText(int row, const QString& field) const { return d->model->text(row, columnIndex(field)); }

QVariant DataGrid::cellValue(int row, const QString& field) const { return d->model->value(row, columnIndex(field)); }

void DataGrid::refresh() { d->refreshNow(); }

bool DataGrid::saveLayout(const QString& path) const
{
    QSettings s(path, QSettings::IniFormat);
    s.clear();
    s.beginGroup(QStringLiteral("Layout"));
    s.setValue(QStringLiteral("Version"), 1);
    s.setValue(QStringLiteral("Grid"), objectName());
    s.setValue(QStringLiteral("Columns"), columnOrder());
    QStringList sorts, groups;
    for (const auto& x : d->sort)
        sorts << x.first + (x.second == Qt::DescendingOrder ? QStringLiteral(":desc") : QStringLiteral(":asc"));
    for (const auto& g : d->groups)
        groups << g.first + (g.second ? QStringLiteral(":desc") : QStringLiteral(":asc"));
    s.setValue(QStringLiteral("Sort"), sorts);
    s.setValue(QStringLiteral("Group"), groups);
    s.endGroup();
    for (const auto& c : d->cols) {
        s.beginGroup(QStringLiteral("Column.") + c.field);
        s.setValue(QStringLiteral("Width"), c.width);
        s.setValue(QStringLiteral("Visible"), c.visible);
        s.endGroup();
    }
    s.sync();
    return s.status() == QSettings::NoError;
}

bool DataGrid::restoreLayout(const QString& path)
{
    if (!QFile::exists(path))
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return false;
    s.beginGroup(QStringLiteral("Layout"));
    if (s.value(QStringLiteral("Version")).toInt() != 1)
        return false;
    const QStringList order = s.value(QStringLiteral("Columns")).toStringList();
    auto parseList = [&](const QString& key) {
        QList<QPair<QString, bool>> out;
        for (const auto& item : s.value(key).toStringList()) {
            const QString f = item.section(QLatin1Char(':'), 0, 0);
            const int c = columnIndex(f);
            if (c >= 0)
                out.append({d->cols[size_t(c)].field, item.section(QLatin1Char(':'), 1) == QLatin1String("desc")});
        }
        return out;
    };
    const auto sorts = parseList(QStringLiteral("Sort"));
    const auto groups = parseList(QStringLiteral("Group"));
    s.endGroup();

    std::vector<int> vis;
    for (const auto& f : order) {
        const int c = columnIndex(f);
        if (c >= 0 && std::find(vis.begin(), vis.end(), c) == vis.end())
            vis.push_back(c);
    }
    for (int l : d->visual) // columns the file does not know keep their designed place at the end
        if (std::find(vis.begin(), vis.end(), l) == vis.end())
            vis.push_back(l);
    d->visual = vis;
    for (auto& c : d->cols) {
        s.beginGroup(QStringLiteral("Column.") + c.field);
        bool ok = false;
        const int w = s.value(QStringLiteral("Width")).toInt(&ok);
        if (ok && w > 0)
            c.width = std::clamp(w, 10, 3000);
        if (s.contains(QStringLiteral("Visible")))
            c.visible = s.value(QStringLiteral("Visible")).toBool();
        s.endGroup();
    }
    const auto oldSort = d->sort;
    const auto oldGroups = d->groups;
    d->sort.clear();
    for (const auto& x : sorts)
        d->sort.append({x.first, x.second ? Qt::DescendingOrder : Qt::AscendingOrder});
    d->groups = groups;
    const bool reorder = d->sort != oldSort || d->groups != oldGroups;
    d->applyHeader();
    d->updateGroupBox();
    for (const auto& c : d->clones) {
        if (!c)
            continue;
        c->d->cols = d->cols;
        c->d->visual = d->visual;
        c->d->sort = d->sort;
        c->d->groups = d->groups;
        c->d->refreshNow();
    }
    // Only another order needs the rows read again.
    if (!d->isTemplate && reorder)
        d->refreshNow();
    return true;
}

void DataGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (d->searchLabel->isVisible())
        d->placeSearchLabel();
}

QTreeView* DataGrid::view() const { return d->view; }

QAbstractItemModel* DataGrid::model() const { return d->model; }

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == d->header->viewport() && event->type() == QEvent::MouseButtonRelease && d->resizePending) {
        d->resizePending = false;
        if (d->tmpl)
            d->tmpl->d->adoptFromClone(this, false);
        else
            emit columnResized();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
