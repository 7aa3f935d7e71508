// A data grid's layout file: column order, widths, visibility, sorting and grouping.
#include "ui/datagrid_p.h"

#include "ui/format.h"

#include <QFile>
#include <QSettings>
#include <algorithm>

namespace ui {

// The layout file is an INI file. The Layout group holds the format version, grid name, column
// order, sort and grouping, and each column gets a "Column.<field>" group with its width and
// visibility. clear() wipes the file's earlier keys first, so columns no longer in the grid leave
// nothing behind. The result is false when writing fails.
bool DataGrid::saveLayout(const QString& path) const
{
    QSettings s(path, QSettings::IniFormat);
    s.clear();
    s.beginGroup(QStringLiteral("Layout"));
    s.setValue(QStringLiteral("Version"), 1);
    s.setValue(QStringLiteral("Grid"), objectName());
    s.setValue(QStringLiteral("Columns"), columnOrder());
    QStringList sorts, groups;
    for (const auto& x : d->sort)
        sorts << x.first + (x.second == Qt::DescendingOrder ? QStringLiteral(":desc") : QStringLiteral(":asc"));
    for (const auto& g : d->groups)
        groups << g.first + (g.second ? QStringLiteral(":desc") : QStringLiteral(":asc"));
    s.setValue(QStringLiteral("Sort"), sorts);
    s.setValue(QStringLiteral("Group"), groups);
    s.endGroup();
    for (const auto& c : d->cols) {
        s.beginGroup(QStringLiteral("Column.") + c.field);
        s.setValue(QStringLiteral("Width"), c.width);
        s.setValue(QStringLiteral("Visible"), c.visible);
        s.endGroup();
    }
    s.sync();
    return s.status() == QSettings::NoError;
}

bool DataGrid::restoreLayout(const QString& path)
{
    // A missing or unreadable file, or any version other than 1, returns false before the layout
    // changes. A missing Version key reads as 0 and is rejected.
    if (!QFile::exists(path))
        return false;
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        return false;
    s.beginGroup(QStringLiteral("Layout"));
    if (s.value(QStringLiteral("Version")).toInt() != 1)
        return false;
    const QStringList order = s.value(QStringLiteral("Columns")).toStringList();
    // "Price:desc" becomes ("Price", true), and any suffix other than "desc" means ascending.
    // Entries whose field is not a column are dropped, and kept ones carry the field name as cols
    // spells it.
    auto parseList = [&](const QString& key) {
        QList<QPair<QString, bool>> out;
        for (const auto& item : s.value(key).toStringList()) {
            const QString f = item.section(QLatin1Char(':'), 0, 0);
            const int c = columnIndex(f);
            if (c >= 0)
                out.append({d->cols[size_t(c)].field, item.section(QLatin1Char(':'), 1) == QLatin1String("desc")});
        }
        return out;
    };
    const auto sorts = parseList(QStringLiteral("Sort"));
    const auto groups = parseList(QStringLiteral("Group"));
    s.endGroup();

    std::vector<int> vis;
    // Unknown names and repeats in the file's order are skipped, so each column appears once.
    for (const auto& f : order) {
        const int c = columnIndex(f);
        if (c >= 0 && std::find(vis.begin(), vis.end(), c) == vis.end())
            vis.push_back(c);
    }
    for (int l : d->visual) // columns the file does not know keep their designed place at the end
        if (std::find(vis.begin(), vis.end(), l) == vis.end())
            vis.push_back(l);
    d->visual = vis;
    for (auto& c : d->cols) {
        s.beginGroup(QStringLiteral("Column.") + c.field);
        bool ok = false;
        const int w = s.value(QStringLiteral("Width")).toInt(&ok);
        // A missing, non-numeric or non-positive width keeps the current one. Other widths are
        // clamped to 10..3000, so 5000 becomes 3000.
        if (ok && w > 0)
            c.width = std::clamp(w, 10, 3000);
        // Visibility changes only when the file has the key.
        if (s.contains(QStringLiteral("Visible")))
            c.visible = s.value(QStringLiteral("Visible")).toBool();
        s.endGroup();
    }
    const auto oldSort = d->sort;
    const auto oldGroups = d->groups;
    d->sort.clear();
    for (const auto& x : sorts)
        d->sort.append({x.first, x.second ? Qt::DescendingOrder : Qt::AscendingOrder});
    d->groups = groups;
    // The comparison is made against copies taken before the new sort and groups were assigned.
    const bool reorder = d->sort != oldSort || d->groups != oldGroups;
    d->applyHeader();
    d->updateGroupBox();
    // Clones receive copies of the restored layout and refresh on every restore; null clone
    // entries are skipped.
    for (const auto& c : d->clones) {
        if (!c)
            continue;
        c->d->cols = d->cols;
        c->d->visual = d->visual;
        c->d->sort = d->sort;
        c->d->groups = d->groups;
        c->d->refreshNow();
    }
    // Only another order needs the rows read again.
    if (!d->isTemplate && reorder)
        d->refreshNow();
    return true;
}

} // namespace ui
