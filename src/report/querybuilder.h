#pragma once
// The designer's query builder: tables and fields of the data dictionary by their aliases,
// joins (from the dictionary or made by hand), search fields and sort order.
#include "report/dictionary.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QTableWidget;
class QTreeWidget;

namespace report {

class QueryBuilder : public QDialog {
    Q_OBJECT
public:
    QueryBuilder(const DataDictionary& dict, const QuerySpec& spec, QWidget* parent = nullptr);

    QuerySpec spec() const;
    QString sql() const;

    // Used by the controls and by tests.
    void setTableChosen(const QString& table, bool on);
    void setFieldChosen(const QString& table, const QString& field, bool on);
    void addCriterion(const QString& table, const QString& field, const QString& op, const QString& caption);
    void addOrder(const QString& table, const QString& field, bool descending);
    void addJoin(const QString& t1, const QString& f1, const QString& t2, const QString& f2);

private:
    void rebuildFieldTree();
    void rebuildChoices();
    void updateSql();

    const DataDictionary& dict_;
    QuerySpec spec_;
    QListWidget* tables_;
    QTreeWidget* fields_;
    QListWidget* joins_;
    QTableWidget* criteria_;
    QListWidget* order_;
    QComboBox* joinLeft_;
    QComboBox* joinRight_;
    QComboBox* searchField_;
    QComboBox* sortField_;
    QLabel* sqlLabel_;
    bool updating_ = false;
};

} // namespace report
