/*
 * A dialog that edits its own copy of a QuerySpec against a data dictionary and shows the SQL
 * built from it as the user works. Every edit goes through the public set and add methods or the
 * remove buttons, which change spec_ first and then rebuild widgets from it: rebuildFieldTree
 * refills the field checkboxes, and rebuildChoices refills the combo boxes, join list, search
 * table and sort list and then updates the SQL text. The updating_ flag is raised while widgets
 * are refilled, so the change signals they emit are not taken as user edits. Table, field and
 * parameter names are compared case-insensitively throughout.
 */
#include "report/querybuilder.h"

#include "report/template.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace report {

namespace {

// "Table\x1fField" identifies a field in the combo boxes' data.
QString key(const QString& t, const QString& f)
{
    // The control character U+001F separates table from field, so unkey can split the pair again
    // from a combo box's or tree item's data.
    return t + QChar(0x1f) + f;
}

std::pair<QString, QString> unkey(const QString& k)
{
    // An empty key, as from an empty combo box, yields two empty strings, which every caller
    // rejects by checking the table part.
    int i = int(k.indexOf(QChar(0x1f)));
    return {k.left(i), k.mid(i + 1)};
}

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QueryBuilder::QueryBuilder(const DataDictionary& dict, const QuerySpec& spec, QWidget* parent)
    : QDialog(parent), dict_(dict), spec_(spec)
{
    setWindowTitle(QStringLiteral("Hegemark - Abfrage erstellen"));
    setObjectName(QStringLiteral("QueryBuilder"));
    auto* grid = new QGridLayout(this);

    auto* tablesBox = new QGroupBox(QStringLiteral("Tabellen"), this);
    auto* tl = new QVBoxLayout(tablesBox);
    tables_ = new QListWidget(tablesBox);
    tables_->setObjectName(QStringLiteral("tables"));
    for (const auto& t : dict_.tables()) {
        // Shows the alias when the dictionary has one, but keeps the real table name in UserRole,
        // which is what spec_ stores and compares.
        auto* it = new QListWidgetItem(t.alias.isEmpty() ? t.name : t.alias, tables_);
        it->setData(Qt::UserRole, t.name);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        bool on = false;
        // A table is pre-checked when the spec names it in any letter case.
        for (const auto& s : spec_.tables)
            on = on || same(s, t.name);
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    tl->addWidget(tables_);
    grid->addWidget(tablesBox, 0, 0);

    auto* fieldsBox = new QGroupBox(QStringLiteral("Felder (keine Auswahl: alle Felder)"), this);
    auto* fl = new QVBoxLayout(fieldsBox);
    fields_ = new QTreeWidget(fieldsBox);
    fields_->setObjectName(QStringLiteral("fields"));
    fields_->setHeaderHidden(true);
    fl->addWidget(fields_);
    grid->addWidget(fieldsBox, 0, 1);

    auto* joinBox = new QGroupBox(QStringLiteral("Verknüpfungen"), this);
    auto* jl = new QGridLayout(joinBox);
    joins_ = new QListWidget(joinBox);
    joins_->setObjectName(QStringLiteral("joins"));
    jl->addWidget(joins_, 0, 0, 1, 4);
    joinLeft_ = new QComboBox(joinBox);
    joinRight_ = new QComboBox(joinBox);
    auto* joinAdd = new QPushButton(QStringLiteral("Verknüpfen"), joinBox);
    jl->addWidget(joinLeft_, 1, 0);
    jl->addWidget(new QLabel(QStringLiteral("="), joinBox), 1, 1);
    jl->addWidget(joinRight_, 1, 2);
    jl->addWidget(joinAdd, 1, 3);
    grid->addWidget(joinBox, 1, 0, 1, 2);

    auto* searchBox = new QGroupBox(QStringLiteral("Suchwerte"), this);
    auto* sl = new QGridLayout(searchBox);
    criteria_ = new QTableWidget(0, 3, searchBox);
    criteria_->setObjectName(QStringLiteral("criteria"));
    criteria_->setHorizontalHeaderLabels({QStringLiteral("Feld"), QStringLiteral("Vergleich"), QStringLiteral("Beschriftung")});
    criteria_->horizontalHeader()->setStretchLastSection(true);
    sl->addWidget(criteria_, 0, 0, 1, 3);
    searchField_ = new QComboBox(searchBox);
    auto* searchAdd = new QPushButton(QStringLiteral("Suchfeld hinzufügen"), searchBox);
    auto* searchDel = new QPushButton(QStringLiteral("Entfernen"), searchBox);
    sl->addWidget(searchField_, 1, 0);
    sl->addWidget(searchAdd, 1, 1);
    sl->addWidget(searchDel, 1, 2);
    grid->addWidget(searchBox, 2, 0);

    auto* orderBox = new QGroupBox(QStringLiteral("Sortierung"), this);
    auto* ol = new QGridLayout(orderBox);
    order_ = new QListWidget(orderBox);
    order_->setObjectName(QStringLiteral("order"));
    ol->addWidget(order_, 0, 0, 1, 4);
    sortField_ = new QComboBox(orderBox);
    auto* desc = new QCheckBox(QStringLiteral("absteigend"), orderBox);
    auto* sortAdd = new QPushButton(QStringLiteral("Hinzufügen"), orderBox);
    auto* sortDel = new QPushButton(QStringLiteral("Entfernen"), orderBox);
    ol->addWidget(sortField_, 1, 0);
    ol->addWidget(desc, 1, 1);
    ol->addWidget(sortAdd, 1, 2);
    ol->addWidget(sortDel, 1, 3);
    grid->addWidget(orderBox, 2, 1);

    sqlLabel_ = new QLabel(this);
    sqlLabel_->setObjectName(QStringLiteral("sqlText"));
    sqlLabel_->setWordWrap(true);
    sqlLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(sqlLabel_, 3, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    grid->addWidget(buttons, 4, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Passes the real name from UserRole, not the shown alias; while updating_ is set, checkbox
    // changes made by the code itself are ignored.
    connect(tables_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        if (!updating_)
            setTableChosen(it->data(Qt::UserRole).toString(), it->checkState() == Qt::Checked);
    });
    connect(fields_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* it, int) {
        // Top-level items are table headings without a key, so only field items are handled.
        if (updating_ || !it->parent())
            return;
        auto [t, f] = unkey(it->data(0, Qt::UserRole).toString());
        setFieldChosen(t, f, it->checkState(0) == Qt::Checked);
    });
    connect(joinAdd, &QPushButton::clicked, this, [this] {
        auto [t1, f1] = unkey(joinLeft_->currentData().toString());
        auto [t2, f2] = unkey(joinRight_->currentData().toString());
        // A hand-made join needs a field from each of two different tables; two fields of one
        // table are refused.
        if (!t1.isEmpty() && !t2.isEmpty() && !same(t1, t2))
            addJoin(t1, f1, t2, f2);
    });
    connect(searchAdd, &QPushButton::clicked, this, [this] {
        auto [t, f] = unkey(searchField_->currentData().toString());
        if (!t.isEmpty())
            addCriterion(t, f, QStringLiteral("="), dict_.fieldAlias(t, f));
    });
    connect(searchDel, &QPushButton::clicked, this, [this] {
        int r = criteria_->currentRow();
        // Row r of the table matches spec_.criteria[r], because rebuildChoices fills the rows in
        // spec order.
        if (r >= 0 && r < int(spec_.criteria.size())) {
            spec_.criteria.erase(spec_.criteria.begin() + r);
            rebuildChoices();
        }
    });
    connect(criteria_, &QTableWidget::cellChanged, this, [this](int r, int c) {
        // Only the caption column is written back: column 0 is read-only, and the operator in
        // column 1 is a combo box with its own handler.
        if (updating_ || r >= int(spec_.criteria.size()))
            return;
        if (c == 2)
            spec_.criteria[r].caption = criteria_->item(r, c)->text();
        updateSql();
    });
    connect(sortAdd, &QPushButton::clicked, this, [this, desc] {
        auto [t, f] = unkey(sortField_->currentData().toString());
        if (!t.isEmpty())
            addOrder(t, f, desc->isChecked());
    });
    connect(sortDel, &QPushButton::clicked, this, [this] {
        int r = order_->currentRow();
        // The list rows follow spec_.order, so the current row indexes the entry to remove.
        if (r >= 0 && r < int(spec_.order.size())) {
            spec_.order.erase(spec_.order.begin() + r);
            rebuildChoices();
        }
    });

    rebuildFieldTree();
    rebuildChoices();
    resize(900, 700);
}

QuerySpec QueryBuilder::spec() const
{
    return spec_;
}

// Unlike updateSql, this neither catches an Error thrown by buildSql nor returns empty text when
// no table is chosen.
QString QueryBuilder::sql() const
{
    return buildSql(spec_, dict_);
}

void QueryBuilder::setTableChosen(const QString& table, bool on)
{
    auto it = std::find_if(spec_.tables.begin(), spec_.tables.end(), [&](const QString& t) { return same(t, table); });
    // Checking a chosen table again, or unchecking one not chosen, leaves spec_ as it is but still
    // resyncs the widgets below.
    if (on && it == spec_.tables.end()) {
        spec_.tables << table;
        // Fields the dictionary marks for automatic search come with their table.
        for (const auto& f : dict_.fields(table))
            if (f.autoSearch)
                spec_.criteria.push_back({table, f.field, QStringLiteral("="), f.field, f.alias});
    } else if (!on && it != spec_.tables.end()) {
        // Removing a table also removes every chosen field, search field, sort entry and hand-made
        // join that refers to it, so spec_ keeps no reference to a table no longer chosen.
        spec_.tables.erase(it);
        auto drop = [&](const QString& t) { return same(t, table); };
        std::erase_if(spec_.fields, [&](const QueryField& f) { return drop(f.table); });
        std::erase_if(spec_.criteria, [&](const QueryCriterion& c) { return drop(c.table); });
        std::erase_if(spec_.order, [&](const QueryOrder& o) { return drop(o.table); });
        std::erase_if(spec_.joins, [&](const DictJoin& j) { return drop(j.table1) || drop(j.table2); });
    }
    // Checkbox sync runs with updating_ set, so the itemChanged handler does not call back into
    // this method, whether the call came from the list or from code.
    updating_ = true;
    for (int i = 0; i < tables_->count(); ++i) {
        auto* item = tables_->item(i);
        if (same(item->data(Qt::UserRole).toString(), table))
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
    rebuildFieldTree();
    rebuildChoices();
}

void QueryBuilder::setFieldChosen(const QString& table, const QString& field, bool on)
{
    auto it = std::find_if(spec_.fields.begin(), spec_.fields.end(),
                           [&](const QueryField& f) { return same(f.table, table) && same(f.field, field); });
    // Adding a field already chosen, or removing one not chosen, changes nothing.
    if (on && it == spec_.fields.end())
        spec_.fields.push_back({table, field});
    else if (!on && it != spec_.fields.end())
        spec_.fields.erase(it);
    updateSql();
}

void QueryBuilder::addCriterion(const QString& table, const QString& field, const QString& op, const QString& caption)
{
    // The parameter name is the field name, with a number from 2 upward when taken: with "Nr"
    // already used the next is "Nr2", then "Nr3".
    QString param = field;
    int n = 1;
    auto taken = [&](const QString& p) {
        for (const auto& c : spec_.criteria)
            if (same(c.param, p))
                return true;
        return false;
    };
    while (taken(param))
        param = field + QString::number(++n);
    spec_.criteria.push_back({table, field, op, param, caption});
    rebuildChoices();
}

void QueryBuilder::addOrder(const QString& table, const QString& field, bool descending)
{
    // No duplicate check: the same field can be added to the sort order more than once.
    spec_.order.push_back({table, field, descending});
    rebuildChoices();
}

void QueryBuilder::addJoin(const QString& t1, const QString& f1, const QString& t2, const QString& f2)
{
    DictJoin j;
    j.table1 = t1;
    j.table2 = t2;
    // A hand-made join links one field on each side by equality.
    j.fields1 = {f1};
    j.fields2 = {f2};
    j.operators = {QStringLiteral("=")};
    spec_.joins.push_back(j);
    rebuildChoices();
}

void QueryBuilder::rebuildFieldTree()
{
    updating_ = true;
    fields_->clear();
    for (const QString& t : spec_.tables) {
        auto* top = new QTreeWidgetItem(fields_, {dict_.tableAlias(t)});
        for (const auto& f : dict_.fields(t)) {
            // Fields not marked selectable stay out of the tree but still appear in the join,
            // search and sort choices when they qualify.
            if (!f.selectable)
                continue;
            auto* it = new QTreeWidgetItem(top, {f.alias});
            it->setData(0, Qt::UserRole, key(t, f.field));
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            bool on = false;
            for (const auto& q : spec_.fields)
                on = on || (same(q.table, t) && same(q.field, f.field));
            it->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        }
        top->setExpanded(true);
    }
    updating_ = false;
}

void QueryBuilder::rebuildChoices()
{
    updating_ = true;
    joinLeft_->clear();
    joinRight_->clear();
    searchField_->clear();
    sortField_->clear();
    for (const QString& t : spec_.tables) {
        for (const auto& f : dict_.fields(t)) {
            // The text shows "table alias.field alias", while the item data carries the real names
            // as a key.
            QString text = dict_.tableAlias(t) + QLatin1Char('.') + f.alias;
            joinLeft_->addItem(text, key(t, f.field));
            joinRight_->addItem(text, key(t, f.field));
            if (f.searchable)
                searchField_->addItem(text, key(t, f.field));
            if (f.sortable)
                sortField_->addItem(text, key(t, f.field));
        }
    }
    joins_->clear();
    // Each pair of chosen tables is visited once (i < k); a join the dictionary knows for that
    // pair is listed for information only.
    for (int i = 0; i < spec_.tables.size(); ++i)
        for (int k = i + 1; k < spec_.tables.size(); ++k)
            if (const DictJoin* j = dict_.join(spec_.tables[i], spec_.tables[k]))
                joins_->addItem(QStringLiteral("%1 – %2 (Datenverzeichnis)")
                                    .arg(dict_.tableAlias(j->table1), dict_.tableAlias(j->table2)));
    // Hand-made joins are listed after the dictionary ones; value(0) gives an empty field name if
    // a join has no fields.
    for (const auto& j : spec_.joins)
        joins_->addItem(QStringLiteral("%1.%2 = %3.%4")
                            .arg(dict_.tableAlias(j.table1), dict_.fieldAlias(j.table1, j.fields1.value(0)),
                                 dict_.tableAlias(j.table2), dict_.fieldAlias(j.table2, j.fields2.value(0))));
    // Setting the row count and the items fires cellChanged, which updating_ makes the handler
    // ignore.
    criteria_->setRowCount(int(spec_.criteria.size()));
    for (int r = 0; r < int(spec_.criteria.size()); ++r) {
        const auto& c = spec_.criteria[r];
        auto* f = new QTableWidgetItem(dict_.tableAlias(c.table) + QLatin1Char('.') + dict_.fieldAlias(c.table, c.field));
        f->setFlags(f->flags() & ~Qt::ItemIsEditable);
        criteria_->setItem(r, 0, f);
        auto* op = new QComboBox(criteria_);
        op->addItems({QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral("<="),
                      QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("LIKE")});
        // The operator is set before the connection exists, so filling the box does not count as
        // an edit.
        op->setCurrentText(c.op);
        // The handler keeps its row number r; the size check keeps it within spec_.criteria after
        // rows have been removed.
        connect(op, &QComboBox::currentTextChanged, this, [this, r](const QString& o) {
            if (r < int(spec_.criteria.size())) {
                spec_.criteria[r].op = o;
                updateSql();
            }
        });
        criteria_->setCellWidget(r, 1, op);
        criteria_->setItem(r, 2, new QTableWidgetItem(c.caption));
    }
    order_->clear();
    for (const auto& o : spec_.order)
        order_->addItem(dict_.tableAlias(o.table) + QLatin1Char('.') + dict_.fieldAlias(o.table, o.field)
                        + (o.descending ? QStringLiteral(" (absteigend)") : QString()));
    // The flag is lowered before updateSql so later edits are handled again.
    updating_ = false;
    updateSql();
}

void QueryBuilder::updateSql()
{
    try {
        // No chosen table shows no text; an Error from buildSql shows its message where the SQL
        // would be.
        sqlLabel_->setText(spec_.tables.isEmpty() ? QString() : buildSql(spec_, dict_));
    } catch (const Error& e) {
        sqlLabel_->setText(e.message());
    }
}

} // namespace report
