#pragma once
// Basic value types of the table engine: money, field types, the engine's error.
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace db {

// Exact currency: a count of ten-thousandths.
struct Money {
    int64_t raw = 0;

    static constexpr int64_t Scale = 10000;
    static Money fromRaw(int64_t r) { return Money{r}; }
    // A floating value becomes money by multiplying by 10000 and rounding ties to even.
    static Money fromDouble(long double v);
    static Money fromCents(int64_t cents) { return Money{cents * 100}; }
    long double toLongDouble() const { return static_cast<long double>(raw) / Scale; }
    double toDouble() const { return static_cast<double>(raw) / Scale; }
    // Plain text with a decimal point and up to four decimals ("1234.5").
    QString toPlainString() const;
    static bool parse(const QString& text, Money* out); // accepts "," or "." as decimal mark

    friend bool operator==(Money a, Money b) { return a.raw == b.raw; }
    friend auto operator<=>(Money a, Money b) { return a.raw <=> b.raw; }
    Money operator+(Money o) const { return Money{raw + o.raw}; }
    Money operator-(Money o) const { return Money{raw - o.raw}; }
    Money operator-() const { return Money{-raw}; }
    Money& operator+=(Money o) { raw += o.raw; return *this; }
    Money& operator-=(Money o) { raw -= o.raw; return *this; }
};

enum class FieldType {
    String,   // text n: never NULL, "" when empty
    Memo,     // variable-length text, never NULL
    Float,    // 8-byte floating point
    Money,    // fixed point, four decimals
    Boolean,  // logical
    Date,     // date without time
    Integer,  // 32-bit signed
    AutoInc   // counter assigned on insert (the table's rowid)
};

enum class FieldKind { Data, Lookup, Calculated };

enum class ErrorCode {
    General,
    FolderMissing,   // table folder or its tables.db missing
    Damaged,         // file is not a readable database
    TableMissing,
    FieldMissing,
    KeyViolation,    // a unique index refused the post
    NotEditing,      // field written while the dataset is not in edit or insert state
    Inactive,        // operation on a closed dataset
    BadFilter,
    BadValue,
    Sql,
    ReadOnly,        // the folder or its tables.db cannot be written
    Busy,            // another program holds the data locked beyond the wait
    DiskFull,
    Io               // the disk refused a read or write
};

// The engine's error; what() carries the German message shown to the user.
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
    ErrorCode code() const { return code_; }
    const QString& message() const { return message_; }

private:
    ErrorCode code_;
    QString message_;
};

} // namespace db
