#pragma once
// The grid's column filter: conditions as a filter tree of the engine (values bound, never
// spliced into text), in words for the filter bar; the drop-down under a header and the
// dialog of a custom filter.
#include "ui/gridmodel.h"

#include <QDialog>
#include <QFrame>
#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QListView;
class QStringListModel;

namespace db {
class FilterExpr;
}

namespace ui {

// The filter of column C as the engine's filter tree; a lookup column by the texts of its
// list (rows whose key has no entry count as the empty text).
std::shared_ptr<db::FilterExpr> columnFilterExpr(const GridModel::Column& c, const GridColumnFilter& f, GridSource& src);
// "Gemarkung = „Oberdorf“", "(Fläche > 1.000 oder Fläche < 10)"
QString columnFilterWords(const GridModel::Column& c, const GridColumnFilter& f);
// "=", "<>", "<", ">", "beginnt mit", "enthält"
QString filterOpWord(FilterOp op);
// A value of column C as the filter shows it.
QString filterValueText(const GridModel::Column& c, const QVariant& v);
// Typed TEXT as a value of column C; false with a German message when it is none.
bool parseFilterValue(const GridModel::Column& c, const QString& text, QVariant* value, QString* error);
// Whether the shown TEXT passes condition OP VALUE (lookup columns).
bool filterTextMatches(FilterOp op, const QString& text, const QString& value);

// The drop-down under a header: "(Alle)", "(Benutzerdefiniert…)", then the values.
class GridFilterPopup : public QFrame {
    Q_OBJECT
public:
    GridFilterPopup(const QStringList& entries, QWidget* parent);
    QListView* list() const { return list_; }
    // Row 0 "(Alle)", 1 "(Benutzerdefiniert…)", from 2 the values.
    std::function<void(int row)> chosen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);
    QListView* list_;
    QStringListModel* model_;
};

// "Benutzerdefinierter Filter": two conditions on one column, joined by "und" or "oder".
class GridFilterDialog : public QDialog {
    Q_OBJECT
public:
    GridFilterDialog(const GridModel::Column& column, const QStringList& valueTexts, const std::vector<QVariant>& values,
                     const GridColumnFilter& current, QWidget* parent);
    // The filter read from the dialog; false with a German message when a value is no value
    // of the column.
    bool result(GridColumnFilter* out, QString* error) const;

    QComboBox* opBox(int i) const { return ops_[i]; }
    QComboBox* valueBox(int i) const { return values_[i]; }
    void setOrJoin(bool on);

    void accept() override;

private:
    bool readCondition(int i, GridFilterCondition* out, QString* error) const;
    GridModel::Column column_;
    QStringList texts_;
    std::vector<QVariant> valueList_;
    QComboBox* ops_[2];
    QComboBox* values_[2];
    QButtonGroup* join_;
};

} // namespace ui
