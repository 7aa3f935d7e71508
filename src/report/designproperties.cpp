// The designer's property panel: what the selected element, band or report can be set to.
#include "report/designer.h"
#include "report/designer_p.h"
#include "report/dbpipeline.h"
#include "report/report.h"

#include <QFormLayout>
#include <QCheckBox>
#include <functional>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace report {

using namespace designkit;

void Designer::refreshProperties()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    // Rows are removed with the flag set so that signals fired while the old editors are torn down
    // cannot start a second rebuild here, and data-page handlers that check the same flag ignore
    // them too.
    while (propForm_->rowCount() > 0)
        propForm_->removeRow(0);
    refreshing_ = false;

    // Every editor below first writes its value into the template and then calls this, so
    // changed() marks the designer modified and refreshes the views after each edit. Passing true
    // asks for a structural refresh.
    auto upd = [this](bool structure = false) { changed(structure); };
    // The helpers set the initial value before connecting, so building the panel never writes
    // anything back into the template.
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
        // Decimals and range are set before the value because QDoubleSpinBox rounds and clamps to
        // them; with the default range of 0 to 99.99, a page width of 210 mm would otherwise
        // arrive as 99.99.
        w->setDecimals(decimals);
        w->setRange(range.min, range.max);
        w->setValue(value);
        // The German locale makes the spin boxes show and accept a comma as the decimal separator,
        // so 12.5 mm is shown as "12,5".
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
        // When the stored value matches no item, an editable combo shows it as free text. A fixed
        // combo stays on its first item, which is where QComboBox puts the index after the first
        // addItem.
        int i = w->findData(current);
        if (i >= 0)
            w->setCurrentIndex(i);
        else if (editable)
            w->setEditText(current);
        auto apply = [w, set, upd](const QString&) {
            // The item's data is stored only while the visible text is still that item's caption,
            // so "Bildschirm" is stored as "Screen". Text the user typed that matches no caption
            // is stored as it stands.
            QString v = w->currentIndex() >= 0 && w->itemText(w->currentIndex()) == w->currentText()
                            ? w->currentData().toString()
                            : w->currentText();
            set(v);
            upd();
        };
        // Editable combos react to every text change so that typed names are taken over. Fixed
        // combos react only when the chosen item changes.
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
            // A cancelled dialog returns an invalid colour. The dialog always opens on the colour
            // captured when the panel was built, falling back to white when that colour is
            // invalid.
            QColor c = QColorDialog::getColor(value.isValid() ? value : Qt::white, this, QStringLiteral("Farbe"),
                                              QColorDialog::ShowAlphaChannel);
            if (!c.isValid()) {
                // Only colours that allow "none" store the invalid colour, which then shows as
                // transparent. For the others, cancelling leaves the colour unchanged.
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
        // The leading entry with an empty value means the element has no pipeline of its own and
        // reads the one of its band.
        QList<std::pair<QString, QString>> items{{QStringLiteral("(Band)"), QString()}};
        for (const QString& p : pipelineNames())
            items.append({p, p});
        return items;
    };
    auto fieldItems = [&](const QString& pipeline) {
        // The leading empty entry lets the field be cleared.
        QList<std::pair<QString, QString>> items{{QString(), QString()}};
        for (const QString& f : fieldNames(pipeline))
            items.append({f, f});
        return items;
    };

    Element* e = selectedElement();
    // There is no element and no band entry, so the report itself is selected.
    if (!e && selEntry_ < 0) {
        // The report itself: page, data and output.
        propForm_->addRow(new QLabel(QStringLiteral("<b>Bericht</b>"), props_));
        addText(QStringLiteral("Name"), "propReportName", tpl_.name, [this](const QString& v) { tpl_.name = v; });
        // "(keine)" stores an empty pipeline name, meaning the report has no data source of its
        // own.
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
            // Width and height are swapped only when the requested orientation disagrees with the
            // current sizes. For example, 210 × 297 with landscape switched on becomes 297 × 210,
            // and switching it on again changes nothing.
            if (v != (tpl_.page.width > tpl_.page.height))
                std::swap(tpl_.page.width, tpl_.page.height);
            tpl_.page.landscape = v;
            // The rebuild is queued so the width and height boxes show the swapped sizes. Running
            // it directly would delete this checkbox while its own toggled signal is still being
            // delivered.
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
        // The column count is an integer, so it gets a plain QSpinBox instead of the double-valued
        // helper.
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
        // At this point selEntry_ is a valid band entry, and the band pointer captured below is
        // written to directly.
        const BandEntry& b = bands_[selEntry_];
        propForm_->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(b.caption.toHtmlEscaped()), props_));
        Band* band = b.band;
        addNum(QStringLiteral("Höhe (mm)"), "propBandHeight", band->height, 3, limits::BandHeight,
               [band](double v) { band->height = v; });
        // Only entries that belong to a group have a break field. The group index is captured by
        // value and addresses tpl_.groups on each edit.
        if (b.group >= 0) {
            int g = b.group;
            // Break fields are offered from the report's own pipeline.
            addCombo(QStringLiteral("Gruppenfeld"), "propBreakField", fieldItems(tpl_.pipeline),
                     tpl_.groups[g].breakField, true, [this, g](const QString& v) {
                         tpl_.groups[g].breakField = v;
                         // The structural refresh is queued until this combo's signal has
                         // returned, because it may rebuild the views that hold this combo.
                         QMetaObject::invokeMethod(this, [this] { changed(true); }, Qt::QueuedConnection);
                     });
            addCheck(QStringLiteral("Neue Seite je Gruppe"), "propNewPage", tpl_.groups[g].newPage,
                     [this, g](bool v) { tpl_.groups[g].newPage = v; });
        }
        return;
    }

    const int entry = selEntry_, index = selElement_;
    // The element is looked up anew on each edit instead of keeping the pointer e. Elements live
    // in a vector, and a pointer kept from panel-building time would dangle once that vector
    // reallocates.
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
        // textChanged carries no text, so the whole plain text is read back on every change.
        connect(w, &QPlainTextEdit::textChanged, this, [w, el, upd] { el().text = w->toPlainText(); upd(); });
        propForm_->addRow(QStringLiteral("Text"), w);
    }
    const bool bound = t == ElementType::Field || t == ElementType::Calc || t == ElementType::CheckBox
                       || t == ElementType::Memo || t == ElementType::Picture;
    if (bound) {
        // The field list follows the effective pipeline: the element's own, or the band's when the
        // element names none. The pipeline combo itself still shows the element's own value, so an
        // empty value selects "(Band)".
        QString pl = e->pipeline.isEmpty() ? bandPipeline(entry) : e->pipeline;
        addCombo(QStringLiteral("Datenquelle"), "propPipeline", pipelineItems(), e->pipeline, false,
                 [this, el](const QString& v) {
                     el().pipeline = v;
                     // Queued so the field combo is rebuilt for the newly chosen pipeline once
                     // this signal has finished.
                     QMetaObject::invokeMethod(this, &Designer::refreshProperties, Qt::QueuedConnection);
                 });
        addCombo(QStringLiteral("Feld"), "propField", fieldItems(pl), e->field, true,
                 [el](const QString& v) { el().field = v; });
    }
    if (t == ElementType::SubReport && e->sub) {
        SubReport* sub = e->sub.get();
        // Unlike element pipelines, this list has no empty entry, but the combo is editable, so
        // any name can be typed.
        QList<std::pair<QString, QString>> pls;
        for (const QString& p : pipelineNames())
            pls.append({p, p});
        addCombo(QStringLiteral("Datenquelle"), "propSubPipeline", pls, sub->pipeline, true,
                 [this, sub](const QString& v) {
                     sub->pipeline = v;
                     // A new sub-report pipeline changes the sub-report's structure and the
                     // detail-field list, so both the views and this panel are rebuilt after the
                     // signal returns.
                     QMetaObject::invokeMethod(this, [this] { changed(true); refreshProperties(); }, Qt::QueuedConnection);
                 });
        // The master field comes from the report's pipeline and the detail field from the
        // sub-report's pipeline. The two are the fields that link a sub-report row to the current
        // report row.
        addCombo(QStringLiteral("Feld im Bericht"), "propMasterField", fieldItems(tpl_.pipeline), sub->masterField, true,
                 [sub](const QString& v) { sub->masterField = v; });
        addCombo(QStringLiteral("Feld im Unterbericht"), "propDetailField", fieldItems(sub->pipeline), sub->detailField,
                 true, [sub](const QString& v) { sub->detailField = v; });
        for (auto [band, label, name] : {std::tuple{&sub->header, QStringLiteral("Kopf"), "propSubHeader"},
                                         std::tuple{&sub->summary, QStringLiteral("Summe"), "propSubSummary"}}) {
            Band* bp = band;
            addCheck(label, name, bp->enabled, [this, bp](bool v) {
                bp->enabled = v;
                // A band switched on with no height gets 5 mm so that it becomes visible and can
                // be worked on.
                if (v && bp->height <= 0)
                    bp->height = 5;
                QMetaObject::invokeMethod(this, [this] { changed(true); }, Qt::QueuedConnection);
            });
        }
    }
    // Only sum and count are offered. Any other calc function is shown as sum, and choosing from
    // the combo always stores one of these two.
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
                     // A name that maps to no system variable leaves the variable unchanged.
                     if (auto sv = systemVariableFromName(v))
                         el().variable = *sv;
                 });
    }
    const bool textual = t == ElementType::Label || t == ElementType::Field || t == ElementType::Calc
                         || t == ElementType::System || t == ElementType::Memo;
    // Each format pattern is both caption and stored value, so typed patterns and listed ones are
    // stored the same way. The empty first entry clears the format.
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
        // These four families come first. Installed families follow in database order, and any
        // already listed are skipped, so no name appears twice.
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
        // The text colour cannot be set to none, while the background can become transparent by
        // cancelling the colour dialog.
        addColor(QStringLiteral("Farbe"), "propColor", e->color, false, [el](const QColor& c) { el().color = c; });
        addColor(QStringLiteral("Hintergrund"), "propBackground", e->background, true,
                 [el](const QColor& c) { el().background = c; });
        // Memos are not offered the word-wrap switch here, and stretching the band is offered only
        // for memos and fields.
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
    // Every element type gets position and size, which the canvas also changes by dragging.
    addNum(QStringLiteral("Links (mm)"), "propLeft", e->left, 3, limits::Position, [el](double v) { el().left = v; });
    addNum(QStringLiteral("Oben (mm)"), "propTop", e->top, 3, limits::Position, [el](double v) { el().top = v; });
    addNum(QStringLiteral("Breite (mm)"), "propWidth", e->width, 3, limits::Size, [el](double v) { el().width = v; });
    addNum(QStringLiteral("Höhe (mm)"), "propHeight", e->height, 3, limits::Size, [el](double v) { el().height = v; });
}

} // namespace report
