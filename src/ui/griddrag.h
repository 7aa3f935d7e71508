#pragma once
// Columns dragged between a grid's header and its group-by box: the payload names the grid,
// so a drop only takes columns of its own grid.
#include <QByteArray>
#include <QMimeData>
#include <QString>

namespace ui {

class DataGrid;

namespace griddrag {

inline const char* const ColumnMime = "application/x-hegemark-grid-column";
inline const char* const GroupMime = "application/x-hegemark-grid-group";

inline QByteArray dragPayload(const DataGrid* g, const QString& field)
{
    return QByteArray::number(quintptr(g)) + '\n' + field.toUtf8();
}

// The field named by a drag payload, if it comes from grid G.
inline QString payloadField(const QMimeData* m, const char* mime, const DataGrid* g)
{
    if (!m || !m->hasFormat(QLatin1String(mime)))
        return QString();
    const QByteArray data = m->data(QLatin1String(mime));
    const int nl = data.indexOf('\n');
    if (nl < 0 || data.left(nl).toULongLong() != quintptr(g))
        return QString();
    return QString::fromUtf8(data.mid(nl + 1));
}

} // namespace griddrag
} // namespace ui
