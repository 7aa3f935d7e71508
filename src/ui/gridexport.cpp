#include "ui/gridexport.h"

#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/gridmodel.h"
#include "ui/gridsource.h"
#include "ui/progress.h"
#include "ui/shell.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/datasource.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ui {

// The bound columns of one level and the source its values come from.
struct GridRows::Level {
    GridSource* src = nullptr;            // the grid's own source (level 0)
    std::unique_ptr<GridSource> ownSrc;   // a source of its own (the detail level)
    std::vector<GridModel::Column> cols;

    GridSource& source() const { return ownSrc ? *ownSrc : *src; }

    static db::FieldType typeOf(const GridModel::Column& c)
    {
        if (!c.binding.valid() || c.binding.hasLookup())
            return db::FieldType::String;
        if (c.check && c.binding.type != db::FieldType::Boolean)
            return db::FieldType::String;
        return c.binding.type;
    }

    // Each list column's texts by key text for this run: the list read whole when ROWS rows
    // will ask it (as the grid does for its sorts), else the keys met so far.
    struct Texts {
        QHash<QString, QString> byKey;
        bool complete = false; // a key not in byKey has no text
    };
    std::vector<Texts> lookupTexts;
    // The same texts by the key's UTF-8 bytes, as UTF-8, for keys read as bytes.
    struct BytesHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    struct Utf8Entry {
        std::string bytes;
        QString text; // where the text has no UTF-8 form that reads back the same
    };
    std::vector<std::unordered_map<std::string, Utf8Entry, BytesHash, std::equal_to<>>> utf8Texts;
    std::vector<bool> utf8Complete;

    void prepareLookups(int rows, bool utf8 = false)
    {
        lookupTexts.assign(cols.size(), {});
        utf8Texts.assign(cols.size(), {});
        utf8Complete.assign(cols.size(), false);
        for (size_t i = 0; i < cols.size(); ++i) {
            const GridBinding& b = cols[i].binding;
            if (!b.valid() || !b.hasLookup())
                continue;
            source().preloadLookup(b.lookup, rows);
            lookupTexts[i].byKey = source().cachedLookupTexts(b.lookup, &lookupTexts[i].complete);
            const QHash<QString, QString>& cached = lookupTexts[i].byKey;
            // A whole list also by the keys' UTF-8 bytes: a key read as bytes is then found or
            // has no text.
            if (utf8 && lookupTexts[i].complete) {
                auto& bytes = utf8Texts[i];
                bytes.reserve(size_t(cached.size()));
                for (auto it = cached.cbegin(); it != cached.cend(); ++it)
                    bytes.emplace(it.key().toStdString(), utf8Entry(it.value()));
                utf8Complete[i] = true;
            }
        }
    }

    static Utf8Entry utf8Entry(const QString& text)
    {
        Utf8Entry e;
        if (text.isValidUtf16())
            e.bytes = text.toStdString();
        else
            e.text = text; // unpaired surrogates: the writer's encoder decides
        return e;
    }

    QString lookupText(size_t col, const GridBinding& b, const QVariant& key)
    {
        if (key.isNull())
            return QString();
        Texts& texts = lookupTexts[col];
        const QString k = keyText(key);
        if (const auto it = texts.byKey.constFind(k); it != texts.byKey.cend())
            return *it;
        if (texts.complete)
            return QString();
        return *texts.byKey.insert(k, source().lookupText(b.lookup, key));
    }

    // The text of a list whose key came as UTF-8 bytes: asked once per key as its QString.
    QVariant lookupText(size_t col, const GridBinding& b, const exporting::Utf8Text& key)
    {
        auto& texts = utf8Texts[col];
        const std::string_view k(key.data, size_t(key.size));
        auto it = texts.find(k);
        if (it == texts.end()) {
            if (utf8Complete[col])
                return QVariant::fromValue(exporting::Utf8Text{"", 0});
            const QString text = lookupText(col, b, QVariant(QString::fromUtf8(key.data, key.size)));
            it = texts.emplace(std::string(k), utf8Entry(text)).first;
        }
        if (!it->second.text.isEmpty())
            return it->second.text;
        return QVariant::fromValue(exporting::Utf8Text{it->second.bytes.data(), qsizetype(it->second.bytes.size())});
    }

    // The String and Memo fields that columns only show or look up by: the fields a writer
    // that takes UTF-8 may get as bytes. NOT: a field needed as a value (the detail link).
    std::vector<int> textFields(const GridBinding& not_) const
    {
        std::vector<int> out;
        for (const auto& c : cols)
            if (c.binding.valid() && c.binding.field != not_.field
                && (c.binding.type == db::FieldType::String || c.binding.type == db::FieldType::Memo))
                out.push_back(c.binding.field);
        return out;
    }

    // The fields the columns read (and EXTRA, when valid).
    std::vector<GridBinding> fields(const GridBinding& extra = {}) const
    {
        std::vector<GridBinding> out;
        for (const auto& c : cols)
            if (c.binding.valid())
                out.push_back(c.binding);
        if (extra.valid())
            out.push_back(extra);
        return out;
    }

    // The values of ROW's columns into VALUES, whose room is kept from row to row.
    void valuesInto(const std::vector<QVariant>& row, std::vector<QVariant>* values)
    {
        std::vector<QVariant>& out = *values;
        out.clear();
        out.reserve(cols.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            const auto& c = cols[i];
            const auto& b = c.binding;
            if (!b.valid() || b.field >= int(row.size())) {
                out.emplace_back();
                continue;
            }
            const QVariant& v = row[size_t(b.field)];
            if (v.metaType() == QMetaType::fromType<exporting::Utf8Text>()) {
                if (b.hasLookup())
                    out.push_back(lookupText(i, b, *static_cast<const exporting::Utf8Text*>(v.constData())));
                else
                    out.push_back(v);
                continue;
            }
            if (db::isBadStored(v))
                db::raiseBadStored(v); // a file must not hold "#Fehler" for a number
            if (b.hasLookup())
                out.emplace_back(lookupText(i, b, v));
            else if (typeOf(c) == db::FieldType::String)
                out.emplace_back(v.isNull() ? QString() : v.toString());
            else
                out.push_back(v);
        }
    }

    std::vector<GridExportColumn> exportColumns() const
    {
        std::vector<GridExportColumn> out;
        for (const auto& c : cols) {
            int size = 0;
            if (c.binding.valid() && !c.binding.hasLookup() && source().dataset())
                if (const db::Field* f = source().dataset()->findField(c.binding.fieldName))
                    size = f->size();
            out.push_back({c.def.field, c.caption, typeOf(c), size});
        }
        return out;
    }
};

GridRows::GridRows(DataGrid& grid) : grid_(grid)
{
    grid.refreshIfStale();
    auto* model = static_cast<GridModel*>(grid.model());
    auto top = std::make_unique<Level>();
    top->src = model->source();
    for (const QString& field : grid.visibleColumns()) {
        const int c = grid.columnIndex(field);
        if (c >= 0 && c < int(model->columns().size()))
            top->cols.push_back(model->columns()[size_t(c)]);
    }
    if (top->src) {
        levels_.push_back(top->exportColumns());
        bound_.push_back(std::move(top));
    } else {
        levels_.push_back({});
        return;
    }
    DataGrid* tmpl = grid.detail();
    db::Dataset* ds = tmpl && tmpl->dataSource() ? tmpl->dataSource()->boundDataset() : nullptr;
    if (!ds || !ds->isActive())
        return;
    auto detail = std::make_unique<Level>();
    detail->ownSrc = GridSource::create(ds);
    if (!detail->ownSrc)
        return;
    for (const QString& field : tmpl->visibleColumns())
        detail->cols.push_back(bindColumn(tmpl->column(tmpl->columnIndex(field)), detail->ownSrc.get()));
    levels_.push_back(detail->exportColumns());
    bound_.push_back(std::move(detail));
}

GridRows::~GridRows() = default;

int GridRows::feed(const RowFn& row, const FooterFn& footer, const std::function<bool(int, int)>& progress)
{
    if (bound_.empty())
        return 0;
    auto* model = static_cast<GridModel*>(grid_.model());
    Level& top = *bound_[0];
    Level* detail = bound_.size() > 1 ? bound_[1].get() : nullptr;
    GridBinding masterKey;
    std::vector<GridOrderItem> detailOrder;
    if (detail) {
        masterKey = top.source().bind(grid_.detailMasterKeyField());
        for (const auto& [field, order] : grid_.detail()->sorting()) {
            const GridBinding b = detail->source().bind(field);
            if (b.valid())
                detailOrder.push_back({b, order == Qt::DescendingOrder});
        }
    }
    const int n = model->positionCount();
    top.prepareLookups(n, utf8Texts_);
    if (detail)
        detail->prepareLookups(0); // a few rows per master row: each key looked up when met
    // The top rows in one statement where their order allows, with only the fields needed.
    const std::unique_ptr<GridSource::RowReader> reader = top.source().rowReader(top.fields(masterKey));
    // Texts as their stored bytes, kept for the block they are written in.
    ByteArena arena;
    if (utf8Texts_)
        reader->textsAsUtf8(top.textFields(masterKey), &arena);
    // The rows are read a block at a time in one read transaction: SQLite then takes its
    // locks once a block instead of once a row. The writer and the progress, which may
    // process events, run after the block's transaction has ended.
    constexpr int Block = 512;
    struct Out { int level; std::vector<QVariant> values; int done; }; // done: rows counted after it, or 0
    std::vector<Out> block; // kept with the room of its rows' values from block to block
    size_t used = 0;
    auto next = [&](int level) -> Out& {
        if (used == block.size())
            block.emplace_back();
        Out& o = block[used++];
        o.level = level;
        o.done = 0;
        return o;
    };
    std::vector<QVariant> values, vals;
    db::Connection* conn = top.source().connection();
    for (int from = 0; from < n; from += Block) {
        const int to = std::min(n, from + Block);
        used = 0;
        arena.clear();
        {
            const bool own = conn && sqlite3_get_autocommit(conn->handle());
            if (own)
                conn->exec(QStringLiteral("BEGIN"));
            struct End {
                db::Connection* c;
                bool own;
                ~End()
                {
                    if (own && !sqlite3_get_autocommit(c->handle()))
                        sqlite3_exec(c->handle(), "COMMIT", nullptr, nullptr, nullptr);
                }
            } end{conn, own};
            for (int pos = from; pos < to; ++pos) {
                // A row gone since the grid was built is left out.
                if (!reader->read(model->keyAt(pos), &vals))
                    continue;
                top.valuesInto(vals, &next(0).values);
                if (detail && masterKey.valid() && masterKey.field < int(vals.size())) {
                    detail->source().setLink(grid_.detailLinkField(), vals[size_t(masterKey.field)]);
                    detail->source().invalidate();
                    GridSnapshot snap;
                    detail->source().build({}, detailOrder, {}, &snap);
                    for (qint64 key : snap.keys)
                        if (detail->source().readRow(key, &values))
                            detail->valuesInto(values, &next(1).values);
                }
                block[used - 1].done = pos + 1;
            }
        }
        for (size_t k = 0; k < used; ++k) {
            const Out& o = block[k];
            row(o.level, o.values);
            if (o.done && progress && !progress(o.done, n))
                return -1;
        }
    }
    // The footer as it shows, one line per summary.
    int lines = 0;
    for (const auto& c : top.cols)
        lines = std::max(lines, int(grid_.footerTexts(c.def.field).size()));
    for (int line = 0; line < lines; ++line) {
        std::vector<QVariant> texts;
        for (const auto& c : top.cols) {
            const QStringList t = grid_.footerTexts(c.def.field);
            texts.emplace_back(line < t.size() ? QVariant(t[line]) : QVariant());
        }
        footer(texts);
    }
    return n;
}

int exportGrid(DataGrid& grid, const QString& path, exporting::Format format,
               const std::function<bool(int done, int total)>& progress)
{
    refuseDatabaseFileToWrite(path);
    GridRows rows(grid);
    exporting::Layout layout;
    for (const auto& level : rows.levels()) {
        std::vector<exporting::Column> cols;
        for (const auto& c : level)
            cols.push_back({c.field, c.caption, c.type, c.size});
        layout.levels.push_back(std::move(cols));
    }
    std::unique_ptr<exporting::TableWriter> w = exporting::makeWriter(format);
    if (!w)
        throw db::Error(db::ErrorCode::General, QStringLiteral("Für dieses Format gibt es keinen Export."));
    w->open(path, layout);
    rows.setTextsAsUtf8(w->takesUtf8());
    const int n = rows.feed([&](int level, const std::vector<QVariant>& v) { w->row(level, v); },
                            [&](const std::vector<QVariant>& texts) { w->footer(texts); }, progress);
    if (n < 0)
        return -1; // the writer goes without commit: the old file stays
    w->commit();
    return n;
}

exporting::Format excelFormat()
{
    // Today's spreadsheet format where no writer of the older one exists.
    return exporting::makeWriter(exporting::Format::Xls) ? exporting::Format::Xls : exporting::Format::Xlsx;
}

bool runGridExport(DataGrid& grid, QString* written, int* rows)
{
    QString chosen;
    QString file = dialogs().saveFile(QStringLiteral("Hegemark - Datenexport"), QString(),
                                      QStringLiteral("Excel-Datei (*.xlsx);;HTML-Datei (*.htm)"), &chosen);
    if (file.isEmpty())
        return false;
    const bool html = chosen.startsWith(QLatin1String("HTML"));
    // Only the file's own name counts: "a.b/liste" has no extension.
    if (!QFileInfo(file).fileName().contains(QLatin1Char('.')))
        file += html ? QStringLiteral(".html") : QStringLiteral(".xlsx");
    // XLSX: an ".xls" sheet ends at 65,536 rows, and Excel warns when the content is not
    // what the extension says.
    const exporting::Format format = html ? exporting::Format::Html : exporting::Format::Xlsx;
    int n = 0;
    {
        DialogProgress progress;
        ProgressScope scope(progress, QStringLiteral("Daten werden exportiert …"));
        n = exportGrid(grid, file, format, [&](int done, int total) { return progress.step(done, total); });
    }
    if (n < 0)
        return false;
    if (written)
        *written = file;
    if (rows)
        *rows = n;
    if (dialogs().question(QStringLiteral("Exportdatei ") + file + QStringLiteral(" jetzt öffnen ?")))
        shell().open(file);
    return true;
}

} // namespace ui
