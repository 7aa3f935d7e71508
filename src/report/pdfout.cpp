// PDF files written directly from the page items, naming the Liberation fonts the layout
// measures with (not embedded; their widths and heights are in the file). Several times
// faster than painting through QPdfWriter; a document that needs other fonts or characters
// outside Windows-1252 goes the painter's way.
#include "report/output.h"
#include "ui/savefile.h"

#include <QByteArray>
#include <QFontMetricsF>
#include <QTextLayout>
#include <cmath>
#include <memory>

namespace report {

namespace {

constexpr double kPt = 72.0 / 25.4; // points per mm

// Windows-1252 code of C, or 0 when it has none.
unsigned char winAnsi(char16_t c)
{
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff))
        return static_cast<unsigned char>(c);
    static const std::pair<char16_t, unsigned char> extra[] = {
        {0x20ac, 0x80}, {0x201a, 0x82}, {0x0192, 0x83}, {0x201e, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
        {0x2021, 0x87}, {0x02c6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8a}, {0x2039, 0x8b}, {0x0152, 0x8c},
        {0x017d, 0x8e}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201c, 0x93}, {0x201d, 0x94}, {0x2022, 0x95},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x02dc, 0x98}, {0x2122, 0x99}, {0x0161, 0x9a}, {0x203a, 0x9b},
        {0x0153, 0x9c}, {0x017e, 0x9e}, {0x0178, 0x9f}};
    for (const auto& [u, b] : extra)
        if (u == c)
            return b;
    return 0;
}

bool encodable(const QString& s)
{
    for (QChar c : s)
        if (c != u'\n' && c != u'\t' && !winAnsi(c.unicode()))
            return false;
    return true;
}

// The base font for a style; -1 when the style's family has none with its widths.
int baseFont(const QFont& f)
{
    const QString fam = f.family();
    int family;
    if (fam == QLatin1String("Liberation Sans"))
        family = 0;
    else if (fam == QLatin1String("Liberation Serif"))
        family = 1;
    else if (fam == QLatin1String("Liberation Mono"))
        family = 2;
    else
        return -1;
    return family * 4 + (f.bold() ? 1 : 0) + (f.italic() ? 2 : 0);
}

const char* const kFamilies[3] = {"Liberation Sans", "Liberation Serif", "Liberation Mono"};
const char* const kNames[3] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
const char* const kStyles[4] = {"", "-Bold", "-Italic", "-BoldItalic"};

// The character of a Windows-1252 code.
char16_t unicodeOf(unsigned char code)
{
    if (code < 0x80 || code >= 0xa0)
        return code;
    for (char16_t u = 0x100; u < 0x2200; ++u)
        if (winAnsi(u) == code)
            return u;
    return 0;
}

// Numbers as PDF writes them: fixed point, no exponent, no trailing zeros.
void num(QByteArray& out, double v)
{
    char buf[32];
    long long scaled = std::llround(v * 1000.0);
    const bool neg = scaled < 0;
    if (neg)
        scaled = -scaled;
    long long whole = scaled / 1000;
    int frac = int(scaled % 1000);
    int n = 0;
    if (neg && (whole || frac))
        buf[n++] = '-';
    n += std::snprintf(buf + n, sizeof buf - n, "%lld", whole);
    if (frac) {
        buf[n++] = '.';
        buf[n++] = char('0' + frac / 100);
        if (frac % 100) {
            buf[n++] = char('0' + frac / 10 % 10);
            if (frac % 10)
                buf[n++] = char('0' + frac % 10);
        }
    }
    out.append(buf, n);
    out.append(' ');
}

void color(QByteArray& out, const QColor& c, const char* op)
{
    num(out, c.redF());
    num(out, c.greenF());
    num(out, c.blueF());
    out.append(op);
    out.append('\n');
}

void pdfString(QByteArray& out, QStringView s)
{
    out.append('(');
    for (QChar c : s) {
        unsigned char b = winAnsi(c.unicode());
        if (b == '(' || b == ')' || b == '\\')
            out.append('\\');
        if (b)
            out.append(char(b));
    }
    out.append(')');
}

// A zlib stream for /FlateDecode: qCompress puts the length in four bytes before it.
QByteArray deflate(const QByteArray& data)
{
    return qCompress(data, 1).mid(4);
}

class Writer {
public:
    Writer(const Document& doc, QIODevice& dev) : doc_(doc), dev_(dev) {}

    bool write();

private:
    int reserve() { offsets_.push_back(-1); return int(offsets_.size()); }
    void begin(int obj)
    {
        offsets_[obj - 1] = pos_;
        put(QByteArray::number(obj) + " 0 obj\n");
    }
    void put(const QByteArray& b)
    {
        if (dev_.write(b) != b.size())
            ok_ = false;
        pos_ += b.size();
    }
    void stream(int obj, const QByteArray& data, const QByteArray& dict = {})
    {
        const QByteArray z = deflate(data);
        begin(obj);
        put("<< /Length " + QByteArray::number(z.size()) + " /Filter /FlateDecode" + dict + " >>\nstream\n");
        put(z);
        put("\nendstream\nendobj\n");
    }
    void page(int index, QByteArray& out);
    void text(const PageItem& it, const ItemStyle& st, QByteArray& out);
    void textRun(QByteArray& out, int font, double size, double x, double y, QStringView s);
    const QFontMetricsF& metrics(int style)
    {
        auto& m = metrics_[style];
        if (!m)
            m = std::make_unique<QFontMetricsF>(doc_.styles[style].font);
        return *m;
    }
    double y(double mm) const { return (doc_.height - mm) * kPt; }

    const Document& doc_;
    QIODevice& dev_;
    qint64 pos_ = 0;
    bool ok_ = true;
    std::vector<qint64> offsets_;
    std::vector<std::unique_ptr<QFontMetricsF>> metrics_;
    std::vector<int> fonts_; // style -> base font
};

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

// Text as Document::paintPage sets it: one line at the ascent below the top, or wrapped
// lines as the painter breaks them.
void Writer::text(const PageItem& it, const ItemStyle& st, QByteArray& out)
{
    const QRectF& r = it.rect;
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
    const double size = st.font.pixelSize() / kUnitsPerMm * kPt;
    color(out, st.color, "rg");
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
        t.replace(u'\n', QChar::LineSeparator);
        QTextLayout tl(t, st.font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WordWrap);
        tl.setTextOption(opt);
        out.append("q ");
        num(out, r.left() * kPt);
        num(out, y(r.bottom()));
        num(out, r.width() * kPt);
        num(out, r.height() * kPt);
        out.append("re W n\n");
        double h = 0;
        tl.beginLayout();
        for (;;) {
            QTextLine line = tl.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(r.width() * kUnitsPerMm);
            h = std::ceil(h + fm.leading());
            const double base = r.top() + (h + line.ascent()) / kUnitsPerMm;
            h += line.height();
            if (base - line.ascent() / kUnitsPerMm > r.bottom())
                break;
            QStringView s = QStringView(t).mid(line.textStart(), line.textLength());
            while (!s.isEmpty() && (s.back().isSpace() || s.back() == QChar::LineSeparator))
                s.chop(1);
            const double w = st.align == Align::Left ? 0 : fm.horizontalAdvance(s.toString()) / kUnitsPerMm;
            const double x = st.align == Align::Right    ? r.right() - w
                             : st.align == Align::Center ? r.left() + (r.width() - w) / 2
                                                         : r.left();
            if (!s.isEmpty())
                textRun(out, font, size, x, base, s);
            underline(x, base, st.font.underline() ? fm.horizontalAdvance(s.toString()) / kUnitsPerMm : 0);
        }
        tl.endLayout();
        out.append("Q\n");
        return;
    }
    const double w = fm.horizontalAdvance(it.text) / kUnitsPerMm;
    double x = r.left();
    if (st.align == Align::Right)
        x = r.right() - w;
    else if (st.align == Align::Center)
        x = r.left() + (r.width() - w) / 2;
    const double base = r.top() + fm.ascent() / kUnitsPerMm;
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
            if (it.image < 0 || it.image >= int(doc_.images.size()))
                break;
            const QImage& img = doc_.images[it.image];
            QSizeF s = r.size();
            if (st.keepAspect && img.width() > 0 && img.height() > 0)
                s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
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
    fonts_.resize(doc_.styles.size());
    metrics_.resize(doc_.styles.size());
    for (size_t i = 0; i < doc_.styles.size(); ++i)
        fonts_[i] = baseFont(doc_.styles[i].font);

    put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    const int catalog = reserve();
    const int pages = reserve();
    const int info = reserve();
    const int resources = reserve();
    // Fonts: widths of codes 32..255 and heights in thousandths, as the layout measured them.
    int fontObjs[12];
    for (int f = 0; f < 12; ++f) {
        QFont font(QString::fromLatin1(kFamilies[f / 4]));
        font.setPixelSize(1000);
        font.setBold(f % 4 == 1 || f % 4 == 3);
        font.setItalic(f % 4 >= 2);
        font.setStyleStrategy(QFont::PreferNoShaping);
        font.setKerning(false);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF fm(font);
        const QByteArray name = QByteArray(kNames[f / 4]) + kStyles[f % 4];
        const int desc = reserve();
        begin(desc);
        const int flags = 32 | (f / 4 == 1 ? 2 : 0) | (f / 4 == 2 ? 1 : 0) | (f % 4 >= 2 ? 64 : 0);
        put("<< /Type /FontDescriptor /FontName /" + name + " /Flags " + QByteArray::number(flags)
            + " /FontBBox [-600 -300 2000 1100] /ItalicAngle " + (f % 4 >= 2 ? "-12" : "0") + " /Ascent "
            + QByteArray::number(qRound(fm.ascent())) + " /Descent " + QByteArray::number(-qRound(fm.descent()))
            + " /CapHeight " + QByteArray::number(qRound(fm.capHeight())) + " /StemV 80 >>\nendobj\n");
        QByteArray widths;
        for (int code = 32; code <= 255; ++code) {
            const char16_t u = unicodeOf(static_cast<unsigned char>(code));
            widths += QByteArray::number(u ? qRound(fm.horizontalAdvance(QChar(u))) : 0) + ' ';
        }
        fontObjs[f] = reserve();
        begin(fontObjs[f]);
        put("<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /FirstChar 32 /LastChar 255 /Widths ["
            + widths + "] /Encoding /WinAnsiEncoding /FontDescriptor " + QByteArray::number(desc) + " 0 R >>\nendobj\n");
    }
    std::vector<int> images;
    for (const QImage& src : doc_.images) {
        const QImage img = src.convertToFormat(QImage::Format_RGB888);
        QByteArray raw;
        raw.reserve(img.width() * img.height() * 3);
        for (int row = 0; row < img.height(); ++row)
            raw.append(reinterpret_cast<const char*>(img.constScanLine(row)), img.width() * 3);
        int obj = reserve();
        stream(obj, raw,
               " /Type /XObject /Subtype /Image /Width " + QByteArray::number(img.width()) + " /Height "
                   + QByteArray::number(img.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8");
        images.push_back(obj);
    }
    begin(resources);
    QByteArray res = "<< /ProcSet [/PDF /Text /ImageC] /Font <<";
    for (int f = 0; f < 12; ++f)
        res += " /F" + QByteArray::number(f) + " " + QByteArray::number(fontObjs[f]) + " 0 R";
    res += " >>";
    if (!images.empty()) {
        res += " /XObject <<";
        for (size_t i = 0; i < images.size(); ++i)
            res += " /Im" + QByteArray::number(int(i)) + " " + QByteArray::number(images[i]) + " 0 R";
        res += " >>";
    }
    put(res + " >>\nendobj\n");

    const QByteArray box = "[0 0 " + QByteArray::number(doc_.width * kPt, 'f', 3) + " "
                           + QByteArray::number(doc_.height * kPt, 'f', 3) + "]";
    std::vector<int> kids;
    QByteArray content;
    for (int p = 0; p < doc_.pageCount() && ok_; ++p) {
        content.clear();
        page(p, content);
        const int c = reserve();
        stream(c, content);
        const int pg = reserve();
        begin(pg);
        put("<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox " + box + " /Resources "
            + QByteArray::number(resources) + " 0 R /Contents " + QByteArray::number(c) + " 0 R >>\nendobj\n");
        kids.push_back(pg);
    }
    begin(pages);
    QByteArray k = "<< /Type /Pages /Count " + QByteArray::number(int(kids.size())) + " /Kids [";
    for (int id : kids)
        k += QByteArray::number(id) + " 0 R ";
    put(k + "] >>\nendobj\n");
    begin(info);
    QByteArray title;
    pdfString(title, doc_.title);
    put("<< /Creator (Hegemark) /Producer (Hegemark) /Title " + title + " >>\nendobj\n");
    begin(catalog);
    put("<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>\nendobj\n");

    const qint64 xref = pos_;
    QByteArray x = "xref\n0 " + QByteArray::number(int(offsets_.size()) + 1) + "\n0000000000 65535 f \n";
    char line[24];
    for (qint64 off : offsets_) {
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off));
        x += line;
    }
    x += "trailer\n<< /Size " + QByteArray::number(int(offsets_.size()) + 1) + " /Root "
         + QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n"
         + QByteArray::number(xref) + "\n%%EOF\n";
    put(x);
    return ok_;
}

} // namespace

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
    return ui::replaceFile(fileName, [&](QIODevice& f) { return Writer(doc, f).write(); });
}

} // namespace report
