/*
 * Writes a PDF file directly: Windows-1252 text, fixed-point numbers, base fonts named with their
 * measured widths, compressed page streams and the cross-reference table. Free functions format
 * pieces of content into a QByteArray, and FileWriter turns those pieces into numbered objects.
 * FileWriter numbers objects in the order reserve() hands them out and records each object's byte
 * offset when begin() is called. Catalogue, page tree and information objects are reserved first
 * in the constructor but written only in finish(), once every page is known. A caller writes
 * fonts, resources and pages in between, and then calls finish() last.
 */
#include "ui/basepdf.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIODevice>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ui::pdf {

namespace {

const char* const kFamilies[3] = {"Liberation Sans", "Liberation Serif", "Liberation Mono"};
const char* const kNames[3] = {"LiberationSans", "LiberationSerif", "LiberationMono"};
const char* const kStyles[4] = {"", "-Bold", "-Italic", "-BoldItalic"};

// The character of a Windows-1252 code.
char16_t unicodeOf(unsigned char code)
{
    // Codes below 0x80 and from 0xa0 up are the same as their Unicode value. Codes 0x80..0x9f come
    // from reversing winAnsi over 0x100..0x2200, and a code with no match gives 0.
    if (code < 0x80 || code >= 0xa0)
        return code;
    for (char16_t u = 0x100; u < 0x2200; ++u)
        if (winAnsi(u) == code)
            return u;
    return 0;
}

// A zlib stream for /FlateDecode: qCompress puts the length in four bytes before it.
QByteArray deflate(const QByteArray& data)
{
    // Level 1 favours speed over size. Dropping the first four bytes leaves exactly the zlib data
    // that /FlateDecode reads.
    return qCompress(data, 1).mid(4);
}

} // namespace

unsigned char winAnsi(char16_t c)
{
    // Control characters, including line breaks and tabs, fall outside both ranges and get 0, so
    // callers must handle them themselves.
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

bool encodable(QStringView s)
{
    for (QChar c : s)
        if (c != u'\n' && c != u'\t' && !winAnsi(c.unicode()))
            return false;
    return true;
}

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
    // Example: Liberation Serif, bold and italic, gives 1 * 4 + 1 + 2 = 7, and baseFontAt1000
    // decodes 7 back to family 1 with bold and italic.
    return family * 4 + (f.bold() ? 1 : 0) + (f.italic() ? 2 : 0);
}

QFont baseFontAt1000(int f)
{
    QFont font(QString::fromLatin1(kFamilies[f / 4]));
    // At 1000 pixels a width measured in pixels is already in the thousandths of an em that PDF
    // font widths use. No shaping, kerning or hinting, so each width depends on the character
    // alone.
    font.setPixelSize(1000);
    font.setBold(f % 4 == 1 || f % 4 == 3);
    font.setItalic(f % 4 >= 2);
    font.setStyleStrategy(QFont::PreferNoShaping);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void num(QByteArray& out, double v)
{
    char buf[32];
    // Rounds to thousandths first. Example: 12.3456 becomes 12346, giving whole 12 and frac 346,
    // written "12.346 ". -0.0004 rounds to 0 and so prints "0" with no minus sign.
    long long scaled = std::llround(v * 1000.0);
    const bool neg = scaled < 0;
    if (neg)
        scaled = -scaled;
    long long whole = scaled / 1000;
    int frac = int(scaled % 1000);
    int n = 0;
    if (neg && (whole || frac))
        buf[n++] = '-';
    // to_chars writes after any minus sign, and the pointer difference from buf counts that sign
    // in n.
    n = int(std::to_chars(buf + n, buf + sizeof buf, whole).ptr - buf);
    if (frac) {
        // Trailing zeros are left out: frac 500 gives ".5", frac 50 gives ".05" and frac 5 gives
        // ".005".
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
        // Parentheses and backslashes are escaped so they cannot end the string early.
        if (b == '(' || b == ')' || b == '\\')
            out.append('\\');
        // Characters without a Windows-1252 code are dropped silently. Check with encodable()
        // first to avoid losing them.
        if (b)
            out.append(char(b));
    }
    out.append(')');
}

FileWriter::FileWriter(QIODevice& dev) : dev_(dev)
{
    // The header comes before the three reserves, so pos_ already counts its bytes when the first
    // object begins.
    put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    // These three take object numbers 1, 2 and 3 and are filled in by finish().
    catalog_ = reserve();
    pages_ = reserve();
    info_ = reserve();
}

int FileWriter::reserve()
{
    // A slot stays -1 until begin() stores its offset. The returned number is the slot's index
    // plus one.
    offsets_.push_back(-1);
    return int(offsets_.size());
}

void FileWriter::begin(int obj)
{
    // pos_ counts bytes handed to put(), so the offset is correct only while every write goes
    // through put().
    offsets_[size_t(obj - 1)] = pos_;
    put(QByteArray::number(obj) + " 0 obj\n");
}

void FileWriter::put(const QByteArray& b)
{
    // A short write clears ok_, but pos_ still advances so later offsets keep matching the bytes
    // intended.
    if (dev_.write(b) != b.size())
        ok_ = false;
    pos_ += b.size();
}

void FileWriter::stream(int obj, const QByteArray& data, const QByteArray& dict)
{
    // Compresses before begin() because /Length must give the compressed size in the dictionary.
    const QByteArray z = deflate(data);
    begin(obj);
    put("<< /Length " + QByteArray::number(z.size()) + " /Filter /FlateDecode" + dict + " >>\nstream\n");
    put(z);
    put("\nendstream\nendobj\n");
}

QByteArray FileWriter::writeFonts()
{
    QByteArray res;
    for (int f = 0; f < kBaseFonts; ++f) {
        const QFontMetricsF fm(baseFontAt1000(f));
        const QByteArray name = QByteArray(kNames[f / 4]) + kStyles[f % 4];
        const int desc = reserve();
        begin(desc);
        // Flag 32 marks a nonsymbolic font, 2 a serif font, 1 fixed pitch and 64 italic: serif for
        // family 1, mono for family 2, italic styles 2 and 3.
        const int flags = 32 | (f / 4 == 1 ? 2 : 0) | (f / 4 == 2 ? 1 : 0) | (f % 4 >= 2 ? 64 : 0);
        put("<< /Type /FontDescriptor /FontName /" + name + " /Flags " + QByteArray::number(flags)
            + " /FontBBox [-600 -300 2000 1100] /ItalicAngle " + (f % 4 >= 2 ? "-12" : "0") + " /Ascent "
            + QByteArray::number(qRound(fm.ascent())) + " /Descent " + QByteArray::number(-qRound(fm.descent()))
            + " /CapHeight " + QByteArray::number(qRound(fm.capHeight())) + " /StemV 80 >>\nendobj\n");
        QByteArray widths;
        for (int code = 32; code <= 255; ++code) {
            const char16_t u = unicodeOf(static_cast<unsigned char>(code));
            // Codes with no character (unicodeOf gives 0) get width 0.
            widths += QByteArray::number(u ? qRound(fm.horizontalAdvance(QChar(u))) : 0) + ' ';
        }
        // Each base font uses two objects: its descriptor, then the font that points to it.
        const int font = reserve();
        begin(font);
        put("<< /Type /Font /Subtype /TrueType /BaseFont /" + name + " /FirstChar 32 /LastChar 255 /Widths ["
            + widths + "] /Encoding /WinAnsiEncoding /FontDescriptor " + QByteArray::number(desc) + " 0 R >>\nendobj\n");
        res += " /F" + QByteArray::number(f) + " " + QByteArray::number(font) + " 0 R";
    }
    return res;
}

void FileWriter::page(const QByteArray& content, int resources, double widthPt, double heightPt)
{
    // The content stream gets its object number just before its page, and the page refers to it.
    const int c = reserve();
    stream(c, content);
    const int pg = reserve();
    begin(pg);
    put("<< /Type /Page /Parent " + QByteArray::number(pages_) + " 0 R /MediaBox [0 0 "
        + QByteArray::number(widthPt, 'f', 3) + " " + QByteArray::number(heightPt, 'f', 3) + "] /Resources "
        + QByteArray::number(resources) + " 0 R /Contents " + QByteArray::number(c) + " 0 R >>\nendobj\n");
    kids_.push_back(pg);
}

bool FileWriter::finish(const QString& title)
{
    // The page tree is written only now, when the number of pages and their objects are known.
    begin(pages_);
    QByteArray k = "<< /Type /Pages /Count " + QByteArray::number(int(kids_.size())) + " /Kids [";
    for (int id : kids_)
        k += QByteArray::number(id) + " 0 R ";
    put(k + "] >>\nendobj\n");
    begin(info_);
    QByteArray t;
    pdfString(t, title);
    put("<< /Creator (Hegemark) /Producer (Hegemark) /Title " + t + " >>\nendobj\n");
    begin(catalog_);
    put("<< /Type /Catalog /Pages " + QByteArray::number(pages_) + " 0 R >>\nendobj\n");

    const qint64 xref = pos_;
    // Entry 0 is the required free head of the list, so /Size is the object count plus one.
    QByteArray x = "xref\n0 " + QByteArray::number(int(offsets_.size()) + 1) + "\n0000000000 65535 f \n";
    char line[24];
    for (qint64 off : offsets_) {
        // Each entry is exactly 20 bytes: ten digits of offset, a five-digit generation number and
        // "n".
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off));
        x += line;
    }
    x += "trailer\n<< /Size " + QByteArray::number(int(offsets_.size()) + 1) + " /Root " + QByteArray::number(catalog_)
         + " 0 R /Info " + QByteArray::number(info_) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    put(x);
    return ok_;
}

} // namespace ui::pdf
