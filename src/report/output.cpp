/*
 * Writes a rendered Document (pages of positioned text, line, rect, checkbox and picture items,
 * all in mm, plus shared style and image tables) to files. The formats are HTML, RTF, XLSX or one
 * PNG per page; PDF goes to the document's own writer. writeFile picks the format from the file
 * name's suffix. HTML and RTF are built fully in memory, and the XLSX goes through a temporary
 * workbook file that is read back. Every final file is written through ui::replaceFile, and any
 * failure throws Error naming the file.
 */
#include "report/output.h"
#include "ui/savefile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <xlsxwriter.h>

namespace report {

namespace {

// The message carries the path with native separators, as shown to the user.
[[noreturn]] void failFile(const QString& fileName)
{
    throw Error(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden.")
                    .arg(QDir::toNativeSeparators(fileName)));
}

// The callback reports success only when every byte was written; a short write or a false result
// from replaceFile throws.
void saveBytes(const QString& fileName, const QByteArray& bytes)
{
    if (!ui::replaceFile(fileName, [&](QIODevice& f) { return f.write(bytes) == bytes.size(); }))
        failFile(fileName);
}

// Fixed two decimals, with a dot regardless of locale, as CSS needs; 12.5 gives "12.50".
QString num(double v)
{
    return QString::number(v, 'f', 2);
}

// Converts the font's pixel size (document units) to mm via kUnitsPerMm, then to inches (/25.4)
// and points (*72). A size of 5 mm, for example, gives about 14.17 pt.
double pointsOf(const QFont& f)
{
    return f.pixelSize() / kUnitsPerMm / 25.4 * 72.0;
}

// Encodes the image as PNG into an in-memory byte array, used both for HTML data URLs and RTF
// picture hex.
QByteArray pngOf(const QImage& img)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

const char* const kTick = "\u2713";

} // namespace

// Only the last suffix counts, compared case-insensitively: "Bericht.PDF" gives Pdf and
// "x.tar.htm" gives Html. Any other suffix, or none, gives nullopt.
std::optional<FileOutput> fileOutputOf(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return FileOutput::Pdf;
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return FileOutput::Html;
    if (ext == QLatin1String("rtf"))
        return FileOutput::Rtf;
    if (ext == QLatin1String("xlsx"))
        return FileOutput::Xlsx;
    if (ext == QLatin1String("png"))
        return FileOutput::Png;
    return std::nullopt;
}

QString fileOutputFilter()
{
    return QStringLiteral("PDF-Datei (*.pdf);;HTML-Datei (*.html *.htm);;RTF-Datei (*.rtf);;"
                          "Excel-Tabelle (*.xlsx);;Bild je Seite (*.png)");
}

// ---- HTML ---------------------------------------------------------------------------------

void writeHtml(const Document& doc, const QString& fileName)
{
    // The title is HTML-escaped before it goes into the head.
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>%1</title>\n<style>\n")
             .arg(doc.title.toHtmlEscaped());
    // Each page is a relatively positioned box of the document's size in mm. Items inside it are
    // absolutely positioned, clipped and keep spaces and line breaks (white-space:pre) unless
    // their style says otherwise.
    h += QStringLiteral("body{background:#ddd;margin:0;padding:8mm 0}\n"
                        ".page{position:relative;background:#fff;margin:0 auto 8mm;overflow:hidden;width:%1mm;height:%2mm}\n"
                        ".page div{position:absolute;box-sizing:border-box;overflow:hidden;white-space:pre;line-height:normal}\n")
             .arg(num(doc.width), num(doc.height));
    // Each style becomes one class .sN, indexed like doc.styles, so text items only name their
    // class. The first arg fills %1 and the multi-arg call fills %2 to %10 in order.
    for (int i = 0; i < int(doc.styles.size()); ++i) {
        const ItemStyle& s = doc.styles[i];
        h += QStringLiteral(".s%1{font-family:'%2',sans-serif;font-size:%3pt;color:%4;text-align:%5%6%7%8%9%10}\n")
                 .arg(i)
                 .arg(s.font.family().toHtmlEscaped(), num(pointsOf(s.font)), s.color.name(),
                      s.align == Align::Right ? QStringLiteral("right")
                      : s.align == Align::Center ? QStringLiteral("center") : QStringLiteral("left"),
                      s.font.bold() ? QStringLiteral(";font-weight:bold") : QString(),
                      s.font.italic() ? QStringLiteral(";font-style:italic") : QString(),
                      s.font.underline() ? QStringLiteral(";text-decoration:underline") : QString(),
                      s.wordWrap ? QStringLiteral(";white-space:pre-wrap") : QString(),
                      s.clip ? QString() : QStringLiteral(";overflow:visible"));
    }
    // Each image is embedded once as a base64 PNG in class .iN, so a picture used on many pages is
    // stored only once.
    for (int i = 0; i < int(doc.images.size()); ++i)
        h += QStringLiteral(".i%1{background:url(data:image/png;base64,%2) no-repeat left top/contain}\n")
                 .arg(i)
                 .arg(QString::fromLatin1(pngOf(doc.images[i]).toBase64()));
    h += QStringLiteral("</style>\n</head>\n<body>\n");
    for (const RenderedPage& page : doc.pages) {
        h += QStringLiteral("<div class=\"page\">\n");
        for (const PageItem& it : page.items) {
            const ItemStyle& s = doc.styles[it.style];
            const QString box = QStringLiteral("left:%1mm;top:%2mm;width:%3mm;height:%4mm")
                                    .arg(num(it.rect.left()), num(it.rect.top()), num(it.rect.width()),
                                         num(it.rect.height()));
            const QString pen = num(s.weight) + QStringLiteral("pt solid ") + s.color.name();
            switch (it.kind) {
            case PageItem::Text:
                h += QStringLiteral("<div class=\"s%1\" style=\"%2%3\">%4</div>\n")
                         .arg(it.style)
                         .arg(box,
                              s.background.isValid() ? QStringLiteral(";background:") + s.background.name() : QString(),
                              it.text.toHtmlEscaped());
                break;
            // A line is drawn as the left border of its box when vertical, otherwise as the top
            // border.
            case PageItem::Line:
                h += QStringLiteral("<div style=\"%1;border-%2:%3\"></div>\n")
                         .arg(box, s.vertical ? QStringLiteral("left") : QStringLiteral("top"), pen);
                break;
            case PageItem::Rect:
                h += QStringLiteral("<div style=\"%1;border:%2%3\"></div>\n")
                         .arg(box, pen, s.fill.isValid() ? QStringLiteral(";background:") + s.fill.name() : QString());
                break;
            // The box is square: boxSize when set, otherwise the rect's shorter side. It is
            // centred vertically, and the tick is 0.8 of the side. For a 5 mm high rect with a 3
            // mm side, the top moves down by 1 mm.
            case PageItem::CheckBox: {
                const double side = s.boxSize > 0 ? s.boxSize : std::min(it.rect.width(), it.rect.height());
                h += QStringLiteral("<div style=\"left:%1mm;top:%2mm;width:%3mm;height:%3mm;border:%4;"
                                    "font-size:%5mm;text-align:center;line-height:%3mm\">%6</div>\n")
                         .arg(num(it.rect.left()), num(it.rect.top() + (it.rect.height() - side) / 2), num(side), pen,
                              num(side * 0.8), it.checked ? QString::fromUtf8(kTick) : QString());
                break;
            }
            case PageItem::Picture:
                h += QStringLiteral("<div class=\"i%1\" style=\"%2\"></div>\n").arg(it.image).arg(box);
                break;
            }
        }
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("</body>\n</html>\n");
    saveBytes(fileName, h.toUtf8());
}

// ---- RTF ----------------------------------------------------------------------------------

namespace {

int twips(double mm)
{
    // 1440 twips per inch; for example 210 mm gives 11906 twips.
    return int(std::lround(mm * 1440.0 / 25.4));
}

QByteArray rtfText(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

} // namespace

void writeRtf(const Document& doc, const QString& fileName)
{
    // Builds the font and colour tables without duplicates and remembers each style's index into
    // them.
    QStringList fonts;
    std::vector<int> fontOf(doc.styles.size());
    QList<QColor> colors;
    std::vector<int> colorOf(doc.styles.size());
    for (size_t i = 0; i < doc.styles.size(); ++i) {
        const QString fam = doc.styles[i].font.family();
        if (!fonts.contains(fam))
            fonts << fam;
        fontOf[i] = int(fonts.indexOf(fam));
        const QColor c = doc.styles[i].color;
        if (!colors.contains(c))
            colors << c;
        // One is added because the colour table starts with an empty entry (";") that takes index
        // 0.
        colorOf[i] = int(colors.indexOf(c)) + 1;
    }
    QByteArray r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        r += "{\\f" + QByteArray::number(i) + "\\fswiss " + rtfText(fonts[i]) + ";}";
    r += "}\n{\\colortbl;";
    for (const QColor& c : colors)
        r += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
             + QByteArray::number(c.blue()) + ";";
    r += "}\n";
    // Margins are zero because every item is placed by absolute position on the page. The page is
    // marked landscape when it is wider than tall.
    r += "\\paperw" + QByteArray::number(twips(doc.width)) + "\\paperh" + QByteArray::number(twips(doc.height))
         + (doc.width > doc.height ? "\\landscape" : "") + "\\margl0\\margr0\\margt0\\margb0\n";
    std::vector<std::unique_ptr<QFontMetricsF>> metrics(doc.styles.size());
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        if (p > 0)
            r += "\\page\n";
        // An empty paragraph anchors the page's frames.
        r += "\\pard\\plain\\fs2\\par\n";
        for (const PageItem& it : doc.pages[p].items) {
            const ItemStyle& s = doc.styles[it.style];
            // \pvpg\phpg place the frame relative to the page itself, with the position in twips
            // from the item's rect.
            QByteArray frame = "\\pvpg\\phpg\\posx" + QByteArray::number(twips(it.rect.left())) + "\\posy"
                               + QByteArray::number(twips(it.rect.top()));
            if (it.kind == PageItem::Text && !it.text.isEmpty()) {
                double w = it.rect.width();
                // Text that must not wrap gets a frame at least as wide as its measured width plus
                // 1 mm, so RTF readers do not break it. The font metrics are created once per
                // style, only when first needed.
                if (!s.wordWrap) {
                    auto& m = metrics[it.style];
                    if (!m)
                        m = std::make_unique<QFontMetricsF>(s.font);
                    w = std::max(w, m->horizontalAdvance(it.text) / kUnitsPerMm + 1);
                }
                // \absh- with a negative value sets an exact height, at least 1 mm. \fs takes
                // half-points with a minimum of 2, so a 10 pt font gives \fs20.
                r += "{\\pard\\plain" + frame + "\\absw" + QByteArray::number(twips(w)) + "\\absh-"
                     + QByteArray::number(twips(std::max(it.rect.height(), 1.0)))
                     + (s.align == Align::Right ? "\\qr" : s.align == Align::Center ? "\\qc" : "\\ql") + "\\f"
                     + QByteArray::number(fontOf[it.style]) + "\\fs"
                     + QByteArray::number(std::max(2, int(std::lround(pointsOf(s.font) * 2)))) + "\\cf"
                     + QByteArray::number(colorOf[it.style]) + (s.font.bold() ? "\\b" : "")
                     + (s.font.italic() ? "\\i" : "") + (s.font.underline() ? "\\ul" : "") + " " + rtfText(it.text)
                     + "\\par}\n";
            } else if (it.kind == PageItem::CheckBox) {
                // A checked or empty ballot-box character in font 0 at 10 pt stands in for the
                // drawn box.
                r += "{\\pard\\plain" + frame + "\\f0\\fs20 " + rtfText(it.checked ? QStringLiteral("\u2612")
                                                                                    : QStringLiteral("\u2610"))
                     + "\\par}\n";
            } else if (it.kind == PageItem::Picture && it.image >= 0 && it.image < int(doc.images.size())) {
                const QImage& img = doc.images[it.image];
                // \picw/\pich carry the pixel size, and \picwgoal/\pichgoal the size on the page
                // in twips; the PNG bytes follow as hex.
                r += "{\\pard\\plain" + frame + "{\\pict\\pngblip\\picw" + QByteArray::number(img.width())
                     + "\\pich" + QByteArray::number(img.height()) + "\\picwgoal"
                     + QByteArray::number(twips(it.rect.width())) + "\\pichgoal"
                     + QByteArray::number(twips(it.rect.height())) + "\n" + pngOf(img).toHex() + "}\\par}\n";
            }
        }
    }
    r += "}\n";
    saveBytes(fileName, r);
}

// ---- spreadsheet --------------------------------------------------------------------------

void writeXlsx(const Document& doc, const QString& fileName)
{
    // Columns: the left edges of all texts, 1 mm apart at least.
    QMap<int, int> columnOf; // left edge in tenths of a mm -> column
    // Left edges are keyed in tenths of a mm so that nearby floating values collapse onto one key.
    for (const RenderedPage& page : doc.pages)
        for (const PageItem& it : page.items)
            if (it.kind == PageItem::Text && !it.text.isEmpty())
                columnOf.insert(int(std::lround(it.rect.left() * 10)), 0);
    std::vector<double> lefts;
    int col = -1;
    int last = -1000;
    // The QMap iterates the keys in ascending order. A key at least 1 mm right of the current
    // column's first edge starts a new column; closer keys join it. For example, edges at 20.0,
    // 20.5 and 35.0 mm give keys 200, 205 and 350, which map to columns 0, 0 and 1.
    for (auto it = columnOf.begin(); it != columnOf.end(); ++it) {
        if (it.key() - last >= 10) {
            ++col;
            lefts.push_back(it.key() / 10.0);
            last = it.key();
        }
        it.value() = std::max(col, 0);
    }

    // The workbook is written to a scratch file in a temporary directory, which is removed when
    // dir goes out of scope after the copy.
    QTemporaryDir dir;
    if (!dir.isValid())
        failFile(fileName);
    const QByteArray scratch = QFile::encodeName(dir.filePath(QStringLiteral("bericht.xlsx")));
    lxw_workbook_options opts{};
    // In constant-memory mode libxlsxwriter writes rows as they come. Cells must therefore be
    // written row by row in increasing order, as the loop below does; the std::map gives ascending
    // columns within each row.
    opts.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(scratch.constData(), &opts);
    if (!book)
        failFile(fileName);
    // Excel limits sheet names to 31 characters and forbids []:*?/\, so the title is cut and those
    // characters become "_".
    const QByteArray sheetName = (doc.title.isEmpty() ? QStringLiteral("Bericht") : doc.title.left(31))
                                     .replace(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]")), QStringLiteral("_"))
                                     .toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.constData());
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    // Each column's width is half its mm span up to the next column start, or to the page width
    // for the last one, and at least 4. For example, columns at 20 and 35 mm give 7.5.
    for (size_t c = 0; c < lefts.size(); ++c) {
        const double next = c + 1 < lefts.size() ? lefts[c + 1] : doc.width;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), std::max(4.0, (next - lefts[c]) / 2.0), nullptr);
    }
    lxw_row_t row = 0;
    for (const RenderedPage& page : doc.pages) {
        // Lines of the page: texts whose tops lie within 1 mm share a row.
        std::vector<const PageItem*> texts;
        for (const PageItem& it : page.items)
            if (it.kind == PageItem::Text && !it.text.isEmpty())
                texts.push_back(&it);
        // stable_sort keeps items with equal tops in their page order, which fixes the order texts
        // are joined within a cell.
        std::stable_sort(texts.begin(), texts.end(), [](const PageItem* a, const PageItem* b) {
            return a->rect.top() < b->rect.top();
        });
        size_t i = 0;
        while (i < texts.size()) {
            const double top = texts[i]->rect.top();
            std::map<int, QString> cells;
            std::map<int, bool> strong;
            // A row takes every following text whose top is less than 1 mm below the row's first
            // text. Texts landing in the same column are joined with a space, and the cell is bold
            // if the last of them is bold.
            for (; i < texts.size() && texts[i]->rect.top() < top + 1.0; ++i) {
                const PageItem& it = *texts[i];
                int c = columnOf.value(int(std::lround(it.rect.left() * 10)));
                QString& cell = cells[c];
                cell += (cell.isEmpty() ? QString() : QStringLiteral(" ")) + it.text;
                strong[c] = doc.styles[it.style].font.bold();
            }
            for (const auto& [c, text] : cells) {
                const QByteArray t = text.toUtf8();
                worksheet_write_string(sheet, row, lxw_col_t(c), t.constData(), strong[c] ? bold : nullptr);
            }
            ++row;
        }
        ++row; // an empty row between pages
    }
    // Only after a successful close is the scratch file complete enough to copy.
    if (workbook_close(book) != LXW_NO_ERROR)
        failFile(fileName);
    QFile f(QFile::decodeName(scratch));
    if (!f.open(QIODevice::ReadOnly))
        failFile(fileName);
    saveBytes(fileName, f.readAll());
}

// ---- pictures -----------------------------------------------------------------------------

QStringList writePng(const Document& doc, const QString& fileName, int dpi)
{
    // Pages are written as base_1.png, base_2.png and so on next to the given name;
    // "/tmp/Liste.png" gives "/tmp/Liste_1.png". The names written are returned in page order.
    QFileInfo fi(fileName);
    const QString base = fi.dir().filePath(fi.completeBaseName());
    QStringList out;
    const double dotsPerMm = dpi / 25.4;
    for (int p = 0; p < doc.pageCount(); ++p) {
        // The page size in mm times dots per mm gives the pixels; for example 210 mm at 150 dpi
        // gives 1240 pixels.
        QImage img(int(std::lround(doc.width * dotsPerMm)), int(std::lround(doc.height * dotsPerMm)),
                   QImage::Format_RGB32);
        img.setDotsPerMeterX(int(std::lround(dotsPerMm * 1000)));
        img.setDotsPerMeterY(int(std::lround(dotsPerMm * 1000)));
        img.fill(Qt::white);
        {
            // The painter lives in its own scope so painting has ended before the image is saved.
            QPainter painter(&img);
            doc.paintPageScaled(painter, p, dotsPerMm);
        }
        const QString name = QStringLiteral("%1_%2.png").arg(base).arg(p + 1);
        // A failure on any page throws at that page; the pages saved before it stay on disk.
        if (!ui::replaceFile(name, [&](QIODevice& f) { return img.save(&f, "PNG"); }))
            failFile(name);
        out << name;
    }
    return out;
}

void writeFile(const Document& doc, const QString& fileName)
{
    auto kind = fileOutputOf(fileName);
    // PDF goes to the document's own writer before the suffix and directory checks below. Every
    // other kind needs a known suffix and an existing target directory.
    if (kind == FileOutput::Pdf) {
        doc.writePdf(fileName);
        return;
    }
    if (!kind || !QFileInfo(fileName).absoluteDir().exists())
        failFile(fileName);
    switch (*kind) {
    case FileOutput::Pdf:
        break;
    case FileOutput::Html:
        writeHtml(doc, fileName);
        break;
    case FileOutput::Rtf:
        writeRtf(doc, fileName);
        break;
    case FileOutput::Xlsx:
        writeXlsx(doc, fileName);
        break;
    case FileOutput::Png:
        writePng(doc, fileName);
        break;
    }
}

} // namespace report
