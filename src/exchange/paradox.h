#pragma once
// Reading the Paradox tables of the predecessor edition (Flur.DB, Besitzer.DB, ...) and their
// memo files (.MB) with our own reader. Both files are read whole, read-only, and every count,
// block number, offset and length they give is checked against what the bytes can hold before
// it is used, so that a damaged or hostile file is refused with a German message, never read
// past its end or walked without end.
#include "db/types.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace exchange {

// Paradox field type codes as the file stores them.
namespace px {
enum Type : int {
    Alpha = 0x01, Date = 0x02, Short = 0x03, Long = 0x04, Currency = 0x05, Number = 0x06,
    Logical = 0x09, Memo = 0x0C, Blob = 0x0D, FmtMemo = 0x0E, Ole = 0x0F, Graphic = 0x10,
    Time = 0x14, Timestamp = 0x15, AutoInc = 0x16, Bcd = 0x17, Bytes = 0x18,
};
} // namespace px

struct ParadoxField {
    QString name;
    db::FieldType type;   // how the value is handed on (Paradox alpha -> String, number -> Float, ...)
    int pxType = 0;       // the Paradox field type code
    int size = 0;         // bytes in the record
    int offset = 0;       // position in the record
};

class ParadoxTable {
public:
    // Opens FILE read-only, with the memo file of the same name (".MB") beside it when there
    // is one; raises db::Error (Damaged) with a German message when the file is not a sound
    // Paradox table. A missing memo file is an error only when a memo that does not fit into
    // its record is read.
    explicit ParadoxTable(const QString& file);
    // The same from bytes already read: DB the table file, MEMO the memo file's bytes or
    // nothing when there is none; NAME names the table in messages ("Flur.DB").
    ParadoxTable(const QString& name, QByteArray db, std::optional<QByteArray> memo);
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable&) = delete;
    ParadoxTable& operator=(const ParadoxTable&) = delete;

    const std::vector<ParadoxField>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const; // -1 when absent (names without regard to case)
    int recordCount() const { return int(records_.size()); }
    int codePage() const { return codePage_; }

    // Reads record NO (0-based, in the order of the table's block chain) into values();
    // raises db::Error on failure, also for a memo the memo file does not hold.
    void read(int no);
    // The values of the record read last, one per field: QString for texts and memos, double
    // for numbers, qint64 raw money for currency, bool, QDate (an unreadable date is empty),
    // int for whole numbers; a null QVariant for an empty field.
    const std::vector<QVariant>& values() const { return values_; }
    QVariant value(const QString& name) const;
    // The text form of a value as a field of TYPE would show it ("12,5", "03.03.1950").
    static QString textOf(const QVariant& v, db::FieldType type);

    // FOLDER/NAME, the file name matched without regard to case; "" when there is none.
    static QString findFile(const QString& folder, const QString& name);

private:
    void load();
    void checkHeader(qint64 fileSize);
    void readFieldNames(int fieldInfo, int version);
    void walkBlocks(qint64 headerRecords, int firstBlock, int fileBlocks);
    QByteArray memoBytes(const char* data, int size, int no) const;
    [[noreturn]] void damagedMemo(int no, const QString& why) const;
    QString decode(const char* bytes, int len) const;
    QByteArray convert(const char* bytes, int len) const; // through iconv into UTF-8

    struct Codec;
    std::unique_ptr<Codec> codec_;
    QString name_;        // file name for messages
    QString memoName_;    // the memo file's name for messages
    QByteArray bytes_;    // the whole table file
    std::optional<QByteArray> memo_; // the whole memo file, when there is one
    std::vector<ParadoxField> fields_;
    std::vector<qint64> records_;    // file offset of each record, in chain order
    std::vector<QVariant> values_;
    int recordSize_ = 0;
    int headerSize_ = 0;
    int blockSize_ = 0;
    int codePage_ = 0;
};

} // namespace exchange
