#include "exchange/paradox.h"

#include "db/field.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
// pxlib's header has no C++ linkage of its own.
extern "C" {
#include <paradox.h>
}

namespace exchange {

namespace {

quint16 u16(const QByteArray& b, int at)
{
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

quint32 u32(const QByteArray& b, int at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

[[noreturn]] void damaged(const QString& file, const QString& why)
{
    throw db::Error(db::ErrorCode::Damaged, QStringLiteral("Die Paradox-Tabelle „%1“ ist nicht lesbar: %2")
                                                .arg(QFileInfo(file).fileName(), why));
}

// Field types this reader knows, with the sizes a sound file gives them.
bool knownType(int type, int size, db::FieldType* out)
{
    switch (type) {
    case pxfAlpha: *out = db::FieldType::String; return size >= 1 && size <= 255;
    case pxfDate: *out = db::FieldType::Date; return size == 4;
    case pxfShort: *out = db::FieldType::Integer; return size == 2;
    case pxfLong:
    case pxfAutoInc: *out = db::FieldType::Integer; return size == 4;
    case pxfCurrency: *out = db::FieldType::Money; return size == 8;
    case pxfNumber: *out = db::FieldType::Float; return size == 8;
    case pxfLogical: *out = db::FieldType::Boolean; return size == 1;
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb: *out = db::FieldType::Memo; return size >= 10 && size <= 250;
    case pxfBLOb:
    case pxfOLE:
    case pxfGraphic: *out = db::FieldType::String; return size >= 10 && size <= 250;
    case pxfTime: *out = db::FieldType::String; return size == 4;
    case pxfTimestamp: *out = db::FieldType::String; return size == 8;
    case pxfBCD: *out = db::FieldType::Float; return size == 17;
    case pxfBytes: *out = db::FieldType::String; return size >= 1 && size <= 255;
    default: return false;
    }
}

bool isBlob(int type)
{
    return type == pxfMemoBLOb || type == pxfFmtMemoBLOb || type == pxfBLOb || type == pxfOLE
        || type == pxfGraphic;
}

void onPxError(pxdoc_t*, int, const char* msg, void* data)
{
    *static_cast<QString*>(data) = QString::fromLocal8Bit(msg);
}

} // namespace

struct ParadoxTable::Impl {
    pxdoc_t* doc = nullptr;
    QString lastError;
    QByteArray record;
    iconv_t conv = iconv_t(-1);
    bool asciiSame = false; // the code page reads bytes below 0x80 as ASCII
    // pxlib seeks before every record; on the file itself that costs system calls per record,
    // so it reads the file from memory instead.
    QByteArray bytes;
    qint64 pos = 0;
    FILE* fp = nullptr;
    bool fpClosed = false;

    ~Impl()
    {
        if (doc) {
            PX_close(doc);
            PX_delete(doc);
        }
        if (fp && !fpClosed)
            std::fclose(fp);
        if (conv != iconv_t(-1))
            iconv_close(conv);
    }
    void release(void* p) { doc->free(doc, p); }

    static ssize_t readMem(void* cookie, char* buf, size_t n)
    {
        Impl* d = static_cast<Impl*>(cookie);
        const qint64 left = std::max<qint64>(0, qint64(d->bytes.size()) - d->pos);
        const size_t k = size_t(std::min<qint64>(left, qint64(n)));
        std::memcpy(buf, d->bytes.constData() + d->pos, k);
        d->pos += qint64(k);
        return ssize_t(k);
    }
    static int seekMem(void* cookie, off64_t* offset, int whence)
    {
        Impl* d = static_cast<Impl*>(cookie);
        const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? d->pos : qint64(d->bytes.size());
        const qint64 to = base + qint64(*offset);
        if (to < 0)
            return -1;
        d->pos = to;
        *offset = off64_t(to);
        return 0;
    }
    static int closeMem(void* cookie)
    {
        static_cast<Impl*>(cookie)->fpClosed = true;
        return 0;
    }
    FILE* openMem()
    {
        const cookie_io_functions_t io{&Impl::readMem, nullptr, &Impl::seekMem, &Impl::closeMem};
        fp = fopencookie(this, "rb", io);
        // A small buffer: it is refilled after every seek, and unbuffered reads go byte by byte.
        if (fp)
            std::setvbuf(fp, nullptr, _IOFBF, 512);
        return fp;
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
    : d_(std::make_unique<Impl>()), file_(file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        damaged(file, QStringLiteral("Die Datei kann nicht geöffnet werden."));
    const QByteArray head = f.read(0x800);
    checkHeader(head, f.size());
    const qint64 size = f.size();
    f.seek(0);
    d_->bytes = f.readAll();
    f.close();
    if (d_->bytes.size() != size)
        damaged(file, QStringLiteral("Die Datei kann nicht gelesen werden."));

    d_->doc = PX_new2(onPxError, nullptr, nullptr, nullptr);
    if (!d_->doc)
        damaged(file, QStringLiteral("Kein Speicher."));
    d_->doc->errorhandler_user_data = &d_->lastError;
    d_->doc->warnings = 0;
    if (!d_->openMem())
        damaged(file, QStringLiteral("Kein Speicher."));
    if (PX_open_fp(d_->doc, d_->fp) < 0)
        damaged(file, d_->lastError);
    pxhead_t* h = d_->doc->px_head;
    if (!h || h->px_numfields != int(fields_.size()) || h->px_recordsize != recordSize_)
        damaged(file, QStringLiteral("Der Kopf der Datei passt nicht zu ihren Feldern."));
    for (int i = 0; i < h->px_numfields; ++i)
        fields_[size_t(i)].name = decode(h->px_fields[i].px_fname, int(qstrlen(h->px_fields[i].px_fname)));

    bool blobs = false;
    for (const ParadoxField& pf : fields_)
        blobs = blobs || isBlob(pf.pxType);
    if (blobs) {
        const QFileInfo fi(file);
        const QString mb = findFile(fi.absolutePath(), fi.completeBaseName() + QStringLiteral(".MB"));
        if (mb.isEmpty())
            missingMemo_ = fi.completeBaseName() + QStringLiteral(".MB");
        else if (PX_set_blob_file(d_->doc, QFile::encodeName(mb).constData()) < 0)
            damaged(file, QStringLiteral("Die Memodatei „%1“ ist nicht lesbar. %2").arg(QFileInfo(mb).fileName(), d_->lastError));
    }
    d_->record.resize(recordSize_);
    values_.resize(fields_.size());
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::checkHeader(const QByteArray& head, qint64 fileSize)
{
    if (head.size() < 0x58)
        damaged(file_, QStringLiteral("Die Datei ist kürzer als ihr Kopf."));
    recordSize_ = u16(head, 0x00);
    const int headerSize = u16(head, 0x02);
    const int fileType = quint8(head[0x04]);
    const int blockKb = quint8(head[0x05]);
    const qint64 records = u32(head, 0x06);
    const int numFields = u16(head, 0x21);
    const int version = quint8(head[0x39]);
    if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB)
        damaged(file_, QStringLiteral("Die Datei ist keine Paradox-Datentabelle."));
    if (blockKb != 1 && blockKb != 2 && blockKb != 3 && blockKb != 4 && blockKb != 8 && blockKb != 16 && blockKb != 32)
        damaged(file_, QStringLiteral("Unbekannte Blockgröße."));
    const int fieldInfo = version >= 5 ? 0x78 : 0x58;
    if (numFields < 1 || numFields > 255 || recordSize_ < 1 || headerSize < fieldInfo + 2 * numFields
        || headerSize > head.size() || headerSize > fileSize)
        damaged(file_, QStringLiteral("Der Kopf der Datei ist beschädigt."));
    codePage_ = version >= 5 ? u16(head, 0x6A) : 0;

    fields_.clear();
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        ParadoxField pf;
        pf.pxType = quint8(head[fieldInfo + 2 * i]);
        pf.size = quint8(head[fieldInfo + 2 * i + 1]);
        pf.offset = offset;
        if (!knownType(pf.pxType, pf.size, &pf.type))
            damaged(file_, QStringLiteral("Feld %1 hat einen unbekannten Typ (%2).").arg(i + 1).arg(pf.pxType));
        offset += pf.size;
        fields_.push_back(pf);
    }
    if (offset != recordSize_)
        damaged(file_, QStringLiteral("Die Satzlänge passt nicht zu den Feldern."));
    const qint64 blockSize = qint64(blockKb) * 1024;
    const qint64 blocks = (fileSize - headerSize) / blockSize;
    const qint64 perBlock = (blockSize - 6) / recordSize_;
    if (records > blocks * perBlock)
        damaged(file_, QStringLiteral("Die Datei ist kürzer, als ihr Kopf angibt (%1 Datensätze).").arg(records));
    const int firstBlock = u16(head, 0x0E);
    const int lastBlock = u16(head, 0x10);
    if (records > 0 && (firstBlock < 1 || lastBlock < 1 || firstBlock > blocks || lastBlock > blocks))
        damaged(file_, QStringLiteral("Die Blockverweise des Kopfes zeigen hinter das Dateiende."));
    records_ = int(records);
}

QString ParadoxTable::decode(const char* bytes, int len) const
{
    if (len <= 0)
        return QString();
    if (d_->conv == iconv_t(-1)) {
        const int cp = codePage_ > 0 ? codePage_ : 1252;
        d_->conv = iconv_open("UTF-8", QByteArray("CP" + QByteArray::number(cp)).constData());
        if (d_->conv == iconv_t(-1))
            d_->conv = iconv_open("UTF-8", "CP1252");
        QByteArray ascii(127, '\0');
        for (int i = 0; i < ascii.size(); ++i)
            ascii[i] = char(i + 1);
        d_->asciiSame = convert(ascii.constData(), ascii.size()) == ascii;
    }
    // Most texts are plain ASCII, which nearly every code page leaves as it is.
    if (d_->asciiSame) {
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
    QByteArray out(len * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size_t(len);
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    iconv(d_->conv, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        if (iconv(d_->conv, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            if (errno == E2BIG)
                break;
            // A byte the code page lacks: passed over.
            ++in;
            --inLeft;
        }
    }
    out.resize(int(o - out.data()));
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
        throw db::Error(db::ErrorCode::FieldMissing, QStringLiteral("In der Paradox-Tabelle „%1“ fehlt das Feld „%2“.")
                                                         .arg(QFileInfo(file_).fileName(), name));
    return values_[size_t(i)];
}

void ParadoxTable::read(int no)
{
    pxdoc_t* doc = d_->doc;
    char* rec = d_->record.data();
    if (no < 0 || no >= records_ || PX_get_record(doc, no, rec) == nullptr)
        damaged(file_, QStringLiteral("Datensatz %1 kann nicht gelesen werden. %2").arg(no + 1).arg(d_->lastError));
    for (size_t i = 0; i < fields_.size(); ++i) {
        const ParadoxField& pf = fields_[i];
        char* data = rec + pf.offset;
        QVariant& v = values_[i];
        v = QVariant();
        switch (pf.pxType) {
        case pxfAlpha: {
            char* s = nullptr;
            if (PX_get_data_alpha(doc, data, pf.size, &s) > 0 && s) {
                v = decode(s, int(qstrlen(s)));
                d_->release(s);
            } else {
                v = QString();
            }
            break;
        }
        case pxfDate: {
            long days = 0;
            if (PX_get_data_long(doc, data, pf.size, &days) > 0 && days > 0 && days < 4000000) {
                int y = 0, m = 0, dd = 0;
                PX_SdnToGregorian(days + 1721425, &y, &m, &dd);
                const QDate date(y, m, dd);
                if (date.isValid())
                    v = date;
            }
            break;
        }
        case pxfShort: {
            short s = 0;
            if (PX_get_data_short(doc, data, pf.size, &s) > 0)
                v = int(s);
            break;
        }
        case pxfLong:
        case pxfAutoInc: {
            long l = 0;
            if (PX_get_data_long(doc, data, pf.size, &l) > 0)
                v = int(l);
            break;
        }
        case pxfCurrency:
        case pxfNumber: {
            double dv = 0;
            if (PX_get_data_double(doc, data, pf.size, &dv) > 0)
                v = pf.pxType == pxfCurrency ? QVariant(qint64(db::Money::fromDouble(dv).raw)) : QVariant(dv);
            break;
        }
        case pxfLogical: {
            char b = 0;
            if (PX_get_data_byte(doc, data, pf.size, &b) > 0)
                v = b != 0;
            break;
        }
        case pxfBCD: {
            char* s = nullptr;
            if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(data), pf.size, &s) > 0 && s) {
                bool ok = false;
                const double dv = QString::fromLatin1(s).toDouble(&ok);
                if (ok)
                    v = dv;
                d_->release(s);
            }
            break;
        }
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb: {
            // The blob's length stands in the last ten bytes: a memo that has text needs the .MB.
            const qint32 length = qint32(u32(d_->record, pf.offset + pf.size - 10 + 4));
            if (length == 0) {
                v = QString();
                break;
            }
            if (!missingMemo_.isEmpty())
                damaged(file_, QStringLiteral("Die Memodatei „%1“ fehlt.").arg(missingMemo_));
            int mod = 0, size = 0;
            char* blob = nullptr;
            const int rc = PX_get_data_blob(doc, data, pf.size, &mod, &size, &blob);
            if (rc < 0)
                damaged(file_, QStringLiteral("Memo von Datensatz %1 kann nicht gelesen werden. %2").arg(no + 1).arg(d_->lastError));
            v = (rc > 0 && blob) ? decode(blob, size) : QString();
            if (blob)
                d_->release(blob);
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
