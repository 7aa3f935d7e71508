#pragma once
// Writers of database and statistics files: Paradox table (pxlib), dBase table (shapelib's
// DBF writer), SPSS system file (ReadStat). One record per master row; detail rows and the
// footer are not records and are left out.
#include "exporting/filewriter.h"

#include <QSet>

struct px_doc;
typedef struct px_doc pxdoc_t;

namespace exporting {

// Field names as a format allows them: only A-Z, 0-9 and "_", starting with a letter, at
// most MAXLEN characters, unique (a repeated name ends in a number); umlauts are spelled out.
QStringList plainFieldNames(const std::vector<Column>& cols, int maxLen, const QSet<QString>& reserved = {});

class ParadoxWriter : public RecordWriter {
public:
    ~ParadoxWriter() override;
protected:
    void record(const std::vector<QVariant>& values) override;
    void begin() override;
    void end() override;
private:
    pxdoc_t* doc_ = nullptr;
    QString scratch_;
    std::vector<int> offsets_, lengths_;
    QByteArray record_;
    QStringEncoder ansi_{"windows-1252"};
};

class DbfWriter : public RecordWriter {
public:
    ~DbfWriter() override;
protected:
    void record(const std::vector<QVariant>& values) override;
    void begin() override;
    void end() override;
private:
    void* dbf_ = nullptr;  // shapelib's DBFHandle
    QString scratch_;
    int records_ = 0;
    QStringEncoder ansi_{"windows-1252"};
};

// The file header counts the rows, so the rows are kept until commit.
class SpssWriter : public RecordWriter {
protected:
    void record(const std::vector<QVariant>& values) override;
    void end() override;
private:
    std::vector<std::vector<QVariant>> rows_;
};

} // namespace exporting
