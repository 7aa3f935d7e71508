/*
 * Streams the rows of a layout into an .xlsx workbook through libxlsxwriter in constant-memory
 * mode, writing to a scratch file that end() closes and hands over with adoptScratch. begin() must
 * run first: it creates the workbook, its one sheet, the bold, date, money and decimal formats and
 * the column widths, and writes the title row. row() and footer() each fill one sheet row through
 * cell() and then advance row_ by calling nextRow(). Rows therefore reach the library strictly in
 * order, which constant-memory mode needs. The destructor closes a workbook that end() never
 * reached.
 */
#include "exporting/writers.h"

#include <xlsxwriter.h>

#include <QFile>
#include <QFileInfo>

namespace exporting {

namespace {

// The row limit of one sheet; nextRow() raises an error instead of moving row_ onto it.
constexpr uint32_t MaxRows = 1048576;
// The longest text one cell holds; utf8() cuts longer strings to this many characters before
// encoding them.
constexpr int MaxText = 32767;

QByteArray utf8(const QString& s)
{
    return (s.size() > MaxText ? s.left(MaxText) : s).toUtf8();
}

// Width in characters is the title length or 8, whichever is larger. A String column widens to its
// declared size up to 50, and a Memo is fixed at 40. The result is capped at 60 and gets one
// added: a 12-character title over a String of size 30 gives 31.
double cellWidth(const Column& c)
{
    int w = std::max<int>(c.title().size(), 8);
    if ((c.type == db::FieldType::String) && c.size > 0)
        w = std::max(w, std::min(c.size, 50));
    if (c.type == db::FieldType::Memo)
        w = 40;
    return std::min(w, 60) + 1;
}

} // namespace

// Lowercases every M in the Qt pattern, so dd.MM.yyyy becomes the number format dd.mm.yyyy; every
// other letter passes through unchanged.
QString excelDateFormat(const QString& qtPattern)
{
    QString f = qtPattern;
    f.replace(QLatin1Char('M'), QLatin1Char('m'));
    return f;
}

XlsxWriter::~XlsxWriter()
{
    if (book_)
        workbook_close(book_);  // an unfinished file goes with the scratch folder
}

void XlsxWriter::begin()
{
    row_ = 0;
    lastLevel_ = 0;
    scratch_ = scratchPath(QStringLiteral("export.xlsx"));
    const QByteArray name = QFile::encodeName(scratch_);
    const QByteArray tmp = QFile::encodeName(QFileInfo(scratch_).absolutePath());
    // Constant-memory mode keeps its temporary files next to the scratch file rather than in the
    // system temporary folder.
    lxw_workbook_options opt{};
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = const_cast<char*>(tmp.constData());
    book_ = workbook_new_opt(name.constData(), &opt);
    if (!book_)
        failWrite(path());
    // Sheet names may hold at most 31 characters and none of []:*?/\, so those become underscores;
    // an empty name lets the library choose its default.
    QString sheetName = layout().sheetName.left(31);
    for (QChar bad : QStringLiteral("[]:*?/\\"))
        sheetName.replace(bad, QLatin1Char('_'));
    sheet_ = workbook_add_worksheet(book_, sheetName.isEmpty() ? nullptr : sheetName.toUtf8().constData());
    if (!sheet_)
        failWrite(path());

    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, excelDateFormat(formats().dateFormat).toUtf8().constData());
    money_ = workbook_add_format(book_);
    const QString cur = formats().currency.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(formats().currency);
    format_set_num_format(money_, (QStringLiteral("#,##0.00") + cur).toUtf8().constData());
    // decimals_[d] holds the format for d decimal places, from 0 to 10, with or without thousands
    // grouping. Integer cells reuse decimals_[0], and Float cells index it with their decimals
    // capped at 10.
    for (int d = 0; d <= 10; ++d) {
        lxw_format* f = workbook_add_format(book_);
        QString nf = formats().thousandsGrouping ? QStringLiteral("#,##0") : QStringLiteral("0");
        if (d > 0)
            nf += QLatin1Char('.') + QString(d, QLatin1Char('0'));
        format_set_num_format(f, nf.toUtf8().constData());
        decimals_.push_back(f);
    }

    // Widths from the widest level in each sheet column.
    std::vector<double> widths;
    // Level lv is indented by lv columns, so sheet column lv+i takes the widest of every level's
    // column that lands there.
    for (size_t lv = 0; lv < layout().levels.size(); ++lv)
        for (size_t i = 0; i < layout().levels[lv].size(); ++i) {
            const size_t col = lv + i;
            if (widths.size() <= col)
                widths.resize(col + 1, 0);
            widths[col] = std::max(widths[col], cellWidth(layout().levels[lv][i]));
        }
    for (size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);

    if (layout().titleRow)
        titles(0);
}

void XlsxWriter::nextRow()
{
    if (++row_ >= MaxRows)
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Tabelle hat mehr Zeilen, als ein Excel-Arbeitsblatt aufnehmen kann."));
}

void XlsxWriter::titles(int level)
{
    const auto& cols = layout().columns(level);
    if (level > 0) {
        lxw_row_col_options o{};
        // Outline levels stop at 7, the deepest the file format allows.
        o.level = uint8_t(std::min(level, 7));
        worksheet_set_row_opt(sheet_, row_, LXW_DEF_ROW_HEIGHT, nullptr, &o);
    }
    for (size_t i = 0; i < cols.size(); ++i)
        worksheet_write_string(sheet_, row_, lxw_col_t(level + int(i)), utf8(cols[i].title()).constData(), bold_);
    nextRow();
}

void XlsxWriter::cell(int col, const Column& c, const QVariant& v, lxw_format* extra)
{
    // Null and invalid values leave the cell empty, and so do empty strings below.
    if (!v.isValid() || v.isNull())
        return;
    const lxw_col_t x = lxw_col_t(col);
    // A QString value is written as text whatever the column type, so the typed cases below only
    // see non-string variants.
    if (v.typeId() == QMetaType::QString || c.type == db::FieldType::String || c.type == db::FieldType::Memo) {
        const QString s = v.toString();
        if (!s.isEmpty())
            worksheet_write_string(sheet_, row_, x, utf8(s).constData(), extra);
        return;
    }
    switch (c.type) {
    case db::FieldType::Float:
        worksheet_write_number(sheet_, row_, x, v.toDouble(),
                               extra ? extra : (c.decimals >= 0 ? decimals_[size_t(std::min(c.decimals, 10))] : nullptr));
        return;
    case db::FieldType::Money:
        // Money arrives as a whole number of ten-thousandths: 123450 is written as 12.345.
        worksheet_write_number(sheet_, row_, x, double(v.toLongLong()) / 10000.0, extra ? extra : money_);
        return;
    case db::FieldType::Integer:
    case db::FieldType::AutoInc:
        worksheet_write_number(sheet_, row_, x, double(v.toLongLong()),
                               extra ? extra : (formats().thousandsGrouping ? decimals_[0] : nullptr));
        return;
    case db::FieldType::Boolean:
        worksheet_write_boolean(sheet_, row_, x, v.toBool() ? 1 : 0, extra);
        return;
    case db::FieldType::Date: {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid())
            return;
        if (d.year() < 1900) {  // before the spreadsheet's first day: keep it readable as text
            worksheet_write_string(sheet_, row_, x, utf8(formats().text(v, c)).constData(), extra);
            return;
        }
        lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
        // This case always uses the date format, even for bold footer cells.
        worksheet_write_datetime(sheet_, row_, x, &dt, date_);
        return;
    }
    default:
        worksheet_write_string(sheet_, row_, x, utf8(v.toString()).constData(), extra);
    }
}

void XlsxWriter::row(int level, const std::vector<QVariant>& values)
{
    // A deeper level's titles are written each time the output steps down into that level, not on
    // every row of it.
    if (level > lastLevel_ && layout().titleRow)
        titles(level);
    lastLevel_ = level;
    if (level > 0) {
        lxw_row_col_options o{};
        o.level = uint8_t(std::min(level, 7));
        worksheet_set_row_opt(sheet_, row_, LXW_DEF_ROW_HEIGHT, nullptr, &o);
    }
    const auto& cols = layout().columns(level);
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i)
        cell(level + int(i), cols[i], values[i], nullptr);
    nextRow();
}

void XlsxWriter::footer(const std::vector<QVariant>& values)
{
    const auto& cols = layout().columns(0);
    // Footer values line up with the top-level columns and are written bold.
    for (size_t i = 0; i < cols.size() && i < values.size(); ++i)
        cell(int(i), cols[i], values[i], bold_);
    nextRow();
}

void XlsxWriter::end()
{
    // book_ is cleared before any error is raised, so the destructor never closes the workbook a
    // second time.
    lxw_error err = workbook_close(book_);
    book_ = nullptr;
    if (err != LXW_NO_ERROR)
        failWrite(path(), QString::fromUtf8(lxw_strerror(err)));
    adoptScratch(scratch_);
}

} // namespace exporting
