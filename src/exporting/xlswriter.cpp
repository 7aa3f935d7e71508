/*
 * Writes an Excel 97-2003 workbook: BIFF8 records inside an OLE compound file holding one stream.
 * Cell records go to a scratch file as rows arrive, because the sheet head needs the final row
 * count and the globals need the sheet's offset. end() then builds the globals and the sheet head
 * and works out the sector layout. It writes the header, the stream, the directory, the FAT and
 * any DIFAT sectors in that order. startCells() must run before any cell(), and end() runs last.
 */
#include "exporting/xlswriter.h"

#include <QtEndian>

namespace exporting {

namespace {

// Cell formats (XF indexes) written after the fifteen style formats and the default one.
enum Xf : quint16 { XfDefault = 15, XfDate = 16, XfMoney = 17, XfFixed = 18, XfBold = 19, XfCount = 20 };
// Longer texts are cut to this many characters before writing.
constexpr int MaxLabel = 255;

QByteArray u8(int v) { return QByteArray(1, char(v & 0xFF)); }
QByteArray u16(int v) { QByteArray b(2, '\0'); qToLittleEndian<quint16>(quint16(v), b.data()); return b; }
QByteArray u32(quint32 v) { QByteArray b(4, '\0'); qToLittleEndian<quint32>(v, b.data()); return b; }
QByteArray f64(double v) { QByteArray b(8, '\0'); qToLittleEndian<double>(v, b.data()); return b; }

// Every record is its type, then the body length as 16 bits, then the body, all little-endian.
QByteArray rec(quint16 type, const QByteArray& data)
{
    return u16(type) + u16(int(data.size())) + data;
}

// Unicode string body: Latin-1 when it fits (flag 0), else UTF-16LE (flag 1).
QByteArray chars(const QString& s)
{
    // A single character above 0xFF switches the whole string to two bytes per character.
    bool latin = true;
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            latin = false;
    if (latin)
        return u8(0) + s.toLatin1();
    QByteArray b = u8(1);
    for (QChar c : s)
        b += u16(c.unicode());
    return b;
}

// The length prefix counts characters, not bytes; the short form has a one-byte count, the long
// form a two-byte count.
QByteArray shortString(const QString& s) { return u8(int(s.size())) + chars(s); }
QByteArray longString(const QString& s) { return u16(int(s.size())) + chars(s); }

QByteArray font(bool bold)
{
    // The two fonts differ only in the weight field: 700 for bold, 400 otherwise.
    return rec(0x0031, u16(200) + u16(0) + u16(0x7FFF) + u16(bold ? 700 : 400) + u16(0) + u8(0) + u8(0) + u8(0) + u8(0)
                           + shortString(QStringLiteral("Arial")));
}

QByteArray xf(int fontIndex, int format, bool style)
{
    const int flags = style ? 0xFFF5 : 0x0001;
    const int used = style ? 0 : 0xF8;
    return rec(0x00E0, u16(fontIndex) + u16(format) + u16(flags) + u8(0x20) + u8(0) + u8(0) + u8(used) + u32(0) + u32(0)
                           + u16(0x20C0));
}

QString sheetTitle(QString s)
{
    // Characters a sheet name can't hold become underscores, and the name is cut to 31 characters:
    // "Nord:Süd" becomes "Nord_Süd"; an empty name falls back to "Tabelle1".
    for (QChar bad : QStringLiteral("[]:*?/\\"))
        s.replace(bad, QLatin1Char('_'));
    s = s.left(31);
    return s.isEmpty() ? QStringLiteral("Tabelle1") : s;
}

QByteArray bof(int type)
{
    // The type argument separates the globals (0x0005, used by globals()) from the sheet (0x0010,
    // used by sheetHead()).
    return rec(0x0809, u16(0x0600) + u16(type) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}

} // namespace

void XlsWriter::record(quint16 type, const QByteArray& data)
{
    const QByteArray r = rec(type, data);
    // A short write to the scratch file ends the export with an error on the target path.
    if (cells_.write(r) != r.size())
        failWrite(path(), cells_.errorString());
}

// end() calls this twice: first with 0 only to measure its size, then with that size as the
// sheet's offset. The sheet follows the globals in the stream, and the offset field has a fixed
// width, so the size does not change between the calls.
QByteArray XlsWriter::globals(quint32 sheetOffset) const
{
    QByteArray g = bof(0x0005);
    g += rec(0x0042, u16(1200));  // code page: UTF-16
    g += rec(0x003D, u16(0) + u16(0) + u16(0x4000) + u16(0x2000) + u16(0x0038) + u16(0) + u16(0) + u16(1) + u16(0x0258));
    for (int i = 0; i < 4; ++i)
        g += font(false);
    g += font(true);  // index 5: index 4 does not exist in this format
    // With the currency "€" the money format is #,##0.00 "€"; with none it is plain #,##0.00.
    const QString money = QStringLiteral("#,##0.00") + (formats().currency.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(formats().currency));
    // Excel writes months as m, so "dd.MM.yyyy" becomes "dd.mm.yyyy"; formats 164 and 165 are the
    // ones the cell formats below refer to.
    g += rec(0x041E, u16(164) + longString(QString(formats().dateFormat).replace(QLatin1Char('M'), QLatin1Char('m'))));
    g += rec(0x041E, u16(165) + longString(money));
    // The fifteen style formats come first so that the cell formats land at the indexes of the Xf
    // enum.
    for (int i = 0; i < 15; ++i)
        g += xf(0, 0, true);
    g += xf(0, 0, false);      // 15 default
    g += xf(0, 164, false);    // 16 date
    g += xf(0, 165, false);    // 17 money
    g += xf(0, 2, false);      // 18 "0.00"
    g += xf(5, 0, false);      // 19 bold
    g += rec(0x0293, u16(0x8000) + u8(0) + u8(0xFF));  // the "Normal" style
    g += rec(0x0085, u32(sheetOffset) + u16(0) + shortString(sheetTitle(layout().sheetName)));
    g += rec(0x000A, QByteArray());
    return g;
}

QByteArray XlsWriter::sheetHead() const
{
    QByteArray h = bof(0x0010);
    // The row count comes from row_, so the head can only be built after the last cell.
    h += rec(0x0200, u32(0) + u32(quint32(row_)) + u16(0) + u16(width()) + u16(0));
    // Column widths in 1/256 of a character.
    for (int c = 0; c < width(); ++c) {
        // Each detail level is shifted right by its level number, so column c shows column c-lv of
        // level lv. The width is the widest fit over the levels, at least 10 and at most 51: a
        // String column of size 80 gives 51, and an Integer titled "PLZ" stays at 10.
        int w = 10;
        for (size_t lv = 0; lv < layout().levels.size(); ++lv) {
            const int i = c - int(lv);
            if (i >= 0 && i < int(layout().levels[lv].size())) {
                const Column& col = layout().levels[lv][size_t(i)];
                w = std::max(w, std::min<int>(std::max<int>(col.title().size(), col.type == db::FieldType::String ? col.size : 0), 50) + 1);
            }
        }
        h += rec(0x007D, u16(c) + u16(c) + u16(w * 256) + u16(XfDefault) + u16(0) + u16(0));
    }
    return h;
}

void XlsWriter::startCells()
{
    // Cells collect in a scratch file because their records must follow the sheet head, which is
    // written at the end.
    cells_.setFileName(scratchPath(QStringLiteral("cells.bin")));
    if (!cells_.open(QIODevice::WriteOnly))
        failWrite(path(), cells_.errorString());
}

void XlsWriter::cell(int col, const Column& c, const QVariant& v)
{
    // A null value writes no record, which leaves the cell empty.
    if (!v.isValid() || v.isNull())
        return;
    // With titles on, row 0 is the title row and every cell in it gets the bold format.
    const bool titleRow = layout().titleRow && row_ == 0;
    auto at = [&](int xfIndex) { return u16(row_) + u16(col) + u16(titleRow ? XfBold : xfIndex); };
    // A QString is written as text whatever the column type, which covers titles and footer texts.
    switch (v.typeId() == QMetaType::QString ? db::FieldType::String : c.type) {
    case db::FieldType::Float:
        // Only two decimals get the fixed "0.00" format; other counts use the default format.
        record(0x0203, at(c.decimals == 2 ? XfFixed : XfDefault) + f64(v.toDouble()));
        return;
    case db::FieldType::Money:
        // Raw ten-thousandths become units: 12345000 is 1234.5.
        record(0x0203, at(XfMoney) + f64(double(v.toLongLong()) / 10000.0));
        return;
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        record(0x0203, at(XfDefault) + f64(double(v.toLongLong())));
        return;
    case db::FieldType::Boolean:
        record(0x0205, at(XfDefault) + u8(v.toBool() ? 1 : 0) + u8(0));
        return;
    case db::FieldType::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        // Dates from 1 March 1900 on become date serials; earlier valid dates go as text in the
        // date pattern, and invalid ones write nothing.
        if (d.isValid() && d >= QDate(1900, 3, 1))
            record(0x0203, at(XfDate) + f64(serialDate(d)));
        else if (d.isValid())
            record(0x0204, at(XfDefault) + longString(formats().text(v, c)));
        return;
    }
    default: {
        const QString s = v.toString();
        // Empty texts write no record.
        if (!s.isEmpty())
            record(0x0204, at(XfDefault) + longString(s.left(MaxLabel)));  // a label holds 255 characters
    }
    }
}

namespace {

// Sector-chain markers of the compound file: unused, end of a chain, a FAT sector, a DIFAT sector.
constexpr quint32 Free = 0xFFFFFFFF, EndOfChain = 0xFFFFFFFE, FatSect = 0xFFFFFFFD, DifSect = 0xFFFFFFFC;
constexpr int Sector = 512;

QByteArray dirEntry(const QString& name, int type, quint32 child, quint32 start, quint32 size)
{
    // A 128-byte entry holds the name in UTF-16LE and its byte length with the terminating null
    // ("Workbook" gives 18, an unused entry 0). Then come the type, no siblings, the child, the
    // start sector and the size.
    QByteArray e(128, '\0');
    for (int i = 0; i < name.size(); ++i)
        qToLittleEndian<quint16>(name[i].unicode(), e.data() + 2 * i);
    qToLittleEndian<quint16>(quint16(name.isEmpty() ? 0 : 2 * (name.size() + 1)), e.data() + 64);
    e[66] = char(type);
    e[67] = 1;  // black
    qToLittleEndian<quint32>(Free, e.data() + 68);
    qToLittleEndian<quint32>(Free, e.data() + 72);
    qToLittleEndian<quint32>(child, e.data() + 76);
    qToLittleEndian<quint32>(start, e.data() + 116);
    qToLittleEndian<quint32>(size, e.data() + 120);
    return e;
}

} // namespace

void XlsWriter::end()
{
    // The window record and the end record close the worksheet before the scratch file is closed
    // and its size read.
    record(0x023E, u16(0x06B6) + u16(0) + u16(0) + u16(0x40) + u16(0) + u16(0) + u32(0));  // WINDOW2
    record(0x000A, QByteArray());
    cells_.close();

    const QByteArray head = sheetHead();
    const QByteArray glob = globals(quint32(globals(0).size()));
    quint32 streamSize = quint32(glob.size() + head.size() + cells_.size());
    // Streams under 4096 bytes would go to the mini stream; padding keeps one layout.
    const quint32 padded = std::max<quint32>(streamSize, 4096);
    // A 10000-byte stream rounds up to 20 sectors; a 1000-byte stream is padded to 4096 and takes
    // 8.
    const quint32 streamSectors = (padded + Sector - 1) / Sector;

    // Sectors: the stream, one directory sector, the FAT, the extra FAT index (DIFAT).
    quint32 fat = 1, difat = 0;
    // FAT sectors must map every sector, themselves included, at 128 entries each; the header
    // lists 109 of them and each DIFAT sector 127 more. Adding sectors can raise the need again,
    // so this repeats until stable: 12800 stream sectors need 101 FAT sectors and no DIFAT.
    for (;;) {
        const quint32 total = streamSectors + 1 + fat + difat;
        const quint32 needFat = (total + 127) / 128;
        const quint32 needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    // The stream starts at sector 0, right after the header; the directory, FAT and DIFAT follow
    // it.
    const quint32 dirSector = streamSectors, fatStart = dirSector + 1, difatStart = fatStart + fat;

    QByteArray header(Sector, '\0');
    const uchar sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    memcpy(header.data(), sig, 8);
    char* h = header.data();
    qToLittleEndian<quint16>(0x003E, h + 24);
    qToLittleEndian<quint16>(0x0003, h + 26);
    qToLittleEndian<quint16>(0xFFFE, h + 28);
    qToLittleEndian<quint16>(9, h + 30);
    qToLittleEndian<quint16>(6, h + 32);
    qToLittleEndian<quint32>(fat, h + 44);
    qToLittleEndian<quint32>(dirSector, h + 48);
    // Must match the 4096 padding above.
    qToLittleEndian<quint32>(4096, h + 56);
    qToLittleEndian<quint32>(EndOfChain, h + 60);
    qToLittleEndian<quint32>(0, h + 64);
    qToLittleEndian<quint32>(difat ? difatStart : EndOfChain, h + 68);
    qToLittleEndian<quint32>(difat, h + 72);
    // The header holds the first 109 FAT sector locations; unused slots are Free.
    for (quint32 i = 0; i < 109; ++i)
        qToLittleEndian<quint32>(i < fat ? fatStart + i : Free, h + 76 + 4 * i);
    putBytes(header);

    putBytes(glob);
    putBytes(head);
    QFile in(cells_.fileName());
    if (!in.open(QIODevice::ReadOnly))
        failWrite(path(), in.errorString());
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        putBytes(chunk);
    // Pads the stream to a whole number of sectors, including the padding up to 4096 for small
    // streams.
    putBytes(QByteArray(int(streamSectors * Sector - streamSize), '\0'));

    // Four entries fill one sector: the root, whose child is entry 1; the Workbook stream,
    // starting at sector 0 with its padded size; and two unused entries.
    QByteArray dir = dirEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0)
                     + dirEntry(QStringLiteral("Workbook"), 2, Free, 0, padded)
                     + dirEntry(QString(), 0, Free, 0, 0) + dirEntry(QString(), 0, Free, 0, 0);
    putBytes(dir);

    QByteArray table;
    table.reserve(int(fat * Sector));
    // The stream's sectors are chained in order, and the last one ends the chain.
    for (quint32 s = 0; s < streamSectors; ++s)
        table += u32(s + 1 < streamSectors ? s + 1 : EndOfChain);
    table += u32(EndOfChain);  // the directory
    for (quint32 i = 0; i < fat; ++i)
        table += u32(FatSect);
    for (quint32 i = 0; i < difat; ++i)
        table += u32(DifSect);
    // Free entries fill out the last FAT sector.
    while (quint32(table.size()) < fat * Sector)
        table += u32(Free);
    putBytes(table);

    // Each DIFAT sector lists the next 127 FAT locations after the header's 109 and ends with the
    // link to the next DIFAT sector.
    for (quint32 d = 0; d < difat; ++d) {
        QByteArray s;
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 idx = 109 + d * 127 + i;
            s += u32(idx < fat ? fatStart + idx : Free);
        }
        s += u32(d + 1 < difat ? difatStart + d + 1 : EndOfChain);
        putBytes(s);
    }
}

} // namespace exporting
