#pragma once
// Data-aware editors: each shows one field of a data source's current row and writes what
// the user enters back through its FieldLink (ui/fieldlink.h). Bind them with
// ui::bindFields or editor->link().bind(source, "Feld").
#include "ui/fieldlink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBrowser>

class QButtonGroup;
class QCalendarWidget;

namespace ui {

// One-line text. Text fields limit the length to the field's size.
class DBEdit : public QLineEdit, public DataEditor {
    Q_OBJECT
public:
    enum class Mask {
        None,
        Digits,   // only the digits 0-9 can be typed
        Password, // typed characters are shown masked
    };
    explicit DBEdit(QWidget* parent = nullptr);
    void setMask(Mask m);
    Mask mask() const { return mask_; }
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override { setReadOnly(!on); }

private:
    FieldLink link_;
    Mask mask_ = Mask::None;
};

// Number, integer and currency fields: shown by the display format ("###,###.##"; money
// without a format as "1.234,50 €"), edited as the plain German number ("1234,5").
class DBNumberEdit : public QLineEdit, public DataEditor {
    Q_OBJECT
public:
    explicit DBNumberEdit(QWidget* parent = nullptr);
    // A format of the editor's own; empty: the field's display format.
    void setDisplayFormat(const QString& f);
    QString displayFormat() const { return format_; }
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override { setReadOnly(!on); }
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    FieldLink link_;
    QString format_;
};

// Date as "TT.MM.JJJJ" with a calendar drop-down; an empty text clears the field. Typed
// dates may be short ("3.3.50").
class DBDateEdit : public QLineEdit, public DataEditor {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget* parent = nullptr);
    FieldLink& link() override { return link_; }
    // Opens the calendar on the shown date (today when empty).
    void showCalendar();
    // The open calendar, or null.
    QCalendarWidget* calendar() const;

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override;

private:
    void pick(const QDate& d);
    FieldLink link_;
    QAction* calendarAction_ = nullptr;
    QWidget* popup_ = nullptr;
};

// Plain multi-line text; Enter starts a new line, leaving writes.
class DBMemo : public QPlainTextEdit, public DataEditor {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override { setReadOnly(!on); }

private:
    FieldLink link_;
};

// Rich text kept as HTML in a memo field. Links open through the shell service, and only
// those to web pages (http, https) and mail (mailto); while read-only, web addresses written
// as plain text are shown as links too.
class DBRichEdit : public QTextBrowser, public DataEditor {
    Q_OBJECT
public:
    explicit DBRichEdit(QWidget* parent = nullptr);
    FieldLink& link() override { return link_; }
    // Whether a link to URL may be opened.
    static bool isOpenable(const QUrl& url);

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override;

private:
    void markLinks();
    void openLink(const QUrl& url);
    FieldLink link_;
};

// Check box with caption on a logical field, or on a text field with two values ("J"/"N").
// A click writes at once; an empty value shows unchecked.
class DBCheckBox : public QCheckBox, public DataEditor {
    Q_OBJECT
public:
    explicit DBCheckBox(const QString& caption = QString(), QWidget* parent = nullptr);
    // For text fields: the values stored for checked and unchecked.
    void setValues(const QString& checked, const QString& unchecked);
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override { editable_ = on; }
    void nextCheckState() override;

private:
    FieldLink link_;
    QString on_ = QStringLiteral("J");
    QString off_ = QStringLiteral("N");
    bool editable_ = false;
};

// A group of radio buttons; the chosen item's value goes to the field at once. A value
// that no item has leaves all buttons unchecked.
class DBRadioGroup : public QGroupBox, public DataEditor {
    Q_OBJECT
public:
    explicit DBRadioGroup(const QString& title = QString(), QWidget* parent = nullptr);
    // CAPTIONS of the buttons; VALUES stored for them (empty: the captions themselves).
    void setItems(const QStringList& captions, const QStringList& values = {});
    int checkedIndex() const;
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;
    void setModifiable(bool on) override { editable_ = on; }

private:
    void clicked(int index);
    FieldLink link_;
    QButtonGroup* group_;
    QStringList values_;
    bool editable_ = false;
};

// What the drop-downs share: no input while read-only, free text in a line edit of their own;
// in a fixed list Delete or Backspace empties the value.
class DataComboBox : public QComboBox, public DataEditor {
    Q_OBJECT
public:
    explicit DataComboBox(QWidget* parent = nullptr);
    // Whether the user may type a text of his own.
    void setFreeText(bool on);
    bool freeText() const { return isEditable(); }
    // Opens the list only while the value may be changed.
    void showPopup() override;

protected:
    void setModifiable(bool on) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    // Binds the combo's own signals; called by the constructors of the editors.
    void watchChoices();
    bool modifiable_ = false;
};

// Drop-down of fixed texts; with free text the user may also type a text of his own. A
// chosen item is written at once, typed text on leaving or Enter.
class DBComboBox : public DataComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget* parent = nullptr);
    void setItems(const QStringList& items);
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field& f) override;

private:
    FieldLink link_;
};

// A field's value shown as text, by a format of its own or the field's display format.
class DBText : public QLabel, public DataEditor {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);
    void setDisplayFormat(const QString& f);
    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field* f) override;
    void storeValue(db::Field&) override {}
    void setModifiable(bool) override {}

private:
    FieldLink link_;
    QString format_;
};

} // namespace ui
