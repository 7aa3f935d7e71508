/*
 * Reads and writes report templates as JSON documents marked with a format tag and a version.
 * fromJson walks the root object through Reader, which checks each number against its range and
 * each nested object or list for its shape, and throws report::Error naming the file and the
 * place; absent or null values take defaults. toJson writes the same structure, leaving out many
 * values that are empty, false or disabled. The file also maps element types and system variables
 * to their JSON names and collects the pipeline names a template uses.
 */
#include "report/template.h"
#include "ui/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace report {

namespace {

// The format tag must match exactly. A version above kVersion is refused, and a missing version
// counts as kVersion.
const char* const kFormat = "hegemark-report";
constexpr int kVersion = 1;

// Name tables for the lookups below; each lookup is a linear scan and the names are
// case-sensitive.
struct NamedType { ElementType type; const char* name; };
const NamedType kTypes[] = {
    {ElementType::Label, "label"},         {ElementType::Field, "field"},
    {ElementType::Calc, "calc"},           {ElementType::System, "system"},
    {ElementType::Line, "line"},           {ElementType::Rectangle, "rectangle"},
    {ElementType::CheckBox, "checkbox"},   {ElementType::Memo, "memo"},
    {ElementType::Picture, "picture"},     {ElementType::SubReport, "subreport"},
};

struct NamedVar { SystemVariable var; const char* name; };
const NamedVar kVars[] = {
    {SystemVariable::PrintDate, "printDate"},     {SystemVariable::PrintTime, "printTime"},
    {SystemVariable::PrintDateTime, "printDateTime"}, {SystemVariable::PageNumber, "pageNumber"},
    {SystemVariable::PageCount, "pageCount"},     {SystemVariable::PageNofM, "pageNofM"},
};

// Reading context: the file name for messages.
struct Reader {
    // The file name as it appears in messages; fromJson receives it with native separators when it
    // comes from Template::load.
    QString source;

    // Every message starts with the source name and then says what is wrong, so callers need not
    // add the file.
    [[noreturn]] void fail(const QString& what) const
    {
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" ist fehlerhaft: %2").arg(source, what));
    }

    // KEY of O within RANGE (DEF when missing); WHERE and WHAT name it in the message
    // ("Element \"Name\" im Band \"detail\"", "Schriftgröße"), UNIT follows the numbers.
    double num(const QJsonObject& o, const char* key, double def, ValueRange range, const QString& where,
               const QString& what, const char* unit) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        // Null is treated like a missing key and gives the default.
        if (v.isUndefined() || v.isNull())
            return def;
        const QString prefix = where.isEmpty() ? QString() : where + QStringLiteral(": ");
        // A number written as a string, such as "12", is refused rather than converted, unlike str
        // and flag, which fall back silently.
        if (!v.isDouble())
            fail(QStringLiteral("%1%2 ist keine Zahl").arg(prefix, what));
        const double d = v.toDouble();
        // The range is inclusive at both ends, and NaN or infinity is refused whatever the range.
        if (!std::isfinite(d) || d < range.min || d > range.max) {
            const QLocale de(QLocale::German, QLocale::Germany);
            // An empty unit adds nothing, so a count such as the number of columns is shown
            // without a unit.
            const QString u = *unit ? QStringLiteral(" ") + QString::fromUtf8(unit) : QString();
            fail(QStringLiteral("%1%2 %3%4 liegt nicht zwischen %5 und %6%4")
                     .arg(prefix, what, de.toString(d, 'g', 6), u, de.toString(range.min), de.toString(range.max)));
        }
        return d;
    }

    // The object or list at KEY, empty when missing; anything else is refused.
    QJsonObject object(const QJsonObject& o, const char* key, const QString& where) const
    {
        // A missing key gives an empty object, since converting an undefined value to an object
        // yields an empty one; any other shape fails with the place.
        return shaped(o, key, where, &QJsonValue::isObject, QStringLiteral("kein Objekt")).toObject();
    }
    QJsonArray list(const QJsonObject& o, const char* key, const QString& where) const
    {
        return shaped(o, key, where, &QJsonValue::isArray, QStringLiteral("keine Liste")).toArray();
    }
    // The member-function pointer selects the shape test, so object and list share one check and
    // one message.
    QJsonValue shaped(const QJsonObject& o, const char* key, const QString& where, bool (QJsonValue::*is)() const,
                      const QString& notWhat) const
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !(v.*is)())
            fail(QStringLiteral("%1\"%2\" ist %3")
                     .arg(where.isEmpty() ? QString() : where + QStringLiteral(": "), QLatin1String(key), notWhat));
        return v;
    }
    // A non-string value falls back to the default without complaint.
    static QString str(const QJsonObject& o, const char* key, const QString& def = {})
    {
        auto v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : def;
    }
    static bool flag(const QJsonObject& o, const char* key, bool def)
    {
        auto v = o.value(QLatin1String(key));
        return v.isBool() ? v.toBool() : def;
    }
    QColor color(const QJsonObject& o, const char* key, const QColor& def) const
    {
        auto v = o.value(QLatin1String(key));
        if (!v.isString())
            return def;
        QString s = v.toString();
        // An empty string or "transparent" gives an invalid colour, meaning none, even where the
        // default is a real colour.
        if (s.isEmpty() || s == QLatin1String("transparent"))
            return QColor();
        QColor c = QColor::fromString(s);
        // An unreadable colour is refused; the message names the colour but not the element.
        if (!c.isValid())
            fail(QStringLiteral("unbekannte Farbe \"%1\"").arg(s));
        return c;
    }

    FontSpec font(const QJsonObject& o, const QString& where) const
    {
        FontSpec f;
        // The family default comes from FontSpec; the style flags default to false.
        f.family = str(o, "family", f.family);
        f.size = num(o, "size", f.size, limits::FontSize, where, QStringLiteral("Schriftgröße"), "pt");
        f.bold = flag(o, "bold", false);
        f.italic = flag(o, "italic", false);
        f.underline = flag(o, "underline", false);
        return f;
    }

    Element element(const QJsonObject& o, const QString& bandName, int index) const
    {
        Element e;
        QString t = str(o, "type");
        auto type = elementTypeFromName(t);
        // The type is checked before the place name is built, so this message names the unknown
        // type only.
        if (!type)
            fail(QStringLiteral("unbekanntes Element \"%1\"").arg(t));
        e.type = *type;
        e.name = str(o, "name");
        // A nameless element is named by its 1-based position and its type; the third element of
        // the detail band, a label, appears as Element 3 (label) im Band "detail".
        const QString where = e.name.isEmpty()
            ? QStringLiteral("Element %1 (%2) im Band \"%3\"").arg(index + 1).arg(t, bandName)
            : QStringLiteral("Element \"%1\" im Band \"%2\"").arg(e.name, bandName);
        e.left = num(o, "left", 0, limits::Position, where, QStringLiteral("Position links"), "mm");
        e.top = num(o, "top", 0, limits::Position, where, QStringLiteral("Position oben"), "mm");
        e.width = num(o, "width", 0, limits::Size, where, QStringLiteral("Breite"), "mm");
        e.height = num(o, "height", 0, limits::Size, where, QStringLiteral("Höhe"), "mm");
        e.text = str(o, "text");
        e.pipeline = str(o, "pipeline");
        e.field = str(o, "field");
        e.format = str(o, "format");
        // An unknown alignment falls back to left without complaint.
        QString a = str(o, "align", QStringLiteral("left"));
        e.align = a == QLatin1String("right") ? Align::Right
                  : a == QLatin1String("center") ? Align::Center : Align::Left;
        e.wordWrap = flag(o, "wordWrap", false);
        // autoSize defaults to true only for labels and system fields.
        e.autoSize = flag(o, "autoSize", e.type == ElementType::Label || e.type == ElementType::System);
        e.stretch = flag(o, "stretch", false);
        // Without a font key the element keeps its FontSpec default.
        if (o.contains(QLatin1String("font")))
            e.font = font(object(o, "font", where), where);
        e.color = color(o, "color", Qt::black);
        e.background = color(o, "background", QColor());
        // Read for every element type, so an unknown function is refused even on an element that
        // is not a calc.
        QString c = str(o, "function", QStringLiteral("sum"));
        if (c != QLatin1String("sum") && c != QLatin1String("count"))
            fail(QStringLiteral("unbekannte Berechnung \"%1\"").arg(c));
        e.calc = c == QLatin1String("count") ? CalcFunction::Count : CalcFunction::Sum;
        if (e.type == ElementType::System) {
            // A missing variable means printDate; the message quotes the raw text, which is always
            // present when this fails.
            auto v = systemVariableFromName(str(o, "variable", QStringLiteral("printDate")));
            if (!v)
                fail(QStringLiteral("unbekannte Systemvariable \"%1\"").arg(str(o, "variable")));
            e.variable = *v;
        }
        // Read for every type with a default of 0.75 pt; it is written back only for lines,
        // rectangles and check boxes.
        e.weight = num(o, "weight", 0.75, limits::LineWeight, where, QStringLiteral("Linienstärke"), "pt");
        e.vertical = str(o, "orientation") == QLatin1String("vertical");
        e.fill = color(o, "fill", QColor());
        e.boxSize = num(o, "boxSize", 0, limits::BoxSize, where, QStringLiteral("Kästchengröße"), "mm");
        e.file = str(o, "file");
        e.keepAspect = flag(o, "keepAspect", true);
        // A sub-report's bands come from its nested "bands" object. The same pipeline key also
        // fills e.pipeline above, and a sub-report without one is refused.
        if (e.type == ElementType::SubReport) {
            auto sub = std::make_unique<SubReport>();
            sub->pipeline = str(o, "pipeline");
            sub->masterField = str(o, "masterField");
            sub->detailField = str(o, "detailField");
            QJsonObject bands = object(o, "bands", where);
            sub->header = band(bands, "header");
            sub->detail = band(bands, "detail");
            sub->summary = band(bands, "summary");
            if (sub->pipeline.isEmpty())
                fail(QStringLiteral("Unterbericht ohne Datenquelle"));
            e.sub = DeepPtr<SubReport>(std::move(sub));
        }
        return e;
    }

    Band band(const QJsonObject& parent, const char* key) const
    {
        Band b;
        const QString where = QStringLiteral("Band \"%1\"").arg(QLatin1String(key));
        // A missing band stays disabled; a present one is enabled, even with no height and no
        // elements.
        if (!parent.contains(QLatin1String(key)))
            return b;
        QJsonObject o = object(parent, key, QString());
        b.enabled = true;
        // A band's height defaults to 0.
        b.height = num(o, "height", 0, limits::BandHeight, where, QStringLiteral("Höhe"), "mm");
        int index = 0;
        for (const auto& ev : list(o, "elements", where)) {
            if (!ev.isObject())
                fail(QStringLiteral("%1: Element %2 ist kein Objekt").arg(where).arg(index + 1));
            // Elements are counted from 0 here and shown from 1 in messages.
            b.elements.push_back(element(ev.toObject(), QLatin1String(key), index++));
        }
        return b;
    }
};

QJsonValue colorValue(const QColor& c)
{
    // An invalid colour is written as "transparent", which the reader turns back into an invalid
    // colour.
    if (!c.isValid())
        return QStringLiteral("transparent");
    // An opaque colour is written as #rrggbb, any other as #aarrggbb.
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

QJsonObject fontJson(const FontSpec& f)
{
    QJsonObject o;
    o[QStringLiteral("family")] = f.family;
    o[QStringLiteral("size")] = f.size;
    // Style flags are written only when true, matching the reader's false default.
    if (f.bold) o[QStringLiteral("bold")] = true;
    if (f.italic) o[QStringLiteral("italic")] = true;
    if (f.underline) o[QStringLiteral("underline")] = true;
    return o;
}

// Declared ahead because a sub-report element writes its bands through bandJson, which writes
// elements in turn.
QJsonObject bandJson(const Band& b);

QJsonObject elementJson(const Element& e)
{
    QJsonObject o;
    o[QStringLiteral("type")] = elementTypeName(e.type);
    if (!e.name.isEmpty())
        o[QStringLiteral("name")] = e.name;
    o[QStringLiteral("left")] = e.left;
    o[QStringLiteral("top")] = e.top;
    o[QStringLiteral("width")] = e.width;
    o[QStringLiteral("height")] = e.height;
    // The textual types get the format, alignment, wrap, font and colour keys written below.
    const bool textual = e.type == ElementType::Label || e.type == ElementType::Field
                         || e.type == ElementType::Calc || e.type == ElementType::System
                         || e.type == ElementType::Memo;
    switch (e.type) {
    case ElementType::Label:
        o[QStringLiteral("text")] = e.text;
        break;
    // A memo bound to a field writes the field, with its pipeline if set, and otherwise its fixed
    // text, never both.
    case ElementType::Memo:
        if (!e.field.isEmpty()) {
            if (!e.pipeline.isEmpty()) o[QStringLiteral("pipeline")] = e.pipeline;
            o[QStringLiteral("field")] = e.field;
        } else {
            o[QStringLiteral("text")] = e.text;
        }
        break;
    case ElementType::Field:
    case ElementType::Calc:
    case ElementType::CheckBox:
        if (!e.pipeline.isEmpty()) o[QStringLiteral("pipeline")] = e.pipeline;
        if (!e.field.isEmpty()) o[QStringLiteral("field")] = e.field;
        break;
    case ElementType::Picture:
        if (!e.pipeline.isEmpty()) o[QStringLiteral("pipeline")] = e.pipeline;
        if (!e.field.isEmpty()) o[QStringLiteral("field")] = e.field;
        if (!e.file.isEmpty()) o[QStringLiteral("file")] = e.file;
        o[QStringLiteral("keepAspect")] = e.keepAspect;
        break;
    case ElementType::System:
        o[QStringLiteral("variable")] = systemVariableName(e.variable);
        break;
    default:
        break;
    }
    // The function is written only for calc elements; the reader's default is sum.
    if (e.type == ElementType::Calc)
        o[QStringLiteral("function")] = e.calc == CalcFunction::Count ? QStringLiteral("count") : QStringLiteral("sum");
    if (textual) {
        if (!e.format.isEmpty()) o[QStringLiteral("format")] = e.format;
        if (e.align != Align::Left)
            o[QStringLiteral("align")] = e.align == Align::Right ? QStringLiteral("right") : QStringLiteral("center");
        if (e.wordWrap) o[QStringLiteral("wordWrap")] = true;
        if (e.stretch) o[QStringLiteral("stretch")] = true;
        // Written every time, because the reader's default for autoSize depends on the type.
        o[QStringLiteral("autoSize")] = e.autoSize;
        o[QStringLiteral("font")] = fontJson(e.font);
        o[QStringLiteral("color")] = colorValue(e.color);
        if (e.background.isValid()) o[QStringLiteral("background")] = colorValue(e.background);
    }
    // Lines, rectangles and check boxes write their own colour, since they are not textual.
    if (e.type == ElementType::Line || e.type == ElementType::Rectangle || e.type == ElementType::CheckBox) {
        o[QStringLiteral("weight")] = e.weight;
        o[QStringLiteral("color")] = colorValue(e.color);
    }
    if (e.type == ElementType::Line)
        o[QStringLiteral("orientation")] = e.vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    if (e.type == ElementType::Rectangle && e.fill.isValid())
        o[QStringLiteral("fill")] = colorValue(e.fill);
    // The box size is written only when positive; the reader's default is 0.
    if (e.type == ElementType::CheckBox && e.boxSize > 0)
        o[QStringLiteral("boxSize")] = e.boxSize;
    // Disabled sub-report bands are left out and read back as disabled.
    if (e.type == ElementType::SubReport && e.sub) {
        o[QStringLiteral("pipeline")] = e.sub->pipeline;
        if (!e.sub->masterField.isEmpty()) o[QStringLiteral("masterField")] = e.sub->masterField;
        if (!e.sub->detailField.isEmpty()) o[QStringLiteral("detailField")] = e.sub->detailField;
        QJsonObject bands;
        if (e.sub->header.enabled) bands[QStringLiteral("header")] = bandJson(e.sub->header);
        if (e.sub->detail.enabled) bands[QStringLiteral("detail")] = bandJson(e.sub->detail);
        if (e.sub->summary.enabled) bands[QStringLiteral("summary")] = bandJson(e.sub->summary);
        o[QStringLiteral("bands")] = bands;
    }
    return o;
}

QJsonObject bandJson(const Band& b)
{
    QJsonObject o;
    o[QStringLiteral("height")] = b.height;
    QJsonArray els;
    for (const auto& e : b.elements)
        els.append(elementJson(e));
    o[QStringLiteral("elements")] = els;
    return o;
}

} // namespace

QString elementTypeName(ElementType t)
{
    // An unlisted value gives an empty name; an unknown name gives nullopt.
    for (const auto& n : kTypes)
        if (n.type == t)
            return QLatin1String(n.name);
    return {};
}

std::optional<ElementType> elementTypeFromName(const QString& s)
{
    for (const auto& n : kTypes)
        if (s == QLatin1String(n.name))
            return n.type;
    return std::nullopt;
}

QString systemVariableName(SystemVariable v)
{
    for (const auto& n : kVars)
        if (n.var == v)
            return QLatin1String(n.name);
    return {};
}

std::optional<SystemVariable> systemVariableFromName(const QString& s)
{
    for (const auto& n : kVars)
        if (s == QLatin1String(n.name))
            return n.var;
    return std::nullopt;
}

Template Template::blank()
{
    Template t;
    // A blank layout has only a 5 mm detail band enabled.
    t.detail.enabled = true;
    t.detail.height = 5;
    return t;
}

Template Template::load(const QString& fileName)
{
    QFileInfo fi(fileName);
    // The existence test comes first so that a missing file is told apart from one that cannot be
    // read; a directory counts as unreadable.
    if (!fi.exists())
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" wurde nicht gefunden.")
                        .arg(QDir::toNativeSeparators(fileName)));
    QFile f(fileName);
    if (fi.isDir() || !f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" kann nicht gelesen werden.")
                        .arg(QDir::toNativeSeparators(fileName)));
    Template t = fromJson(f.readAll(), QDir::toNativeSeparators(fileName));
    t.fileName = QDir::toNativeSeparators(fileName);
    // The folder is the absolute path of the directory that holds the file.
    t.folder = fi.absolutePath();
    return t;
}

Template Template::fromJson(const QByteArray& json, const QString& sourceName)
{
    Reader r{sourceName};
    QJsonParseError pe;
    QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // A parse error and a document that is not an object get the same message as a wrong format
    // tag.
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" kann nicht gelesen werden: "
                                   "sie ist keine Berichtsvorlage dieses Programms oder beschädigt.")
                        .arg(sourceName));
    QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != QLatin1String(kFormat))
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" kann nicht gelesen werden: "
                                   "sie ist keine Berichtsvorlage dieses Programms oder beschädigt.")
                        .arg(sourceName));
    // toInt falls back to the given default when the value is not an integer, so a version written
    // as text counts as kVersion.
    if (root.value(QLatin1String("version")).toInt(kVersion) > kVersion)
        r.fail(QStringLiteral("sie stammt von einer neueren Programmversion"));

    Template t;
    t.name = Reader::str(root, "name");
    const QString pg = QStringLiteral("Seite");
    QJsonObject page = r.object(root, "page", QString());
    t.page.width = r.num(page, "width", 210, limits::PageSize, pg, QStringLiteral("Breite"), "mm");
    t.page.height = r.num(page, "height", 297, limits::PageSize, pg, QStringLiteral("Höhe"), "mm");
    t.page.landscape = Reader::str(page, "orientation") == QLatin1String("landscape");
    // Landscape swaps the sides only when the page is taller than wide; for example, 210 × 297
    // becomes 297 × 210, while 297 × 210 stays as it is.
    if (t.page.landscape && t.page.width < t.page.height)
        std::swap(t.page.width, t.page.height);
    QJsonObject m = r.object(page, "margins", pg);
    t.page.marginLeft = r.num(m, "left", 6.35, limits::Margin, pg, QStringLiteral("Rand links"), "mm");
    t.page.marginTop = r.num(m, "top", 6.35, limits::Margin, pg, QStringLiteral("Rand oben"), "mm");
    t.page.marginRight = r.num(m, "right", 6.35, limits::Margin, pg, QStringLiteral("Rand rechts"), "mm");
    t.page.marginBottom = r.num(m, "bottom", 6.35, limits::Margin, pg, QStringLiteral("Rand unten"), "mm");
    const double columns = r.num(page, "columns", 1, limits::Columns, pg, QStringLiteral("Spaltenzahl"), "");
    // The column count is read as a number and must be whole; 2.5 is refused.
    if (columns != std::floor(columns))
        r.fail(QStringLiteral("Seite: die Spaltenzahl %1 ist keine ganze Zahl")
                   .arg(QLocale(QLocale::German, QLocale::Germany).toString(columns)));
    t.page.columns = int(columns);
    t.page.columnWidth = r.num(page, "columnWidth", 0, limits::ColumnWidth, pg, QStringLiteral("Spaltenbreite"), "mm");
    t.page.columnGap = r.num(page, "columnGap", 0, limits::ColumnGap, pg, QStringLiteral("Spaltenabstand"), "mm");
    // Checked after all margins are read; for example, on a 210 mm wide page, left and right
    // margins of 105 mm each are refused, since equality already fails.
    if (t.page.marginLeft + t.page.marginRight >= t.page.width
        || t.page.marginTop + t.page.marginBottom >= t.page.height)
        r.fail(QStringLiteral("die Ränder sind größer als die Seite"));

    // A missing device means the screen preview; the accepted names are those setDevice accepts.
    t.device = Reader::str(root, "device", QStringLiteral("Screen"));
    if (t.device != QLatin1String("Screen") && t.device != QLatin1String("Printer")
        && t.device != QLatin1String("PDFFile"))
        r.fail(QStringLiteral("unbekanntes Ausgabegerät \"%1\"").arg(t.device));
    t.pdfFile = Reader::str(root, "pdfFile");
    t.pipeline = Reader::str(root, "pipeline");

    for (const auto& pv : r.list(root, "pipelines", QString())) {
        if (!pv.isObject())
            r.fail(QStringLiteral("Datenquelle ist kein Objekt"));
        QJsonObject po = pv.toObject();
        SqlPipeline sp;
        sp.name = Reader::str(po, "name");
        sp.sql = Reader::str(po, "sql");
        // A builder that is not an object is read as an empty object without complaint.
        sp.builder = po.value(QLatin1String("builder")).toObject();
        if (sp.name.isEmpty() || sp.sql.trimmed().isEmpty())
            r.fail(QStringLiteral("Datenquelle ohne Namen oder SQL"));
        for (const auto& av : r.list(po, "params", QStringLiteral("Datenquelle \"%1\"").arg(sp.name))) {
            if (!av.isObject())
                r.fail(QStringLiteral("Datenquelle \"%1\": Suchwert ist kein Objekt").arg(sp.name));
            QJsonObject ao = av.toObject();
            SqlParam p;
            p.name = Reader::str(ao, "name");
            // The caption defaults to the name, the type to text without being checked, and ask to
            // true.
            p.caption = Reader::str(ao, "caption", p.name);
            p.type = Reader::str(ao, "type", QStringLiteral("text"));
            p.value = Reader::str(ao, "value");
            p.ask = Reader::flag(ao, "ask", true);
            if (p.name.isEmpty())
                r.fail(QStringLiteral("Suchwert ohne Namen in der Datenquelle \"%1\"").arg(sp.name));
            sp.params.push_back(p);
        }
        t.sqlPipelines.push_back(sp);
    }

    // Each band is looked up by its fixed key; a missing one stays disabled.
    QJsonObject bands = r.object(root, "bands", QString());
    t.title = r.band(bands, "title");
    t.pageHeader = r.band(bands, "pageHeader");
    t.detail = r.band(bands, "detail");
    t.summary = r.band(bands, "summary");
    t.pageFooter = r.band(bands, "pageFooter");
    for (const auto& gv : r.list(root, "groups", QString())) {
        if (!gv.isObject())
            r.fail(QStringLiteral("Gruppe ist kein Objekt"));
        QJsonObject go = gv.toObject();
        Group g;
        g.breakField = Reader::str(go, "breakField");
        g.newPage = Reader::flag(go, "newPage", false);
        g.header = r.band(go, "header");
        g.footer = r.band(go, "footer");
        // The break field is checked after the group's bands are read, so a faulty band is
        // reported first.
        if (g.breakField.isEmpty())
            r.fail(QStringLiteral("Gruppe ohne Gruppenfeld"));
        t.groups.push_back(std::move(g));
    }
    return t;
}

QByteArray Template::toJson() const
{
    QJsonObject root;
    root[QStringLiteral("format")] = QLatin1String(kFormat);
    root[QStringLiteral("version")] = kVersion;
    if (!name.isEmpty())
        root[QStringLiteral("name")] = name;
    QJsonObject pg;
    pg[QStringLiteral("width")] = page.width;
    pg[QStringLiteral("height")] = page.height;
    // The orientation is always written, together with the sides as they are stored.
    pg[QStringLiteral("orientation")] = page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
    QJsonObject m;
    m[QStringLiteral("left")] = page.marginLeft;
    m[QStringLiteral("top")] = page.marginTop;
    m[QStringLiteral("right")] = page.marginRight;
    m[QStringLiteral("bottom")] = page.marginBottom;
    pg[QStringLiteral("margins")] = m;
    // With a single column, neither the count nor the column width and gap are written, so they
    // read back as 1, 0 and 0.
    if (page.columns > 1) {
        pg[QStringLiteral("columns")] = page.columns;
        pg[QStringLiteral("columnWidth")] = page.columnWidth;
        pg[QStringLiteral("columnGap")] = page.columnGap;
    }
    root[QStringLiteral("page")] = pg;
    // The device is always written, even when it is the default Screen.
    root[QStringLiteral("device")] = device;
    if (!pdfFile.isEmpty())
        root[QStringLiteral("pdfFile")] = pdfFile;
    if (!pipeline.isEmpty())
        root[QStringLiteral("pipeline")] = pipeline;
    if (!sqlPipelines.empty()) {
        QJsonArray arr;
        for (const auto& sp : sqlPipelines) {
            QJsonObject po;
            po[QStringLiteral("name")] = sp.name;
            po[QStringLiteral("sql")] = sp.sql;
            if (!sp.params.empty()) {
                QJsonArray ps;
                // Each parameter writes all of its fields, so defaults are not relied upon on
                // reading.
                for (const auto& p : sp.params) {
                    QJsonObject ao;
                    ao[QStringLiteral("name")] = p.name;
                    ao[QStringLiteral("caption")] = p.caption;
                    ao[QStringLiteral("type")] = p.type;
                    ao[QStringLiteral("value")] = p.value;
                    ao[QStringLiteral("ask")] = p.ask;
                    ps.append(ao);
                }
                po[QStringLiteral("params")] = ps;
            }
            if (!sp.builder.isEmpty())
                po[QStringLiteral("builder")] = sp.builder;
            arr.append(po);
        }
        root[QStringLiteral("pipelines")] = arr;
    }
    QJsonObject bands;
    // Disabled bands are left out and read back as disabled.
    if (title.enabled) bands[QStringLiteral("title")] = bandJson(title);
    if (pageHeader.enabled) bands[QStringLiteral("pageHeader")] = bandJson(pageHeader);
    if (detail.enabled) bands[QStringLiteral("detail")] = bandJson(detail);
    if (summary.enabled) bands[QStringLiteral("summary")] = bandJson(summary);
    if (pageFooter.enabled) bands[QStringLiteral("pageFooter")] = bandJson(pageFooter);
    root[QStringLiteral("bands")] = bands;
    if (!groups.empty()) {
        QJsonArray gs;
        for (const auto& g : groups) {
            QJsonObject go;
            go[QStringLiteral("breakField")] = g.breakField;
            if (g.newPage) go[QStringLiteral("newPage")] = true;
            if (g.header.enabled) go[QStringLiteral("header")] = bandJson(g.header);
            if (g.footer.enabled) go[QStringLiteral("footer")] = bandJson(g.footer);
            gs.append(go);
        }
        root[QStringLiteral("groups")] = gs;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void Template::save(const QString& fileName) const
{
    const QByteArray json = toJson();
    QString why;
    // The writer reports success only when every byte was written; ui::replaceFile's reason text
    // becomes part of the message.
    if (!ui::replaceFile(fileName, [&](QIODevice& f) { return f.write(json) == json.size(); }, &why))
        throw Error(QStringLiteral("Die Berichtsvorlage \"%1\" konnte nicht gespeichert werden: %2")
                        .arg(QDir::toNativeSeparators(fileName), why));
}

// Walks a band's elements and their sub-reports recursively. Names are compared case-insensitively
// and the first spelling is kept, with an element's own pipeline added before its sub-report's.
static void collect(const Band& b, QStringList* names)
{
    for (const auto& e : b.elements) {
        if (!e.pipeline.isEmpty() && !names->contains(e.pipeline, Qt::CaseInsensitive))
            names->append(e.pipeline);
        if (e.sub) {
            if (!names->contains(e.sub->pipeline, Qt::CaseInsensitive))
                names->append(e.sub->pipeline);
            collect(e.sub->header, names);
            collect(e.sub->detail, names);
            collect(e.sub->summary, names);
        }
    }
}

QStringList Template::pipelineNames() const
{
    QStringList names;
    // The root pipeline comes first, then the bands from title to page footer, then the group
    // bands in order.
    if (!pipeline.isEmpty())
        names.append(pipeline);
    for (const Band* b : {&title, &pageHeader, &detail, &summary, &pageFooter})
        collect(*b, &names);
    for (const auto& g : groups) {
        collect(g.header, &names);
        collect(g.footer, &names);
    }
    return names;
}

const SqlPipeline* Template::sqlPipeline(const QString& n) const
{
    // Case-insensitive; the first match wins.
    for (const auto& sp : sqlPipelines)
        if (sp.name.compare(n, Qt::CaseInsensitive) == 0)
            return &sp;
    return nullptr;
}

} // namespace report
