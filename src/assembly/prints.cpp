// The assembly's prints (see prints.h).
#include "assembly/prints.h"

#include "assembly/assembly.h"
#include "db/filter.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/password.h"
#include "report/dbpipeline.h"
#include "report/document.h"
#include "db/connection.h"

#include <QDir>
#include <QFileInfo>
#include <QSize>

namespace assembly {

// Every field is set here rather than left to DataFormats' defaults, so both owner exports get the
// same German formats on any machine.
exporting::DataFormats ownerExportFormats()
{
    exporting::DataFormats f;
    f.dateFormat = QStringLiteral("d.M.yyyy");
    f.decimalSeparator = QLatin1Char(',');
    f.thousandsGrouping = true;
    f.thousandsSeparator = QLatin1Char('.');
    f.currency = QStringLiteral("€");
    f.trueText = QStringLiteral("Wahr");
    f.falseText = QStringLiteral("Falsch");
    return f;
}

// Alle has no return inside the switch and reaches the text after it. That text keeps its trailing
// space; ballotModeOf never compares against it, so the space does not affect the mapping back.
QString ballotModeText(BallotMode m)
{
    switch (m) {
    case BallotMode::Einzeln: return QStringLiteral("Einzelnen Stimmzettel");
    case BallotMode::Anwesend: return QStringLiteral("Alle anwesenden Stimmzettel");
    case BallotMode::Alle: break;
    }
    return QStringLiteral("Alle Stimmzettel ");
}

// Compares against ballotModeText itself, so the drop-down's items and this mapping always use the
// same strings. For example, "Alle anwesenden Stimmzettel" gives Anwesend, while an empty text or
// "Alle Stimmzettel " gives Alle.
BallotMode ballotModeOf(const QString& text)
{
    if (text == ballotModeText(BallotMode::Einzeln))
        return BallotMode::Einzeln;
    if (text == ballotModeText(BallotMode::Anwesend))
        return BallotMode::Anwesend;
    return BallotMode::Alle;
}

namespace {

// The settings record as the assembly's prints read it, with its Name replaced by the
// cooperatives of the prepared assembly: the payout wizard writes the last payer into the
// record's Name, which must not head another cooperative's protocol or letters.
class AssemblyStamm : public report::Pipeline {
public:
    // Wraps a plain dataset pipeline under the same name "Stamm" and hides the fields that
    // records::passwordFields lists for that table, so no template can read them through this
    // pipeline.
    AssemblyStamm(db::Connection& conn, db::DataSource* stamm)
        : report::Pipeline(QStringLiteral("Stamm")), conn_(conn),
          inner_(std::make_unique<report::DatasetPipeline>(QStringLiteral("Stamm"), stamm))
    {
        inner_->hideFields(records::passwordFields(QStringLiteral("Stamm")));
    }

    // All field lists and all navigation go to the inner pipeline unchanged; only value() differs,
    // and only for the Name field.
    std::vector<report::PipelineField> fields() const override { return inner_->fields(); }
    // The names and the index of Name are read again on every open, after the inner pipeline has
    // opened. Each report run therefore sees the cooperatives as versammlung holds them at that
    // moment.
    void open() override
    {
        inner_->open();
        names_ = cooperativeNames();
        nameIndex_ = inner_->fieldIndex(QStringLiteral("Name"));
    }
    void close() override { inner_->close(); }
    void first() override { inner_->first(); }
    void next() override { inner_->next(); }
    bool eof() const override { return inner_->eof(); }
    QVariant value(int fieldIndex) const override
    {
        // When names_ is empty (a table is missing, or versammlung has no rows), the record's own
        // Name passes through. With cooperatives "Nord" and "Süd" prepared, Name reads "Nord,
        // Süd".
        if (fieldIndex == nameIndex_ && !names_.isEmpty())
            return names_;
        return inner_->value(fieldIndex);
    }
    void savePosition() override { inner_->savePosition(); }
    void restorePosition() override { inner_->restorePosition(); }

private:
    // The names of the cooperatives whose parcels the assembly holds, by key, joined by ", ".
    QString cooperativeNames() const
    {
        // Both tables are checked first so that the query is never run before an assembly has been
        // prepared; an empty result keeps the record's Name.
        if (!conn_.hasTable(QStringLiteral("versammlung")) || !conn_.hasTable(QStringLiteral("Jagd")))
            return {};
        // The subquery lists each IDJagd of versammlung once, and the order by IDJagd keeps the
        // joined text stable from run to run.
        db::Statement q(conn_, QStringLiteral(
            "SELECT j.\"Name\" FROM \"Jagd\" j WHERE j.\"IDJagd\" IN "
            "(SELECT DISTINCT \"IDJagd\" FROM \"versammlung\") ORDER BY j.\"IDJagd\""));
        QStringList names;
        // Names are trimmed, and empty or repeated names are dropped. For example, rows "Nord", "
        // Nord " and "" give just "Nord".
        while (q.step())
            if (const QString n = q.text(0).trimmed(); !n.isEmpty() && !names.contains(n))
                names << n;
        return names.join(QStringLiteral(", "));
    }

    db::Connection& conn_;
    std::unique_ptr<report::DatasetPipeline> inner_;
    QString names_;
    int nameIndex_ = -1;
};

} // namespace

// The data of one command made ready before its template loads, and put back when the
// command ends, whether it printed, was cancelled or failed.
class Prints::Prepared {
public:
    // Opens the working tables first, then shapes the data for the print kind. Every change is
    // recorded in a flag or in detached_, so the destructor undoes exactly what was done.
    Prepared(Prints& pr, Print p, bool designing) : a_(pr.a_)
    {
        db::Table& V = *a_.VERSAMMLUNG_tt;
        db::Table& BB = *a_.BesitzerBrief_tt;
        a_.openWorking();
        switch (p) {
        // The protocol and the detailed evaluation read versammlung in EIGENTUEMER order. The
        // present-only filter applies only to real prints, never while designing, and filteredV_
        // records that it was set.
        case Print::Protokoll:
        case Print::Detail:
            detach(a_.VERSAMMLUNG_DS);
            V.checkBrowseMode();
            V.setIndexName(QStringLiteral("EIGENTUEMER"));
            if (!designing && pr.presentOnly) {
                V.setFilter(QStringLiteral("Anwesend=True"));
                V.setFiltered(true);
                filteredV_ = true;
            }
            V.first();
            break;
        case Print::Etikett2x8:
        case Print::Etikett3x5:
            detach(a_.VERSAMMLUNG_DS);
            V.checkBrowseMode();
            break;
        // The owner key is read from the current row before the narrowing filter is applied. The
        // letter then goes to the owner who was selected when the command was given.
        case Print::Brief:
            if (!designing)
                narrowOwners(db::FilterExpr::compare(QStringLiteral("IDBesitzer"), db::FilterExpr::Op::Equal,
                                                     BB.fieldByName(QStringLiteral("IDBesitzer")).asString()));
            break;
        case Print::Briefe:
            break;
        // Einzeln narrows to the current owner, Anwesend narrows to present owners, and Alle
        // leaves the list as the view filters it. While designing, nothing is narrowed.
        case Print::Stimmzettel:
            detach(a_.BesitzerBrief_ds);
            BB.checkBrowseMode();
            if (designing)
                break;
            if (pr.ballotMode == BallotMode::Einzeln)
                narrowOwners(db::FilterExpr::compare(QStringLiteral("IDBesitzer"), db::FilterExpr::Op::Equal,
                                                     BB.fieldByName(QStringLiteral("IDBesitzer")).asString()));
            else if (pr.ballotMode == BallotMode::Anwesend)
                narrowOwners(db::FilterExpr::compare(QStringLiteral("Anwesend"), db::FilterExpr::Op::Equal, true));
            break;
        // Rech_tt is opened here only when it is not already active, and only then is it closed
        // again afterwards. If the attendance dialog already shows the owner's parcels, they stay
        // open.
        case Print::Ansicht:
            V.checkBrowseMode();
            if (!a_.Rech_tt->isActive()) {
                a_.showOwner();
                closeRech_ = true;
            }
            break;
        }
    }
    // The steps run in this order: the versammlung filter is removed, the owner list gets back its
    // own column filter and position, Rech_tt is closed, and the data sources are reattached last.
    ~Prepared()
    {
        if (filteredV_)
            a_.VERSAMMLUNG_tt->setFiltered(false);
        if (narrowed_) {
            // The view's own filter again, so that the grid and the list agree.
            a_.BesitzerBrief_tt->setColumnFilter(savedOwnerFilter_);
            // The saved bookmark is used only when one was taken; -1 is the value before
            // narrowOwners runs.
            if (atOwner_ >= 0)
                a_.BesitzerBrief_tt->gotoBookmark(atOwner_);
        }
        if (closeRech_)
            a_.Rech_tt->close();
        for (db::DataSource* s : detached_)
            s->attach();
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

private:
    // Only a source that was attached is detached and recorded. A source that was already detached
    // stays detached when the command ends.
    void detach(db::DataSource* s)
    {
        if (s->isAttached()) {
            s->detach();
            detached_.push_back(s);
        }
    }
    // The current column filter is saved before it is combined with F, so the user's own filter
    // still narrows the letters or ballots. Each print kind calls this at most once per Prepared,
    // so the saved filter is the view's own.
    void narrowOwners(std::shared_ptr<const db::FilterExpr> f)
    {
        db::Table& BB = *a_.BesitzerBrief_tt;
        savedOwnerFilter_ = BB.columnFilter();
        atOwner_ = BB.bookmark();
        narrowed_ = true;
        BB.setColumnFilter(db::FilterExpr::join(savedOwnerFilter_, false, f));
    }

    Assembly& a_;
    std::vector<db::DataSource*> detached_;
    bool filteredV_ = false;
    bool narrowed_ = false;
    bool closeRech_ = false;
    qint64 atOwner_ = -1;
    std::shared_ptr<const db::FilterExpr> savedOwnerFilter_;
};

// Five pipelines are registered under the names the templates use; only "Stamm" goes through
// AssemblyStamm. If the built-in ballot layout can't be loaded, the report simply keeps no layout,
// because every command loads its template before use.
Prints::Prints(Assembly& a) : a_(a), report_(std::make_unique<report::Report>())
{
    report_->setConnection(&a.dm().connection());
    report_->addPipeline(std::make_unique<AssemblyStamm>(a.dm().connection(), a.STAMM_DS));
    report_->addPipeline(QStringLiteral("Versammlung"), a.VERSAMMLUNG_DS);
    report_->addPipeline(QStringLiteral("Daten"), a.Rech_ds);
    report_->addPipeline(QStringLiteral("Eigentuemer"), a.BesitzerBrief_ds);
    report_->addPipeline(QStringLiteral("Etikett"), a.ETIKETT_DS);
    report_->setDesignerCaption(QStringLiteral("Hegemark"));
    report_->setDesignerSize(QSize(600, 400));
    // The ballot is the report's own design until a template replaces it.
    try {
        report_->setLayout(report::builtinLayout(QStringLiteral("Stimmzettel.rtm")));
    } catch (const report::Error&) {
    }
}

Prints::~Prints() = default;

// Brief and Briefe share one template; they differ only in the narrowing that Prepared applies.
QString Prints::templateName(Print p)
{
    switch (p) {
    case Print::Protokoll: return QStringLiteral("VersProtokoll.rtm");
    case Print::Detail: return QStringLiteral("VersDetail.rtm");
    case Print::Brief:
    case Print::Briefe: return QStringLiteral("Anschreiben.rtm");
    case Print::Etikett2x8: return QStringLiteral("ET2x8.rtm");
    case Print::Etikett3x5: return QStringLiteral("ET3x5.rtm");
    case Print::Stimmzettel: return QStringLiteral("Stimmzettel.rtm");
    case Print::Ansicht: break;
    }
    return QStringLiteral("VersAnsicht.rtm");
}

// The fallback is used only when it is set and the primary file does not exist; it is not itself
// checked. For example, with the primary file missing and the fallback "D:/drv", the result is
// "D:/drv/Stimmzettel.rtm", and loading that reports the error.
QString Prints::templateFile(Print p) const
{
    const QString folder = folder_.isEmpty() ? records::globals().ProgramFolder : folder_;
    const QString file = QDir(folder).filePath(templateName(p));
    if (!fallback_.isEmpty() && !QFileInfo::exists(file))
        return QDir(fallback_).filePath(templateName(p));
    return file;
}

// Only the letter to one owner and the single ballot need a current owner. The owner list must be
// open and non-empty, and not at both eof and bof.
bool Prints::canPrint(Print p) const
{
    if (p != Print::Brief && !(p == Print::Stimmzettel && ballotMode == BallotMode::Einzeln))
        return true;
    db::Table& BB = *a_.BesitzerBrief_tt;
    return BB.isActive() && !BB.isEmpty() && !(BB.eof() && BB.bof());
}

// Prepared is built before the template loads, so its destructor restores filters and views even
// when loadFromFile throws. The ballot device is set after loading, so it replaces the device
// stored in the template.
template <class Run>
auto Prints::run(Print p, Run&& body)
{
    Prepared prepared(*this, p, false);
    report_->loadFromFile(templateFile(p));
    if (p == Print::Stimmzettel)
        report_->setDevice(ballotPreview ? QStringLiteral("Screen") : QStringLiteral("Printer"));
    return body();
}

// When canPrint fails, nothing is prepared or loaded.
bool Prints::print(Print p)
{
    if (!canPrint(p))
        return false;
    return run(p, [this] { return report_->print(); });
}

// A build that fails or has no rows returns 0 and writes no file; otherwise the document is saved
// and its page count is returned.
int Prints::printToFile(Print p, const QString& file)
{
    if (!canPrint(p))
        return 0;
    return run(p, [&] {
        report::Document doc;
        if (!report_->build(&doc) || doc.rows == 0)
            return 0;
        report::Report::saveDocument(doc, file);
        return doc.pageCount();
    });
}

// designing is true, so no present-only or owner narrowing applies and the designer sees all rows.
// The template file name is set so that the designer saves back to the file it loaded.
void Prints::design(Print p, QWidget* parent)
{
    Prepared prepared(*this, p, true);
    report_->loadFromFile(templateFile(p));
    report_->setTemplateFileName(templateFile(p));
    report_->design(parent);
}

} // namespace assembly
