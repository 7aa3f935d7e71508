#pragma once
// The prints of the reconciliation's result: the rows of one status or of all, in one of
// five orders, compact or standard; the new parcels; the missing ones. A plain class; the
// print dialog only passes the three choices.
#include <QString>
#include <QStringList>
#include <memory>

namespace db {
class Query;
class Table;
}
namespace records {
class DataModule;
}
namespace report {
class Report;
}

namespace exchange {

class Reconciliation;

// The captions of the three choices, in item order.
QStringList printItemCaptions();   // "Alle", "Änderung", ... "Angelegt"
QStringList printSortCaptions();   // "Alphabetisch", ...
QStringList printLayoutCaptions(); // "Kompakt", "Standard"

// What one choice of item, order and layout prints.
struct PrintPlan {
    QString pipeline;     // "ABGLEICH" (result rows with their parcels), "Fehlt", "NeuAbgleich"
    QString sql;          // the query of ABGLEICH and Fehlt; the status is bound as :Status
    QString status;       // the selection; empty: every row
    QString templateFile; // in the program folder
};
// ITEM 0-10, SORT 0-4, LAYOUT 0-1; raises db::Error for a choice out of range.
PrintPlan planPrint(int item, int sort, int layout);

class ReconciliationPrint {
public:
    ReconciliationPrint(records::DataModule& dm, Reconciliation& rec);
    ~ReconciliationPrint();

    // The list of new parcels: result rows "Neu" and "Angelegt" with their looked-up
    // values (the window's page of new parcels shows it; its grid's filter applies).
    db::Table& newParcels();
    db::Query& query() { return *query_; }
    report::Report& report() { return *report_; }

    // Where the templates are read; the program folder unless set.
    void setTemplateFolder(const QString& folder) { templateFolder_ = folder; }
    QString templateFolder() const;

    // Prints the choice to the report's device (the preview), or to PDFFILE when given.
    // False when nothing was printed: the user was told why (a missing or damaged template,
    // a failed query, no rows).
    bool print(int item, int sort, int layout, const QString& pdfFile = {});
    // The new-parcel list shows both statuses again (the dialog closes).
    void dropSelection();

private:
    void selectNew(const QString& status);

    records::DataModule& dm_;
    Reconciliation& rec_;
    std::unique_ptr<db::Query> query_;
    std::unique_ptr<db::Table> newParcels_;
    std::unique_ptr<report::Report> report_;
    QString templateFolder_;
};

} // namespace exchange
