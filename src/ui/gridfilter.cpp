/*
 * Turns a grid column's filter (one condition, or two joined by "und" or "oder") into the engine's
 * filter tree through columnFilterExpr, and into words for the filter bar through
 * columnFilterWords. A lookup column is filtered by the texts of its list: conditionExpr collects
 * the keys whose text passes filterTextMatches and tests the key field against that set.
 * GridFilterPopup is a self-deleting popup list that reports the picked row through its chosen
 * callback. GridFilterDialog reads its two operator and value rows back into a GridColumnFilter. A
 * text picked from the list maps back to the column's own value, and typed text goes through
 * parseFilterValue.
 */
#include "ui/gridfilter.h"

#include "ui/dialogs.h"
#include "ui/format.h"

#include "db/filter.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The order of the operators in the dialog's combo boxes; each item carries int(op) as its data,
// which readCondition turns back into a FilterOp.
constexpr FilterOp kOps[] = {FilterOp::Equal, FilterOp::NotEqual, FilterOp::Less, FilterOp::Greater, FilterOp::BeginsWith,
                             FilterOp::Contains};

// A value outside the six cases maps to Equal.
db::FilterExpr::Op engineOp(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal: return db::FilterExpr::Op::Equal;
    case FilterOp::NotEqual: return db::FilterExpr::Op::NotEqual;
    case FilterOp::Less: return db::FilterExpr::Op::Less;
    case FilterOp::Greater: return db::FilterExpr::Op::Greater;
    case FilterOp::BeginsWith: return db::FilterExpr::Op::BeginsWith;
    case FilterOp::Contains: return db::FilterExpr::Op::Contains;
    }
    return db::FilterExpr::Op::Equal;
}

// Uses the shown type, so a lookup column showing text counts as text: its condition words get
// quotes and parseFilterValue takes its input as typed.
bool isText(const GridModel::Column& c)
{
    const db::FieldType t = c.binding.shownType();
    return t == db::FieldType::String || t == db::FieldType::Memo;
}

std::shared_ptr<db::FilterExpr> conditionExpr(const GridModel::Column& c, const GridFilterCondition& cond, GridSource& src)
{
    if (!c.binding.hasLookup())
        return db::FilterExpr::compare(c.binding.fieldName, engineOp(cond.op), cond.value);
    // A list column: the keys whose texts pass. When the empty text passes too, rows whose
    // key has no entry pass as well: then it is "every key but those whose texts fail".
    const QString value = cond.value.toString();
    // Example: NotEqual "Oberdorf" lets the empty text pass, so the keys whose text equals
    // "Oberdorf" are collected and the set is negated, which also lets in keys without an entry;
    // Contains "dorf" does not, so only the keys whose text contains it are kept.
    const bool emptyPasses = filterTextMatches(cond.op, QString(), value);
    QVariantList keys;
    for (const auto& [key, text] : src.lookupList(c.binding.lookup))
        if (filterTextMatches(cond.op, text, value) != emptyPasses)
            keys << key;
    auto in = db::FilterExpr::oneOf(c.binding.fieldName, keys);
    return emptyPasses ? db::FilterExpr::negate(in) : in;
}

QString conditionWords(const GridModel::Column& c, const GridFilterCondition& cond)
{
    // Quotes the shown text only for text columns that are not check boxes.
    const QString value = isText(c) && !c.check ? QStringLiteral("„%1“").arg(cond.text) : cond.text;
    return c.caption + QLatin1Char(' ') + filterOpWord(cond.op) + QLatin1Char(' ') + value;
}

} // namespace

// Equal and NotEqual are exact, Less and Greater use QString::compare, which is case-sensitive,
// and BeginsWith and Contains ignore case by lowering both sides.
bool filterTextMatches(FilterOp op, const QString& text, const QString& value)
{
    switch (op) {
    case FilterOp::Equal: return text == value;
    case FilterOp::NotEqual: return text != value;
    case FilterOp::Less: return QString::compare(text, value) < 0;
    case FilterOp::Greater: return QString::compare(text, value) > 0;
    case FilterOp::BeginsWith: return text.toLower().startsWith(value.toLower());
    case FilterOp::Contains: return text.toLower().contains(value.toLower());
    }
    return false;
}

// Null for a column without a valid binding; a second condition is joined by or when orJoin is
// set, else by and.
std::shared_ptr<db::FilterExpr> columnFilterExpr(const GridModel::Column& c, const GridColumnFilter& f, GridSource& src)
{
    if (!c.binding.valid())
        return nullptr;
    auto e = conditionExpr(c, f.first, src);
    if (f.hasSecond)
        e = db::FilterExpr::join(e, f.orJoin, conditionExpr(c, f.second, src));
    return e;
}

QString columnFilterWords(const GridModel::Column& c, const GridColumnFilter& f)
{
    if (!f.hasSecond)
        return conditionWords(c, f.first);
    // Only a filter with two conditions is put in parentheses, as in "(Fläche > 1.000 oder Fläche
    // < 10)".
    return QStringLiteral("(%1 %2 %3)")
        .arg(conditionWords(c, f.first), f.orJoin ? QStringLiteral("oder") : QStringLiteral("und"), conditionWords(c, f.second));
}

QString filterOpWord(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal: return QStringLiteral("=");
    case FilterOp::NotEqual: return QStringLiteral("<>");
    case FilterOp::Less: return QStringLiteral("<");
    case FilterOp::Greater: return QStringLiteral(">");
    case FilterOp::BeginsWith: return QStringLiteral("beginnt mit");
    case FilterOp::Contains: return QStringLiteral("enthält");
    }
    return QString();
}

QString filterValueText(const GridModel::Column& c, const QVariant& v)
{
    // Lookup columns, and check boxes over fields that are not Boolean, already hold the text they
    // show, so that text is used as it is.
    if (c.binding.hasLookup() || (c.check && c.binding.type != db::FieldType::Boolean))
        return v.toString();
    const QString shown = formatValue(v, c.binding.type, c.format);
    // A picture format shows zero as nothing (" qm"); the filter names it.
    if (c.binding.type != db::FieldType::String && c.binding.type != db::FieldType::Memo && !shown.isEmpty()
        && !std::any_of(shown.begin(), shown.end(), [](QChar ch) { return ch.isDigit(); }))
        return formatValue(v, c.binding.type, QString());
    return shown;
}

bool parseFilterValue(const GridModel::Column& c, const QString& input, QVariant* value, QString* error)
{
    // Trimmed for every type but text, which keeps its spaces so that they count in the
    // comparison.
    const QString text = input.trimmed();
    const db::FieldType t = c.binding.shownType();
    switch (t) {
    case db::FieldType::String:
    case db::FieldType::Memo: *value = input; return true;
    case db::FieldType::Boolean:
        // "Ja" and "Nein" are taken in any case, and so are "1" and "0".
        if (text.compare(QLatin1String("Ja"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1")) {
            *value = true;
            return true;
        }
        if (text.compare(QLatin1String("Nein"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")) {
            *value = false;
            return true;
        }
        *error = QStringLiteral("„%1“ ist weder „Ja“ noch „Nein“.").arg(text);
        return false;
    case db::FieldType::Date: {
        QDate d;
        if (!parseDate(text, &d)) {
            *error = QStringLiteral("„%1“ ist kein gültiges Datum.").arg(text);
            return false;
        }
        *value = d;
        return true;
    }
    default: {
        double d = 0;
        if (!parseNumber(text, &d)) {
            *error = QStringLiteral("„%1“ ist keine gültige Zahl.").arg(text);
            return false;
        }
        // Money is first read exactly by Money::parse and falls back to the parsed double; the
        // value is the raw qint64, as in GridRows' typed values.
        if (t == db::FieldType::Money) {
            db::Money m;
            if (!db::Money::parse(text, &m))
                m = db::Money::fromDouble(d);
            *value = qint64(m.raw);
        } else {
            *value = d;
        }
        return true;
    }
    }
}

// ---------------------------------------------------------------------------------------

GridFilterPopup::GridFilterPopup(const QStringList& entries, QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("Filterauswahl"));
    setFrameShape(QFrame::StyledPanel);
    // With this attribute close() also schedules the popup's deletion, which choose relies on.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    list_ = new QListView(this);
    model_ = new QStringListModel(entries, this);
    list_->setModel(model_);
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets eventFilter catch Return and Enter on the list.
    list_->installEventFilter(this);
    lay->addWidget(list_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& idx) { choose(idx.row()); });
    // Sized for at most 16 rows and at least 3: with 40 entries and a font height of 14 it is 16 *
    // 18 + 6 = 294 pixels high.
    const int rows = std::min<int>(int(entries.size()), 16);
    resize(220, std::max(3, rows) * (fontMetrics().height() + 4) + 6);
}

bool GridFilterPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed only when a row is current; otherwise the list handles it as usual.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && list_->currentIndex().isValid()) {
            choose(list_->currentIndex().row());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void GridFilterPopup::choose(int row)
{
    // The callback is copied before close(), so calling it does not read a member of a popup that
    // is already closing.
    const auto fn = chosen;
    close();
    if (fn)
        fn(row);
}

// ---------------------------------------------------------------------------------------

GridFilterDialog::GridFilterDialog(const GridModel::Column& column, const QStringList& valueTexts,
                                   const std::vector<QVariant>& values, const GridColumnFilter& current, QWidget* parent)
    : QDialog(parent), column_(column), texts_(valueTexts), valueList_(values)
{
    setObjectName(QStringLiteral("BenutzerdefinierterFilter"));
    setWindowTitle(QStringLiteral("Benutzerdefinierter Filter"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Zeilen anzeigen, in denen „%1“").arg(column.caption), this));
    auto* grid = new QGridLayout;
    join_ = new QButtonGroup(this);
    // Condition rows go to grid rows 0 and 2, and the "und"/"oder" buttons sit in row 1 between
    // them.
    for (int i = 0; i < 2; ++i) {
        ops_[i] = new QComboBox(this);
        for (FilterOp op : kOps)
            ops_[i]->addItem(filterOpWord(op), int(op));
        values_[i] = new QComboBox(this);
        values_[i]->setEditable(true);
        values_[i]->setInsertPolicy(QComboBox::NoInsert);
        // The empty first item lets the second condition stay empty; result then reads no second
        // condition.
        values_[i]->addItem(QString());
        values_[i]->addItems(valueTexts);
        values_[i]->setMinimumWidth(220);
        const int row = i == 0 ? 0 : 2;
        grid->addWidget(ops_[i], row, 0);
        grid->addWidget(values_[i], row, 1);
    }
    auto* andButton = new QRadioButton(QStringLiteral("und"), this);
    auto* orButton = new QRadioButton(QStringLiteral("oder"), this);
    andButton->setObjectName(QStringLiteral("Und"));
    orButton->setObjectName(QStringLiteral("Oder"));
    // Ids 0 for "und" and 1 for "oder"; setOrJoin and result depend on them.
    join_->addButton(andButton, 0);
    join_->addButton(orButton, 1);
    auto* joinRow = new QHBoxLayout;
    joinRow->addWidget(andButton);
    joinRow->addWidget(orButton);
    joinRow->addStretch();
    grid->addLayout(joinRow, 1, 0, 1, 2);
    lay->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);

    // Starts from the column's filter as it is.
    auto show = [this](int i, const GridFilterCondition& c) {
        ops_[i]->setCurrentIndex(ops_[i]->findData(int(c.op)));
        values_[i]->setCurrentText(c.text);
    };
    show(0, current.first);
    if (current.hasSecond)
        show(1, current.second);
    (current.orJoin ? orButton : andButton)->setChecked(true);
}

void GridFilterDialog::setOrJoin(bool on) { join_->button(on ? 1 : 0)->setChecked(true); }

bool GridFilterDialog::readCondition(int i, GridFilterCondition* out, QString* error) const
{
    const QString text = values_[i]->currentText();
    out->op = FilterOp(ops_[i]->currentData().toInt());
    out->text = text;
    // A value picked from the list is the column's value itself (its shown text may carry
    // a format the parser would not take back, as "12.345 qm").
    const int picked = int(texts_.indexOf(text));
    if (picked >= 0 && picked < int(valueList_.size())) {
        out->value = valueList_[size_t(picked)];
        return true;
    }
    if (!parseFilterValue(column_, text, &out->value, error))
        return false;
    // For a typed value in a column that is not text, the condition's text becomes the value as
    // the filter shows it, so the bar's words match the column rather than the typing.
    out->text = isText(column_) ? text : filterValueText(column_, out->value);
    return true;
}

bool GridFilterDialog::result(GridColumnFilter* out, QString* error) const
{
    GridColumnFilter f;
    // The first condition is always read: an empty entry passes for a text column but fails to
    // parse as a number or date.
    if (!readCondition(0, &f.first, error))
        return false;
    // The join is read only when there is a second condition; otherwise the filter stays an "und"
    // filter with hasSecond false.
    if (!values_[1]->currentText().isEmpty()) {
        if (!readCondition(1, &f.second, error))
            return false;
        f.hasSecond = true;
        f.orJoin = join_->checkedId() == 1;
    }
    *out = f;
    return true;
}

// An invalid entry shows the error and leaves the dialog open; the owner calls result again after
// a successful accept.
void GridFilterDialog::accept()
{
    GridColumnFilter f;
    QString error;
    if (!result(&f, &error)) {
        dialogs().error(error);
        return;
    }
    QDialog::accept();
}

} // namespace ui
