#pragma once
// Writers of record formats (one record per master row; detail rows and the footer are not
// records and are left out): SQL statements, XML, the ADO recordset XML, LDIF.
#include "exporting/filewriter.h"

#include <QBuffer>
#include <QSet>
#include <QXmlStreamWriter>

namespace exporting {

// CREATE TABLE and one INSERT per row; identifiers in double quotes, texts in single quotes
// (both doubled inside), numbers with a decimal point, dates 'YYYY-MM-DD', so that any SQL
// database reads the values back unchanged.
class SqlWriter : public RecordWriter {
public:
    static QString identifier(const QString& name);
    static QString literal(const QVariant& v, db::FieldType type);
protected:
    void record(const std::vector<QVariant>& values) override;
    void begin() override;
private:
    QString insertHead_;
};

// Base of the XML writers: a stream writer whose output goes to the file in pieces.
class XmlFileWriter : public RecordWriter {
protected:
    void startXml();
    void drain();
    void finishXml();
    QBuffer buffer_;
    QXmlStreamWriter xml_;
};

// <Tabelle Name="…"><Felder><Feld Name="…" Titel="…" Typ="…" Laenge="…"/>…</Felder>
// <Datensatz><Feld Name="…">Wert</Feld>…</Datensatz>…</Tabelle>; values in the data formats.
class XmlWriter : public XmlFileWriter {
protected:
    void record(const std::vector<QVariant>& values) override;
    void begin() override;
    void end() override;
};

// The ADO recordset persisted as XML (rowset schema and z:row elements).
class AdoWriter : public XmlFileWriter {
protected:
    void record(const std::vector<QVariant>& values) override;
    void begin() override;
    void end() override;
private:
    QStringList names_;  // attribute names (valid XML names)
};

// LDIF: one entry per row, "dn: cn=<first column>,ou=<table name>"; values that are not
// plain ASCII are base64 ("Name:: …"), long lines folded.
class LdifWriter : public RecordWriter {
protected:
    void record(const std::vector<QVariant>& values) override;
    void begin() override;
private:
    void attribute(const QString& name, const QString& value);
    QStringList names_;
    QSet<QString> dns_;
};

} // namespace exporting
