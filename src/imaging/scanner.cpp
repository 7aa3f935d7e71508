/*
 * Wraps a SANE device handle: the library is started once per process and shut down at exit, a
 * Scanner opens one device, reads and sets its options by name, and scan starts a frame, reads all
 * of its bytes and converts them into a QImage. started_ records that sane_start was called, so
 * close and the destructor cancel the running batch before the handle is closed. Options are
 * looked up by walking the descriptors on every call.
 */
#include "imaging/scanner.h"

#include "imaging/image.h"

#include <cstdlib>
#include <cstring>
#include <sane/sane.h>
#include <vector>

namespace imaging {

namespace {

void ensureInit()
{
    // Static initialisation runs this once, even with several threads; sane_exit is registered to
    // run at program exit.
    static const bool once = [] {
        SANE_Int version = 0;
        sane_init(&version, nullptr);
        std::atexit([] { sane_exit(); });
        return true;
    }();
    (void)once;
}

[[noreturn]] void saneFail(const QString& device, SANE_Status st)
{
    fail(QStringLiteral("Scanner „%1“: %2").arg(device, QString::fromLocal8Bit(sane_strstatus(st))));
}

} // namespace

QStringList Scanner::devices()
{
    ensureInit();
    const SANE_Device** list = nullptr;
    QStringList out;
    // Only local devices are listed; a failing query yields an empty list rather than an error.
    if (sane_get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list)
        return out;
    for (int i = 0; list[i]; ++i)
        out << QString::fromLocal8Bit(list[i]->name);
    return out;
}

Scanner::Scanner(const QString& device) : device_(device)
{
    ensureInit();
    // On failure the handle is cleared and the error raised, so no object exists whose destructor
    // would run.
    const SANE_Status st = sane_open(device.toLocal8Bit().constData(), &h_);
    if (st != SANE_STATUS_GOOD) {
        h_ = nullptr;
        saneFail(device, st);
    }
}

Scanner::~Scanner()
{
    close();
    if (h_)
        sane_close(h_);
}

int Scanner::optionIndex(const char* name) const
{
    // In SANE option 0 holds the option count, so the search starts at 1 and ends at the first
    // index without a descriptor; -1 when the name is absent.
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
        if (!d)
            return -1;
        if (d->name && std::strcmp(d->name, name) == 0)
            return i;
    }
}

QStringList Scanner::choices(const char* option) const
{
    QStringList out;
    const int i = optionIndex(option);
    if (i < 0)
        return out;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
    // String lists give their strings; a word list is counted by its first word; a range is
    // offered as the usual resolutions it contains, so 50 to 600 gives 75, 100, 150, 200, 300, 400
    // and 600.
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (int k = 0; d->constraint.string_list[k]; ++k)
            out << QString::fromLocal8Bit(d->constraint.string_list[k]);
    else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST)
        for (int k = 1; k <= d->constraint.word_list[0]; ++k)
            out << QString::number(d->type == SANE_TYPE_FIXED ? int(SANE_UNFIX(d->constraint.word_list[k]))
                                                              : d->constraint.word_list[k]);
    else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const bool fx = d->type == SANE_TYPE_FIXED;
        const int lo = fx ? int(SANE_UNFIX(d->constraint.range->min)) : d->constraint.range->min;
        const int hi = fx ? int(SANE_UNFIX(d->constraint.range->max)) : d->constraint.range->max;
        for (int v : {75, 100, 150, 200, 300, 400, 600, 1200})
            if (v >= lo && v <= hi)
                out << QString::number(v);
    }
    return out;
}

QString Scanner::value(const char* option) const
{
    const int i = optionIndex(option);
    if (i < 0)
        return {};
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
    // At least 8 bytes plus one spare zero, so a string value ends in a terminator and a word can
    // be copied out.
    std::vector<char> buf(size_t(std::max<SANE_Int>(d->size, 8)) + 1, 0);
    if (sane_control_option(h_, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) != SANE_STATUS_GOOD)
        return {};
    if (d->type == SANE_TYPE_STRING)
        return QString::fromLocal8Bit(buf.data());
    SANE_Word w;
    std::memcpy(&w, buf.data(), sizeof w);
    // Only the first word is returned, cut to a whole number for fixed-point values: 150.5 gives
    // 150.
    return QString::number(d->type == SANE_TYPE_FIXED ? int(SANE_UNFIX(w)) : w);
}

void Scanner::set(const char* option, const QString& v)
{
    const int i = optionIndex(option);
    // An empty value leaves the option alone too, so blank settings keep the device's defaults.
    if (i < 0 || v.isEmpty())
        return;
    QByteArray b = v.toLocal8Bit();
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
    // Padded with zeros to the option's size, since SANE reads that many bytes.
    b.resize(std::max<qsizetype>(b.size() + 1, d->size), '\0');
    const SANE_Status st = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, b.data(), nullptr);
    if (st != SANE_STATUS_GOOD)
        saneFail(device_, st);
}

void Scanner::apply(const ScanSettings& s)
{
    set("source", s.source);
    set("mode", s.mode);
    if (s.resolution > 0) {
        const int i = optionIndex("resolution");
        if (i >= 0) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            // Resolution is a number option, so it is passed as one word, in fixed point when the
            // device declares it so.
            SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(s.resolution) : s.resolution;
            const SANE_Status st = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, &w, nullptr);
            if (st != SANE_STATUS_GOOD)
                saneFail(device_, st);
        }
    }
}

bool Scanner::isFeeder() const
{
    const QString s = value("source").toLower();
    return s.contains(QLatin1String("feeder")) || s.contains(QLatin1String("adf"));
}

bool Scanner::scan(QImage* image)
{
    SANE_Status st = sane_start(h_);
    // Set before the status is checked, so close cancels even a start that failed or found no
    // paper.
    started_ = true;
    // An empty feeder is the normal end of a batch, not an error.
    if (st == SANE_STATUS_NO_DOCS)
        return false;
    if (st != SANE_STATUS_GOOD)
        saneFail(device_, st);
    SANE_Parameters p;
    st = sane_get_parameters(h_, &p);
    if (st != SANE_STATUS_GOOD)
        saneFail(device_, st);
    // Only single-pass frames are converted: one grey channel or interleaved RGB.
    if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB)
        fail(QStringLiteral("Scanner „%1“: Farbauszüge in mehreren Durchgängen werden nicht unterstützt.").arg(device_));
    if (p.depth != 1 && p.depth != 8 && p.depth != 16)
        fail(QStringLiteral("Scanner „%1“: %2 Bit je Farbe werden nicht unterstützt.").arg(device_).arg(p.depth));
    if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0)
        fail(QStringLiteral("Scanner „%1“: ungültige Zeilenlänge.").arg(device_));
    const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    // An unknown line count (-1 for hand scanners) is checked as one line; the byte limit in the
    // read loop covers the rest.
    checkSize(p.pixels_per_line, p.lines > 0 ? p.lines : 1, channels == 3 ? 32 : 8, device_);

    // Read the whole page; hand scanners do not know the line count in advance.
    QByteArray raw;
    if (p.lines > 0)
        raw.reserve(qsizetype(p.bytes_per_line) * p.lines);
    std::vector<SANE_Byte> buf(64 * 1024);
    for (;;) {
        SANE_Int len = 0;
        st = sane_read(h_, buf.data(), SANE_Int(buf.size()), &len);
        if (st == SANE_STATUS_EOF)
            break;
        if (st != SANE_STATUS_GOOD)
            saneFail(device_, st);
        raw.append(reinterpret_cast<const char*>(buf.data()), len);
        // Limits the total read whatever the device announced in its parameters.
        if (raw.size() > kMaxImageBytes)
            fail(QStringLiteral("Scanner „%1“: die Seite ist zu groß.").arg(device_));
    }
    const int w = p.pixels_per_line;
    // A trailing partial line is dropped: 3 lines of 100 bytes plus 50 bytes give a height of 3.
    const int h = int(raw.size() / p.bytes_per_line);
    if (h <= 0)
        fail(QStringLiteral("Scanner „%1“: es kamen keine Bilddaten.").arg(device_));
    QImage img;
    if (p.depth == 1 && channels == 1) {
        img = QImage(w, h, QImage::Format_Mono);
        // SANE's line art: a set bit is black.
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    } else if (channels == 1) {
        img = QImage(w, h, QImage::Format_Grayscale8);
    } else {
        img = QImage(w, h, QImage::Format_RGB32);
    }
    if (img.isNull())
        fail(QStringLiteral("Zu wenig Speicher für die gescannte Seite."));
    const int step = p.depth == 16 ? 2 : 1;
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uchar*>(raw.constData()) + qsizetype(y) * p.bytes_per_line;
        uchar* d = img.scanLine(y);
        if (p.depth == 1) {
            // Line art rows are copied as packed bits, cut to the shorter of the two row lengths.
            std::memcpy(d, s, size_t(std::min(p.bytes_per_line, int(img.bytesPerLine()))));
        } else if (channels == 1) {
            for (int x = 0; x < w; ++x) {
                // 16 bits come in host order: take the high byte.
                quint16 v16 = 0;
                if (step == 2)
                    std::memcpy(&v16, s + x * 2, 2);
                d[x] = step == 2 ? uchar(v16 >> 8) : s[x];
            }
        } else {
            auto* px = reinterpret_cast<QRgb*>(d);
            for (int x = 0; x < w; ++x) {
                int c[3];
                for (int k = 0; k < 3; ++k) {
                    if (step == 2) {
                        quint16 v16 = 0;
                        std::memcpy(&v16, s + (x * 3 + k) * 2, 2);
                        c[k] = v16 >> 8;
                    } else {
                        c[k] = s[x * 3 + k];
                    }
                }
                px[x] = qRgb(c[0], c[1], c[2]);
            }
        }
    }
    // The resolution is read back from the device, so a value it rounded is what the image gets.
    const int dpi = value("resolution").toInt();
    if (dpi > 0) {
        img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
        img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    }
    *image = img;
    return true;
}

void Scanner::close()
{
    // Cancels only after a start; the handle itself is closed by the destructor.
    if (h_ && started_) {
        sane_cancel(h_);
        started_ = false;
    }
}

} // namespace imaging
