#include "report/designer.h"
#include "report/designedit.h"

#include "report/dictionary.h"
#include "report/dbpipeline.h"
#include "report/document.h"
#include "report/querybuilder.h"
#include "report/report.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include <QCheckBox>
#include <functional>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCursor>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace report {

namespace {

constexpr int kCaptionPx = 18;
constexpr int kHandlePx = 6;

double round2(double v, double step)
{
    return std::round(v / step) * step;
}

QString typeCaption(ElementType t)
{
    switch (t) {
    case ElementType::Label: return QStringLiteral("Text");
    case ElementType::Field: return QStringLiteral("Datenfeld");
    case ElementType::Calc: return QStringLiteral("Berechnung");
    case ElementType::System: return QStringLiteral("Systemvariable");
    case ElementType::Line: return QStringLiteral("Linie");
    case ElementType::Rectangle: return QStringLiteral("Rechteck");
    case ElementType::CheckBox: return QStringLiteral("Kontrollkästchen");
    case ElementType::Memo: return QStringLiteral("Memo");
    case ElementType::Picture: return QStringLiteral("Bild");
    case ElementType::SubReport: return QStringLiteral("Unterbericht");
    }
    return {};
}

QString variableCaption(SystemVariable v)
{
    switch (v) {
    case SystemVariable::PrintDate: return QStringLiteral("Druckdatum");
    case SystemVariable::PrintTime: return QStringLiteral("Druckzeit");
    case SystemVariable::PrintDateTime: return QStringLiteral("Druckdatum und -zeit");
    case SystemVariable::PageNumber: return QStringLiteral("Seitenzahl");
    case SystemVariable::PageCount: return QStringLiteral("Seitenanzahl");
    case SystemVariable::PageNofM: return QStringLiteral("Seite n von m");
    }
    return {};
}

// What an element shows on the canvas.
QString designText(const Element& e)
{
    switch (e.type) {
    case ElementType::Label: return e.text;
    case ElementType::Field: return e.field.isEmpty() ? QStringLiteral("(Feld)") : e.field;
    case ElementType::Calc:
        return (e.calc == CalcFunction::Count ? QStringLiteral("Anz. ") : QStringLiteral("∑ ")) + e.field;
    case ElementType::System: return variableCaption(e.variable);
    case ElementType::Memo: return e.field.isEmpty() ? e.text : e.field;
    case ElementType::Picture: return QStringLiteral("Bild");
    case ElementType::SubReport:
        return QStringLiteral("Unterbericht: ") + (e.sub ? e.sub->pipeline : QString());
    default: return {};
    }
}

Element defaultElement(ElementType t)
{
    Element e;
    e.type = t;
    e.font.family = QStringLiteral("Arial");
    e.font.size = 10;
    e.width = 30;
    e.height = 4.5;
    e.autoSize = t == ElementType::Label || t == ElementType::System;
    switch (t) {
    case ElementType::Label: e.text = QStringLiteral("Text"); break;
    case ElementType::Line: e.height = 0; e.width = 50; break;
    case ElementType::Rectangle: e.height = 10; break;
    case ElementType::CheckBox: e.width = 4; e.height = 4; break;
    case ElementType::Memo: e.height = 12; e.text = QStringLiteral("Memo"); break;
    case ElementType::Picture: e.width = 20; e.height = 20; break;
    case ElementType::SubReport: {
        e.width = 100;
        e.height = 10;
        auto sub = std::make_unique<SubReport>();
        sub->detail.enabled = true;
        sub->detail.height = 5;
        e.sub = DeepPtr<SubReport>(std::move(sub));
        break;
    }
    default: break;
    }
    return e;
}

} // namespace

// ---- canvas ---------------------------------------------------------------------------

DesignCanvas::DesignCanvas(Designer* designer) : QWidget(designer), d_(designer)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setObjectName(QStringLiteral("designCanvas"));
}

double DesignCanvas::pixelsPerMm() const
{
    return zoom_ * logicalDpiX() / 25.4;
}

void DesignCanvas::setZoom(double z)
{
    zoom_ = std::clamp(z, 0.25, 4.0);
    relayout();
}

void DesignCanvas::relayout()
{
    bandTops_.clear();
    double y = 0;
    for (const BandEntry& b : d_->bands()) {
        bandTops_.push_back(y);
        y += kCaptionPx + std::max(4.0, b.band->height * pixelsPerMm());
    }
    bandTops_.push_back(y);
    resize(sizeHint());
    update();
}

QSize DesignCanvas::sizeHint() const
{
    double h = bandTops_.empty() ? 100 : bandTops_.back() + 40;
    return QSize(int(std::ceil(d_->working().page.width * pixelsPerMm())) + 1, int(h));
}

QRectF DesignCanvas::bandRect(int entry) const
{
    if (entry < 0 || entry + 1 >= int(bandTops_.size()))
        return {};
    double top = bandTops_[entry] + kCaptionPx;
    return QRectF(0, top, d_->working().page.width * pixelsPerMm(), bandTops_[entry + 1] - top);
}

static double bandOffsetMm(const Designer* d, const BandEntry& b)
{
    double x = d->working().page.marginLeft;
    if (b.owner)
        x += b.owner->left;
    return x;
}

QRectF DesignCanvas::elementRect(int entry, int element) const
{
    const BandEntry& b = d_->bands()[entry];
    const Element& e = b.band->elements[element];
    const double s = pixelsPerMm();
    QRectF br = bandRect(entry);
    return QRectF((bandOffsetMm(d_, b) + e.left) * s, br.top() + e.top * s, e.width * s, e.height * s);
}

QPointF DesignCanvas::toMm(int entry, const QPoint& px) const
{
    const double s = pixelsPerMm();
    QRectF br = bandRect(entry);
    return QPointF(px.x() / s - bandOffsetMm(d_, d_->bands()[entry]), (px.y() - br.top()) / s);
}

std::pair<int, int> DesignCanvas::hit(const QPoint& px) const
{
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        QRectF capAndBand(0, bandTops_[i], width(), bandTops_[i + 1] - bandTops_[i]);
        if (!capAndBand.contains(px))
            continue;
        const auto& els = d_->bands()[i].band->elements;
        for (int k = int(els.size()) - 1; k >= 0; --k) {
            QRectF r = elementRect(i, k).adjusted(-3, -3, 3, 3);
            if (r.contains(px))
                return {i, k};
        }
        return {i, -1};
    }
    return {-1, -1};
}

int DesignCanvas::handleAt(const QPoint& px) const
{
    Element* e = d_->selectedElement();
    if (!e)
        return -1;
    QRectF r = elementRect(d_->selectedEntry(), d_->selectedIndex());
    const QPointF pts[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                            r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
    for (int i = 0; i < 8; ++i)
        if (QRectF(pts[i] - QPointF(kHandlePx, kHandlePx), QSizeF(2 * kHandlePx, 2 * kHandlePx)).contains(px))
            return i;
    return -1;
}

void DesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Template& t = d_->working();
    const double s = pixelsPerMm();
    p.fillRect(rect(), QColor(128, 128, 128));
    p.fillRect(QRectF(0, 0, t.page.width * s, bandTops_.empty() ? 0 : bandTops_.back()), Qt::white);

    // Elements, painted as the report paints them.
    Document doc;
    doc.width = t.page.width;
    doc.height = bandTops_.empty() ? 1 : bandTops_.back() / s;
    doc.pages.emplace_back();
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        const BandEntry& b = d_->bands()[i];
        QRectF br = bandRect(i);
        for (const Element& e : b.band->elements) {
            const ItemStyle st = styleOf(e);
            doc.styles.push_back(st);
            PageItem it;
            it.style = int(doc.styles.size()) - 1;
            it.rect = QRectF(bandOffsetMm(d_, b) + e.left, br.top() / s + e.top, e.width, e.height);
            switch (e.type) {
            case ElementType::Line: it.kind = PageItem::Line; break;
            case ElementType::Rectangle: it.kind = PageItem::Rect; break;
            case ElementType::CheckBox: it.kind = PageItem::CheckBox; break;
            default: it.kind = PageItem::Text; it.text = designText(e); break;
            }
            doc.pages[0].items.push_back(it);
        }
    }
    doc.paintPageScaled(p, 0, s);

    // Margins, bands, outlines and the selection.
    QPen dash(QColor(150, 150, 220), 1, Qt::DashLine);
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        const BandEntry& b = d_->bands()[i];
        QRectF cap(0, bandTops_[i], t.page.width * s, kCaptionPx);
        bool selBand = d_->selectedEntry() == i && d_->selectedIndex() < 0;
        p.fillRect(cap, selBand ? QColor(170, 190, 230) : QColor(220, 220, 220));
        p.setPen(Qt::black);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
        p.drawText(cap.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, b.caption);
        QRectF br = bandRect(i);
        p.setPen(dash);
        p.drawLine(QPointF(t.page.marginLeft * s, br.top()), QPointF(t.page.marginLeft * s, br.bottom()));
        double right = (t.page.width - t.page.marginRight) * s;
        p.drawLine(QPointF(right, br.top()), QPointF(right, br.bottom()));
        p.setPen(QColor(200, 200, 200));
        for (int k = 0; k < int(b.band->elements.size()); ++k)
            p.drawRect(elementRect(i, k));
    }
    for (int k : d_->extraSelection()) {
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(elementRect(d_->selectedEntry(), k));
    }
    if (Element* e = d_->selectedElement()) {
        Q_UNUSED(e);
        QRectF r = elementRect(d_->selectedEntry(), d_->selectedIndex());
        p.setPen(QPen(QColor(0, 90, 200), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        const QPointF pts[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                                r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 90, 200));
        for (const QPointF& pt : pts)
            p.drawRect(QRectF(pt - QPointF(kHandlePx / 2.0, kHandlePx / 2.0), QSizeF(kHandlePx, kHandlePx)));
    }
}

void DesignCanvas::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint px = e->position().toPoint();
    pressPx_ = px;
    // One drag is one step to undo.
    d_->beginGesture();
    // Bottom edge of a band: drag its height.
    for (int i = 0; i < int(d_->bands().size()); ++i) {
        if (std::abs(px.y() - bandTops_[i + 1]) <= 3 && !hasArmed_) {
            drag_ = Drag::BandHeight;
            dragEntry_ = i;
            startBandHeight_ = d_->bands()[i].band->height;
            d_->select(i, -1);
            return;
        }
    }
    if (hasArmed_) {
        auto [entry, el] = hit(px);
        hasArmed_ = false;
        unsetCursor();
        if (entry >= 0) {
            QPointF mm = toMm(entry, px);
            d_->addElement(armed_, entry, QPointF(std::max(0.0, round2(mm.x(), 0.1)), std::max(0.0, round2(mm.y(), 0.1))));
        }
        return;
    }
    int h = handleAt(px);
    if (h >= 0) {
        drag_ = Drag::Resize;
        handle_ = h;
        startGeom_ = *d_->selectedElement();
        return;
    }
    auto [entry, el] = hit(px);
    if (e->modifiers() & Qt::ControlModifier) {
        d_->toggleSelect(entry, el);
        return;
    }
    const auto& extra = d_->extraSelection();
    if (!(entry == d_->selectedEntry() && el >= 0
          && (el == d_->selectedIndex() || std::find(extra.begin(), extra.end(), el) != extra.end())))
        d_->select(entry, el);
    if (el >= 0 && d_->selectedElement()) {
        drag_ = Drag::Move;
        startGeom_ = *d_->selectedElement();
        startGeoms_.clear();
        for (Element* x : d_->selectedElements())
            startGeoms_.push_back({x->left, x->top});
    }
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint px = e->position().toPoint();
    if (drag_ == Drag::None) {
        bool edge = false;
        for (int i = 0; i < int(d_->bands().size()); ++i)
            edge = edge || std::abs(px.y() - bandTops_[i + 1]) <= 3;
        int h = handleAt(px);
        if (hasArmed_)
            setCursor(Qt::CrossCursor);
        else if (edge)
            setCursor(Qt::SizeVerCursor);
        else if (h == 0 || h == 4)
            setCursor(Qt::SizeFDiagCursor);
        else if (h == 2 || h == 6)
            setCursor(Qt::SizeBDiagCursor);
        else if (h == 1 || h == 5)
            setCursor(Qt::SizeVerCursor);
        else if (h == 3 || h == 7)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
        return;
    }
    const double s = pixelsPerMm();
    const double dx = (px.x() - pressPx_.x()) / s;
    const double dy = (px.y() - pressPx_.y()) / s;
    if (drag_ == Drag::BandHeight) {
        d_->bands()[dragEntry_].band->height = std::max(0.0, round2(startBandHeight_ + dy, 0.1));
        d_->changed(true);
        return;
    }
    Element* el = d_->selectedElement();
    if (!el)
        return;
    if (drag_ == Drag::Move) {
        const auto els = d_->selectedElements();
        for (size_t i = 0; i < els.size() && i < startGeoms_.size(); ++i) {
            els[i]->left = round2(startGeoms_[i].x() + dx, 0.1);
            els[i]->top = round2(startGeoms_[i].y() + dy, 0.1);
        }
    } else if (drag_ == Drag::Resize) {
        double l = startGeom_.left, t = startGeom_.top, r = l + startGeom_.width, b = t + startGeom_.height;
        if (handle_ == 0 || handle_ == 6 || handle_ == 7) l += dx;
        if (handle_ == 2 || handle_ == 3 || handle_ == 4) r += dx;
        if (handle_ == 0 || handle_ == 1 || handle_ == 2) t += dy;
        if (handle_ == 4 || handle_ == 5 || handle_ == 6) b += dy;
        el->left = round2(std::min(l, r), 0.1);
        el->top = round2(std::min(t, b), 0.1);
        el->width = round2(std::abs(r - l), 0.1);
        el->height = round2(std::abs(b - t), 0.1);
    }
    d_->changed();
    update();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (drag_ == Drag::Move) {
        // Dropped over another band: the element moves there.
        const QPoint px = e->position().toPoint();
        auto [entry, el] = hit(px);
        Q_UNUSED(el);
        if (entry >= 0 && entry != d_->selectedEntry() && !(d_->selectedElement()
                                                              && d_->selectedElement()->type == ElementType::SubReport))
            d_->moveToBand(d_->selectedEntry(), d_->selectedIndex(), entry);
    }
    if (drag_ != Drag::None)
        d_->refreshProperties();
    drag_ = Drag::None;
    handle_ = -1;
    d_->endGesture();
}

void DesignCanvas::keyPressEvent(QKeyEvent* e)
{
    Element* el = d_->selectedElement();
    if (e->key() == Qt::Key_Delete && el) {
        d_->deleteSelected();
        return;
    }
    if (el) {
        double step = e->modifiers() & Qt::ShiftModifier ? 1.0 : 0.1;
        double dx = 0, dy = 0;
        switch (e->key()) {
        case Qt::Key_Left: dx = -step; break;
        case Qt::Key_Right: dx = step; break;
        case Qt::Key_Up: dy = -step; break;
        case Qt::Key_Down: dy = step; break;
        default: break;
        }
        const bool moved = dx != 0 || dy != 0;
        for (Element* x : moved ? d_->selectedElements() : std::vector<Element*>()) {
            x->left = round2(x->left + dx, 0.001);
            x->top = round2(x->top + dy, 0.001);
        }
        if (moved) {
            d_->changed();
            d_->refreshProperties();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

// ---- designer -------------------------------------------------------------------------

Designer::Designer(Report* report, QWidget* parent) : QDialog(parent), report_(report), tpl_(report->layout())
{
    setWindowTitle(QStringLiteral("Hegemark - Reportdesigner"));
    setObjectName(QStringLiteral("Designer"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* lay = new QVBoxLayout(this);
    buildToolbar(lay);

    tabs_ = new QTabWidget(this);
    auto* designPage = new QWidget(tabs_);
    auto* dl = new QHBoxLayout(designPage);
    auto* split = new QSplitter(designPage);
    canvasScroll_ = new QScrollArea(split);
    canvasScroll_->setBackgroundRole(QPalette::Dark);
    canvas_ = new DesignCanvas(this);
    canvasScroll_->setWidget(canvas_);
    auto* propScroll = new QScrollArea(split);
    propScroll->setWidgetResizable(true);
    props_ = new QWidget(propScroll);
    props_->setObjectName(QStringLiteral("properties"));
    propForm_ = new QFormLayout(props_);
    propScroll->setWidget(props_);
    split->addWidget(canvasScroll_);
    split->addWidget(propScroll);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    propScroll->setMinimumWidth(300);
    split->setSizes({800, 340});
    dl->addWidget(split);
    tabs_->addTab(designPage, QStringLiteral("Entwurf"));
    auto* dataPage = new QWidget(tabs_);
    buildDataPage(dataPage);
    tabs_->addTab(dataPage, QStringLiteral("Daten"));
    lay->addWidget(tabs_, 1);

    buildBands();
    canvas_->relayout();
    refreshProperties();
    refreshDataPage();
    history_.reset(tpl_);
    resize(1100, 800);
}

Designer::~Designer() = default;

void Designer::buildToolbar(QVBoxLayout* lay)
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("designerToolbar"));
    auto act = [&](const QString& text, const char* name, auto fn) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    act(QStringLiteral("Speichern"), "actSave", [this] { save(); });
    act(QStringLiteral("Speichern unter..."), "actSaveAs", [this] { saveAs(); });
    act(QStringLiteral("Vorschau"), "actPreview", [this] { previewReport(); });
    bar->addSeparator();
    act(QStringLiteral("Rückgängig"), "actUndo", [this] { undo(); })->setShortcut(QKeySequence::Undo);
    act(QStringLiteral("Wiederholen"), "actRedo", [this] { redo(); })->setShortcut(QKeySequence::Redo);
    act(QStringLiteral("Kopieren"), "actCopy", [this] { copySelection(); })->setShortcut(QKeySequence::Copy);
    act(QStringLiteral("Einfügen"), "actPaste", [this] { paste(); })->setShortcut(QKeySequence::Paste);
    auto* alignBtn = new QToolButton(bar);
    alignBtn->setText(QStringLiteral("Ausrichten"));
    alignBtn->setObjectName(QStringLiteral("alignButton"));
    alignBtn->setPopupMode(QToolButton::InstantPopup);
    auto* alignMenu = new QMenu(alignBtn);
    const std::pair<AlignMode, QString> aligns[] = {
        {AlignMode::Left, QStringLiteral("Links bündig")},      {AlignMode::Right, QStringLiteral("Rechts bündig")},
        {AlignMode::Top, QStringLiteral("Oben bündig")},        {AlignMode::Bottom, QStringLiteral("Unten bündig")},
        {AlignMode::SameWidth, QStringLiteral("Gleiche Breite")}, {AlignMode::SameHeight, QStringLiteral("Gleiche Höhe")},
    };
    for (const auto& [mode, text] : aligns) {
        AlignMode m = mode;
        connect(alignMenu->addAction(text), &QAction::triggered, this, [this, m] { align(m); });
    }
    alignBtn->setMenu(alignMenu);
    bar->addWidget(alignBtn);
    act(QStringLiteral("Löschen"), "actDelete", [this] { deleteSelected(); });
    // The elements to insert get a row of their own, so everything fits at the default size.
    lay->addWidget(bar);
    bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("elementToolbar"));
    const ElementType types[] = {ElementType::Label, ElementType::Field, ElementType::Calc, ElementType::System,
                                 ElementType::Line, ElementType::Rectangle, ElementType::CheckBox,
                                 ElementType::Memo, ElementType::Picture, ElementType::SubReport};
    for (ElementType t : types) {
        QAction* a = bar->addAction(typeCaption(t));
        a->setObjectName(QStringLiteral("actAdd_") + elementTypeName(t));
        a->setToolTip(typeCaption(t) + QStringLiteral(" einfügen: danach in ein Band klicken"));
        connect(a, &QAction::triggered, this, [this, t] { canvas_->armInsert(t); });
    }
    bar->addSeparator();
    auto* bandsBtn = new QToolButton(bar);
    bandsBtn->setText(QStringLiteral("Bänder"));
    bandsBtn->setObjectName(QStringLiteral("bandsButton"));
    bandsBtn->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(bandsBtn);
    const std::pair<BandEntry::Kind, QString> kinds[] = {
        {BandEntry::Title, QStringLiteral("Titel")},          {BandEntry::PageHeader, QStringLiteral("Seitenkopf")},
        {BandEntry::Detail, QStringLiteral("Detail")},        {BandEntry::Summary, QStringLiteral("Zusammenfassung")},
        {BandEntry::PageFooter, QStringLiteral("Seitenfuß")},
    };
    for (const auto& [kind, text] : kinds) {
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        BandEntry::Kind k = kind;
        connect(menu, &QMenu::aboutToShow, a, [this, a, k] {
            const Band* b = k == BandEntry::Title ? &tpl_.title
                            : k == BandEntry::PageHeader ? &tpl_.pageHeader
                            : k == BandEntry::Detail ? &tpl_.detail
                            : k == BandEntry::Summary ? &tpl_.summary : &tpl_.pageFooter;
            a->setChecked(b->enabled);
        });
        connect(a, &QAction::triggered, this, [this, k](bool on) { setBandEnabled(k, on); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Gruppe hinzufügen...")), &QAction::triggered, this, [this] {
        QString field;
        if (ui::dialogs().input(QStringLiteral("Gruppe hinzufügen"), QStringLiteral("Gruppenfeld:"), &field)
            && !field.trimmed().isEmpty())
            addGroup(field.trimmed());
    });
    connect(menu->addAction(QStringLiteral("Gruppe entfernen")), &QAction::triggered, this, [this] {
        if (selEntry_ >= 0 && bands_[selEntry_].group >= 0)
            removeGroup(bands_[selEntry_].group);
        else
            ui::dialogs().message(QStringLiteral("Bitte wählen Sie zuerst den Kopf oder Fuß der Gruppe aus."));
    });
    bandsBtn->setMenu(menu);
    bar->addWidget(bandsBtn);
    bar->addSeparator();
    auto* zoom = new QComboBox(bar);
    zoom->setObjectName(QStringLiteral("zoomBox"));
    zoom->addItems({QStringLiteral("50 %"), QStringLiteral("75 %"), QStringLiteral("100 %"),
                    QStringLiteral("150 %"), QStringLiteral("200 %")});
    zoom->setCurrentText(QStringLiteral("100 %"));
    connect(zoom, &QComboBox::currentTextChanged, this, [this](QString t) {
        t.remove(u'%');
        canvas_->setZoom(t.trimmed().toDouble() / 100.0);
    });
    bar->addWidget(zoom);
    bar->addSeparator();
    act(QStringLiteral("Schliessen"), "actClose", [this] { close(); });
    lay->addWidget(bar);
}

void Designer::buildBands()
{
    bands_.clear();
    std::function<void(BandEntry::Kind, Band*, const QString&, int, Element*)> add;
    // A band, then the bands of the sub-reports placed in it, nested ones below theirs.
    add = [&](BandEntry::Kind k, Band* b, const QString& cap, int group, Element* owner) {
        if (!b->enabled)
            return;
        bands_.push_back({k, b, group, owner, cap});
        for (Element& e : b->elements)
            if (e.type == ElementType::SubReport && e.sub) {
                QString p = e.sub->pipeline;
                add(BandEntry::SubHeader, &e.sub->header, QStringLiteral("Unterbericht-Kopf: ") + p, -1, &e);
                add(BandEntry::SubDetail, &e.sub->detail, QStringLiteral("Unterbericht-Detail: ") + p, -1, &e);
                add(BandEntry::SubSummary, &e.sub->summary, QStringLiteral("Unterbericht-Summe: ") + p, -1, &e);
            }
    };
    add(BandEntry::PageHeader, &tpl_.pageHeader, QStringLiteral("Seitenkopf"), -1, nullptr);
    add(BandEntry::Title, &tpl_.title, QStringLiteral("Titel"), -1, nullptr);
    for (int g = 0; g < int(tpl_.groups.size()); ++g)
        add(BandEntry::GroupHeader, &tpl_.groups[g].header,
            QStringLiteral("Gruppenkopf: ") + tpl_.groups[g].breakField, g, nullptr);
    add(BandEntry::Detail, &tpl_.detail, QStringLiteral("Detail"), -1, nullptr);
    for (int g = int(tpl_.groups.size()) - 1; g >= 0; --g)
        add(BandEntry::GroupFooter, &tpl_.groups[g].footer,
            QStringLiteral("Gruppenfuß: ") + tpl_.groups[g].breakField, g, nullptr);
    add(BandEntry::Summary, &tpl_.summary, QStringLiteral("Zusammenfassung"), -1, nullptr);
    add(BandEntry::PageFooter, &tpl_.pageFooter, QStringLiteral("Seitenfuß"), -1, nullptr);
}

int Designer::bandIndex(const Band* b) const
{
    for (int i = 0; i < int(bands_.size()); ++i)
        if (bands_[i].band == b)
            return i;
    return -1;
}

void Designer::select(int entry, int element)
{
    if (entry < 0 || entry >= int(bands_.size()))
        entry = element = -1;
    else if (element >= int(bands_[entry].band->elements.size()))
        element = -1;
    selEntry_ = entry;
    selElement_ = element;
    extra_.clear();
    canvas_->update();
    refreshProperties();
}

void Designer::toggleSelect(int entry, int element)
{
    if (entry < 0 || element < 0 || entry != selEntry_ || selElement_ < 0) {
        select(entry, element);
        return;
    }
    auto it = std::find(extra_.begin(), extra_.end(), element);
    if (it != extra_.end()) {
        extra_.erase(it);
    } else if (element == selElement_) {
        if (extra_.empty())
            return;
        selElement_ = extra_.front();
        extra_.erase(extra_.begin());
    } else {
        extra_.push_back(element);
    }
    canvas_->update();
    refreshProperties();
}

std::vector<Element*> Designer::selectedElements() const
{
    std::vector<Element*> out;
    Element* first = selectedElement();
    if (!first)
        return out;
    out.push_back(first);
    auto& els = bands_[selEntry_].band->elements;
    for (int k : extra_)
        if (k >= 0 && k < int(els.size()))
            out.push_back(&els[k]);
    return out;
}

void Designer::beginGesture()
{
    ++gesture_;
}

void Designer::endGesture()
{
    if (gesture_ > 0 && --gesture_ == 0 && gestureChanged_) {
        gestureChanged_ = false;
        history_.record(tpl_);
    }
}

void Designer::showState(const Template& t)
{
    tpl_ = t;
    modified_ = true;
    selEntry_ = selElement_ = -1;
    extra_.clear();
    buildBands();
    canvas_->relayout();
    sqlIndex_ = -1;
    refreshDataPage();
    select(-1, -1);
}

void Designer::undo()
{
    storeSqlPipeline();
    if (history_.canUndo())
        showState(history_.undo());
}

void Designer::redo()
{
    if (history_.canRedo())
        showState(history_.redo());
}

// Copies are kept for the designer's whole session, so they paste into another report too.
static std::vector<Element>& clipboard()
{
    static std::vector<Element> clip;
    return clip;
}

void Designer::copySelection()
{
    std::vector<Element> copies;
    for (Element* e : selectedElements())
        copies.push_back(*e);
    if (copies.empty())
        return;
    clipboard() = std::move(copies);
    pasteCount_ = 0;
}

void Designer::paste()
{
    if (clipboard().empty())
        return;
    int entry = selEntry_ >= 0 ? selEntry_ : bandIndex(&tpl_.detail);
    if (entry < 0)
        return;
    Band* b = bands_[entry].band;
    const int first = int(b->elements.size());
    for (Element& e : pastedCopies(clipboard(), ++pasteCount_))
        b->elements.push_back(std::move(e));
    changed(true);
    select(bandIndex(b), first);
    for (int k = first + 1; k < int(b->elements.size()); ++k)
        extra_.push_back(k);
    canvas_->update();
}

void Designer::align(AlignMode mode)
{
    const auto els = selectedElements();
    if (els.size() < 2)
        return;
    alignElements(els, mode);
    changed();
    refreshProperties();
}

Element* Designer::selectedElement() const
{
    if (selEntry_ < 0 || selElement_ < 0 || selEntry_ >= int(bands_.size()))
        return nullptr;
    auto& els = bands_[selEntry_].band->elements;
    return selElement_ < int(els.size()) ? &els[selElement_] : nullptr;
}

Element& Designer::addElement(ElementType type, int entry, QPointF posMm)
{
    Band* b = bands_.at(entry).band;
    Element e = defaultElement(type);
    e.left = posMm.x();
    e.top = posMm.y();
    int n = 1;
    auto taken = [&](const QString& name) {
        for (const BandEntry& be : bands_)
            for (const Element& x : be.band->elements)
                if (x.name == name)
                    return true;
        return false;
    };
    while (taken(typeCaption(type) + QString::number(n)))
        ++n;
    e.name = typeCaption(type) + QString::number(n);
    b->elements.push_back(std::move(e));
    int idx = int(b->elements.size()) - 1;
    const bool structural = type == ElementType::SubReport;
    changed(structural);
    select(bandIndex(b), idx);
    return b->elements[idx];
}

void Designer::deleteSelected()
{
    if (!selectedElement())
        return;
    Band* b = bands_[selEntry_].band;
    std::vector<int> gone = extra_;
    gone.push_back(selElement_);
    std::sort(gone.rbegin(), gone.rend());
    for (int k : gone)
        b->elements.erase(b->elements.begin() + k);
    selElement_ = -1;
    extra_.clear();
    changed(true);
    select(bandIndex(b), -1);
}

int Designer::moveToBand(int from, int element, int to)
{
    Band* src = bands_.at(from).band;
    Band* dst = bands_.at(to).band;
    Element e = src->elements.at(element);
    // Keep the element where it stands on the canvas.
    QRectF r = canvas_->elementRect(from, element);
    QPointF mm = canvas_->toMm(to, r.topLeft().toPoint());
    e.left = std::max(0.0, round2(mm.x(), 0.1));
    e.top = std::max(0.0, round2(mm.y(), 0.1));
    src->elements.erase(src->elements.begin() + element);
    dst->elements.push_back(std::move(e));
    int idx = int(dst->elements.size()) - 1;
    changed(true);
    select(bandIndex(dst), idx);
    return idx;
}

void Designer::setBandEnabled(BandEntry::Kind kind, bool on)
{
    Band* b = kind == BandEntry::Title ? &tpl_.title
              : kind == BandEntry::PageHeader ? &tpl_.pageHeader
              : kind == BandEntry::Detail ? &tpl_.detail
              : kind == BandEntry::Summary ? &tpl_.summary
              : kind == BandEntry::PageFooter ? &tpl_.pageFooter : nullptr;
    if (!b || b->enabled == on)
        return;
    b->enabled = on;
    if (on && b->height <= 0)
        b->height = 10;
    selEntry_ = selElement_ = -1;
    changed(true);
    select(on ? bandIndex(b) : -1, -1);
}

void Designer::addGroup(const QString& breakField)
{
    Group g;
    g.breakField = breakField;
    g.header.enabled = true;
    g.header.height = 6;
    g.footer.enabled = true;
    g.footer.height = 6;
    tpl_.groups.push_back(std::move(g));
    selEntry_ = selElement_ = -1;
    changed(true);
    select(bandIndex(&tpl_.groups.back().header), -1);
}

void Designer::removeGroup(int group)
{
    if (group < 0 || group >= int(tpl_.groups.size()))
        return;
    tpl_.groups.erase(tpl_.groups.begin() + group);
    selEntry_ = selElement_ = -1;
    changed(true);
    select(-1, -1);
}

void Designer::changed(bool structure)
{
    modified_ = true;
    if (gesture_ > 0)
        gestureChanged_ = true;
    else
        history_.record(tpl_);
    if (structure) {
        // Remember the selection by band address; the list is rebuilt.
        const Band* sel = selEntry_ >= 0 && selEntry_ < int(bands_.size()) ? bands_[selEntry_].band : nullptr;
        buildBands();
        selEntry_ = sel ? bandIndex(sel) : -1;
        if (selEntry_ < 0)
            selElement_ = -1;
    }
    canvas_->relayout();
}

QStringList Designer::pipelineNames() const
{
    QStringList out = report_->pipelineNames();
    for (const auto& sp : tpl_.sqlPipelines)
        if (!out.contains(sp.name, Qt::CaseInsensitive))
            out << sp.name;
    return out;
}

QStringList Designer::fieldNames(const QString& pipeline) const
{
    QStringList out;
    if (pipeline.isEmpty())
        return out;
    try {
        if (const SqlPipeline* sp = tpl_.sqlPipeline(pipeline)) {
            if (!report_->connection())
                return out;
            // The SQL's columns, read without asking search values.
            QVariantMap params;
            for (const auto& p : sp->params)
                params.insert(p.name, p.value);
            ui::DialogProgress progress;
            ui::ProgressScope scope(progress, QStringLiteral("Die Felder der Abfrage werden ermittelt …"));
            auto pl = sqlPipeline(sp->name, report_->connection(), sp->sql, params, sqlRun(tpl_, &progress));
            for (const auto& f : pl->fields())
                out << f.name;
            return out;
        }
        if (Pipeline* p = report_->pipeline(pipeline))
            for (const auto& f : p->fields())
                out << f.name;
    } catch (const std::exception&) {
        // A query that does not run yet offers no fields; the user may type them.
    }
    return out;
}

QString Designer::bandPipeline(int entry) const
{
    if (entry >= 0 && entry < int(bands_.size()) && bands_[entry].owner && bands_[entry].owner->sub)
        return bands_[entry].owner->sub->pipeline;
    return tpl_.pipeline;
}

// ---- property panel -------------------------------------------------------------------

void Designer::refreshProperties()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    while (propForm_->rowCount() > 0)
        propForm_->removeRow(0);
    refreshing_ = false;

    auto upd = [this](bool structure = false) { changed(structure); };
    auto addText = [&](const QString& label, const char* name, const QString& value, std::function<void(const QString&)> set) {
        auto* w = new QLineEdit(value, props_);
        w->setObjectName(QLatin1String(name));
        connect(w, &QLineEdit::textEdited, this, [set, upd](const QString& v) { set(v); upd(); });
        propForm_->addRow(label, w);
        return w;
    };
    auto addNum = [&](const QString& label, const char* name, double value, int decimals, ValueRange range,
                      std::function<void(double)> set) {
        auto* w = new QDoubleSpinBox(props_);
        w->setObjectName(QLatin1String(name));
        w->setDecimals(decimals);
        w->setRange(range.min, range.max);
        w->setValue(value);
        w->setLocale(QLocale(QLocale::German, QLocale::Germany));
        connect(w, &QDoubleSpinBox::valueChanged, this, [set, upd](double v) { set(v); upd(); });
        propForm_->addRow(label, w);
        return w;
    };
    auto addCheck = [&](const QString& label, const char* name, bool value, std::function<void(bool)> set) {
        auto* w = new QCheckBox(props_);
        w->setObjectName(QLatin1String(name));
        w->setChecked(value);
        connect(w, &QCheckBox::toggled, this, [set, upd](bool v) { set(v); upd(); });
        propForm_->addRow(label, w);
        return w;
    };
    auto addCombo = [&](const QString& label, const char* name, const QList<std::pair<QString, QString>>& items,
                        const QString& current, bool editable, std::function<void(const QString&)> set) {
        auto* w = new QComboBox(props_);
        w->setObjectName(QLatin1String(name));
        w->setEditable(editable);
        for (const auto& [text, value] : items)
            w->addItem(text, value);
        int i = w->findData(current);
        if (i >= 0)
            w->setCurrentIndex(i);
        else if (editable)
            w->setEditText(current);
        auto apply = [w, set, upd](const QString&) {
            QString v = w->currentIndex() >= 0 && w->itemText(w->currentIndex()) == w->currentText()
                            ? w->currentData().toString()
                            : w->currentText();
            set(v);
            upd();
        };
        if (editable)
            connect(w, &QComboBox::currentTextChanged, this, apply);
        else
            connect(w, &QComboBox::currentIndexChanged, this, [apply](int) { apply(QString()); });
        propForm_->addRow(label, w);
        return w;
    };
    auto addColor = [&](const QString& label, const char* name, const QColor& value, bool allowNone,
                        std::function<void(const QColor&)> set) {
        auto* w = new QPushButton(value.isValid() ? value.name() : QStringLiteral("transparent"), props_);
        w->setObjectName(QLatin1String(name));
        connect(w, &QPushButton::clicked, this, [this, w, value, allowNone, set, upd] {
            QColor c = QColorDialog::getColor(value.isValid() ? value : Qt::white, this, QStringLiteral("Farbe"),
                                              QColorDialog::ShowAlphaChannel);
            if (!c.isValid()) {
                if (!allowNone)
                    return;
            }
            set(c);
            w->setText(c.isValid() ? c.name() : QStringLiteral("transparent"));
            upd();
        });
        propForm_->addRow(label, w);
        return w;
    };
    auto pipelineItems = [&]() {
        QList<std::pair<QString, QString>> items{{QStringLiteral("(Band)"), QString()}};
        for (const QString& p : pipelineNames())
            items.append({p, p});
        return items;
    };
    auto fieldItems = [&](const QString& pipeline) {
        QList<std::pair<QString, QString>> items{{QString(), QString()}};
        for (const QString& f : fieldNames(pipeline))
            items.append({f, f});
        return items;
    };

    Element* e = selectedElement();
    if (!e && selEntry_ < 0) {
        // The report itself: page, data and output.
        propForm_->addRow(new QLabel(QStringLiteral("<b>Bericht</b>"), props_));
        addText(QStringLiteral("Name"), "propReportName", tpl_.name, [this](const QString& v) { tpl_.name = v; });
        QList<std::pair<QString, QString>> pls{{QStringLiteral("(keine)"), QString()}};
        for (const QString& p : pipelineNames())
            pls.append({p, p});
        addCombo(QStringLiteral("Datenquelle"), "propReportPipeline", pls, tpl_.pipeline, false,
                 [this](const QString& v) { tpl_.pipeline = v; });
        addNum(QStringLiteral("Seitenbreite (mm)"), "propPageWidth", tpl_.page.width, 3, limits::PageSize,
               [this](double v) { tpl_.page.width = v; });
        addNum(QStringLiteral("Seitenhöhe (mm)"), "propPageHeight", tpl_.page.height, 3, limits::PageSize,
               [this](double v) { tpl_.page.height = v; });
        addCheck(QStringLiteral("Querformat"), "propLandscape", tpl_.page.landscape, [this](bool v) {
            if (v != (tpl_.page.width > tpl_.page.height))
                std::swap(tpl_.page.width, tpl_.page.height);
            tpl_.page.landscape = v;
            QMetaObject::invokeMethod(this, &Designer::refreshProperties, Qt::QueuedConnection);
        });
        addNum(QStringLiteral("Rand links (mm)"), "propMarginLeft", tpl_.page.marginLeft, 3, limits::Margin,
               [this](double v) { tpl_.page.marginLeft = v; });
        addNum(QStringLiteral("Rand oben (mm)"), "propMarginTop", tpl_.page.marginTop, 3, limits::Margin,
               [this](double v) { tpl_.page.marginTop = v; });
        addNum(QStringLiteral("Rand rechts (mm)"), "propMarginRight", tpl_.page.marginRight, 3, limits::Margin,
               [this](double v) { tpl_.page.marginRight = v; });
        addNum(QStringLiteral("Rand unten (mm)"), "propMarginBottom", tpl_.page.marginBottom, 3, limits::Margin,
               [this](double v) { tpl_.page.marginBottom = v; });
        auto* cols = new QSpinBox(props_);
        cols->setObjectName(QStringLiteral("propColumns"));
        cols->setRange(int(limits::Columns.min), int(limits::Columns.max));
        cols->setValue(tpl_.page.columns);
        connect(cols, &QSpinBox::valueChanged, this, [this, upd](int v) { tpl_.page.columns = v; upd(); });
        propForm_->addRow(QStringLiteral("Spalten"), cols);
        addNum(QStringLiteral("Spaltenbreite (mm)"), "propColumnWidth", tpl_.page.columnWidth, 3, limits::ColumnWidth,
               [this](double v) { tpl_.page.columnWidth = v; });
        addNum(QStringLiteral("Spaltenabstand (mm)"), "propColumnGap", tpl_.page.columnGap, 3, limits::ColumnGap,
               [this](double v) { tpl_.page.columnGap = v; });
        addCombo(QStringLiteral("Ausgabe"), "propDevice",
                 {{QStringLiteral("Bildschirm"), QStringLiteral("Screen")},
                  {QStringLiteral("Drucker"), QStringLiteral("Printer")},
                  {QStringLiteral("PDF-Datei"), QStringLiteral("PDFFile")}},
                 tpl_.device, false, [this](const QString& v) { tpl_.device = v; });
        addText(QStringLiteral("PDF-Datei"), "propPdfFile", tpl_.pdfFile, [this](const QString& v) { tpl_.pdfFile = v; });
        return;
    }
    if (!e) {
        const BandEntry& b = bands_[selEntry_];
        propForm_->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(b.caption.toHtmlEscaped()), props_));
        Band* band = b.band;
        addNum(QStringLiteral("Höhe (mm)"), "propBandHeight", band->height, 3, limits::BandHeight,
               [band](double v) { band->height = v; });
        if (b.group >= 0) {
            int g = b.group;
            addCombo(QStringLiteral("Gruppenfeld"), "propBreakField", fieldItems(tpl_.pipeline),
                     tpl_.groups[g].breakField, true, [this, g](const QString& v) {
                         tpl_.groups[g].breakField = v;
                         QMetaObject::invokeMethod(this, [this] { changed(true); }, Qt::QueuedConnection);
                     });
            addCheck(QStringLiteral("Neue Seite je Gruppe"), "propNewPage", tpl_.groups[g].newPage,
                     [this, g](bool v) { tpl_.groups[g].newPage = v; });
        }
        return;
    }

    const int entry = selEntry_, index = selElement_;
    auto el = [this, entry, index]() -> Element& { return bands_[entry].band->elements[index]; };
    propForm_->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(typeCaption(e->type)), props_));
    addText(QStringLiteral("Name"), "propName", e->name, [el](const QString& v) { el().name = v; });
    const ElementType t = e->type;
    if (t == ElementType::Label)
        addText(QStringLiteral("Text"), "propText", e->text, [el](const QString& v) { el().text = v; });
    if (t == ElementType::Memo) {
        auto* w = new QPlainTextEdit(e->text, props_);
        w->setObjectName(QStringLiteral("propText"));
        w->setMaximumHeight(80);
        connect(w, &QPlainTextEdit::textChanged, this, [w, el, upd] { el().text = w->toPlainText(); upd(); });
        propForm_->addRow(QStringLiteral("Text"), w);
    }
    const bool bound = t == ElementType::Field || t == ElementType::Calc || t == ElementType::CheckBox
                       || t == ElementType::Memo || t == ElementType::Picture;
    if (bound) {
        QString pl = e->pipeline.isEmpty() ? bandPipeline(entry) : e->pipeline;
        addCombo(QStringLiteral("Datenquelle"), "propPipeline", pipelineItems(), e->pipeline, false,
                 [this, el](const QString& v) {
                     el().pipeline = v;
                     QMetaObject::invokeMethod(this, &Designer::refreshProperties, Qt::QueuedConnection);
                 });
        addCombo(QStringLiteral("Feld"), "propField", fieldItems(pl), e->field, true,
                 [el](const QString& v) { el().field = v; });
    }
    if (t == ElementType::SubReport && e->sub) {
        SubReport* sub = e->sub.get();
        QList<std::pair<QString, QString>> pls;
        for (const QString& p : pipelineNames())
            pls.append({p, p});
        addCombo(QStringLiteral("Datenquelle"), "propSubPipeline", pls, sub->pipeline, true,
                 [this, sub](const QString& v) {
                     sub->pipeline = v;
                     QMetaObject::invokeMethod(this, [this] { changed(true); refreshProperties(); }, Qt::QueuedConnection);
                 });
        addCombo(QStringLiteral("Feld im Bericht"), "propMasterField", fieldItems(tpl_.pipeline), sub->masterField, true,
                 [sub](const QString& v) { sub->masterField = v; });
        addCombo(QStringLiteral("Feld im Unterbericht"), "propDetailField", fieldItems(sub->pipeline), sub->detailField,
                 true, [sub](const QString& v) { sub->detailField = v; });
        for (auto [band, label, name] : {std::tuple{&sub->header, QStringLiteral("Kopf"), "propSubHeader"},
                                         std::tuple{&sub->summary, QStringLiteral("Summe"), "propSubSummary"}}) {
            Band* bp = band;
            addCheck(label, name, bp->enabled, [this, bp](bool v) {
                bp->enabled = v;
                if (v && bp->height <= 0)
                    bp->height = 5;
                QMetaObject::invokeMethod(this, [this] { changed(true); }, Qt::QueuedConnection);
            });
        }
    }
    if (t == ElementType::Calc)
        addCombo(QStringLiteral("Berechnung"), "propCalc",
                 {{QStringLiteral("Summe"), QStringLiteral("sum")}, {QStringLiteral("Anzahl"), QStringLiteral("count")}},
                 e->calc == CalcFunction::Count ? QStringLiteral("count") : QStringLiteral("sum"), false,
                 [el](const QString& v) { el().calc = v == QLatin1String("count") ? CalcFunction::Count : CalcFunction::Sum; });
    if (t == ElementType::System) {
        QList<std::pair<QString, QString>> vars;
        for (SystemVariable v : {SystemVariable::PrintDate, SystemVariable::PrintTime, SystemVariable::PrintDateTime,
                                 SystemVariable::PageNumber, SystemVariable::PageCount, SystemVariable::PageNofM})
            vars.append({variableCaption(v), systemVariableName(v)});
        addCombo(QStringLiteral("Variable"), "propVariable", vars, systemVariableName(e->variable), false,
                 [el](const QString& v) {
                     if (auto sv = systemVariableFromName(v))
                         el().variable = *sv;
                 });
    }
    const bool textual = t == ElementType::Label || t == ElementType::Field || t == ElementType::Calc
                         || t == ElementType::System || t == ElementType::Memo;
    if (t == ElementType::Field || t == ElementType::Calc || t == ElementType::System)
        addCombo(QStringLiteral("Format"), "propFormat",
                 {{QString(), QString()},
                  {QStringLiteral("#,0;-#,0"), QStringLiteral("#,0;-#,0")},
                  {QStringLiteral("###,###.##"), QStringLiteral("###,###.##")},
                  {QStringLiteral("#,##0.00"), QStringLiteral("#,##0.00")},
                  {QStringLiteral("#,##0.00 €"), QStringLiteral("#,##0.00 €")},
                  {QStringLiteral("dd.mm.yyyy"), QStringLiteral("dd.mm.yyyy")}},
                 e->format, true, [el](const QString& v) { el().format = v; });
    if (textual) {
        QList<std::pair<QString, QString>> fams;
        QStringList names{QStringLiteral("Arial"), QStringLiteral("Times New Roman"), QStringLiteral("Courier New"),
                          QStringLiteral("MS Sans Serif")};
        for (const QString& f : QFontDatabase::families())
            if (!names.contains(f))
                names << f;
        for (const QString& f : names)
            fams.append({f, f});
        addCombo(QStringLiteral("Schrift"), "propFontFamily", fams, e->font.family, true,
                 [el](const QString& v) { if (!v.isEmpty()) el().font.family = v; });
        addNum(QStringLiteral("Schriftgröße (pt)"), "propFontSize", e->font.size, 1, limits::FontSize,
               [el](double v) { el().font.size = v; });
        addCheck(QStringLiteral("Fett"), "propBold", e->font.bold, [el](bool v) { el().font.bold = v; });
        addCheck(QStringLiteral("Kursiv"), "propItalic", e->font.italic, [el](bool v) { el().font.italic = v; });
        addCheck(QStringLiteral("Unterstrichen"), "propUnderline", e->font.underline,
                 [el](bool v) { el().font.underline = v; });
        addCombo(QStringLiteral("Ausrichtung"), "propAlign",
                 {{QStringLiteral("Links"), QStringLiteral("left")},
                  {QStringLiteral("Zentriert"), QStringLiteral("center")},
                  {QStringLiteral("Rechts"), QStringLiteral("right")}},
                 e->align == Align::Right ? QStringLiteral("right") : e->align == Align::Center ? QStringLiteral("center") : QStringLiteral("left"),
                 false, [el](const QString& v) {
                     el().align = v == QLatin1String("right") ? Align::Right : v == QLatin1String("center") ? Align::Center : Align::Left;
                 });
        addColor(QStringLiteral("Farbe"), "propColor", e->color, false, [el](const QColor& c) { el().color = c; });
        addColor(QStringLiteral("Hintergrund"), "propBackground", e->background, true,
                 [el](const QColor& c) { el().background = c; });
        if (t != ElementType::Memo)
            addCheck(QStringLiteral("Zeilenumbruch"), "propWordWrap", e->wordWrap, [el](bool v) { el().wordWrap = v; });
        addCheck(QStringLiteral("Automatische Breite"), "propAutoSize", e->autoSize, [el](bool v) { el().autoSize = v; });
        if (t == ElementType::Memo || t == ElementType::Field)
            addCheck(QStringLiteral("Band dehnen"), "propStretch", e->stretch, [el](bool v) { el().stretch = v; });
    }
    if (t == ElementType::Line || t == ElementType::Rectangle || t == ElementType::CheckBox) {
        addNum(QStringLiteral("Linienstärke (pt)"), "propWeight", e->weight, 2, limits::LineWeight, [el](double v) { el().weight = v; });
        addColor(QStringLiteral("Farbe"), "propColor", e->color, false, [el](const QColor& c) { el().color = c; });
    }
    if (t == ElementType::Line)
        addCombo(QStringLiteral("Richtung"), "propOrientation",
                 {{QStringLiteral("waagerecht"), QStringLiteral("horizontal")},
                  {QStringLiteral("senkrecht"), QStringLiteral("vertical")}},
                 e->vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"), false,
                 [el](const QString& v) { el().vertical = v == QLatin1String("vertical"); });
    if (t == ElementType::Rectangle)
        addColor(QStringLiteral("Füllung"), "propFill", e->fill, true, [el](const QColor& c) { el().fill = c; });
    if (t == ElementType::CheckBox)
        addNum(QStringLiteral("Kästchengröße (mm)"), "propBoxSize", e->boxSize, 3, limits::BoxSize,
               [el](double v) { el().boxSize = v; });
    if (t == ElementType::Picture) {
        addText(QStringLiteral("Datei"), "propFile", e->file, [el](const QString& v) { el().file = v; });
        addCheck(QStringLiteral("Seitenverhältnis beibehalten"), "propKeepAspect", e->keepAspect,
                 [el](bool v) { el().keepAspect = v; });
    }
    addNum(QStringLiteral("Links (mm)"), "propLeft", e->left, 3, limits::Position, [el](double v) { el().left = v; });
    addNum(QStringLiteral("Oben (mm)"), "propTop", e->top, 3, limits::Position, [el](double v) { el().top = v; });
    addNum(QStringLiteral("Breite (mm)"), "propWidth", e->width, 3, limits::Size, [el](double v) { el().width = v; });
    addNum(QStringLiteral("Höhe (mm)"), "propHeight", e->height, 3, limits::Size, [el](double v) { el().height = v; });
}

// ---- data page ------------------------------------------------------------------------

void Designer::buildDataPage(QWidget* page)
{
    auto* lay = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    sqlList_ = new QListWidget(page);
    sqlList_->setObjectName(QStringLiteral("sqlList"));
    left->addWidget(new QLabel(QStringLiteral("Abfragen des Berichts"), page));
    left->addWidget(sqlList_, 1);
    auto* add = new QPushButton(QStringLiteral("Neue Abfrage"), page);
    add->setObjectName(QStringLiteral("sqlAdd"));
    auto* del = new QPushButton(QStringLiteral("Abfrage löschen"), page);
    del->setObjectName(QStringLiteral("sqlDelete"));
    left->addWidget(add);
    left->addWidget(del);
    lay->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    sqlName_ = new QLineEdit(page);
    sqlName_->setObjectName(QStringLiteral("sqlName"));
    form->addRow(QStringLiteral("Name der Datenquelle"), sqlName_);
    right->addLayout(form);
    right->addWidget(new QLabel(QStringLiteral("SQL"), page));
    sqlText_ = new QPlainTextEdit(page);
    sqlText_->setObjectName(QStringLiteral("sqlText"));
    right->addWidget(sqlText_, 2);
    auto* build = new QPushButton(QStringLiteral("Abfrage erstellen..."), page);
    build->setObjectName(QStringLiteral("sqlBuild"));
    right->addWidget(build);
    right->addWidget(new QLabel(QStringLiteral("Suchwerte (werden vor dem Druck abgefragt)"), page));
    paramTable_ = new QTableWidget(0, 5, page);
    paramTable_->setObjectName(QStringLiteral("paramTable"));
    paramTable_->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Beschriftung"),
                                            QStringLiteral("Typ"), QStringLiteral("Vorgabe"), QStringLiteral("Fragen")});
    paramTable_->horizontalHeader()->setStretchLastSection(true);
    right->addWidget(paramTable_, 1);
    lay->addLayout(right, 3);

    connect(sqlList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_)
            return;
        storeSqlPipeline();
        loadSqlPipeline(row);
    });
    connect(add, &QPushButton::clicked, this, [this] {
        storeSqlPipeline();
        SqlPipeline sp;
        int n = 1;
        while (tpl_.sqlPipeline(QStringLiteral("Abfrage%1").arg(n)))
            ++n;
        sp.name = QStringLiteral("Abfrage%1").arg(n);
        sp.sql = QStringLiteral("SELECT * FROM ");
        tpl_.sqlPipelines.push_back(sp);
        sqlIndex_ = -1;
        modified_ = true;
        refreshDataPage();
        sqlList_->setCurrentRow(int(tpl_.sqlPipelines.size()) - 1);
        // The new query is offered as a data source at once.
        refreshProperties();
    });
    connect(del, &QPushButton::clicked, this, [this] {
        int r = sqlList_->currentRow();
        if (r < 0 || r >= int(tpl_.sqlPipelines.size()))
            return;
        if (!ui::dialogs().question(QStringLiteral("Soll die Abfrage \"%1\" gelöscht werden?").arg(tpl_.sqlPipelines[r].name)))
            return;
        tpl_.sqlPipelines.erase(tpl_.sqlPipelines.begin() + r);
        sqlIndex_ = -1;
        modified_ = true;
        refreshDataPage();
        refreshProperties();
    });
    connect(build, &QPushButton::clicked, this, [this] {
        if (sqlIndex_ >= 0)
            editQuery(sqlIndex_);
    });
    connect(sqlText_, &QPlainTextEdit::textChanged, this, [this] {
        if (refreshing_ || sqlIndex_ < 0)
            return;
        modified_ = true;
        syncParamsFromSql();
    });
    connect(sqlName_, &QLineEdit::textEdited, this, [this] { modified_ = true; });
    connect(sqlName_, &QLineEdit::editingFinished, this, [this] {
        storeSqlPipeline();
        refreshProperties();
    });
    connect(paramTable_, &QTableWidget::cellChanged, this, [this] {
        if (!refreshing_)
            modified_ = true;
    });
}

void Designer::refreshDataPage()
{
    refreshing_ = true;
    sqlList_->clear();
    for (const auto& sp : tpl_.sqlPipelines)
        sqlList_->addItem(sp.name);
    refreshing_ = false;
    loadSqlPipeline(tpl_.sqlPipelines.empty() ? -1 : std::clamp(sqlIndex_, 0, int(tpl_.sqlPipelines.size()) - 1));
}

void Designer::loadSqlPipeline(int index)
{
    refreshing_ = true;
    sqlIndex_ = index >= 0 && index < int(tpl_.sqlPipelines.size()) ? index : -1;
    if (sqlIndex_ >= 0 && sqlList_->currentRow() != sqlIndex_)
        sqlList_->setCurrentRow(sqlIndex_);
    const SqlPipeline* sp = sqlIndex_ >= 0 ? &tpl_.sqlPipelines[sqlIndex_] : nullptr;
    sqlName_->setText(sp ? sp->name : QString());
    sqlText_->setPlainText(sp ? sp->sql : QString());
    sqlName_->setEnabled(sp);
    sqlText_->setEnabled(sp);
    paramTable_->setRowCount(sp ? int(sp->params.size()) : 0);
    if (sp) {
        for (int r = 0; r < int(sp->params.size()); ++r) {
            const SqlParam& p = sp->params[r];
            auto* name = new QTableWidgetItem(p.name);
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            paramTable_->setItem(r, 0, name);
            paramTable_->setItem(r, 1, new QTableWidgetItem(p.caption));
            auto* type = new QComboBox(paramTable_);
            type->addItem(QStringLiteral("Text"), QStringLiteral("text"));
            type->addItem(QStringLiteral("Zahl"), QStringLiteral("number"));
            type->addItem(QStringLiteral("Datum"), QStringLiteral("date"));
            type->setCurrentIndex(std::max(0, type->findData(p.type)));
            connect(type, &QComboBox::currentIndexChanged, this, [this] { modified_ = true; });
            paramTable_->setCellWidget(r, 2, type);
            paramTable_->setItem(r, 3, new QTableWidgetItem(p.value));
            auto* ask = new QTableWidgetItem;
            ask->setFlags(ask->flags() | Qt::ItemIsUserCheckable);
            ask->setCheckState(p.ask ? Qt::Checked : Qt::Unchecked);
            paramTable_->setItem(r, 4, ask);
        }
    }
    refreshing_ = false;
}

void Designer::storeSqlPipeline()
{
    if (sqlIndex_ < 0 || sqlIndex_ >= int(tpl_.sqlPipelines.size()))
        return;
    SqlPipeline& sp = tpl_.sqlPipelines[sqlIndex_];
    QString name = sqlName_->text().trimmed();
    if (!name.isEmpty() && name != sp.name) {
        // Elements and the report that named the pipeline follow the new name.
        const QString old = sp.name;
        if (tpl_.pipeline.compare(old, Qt::CaseInsensitive) == 0)
            tpl_.pipeline = name;
        for (BandEntry& b : bands_)
            for (Element& e : b.band->elements) {
                if (e.pipeline.compare(old, Qt::CaseInsensitive) == 0)
                    e.pipeline = name;
                if (e.sub && e.sub->pipeline.compare(old, Qt::CaseInsensitive) == 0)
                    e.sub->pipeline = name;
            }
        sp.name = name;
        if (QListWidgetItem* it = sqlList_->item(sqlIndex_))
            it->setText(name);
    }
    sp.sql = sqlText_->toPlainText();
    std::vector<SqlParam> params;
    for (int r = 0; r < paramTable_->rowCount(); ++r) {
        SqlParam p;
        p.name = paramTable_->item(r, 0) ? paramTable_->item(r, 0)->text() : QString();
        p.caption = paramTable_->item(r, 1) ? paramTable_->item(r, 1)->text() : p.name;
        if (auto* cb = qobject_cast<QComboBox*>(paramTable_->cellWidget(r, 2)))
            p.type = cb->currentData().toString();
        p.value = paramTable_->item(r, 3) ? paramTable_->item(r, 3)->text() : QString();
        p.ask = !paramTable_->item(r, 4) || paramTable_->item(r, 4)->checkState() == Qt::Checked;
        if (!p.name.isEmpty())
            params.push_back(p);
    }
    sp.params = params;
}

void Designer::syncParamsFromSql()
{
    // Named parameters of the text, outside quoted strings and names.
    static const QRegularExpression re(QStringLiteral("'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|:([A-Za-z_][A-Za-z0-9_]*)"));
    QStringList names;
    auto it = re.globalMatch(sqlText_->toPlainText());
    while (it.hasNext()) {
        auto m = it.next();
        if (m.hasCaptured(1) && !names.contains(m.captured(1), Qt::CaseInsensitive))
            names << m.captured(1);
    }
    storeSqlPipeline();
    SqlPipeline& sp = tpl_.sqlPipelines[sqlIndex_];
    std::vector<SqlParam> params;
    for (const QString& n : names) {
        auto old = std::find_if(sp.params.begin(), sp.params.end(),
                                [&](const SqlParam& p) { return p.name.compare(n, Qt::CaseInsensitive) == 0; });
        if (old != sp.params.end()) {
            params.push_back(*old);
        } else {
            SqlParam p;
            p.name = n;
            p.caption = n;
            params.push_back(p);
        }
    }
    bool same = params.size() == sp.params.size();
    for (size_t i = 0; same && i < params.size(); ++i)
        same = params[i].name == sp.params[i].name;
    if (same)
        return;
    sp.params = params;
    int keep = sqlIndex_;
    QTextCursor cursor = sqlText_->textCursor();
    int pos = cursor.position();
    loadSqlPipeline(keep);
    cursor.setPosition(std::min(pos, int(sqlText_->toPlainText().size())));
    sqlText_->setTextCursor(cursor);
}

void Designer::editQuery(int index)
{
    storeSqlPipeline();
    if (index < 0 || index >= int(tpl_.sqlPipelines.size()))
        return;
    DataDictionary dict;
    dict.load(report_->connection());
    SqlPipeline& sp = tpl_.sqlPipelines[index];
    QueryBuilder qb(dict, QuerySpec::fromJson(sp.builder), this);
    if (qb.exec() != QDialog::Accepted)
        return;
    QuerySpec spec = qb.spec();
    const QStringList unjoined = unjoinedTables(spec, dict);
    if (!unjoined.isEmpty() && !ui::dialogs().question(crossJoinQuestion(unjoined)))
        return;
    try {
        sp.sql = buildSql(spec, dict);
    } catch (const Error& e) {
        ui::dialogs().error(e.message());
        return;
    }
    sp.builder = spec.toJson();
    std::vector<SqlParam> params;
    for (const auto& c : spec.criteria) {
        SqlParam p;
        p.name = c.param.isEmpty() ? c.field : c.param;
        p.caption = c.caption.isEmpty() ? dict.fieldAlias(c.table, c.field) : c.caption;
        for (const auto& f : dict.fields(c.table))
            if (f.field.compare(c.field, Qt::CaseInsensitive) == 0
                && (f.dataType.contains(QLatin1String("date"), Qt::CaseInsensitive)))
                p.type = QStringLiteral("date");
        params.push_back(p);
    }
    sp.params = params;
    modified_ = true;
    loadSqlPipeline(index);
}

// ---- saving and preview ---------------------------------------------------------------

bool Designer::save()
{
    storeSqlPipeline();
    if (!report_->hasSaveTarget())
        return saveAs();
    Template keep = report_->layout();
    report_->setLayout(tpl_);
    try {
        report_->saveLayout();
    } catch (const std::exception& e) {
        report_->setLayout(keep);
        ui::dialogs().error(QString::fromUtf8(e.what()));
        return false;
    }
    modified_ = false;
    return true;
}

bool Designer::saveAs()
{
    storeSqlPipeline();
    QString file = ui::dialogs().saveFile(QStringLiteral("Berichtsvorlage speichern"), report_->templateFileName(),
                                          QStringLiteral("Berichtsvorlagen (*.rtm)"));
    if (file.isEmpty())
        return false;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".rtm");
    try {
        tpl_.save(file);
    } catch (const Error& e) {
        ui::dialogs().error(e.message());
        return false;
    }
    report_->setLayout(tpl_);
    if (!report_->hasSaveTarget())
        report_->setTemplateFileName(file);
    modified_ = false;
    return true;
}

void Designer::previewReport()
{
    storeSqlPipeline();
    Template keep = report_->layout();
    report_->setLayout(tpl_);
    Document doc;
    bool ok = false;
    try {
        ok = report_->build(&doc);
    } catch (const std::exception& e) {
        report_->setLayout(keep);
        ui::dialogs().error(QString::fromUtf8(e.what()));
        return;
    }
    if (ok)
        interaction().preview(*report_, doc, this);
    report_->setLayout(keep);
}

void Designer::done(int r)
{
    storeSqlPipeline();
    if (modified_) {
        switch (ui::dialogs().yesNoCancel(QStringLiteral("Sollen die Änderungen am Bericht gespeichert werden?"))) {
        case ui::Answer::Yes:
            if (!save())
                return;
            break;
        case ui::Answer::No:
            break;
        case ui::Answer::Cancel:
            return; // the designer stays open
        }
    }
    QDialog::done(r);
}

} // namespace report
