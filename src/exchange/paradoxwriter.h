#pragma once
// Writing small Paradox tables through pxlib's writer: the tables of the predecessor edition
// that tests and benchmarks feed to the takeover (the program itself only reads them).
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace exchange {

struct ParadoxColumn {
    QString name;
    char type;     // 'A' alpha, 'N' number, '$' currency, 'D' date, 'L' logical, 'I' long, '+' counter
    int size = 0;  // characters of an alpha field
};

// Writes FILE with COLUMNS and ROWS records, each filled by ROW(i, values) (one QVariant per
// column: QString, double, QDate, bool, int; an int in a date field is stored as a raw day
// count; an invalid QVariant leaves the field empty).
// Texts are stored in CODEPAGE. Raises db::Error when the file cannot be written.
void writeParadoxTable(const QString& file, const std::vector<ParadoxColumn>& columns, int rows,
                       const std::function<void(int, std::vector<QVariant>&)>& row, int codePage = 1252);

} // namespace exchange
