/*
 * Turns the print dialog's three choices into a print and runs it through one report object.
 * planPrint maps item, sort and layout to a pipeline, a query, a status and a template. print
 * loads that template, removes all three pipelines and attaches one data source: either the query
 * over abgleich (joined with flur for items 0 to 7) or the filtered table of new parcels. That
 * table is opened on first use and kept, so print sets its filter each time and dropSelection
 * resets it. Report and database errors go to a dialog, and print then returns false.
 */
#include "exchange/reconciliationprint.h"

#include "db/dataset.h"
#include "db/types.h"
#include "exchange/reconciliation.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "report/report.h"
#include "ui/dialogs.h"

#include <QDir>

namespace exchange {
namespace {

// Pipeline names the templates refer to; print removes all three before adding one, so a template
// finds only the one its plan names.
const QString kResultPipeline = QStringLiteral("ABGLEICH");
const QString kMissingPipeline = QStringLiteral("Fehlt");
const QString kNewPipeline = QStringLiteral("NeuAbgleich");
const QString kBothNew = QStringLiteral("Status = 'Neu' OR Status = 'Angelegt'");

// Statuses of items 1 to 7 as the score rows store them, without the trailing blank.
const char* const kItemStatus[] = {"", "ÄNDERUNG", "GEÄNDERT", "60 % OK", "70 % OK", "80 % OK", "90 % OK", "100 % OK"};

// Indexed by the sort choice 0 to 4. The "A." prefix needs the joined query's alias, so these
// orders are only used for items 0 to 7.
const char* const kOrders[] = {
    "ORDER BY ALBEigentuemer",
    "ORDER BY A.KatasterNr",
    "ORDER BY Status",
    "ORDER BY Status,A.KatasterNr",
    "ORDER BY Jagdgenossenschaft,ALBEigentuemer",
};

} // namespace

// The position of each caption is the item number planPrint takes, so this order must match
// kItemStatus and the branches for 8, 9 and 10.
QStringList printItemCaptions()
{
    return {QStringLiteral("Alle"),   QStringLiteral("Änderung"), QStringLiteral("Geändert"),
            QStringLiteral("60% OK"), QStringLiteral("70% OK"),   QStringLiteral("80% OK"),
            QStringLiteral("90% OK"), QStringLiteral("100% OK"),  QStringLiteral("Fehlt"),
            QStringLiteral("Neu"),    QStringLiteral("Angelegt")};
}

QStringList printSortCaptions()
{
    return {QStringLiteral("Alphabetisch"), QStringLiteral("KatasterNr"), QStringLiteral("Status"),
            QStringLiteral("Status+KatasterNr"), QStringLiteral("Jagdgenossenschaft+Alphabetisch")};
}

QStringList printLayoutCaptions()
{
    return {QStringLiteral("Kompakt"), QStringLiteral("Standard")};
}

// Example: item 3, sort 1, layout 0 gives pipeline ABGLEICH, status "60 % OK", the join with "AND
// RTRIM(A.Status)=:Status ORDER BY A.KatasterNr", and Abgleichkompakt.rtm.
PrintPlan planPrint(int item, int sort, int layout)
{
    if (item < 0 || item > 10 || sort < 0 || sort > 4 || layout < 0 || layout > 1)
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("Ungültige Druckauswahl (Datenumfang %1, Sortierung %2, Bericht %3).")
                            .arg(item)
                            .arg(sort)
                            .arg(layout));
    PrintPlan p;
    if (item <= 7) {
        p.pipeline = kResultPipeline;
        p.status = QString::fromUtf8(kItemStatus[item]);
        // Rows without a parcel key would meet parcels without one.
        p.sql = QStringLiteral("Select * FROM abgleich A, flur F WHERE A.IDFLUR=F.IDFLUR AND A.IDFLUR<>''");
        // Item 0 has an empty status, so no condition is added and every row with a parcel key
        // prints.
        if (!p.status.isEmpty())
            p.sql += QStringLiteral(" AND RTRIM(A.Status)=:Status");
        p.sql += QLatin1Char(' ') + QLatin1String(kOrders[sort]);
        p.templateFile = layout == 0 ? QStringLiteral("Abgleichkompakt.rtm") : QStringLiteral("Abgleich_alle.rtm");
    } else if (item == 8) {
        p.pipeline = kMissingPipeline;
        p.status = status::Missing;
        p.sql = QStringLiteral("Select * FROM abgleich WHERE RTRIM(Status)=:Status ORDER BY KatasterNr");
        p.templateFile = QStringLiteral("fehlt.rtm");
    } else {
        // No SQL here: items 9 and 10 print the newParcels table, selected by filter instead of a
        // query.
        p.pipeline = kNewPipeline;
        p.status = item == 9 ? status::New : status::Created;
        p.templateFile = QStringLiteral("neu.rtm");
    }
    return p;
}

ReconciliationPrint::ReconciliationPrint(records::DataModule& dm, Reconciliation& rec)
    : dm_(dm), rec_(rec), query_(std::make_unique<db::Query>(&dm.connection())),
      report_(std::make_unique<report::Report>())
{
    // The print walks every row: the join and its sort run once.
    query_->setReadAll(true);
    report_->setLayout(report::builtinLayout(QStringLiteral("neu.rtm")));
    report_->setConnection(&dm.connection());
}

ReconciliationPrint::~ReconciliationPrint() = default;

db::Table& ReconciliationPrint::newParcels()
{
    // Built once; the looked-up fields are added before open, since addParcelRowFields expects a
    // closed dataset.
    if (!newParcels_) {
        newParcels_ = std::make_unique<db::Table>(&dm_.connection(), QStringLiteral("abgleich"));
        newParcels_->setIndexName(QStringLiteral("KATASTERNR"));
        rec_.addParcelRowFields(*newParcels_);
        newParcels_->setFilter(kBothNew);
        newParcels_->setFiltered(true);
        newParcels_->open();
    }
    return *newParcels_;
}

QString ReconciliationPrint::templateFolder() const
{
    return templateFolder_.isEmpty() ? records::globals().ProgramFolder : templateFolder_;
}

void ReconciliationPrint::selectNew(const QString& status)
{
    db::Table& t = newParcels();
    // Any other status, the empty one included, shows both "Neu" and "Angelegt".
    t.setFilter(status == status::New ? QStringLiteral("Status = 'Neu'")
                : status == status::Created ? QStringLiteral("Status = 'Angelegt'")
                                            : kBothNew);
    t.setFiltered(true);
}

void ReconciliationPrint::dropSelection()
{
    // Does nothing before the list exists, so resetting never opens the table.
    if (newParcels_)
        selectNew(QString());
}

bool ReconciliationPrint::print(int item, int sort, int layout, const QString& pdfFile)
{
    // Outside the try: a choice out of range raises db::Error to the caller instead of showing a
    // dialog.
    const PrintPlan plan = planPrint(item, sort, layout);
    try {
        report_->loadFromFile(QDir(templateFolder()).filePath(plan.templateFile));
        // Clears the previous print's query first, so none stays open while the new-parcel table
        // is printed.
        query_->close();
        query_->setSql(QString());
        for (const QString& name : {kResultPipeline, kMissingPipeline, kNewPipeline})
            report_->removePipeline(name);
        if (plan.pipeline == kNewPipeline) {
            selectNew(plan.status);
            report_->addPipeline(plan.pipeline, &newParcels());
        } else {
            query_->setSql(plan.sql);
            if (!plan.status.isEmpty())
                query_->setParam(QStringLiteral("Status"), plan.status);
            query_->open();
            report_->addPipeline(plan.pipeline, query_.get());
        }
        report_->setConnection(&dm_.connection());
        // No PDF file named: the report goes to the screen preview.
        if (pdfFile.isEmpty()) {
            report_->setDevice(QStringLiteral("Screen"));
            return report_->print();
        }
        return report_->printToPdf(pdfFile);
    } catch (const report::Error& e) {
        ui::dialogs().error(e.message());
    } catch (const db::Error& e) {
        ui::dialogs().error(e.message());
    }
    return false;
}

} // namespace exchange
