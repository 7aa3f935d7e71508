/*
 * Data-bound editor widgets: a line edit, a number edit, a date edit with a calendar popup, a
 * plain memo, a rich text view with links, a check box, a radio group, combo boxes and a read-only
 * label. Each widget shows a field in loadValue and writes its own content back in storeValue;
 * DataComboBox reaches its subclass's link through link(), the others hold a link_ member. The
 * widgets pass user input to the link with userEdited(). The check box, the radio group, combo box
 * choices and calendar picks commit at once. Two shared helpers keep values consistent: a stored
 * value the field cannot hold shows as the bad-value mark, and blank input clears fields that are
 * not text.
 */
#include "ui/dbeditors.h"

#include "db/dataset.h"
#include "db/field.h"
#include "ui/dialogs.h"
#include "ui/format.h"
#include "ui/shell.h"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ui {

namespace {

// A stored value the field cannot hold shows as the mark; the user types the correct one.
QString textOf(const db::Field* f)
{
    // A missing field shows an empty text. A field whose stored value is bad shows badValueText()
    // instead of its asString().
    return !f ? QString() : f->isBad() ? badValueText() : f->asString();
}

// Writes TEXT, so that an empty text empties a number or date field.
void storeText(db::Field& f, const QString& text)
{
    // Only String and Memo fields keep blank text as it is. For example, "  " written to a number
    // field calls clear(), while the same text written to a String field is stored as "  ".
    if (text.trimmed().isEmpty() && f.type() != db::FieldType::String && f.type() != db::FieldType::Memo)
        f.clear();
    else
        f.setAsString(text);
}

// A small calendar sheet for the date editor's button.
QIcon calendarIcon()
{
    // A 16x16 transparent sheet with an outline and a blue band across its top. Below the band
    // sits a grid of 4 by 3 day marks, each 2x1 pixels, spaced 3 pixels across and 2 down; the
    // last mark lands at (12, 11).
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(70, 110, 170));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            p.fillRect(3 + c * 3, 7 + r * 2, 2, 1, QColor(60, 60, 60));
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------- DBEdit

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), link_(this, this)
{
    link_.watch(this);
    // textEdited fires only for typing, not for the setText calls in loadValue, so showing a value
    // never counts as an edit.
    connect(this, &QLineEdit::textEdited, this, [this] { link_.userEdited(); });
    link_.bind(nullptr, {});
}

void DBEdit::setMask(Mask m)
{
    mask_ = m;
    setEchoMode(m == Mask::Password ? QLineEdit::Password : QLineEdit::Normal);
    // The Digits pattern also accepts the empty text, so the field can still be emptied. Any other
    // mask removes the validator, which undoes an earlier Digits mask.
    if (m == Mask::Digits)
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    else
        setValidator(nullptr);
}

void DBEdit::loadValue(const db::Field* f)
{
    // Only String fields with a positive size cap the input at that size; every other case uses
    // 32767. The cursor goes to 0 so that the start of a long text is shown.
    setMaxLength(f && f->type() == db::FieldType::String && f->size() > 0 ? f->size() : 32767);
    setText(textOf(f));
    setCursorPosition(0);
}

void DBEdit::storeValue(db::Field& f)
{
    storeText(f, text());
}

// ---------------------------------------------------------------- DBNumberEdit

DBNumberEdit::DBNumberEdit(QWidget* parent) : QLineEdit(parent), link_(this, this)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    link_.watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] { link_.userEdited(); });
    link_.bind(nullptr, {});
}

void DBNumberEdit::setDisplayFormat(const QString& f)
{
    format_ = f;
    link_.reload();
}

void DBNumberEdit::loadValue(const db::Field* f)
{
    // A bad value shows empty while the editor has focus and is writable, so the user types a
    // fresh number; otherwise it shows the mark. A display format set on this editor takes
    // precedence over the field's own format.
    if (!f) {
        setText(QString());
        return;
    }
    // In the editor the plain number, else the formatted one.
    if (f->isBad())
        setText(hasFocus() && !isReadOnly() ? QString() : badValueText());
    else if (hasFocus() && !isReadOnly())
        setText(f->asString());
    else
        setText(formatValue(f->value(), f->type(), format_.isEmpty() ? f->displayFormat() : format_));
    setCursorPosition(0);
}

void DBNumberEdit::storeValue(db::Field& f)
{
    // Euro signs from the formatted display are dropped before storing. For example, "1.234,50 €"
    // is passed on as "1.234,50", and a blank result clears the field.
    storeText(f, text().remove(QStringLiteral("€")).trimmed());
}

void DBNumberEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // On focus-in the editor reloads to switch to the plain number and selects it. This is skipped
    // while unsaved typing exists or the link is frozen, since a reload would discard the typing.
    // It is also skipped when focus returns from a popup or a window activation.
    if (!link_.isModified() && !link_.isFrozen() && e->reason() != Qt::PopupFocusReason
        && e->reason() != Qt::ActiveWindowFocusReason) {
        link_.reload();
        selectAll();
    }
}

void DBNumberEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Reloading on focus-out brings the formatted display back; the hasFocus check skips it if
    // focus has already returned.
    if (!link_.isModified() && !link_.isFrozen() && !hasFocus())
        link_.reload();
}

// ---------------------------------------------------------------- DBDateEdit

DBDateEdit::DBDateEdit(QWidget* parent) : QLineEdit(parent), link_(this, this)
{
    setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    calendarAction_ = addAction(calendarIcon(), QLineEdit::TrailingPosition);
    calendarAction_->setToolTip(QStringLiteral("Kalender"));
    connect(calendarAction_, &QAction::triggered, this, &DBDateEdit::showCalendar);
    link_.watch(this);
    connect(this, &QLineEdit::textEdited, this, [this] { link_.userEdited(); });
    link_.bind(nullptr, {});
}

void DBDateEdit::loadValue(const db::Field* f)
{
    // Missing and null dates show an empty text, so the TT.MM.JJJJ placeholder appears.
    setText(!f || f->isNull() ? QString() : f->isBad() ? badValueText() : formatDate(f->asDate()));
}

void DBDateEdit::storeValue(db::Field& f)
{
    const QString t = text().trimmed();
    QDate d;
    if (t.isEmpty())
        f.clear();
    else if (parseDate(t, &d))
        f.setAsDate(d);
    else
        f.setAsString(t); // the field's own conversion says why it is no date
}

void DBDateEdit::setModifiable(bool on)
{
    setReadOnly(!on);
    // The calendar button follows the read-only state; showCalendar also checks isReadOnly itself.
    calendarAction_->setEnabled(on);
}

QCalendarWidget* DBDateEdit::calendar() const
{
    // Returns null before the first popup and whenever the popup is closed.
    return popup_ && popup_->isVisible() ? popup_->findChild<QCalendarWidget*>() : nullptr;
}

void DBDateEdit::showCalendar()
{
    if (isReadOnly())
        return;
    // The popup is built on first use and then reused. As a Qt::Popup child of the editor, it
    // closes when the user clicks outside it.
    if (!popup_) {
        popup_ = new QWidget(this, Qt::Popup);
        auto* lay = new QVBoxLayout(popup_);
        lay->setContentsMargins(1, 1, 1, 1);
        auto* cal = new QCalendarWidget(popup_);
        cal->setLocale(germanLocale());
        cal->setFirstDayOfWeek(Qt::Monday);
        cal->setGridVisible(true);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        lay->addWidget(cal);
        connect(cal, &QCalendarWidget::clicked, this, &DBDateEdit::pick);
        connect(cal, &QCalendarWidget::activated, this, &DBDateEdit::pick);
    }
    auto* cal = popup_->findChild<QCalendarWidget*>();
    QDate d;
    // The calendar preselects the typed date, or today when the text does not parse.
    cal->setSelectedDate(parseDate(text(), &d) ? d : QDate::currentDate());
    popup_->adjustSize();
    // The popup's right edge lines up with the editor's right edge, directly below it.
    popup_->move(mapToGlobal(QPoint(width() - popup_->width(), height())));
    popup_->show();
    cal->setFocus(Qt::PopupFocusReason);
}

void DBDateEdit::pick(const QDate& d)
{
    popup_->hide();
    setFocus(Qt::PopupFocusReason);
    const QString before = text();
    setText(formatDate(d));
    // The picked date is put in first and then offered to the link. If the link refuses, the
    // earlier text comes back and nothing is committed.
    if (!link_.userEdited()) {
        setText(before);
        return;
    }
    link_.commit();
}

// ---------------------------------------------------------------- DBMemo

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), link_(this, this)
{
    link_.watch(this, false);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { link_.userEdited(); });
    link_.bind(nullptr, {});
}

void DBMemo::loadValue(const db::Field* f)
{
    setPlainText(textOf(f));
}

void DBMemo::storeValue(db::Field& f)
{
    // Unlike storeText, a blank memo is stored as an empty string rather than cleared.
    f.setAsString(toPlainText());
}

// ---------------------------------------------------------------- DBRichEdit

DBRichEdit::DBRichEdit(QWidget* parent) : QTextBrowser(parent), link_(this, this)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &DBRichEdit::openLink);
    link_.watch(this, false);
    connect(this, &QTextEdit::textChanged, this, [this] {
        // Text changes count as edits only while the view is writable. markLinks blocks signals,
        // so marking links never counts as an edit.
        if (!isReadOnly())
            link_.userEdited();
    });
    link_.bind(nullptr, {});
}

bool DBRichEdit::isOpenable(const QUrl& url)
{
    // Only mailto with a path, or http/https with a host, is opened; links with any other scheme
    // are ignored.
    const QString s = url.scheme().toLower();
    if (s == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (s == QLatin1String("http") || s == QLatin1String("https")) && !url.host().isEmpty();
}

void DBRichEdit::openLink(const QUrl& url)
{
    if (!isOpenable(url))
        return;
    if (!shell().open(url.toString()))
        dialogs().message(QStringLiteral("Anzeige fehlgeschlagen ! "));
}

void DBRichEdit::loadValue(const db::Field* f)
{
    const QString t = textOf(f);
    // Qt::mightBeRichText decides whether the stored text is loaded as HTML or as plain text.
    if (Qt::mightBeRichText(t))
        setHtml(t);
    else
        setPlainText(t);
    if (isReadOnly())
        markLinks();
}

void DBRichEdit::markLinks()
{
    // Web and mail addresses in plain text become links, as the view detects them.
    static const QRegularExpression re(QStringLiteral(R"((https?://|www\.|mailto:)[^\s<>"]+[^\s<>".,;:!?)\]])"),
                                       QRegularExpression::CaseInsensitiveOption);
    QTextDocument* doc = document();
    QTextCursor c(doc);
    const bool blocked = blockSignals(true);
    // find returns a null cursor when no match is left. Each match's selection moves the search
    // past it.
    while (!(c = doc->find(re, c)).isNull()) {
        // Text that is already an anchor keeps its own href.
        if (c.charFormat().isAnchor())
            continue;
        QString href = c.selectedText();
        if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            href.prepend(QStringLiteral("http://"));
        QTextCharFormat fmt;
        fmt.setAnchor(true);
        fmt.setAnchorHref(href);
        fmt.setForeground(palette().link());
        fmt.setFontUnderline(true);
        c.mergeCharFormat(fmt);
    }
    // Adding link formatting leaves the document unmodified.
    document()->setModified(false);
    blockSignals(blocked);
}

void DBRichEdit::storeValue(db::Field& f)
{
    // The text is always stored as HTML, even if it was loaded as plain text.
    f.setAsString(toHtml());
}

void DBRichEdit::setModifiable(bool on)
{
    // Nothing happens when the state does not change, so markLinks is not run twice.
    if (on == !isReadOnly())
        return;
    setReadOnly(!on);
    // Links are followed only while the text is not edited.
    setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::TextBrowserInteraction);
    if (!on)
        markLinks();
}

// ---------------------------------------------------------------- DBCheckBox

DBCheckBox::DBCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent), link_(this, this)
{
    connect(this, &QCheckBox::clicked, this, [this] {
        // clicked comes only from the user. nextCheckState already keeps a non-editable box from
        // toggling.
        if (editable_ && link_.userEdited())
            link_.commit();
    });
    link_.bind(nullptr, {});
}

void DBCheckBox::setValues(const QString& checked, const QString& unchecked)
{
    on_ = checked;
    off_ = unchecked;
    link_.reload();
}

void DBCheckBox::nextCheckState()
{
    if (editable_)
        QCheckBox::nextCheckState();
}

void DBCheckBox::loadValue(const db::Field* f)
{
    // Boolean fields use asBoolean. Other types are checked only when their text equals the
    // checked value. For example, with values "J"/"N", a field holding "J" is checked, while "N"
    // or any other text is unchecked.
    if (!f || f->isNull())
        setChecked(false);
    else if (f->type() == db::FieldType::Boolean)
        setChecked(f->asBoolean());
    else
        setChecked(f->asString() == on_);
}

void DBCheckBox::storeValue(db::Field& f)
{
    // An unchecked box stores the unchecked value, so a field that held some other text is
    // overwritten by the store.
    if (f.type() == db::FieldType::Boolean)
        f.setAsBoolean(isChecked());
    else
        f.setAsString(isChecked() ? on_ : off_);
}

// ---------------------------------------------------------------- DBRadioGroup

DBRadioGroup::DBRadioGroup(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), link_(this, this), group_(new QButtonGroup(this))
{
    // The layout is owned by the group box and reached through layout() in setItems.
    new QVBoxLayout(this);
    connect(group_, &QButtonGroup::idClicked, this, &DBRadioGroup::clicked);
    link_.bind(nullptr, {});
}

void DBRadioGroup::setItems(const QStringList& captions, const QStringList& values)
{
    // Old buttons are removed and deleted. The new button ids are positions in CAPTIONS, which
    // index values_.
    for (QAbstractButton* b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(captions[i], this);
        link_.watch(b, false);
        layout()->addWidget(b);
        group_->addButton(b, i);
    }
    // Without VALUES, the captions themselves are stored. If VALUES is shorter, values_.value(i)
    // yields an empty text for the extra buttons.
    values_ = values.isEmpty() ? captions : values;
    link_.reload();
}

int DBRadioGroup::checkedIndex() const
{
    return group_->checkedId();
}

void DBRadioGroup::clicked(int index)
{
    Q_UNUSED(index);
    // A refused or non-editable click reloads the field, which takes back the check the click
    // made.
    if (!editable_ || !link_.userEdited()) {
        link_.reload();
        return;
    }
    link_.commit();
}

void DBRadioGroup::loadValue(const db::Field* f)
{
    // A field value not found in values_ gives -1, so no button ends up checked.
    const int i = f ? values_.indexOf(f->asString()) : -1;
    // An exclusive group cannot show no choice; switch that off for a moment.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons())
        b->setChecked(group_->id(b) == i);
    group_->setExclusive(true);
}

void DBRadioGroup::storeValue(db::Field& f)
{
    const int i = group_->checkedId();
    // With no button checked, checkedId() is -1 and an empty text is stored.
    storeText(f, i >= 0 ? values_.value(i) : QString());
}

// ---------------------------------------------------------------- DataComboBox

DataComboBox::DataComboBox(QWidget* parent) : QComboBox(parent)
{
    setInsertPolicy(QComboBox::NoInsert);
}

// DBComboBox calls this from its constructor body, where link_ already exists and link() reaches
// it.
void DataComboBox::watchChoices()
{
    link().watch(this);
    connect(this, &QComboBox::activated, this, [this] {
        // activated fires only on the user's choice, so it is committed at once.
        if (link().userEdited())
            link().commit();
    });
    link().bind(nullptr, {});
}

void DataComboBox::setFreeText(bool on)
{
    // Switching to free text watches the new line edit and reports typing as edits.
    if (on == isEditable())
        return;
    QComboBox::setEditable(on);
    if (on) {
        setInsertPolicy(QComboBox::NoInsert);
        link().watch(lineEdit());
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { link().userEdited(); });
    }
    link().reload();
}

void DataComboBox::setModifiable(bool on)
{
    modifiable_ = on;
    if (lineEdit())
        lineEdit()->setReadOnly(!on);
}

void DataComboBox::showPopup()
{
    // Without modifiable_, the list never opens.
    if (modifiable_)
        QComboBox::showPopup();
}

void DataComboBox::keyPressEvent(QKeyEvent* e)
{
    // Read-only: only moving the focus on.
    if (!modifiable_ && e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) {
        e->ignore();
        return;
    }
    // A fixed list has no text to delete: Delete and Backspace empty the value.
    if (!isEditable() && (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace)
        && e->modifiers() == Qt::NoModifier) {
        // Only a selected value is emptied. The resulting empty currentText then clears a non-text
        // field through storeText.
        if (currentIndex() >= 0) {
            setCurrentIndex(-1);
            if (link().userEdited())
                link().commit();
        }
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DataComboBox::wheelEvent(QWheelEvent* e)
{
    // An ignored wheel event passes to the parent, so scrolling over a read-only box scrolls the
    // form.
    if (modifiable_)
        QComboBox::wheelEvent(e);
    else
        e->ignore();
}

// ---------------------------------------------------------------- DBComboBox

DBComboBox::DBComboBox(QWidget* parent) : DataComboBox(parent), link_(this, this)
{
    watchChoices();
}

void DBComboBox::setItems(const QStringList& items)
{
    clear();
    addItems(items);
    link_.reload();
}

void DBComboBox::loadValue(const db::Field* f)
{
    const QString t = textOf(f);
    // A text that is not in the list gives index -1, which shows no choice. A free-text box shows
    // the text anyway.
    setCurrentIndex(findText(t, Qt::MatchExactly));
    if (isEditable())
        setEditText(t);
}

void DBComboBox::storeValue(db::Field& f)
{
    storeText(f, currentText());
}

// ---------------------------------------------------------------- DBText

DBText::DBText(QWidget* parent) : QLabel(parent), link_(this, this)
{
    link_.bind(nullptr, {});
}

void DBText::setDisplayFormat(const QString& f)
{
    format_ = f;
    link_.reload();
}

void DBText::loadValue(const db::Field* f)
{
    // Like DBNumberEdit, this label prefers its own display format over the field's format.
    setText(!f ? QString() : f->isBad() ? badValueText() : formatValue(f->value(), f->type(), format_.isEmpty() ? f->displayFormat() : format_));
}

} // namespace ui
