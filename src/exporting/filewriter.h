#pragma once
// Shared plumbing of the file writers: the file is written beside its place and renamed at
// commit, text is encoded as the layout asks, and libraries that write to a path of their own
// get a temporary file whose bytes are copied into the saved file.
#include "exporting/tablewriter.h"

#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <memory>

namespace exporting {

class FileWriter : public TableWriter {
public:
    void open(const QString& path, const Layout& layout) override;
    void commit() override;

protected:
    // Called by open() after the file is ready; write the head of the format here.
    virtual void begin() {}
    // Called by commit() before the file is renamed; write the tail here.
    virtual void end() {}

    void put(const QString& text);           // encoded per layout
    void putBytes(const QByteArray& bytes);  // as is
    void putBytes(const char* p, qsizetype n);
    void encodeInto(QByteArray& out, QStringView text); // encoded per layout, at the end of OUT
    void flush();

    const Layout& layout() const { return layout_; }
    const DataFormats& formats() const { return layout_.formats; }
    const QString& path() const { return path_; }

    // A path in a private temporary folder for libraries that write to a file name;
    // commit() copies that file into place.
    QString scratchPath(const QString& name);
    void adoptScratch(const QString& scratch);

    Layout layout_;

private:
    QString path_;
    std::unique_ptr<QSaveFile> file_;
    QStringEncoder encoder_;
    QByteArray buffer_;
    std::unique_ptr<QTemporaryDir> scratchDir_;
    QString adopted_;
};

// Base of the record formats: one record per master row; detail rows and the footer are
// not records and are left out.
class RecordWriter : public FileWriter {
public:
    void row(int level, const std::vector<QVariant>& values) final
    {
        if (level == 0)
            record(values);
    }
    void footer(const std::vector<QVariant>&) final {}

protected:
    virtual void record(const std::vector<QVariant>& values) = 0;
};

// The German message of a file that could not be written.
[[noreturn]] void failWrite(const QString& path, const QString& why = {});

} // namespace exporting
