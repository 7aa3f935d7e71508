// Large pages opened under an address-space limit, in a child process (hegemark-run) so that
// a page that takes more than it should never takes the machine's memory: a page is shown
// whole in the depth it was stored in, or refused in German, never shown empty.
#include "support.h"

#include <QJsonDocument>
#include <QProcess>
#include <sys/resource.h>
#include <tiffio.h>
#include <vector>

using namespace viewer_test;

namespace {

constexpr rlim_t kLimit = 1000ull * 1024 * 1024;

// A W x H page of SPP samples of BPS bits, all zero but a line every 1000 rows.
void writeLarge(const QString& path, uint32_t w, uint32_t h, int bps, int spp, bool separate)
{
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : bps == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, bps == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE);
    if (bps != 1)
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bps == 1 ? h : 512u);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)), 0);
    for (int s = 0; s < (separate ? spp : 1); ++s)
        for (uint32_t y = 0; y < h; ++y) {
            std::fill(line.begin(), line.end(), y % 1000 == 0 ? 0x55 : 0);
            ASSERT_GE(TIFFWriteScanline(t, line.data(), y, uint16_t(s)), 0);
        }
    TIFFClose(t);
}

QJsonObject openLimited(const Env& e, const QString& file)
{
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit r{kLimit, kLimit};
        setrlimit(RLIMIT_AS, &r);
    });
    p.start(QStringLiteral(HM_RUN), {QStringLiteral("viewer"), e.data, QStringLiteral("open=") + file});
    p.waitForFinished(300000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

TEST(LargePages, ShownWholeOrRefusedUnderAMemoryLimit)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        int bps, spp;
        bool separate;
        const char* pixelFormat; // empty: refused
    };
    // Each page but the last fits into the limit once at 32 bits per pixel (625 MB), not twice.
    const Case cases[] = {
        {"bilevel in planes", 8000, 20000, 1, 1, true, "bw"},
        {"2-bit grey", 12500, 12500, 2, 1, false, "gray16"},
        {"colour in planes", 12500, 12500, 8, 3, true, "truecolour"},
        {"2-bit grey beyond the limit even at a byte per pixel", 32000, 32000, 2, 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        const QString file = e.outside + QStringLiteral("gross.tif");
        writeLarge(file, c.w, c.h, c.bps, c.spp, c.separate);
        const QJsonObject out = openLimited(e, file);
        ASSERT_FALSE(out.isEmpty());
        const QJsonObject step = out[QStringLiteral("steps")].toArray().at(0).toObject();
        if (*c.pixelFormat) {
            EXPECT_TRUE(step[QStringLiteral("ok")].toBool()) << step[QStringLiteral("error")].toString().toStdString();
            EXPECT_EQ(state(out)[QStringLiteral("width")].toInt(), int(c.w));
            EXPECT_EQ(state(out)[QStringLiteral("height")].toInt(), int(c.h));
            EXPECT_EQ(state(out)[QStringLiteral("pixelFormat")].toString(), QLatin1String(c.pixelFormat));
        } else {
            EXPECT_FALSE(step[QStringLiteral("ok")].toBool());
            EXPECT_EQ(step[QStringLiteral("error")].toString(),
                      QStringLiteral("„%1“: zu wenig Speicher für ein Bild von 32000 x 32000 Pixeln.").arg(file));
            EXPECT_EQ(state(out)[QStringLiteral("width")].toInt(), 0);
            EXPECT_EQ(state(out)[QStringLiteral("CurrentFileName")].toString(), QString());
        }
    }
}
