#pragma once
// A field of a dataset's current record: typed access, null, size, kind, validation.
#include "convert.h"
#include "types.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>

namespace db {

class Dataset;

class Field {
public:
    Field(Dataset* owner, int index, QString name, FieldType type, int size, FieldKind kind);

    const QString& name() const { return name_; }
    FieldType type() const { return type_; }
    int size() const { return size_; }
    FieldKind kind() const { return kind_; }
    int index() const { return index_; }
    Dataset* dataset() const { return owner_; }
    bool isReadOnly() const { return readOnly_ || kind_ != FieldKind::Data || type_ == FieldType::AutoInc; }
    void setReadOnly(bool r) { readOnly_ = r; }
    // Caption shown by grids and editors; defaults to the name.
    QString displayLabel() const { return label_.isEmpty() ? name_ : label_; }
    void setDisplayLabel(const QString& l) { label_ = l; }
    // Display format of numeric fields ("###,###.##"), interpreted by the ui formatter.
    QString displayFormat() const { return displayFormat_; }
    void setDisplayFormat(const QString& f) { displayFormat_ = f; }

    // Reading. An empty text reads "", an empty number 0, an empty logical false. A stored
    // value the field cannot hold (isBad) raises BadValue naming table, column and the row's
    // key at every read but isNull and isBad.
    bool isNull() const;
    bool isBad() const;
    QVariant value() const;           // raw stored value (QString/double/qint64 raw money/bool/QDate) or null
    QString asString() const;         // German text form: "12,5", "03.03.1950", "True"/"False"
    double asFloat() const;
    long double asLongDouble() const;
    Money asMoney() const;
    int asInteger() const;            // floats round ties to even
    bool asBoolean() const;
    QDate asDate() const;

    // Writing; the dataset must be in edit or insert state. Validators see the new value
    // in the field and may raise to refuse it, which restores the old value.
    void setValue(const QVariant& v);
    void setAsString(const QString& s);
    void setAsFloat(double v);
    void setAsLongDouble(long double v);
    void setAsMoney(Money m);
    void setAsInteger(int v);
    void setAsBoolean(bool b);
    void setAsDate(const QDate& d);
    void clear();

    std::function<void(Field&)> onValidate;
    std::function<void(Field&)> onChange;

    // Lookup definition (kind Lookup): KEYFIELDS of this dataset matched against
    // LOOKUPKEYS of the table LOOKUPTABLE; the field shows RESULTFIELD of the match.
    struct Lookup {
        QString keyFields;
        QString lookupTable;
        QString lookupKeyFields;
        QString resultField;
    };
    const Lookup& lookup() const { return lookup_; }
    void setLookup(const Lookup& l) { lookup_ = l; }

private:
    friend class Dataset;
    [[noreturn]] void badStored(const QString& value, FieldType target) const;
    // The row's value, raising if it is a stored value the field cannot hold.
    const QVariant& checked() const;
    Dataset* owner_;
    int index_;
    QString name_;
    FieldType type_;
    int size_;
    FieldKind kind_;
    bool readOnly_ = false;
    QString label_;
    QString displayFormat_;
    Lookup lookup_;
};

} // namespace db
