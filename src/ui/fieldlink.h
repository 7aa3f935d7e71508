#pragma once
// The one binding of a data-aware editor to a field of a data source. A card lists its
// bindings beside its layout:
//
//   ui::bindFields(dm.BESITZER_DS, {
//       {edName, "Name"},
//       {cbAnrede, "Anrede"},
//       {luPlz, "Plz"},
//   });
//
// The link shows the field of the current row and follows the data source: another row,
// another state, a field set by code. When the user starts typing, the dataset goes into
// edit; the value is written to the field when the editor is left or Enter is pressed (choices
// of lists and check boxes at once). A field validator that refuses the value shows its
// message, the old value comes back and the focus stays in the editor. While the data source
// is detached, its editors freeze: they keep what they show and take no input.
// No editor reads or writes SQL; everything goes through the dataset's fields.
#include <QObject>
#include <QPointer>
#include <QString>
#include <initializer_list>

class QWidget;

namespace db {
class DataSource;
class Dataset;
class Field;
}

namespace ui {

class FieldLink;

// What every data-aware editor implements; its link calls the protected part.
class DataEditor {
public:
    virtual ~DataEditor() = default;
    virtual FieldLink& link() = 0;

protected:
    friend class FieldLink;
    // Shows F's value; F null: nothing to show (no row, closed dataset, unknown field).
    virtual void loadValue(const db::Field* f) = 0;
    // Writes what the user entered into F; raises db::Error when the value is refused.
    virtual void storeValue(db::Field& f) = 0;
    // Whether the user may change the value now.
    virtual void setModifiable(bool on) = 0;
};

class FieldLink : public QObject {
    Q_OBJECT
public:
    // EDITOR is WIDGET; the link lives as long as the widget.
    FieldLink(DataEditor* editor, QWidget* widget);

    // Binds to FIELDNAME of SOURCE's dataset (an empty name: the dataset only, as the
    // navigator); a null source unbinds.
    void bind(db::DataSource* source, const QString& fieldName);
    db::DataSource* dataSource() const { return source_; }
    QString fieldName() const { return fieldName_; }
    // The dataset while the source is attached, else null.
    db::Dataset* dataset() const;
    // The bound field while the source is attached and the dataset open, else null.
    db::Field* field() const;

    // The editor's own read-only switch; read-only fields and datasets come on top.
    void setReadOnly(bool on);
    bool isReadOnly() const { return readOnly_; }
    // Posts the dataset after each value the user put in (a choice "is posted at once").
    void setPostOnChange(bool on) { postOnChange_ = on; }
    // Whether the user may change the value now.
    bool canModify() const;
    // The data source is detached: the editor keeps its value and takes no input.
    bool isFrozen() const;
    // The user changed the shown value and it is not yet in the field.
    bool isModified() const { return modified_; }

    // For editors. The user changed the shown value: the dataset goes into edit. False when
    // that is not possible (the editor then shows the field again); ignored while loading.
    bool userEdited();
    // Writes a changed value into the field. A refusal is shown, the field's value comes
    // back, and false is returned.
    bool commit();
    // Shows the field's value again, dropping what was typed.
    void reload();
    // True while the link puts a value into the editor.
    bool isLoading() const { return loading_; }
    // Commits when W loses the focus (not to a popup of its own) and, when COMMITONENTER,
    // when Enter is pressed in it; Escape drops what was typed. A refused value keeps the
    // focus in W.
    void watch(QWidget* w, bool commitOnEnter = true);

signals:
    // The user started to change the value (the dataset is in edit now).
    void editing();
    // A value the user entered went into the field.
    void written();
    // The editor got the focus.
    void entered();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void refresh();
    void stateChanged();
    void updateEditable();
    void storeForPost();
    void storeTyped(db::Field& f);
    QWidget* widget_;
    DataEditor* editor_;
    QPointer<db::DataSource> source_;
    QString fieldName_;
    bool readOnly_ = false;
    bool postOnChange_ = false;
    bool modified_ = false;
    bool loading_ = false;
    bool storing_ = false;
    bool startingEdit_ = false;
    QList<QMetaObject::Connection> conns_;
};

// One line of a card's binding list.
struct Binding {
    DataEditor* editor;
    QString field;
};

// Binds every editor of the list to its field of SOURCE.
void bindFields(db::DataSource* source, std::initializer_list<Binding> bindings);

} // namespace ui
