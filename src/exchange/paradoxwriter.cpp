#include "exchange/paradoxwriter.h"

#include "db/types.h"

#include <QDate>
#include <QFile>
#include <cstring>
#include <iconv.h>
extern "C" {
#include <paradox.h>
}

namespace exchange {

namespace {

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
    default: return 0;
    }
}

int pxSize(char t, int size)
{
    switch (t) {
    case 'A': return size;
    case 'N':
    case '$': return 8;
    case 'L': return 1;
    default: return 4;
    }
}

QByteArray encode(iconv_t conv, const QString& s)
{
    QByteArray in = s.toUtf8();
    QByteArray out(in.size() + 4, '\0');
    char* ip = in.data();
    size_t il = size_t(in.size());
    char* op = out.data();
    size_t ol = size_t(out.size());
    iconv(conv, &ip, &il, &op, &ol);
    out.resize(int(op - out.data()));
    return out;
}

} // namespace

void writeParadoxTable(const QString& file, const std::vector<ParadoxColumn>& columns, int rows,
                       const std::function<void(int, std::vector<QVariant>&)>& row, int codePage)
{
    QFile::remove(file);
    pxdoc_t* doc = PX_new();
    std::vector<QByteArray> names;
    auto* fields = static_cast<pxfield_t*>(doc->malloc(doc, sizeof(pxfield_t) * columns.size(), "fields"));
    for (size_t i = 0; i < columns.size(); ++i) {
        names.push_back(columns[i].name.toLatin1());
        fields[i].px_fname = static_cast<char*>(doc->malloc(doc, size_t(names[i].size()) + 1, "name"));
        std::memcpy(fields[i].px_fname, names[i].constData(), size_t(names[i].size()) + 1);
        fields[i].px_ftype = char(pxType(columns[i].type));
        fields[i].px_flen = pxSize(columns[i].type, columns[i].size);
        fields[i].px_fdc = 0;
    }
    if (PX_create_file(doc, fields, int(columns.size()), QFile::encodeName(file).constData(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        throw db::Error(db::ErrorCode::General, QStringLiteral("Die Paradox-Tabelle „%1“ kann nicht angelegt werden.").arg(file));
    }
    doc->px_head->px_doscodepage = codePage;
    iconv_t conv = iconv_open(QByteArray("CP" + QByteArray::number(codePage)).constData(), "UTF-8");
    int recordSize = 0;
    for (const ParadoxColumn& c : columns)
        recordSize += pxSize(c.type, c.size);
    QByteArray record(recordSize, '\0');
    std::vector<QVariant> values(columns.size());
    for (int r = 0; r < rows; ++r) {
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
                    QByteArray b = encode(conv, v.toString()).left(len);
                    PX_put_data_alpha(doc, p, len, b.data());
                    break;
                }
                case 'N': PX_put_data_double(doc, p, len, v.toDouble()); break;
                case '$': PX_put_data_double(doc, p, len, v.toDouble()); break;
                case 'D': {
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
            p += len;
        }
        PX_put_record(doc, record.data());
    }
    iconv_close(conv);
    PX_close(doc);
    PX_delete(doc);
}

} // namespace exchange
