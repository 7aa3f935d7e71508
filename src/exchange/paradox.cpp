#include "exchange/paradox.h"

#include "db/convert.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace exchange {

namespace {

// Sizes of the memo file: a header block and 4 KB blocks after it; a block of suballocated
// memos has 64 slots of five bytes after a twelve-byte head, its memos in 16-byte steps.
constexpr qint64 kMemoBlock = 4096;
constexpr int kSlots = 64;
constexpr int kSlotTable = 12;
constexpr int kFirstParagraph = (kSlotTable + kSlots * 5 + 15) / 16;
constexpr int kSingleHead = 9;

quint16 u16(const char* p)
{
    return quint16(quint8(p[0])) | quint16(quint8(p[1])) << 8;
}

quint32 u32(const char* p)
{
    return quint32(u16(p)) | quint32(u16(p + 2)) << 16;
}

// Numbers are stored big-endian with the sign bit flipped, so that bytes sort as values; all
// bytes zero is an empty field.
bool allZero(const char* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

qint64 signedBigEndian(const char* p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | quint8(p[i]);
    const quint64 sign = quint64(1) << (8 * n - 1);
    // High bit set: zero or positive; clear: negative in two's complement.
    return (v & sign) ? qint64(v & ~sign) : qint64(v | ~(sign - 1) | sign);
}

double storedDouble(const char* p)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | quint8(p[i]);
    if (v & (quint64(1) << 63))
        v &= ~(quint64(1) << 63);
    else
        v = ~v;
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// Field types this reader knows, with the sizes a sound file gives them.
bool knownType(int type, int size, db::FieldType* out)
{
    switch (type) {
    case px::Alpha: *out = db::FieldType::String; return size >= 1 && size <= 255;
    case px::Date: *out = db::FieldType::Date; return size == 4;
    case px::Short: *out = db::FieldType::Integer; return size == 2;
    case px::Long:
    case px::AutoInc: *out = db::FieldType::Integer; return size == 4;
    case px::Currency: *out = db::FieldType::Money; return size == 8;
    case px::Number: *out = db::FieldType::Float; return size == 8;
    case px::Logical: *out = db::FieldType::Boolean; return size == 1;
    case px::Memo:
    case px::FmtMemo: *out = db::FieldType::Memo; return size >= 11 && size <= 250;
    case px::Blob:
    case px::Ole:
    case px::Graphic: *out = db::FieldType::String; return size >= 10 && size <= 250;
    case px::Time: *out = db::FieldType::String; return size == 4;
    case px::Timestamp: *out = db::FieldType::String; return size == 8;
    case px::Bcd: *out = db::FieldType::Float; return size <= 32; // the header gives the decimals
    case px::Bytes: *out = db::FieldType::String; return size >= 1 && size <= 255;
    default: return false;
    }
}

// A BCD number: sign and decimals in the first byte, then 32 digits as nibbles.
QVariant bcdValue(const char* p)
{
    const quint8 head = quint8(p[0]);
    const int decimals = head & 0x3f;
    if (head == 0 || decimals > 32)
        return QVariant();
    const quint8 flip = (head & 0x80) ? 0x00 : 0x0f;
    QByteArray text;
    if (flip)
        text += '-';
    for (int i = 2; i < 34; ++i) {
        if (i == 34 - decimals)
            text += '.';
        const quint8 nibble = ((i % 2) ? quint8(p[i / 2]) & 0x0f : quint8(p[i / 2]) >> 4) ^ flip;
        if (nibble > 9)
            return QVariant();
        text += char('0' + nibble);
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? QVariant(v) : QVariant();
}

QByteArray readAll(const QString& file, const QString& shown)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(db::ErrorCode::Damaged, QStringLiteral("Die Paradox-Tabelle „%1“ ist nicht lesbar: %2")
                                                    .arg(shown, QStringLiteral("Die Datei kann nicht geöffnet werden.")));
    const qint64 size = f.size();
    QByteArray bytes = f.readAll();
    if (bytes.size() != size)
        throw db::Error(db::ErrorCode::Damaged, QStringLiteral("Die Paradox-Tabelle „%1“ ist nicht lesbar: %2")
                                                    .arg(shown, QStringLiteral("Die Datei kann nicht gelesen werden.")));
    return bytes;
}

} // namespace

struct ParadoxTable::Codec {
    iconv_t conv = iconv_t(-1);
    bool asciiSame = false; // the code page reads bytes below 0x80 as ASCII
    ~Codec()
    {
        if (conv != iconv_t(-1))
            iconv_close(conv);
    }
};

QString ParadoxTable::findFile(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return QString();
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : all)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(f);
    return QString();
}

ParadoxTable::ParadoxTable(const QString& file)
    : codec_(std::make_unique<Codec>()), name_(QFileInfo(file).fileName())
{
    const QFileInfo fi(file);
    memoName_ = fi.completeBaseName() + QStringLiteral(".MB");
    bytes_ = readAll(file, name_);
    load();
    // Only a table with memo fields needs its memo file.
    const bool memos = std::any_of(fields_.begin(), fields_.end(),
                                   [](const ParadoxField& f) { return f.pxType == px::Memo || f.pxType == px::FmtMemo; });
    const QString mb = memos ? findFile(fi.absolutePath(), memoName_) : QString();
    if (!mb.isEmpty()) {
        memoName_ = QFileInfo(mb).fileName();
        memo_ = readAll(mb, memoName_);
    }
}

ParadoxTable::ParadoxTable(const QString& name, QByteArray db, std::optional<QByteArray> memo)
    : codec_(std::make_unique<Codec>()), name_(name), bytes_(std::move(db)), memo_(std::move(memo))
{
    memoName_ = QFileInfo(name).completeBaseName() + QStringLiteral(".MB");
    load();
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::load()
{
    checkHeader(bytes_.size());
    values_.resize(fields_.size());
}

namespace {
[[noreturn]] void damagedTable(const QString& name, const QString& why)
{
    throw db::Error(db::ErrorCode::Damaged, QStringLiteral("Die Paradox-Tabelle „%1“ ist nicht lesbar: %2").arg(name, why));
}
} // namespace

void ParadoxTable::checkHeader(qint64 fileSize)
{
    const QString& f = name_;
    const char* h = bytes_.constData();
    if (fileSize < 0x58)
        damagedTable(f, QStringLiteral("Die Datei ist kürzer als ihr Kopf."));
    recordSize_ = u16(h + 0x00);
    headerSize_ = u16(h + 0x02);
    const int fileType = quint8(h[0x04]);
    const int blockKb = quint8(h[0x05]);
    const qint64 records = u32(h + 0x06);
    const int fileBlocks = u16(h + 0x0C);
    const int firstBlock = u16(h + 0x0E);
    const int numFields = u16(h + 0x21);
    const quint32 encryption = u32(h + 0x25);
    const int version = quint8(h[0x39]);
    // 0: table with a primary key, 2: without.
    if (fileType != 0 && fileType != 2)
        damagedTable(f, QStringLiteral("Die Datei ist keine Paradox-Datentabelle."));
    if (version < 3 || version > 15)
        damagedTable(f, QStringLiteral("Unbekannte Version der Datei (%1).").arg(version));
    if (blockKb != 1 && blockKb != 2 && blockKb != 3 && blockKb != 4 && blockKb != 8 && blockKb != 16 && blockKb != 32)
        damagedTable(f, QStringLiteral("Unbekannte Blockgröße."));
    // Tables from version 4 on have a second header part before the field list.
    const int fieldInfo = version >= 5 ? 0x78 : 0x58;
    if (numFields < 1 || numFields > 255 || recordSize_ < 1 || headerSize_ < fieldInfo + 2 * numFields
        || headerSize_ > fileSize)
        damagedTable(f, QStringLiteral("Der Kopf der Datei ist beschädigt."));
    const quint32 encryption2 = version >= 5 ? u32(h + 0x5C) : 0;
    if ((encryption != 0 && encryption != 0xFF00FF00u) || (encryption == 0xFF00FF00u && encryption2 != 0))
        damagedTable(f, QStringLiteral("Die Tabelle ist verschlüsselt."));
    codePage_ = version >= 5 ? u16(h + 0x6A) : 0;

    fields_.clear();
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        ParadoxField pf;
        pf.pxType = quint8(h[fieldInfo + 2 * i]);
        pf.size = quint8(h[fieldInfo + 2 * i + 1]);
        if (!knownType(pf.pxType, pf.size, &pf.type))
            damagedTable(f, QStringLiteral("Feld %1 hat einen unbekannten Typ (%2).").arg(i + 1).arg(pf.pxType));
        if (pf.pxType == px::Bcd)
            pf.size = 17;
        pf.offset = offset;
        offset += pf.size;
        fields_.push_back(pf);
    }
    if (offset != recordSize_)
        damagedTable(f, QStringLiteral("Die Satzlänge passt nicht zu den Feldern."));
    readFieldNames(fieldInfo, version);

    blockSize_ = blockKb * 1024;
    if (recordSize_ > blockSize_ - 6)
        damagedTable(f, QStringLiteral("Die Satzlänge passt nicht zur Blockgröße."));
    walkBlocks(records, firstBlock, fileBlocks);
}

// After the field types: a pointer to the table name, one pointer per field name, the table
// name (79 bytes, 261 from version 7 on) and the field names, each ended by a zero byte; all
// of it inside the header.
void ParadoxTable::readFieldNames(int fieldInfo, int version)
{
    const int n = int(fields_.size());
    int at = fieldInfo + 2 * n + 4 + 4 * n + (version >= 12 ? 261 : 79);
    for (int i = 0; i < n; ++i) {
        const char* start = bytes_.constData() + at;
        const int left = headerSize_ - at;
        const void* end = left > 0 ? std::memchr(start, 0, size_t(left)) : nullptr;
        if (!end)
            damagedTable(name_, QStringLiteral("Die Feldnamen reichen über den Kopf der Datei hinaus."));
        const int len = int(static_cast<const char*>(end) - start);
        fields_[size_t(i)].name = decode(start, len);
        at += len + 1;
    }
}

// The records lie in blocks after the header, chained from the first block on; each block
// has a six-byte head (next block, previous block, offset of its last record). The walk visits
// each block of the file at most once, and the records it finds must be those the header counts.
void ParadoxTable::walkBlocks(qint64 headerRecords, int firstBlock, int fileBlocks)
{
    const QString& f = name_;
    const qint64 blocks = (bytes_.size() - headerSize_) / blockSize_;
    const qint64 perBlock = (blockSize_ - 6) / recordSize_;
    if (headerRecords > blocks * perBlock || fileBlocks > blocks)
        damagedTable(f, QStringLiteral("Die Datei ist kürzer, als ihr Kopf angibt (%1 Datensätze).").arg(headerRecords));
    records_.clear();
    records_.reserve(size_t(headerRecords));
    std::vector<bool> seen(size_t(blocks) + 1, false);
    for (qint64 b = firstBlock; b != 0;) {
        if (b > blocks || seen[size_t(b)])
            damagedTable(f, QStringLiteral("Die Blockverweise der Datei sind beschädigt (Block %1).").arg(b));
        seen[size_t(b)] = true;
        const qint64 at = headerSize_ + (b - 1) * blockSize_;
        const char* p = bytes_.constData() + at;
        const int last = qint16(u16(p + 4));
        qint64 count = 0;
        if (last >= 0) {
            if (last % recordSize_ != 0 || last / recordSize_ >= perBlock)
                damagedTable(f, QStringLiteral("Block %1 gibt eine falsche Satzzahl an.").arg(b));
            count = last / recordSize_ + 1;
        }
        if (qint64(records_.size()) + count > headerRecords)
            damagedTable(f, QStringLiteral("Die Blöcke enthalten mehr Datensätze, als der Kopf angibt (%1).").arg(headerRecords));
        for (qint64 r = 0; r < count; ++r)
            records_.push_back(at + 6 + r * recordSize_);
        b = u16(p);
    }
    if (qint64(records_.size()) != headerRecords)
        damagedTable(f, QStringLiteral("Die Blöcke enthalten weniger Datensätze, als der Kopf angibt (%1 statt %2).")
                            .arg(records_.size()).arg(headerRecords));
}

QString ParadoxTable::decode(const char* bytes, int len) const
{
    if (len <= 0)
        return QString();
    Codec& c = *codec_;
    if (c.conv == iconv_t(-1)) {
        const int cp = codePage_ > 0 ? codePage_ : 1252;
        c.conv = iconv_open("UTF-8", QByteArray("CP" + QByteArray::number(cp)).constData());
        if (c.conv == iconv_t(-1))
            c.conv = iconv_open("UTF-8", "CP1252");
        QByteArray ascii(127, '\0');
        for (int i = 0; i < ascii.size(); ++i)
            ascii[i] = char(i + 1);
        c.asciiSame = convert(ascii.constData(), ascii.size()) == ascii;
    }
    // Most texts are plain ASCII, which nearly every code page leaves as it is.
    if (c.asciiSame) {
        bool ascii = true;
        for (int i = 0; i < len && ascii; ++i)
            ascii = quint8(bytes[i]) < 0x80;
        if (ascii)
            return QString::fromLatin1(bytes, len);
    }
    return QString::fromUtf8(convert(bytes, len));
}

QByteArray ParadoxTable::convert(const char* bytes, int len) const
{
    QByteArray out(qsizetype(len) * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size_t(len);
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    iconv_t conv = codec_->conv;
    iconv(conv, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (iconv(conv, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (errno == E2BIG)
                break;
            // A byte the code page lacks: passed over.
            ++in;
            --inLeft;
        }
    }
    out.resize(o - out.data());
    return out;
}

int ParadoxTable::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant ParadoxTable::value(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw db::Error(db::ErrorCode::FieldMissing,
                        QStringLiteral("In der Paradox-Tabelle „%1“ fehlt das Feld „%2“.").arg(name_, name));
    return values_[size_t(i)];
}

void ParadoxTable::damagedMemo(int no, const QString& why) const
{
    throw db::Error(db::ErrorCode::Damaged, QStringLiteral("Die Memodatei „%1“ zu „%2“ ist beschädigt: Memo von Datensatz %3: %4")
                                                .arg(memoName_, name_).arg(no + 1).arg(why));
}

// A memo field ends in ten bytes: where the memo lies in the memo file (the block's offset,
// its slot in the low byte), its length and a modification number. The bytes before hold
// the memo's beginning; a memo that fits there is not in the memo file at all.
QByteArray ParadoxTable::memoBytes(const char* data, int size, int no) const
{
    const int leader = size - 10;
    const quint32 where = u32(data + leader);
    const qint64 length = u32(data + leader + 4);
    if (length == 0)
        return QByteArray();
    if (length <= leader)
        return QByteArray(data, int(length));
    if (!memo_)
        throw db::Error(db::ErrorCode::Damaged, QStringLiteral("Die Paradox-Tabelle „%1“ ist nicht lesbar: Die Memodatei „%2“ fehlt.")
                                                    .arg(name_, memoName_));
    const QByteArray& mb = *memo_;
    const qint64 mbSize = mb.size();
    const qint64 block = where & 0xffffff00u;
    const int slot = int(where & 0xff);
    if (mbSize < kMemoBlock || quint8(mb[0]) != 0)
        damagedMemo(no, QStringLiteral("Die Datei hat keinen Kopfblock."));
    if (block < kMemoBlock || block % kMemoBlock != 0)
        damagedMemo(no, QStringLiteral("Sein Verweis zeigt auf keinen Block."));
    if (block + kSlotTable > mbSize)
        damagedMemo(no, QStringLiteral("Es liegt hinter dem Ende der Datei."));
    const char* b = mb.constData() + block;
    const int type = quint8(b[0]);
    if (type == 2) {
        // One memo in one or more blocks: type, blocks, length, modification number, text.
        const qint64 span = qint64(u16(b + 1)) * kMemoBlock;
        if (slot != 0xff)
            damagedMemo(no, QStringLiteral("Sein Verweis passt nicht zu seinem Block."));
        if (qint64(u32(b + 3)) != length || kSingleHead + length > span)
            damagedMemo(no, QStringLiteral("Seine Länge passt nicht zu seinem Block."));
        if (block + kSingleHead + length > mbSize)
            damagedMemo(no, QStringLiteral("Es liegt hinter dem Ende der Datei."));
        return mb.mid(block + kSingleHead, length);
    }
    if (type == 3) {
        // Small memos sharing a block: a slot gives start and length in 16-byte steps and
        // the bytes used in the last step.
        if (slot >= kSlots)
            damagedMemo(no, QStringLiteral("Sein Verweis passt nicht zu seinem Block."));
        const char* s = b + kSlotTable + 5 * slot;
        const int start = quint8(s[0]);
        const int steps = quint8(s[1]);
        const int tail = quint8(s[4]);
        if (start < kFirstParagraph || steps < 1 || qint64(steps - 1) * 16 + tail != length
            || qint64(start) * 16 + length > kMemoBlock)
            damagedMemo(no, QStringLiteral("Seine Länge passt nicht zu seinem Block."));
        if (block + qint64(start) * 16 + length > mbSize)
            damagedMemo(no, QStringLiteral("Es liegt hinter dem Ende der Datei."));
        return mb.mid(block + qint64(start) * 16, length);
    }
    damagedMemo(no, QStringLiteral("Es zeigt auf einen Block der falschen Art (%1).").arg(type));
}

void ParadoxTable::read(int no)
{
    if (no < 0 || no >= recordCount())
        damagedTable(name_, QStringLiteral("Datensatz %1 gibt es nicht.").arg(no + 1));
    const char* rec = bytes_.constData() + records_[size_t(no)];
    for (size_t i = 0; i < fields_.size(); ++i) {
        const ParadoxField& pf = fields_[i];
        const char* data = rec + pf.offset;
        QVariant& v = values_[i];
        v = QVariant();
        switch (pf.pxType) {
        case px::Alpha: {
            const void* end = std::memchr(data, 0, size_t(pf.size));
            v = decode(data, end ? int(static_cast<const char*>(end) - data) : pf.size);
            break;
        }
        case px::Date: {
            if (allZero(data, 4))
                break;
            const qint64 days = signedBigEndian(data, 4);
            if (days > 0 && days < 4000000) {
                // Days from 1 January of the year 1.
                const QDate date = QDate::fromJulianDay(days + 1721425);
                if (date.isValid())
                    v = date;
            }
            break;
        }
        case px::Short:
            if (!allZero(data, 2))
                v = int(signedBigEndian(data, 2));
            break;
        case px::Long:
        case px::AutoInc:
            if (!allZero(data, 4))
                v = int(signedBigEndian(data, 4));
            break;
        case px::Currency:
        case px::Number: {
            if (allZero(data, 8))
                break;
            const double dv = storedDouble(data);
            v = pf.pxType == px::Currency ? QVariant(qint64(db::Money::fromDouble(dv).raw)) : QVariant(dv);
            break;
        }
        case px::Logical:
            if (data[0])
                v = (quint8(data[0]) & 0x7f) != 0;
            break;
        case px::Bcd:
            v = bcdValue(data);
            break;
        case px::Memo:
        case px::FmtMemo: {
            QByteArray text = memoBytes(data, pf.size, no);
            // A memo's text ends at its first zero byte.
            const int end = text.indexOf('\0');
            if (end >= 0)
                text.truncate(end);
            v = decode(text.constData(), int(text.size()));
            break;
        }
        default:
            // Pictures, OLE objects, bytes and times have no counterpart in the new tables.
            v = pf.type == db::FieldType::String ? QVariant(QString()) : QVariant();
            break;
        }
    }
}

QString ParadoxTable::textOf(const QVariant& v, db::FieldType type)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (type) {
    case db::FieldType::Float: return db::germanNumber(v.toDouble());
    case db::FieldType::Money: return db::germanNumber(db::Money::fromRaw(v.toLongLong()).toDouble());
    case db::FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case db::FieldType::Date: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    default: return v.toString();
    }
}

} // namespace exchange
