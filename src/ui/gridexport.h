#pragma once
// The rows of a grid for a file export: every row in the grid's order (rows of collapsed
// groups and rows out of view too), the detail level's rows under each row, the visible
// columns in grid order with their captions, lists by the texts they show, and the footer
// sums last, as the footer shows them.
#include "db/types.h"
#include "exporting/tablewriter.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

class DataGrid;
class GridSource;

struct GridExportColumn {
    QString field;
    QString caption;
    db::FieldType type = db::FieldType::String; // of the values given: lists and text check boxes give text
    int size = 0;                               // text length where known
};

class GridRows {
public:
    explicit GridRows(DataGrid& grid);
    ~GridRows();

    // Columns per level: [0] the grid's, [1] its detail level's (when it has one).
    const std::vector<std::vector<GridExportColumn>>& levels() const { return levels_; }

    using RowFn = std::function<void(int level, const std::vector<QVariant>& values)>;
    using FooterFn = std::function<void(const std::vector<QVariant>& texts)>;
    // Values are typed by their column: text QString, Float double, Money qint64 (raw
    // ten-thousandths), Integer qint64, Boolean bool, Date QDate; an empty cell is null.
    // PROGRESS is told after each row of the grid; false stops. Returns the grid's rows
    // fed, -1 when stopped. Raises db::Error when a table cannot be read.
    int feed(const RowFn& row, const FooterFn& footer, const std::function<bool(int done, int total)>& progress = {});
    // Text cells of the grid's own rows may then come as exporting::Utf8Text (valid until
    // ROW returns), for a writer that takes them.
    void setTextsAsUtf8(bool on) { utf8Texts_ = on; }

private:
    struct Level;
    DataGrid& grid_;
    std::vector<std::vector<GridExportColumn>> levels_;
    std::vector<std::unique_ptr<Level>> bound_;
    bool utf8Texts_ = false;
};

// Writes every row of GRID (its detail rows under each, the footer last) as FORMAT to PATH;
// the file is replaced only when complete. Returns the grid's rows written, -1 when PROGRESS
// stopped it. Raises db::Error with the German message when the file cannot be written.
int exportGrid(DataGrid& grid, const QString& path, exporting::Format format,
               const std::function<bool(int done, int total)>& progress = {});

// The format of an "Excel-Datei (*.xls)": the spreadsheet writer's XLS where there is one,
// else XLSX.
exporting::Format excelFormat();

// The export of a page's grid from the main window's menus: the save dialog
// "Hegemark - Datenexport" (Excel or HTML file), ".xlsx" or ".html" put to a name without a
// dot, the file written, then "Exportdatei … jetzt öffnen ?" and the file handed to the
// desktop on Yes. False when the dialog was cancelled or the export stopped; WRITTEN and
// ROWS (when given) get the file and the grid's rows written.
bool runGridExport(DataGrid& grid, QString* written = nullptr, int* rows = nullptr);

} // namespace ui
