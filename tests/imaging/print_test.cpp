// Print sizes: where the picture lands on the page for each of the six options, checked in
// PDF files with poppler's tools.
#include "support.h"

#include "db/types.h"
#include "imaging/print.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace imaging;
using namespace imaging_test;

namespace {

// Width and height in inches of the one picture in PDF (from pdfimages' pixels per inch).
QSizeF printedInches(const QString& pdf, QSize* pixels)
{
    const QString list = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    const QStringList lines = list.split(QLatin1Char('\n'));
    for (const QString& l : lines) {
        const QStringList f = l.simplified().split(QLatin1Char(' '));
        if (f.size() > 13 && f[0] == QLatin1String("1") && f[2] == QLatin1String("image")) {
            *pixels = QSize(f[3].toInt(), f[4].toInt());
            return QSizeF(f[3].toDouble() / f[12].toDouble(), f[4].toDouble() / f[13].toDouble());
        }
    }
    return {};
}

QString pageSize(const QString& pdf)
{
    const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
    QRegularExpression re(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
    const auto m = re.match(info);
    return m.hasMatch() ? QStringLiteral("%1x%2").arg(qRound(m.captured(1).toDouble())).arg(qRound(m.captured(2).toDouble()))
                        : info;
}

} // namespace

TEST(Print, SixSizesOnAnA4Page)
{
    // 600 x 300 pixels at 100 dpi: 6 x 3 inches, wider than high.
    const QImage wide = pattern(PixelFormat::TrueColour, 600, 300);
    QImage img = wide;
    img.setDotsPerMeterX(3937);
    img.setDotsPerMeterY(3937);
    // A4 landscape minus 10 mm margins: 10.906 x 7.480 inches printable.
    const double pw = (297 - 20) / 25.4, ph = (210 - 20) / 25.4;
    struct Case {
        const char* name;
        PrintOptions options;
        const char* paper; // points, width x height
        double w, h;       // inches on paper
    };
    const Case cases[] = {
        {"full page", {PrintSize::FullPage, 5, 3}, "842x595", pw, pw / 2},
        {"original size", {PrintSize::OriginalSize, 5, 3}, "842x595", 6, 3},
        {"stretch", {PrintSize::StretchToPage, 5, 3}, "842x595", pw, ph},
        {"specific width", {PrintSize::SpecificWidth, 4, 3}, "842x595", 4, 2},
        {"specific height", {PrintSize::SpecificHeight, 5, 1.5}, "842x595", 3, 1.5},
        {"width and height, taller than wide", {PrintSize::SpecificWidthAndHeight, 2, 7}, "595x842", 2, 7},
        {"width and height with a comma value", {PrintSize::SpecificWidthAndHeight, 7.5, 2.5}, "842x595", 7.5, 2.5},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = dir.filePath(QStringLiteral("druck.pdf"));
        printToPdf(pdf, Page{img, {}}, c.options);
        EXPECT_EQ(pageSize(pdf), QLatin1String(c.paper));
        // Without a file name the title is the neutral "Bild".
        EXPECT_TRUE(tool(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Title: +Bild\\n"))))
            << tool(QStringLiteral("pdfinfo"), {pdf}).toStdString();
        QSize px;
        const QSizeF in = printedInches(pdf, &px);
        EXPECT_EQ(px, QSize(600, 300));
        // pdfimages rounds the pixels per inch to whole numbers
        EXPECT_NEAR(in.width(), c.w, c.w * 0.005 + 0.01);
        EXPECT_NEAR(in.height(), c.h, c.h * 0.005 + 0.01);
    }
}

TEST(Print, OrientationFollowsThePicture)
{
    const PrintOptions full{PrintSize::FullPage, 5, 3};
    EXPECT_EQ(printOrientation(QSize(100, 50), full), QPageLayout::Landscape);
    EXPECT_EQ(printOrientation(QSize(50, 100), full), QPageLayout::Portrait);
    EXPECT_EQ(printOrientation(QSize(100, 100), full), QPageLayout::Portrait);
    EXPECT_EQ(printOrientation(QSize(100, 50), {PrintSize::SpecificWidthAndHeight, 3, 5}), QPageLayout::Portrait);
    EXPECT_EQ(printOrientation(QSize(50, 100), {PrintSize::SpecificWidthAndHeight, 5, 3}), QPageLayout::Landscape);
}

TEST(Print, BadInchesAreRefused)
{
    for (double v : {0.0, -2.0, 5000.0, std::nan("")}) {
        SCOPED_TRACE(v);
        EXPECT_THROW(printRect(QSize(10, 10), 96, 96, QSizeF(8, 10), {PrintSize::SpecificWidth, v, 3}), db::Error);
        EXPECT_THROW(printRect(QSize(10, 10), 96, 96, QSizeF(8, 10), {PrintSize::SpecificWidthAndHeight, 3, v}), db::Error);
    }
}
