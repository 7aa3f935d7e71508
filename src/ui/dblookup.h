#pragma once
// Lookup combo: the field takes the key of a row chosen from a second data source's list.
//
//   luPlz->setList(dm.PLZ_DS, "PLZ", "PLZ;Ort");   // key PLZ, list columns PLZ and Ort
//   luPlz->setFreeText(true);                      // a postcode not in the list may be typed
//   luPlz->link().bind(dm.BESITZER_DS, "Plz");
//
// The list is sorted by its first column (German order) and shows that column in the box;
// typing jumps to the first row that starts with what was typed. The list is read through
// the grid's row source (ui/gridsource.h), so it follows the list dataset's filter, and is
// read again when its rows change.
#include "ui/dbeditors.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace db {
class DataSource;
}

namespace ui {

class GridSource;
class LookupListModel;

class DBLookupCombo : public DataComboBox {
    Q_OBJECT
public:
    explicit DBLookupCombo(QWidget* parent = nullptr);
    ~DBLookupCombo() override;

    // The list: rows of LIST's dataset; KEYFIELD is written to the bound field; LISTFIELDS
    // ("Bank;BLZ") are the columns, the first one shown in the box and sorted by.
    void setList(db::DataSource* list, const QString& keyField, const QString& listFields);
    // setFreeText(true): a text that no row shows may be typed; it is written to the field
    // as it stands (for lists whose key is the text they show, as postcodes and towns).
    // Rows the opened list shows at once.
    void setVisibleRows(int rows) { setMaxVisibleItems(rows); }

    // The list as read now (for tests and cards): row count, the key and shown texts of a row.
    int rowCount();
    QVariant keyAt(int row);
    QString textAt(int row, int column = 0);

    FieldLink& link() override { return link_; }
    void showPopup() override;

signals:
    // A typed text that no row of the list shows went into the field.
    void newText(const QString& text);

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;

private:
    void listChanged();
    void ensureList();
    int rowOfText(const QString& text) const;
    FieldLink link_;
    LookupListModel* model_;
    QPointer<db::DataSource> list_;
    QString keyField_;
    QStringList listFields_;
    std::unique_ptr<GridSource> source_;
    QHash<QString, int> rowOfKey_;
    bool dirty_ = true;
    QString newText_;
    QList<QMetaObject::Connection> listConns_;
};

} // namespace ui
