/*
 * Lays table rows out as a grid of cells for the concrete formats, which supply only cell() and
 * the row hooks. begin() resets the row counter, checks the widest level against maxColumns() and
 * writes the title row; row() indents each level by its number and repeats that level's titles
 * when a deeper run starts; footer() writes under level 0. Every written row, titles included,
 * counts against maxRows().
 */
#include "exporting/cellwriter.h"

namespace exporting {

// Each level lv is indented by lv columns, so its width is lv plus its column count; with 5
// columns at level 0 and 3 at level 1 the width is max(5, 1+3) = 5.
int CellWriter::width() const
{
    int w = 0;
    for (size_t lv = 0; lv < layout().levels.size(); ++lv)
        w = std::max(w, int(lv + layout().levels[lv].size()));
    return w;
}

void CellWriter::begin()
{
    row_ = 0;
    lastLevel_ = 0;
    if (width() > maxColumns())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Es sind mehr Spalten gewählt, als dieses Format aufnehmen kann (höchstens %1).").arg(maxColumns()));
    startCells();
    if (layout().titleRow)
        putCells(0, layout().columns(0), {}, true);
}

// Missing values give null cells; a QString value is written as a String cell even under a numeric
// column, which lets footer texts stand in any column.
void CellWriter::putCells(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, bool titles)
{
    if (row_ >= maxRows())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Tabelle hat mehr Zeilen, als dieses Format aufnehmen kann (höchstens %1).").arg(maxRows()));
    startRow();
    static const Column text{QString(), QString(), db::FieldType::String};
    for (size_t i = 0; i < cols.size(); ++i) {
        if (titles) {
            cell(indent + int(i), text, cols[i].title());
        } else {
            const QVariant v = i < values.size() ? values[i] : QVariant();
            cell(indent + int(i), v.typeId() == QMetaType::QString ? text : cols[i], v);
        }
    }
    endRow();
    ++row_;
}

void CellWriter::row(int level, const std::vector<QVariant>& values)
{
    // Titles are repeated only when the level rises above the previous row's, e.g. level 0 then 1;
    // a return to a lower level writes none.
    if (level > lastLevel_ && layout().titleRow)
        putCells(level, layout().columns(level), {}, true);
    lastLevel_ = level;
    putCells(level, layout().columns(level), values, false);
}

void CellWriter::footer(const std::vector<QVariant>& values)
{
    putCells(0, layout().columns(0), values, false);
}

} // namespace exporting
