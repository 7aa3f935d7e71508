#pragma once
// Writing small Paradox tables through pxlib's writer, with their memo files written by our
// own code: the tables of the predecessor edition that tests and benchmarks feed to the
// takeover (the program itself only reads them).
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace exchange {

struct ParadoxColumn {
    QString name;
    char type;     // 'A' alpha, 'N' number, '$' currency, 'D' date, 'L' logical, 'I' long, '+' counter,
                   // 'M' memo, 'F' formatted memo
    int size = 0;  // characters of an alpha field; bytes of a memo's part in the record (1..240)
};

// Writes FILE with COLUMNS and ROWS records, each filled by ROW(i, values) (one QVariant per
// column: QString, double, QDate, bool, int; an int in a date field is stored as a raw day
// count; an invalid QVariant leaves the field empty).
// Texts are stored in CODEPAGE. A table with memo columns gets its memo file beside it (FILE
// with ".MB" for its extension): a memo that fits into its record stays there, a memo of up to
// 2 KB goes into a block shared with other small memos, a longer one into blocks of its own.
// Raises db::Error when a file cannot be written.
void writeParadoxTable(const QString& file, const std::vector<ParadoxColumn>& columns, int rows,
                       const std::function<void(int, std::vector<QVariant>&)>& row, int codePage = 1252);

// The memo file FILE.MB beside a table FILE ("Flur.db" -> "Flur.MB").
QString memoFileOf(const QString& file);

} // namespace exchange
