/*
 * Writes a Paradox table through pxlib and, beside it, the memo file its memo fields need.
 * writeParadoxTable lays out one field per column from a type letter and size, asks the row
 * callback for each row's values, packs them into a zeroed record and hands that to the library.
 * Memo text longer than its part of the record goes into a MemoFile kept in memory. Field names
 * and texts pass through iconv from UTF-8 into the DOS code page given. The memo file is written
 * only after the table is closed, and any old one is removed first.
 */
#include "exchange/paradoxwriter.h"

#include "db/types.h"

#include <QDate>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <iconv.h>
extern "C" {
#include <paradox.h>
}

namespace exchange {

namespace {

// Maps a column's type letter to pxlib's field type; a letter not listed gives 0.
int pxType(char t)
{
    switch (t) {
    case 'A': return pxfAlpha;
    case 'N': return pxfNumber;
    case '$': return pxfCurrency;
    case 'D': return pxfDate;
    case 'L': return pxfLogical;
    case 'I': return pxfLong;
    case '+': return pxfAutoInc;
    case 'M': return pxfMemoBLOb;
    case 'F': return pxfFmtMemoBLOb;
    default: return 0;
    }
}

// Bytes a field takes in the record: alpha its own size, a memo its size plus a ten-byte tail
// pointing into the memo file, numbers and money 8, logicals 1, all others (date, long, autoinc)
// 4.
int pxSize(char t, int size)
{
    switch (t) {
    case 'A': return size;
    case 'M':
    case 'F': return size + 10;
    case 'N':
    case '$': return 8;
    case 'L': return 1;
    default: return 4;
    }
}

// Four bytes more than the UTF-8 input is enough room for a single-byte code page, whose output is
// never longer; if iconv stops at a character it cannot convert, the result ends there.
QByteArray encode(iconv_t conv, const QString& s)
{
    QByteArray in = s.toUtf8();
    QByteArray out(in.size() + 4, '\0');
    char* ip = in.data();
    size_t il = size_t(in.size());
    char* op = out.data();
    size_t ol = size_t(out.size());
    // Clears any shift state left on the descriptor by an earlier call.
    iconv(conv, nullptr, nullptr, nullptr, nullptr);
    iconv(conv, &ip, &il, &op, &ol);
    out.resize(int(op - out.data()));
    return out;
}

// Stores the low BYTES bytes of V little-endian from AT on; AT to AT+BYTES-1 must lie inside B.
void putLe(QByteArray& b, qsizetype at, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// The memo file as it grows: a 4 KB header block, then blocks of one memo each (type 2) and
// blocks shared by up to 64 small memos (type 3: a twelve-byte head, 64 slots of five bytes,
// the memos in 16-byte steps from byte 0x150 on).
class MemoFile {
public:
    MemoFile() : bytes_(4096, '\0')
    {
        putLe(bytes_, 1, 1, 2);       // the header is one block
        putLe(bytes_, 3, 1, 2);       // modification count
        putLe(bytes_, 0x0B, 4096, 2); // block size
        putLe(bytes_, 0x0D, 4096, 2); // shared block size
        bytes_[0x10] = 16;            // step of shared memos
        putLe(bytes_, 0x11, 64, 2);   // slots per shared block
        putLe(bytes_, 0x13, 2048, 2); // memos up to this length are shared
    }
    // Stores TEXT (longer than its record part) and fills the record's last ten bytes TAIL.
    void add(const QByteArray& text, char* tail)
    {
        const quint32 length = quint32(text.size());
        quint32 where;
        if (length <= 2048) {
            // Memos up to 2048 bytes take whole 16-byte steps of a shared block: 40 bytes take
            // (40+15)/16 = 3 steps.
            const int steps = int((length + 15) / 16);
            // A new shared block starts for the first memo, after 64 slots, or when the steps
            // would pass the block's 256. The slot table ends at 12 + 5*64 = 332, below 0x150, so
            // memos start at step 21, and even a 2048-byte memo (128 steps) fits a fresh block.
            if (shared_ < 0 || slot_ == 64 || used_ + steps > 256) {
                shared_ = bytes_.size();
                bytes_.append(QByteArray(4096, '\0'));
                bytes_[shared_] = 3;
                putLe(bytes_, shared_ + 1, 1, 2);
                slot_ = 0;
                used_ = 0x150 / 16;
            }
            // The slot holds the start step, the step count, the value 1 in two bytes, and the
            // bytes used in the last step: for 40 bytes, 40 - 2*16 = 8.
            const qsizetype s = shared_ + 12 + 5 * slot_;
            bytes_[s] = char(used_);
            bytes_[s + 1] = char(steps);
            putLe(bytes_, s + 2, 1, 2);
            bytes_[s + 4] = char(length - quint32(steps - 1) * 16);
            std::memcpy(bytes_.data() + shared_ + used_ * 16, text.constData(), length);
            where = quint32(shared_) | quint32(slot_);
            // The position just taken is the block's offset, a multiple of 4096, with the slot
            // number in the low byte.
            ++slot_;
            used_ += steps;
        } else {
            // A longer memo gets blocks of its own: a nine-byte head (type 2, block count, length,
            // the value 1) and then the text; 5000 bytes need (9+5000+4095)/4096 = 2 blocks. Its
            // position carries 0xff in the low byte where a slot would be.
            const qsizetype at = bytes_.size();
            const int blocks = int((9 + length + 4095) / 4096);
            bytes_.append(QByteArray(qsizetype(blocks) * 4096, '\0'));
            bytes_[at] = 2;
            putLe(bytes_, at + 1, quint32(blocks), 2);
            putLe(bytes_, at + 3, length, 4);
            putLe(bytes_, at + 7, 1, 2);
            std::memcpy(bytes_.data() + at + 9, text.constData(), length);
            where = quint32(at) | 0xffu;
        }
        // The record's tail: the memo's position, its full length, and the value 1 in two bytes.
        QByteArray t(10, '\0');
        putLe(t, 0, where, 4);
        putLe(t, 4, length, 4);
        putLe(t, 8, 1, 2);
        std::memcpy(tail, t.constData(), 10);
    }
    // Raises db::Error when the file cannot be opened, or not every byte is written and flushed.
    void save(const QString& file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes_) != bytes_.size() || !f.flush())
            throw db::Error(db::ErrorCode::General, QStringLiteral("Die Memodatei „%1“ kann nicht geschrieben werden.").arg(file));
    }

private:
    QByteArray bytes_;
    // -1 until the first shared memo is added.
    qsizetype shared_ = -1; // the shared block being filled
    int slot_ = 0;
    int used_ = 0;          // 16-byte steps of that block in use
};

} // namespace

// Only the last suffix is replaced: "Flur.DB" gives "Flur.MB", "a.b.DB" gives "a.b.MB".
QString memoFileOf(const QString& file)
{
    const QFileInfo fi(file);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".MB"));
}

void writeParadoxTable(const QString& file, const std::vector<ParadoxColumn>& columns, int rows,
                       const std::function<void(int, std::vector<QVariant>&)>& row, int codePage)
{
    QFile::remove(file);
    iconv_t conv = iconv_open(QByteArray("CP" + QByteArray::number(codePage)).constData(), "UTF-8");
    pxdoc_t* doc = PX_new();
    std::vector<QByteArray> names;
    bool memos = false;
    // The field array and each name are taken from the document's own allocator; names are copied
    // with their terminating zero.
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * columns.size(), "fields"));
    for (size_t i = 0; i < columns.size(); ++i) {
        names.push_back(encode(conv, columns[i].name));
        fields[i].px_fname = static_cast<char*>(doc->malloc(doc, size_t(names[i].size()) + 1, "name"));
        std::memcpy(fields[i].px_fname, names[i].constData(), size_t(names[i].size()) + 1);
        fields[i].px_ftype = char(pxType(columns[i].type));
        fields[i].px_flen = pxSize(columns[i].type, columns[i].size);
        fields[i].px_fdc = 0;
        memos = memos || columns[i].type == 'M' || columns[i].type == 'F';
    }
    if (PX_create_file(doc, fields, int(columns.size()), QFile::encodeName(file).constData(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        iconv_close(conv);
        throw db::Error(db::ErrorCode::General, QStringLiteral("Die Paradox-Tabelle „%1“ kann nicht angelegt werden.").arg(file));
    }
    // The header records the code page the texts were encoded with.
    doc->px_head->px_doscodepage = codePage;
    // The same sum of field sizes that the pointer p walks through below.
    int recordSize = 0;
    for (const ParadoxColumn& c : columns)
        recordSize += pxSize(c.type, c.size);
    QByteArray record(recordSize, '\0');
    std::vector<QVariant> values(columns.size());
    MemoFile memo;
    for (int r = 0; r < rows; ++r) {
        // Each row starts with null values and a zeroed record, so a field the callback leaves
        // unset is skipped and stays all zero bytes.
        std::fill(values.begin(), values.end(), QVariant());
        row(r, values);
        record.fill('\0');
        char* p = record.data();
        for (size_t i = 0; i < columns.size(); ++i) {
            const ParadoxColumn& c = columns[i];
            const int len = pxSize(c.type, c.size);
            const QVariant& v = values[i];
            if (v.isValid()) {
                switch (c.type) {
                case 'A': {
                    // Text longer than the field is cut at the field's byte length.
                    QByteArray b = encode(conv, v.toString()).left(len);
                    PX_put_data_alpha(doc, p, len, b.data());
                    break;
                }
                case 'M':
                case 'F': {
                    // The record holds the memo's beginning; what does not fit goes to the memo file.
                    const QByteArray text = encode(conv, v.toString());
                    std::memcpy(p, text.constData(), size_t(std::min<qsizetype>(text.size(), c.size)));
                    // Text beyond the record part goes wholly to the memo file; a shorter
                    // non-empty text gets a tail with position 0 and only its length; an empty
                    // text leaves the tail zero.
                    if (text.size() > c.size) {
                        memo.add(text, p + c.size);
                    } else if (!text.isEmpty()) {
                        QByteArray t(10, '\0');
                        putLe(t, 4, quint32(text.size()), 4);
                        putLe(t, 8, 1, 2);
                        std::memcpy(p + c.size, t.constData(), 10);
                    }
                    break;
                }
                case 'N': PX_put_data_double(doc, p, len, v.toDouble()); break;
                case '$': PX_put_data_double(doc, p, len, v.toDouble()); break;
                case 'D': {
                    // An Int is stored as it stands instead of being converted from a date.
                    if (v.typeId() == QMetaType::Int) {
                        // A raw day count, for dates no calendar has.
                        PX_put_data_long(doc, p, len, v.toInt());
                        break;
                    }
                    const QDate d = v.toDate();
                    PX_put_data_long(doc, p, len, int(PX_GregorianToSdn(d.year(), d.month(), d.day()) - 1721425));
                    break;
                }
                case 'L': PX_put_data_byte(doc, p, len, v.toBool() ? 1 : 0); break;
                default: PX_put_data_long(doc, p, len, v.toInt()); break;
                }
            }
            // Advancing by the field size even for an empty field keeps every field at its offset.
            p += len;
        }
        PX_put_record(doc, record.data());
    }
    iconv_close(conv);
    PX_close(doc);
    PX_delete(doc);
    const QString mb = memoFileOf(file);
    // An old memo file is removed even when the table has no memo fields, so none is left beside
    // it.
    QFile::remove(mb);
    if (memos)
        memo.save(mb);
}

} // namespace exchange
