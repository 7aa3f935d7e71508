// The designer's data page: the report's own SQL pipelines, their parameters and the query builder.
#include "report/designer.h"
#include "report/designer_p.h"
#include "report/dictionary.h"
#include "report/dbpipeline.h"
#include "report/querybuilder.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QHeaderView>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace report {

using namespace designkit;

void Designer::buildDataPage(QWidget* page)
{
    // The query list takes a quarter of the width and the editor three quarters, from the stretch
    // factors 1 and 3.
    auto* lay = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    sqlList_ = new QListWidget(page);
    sqlList_->setObjectName(QStringLiteral("sqlList"));
    left->addWidget(new QLabel(QStringLiteral("Abfragen des Berichts"), page));
    left->addWidget(sqlList_, 1);
    auto* add = new QPushButton(QStringLiteral("Neue Abfrage"), page);
    add->setObjectName(QStringLiteral("sqlAdd"));
    auto* del = new QPushButton(QStringLiteral("Abfrage löschen"), page);
    del->setObjectName(QStringLiteral("sqlDelete"));
    left->addWidget(add);
    left->addWidget(del);
    lay->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    sqlName_ = new QLineEdit(page);
    sqlName_->setObjectName(QStringLiteral("sqlName"));
    form->addRow(QStringLiteral("Name der Datenquelle"), sqlName_);
    right->addLayout(form);
    right->addWidget(new QLabel(QStringLiteral("SQL"), page));
    sqlText_ = new QPlainTextEdit(page);
    sqlText_->setObjectName(QStringLiteral("sqlText"));
    right->addWidget(sqlText_, 2);
    auto* build = new QPushButton(QStringLiteral("Abfrage erstellen..."), page);
    build->setObjectName(QStringLiteral("sqlBuild"));
    right->addWidget(build);
    right->addWidget(new QLabel(QStringLiteral("Suchwerte (werden vor dem Druck abgefragt)"), page));
    // The five columns are used by index throughout: 0 name, 1 caption, 2 type combo, 3 default
    // value and 4 the ask checkbox.
    paramTable_ = new QTableWidget(0, 5, page);
    paramTable_->setObjectName(QStringLiteral("paramTable"));
    paramTable_->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Beschriftung"),
                                            QStringLiteral("Typ"), QStringLiteral("Vorgabe"), QStringLiteral("Fragen")});
    paramTable_->horizontalHeader()->setStretchLastSection(true);
    right->addWidget(paramTable_, 1);
    lay->addLayout(right, 3);

    connect(sqlList_, &QListWidget::currentRowChanged, this, [this](int row) {
        // clear() and programmatic row changes emit this signal while refreshing_ is set. Skipping
        // them there keeps those changes from storing or reloading a query.
        if (refreshing_)
            return;
        // The editors still hold the previously shown query, so they are stored back before the
        // new row is loaded into them.
        storeSqlPipeline();
        loadSqlPipeline(row);
    });
    connect(add, &QPushButton::clicked, this, [this] {
        storeSqlPipeline();
        SqlPipeline sp;
        // The first unused number is picked: with Abfrage1 and Abfrage3 present, the new query is
        // named Abfrage2.
        int n = 1;
        while (tpl_.sqlPipeline(QStringLiteral("Abfrage%1").arg(n)))
            ++n;
        sp.name = QStringLiteral("Abfrage%1").arg(n);
        sp.sql = QStringLiteral("SELECT * FROM ");
        tpl_.sqlPipelines.push_back(sp);
        // With the index reset, refreshDataPage loads the first query. Setting the row to the new
        // last entry then fires the row handler, which stores that first query back unchanged and
        // loads the new one.
        sqlIndex_ = -1;
        modified_ = true;
        refreshDataPage();
        sqlList_->setCurrentRow(int(tpl_.sqlPipelines.size()) - 1);
        // The new query is offered as a data source at once.
        refreshProperties();
    });
    connect(del, &QPushButton::clicked, this, [this] {
        int r = sqlList_->currentRow();
        if (r < 0 || r >= int(tpl_.sqlPipelines.size()))
            return;
        // Nothing is removed unless the question is confirmed.
        if (!ui::dialogs().questionNo(QStringLiteral("Soll die Abfrage \"%1\" gelöscht werden?").arg(tpl_.sqlPipelines[r].name)))
            return;
        tpl_.sqlPipelines.erase(tpl_.sqlPipelines.begin() + r);
        // Resetting the index makes the page show the first remaining query, since the old index
        // would now point at whatever moved into the deleted slot.
        sqlIndex_ = -1;
        modified_ = true;
        refreshDataPage();
        refreshProperties();
    });
    connect(build, &QPushButton::clicked, this, [this] {
        if (sqlIndex_ >= 0)
            editQuery(sqlIndex_);
    });
    connect(sqlText_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText inside loadSqlPipeline emits this signal too; the flag keeps a load from
        // counting as an edit. With no query loaded, the editors are disabled anyway.
        if (refreshing_ || sqlIndex_ < 0)
            return;
        modified_ = true;
        syncParamsFromSql();
    });
    // A rename only marks the report modified while typing. The new name is applied, and spread to
    // every user of the pipeline, once editing finishes.
    connect(sqlName_, &QLineEdit::textEdited, this, [this] { modified_ = true; });
    connect(sqlName_, &QLineEdit::editingFinished, this, [this] {
        storeSqlPipeline();
        // The property panel is rebuilt so that its pipeline combos list the new name.
        refreshProperties();
    });
    connect(paramTable_, &QTableWidget::cellChanged, this, [this] {
        if (!refreshing_)
            modified_ = true;
    });
}

void Designer::refreshDataPage()
{
    refreshing_ = true;
    sqlList_->clear();
    for (const auto& sp : tpl_.sqlPipelines)
        sqlList_->addItem(sp.name);
    refreshing_ = false;
    // The current index is kept where possible and clamped after deletions, and an empty list
    // loads -1, which blanks and disables the editors.
    loadSqlPipeline(tpl_.sqlPipelines.empty() ? -1 : std::clamp(sqlIndex_, 0, int(tpl_.sqlPipelines.size()) - 1));
}

void Designer::loadSqlPipeline(int index)
{
    refreshing_ = true;
    // Any index out of range becomes -1, meaning that no query is shown.
    sqlIndex_ = index >= 0 && index < int(tpl_.sqlPipelines.size()) ? index : -1;
    // The row is selected with refreshing_ set, so the row handler does not store and load a
    // second time.
    if (sqlIndex_ >= 0 && sqlList_->currentRow() != sqlIndex_)
        sqlList_->setCurrentRow(sqlIndex_);
    const SqlPipeline* sp = sqlIndex_ >= 0 ? &tpl_.sqlPipelines[sqlIndex_] : nullptr;
    sqlName_->setText(sp ? sp->name : QString());
    sqlText_->setPlainText(sp ? sp->sql : QString());
    sqlName_->setEnabled(sp);
    sqlText_->setEnabled(sp);
    paramTable_->setRowCount(sp ? int(sp->params.size()) : 0);
    if (sp) {
        for (int r = 0; r < int(sp->params.size()); ++r) {
            const SqlParam& p = sp->params[r];
            auto* name = new QTableWidgetItem(p.name);
            // Parameter names come from the SQL text, so the name column is read-only.
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            paramTable_->setItem(r, 0, name);
            paramTable_->setItem(r, 1, new QTableWidgetItem(p.caption));
            auto* type = new QComboBox(paramTable_);
            type->addItem(QStringLiteral("Text"), QStringLiteral("text"));
            type->addItem(QStringLiteral("Zahl"), QStringLiteral("number"));
            type->addItem(QStringLiteral("Datum"), QStringLiteral("date"));
            // An unknown or empty type makes findData return -1, which shows as "Text".
            type->setCurrentIndex(std::max(0, type->findData(p.type)));
            connect(type, &QComboBox::currentIndexChanged, this, [this] { modified_ = true; });
            paramTable_->setCellWidget(r, 2, type);
            paramTable_->setItem(r, 3, new QTableWidgetItem(p.value));
            auto* ask = new QTableWidgetItem;
            ask->setFlags(ask->flags() | Qt::ItemIsUserCheckable);
            ask->setCheckState(p.ask ? Qt::Checked : Qt::Unchecked);
            paramTable_->setItem(r, 4, ask);
        }
    }
    refreshing_ = false;
}

void Designer::storeSqlPipeline()
{
    if (sqlIndex_ < 0 || sqlIndex_ >= int(tpl_.sqlPipelines.size()))
        return;
    SqlPipeline& sp = tpl_.sqlPipelines[sqlIndex_];
    QString name = sqlName_->text().trimmed();
    // An empty name field keeps the old name. The pipeline is matched case-insensitively, so
    // references written in another case are renamed as well.
    if (!name.isEmpty() && name != sp.name) {
        // Elements and the report that named the pipeline follow the new name.
        const QString old = sp.name;
        if (tpl_.pipeline.compare(old, Qt::CaseInsensitive) == 0)
            tpl_.pipeline = name;
        for (BandEntry& b : bands_)
            for (Element& e : b.band->elements) {
                if (e.pipeline.compare(old, Qt::CaseInsensitive) == 0)
                    e.pipeline = name;
                if (e.sub && e.sub->pipeline.compare(old, Qt::CaseInsensitive) == 0)
                    e.sub->pipeline = name;
            }
        sp.name = name;
        if (QListWidgetItem* it = sqlList_->item(sqlIndex_))
            it->setText(name);
    }
    sp.sql = sqlText_->toPlainText();
    std::vector<SqlParam> params;
    for (int r = 0; r < paramTable_->rowCount(); ++r) {
        SqlParam p;
        p.name = paramTable_->item(r, 0) ? paramTable_->item(r, 0)->text() : QString();
        // A missing caption item falls back to the name, and a missing ask item counts as asking.
        p.caption = paramTable_->item(r, 1) ? paramTable_->item(r, 1)->text() : p.name;
        if (auto* cb = qobject_cast<QComboBox*>(paramTable_->cellWidget(r, 2)))
            p.type = cb->currentData().toString();
        p.value = paramTable_->item(r, 3) ? paramTable_->item(r, 3)->text() : QString();
        p.ask = !paramTable_->item(r, 4) || paramTable_->item(r, 4)->checkState() == Qt::Checked;
        // Rows without a name are dropped.
        if (!p.name.isEmpty())
            params.push_back(p);
    }
    sp.params = params;
}

void Designer::syncParamsFromSql()
{
    // Named parameters of the text, outside quoted strings and names.
    static const QRegularExpression re(QStringLiteral("'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|:([A-Za-z_][A-Za-z0-9_]*)"));
    QStringList names;
    auto it = re.globalMatch(sqlText_->toPlainText());
    while (it.hasNext()) {
        auto m = it.next();
        // Duplicates are compared case-insensitively and keep their first spelling, so the list
        // follows the order of first appearance.
        if (m.hasCaptured(1) && !names.contains(m.captured(1), Qt::CaseInsensitive))
            names << m.captured(1);
    }
    // Table edits such as captions and defaults are stored first, so that the parameters kept
    // below carry the latest values.
    storeSqlPipeline();
    // The textChanged handler calls this only when sqlIndex_ is a valid index, so this access
    // stays in range.
    SqlPipeline& sp = tpl_.sqlPipelines[sqlIndex_];
    std::vector<SqlParam> params;
    for (const QString& n : names) {
        auto old = std::find_if(sp.params.begin(), sp.params.end(),
                                [&](const SqlParam& p) { return p.name.compare(n, Qt::CaseInsensitive) == 0; });
        if (old != sp.params.end()) {
            // A parameter still in the text keeps its caption, type, default and ask flag. New
            // names get their own name as caption.
            params.push_back(*old);
        } else {
            SqlParam p;
            p.name = n;
            p.caption = n;
            params.push_back(p);
        }
    }
    bool same = params.size() == sp.params.size();
    for (size_t i = 0; same && i < params.size(); ++i)
        same = params[i].name == sp.params[i].name;
    // When the names and their order are unchanged, nothing is reloaded. Ordinary typing therefore
    // does not rebuild the table or move the cursor.
    if (same)
        return;
    sp.params = params;
    int keep = sqlIndex_;
    QTextCursor cursor = sqlText_->textCursor();
    int pos = cursor.position();
    // Reloading replaces the SQL text, which moves the cursor to the start, so the cursor position
    // is saved before and restored after, clamped to the text length.
    loadSqlPipeline(keep);
    cursor.setPosition(std::min(pos, int(sqlText_->toPlainText().size())));
    sqlText_->setTextCursor(cursor);
}

void Designer::editQuery(int index)
{
    // Pending edits are stored before the builder opens, so the query's saved builder state is the
    // starting point.
    storeSqlPipeline();
    if (index < 0 || index >= int(tpl_.sqlPipelines.size()))
        return;
    DataDictionary dict;
    dict.load(report_->connection());
    SqlPipeline& sp = tpl_.sqlPipelines[index];
    QueryBuilder qb(dict, QuerySpec::fromJson(sp.builder), this);
    // Cancelling the builder leaves the query as it was.
    if (qb.exec() != QDialog::Accepted)
        return;
    QuerySpec spec = qb.spec();
    try {
        const QString sql = proposedSql(spec, dict);
        // An empty proposal keeps the existing SQL and also discards the builder state. On an
        // error, the message is shown and nothing is changed.
        if (sql.isEmpty())
            return;
        sp.sql = sql;
    } catch (const Error& e) {
        ui::dialogs().error(e.message());
        return;
    }
    sp.builder = spec.toJson();
    std::vector<SqlParam> params;
    // The parameter list is rebuilt from the builder's criteria. It replaces the old list, so
    // earlier defaults and ask settings are lost.
    for (const auto& c : spec.criteria) {
        SqlParam p;
        // The parameter is named after the criterion's parameter name, or after its field when
        // none is set. The caption is the criterion's own caption or else the dictionary's alias
        // for the field.
        p.name = c.param.isEmpty() ? c.field : c.param;
        p.caption = c.caption.isEmpty() ? dict.fieldAlias(c.table, c.field) : c.caption;
        // The type becomes date when the dictionary's type for the field contains "date";
        // otherwise the parameter keeps its default type.
        for (const auto& f : dict.fields(c.table))
            if (f.field.compare(c.field, Qt::CaseInsensitive) == 0
                && (f.dataType.contains(QLatin1String("date"), Qt::CaseInsensitive)))
                p.type = QStringLiteral("date");
        params.push_back(p);
    }
    sp.params = params;
    modified_ = true;
    // The reload runs with refreshing_ set, so the new SQL text does not trigger the parameter
    // sync, and the criteria-based list stands.
    loadSqlPipeline(index);
}

} // namespace report
