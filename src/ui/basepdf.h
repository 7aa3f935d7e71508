#pragma once
// The pieces of a PDF file written straight from our own drawing, without QPdfWriter: the
// Liberation fonts named with their widths (not embedded), Windows-1252 text, numbers as
// PDF writes them, and the file's objects, pages and cross-reference table. The report
// engine and grid printing both write through it; text outside Windows-1252 or in other
// fonts goes the painter's way.
#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringView>
#include <vector>

class QFont;
class QIODevice;

namespace ui::pdf {

// Windows-1252 code of C, or 0 when it has none.
unsigned char winAnsi(char16_t c);
// True when every character of S (line breaks and tabs aside) has a Windows-1252 code.
bool encodable(QStringView s);
// The base font (0..11: family * 4 + bold + 2 * italic) for FONT, -1 when its family is not
// one of the Liberation fonts whose widths the file names.
int baseFont(const QFont& font);
constexpr int kBaseFonts = 12;
// FONT's family and style as a base font at 1,000 pixels, for measuring in thousandths.
QFont baseFontAt1000(int font);

// Appends V as PDF writes numbers (fixed point, at most three decimals) and a space.
void num(QByteArray& out, double v);
// Appends the colour and OP ("rg" fill, "RG" stroke).
void color(QByteArray& out, const QColor& c, const char* op);
// Appends S as a PDF string in Windows-1252.
void pdfString(QByteArray& out, QStringView s);

// A PDF file being written to a device: objects numbered from 1 in the order reserved.
class FileWriter {
public:
    explicit FileWriter(QIODevice& dev);

    int reserve();
    void begin(int obj);
    void put(const QByteArray& b);
    // A compressed stream object.
    void stream(int obj, const QByteArray& data, const QByteArray& dict = {});
    // The twelve base fonts (widths of codes 32..255 in thousandths); returns the resource
    // entries "/F0 n 0 R ..." to put in a /Font dictionary.
    QByteArray writeFonts();
    // A page of CONTENT (drawing operators) with the resources object RESOURCES.
    void page(const QByteArray& content, int resources, double widthPt, double heightPt);
    // The page tree, information and catalogue and the cross-reference table; false when a
    // write failed on the way.
    bool finish(const QString& title);
    bool ok() const { return ok_; }

private:
    QIODevice& dev_;
    qint64 pos_ = 0;
    bool ok_ = true;
    std::vector<qint64> offsets_;
    std::vector<int> kids_;
    int catalog_ = 0, pages_ = 0, info_ = 0;
};

} // namespace ui::pdf
