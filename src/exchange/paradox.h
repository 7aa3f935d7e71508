#pragma once
// Reading the Paradox tables of the predecessor edition (Flur.DB, Besitzer.DB, ...) through
// pxlib. The header is checked against the file before pxlib reads anything, so that a
// truncated or damaged file is refused instead of read past its end.
#include "db/types.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace exchange {

struct ParadoxField {
    QString name;
    db::FieldType type;   // how the value is handed on (Paradox alpha -> String, number -> Float, ...)
    int pxType = 0;       // the Paradox field type code
    int size = 0;         // bytes in the record
    int offset = 0;       // position in the record
};

class ParadoxTable {
public:
    // Opens FILE read-only; raises db::Error (Damaged) with a German message when the header
    // does not fit the file or names an unknown field type. A missing memo file (.MB) is an
    // error only when a record with memo text is read.
    explicit ParadoxTable(const QString& file);
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable&) = delete;
    ParadoxTable& operator=(const ParadoxTable&) = delete;

    const std::vector<ParadoxField>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const; // -1 when absent (names without regard to case)
    int recordCount() const { return records_; }
    int codePage() const { return codePage_; }

    // Reads record NO (0-based, stored order) into values(); raises db::Error on failure.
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
    void checkHeader(const QByteArray& head, qint64 fileSize);
    QString decode(const char* bytes, int len) const;
    QByteArray convert(const char* bytes, int len) const; // through iconv into UTF-8

    struct Impl;
    std::unique_ptr<Impl> d_;
    QString file_;
    std::vector<ParadoxField> fields_;
    std::vector<QVariant> values_;
    int records_ = 0;
    int recordSize_ = 0;
    int codePage_ = 0;
    QString missingMemo_;   // the .MB file that is not there, or ""
};

} // namespace exchange
