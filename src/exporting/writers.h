#pragma once
// The file writers behind makeWriter(); include tablewriter.h to use them.
#include "exporting/filewriter.h"

#include <QDate>

#include <string>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace exporting {

// Delimited text: texts quoted (quotes doubled), numbers bare, detail rows indented by one
// empty field per level.
class TextWriter : public FileWriter {
public:
    void row(int level, const std::vector<QVariant>& values) override;
    void footer(const std::vector<QVariant>& values) override;
protected:
    void begin() override;
private:
    void line(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, bool titles);
    int lastLevel_ = 0;
};

class HtmlWriter : public FileWriter {
public:
    void row(int level, const std::vector<QVariant>& values) override;
    void footer(const std::vector<QVariant>& values) override;
    bool takesUtf8() const override;
protected:
    void begin() override;
    void end() override;
private:
    void cells(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, const char* tag);
    void cellsUtf8(int indent, const std::vector<Column>& cols, const std::vector<QVariant>& values, bool titles);
    int lastLevel_ = 0;
    QString line_;
    std::string bytes_;
    QByteArray scratch_, lineEnd_;
};

// XLSX through libxlsxwriter in constant-memory mode: numbers stay numbers, dates are dates,
// a text is always a text (never a formula, whatever it starts with).
class XlsxWriter : public FileWriter {
public:
    ~XlsxWriter() override;
    void row(int level, const std::vector<QVariant>& values) override;
    void footer(const std::vector<QVariant>& values) override;
protected:
    void begin() override;
    void end() override;
private:
    void titles(int level);
    void cell(int col, const Column& c, const QVariant& v, lxw_format* extra);
    void nextRow();
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* money_ = nullptr;
    std::vector<lxw_format*> decimals_;  // by digits after the mark
    QString scratch_;
    uint32_t row_ = 0;
    int lastLevel_ = 0;
};

// Excel's number format for a Qt date pattern ("dd.MM.yyyy" -> "dd.mm.yyyy").
QString excelDateFormat(const QString& qtPattern);

} // namespace exporting
