/*
 * Converts the owners' account numbers and bank codes into IBAN and BIC. run asks two questions,
 * calls convert and reports the result. convert walks the owner table in one transaction under a
 * WalkGuard, which detaches the grid and restores the table's position afterwards. BICs are looked
 * up per bank code with bicFor in the bank directory and cached for the walk. registerIbanOpener
 * hooks run to the main form's opener.
 */
#include "payout/ibanconvert.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "payout/iban.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "ui/progress.h"

#include <QHash>

namespace payout {

const char* const kIbanQuestion = "IBAN und BIC jetzt aus Konto-Nr. und Bankleitzahl erstellen ?";
const char* const kIbanOverwriteQuestion = "Sollen bestehende IBAN und/oder BIC überschrieben werden ?";
const char* const kIbanDone =
    "Die Bankverbindung ( Konto-Nr und BLZ ) sind in das SEPA Format ( IBAN und BIC ) überführt worden";
const char* const kNoBic = "kein Eintrag";

namespace {

// The owner grid follows the table again and the table stands where it stood, whatever
// ended the walk.
class WalkGuard {
public:
    // The bookmark is taken on construction, so the destructor returns to the record that was
    // current before the walk. Detaching keeps the grid from following every record move.
    WalkGuard(db::Table& owners, db::DataSource* grid)
        : owners_(owners), grid_(grid), mark_(owners.bookmark())
    {
        if (grid_)
            grid_->detach();
    }
    // Cancels an edit left open when an error hits between edit and post, then goes back to the
    // bookmark. A negative bookmark or a failed jump falls back to the first record. Errors are
    // swallowed, because this destructor can run during unwinding, where a second exception would
    // terminate the program.
    ~WalkGuard()
    {
        try {
            if (owners_.isEditing())
                owners_.cancel();
            if (mark_ < 0 || !owners_.gotoBookmark(mark_))
                owners_.first();
        } catch (...) {
            // The table is read again when the grid attaches.
        }
        // Attaching sits outside the try, so the grid is attached again even when restoring the
        // position failed.
        if (grid_)
            grid_->attach();
    }

private:
    db::Table& owners_;
    db::DataSource* grid_;
    qint64 mark_;
};

} // namespace

QString IbanConversion::bicFor(const QString& blz)
{
    db::Table& dir = *dm_.BLZ_TT;
    if (!dir.isActive())
        dir.open();
    // The index is switched only when it differs, compared case-insensitively, because findKey
    // searches on the current index.
    if (dir.indexName().compare(QLatin1String("BLZ"), Qt::CaseInsensitive) != 0)
        dir.setIndexName(QStringLiteral("BLZ"));
    // An unknown bank code yields the placeholder text, which convert counts as noBic.
    if (!dir.findKey(blz))
        return QString::fromUtf8(kNoBic);
    return dir.fieldByName(QStringLiteral("BIC")).asString().trimmed();
}

IbanConversionResult IbanConversion::convert(bool overwrite, ui::Progress& progress)
{
    IbanConversionResult r;
    r.started = true;
    r.overwrite = overwrite;
    db::Table& owners = *dm_.BESITZER_TT;
    if (!owners.isActive())
        owners.open();
    owners.checkBrowseMode();

    // The record count serves as the progress maximum, and every walked owner is one step.
    const qint64 total = owners.recordCount();
    ui::ProgressScope scope(progress, QStringLiteral("IBAN und BIC werden erstellt …"), total);
    QHash<QString, QString> bics; // bank code -> BIC, each looked up once
    {
        // The guard is created before the transaction and locals are destroyed in reverse order,
        // so the transaction is ended before the guard cancels edits and moves back.
        WalkGuard guard(owners, dm_.BESITZER_DS);
        db::Transaction tx(dm_.connection());
        db::Field& id = owners.fieldByName(QStringLiteral("IDBesitzer"));
        db::Field& konto = owners.fieldByName(QStringLiteral("Konto"));
        db::Field& blz = owners.fieldByName(QStringLiteral("Blz"));
        db::Field& iban = owners.fieldByName(QStringLiteral("IBAN"));
        db::Field& bic = owners.fieldByName(QStringLiteral("BIC"));
        QString& lastIban = records::globals().LastIban;
        for (owners.first(); !owners.eof(); owners.next()) {
            // Skipped and bad owners are counted too. A stop leaves the loop by an exception, so
            // commit is never reached.
            progress.stepOrCancel(++r.owners);
            const QString k = konto.asString();
            const QString b = blz.asString();
            // An owner is skipped when the account or bank code is missing, or when an IBAN exists
            // and overwriting was declined.
            if (k.isEmpty() || b.isEmpty() || (!overwrite && !iban.asString().isEmpty())) {
                ++r.skipped;
                continue;
            }
            // The global LastIban takes every result, including the empty one for an invalid bank
            // connection.
            lastIban = CreateIBAN(k, b);
            if (lastIban.isEmpty()) {
                // Not a German bank connection (a letter, a fraction, the exponent form
                // of a long number, another length, 0): the owner keeps what he has.
                ++r.bad;
                r.badOwners << id.asString();
                continue;
            }
            // With 100 owners at one bank, the directory is searched once. The placeholder result
            // is cached like a real BIC.
            auto it = bics.constFind(b);
            if (it == bics.constEnd())
                it = bics.insert(b, bicFor(b));
            owners.edit();
            iban.setAsString(lastIban);
            bic.setAsString(*it);
            owners.post();
            ++r.converted;
            // An owner still counts as converted when only the placeholder BIC was written.
            if (*it == QLatin1String(kNoBic))
                ++r.noBic;
        }
        // Commit happens only after the whole walk, so the changes are stored all together or not
        // at all.
        tx.commit();
    }
    return r;
}

IbanConversionResult IbanConversion::run(ui::Progress& progress)
{
    ui::Dialogs& d = ui::dialogs();
    // If the first question is not answered with yes, a default result with started false is
    // returned and nothing is touched.
    if (!d.questionNo(QString::fromUtf8(kIbanQuestion)))
        return {};
    // The answer to this question decides whether existing IBANs are rebuilt or kept.
    const bool overwrite = d.questionNo(QString::fromUtf8(kIbanOverwriteQuestion));
    IbanConversionResult r = convert(overwrite, progress);
    // The closing message is shown even when nothing was converted or some owners failed.
    d.info(QString::fromUtf8(kIbanDone));
    if (r.bad > 0) {
        // For example, with 25 bad owners the first 20 IDs are named, followed by " und 5
        // weitere".
        constexpr int kNamed = 20;
        QStringList named = r.badOwners.mid(0, kNamed);
        QString text = QStringLiteral("Bei %1 Eigentümer(n) ergeben Konto-Nr. und Bankleitzahl keine gültige "
                                      "deutsche IBAN; ihre Bankverbindung wurde nicht umgestellt:\n\n%2")
                           .arg(r.bad)
                           .arg(named.join(QStringLiteral(", ")));
        if (r.bad > kNamed)
            text += QStringLiteral(" und %1 weitere").arg(r.bad - kNamed);
        d.warning(text);
    }
    return r;
}

void registerIbanOpener(records::THauptForm& haupt)
{
    records::DataModule* dm = &haupt.dm();
    // The opener's string argument is ignored. Each call builds a fresh progress dialog and
    // conversion on the captured data module.
    haupt.setOpener(QStringLiteral("IbanUmstellung"), [dm](const QString&) {
        ui::DialogProgress progress;
        IbanConversion(*dm).run(progress);
    });
}

} // namespace payout
