// PDF files written directly from the page items, naming the Liberation fonts the layout
// measures with (not embedded; their widths and heights are in the file). Several times
// faster than painting through QPdfWriter; a document that needs other fonts or characters
// outside Windows-1252 goes the painter's way.
#include "report/output.h"
#include "ui/basepdf.h"
#include "ui/savefile.h"

#include <QByteArray>
#include <QFontMetricsF>
#include <QHash>
#include <QPair>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace report {

namespace {

constexpr double kPt = 72.0 / 25.4; // points per mm

using namespace ui::pdf;

// Turns a Document into PDF through FileWriter. write() must run first because it sizes fonts_ and
// metrics_. Per style it caches font metrics, Latin-1 advances and wrapped lines, so repeated
// texts are measured once.
class Writer {
public:
    Writer(const Document& doc, QIODevice& dev) : doc_(doc), file_(dev), oneLine_(doc.styles.size()) {}

    bool write();

private:
    void page(int index, QByteArray& out);
    void text(const PageItem& it, const ItemStyle& st, QByteArray& out);
    void textRun(QByteArray& out, int font, double size, double x, double y, QStringView s);
    // Builds the QFontMetricsF for a style on first use. metrics_ must already be sized to the
    // styles, which write() does before any page is drawn.
    const QFontMetricsF& metrics(int style)
    {
        auto& m = metrics_[style];
        if (!m)
            m = std::make_unique<QFontMetricsF>(doc_.styles[style].font);
        return *m;
    }
    // PDF measures upwards from the bottom edge, while the layout measures millimetres down from
    // the top. For a 297 mm page, 10 mm gives (297 - 10) * 72 / 25.4 ≈ 813.5 pt.
    double y(double mm) const { return (doc_.height - mm) * kPt; }

    // The lines a wrapped text breaks into, kept by style, width and text: a long list
    // repeats the same texts (cooperatives, districts, findings) row after row.
    struct BrokenLine {
        // Start and length index into the text that was laid out. Ascent and height are in font
        // units, which text() divides by kUnitsPerMm to get millimetres.
        int start, length;
        double ascent, height;
    };
    const std::vector<BrokenLine>& breakLines(int style, double width, const QString& t);

    const Document& doc_;
    FileWriter file_;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
    // Keyed first by style and layout width, then by text. It is emptied once brokenCount_ passes
    // 20000 entries.
    QHash<QPair<int, double>, QHash<QString, std::vector<BrokenLine>>> broken_;
    int brokenCount_ = 0;
    // Per style: the advances of the Latin-1 characters (-1 until measured) and the ascent
    // and height of a line of them, learnt from the first line laid out (-1 until then).
    struct OneLine {
        // Indexed by the UTF-16 code unit, so only characters below 256 get a slot.
        std::array<double, 256> advance;
        double ascent = -1, height = -1;
        OneLine() { advance.fill(-1); }
    };
    std::vector<OneLine> oneLine_;
    bool surelyOneLine(int style, double width, const QString& t);
    std::vector<int> fonts_; // style -> base font
};

// Emits one BT/ET block that selects base font /F<font> at SIZE points, moves to X mm, and puts
// the baseline at YY mm from the top. S is written as a PDF string.
void Writer::textRun(QByteArray& out, int font, double size, double x, double yy, QStringView s)
{
    out.append("BT /F");
    out.append(QByteArray::number(font));
    out.append(' ');
    num(out, size);
    out.append("Tf ");
    num(out, x * kPt);
    num(out, y(yy));
    out.append("Td ");
    pdfString(out, s);
    out.append(" Tj ET\n");
}

// Whether T surely stays on one line of WIDTH without laying it out: Latin-1 characters
// only (all from the style's own font), no breaks, and the sum of their advances leaves
// room for kerning. Texts near the edge are laid out.
bool Writer::surelyOneLine(int style, double width, const QString& t)
{
    // Nothing counts as surely one line until breakLines has learnt this style's ascent and height
    // from a real layout.
    OneLine& o = oneLine_[size_t(style)];
    if (o.ascent < 0)
        return false;
    const QFontMetricsF& fm = metrics(style);
    double sum = 0;
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        // Control characters (which include newline), anything outside Latin-1 (which includes the
        // line separator) and the soft hyphen could break or change the line, so they need a real
        // layout.
        if (u < 32 || u >= 256 || u == 0xAD)
            return false;
        double& a = o.advance[u];
        if (a < 0)
            a = fm.horizontalAdvance(c);
        sum += a;
    }
    // Leaves 5% plus one line height spare. For example, advances summing to 100 units with a
    // height of 20 need a width of at least 125.
    return sum * 1.05 + fm.height() <= width;
}

const std::vector<Writer::BrokenLine>& Writer::breakLines(int style, double width, const QString& t)
{
    // This shared vector is overwritten on the next one-line hit on this thread, so callers must
    // use the result before calling again.
    static thread_local std::vector<BrokenLine> single(1);
    if (surelyOneLine(style, width, t)) {
        const OneLine& o = oneLine_[size_t(style)];
        single[0] = {0, int(t.size()), o.ascent, o.height};
        return single;
    }
    // Takes a reference into broken_, creating an empty inner table for a new style and width.
    auto& byText = broken_[qMakePair(style, width)];
    auto it = byText.constFind(t);
    if (it != byText.constEnd())
        return *it;
    // After clearing, byText would point into freed storage. Calling again fetches a fresh inner
    // table and, with the count back at 0, lays the text out.
    if (brokenCount_ > 20000) {
        broken_.clear();
        brokenCount_ = 0;
        return breakLines(style, width, t);
    }
    // Word-wraps with the style's font, giving every line the same width as the painter would.
    // Widths are in font units.
    QTextLayout tl(t, doc_.styles[style].font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WordWrap);
    tl.setTextOption(opt);
    std::vector<BrokenLine> lines;
    tl.beginLayout();
    for (;;) {
        QTextLine line = tl.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength(), line.ascent(), line.height()});
    }
    tl.endLayout();
    // A line of Latin-1 text has the font's own ascent and height, whatever it says.
    if (lines.size() == 1 && std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.unicode() >= 32 && c.unicode() < 256; })) {
        OneLine& o = oneLine_[size_t(style)];
        if (o.ascent < 0) {
            o.ascent = lines[0].ascent;
            o.height = lines[0].height;
        }
    }
    ++brokenCount_;
    return *byText.insert(t, std::move(lines));
}

// Text as Document::paintPage sets it: one line at the ascent below the top, or wrapped
// lines as the painter breaks them.
void Writer::text(const PageItem& it, const ItemStyle& st, QByteArray& out)
{
    const QRectF& r = it.rect;
    // The background is filled even when the text is empty. y(r.bottom()) is used because a PDF
    // rectangle starts at its lower-left corner.
    if (st.background.isValid()) {
        color(out, st.background, "rg");
        num(out, r.left() * kPt);
        num(out, y(r.bottom()));
        num(out, r.width() * kPt);
        num(out, r.height() * kPt);
        out.append("re f\n");
    }
    if (it.text.isEmpty())
        return;
    const QFontMetricsF& fm = metrics(it.style);
    const int font = fonts_[it.style];
    // Pixel size / kUnitsPerMm gives millimetres, and * kPt gives the point size the Tf operator
    // needs.
    const double size = st.font.pixelSize() / kUnitsPerMm * kPt;
    color(out, st.color, "rg");
    // Strokes a line of the font's line width at the underline position below the baseline, W mm
    // long. It does nothing unless the style's font is underlined.
    auto underline = [&](double x, double base, double w) {
        if (!st.font.underline())
            return;
        color(out, st.color, "RG");
        num(out, fm.lineWidth() / kUnitsPerMm * kPt);
        out.append("w ");
        const double uy = base + fm.underlinePos() / kUnitsPerMm;
        num(out, x * kPt);
        num(out, y(uy));
        out.append("m ");
        num(out, (x + w) * kPt);
        num(out, y(uy));
        out.append("l S\n");
    };
    if (st.wordWrap) {
        QString t = it.text;
        // QTextLayout breaks at line separators rather than at '\n', so explicit line ends are
        // converted first. Everything drawn is then clipped to the element's box until the
        // matching Q.
        t.replace(u'\n', QChar::LineSeparator);
        out.append("q ");
        num(out, r.left() * kPt);
        num(out, y(r.bottom()));
        num(out, r.width() * kPt);
        num(out, r.height() * kPt);
        out.append("re W n\n");
        double h = 0;
        for (const BrokenLine& line : breakLines(it.style, r.width() * kUnitsPerMm, t)) {
            // H counts font units from the box top. The leading is added before each line and
            // rounded up, so with a leading of 1.2 the first line starts at 2.
            h = std::ceil(h + fm.leading());
            const double base = r.top() + (h + line.ascent) / kUnitsPerMm;
            h += line.height;
            // Stops at the first line whose top falls below the box. A line that only partly fits
            // is still drawn and is cut by the clip.
            if (base - line.ascent / kUnitsPerMm > r.bottom())
                break;
            QStringView s = QStringView(t).mid(line.start, line.length);
            // Trailing spaces and separators are dropped so right and centred lines align on their
            // visible width.
            while (!s.isEmpty() && (s.back().isSpace() || s.back() == QChar::LineSeparator))
                s.chop(1);
            // The text is measured only when alignment needs it; left-aligned lines start at the
            // box edge.
            const double w = st.align == Align::Left ? 0 : fm.horizontalAdvance(s.toString()) / kUnitsPerMm;
            const double x = st.align == Align::Right    ? r.right() - w
                             : st.align == Align::Center ? r.left() + (r.width() - w) / 2
                                                         : r.left();
            if (!s.isEmpty())
                textRun(out, font, size, x, base, s);
            underline(x, base, st.font.underline() ? fm.horizontalAdvance(s.toString()) / kUnitsPerMm : 0);
        }
        out.append("Q\n");
        return;
    }
    // A single line starts one ascent below the top. Right alignment places its end at the box's
    // right edge, and centring splits the spare width evenly.
    const double w = fm.horizontalAdvance(it.text) / kUnitsPerMm;
    double x = r.left();
    if (st.align == Align::Right)
        x = r.right() - w;
    else if (st.align == Align::Center)
        x = r.left() + (r.width() - w) / 2;
    const double base = r.top() + fm.ascent() / kUnitsPerMm;
    // A clip is set only for a clipping style whose text overruns the box by more than 0.01 mm.
    const bool clip = st.clip && w > r.width() + 0.01;
    if (clip) {
        // Cut at the element's sides only; descenders may reach below its box.
        const double fh = fm.height() / kUnitsPerMm;
        out.append("q ");
        num(out, r.left() * kPt);
        num(out, y(r.bottom() + fh));
        num(out, r.width() * kPt);
        num(out, (r.height() + 2 * fh) * kPt);
        out.append("re W n\n");
    }
    textRun(out, font, size, x, base, it.text);
    underline(x, base, w);
    if (clip)
        out.append("Q\n");
}

void Writer::page(int index, QByteArray& out)
{
    // Each item is drawn in turn, so later items paint over earlier ones.
    for (const PageItem& it : doc_.pages[index].items) {
        const ItemStyle& st = doc_.styles[it.style];
        const QRectF& r = it.rect;
        const double pen = st.weight; // points
        switch (it.kind) {
        case PageItem::Text:
            text(it, st, out);
            break;
        case PageItem::Line:
            color(out, st.color, "RG");
            num(out, pen);
            out.append("w 0 J\n");
            if (st.vertical) {
                // A vertical rule is shifted right by half the pen so its stroke starts at the
                // left edge. A horizontal rule is shifted down the same way from the top edge.
                const double x = r.left() * kPt + pen / 2;
                num(out, x);
                num(out, y(r.top()));
                out.append("m ");
                num(out, x);
                num(out, y(r.bottom()));
            } else {
                const double yy = y(r.top()) - pen / 2;
                num(out, r.left() * kPt);
                num(out, yy);
                out.append("m ");
                num(out, r.right() * kPt);
                num(out, yy);
            }
            out.append("l S\n");
            break;
        case PageItem::Rect: {
            // The outline is inset by half the pen so the stroke stays inside the box. The
            // operator fills and strokes (B), fills only (f), strokes only (S) or just discards
            // the path (n).
            const double half = pen / 2;
            if (st.fill.isValid())
                color(out, st.fill, "rg");
            if (pen > 0) {
                color(out, st.color, "RG");
                num(out, pen);
                out.append("w 0 j\n");
            }
            num(out, r.left() * kPt + half);
            num(out, y(r.bottom()) + half);
            num(out, r.width() * kPt - pen);
            num(out, r.height() * kPt - pen);
            out.append(st.fill.isValid() ? (pen > 0 ? "re B\n" : "re f\n") : (pen > 0 ? "re S\n" : "re n\n"));
            break;
        }
        case PageItem::CheckBox: {
            // The side is boxSize, or else the shorter side of the item; the box is centred
            // vertically at the left edge. A 5 × 8 mm item gives a side of 5 mm placed 1.5 mm
            // below the top.
            const double side = st.boxSize > 0 ? st.boxSize : std::min(r.width(), r.height());
            const double left = r.left(), top = r.top() + (r.height() - side) / 2;
            const double half = pen / 2;
            color(out, st.color, "RG");
            num(out, pen);
            out.append("w 0 j 0 J\n");
            num(out, left * kPt + half);
            num(out, y(top + side) + half);
            num(out, side * kPt - pen);
            num(out, side * kPt - pen);
            out.append("re S\n");
            if (it.checked) {
                // The tick is a two-segment path through fixed fractions of the side. It has round
                // caps and joins, and a width of at least 1.5 pens or 9% of the side.
                num(out, std::max(pen * 1.5, side * 0.09 * kPt));
                out.append("w 1 J 1 j\n");
                num(out, (left + side * 0.2) * kPt);
                num(out, y(top + side * 0.52));
                out.append("m ");
                num(out, (left + side * 0.42) * kPt);
                num(out, y(top + side * 0.75));
                out.append("l ");
                num(out, (left + side * 0.8) * kPt);
                num(out, y(top + side * 0.25));
                out.append("l S\n");
            }
            break;
        }
        case PageItem::Picture: {
            // An item whose image index is out of range is skipped without drawing anything.
            if (it.image < 0 || it.image >= int(doc_.images.size()))
                break;
            const QImage& img = doc_.images[it.image];
            QSizeF s = r.size();
            // Keeping the aspect ratio shrinks the image to fit inside the item, anchored at its
            // top-left corner.
            if (st.keepAspect && img.width() > 0 && img.height() > 0)
                s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
            // The cm matrix scales the unit-square image to S in points. /Im<index> is the name
            // write() gives that image in the resources.
            out.append("q ");
            num(out, s.width() * kPt);
            out.append("0 0 ");
            num(out, s.height() * kPt);
            num(out, r.left() * kPt);
            num(out, y(r.top() + s.height()));
            out.append("cm /Im" + QByteArray::number(it.image) + " Do Q\n");
            break;
        }
        }
    }
}

bool Writer::write()
{
    // Relies on every style having a base font, which canWriteBasePdf checks.
    fonts_.resize(doc_.styles.size());
    metrics_.resize(doc_.styles.size());
    for (size_t i = 0; i < doc_.styles.size(); ++i)
        fonts_[i] = baseFont(doc_.styles[i].font);

    // The resources object number is reserved first so the images can be written before it. Each
    // page then refers to it.
    const int resources = file_.reserve();
    const QByteArray fonts = file_.writeFonts();
    std::vector<int> images;
    for (const QImage& src : doc_.images) {
        // Rows are copied one by one, width * 3 bytes each, because QImage pads its scanlines.
        const QImage img = src.convertToFormat(QImage::Format_RGB888);
        QByteArray raw;
        raw.reserve(img.width() * img.height() * 3);
        for (int row = 0; row < img.height(); ++row)
            raw.append(reinterpret_cast<const char*>(img.constScanLine(row)), img.width() * 3);
        int obj = file_.reserve();
        file_.stream(obj, raw,
               " /Type /XObject /Subtype /Image /Width " + QByteArray::number(img.width()) + " /Height "
                   + QByteArray::number(img.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8");
        images.push_back(obj);
    }
    file_.begin(resources);
    // Lists the fonts and, when there are images, each one as /Im<i> pointing to its stream
    // object.
    QByteArray res = "<< /ProcSet [/PDF /Text /ImageC] /Font <<" + fonts + " >>";
    if (!images.empty()) {
        res += " /XObject <<";
        for (size_t i = 0; i < images.size(); ++i)
            res += " /Im" + QByteArray::number(int(i)) + " " + QByteArray::number(images[i]) + " 0 R";
        res += " >>";
    }
    file_.put(res + " >>\nendobj\n");

    QByteArray content;
    // Stops adding pages once the file reports an error. finish() writes the title and gives the
    // overall result.
    for (int p = 0; p < doc_.pageCount() && file_.ok(); ++p) {
        content.clear();
        page(p, content);
        file_.page(content, resources, doc_.width * kPt, doc_.height * kPt);
    }
    return file_.finish(doc_.title);
}

} // namespace

// Every style must map to a base font, even styles no item uses. Every text item must be
// encodable.
bool canWriteBasePdf(const Document& doc)
{
    for (const ItemStyle& st : doc.styles)
        if (baseFont(st.font) < 0)
            return false;
    for (const RenderedPage& p : doc.pages)
        for (const PageItem& it : p.items)
            if (it.kind == PageItem::Text && !encodable(it.text))
                return false;
    return true;
}

bool writeBasePdf(const Document& doc, const QString& fileName)
{
    // The file is written through replaceFile with a fresh Writer. The result is whatever write()
    // returns.
    return ui::replaceFile(fileName, [&](QIODevice& f) { return Writer(doc, f).write(); });
}

} // namespace report
