#pragma once
// Navigator bar of a data source: first, prior, next, last, insert, delete, post, cancel.
// Each button can be hidden; the buttons follow the dataset (no prior row at the start, post
// and cancel only while editing, nothing while detached or closed).
#include "ui/fieldlink.h"

#include <QWidget>

class QToolButton;

namespace ui {

class DBNavigator : public QWidget, public DataEditor {
    Q_OBJECT
public:
    enum Button {
        First = 0x01,
        Prior = 0x02,
        Next = 0x04,
        Last = 0x08,
        Insert = 0x10,
        Delete = 0x20,
        Post = 0x40,
        Cancel = 0x80,
        Moving = First | Prior | Next | Last,
        All = 0xff,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(db::DataSource* s) { link_.bind(s, QString()); }
    void setVisibleButtons(Buttons b);
    Buttons visibleButtons() const { return visible_; }
    // The question before a delete; empty: delete without asking.
    void setDeleteQuestion(const QString& q) { deleteQuestion_ = q; }
    QString deleteQuestion() const { return deleteQuestion_; }

    QToolButton* button(Button b) const;
    // Runs what the button does (as a click, also when it is disabled: tests and menus).
    void press(Button b);

    FieldLink& link() override { return link_; }

protected:
    void loadValue(const db::Field*) override { updateButtons(); }
    void storeValue(db::Field&) override {}
    void setModifiable(bool) override { updateButtons(); }

private:
    void updateButtons();
    FieldLink link_;
    Buttons visible_ = All;
    QString deleteQuestion_ = QStringLiteral("Datensatz löschen?");
    QToolButton* buttons_[8] = {};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DBNavigator::Buttons)

} // namespace ui
