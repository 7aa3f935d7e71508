/*
 * Runs the report designer dialog: a toolbar, a design tab with the canvas and the property panel,
 * and a data tab. Edits go to `tpl_`, a copy of the report's layout. `bands_` is a flat list of
 * band entries that points into `tpl_`, and `buildBands` rebuilds it. The selection is one band
 * entry, a primary element index and `extra_` indices in the same band. Every edit ends in
 * `changed`, which records undo history, rebuilds the band list after structural edits and lays
 * out the canvas again. Saving and preview put `tpl_` into the report and restore the old layout
 * on failure or after the preview.
 */
#include "report/designer.h"
#include "report/designedit.h"
#include "report/designer_p.h"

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
#include <algorithm>
#include <cmath>

namespace report {

using namespace designkit;

namespace {

// Sizes are in mm. Only Label and System elements start auto-sized; a Line has height 0, so it
// lies flat.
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
        // A new sub-report gets an enabled 5 mm detail band, because buildBands skips disabled
        // bands and the canvas would otherwise show no band for it.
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

// Captions shared by the toolbar and the property panel.
QString designkit::typeCaption(ElementType t)
{
    // These captions also make up new element names in addElement (caption plus a number), so
    // changing a caption changes the names given to new elements.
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

QString designkit::variableCaption(SystemVariable v)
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

// ---- designer -------------------------------------------------------------------------

Designer::Designer(Report* report, QWidget* parent) : QDialog(parent), report_(report), tpl_(report->layout())
{
    // The widgets are built first. The band list follows, because the canvas geometry and the
    // property panel are addressed by band entry.
    setWindowTitle(QStringLiteral("Hegemark - Reportdesigner"));
    setObjectName(QStringLiteral("Designer"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* lay = new QVBoxLayout(this);
    buildToolbar(lay);

    tabs_ = new QTabWidget(this);
    auto* designPage = new QWidget(tabs_);
    auto* dl = new QHBoxLayout(designPage);
    auto* split = new QSplitter(designPage);
    // Unlike the property panel, this scroll area is not made widget-resizable, so the canvas
    // keeps its own size and the area scrolls over it.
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
    // The history starts at the loaded layout, so undo can never go back past it.
    history_.reset(tpl_);
    // A size asked for by a caller (the assembly's 600 × 400) or the window system never
    // puts tools behind the toolbars' extension arrows.
    int tools = 0;
    // The minimum width is the widest toolbar's preferred width plus the layout margins.
    for (const QToolBar* bar : findChildren<QToolBar*>())
        tools = std::max(tools, bar->sizeHint().width());
    const QMargins m = lay->contentsMargins();
    setMinimumWidth(tools + m.left() + m.right());
    resize(1100, 800);
}

Designer::~Designer() = default;

void Designer::buildToolbar(QVBoxLayout* lay)
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("designerToolbar"));
    // The helper captures `bar` by reference. After `bar` is reassigned to the second toolbar,
    // later act calls add to that one, and the close action lands there.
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
        // A plain copy of the binding goes into the capture, since structured bindings cannot be
        // captured before C++20.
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
        // The button only arms the canvas; the element is created by the next click in a band.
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
        // The check marks are read from the template each time the menu opens, so they follow undo
        // and earlier toggles. Any kind other than the first four maps to the page footer, and the
        // list offers only these five.
        connect(menu, &QMenu::aboutToShow, a, [this, a, k] {
            const Band* b = k == BandEntry::Title ? &tpl_.title
                            : k == BandEntry::PageHeader ? &tpl_.pageHeader
                            : k == BandEntry::Detail ? &tpl_.detail
                            : k == BandEntry::Summary ? &tpl_.summary : &tpl_.pageFooter;
            a->setChecked(b->enabled);
        });
        // The triggered signal carries the action's new check state, which becomes the band's
        // enabled flag.
        connect(a, &QAction::triggered, this, [this, k](bool on) { setBandEnabled(k, on); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Gruppe hinzufügen...")), &QAction::triggered, this, [this] {
        QString field;
        // A group is added only when the dialog is confirmed and the trimmed field name is not
        // blank.
        if (ui::dialogs().input(QStringLiteral("Gruppe hinzufügen"), QStringLiteral("Gruppenfeld:"), &field)
            && !field.trimmed().isEmpty())
            addGroup(field.trimmed());
    });
    connect(menu->addAction(QStringLiteral("Gruppe entfernen")), &QAction::triggered, this, [this] {
        // Removal needs a selected group header or footer, since only those entries carry a group
        // index of 0 or more.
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
    // For example, "150 %" loses the percent sign, trims to "150" and gives a zoom of 1.5.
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
    // The entry order is page header, title, group headers from outermost in, detail, group
    // footers from innermost out, summary and page footer. Each band is followed by its
    // sub-reports' bands.
    bands_.clear();
    // The lambda calls itself for nested sub-reports, so it is held in a std::function declared
    // before it is assigned.
    std::function<void(BandEntry::Kind, Band*, const QString&, int, Element*)> add;
    // A band, then the bands of the sub-reports placed in it, nested ones below theirs.
    add = [&](BandEntry::Kind k, Band* b, const QString& cap, int group, Element* owner) {
        // A disabled band is left out together with the sub-report bands inside it.
        if (!b->enabled)
            return;
        // The entry points into `tpl_`. Adding or removing bands, groups or sub-report elements
        // invalidates these pointers, which is why such edits call changed(true).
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
    // Footers run in reverse group order, so group 0's header and footer enclose all the others.
    for (int g = int(tpl_.groups.size()) - 1; g >= 0; --g)
        add(BandEntry::GroupFooter, &tpl_.groups[g].footer,
            QStringLiteral("Gruppenfuß: ") + tpl_.groups[g].breakField, g, nullptr);
    add(BandEntry::Summary, &tpl_.summary, QStringLiteral("Zusammenfassung"), -1, nullptr);
    add(BandEntry::PageFooter, &tpl_.pageFooter, QStringLiteral("Seitenfuß"), -1, nullptr);
}

// The lookup is linear by address and gives -1 for a band not in the list, such as a disabled one.
int Designer::bandIndex(const Band* b) const
{
    for (int i = 0; i < int(bands_.size()); ++i)
        if (bands_[i].band == b)
            return i;
    return -1;
}

void Designer::select(int entry, int element)
{
    // An entry out of range clears the whole selection. An element index past the band's count
    // selects the band itself. Extra elements are always dropped.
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
    // The call falls back to a plain select when it targets the band itself, another band, or a
    // band with no element selected.
    if (entry < 0 || element < 0 || entry != selEntry_ || selElement_ < 0) {
        select(entry, element);
        return;
    }
    auto it = std::find(extra_.begin(), extra_.end(), element);
    if (it != extra_.end()) {
        extra_.erase(it);
    } else if (element == selElement_) {
        // Toggling the primary element promotes the first extra one. For example, primary 2 with
        // extras {5} becomes primary 5 with no extras. A lone primary element stays selected.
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
    // The primary element comes first, so alignElements lines the others up on it. Extra indices
    // that are out of range are skipped.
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
    // bands_.at throws for an invalid entry instead of reading past the list.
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
    // The lowest unused number over all listed bands is taken. For example, with Text1 and Text2
    // present, the new label is named Text3.
    while (taken(typeCaption(type) + QString::number(n)))
        ++n;
    e.name = typeCaption(type) + QString::number(n);
    b->elements.push_back(std::move(e));
    int idx = int(b->elements.size()) - 1;
    // Only a sub-report adds band entries, so only it needs the band list rebuilt.
    const bool structural = type == ElementType::SubReport;
    changed(structural);
    // The band is looked up again because changed may have rebuilt the list. The returned
    // reference stays valid until this band's element list changes.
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
    // Indices are erased in descending order, so earlier erasures do not shift the ones still to
    // come. For example, {4, 1} erases 4 and then 1.
    std::sort(gone.rbegin(), gone.rend());
    for (int k : gone)
        b->elements.erase(b->elements.begin() + k);
    // The element selection is cleared before the rebuild so it cannot point at a removed index. A
    // deleted sub-report also takes its bands with it.
    selElement_ = -1;
    extra_.clear();
    changed(true);
    select(bandIndex(b), -1);
}

int Designer::moveToBand(int from, int element, int to)
{
    Band* src = bands_.at(from).band;
    Band* dst = bands_.at(to).band;
    // The element is taken by value. Its position is computed from the canvas geometry before the
    // erase changes the source band.
    Element e = src->elements.at(element);
    // Keep the element where it stands on the canvas.
    QRectF r = canvas_->elementRect(from, element);
    QPointF mm = canvas_->toMm(to, r.topLeft().toPoint());
    // Coordinates are rounded and clamped to 0, so the element never starts above or left of the
    // new band's origin.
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
    // Kinds outside the five top-level bands, and setting a flag to the value it already has,
    // change nothing.
    if (!b || b->enabled == on)
        return;
    b->enabled = on;
    // A band enabled with no height gets 10 mm, so it can be seen and clicked.
    if (on && b->height <= 0)
        b->height = 10;
    // The selection is cleared before the rebuild. Afterwards the new band is selected, or nothing
    // when the band was turned off.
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
    // The new group becomes the innermost one: its header is listed last among the headers and its
    // footer first among the footers.
    tpl_.groups.push_back(std::move(g));
    selEntry_ = selElement_ = -1;
    changed(true);
    // The address of the new header is taken after the push, so it matches what buildBands stored.
    select(bandIndex(&tpl_.groups.back().header), -1);
}

void Designer::removeGroup(int group)
{
    // A group index out of range is ignored.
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
    // During a gesture only a flag is set, so a run of changes can go into the history as one
    // step.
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
    // The report's pipelines come first. The template's SQL pipelines are added when no name
    // matches, ignoring case.
    QStringList out = report_->pipelineNames();
    for (const auto& sp : tpl_.sqlPipelines)
        if (!out.contains(sp.name, Qt::CaseInsensitive))
            out << sp.name;
    return out;
}

QStringList Designer::fieldNames(const QString& pipeline) const
{
    QStringList out;
    // An empty pipeline name has no fields.
    if (pipeline.isEmpty())
        return out;
    try {
        if (const SqlPipeline* sp = tpl_.sqlPipeline(pipeline)) {
            // An SQL pipeline without a connection gives no fields. With one, the query runs with
            // the stored parameter values and a progress dialog, and its columns are listed.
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
        // Otherwise the names come from a pipeline the report itself provides, if there is one.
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
    // Bands of a sub-report use that sub-report's pipeline. All other bands, and entries out of
    // range, use the template's pipeline.
    if (entry >= 0 && entry < int(bands_.size()) && bands_[entry].owner && bands_[entry].owner->sub)
        return bands_[entry].owner->sub->pipeline;
    return tpl_.pipeline;
}

// ---- saving and preview ---------------------------------------------------------------

bool Designer::save()
{
    // The pending SQL pipeline edit is stored first, so it is saved with the layout. Without a
    // save target the user is asked for a file.
    storeSqlPipeline();
    if (!report_->hasSaveTarget())
        return saveAs();
    // The report's previous layout is kept, so a failed save leaves the report as it was.
    Template keep = report_->layout();
    report_->setLayout(tpl_);
    try {
        report_->saveLayout();
    } catch (const std::exception& e) {
        report_->setLayout(keep);
        ui::dialogs().error(QString::fromUtf8(e.what()));
        return false;
    }
    // The template counts as unmodified only after a save that succeeded.
    modified_ = false;
    return true;
}

bool Designer::saveAs()
{
    storeSqlPipeline();
    QString file = ui::dialogs().saveFile(QStringLiteral("Berichtsvorlage speichern"), report_->templateFileName(),
                                          QStringLiteral("Berichtsvorlagen (*.rtm)"));
    // An empty name means the file dialog was cancelled. A name without a suffix gets ".rtm".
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
    // A save target already set is kept. Only a report without one takes the new file name.
    if (!report_->hasSaveTarget())
        report_->setTemplateFileName(file);
    modified_ = false;
    return true;
}

void Designer::previewReport()
{
    storeSqlPipeline();
    // The layout is lent to the report only for the build and preview, and the old one is restored
    // on every path.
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
    // Closing with changes asks first. Cancel, or a chosen save that fails, keeps the dialog open.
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
