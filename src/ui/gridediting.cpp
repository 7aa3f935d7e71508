// Editing in a data grid: cells written through the dataset or a window's own writer.
#include "ui/datagrid_p.h"

#include "ui/dialogs.h"
#include "ui/format.h"

namespace ui {

// Writes one cell's value into the dataset row with the given key. It returns false without a
// message when there is no dataset, the grid is not editable, the column is out of range, unbound
// or read-only, or the bookmark fails. A value that does not parse raises an error that is shown
// and gives false.
bool DataGrid::Private::writeCell(int pos, int column, const QVariant& v)
{
    db::Dataset* ds = src ? src->dataset() : nullptr;
    if (!ds || !editable || column < 0 || column >= int(model->columns().size()))
        return false;
    const auto& c = model->columns()[size_t(column)];
    if (!c.binding.valid() || c.readOnly)
        return false;
    const qint64 key = model->keyAt(pos);
    const QString text = v.toString().trimmed();
    try {
        // The dataset is moved to the row unless it is already there; an empty dataset (eof and
        // bof) is always moved.
        if (ds->bookmark() != key || (ds->eof() && ds->bof())) {
            if (!ds->gotoBookmark(key))
                return false;
        }
        db::Field& f = *ds->fields()[size_t(c.binding.field)];
        // A writer registered for the field name, compared without case, does the whole write, and
        // the dataset is neither edited nor posted.
        for (const auto& [field, write] : cellWriters)
            if (field.compare(f.name(), Qt::CaseInsensitive) == 0)
                return write(key, v);
        ds->edit();
        // Lookup and check columns store the value as given, since it is already a key or a state.
        if (c.binding.hasLookup() || c.check) {
            f.setValue(v);
        } else {
            switch (f.type()) {
            case db::FieldType::String:
            case db::FieldType::Memo: f.setAsString(v.toString()); break;
            case db::FieldType::Boolean: f.setAsBoolean(v.toBool()); break;
            case db::FieldType::Date: {
                QDate d;
                // Empty text clears a date, while text that does not parse raises BadValue.
                if (text.isEmpty())
                    f.clear();
                else if (parseDate(text, &d))
                    f.setAsDate(d);
                else
                    throw db::Error(db::ErrorCode::BadValue, QStringLiteral("„%1“ ist kein gültiges Datum.").arg(text));
                break;
            }
            default: {
                double d = 0;
                if (text.isEmpty()) {
                    f.clear();
                } else if (!parseNumber(text, &d)) {
                    throw db::Error(db::ErrorCode::BadValue, QStringLiteral("„%1“ ist keine gültige Zahl.").arg(text));
                } else if (f.type() == db::FieldType::Money) {
                    db::Money m;
                    // Money is parsed from the text first and falls back to the parsed double.
                    if (!db::Money::parse(text, &m))
                        m = db::Money::fromDouble(d);
                    f.setAsMoney(m);
                } else if (f.type() == db::FieldType::Integer) {
                    // Integers must be whole and within 2147483647 in size: "12.5" and
                    // "3000000000" are both refused.
                    if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
                        throw db::Error(db::ErrorCode::BadValue, QStringLiteral("„%1“ ist keine gültige ganze Zahl.").arg(text));
                    f.setAsInteger(int(d));
                } else {
                    f.setAsFloat(d);
                }
            }
            }
        }
        ds->post();
        return true;
    } catch (const std::exception& e) {
        // Any exception cancels a pending edit before the message, so the row is not left in edit
        // state. A db::Error shows its own message, and anything else shows what().
        if (ds->isEditing())
            ds->cancel();
        const auto* de = dynamic_cast<const db::Error*>(&e);
        dialogs().error(de ? de->message() : QString::fromUtf8(e.what()));
        return false;
    }
}

void DataGrid::setDoubleClickEdits(bool on)
{
    d->doubleClickEdits = on;
    d->view->setEditTriggers(d->editTriggers());
}

void DataGrid::setCellWriter(const QString& field, CellWriter writer)
{
    // Names are compared without case, so each field keeps at most one writer and a later call
    // replaces it.
    for (auto& w : d->cellWriters)
        if (w.first.compare(field, Qt::CaseInsensitive) == 0) {
            w.second = std::move(writer);
            return;
        }
    d->cellWriters.emplace_back(field, std::move(writer));
}

void DataGrid::setEditable(bool on)
{
    d->editable = on;
    d->view->setEditTriggers(d->editTriggers());
    d->model->setEditable(on);
    // The search is cleared whenever editing is switched, and every clone is switched as well.
    d->setSearch(QString());
    for (const auto& c : d->clones)
        if (c)
            c->setEditable(on);
}

bool DataGrid::isEditable() const { return d->editable; }

} // namespace ui
