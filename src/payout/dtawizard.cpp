/*
 * Drives a four-page payout wizard and writes either a DTAUS file or a SEPA XML file, depending on
 * the single settings record in Stamm. Page 1 marks cooperatives as chosen in Jagd and DTAJagd,
 * and FormActivate clears that choice first. Page 2 edits the payer data and options held in
 * Stamm. next2 runs the payment computation into Zahlung and ZahlFehler, and next3 sums the
 * payments for the summary page. create checks everything before asking for a file, writes the
 * file, stores the totals in Stamm, prints the chosen sheets and offers to book carried credits
 * through bookCredits.
 */
#include "payout/dtawizard.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "payout/dtaus.h"
#include "payout/rounding.h"
#include "payout/sepa.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/password.h"
#include "report/dbpipeline.h"
#include "report/report.h"
#include "ui/dialogs.h"
#include "ui/collation.h"
#include "ui/hourglass.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

namespace payout {

namespace {

// Shown with the error text beneath it whenever writing either file fails.
const QString kFailed = QStringLiteral("Erstellung der DTA-Datei fehlgeschlagen !");

// Runs F and swallows any exception. It is used for clean-up inside catch blocks, where a second
// throw would propagate instead of the error being handled.
template <typename F>
void quietly(F&& f)
{
    try {
        f();
    } catch (...) {
    }
}

// Uses the working directory when no program folder is set, and always ends with a separator so
// that file names can be appended directly.
QString programFolder()
{
    QString f = records::globals().ProgramFolder;
    if (f.isEmpty())
        f = QDir::currentPath();
    if (!f.endsWith(u'/') && !f.endsWith(u'\\'))
        f += u'/';
    return f;
}

bool digitsOnly(const QString& s)
{
    // Static, so the pattern is built only once. The anchors make the whole text count, and an
    // empty text fails.
    static const QRegularExpression form(QStringLiteral("^[0-9]+$"));
    return form.match(s).hasMatch();
}

// A bank code the DTAUS file can carry: eight digits from 10000000 to 89999999.
bool dtausBankCode(const QString& text)
{
    // For example, "37040044" passes, "09999999" fails because it is below 10000000, and "3704004"
    // fails on its length.
    return text.size() == 8 && digitsOnly(text) && text.toLongLong() >= 10'000'000
        && text.toLongLong() < 90'000'000;
}

// An account of one to ten digits, not 0.
bool dtausAccount(const QString& text)
{
    // Leading zeros count toward the ten digits: "0000012345" passes, while "0" and "00" fail
    // because their value is 0.
    return !text.isEmpty() && text.size() <= 10 && digitsOnly(text) && text.toLongLong() > 0;
}

// Turns any exception into dialog text. It takes message() from the two project error types,
// what() from standard exceptions, and a fixed text otherwise.
QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const db::Error& x) {
        return x.message();
    } catch (const report::Error& x) {
        return x.message();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

// A payment to be made, as the files read it (payee order).
struct Row {
    // Kept so that createSepa can write the transliterated texts back to this exact row.
    qint64 rowid = 0;
    QString empfaenger;
    db::Money betrag;
    QString blz;
    QString konto;
    // The five DTAUS purpose lines, Zweck1 to Zweck5.
    QString zweck[5];
    QString iban;
    QString bic;
    QString sepaZweck;
};

// The payments to be made (amount other than 0), in the order of the payee index.
std::vector<Row> paymentsToMake(db::Connection& conn)
{
    std::vector<Row> rows;
    // rowid breaks ties between equal payee names, so the order is the same on every read.
    db::Statement st(conn, QStringLiteral(
        "SELECT rowid, \"Empfaenger\", \"Betrag\", \"BLZ\", \"Konto\", \"Zweck1\", \"Zweck2\", \"Zweck3\", "
        "\"Zweck4\", \"Zweck5\", \"IBAN\", \"BIC\", \"SEPAZweck\" FROM \"Zahlung\" "
        "WHERE \"Betrag\" <> 0 ORDER BY \"Empfaenger\", rowid"));
    while (st.step()) {
        Row r;
        r.rowid = st.int64(0);
        r.empfaenger = st.text(1);
        r.betrag = db::Money::fromRaw(st.fieldValue(2, db::FieldType::Money).toLongLong());
        // Bank code and account are read as floating values and turned into digit text by
        // plainNumber; the null flag is passed along so that null is not shown as 0.
        r.blz = plainNumber(st.isNull(3) ? 0 : st.fieldValue(3, db::FieldType::Float).toDouble(), st.isNull(3));
        r.konto = plainNumber(st.isNull(4) ? 0 : st.fieldValue(4, db::FieldType::Float).toDouble(), st.isNull(4));
        for (int i = 0; i < 5; ++i)
            r.zweck[i] = st.text(5 + i);
        r.iban = st.text(10);
        r.bic = st.text(11);
        r.sepaZweck = st.text(12);
        rows.push_back(std::move(r));
    }
    return rows;
}

QString who(const Row& r, int number)
{
    // A payment without a payee name is named by its place in the run, counted from 1.
    return r.empfaenger.trimmed().isEmpty() ? QStringLiteral("Zahlung %1 (ohne Empfänger)").arg(number)
                                            : QStringLiteral("Empfänger %1").arg(r.empfaenger);
}

// Everything in a DTAUS run that the writer would drop or the bank refuse.
QStringList dtausProblems(const QString& payerName, const QString& payerBlz, const QString& payerKonto,
                          const std::vector<Row>& rows)
{
    QStringList out;
    if (payerName.trimmed().isEmpty())
        out << QStringLiteral("Auftraggeber: Name fehlt");
    if (!dtausBankCode(payerBlz))
        out << QStringLiteral("Auftraggeber: Bankleitzahl \"%1\" ist keine achtstellige Bankleitzahl "
                              "von 10000000 bis 89999999")
                   .arg(payerBlz);
    if (!dtausAccount(payerKonto))
        out << QStringLiteral("Auftraggeber: Konto-Nr \"%1\" ist keine Kontonummer von 1 bis 10 Ziffern")
                   .arg(payerKonto);
    // A file without a single payment is only a header and trailer: the bank rejects it.
    if (rows.empty())
        out << QStringLiteral("Es ist keine Zahlung auszuführen");
    // n counts every row, so the number in a message matches the row's place in payee order.
    int n = 0;
    for (const Row& r : rows) {
        const QString w = who(r, ++n);
        if (r.empfaenger.trimmed().isEmpty())
            out << QStringLiteral("%1: Name fehlt").arg(w);
        if (!dtausBankCode(r.blz))
            out << QStringLiteral("%1: Bankleitzahl \"%2\" ist in einer DTA-Datei nicht möglich").arg(w, r.blz);
        if (!dtausAccount(r.konto))
            out << QStringLiteral("%1: Konto-Nr \"%2\" ist in einer DTA-Datei nicht möglich").arg(w, r.konto);
        // Rounding to whole cents (half to even) comes before the checks. A positive amount that
        // rounds to 0 cents is therefore reported as under 0,01 EUR, and raw < 0 catches negative
        // amounts.
        const int64_t cents = centsHalfEven(r.betrag);
        if (r.betrag.raw < 0 || cents < 1)
            out << QStringLiteral("%1: Betrag unter 0,01 EUR").arg(w);
        else if (cents > 99'999'999'999)
            out << QStringLiteral("%1: Betrag über 999.999.999,99 EUR").arg(w);
    }
    return out;
}

// Runs F in the settings record's edit state and posts it.
template <typename F>
void editPost(db::Table& t, F&& f)
{
    // An empty table gets a new record, a record in browse mode is put into edit, and a record
    // already being edited is kept. post always follows F, so all of F's field changes are saved
    // together.
    if (t.isEmpty())
        t.append();
    else if (!t.isEditing())
        t.edit();
    f();
    t.post();
}

} // namespace

// ---------------------------------------------------------------- credit booking

int bookCredits(db::Connection& conn, bool mitfuehren, bool beruecksichtigen)
{
    // Counts only owners that were actually updated. A payment whose owner key matches no Besitzer
    // row adds nothing, because sqlite3_changes then reports 0.
    int booked = 0;
    // All updates share one transaction, and commit comes only after the loop. An exception part
    // way through therefore leaves nothing committed by this function.
    db::Transaction tx(conn);
    db::Statement rows(conn, QStringLiteral(
        "SELECT \"IDBesitzer\", \"GuthabenAlt\", \"GuthabenNeu\" FROM \"Zahlung\" ORDER BY \"Empfaenger\", rowid"));
    // The owner a key search finds: the first row of the key.
    db::Statement update(conn, QStringLiteral(
        "UPDATE \"Besitzer\" SET \"Guthaben\" = ?1 WHERE rowid = "
        "(SELECT rowid FROM \"Besitzer\" WHERE \"IDBesitzer\" = ?2 ORDER BY rowid LIMIT 1)"));
    while (rows.step()) {
        const auto money = [&](int c) {
            return rows.isNull(c) ? db::Money()
                                  : db::Money::fromRaw(rows.fieldValue(c, db::FieldType::Money).toLongLong());
        };
        const db::Money alt = money(1);
        const db::Money neu = money(2);
        // With carrying on and consideration off, the old credit is added: 5,00 old and 3,20 new
        // give 8,20. In every other case the balance becomes the new credit alone.
        const db::Money credit = (mitfuehren && !beruecksichtigen) ? alt + neu : neu;
        // Reset before rebinding, so the one prepared UPDATE runs once for each payment row.
        update.reset();
        update.bindInt64(1, credit.raw);
        update.bindText(2, rows.text(0));
        update.run();
        // Reports the rows changed by the most recent statement on this connection, which is the
        // UPDATE just run.
        if (sqlite3_changes(conn.handle()) > 0)
            ++booked;
    }
    tx.commit();
    // Sent after the commit, so that open views of Besitzer reload the balances written by direct
    // SQL.
    conn.notifyChanged(QStringLiteral("Besitzer"));
    return booked;
}

// ---------------------------------------------------------------- the wizard

DtaWizard::DtaWizard(records::DataModule& dm, QObject* parent) : QObject(parent), dm_(dm)
{
    // Every Table and DataSource is created with the wizard as its parent. The index names set
    // below give the order that the payment and chosen-cooperative tables are walked in.
    db::Connection* c = &dm.connection();
    auto table = [&](const char* name, const QString& tableName) {
        auto* t = new db::Table(c, tableName, this);
        t->setObjectName(QString::fromLatin1(name));
        return t;
    };
    Jagd_tt = table("Jagd_tt", QStringLiteral("Jagd"));
    DTAJagd_tt = table("DTAJagd_tt", QStringLiteral("DTAJagd"));
    DTAJagd_tt->setIndexName(QStringLiteral("IDJAGD"));
    STAMM_TT = table("STAMM_TT", QStringLiteral("Stamm"));
    Zahlung_tt = table("Zahlung_tt", QStringLiteral("Zahlung"));
    Zahlung_tt->setIndexName(QStringLiteral("EMPFAENGER"));
    ZahlFehler_tt = table("ZahlFehler_tt", QStringLiteral("ZahlFehler"));
    ZahlFehler_tt->setIndexName(QStringLiteral("EMPFAENGER"));
    Jagd_ds = new db::DataSource(Jagd_tt, this);
    DTAJagd_ds = new db::DataSource(DTAJagd_tt, this);
    STAMM_DS = new db::DataSource(STAMM_TT, this);
    Zahlung_ds = new db::DataSource(Zahlung_tt, this);
    ZahlFehler_ds = new db::DataSource(ZahlFehler_tt, this);
    heading_ = QStringLiteral("Schritt 1: Auswahl einer/mehrere Jagdgenossenschaften");
}

DtaWizard::~DtaWizard() = default;

QDateTime DtaWizard::clock() const
{
    // When now is set it supplies the time for both file types; otherwise the system clock is
    // used.
    return now ? now() : QDateTime::currentDateTime();
}

bool DtaWizard::isSepa() const
{
    // Only the exact text "SEPA Datei" selects SEPA. A closed or empty settings table means DTAUS.
    return STAMM_TT->isActive() && !STAMM_TT->isEmpty()
        && STAMM_TT->fieldByName(QStringLiteral("SEPADatei")).asString() == QLatin1String("SEPA Datei");
}

TypeCaptions DtaWizard::captionsFor(bool sepa)
{
    // Seven texts for each mode, returned in the same order for both.
    if (sepa)
        return {QStringLiteral("IBAN"), QStringLiteral("IBAN"), QStringLiteral("BIC"), QStringLiteral("BIC"),
                QStringLiteral("SEPA Einstellung"), QStringLiteral("IBAN"), QStringLiteral("SEPA Datei erstellen")};
    return {QStringLiteral("Konto-Nr"), QStringLiteral("Konto"), QStringLiteral("Bankleitzahl"),
            QStringLiteral("Blz"), QStringLiteral("  DTA - Erstellung "), QStringLiteral("Kontro"),
            QStringLiteral("DTA - Datei erstellen")};
}

TypeCaptions DtaWizard::captions() const
{
    return captionsFor(isSepa());
}

void DtaWizard::setPage(int page, const QString& heading)
{
    page_ = page;
    // A null heading keeps the current one, as next3 relies on. An empty but non-null string would
    // replace it.
    if (!heading.isNull())
        heading_ = heading;
    emit changed();
}

QString DtaWizard::stepTwoHeading() const
{
    return isSepa() ? QStringLiteral("Schritt 2: Auftraggeberdaten und SEPA Optionen bearbeiten")
                    : QStringLiteral("Schritt 2: Auftraggeberdaten und DTA Optionen bearbeiten");
}

void DtaWizard::postSettings()
{
    // Saves a pending edit of the settings record, so that readers after this point see the typed
    // values.
    if (STAMM_TT->isEditing())
        STAMM_TT->post();
}

void DtaWizard::clearPaymentFilter()
{
    Zahlung_tt->setFilter(QString());
    Zahlung_tt->setFiltered(false);
}

void DtaWizard::FormActivate()
{
    // Calls checkBrowseMode on each shared table that exists and is open, before the selection is
    // reset.
    for (db::Dataset* ds : {static_cast<db::Dataset*>(dm_.BESITZER_TT), static_cast<db::Dataset*>(dm_.JAGD_TT),
                            static_cast<db::Dataset*>(dm_.FLUR_TT), static_cast<db::Dataset*>(dm_.FLURBESITZER_TT)})
        if (ds && ds->isActive())
            ds->checkBrowseMode();
    // Marks the lease calculation as due, so the next step from page 2 to page 3 runs it.
    LeaseRecalcPending = QStringLiteral("J");
    resetSelection();
    if (!STAMM_TT->isActive())
        STAMM_TT->open();
    // A negative minimum would hold nothing back: refused as it is typed.
    (*STAMM_TT)[QStringLiteral("Mindesbetrag")].onValidate = [](db::Field& f) {
        if (!f.isNull() && f.asFloat() < 0)
            throw db::Error(db::ErrorCode::BadValue, QStringLiteral("Der Mindestbetrag darf nicht negativ sein."));
    };
    // Ensures the single settings record exists, so later field reads and editPost calls always
    // have a record.
    if (STAMM_TT->isEmpty()) {
        STAMM_TT->append();
        STAMM_TT->post();
    }
    setPage(1, QStringLiteral("Schritt 1: Auswahl einer/mehrere Jagdgenossenschaften"));
}

void DtaWizard::FormClose()
{
    postSettings();
    Jagd_tt->close();
}

void DtaWizard::resetSelection()
{
    db::Connection& conn = dm_.connection();
    {
        db::Transaction tx(conn);
        // IS NOT 'N' also matches NULL, so every cooperative ends up unchosen. The mark and the
        // chosen list are reset together in one transaction.
        conn.exec(QStringLiteral("UPDATE \"Jagd\" SET \"DTA\" = 'N' WHERE \"DTA\" IS NOT 'N'"));
        conn.exec(QStringLiteral("DELETE FROM \"DTAJagd\""));
        tx.commit();
    }
    conn.notifyChanged(QStringLiteral("Jagd"));
    conn.notifyChanged(QStringLiteral("DTAJagd"));
    if (!Jagd_tt->isActive())
        Jagd_tt->open();
    // Shows only cooperatives that are not yet chosen. chooseCurrent sets DTA to J, so a chosen
    // cooperative drops out of this list after the refresh.
    Jagd_tt->setFilter(QStringLiteral("DTA=\"N\""));
    Jagd_tt->setFiltered(true);
    Jagd_tt->refresh();
    Jagd_tt->first();
    if (!DTAJagd_tt->isActive())
        DTAJagd_tt->open();
    DTAJagd_tt->refresh();
    if (dm_.JAGD_TT && dm_.JAGD_TT->isActive())
        dm_.JAGD_TT->refresh();
}

bool DtaWizard::chooseCurrent()
{
    if (!Jagd_tt->isActive() || Jagd_tt->isEmpty())
        return false;
    const QString id = Jagd_tt->fieldByName(QStringLiteral("IDJagd")).asString();
    const QString name = Jagd_tt->fieldByName(QStringLiteral("Name")).asString();
    const QString auftraggeber = Jagd_tt->fieldByName(QStringLiteral("Auftraggeber")).asString();
    const db::Field& blz = Jagd_tt->fieldByName(QStringLiteral("Blz"));
    // A null bank code is passed to plainNumber with its null flag rather than as the number 0.
    const QString blzText = plainNumber(blz.isNull() ? 0 : blz.asFloat(), blz.isNull());
    const QString konto = Jagd_tt->fieldByName(QStringLiteral("Konto")).asString();
    const QString iban = Jagd_tt->fieldByName(QStringLiteral("IBAN")).asString().trimmed();
    const QString bic = Jagd_tt->fieldByName(QStringLiteral("BIC")).asString().trimmed();

    // The list entry, the payer data and the DTA mark are written in one transaction. On any
    // failure, open edits are cancelled, nothing is committed, and the error goes to the caller.
    db::Transaction tx(dm_.connection());
    try {
        DTAJagd_tt->append();
        DTAJagd_tt->fieldByName(QStringLiteral("IDJagd")).setAsString(id);
        DTAJagd_tt->fieldByName(QStringLiteral("Name")).setAsString(name);
        DTAJagd_tt->post();
        // The last cooperative chosen gives the payer data. IBAN and BIC come with it when it
        // has them, else the settings' stay (a run must never pay from another cooperative's IBAN
        // under this one's name when this one has its own).
        editPost(*STAMM_TT, [&] {
            if (!iban.isEmpty())
                (*STAMM_TT)[QStringLiteral("IBAN")].setAsString(iban);
            if (!bic.isEmpty())
                (*STAMM_TT)[QStringLiteral("BIC")].setAsString(bic);
            (*STAMM_TT)[QStringLiteral("Konto")].setAsString(konto);
            (*STAMM_TT)[QStringLiteral("Blz")].setAsString(blzText);
            (*STAMM_TT)[QStringLiteral("Name")].setAsString(auftraggeber.isEmpty() ? name : auftraggeber);
        });
        Jagd_tt->edit();
        Jagd_tt->fieldByName(QStringLiteral("DTA")).setAsString(QStringLiteral("J"));
        Jagd_tt->post();
        tx.commit();
    } catch (...) {
        for (db::Dataset* ds : {static_cast<db::Dataset*>(DTAJagd_tt), static_cast<db::Dataset*>(STAMM_TT),
                                static_cast<db::Dataset*>(Jagd_tt)})
            quietly([ds] {
                if (ds->isEditing())
                    ds->cancel();
            });
        throw;
    }
    // Refreshed after the commit; Jagd_tt's filter then hides the cooperative just chosen.
    for (db::Dataset* ds : {static_cast<db::Dataset*>(DTAJagd_tt), static_cast<db::Dataset*>(STAMM_TT),
                            static_cast<db::Dataset*>(Jagd_tt)})
        ds->refresh();
    return true;
}

bool DtaWizard::chooseKey(const QString& key)
{
    // locate moves Jagd_tt onto the key's record, which chooseCurrent then reads. An unknown key
    // changes nothing.
    if (!Jagd_tt->isActive() || !Jagd_tt->locate(QStringLiteral("IDJagd"), key))
        return false;
    return chooseCurrent();
}

bool DtaWizard::next1()
{
    if (DTAJagd_tt->isEmpty()) {
        ui::dialogs().info(QStringLiteral("Bitte treffen Sie eine Auswahl !"));
        return false;
    }
    setPage(2, stepTwoHeading());
    return true;
}

void DtaWizard::back2()
{
    clearPaymentFilter();
    setPage(1, QStringLiteral("Schritt 1: Auswahl einer/mehrere Jagdgenossenschaften"));
}

bool DtaWizard::next2()
{
    // Posted before PaymentOptions::from reads Stamm. Invalid option values then stop the wizard
    // on page 2 with the message.
    postSettings();
    PaymentOptions options;
    try {
        options = PaymentOptions::from(*STAMM_TT);
    } catch (const db::Error& e) {
        ui::dialogs().info(e.message());
        return false;
    }

    // Detached so that the grid does not follow the table while the computation rewrites Zahlung.
    Zahlung_ds->detach();
    setPage(3, QStringLiteral("Schritt 3: Zaqhlungsdatensätze prüfen"));
    try {
        // The lease calculation runs only when the flag is J. If it throws, the flag stays J, so
        // the next attempt runs it again.
        if (LeaseRecalcPending == QLatin1String("J"))
            dm_.Pachtberechnen();
        LeaseRecalcPending = QStringLiteral("N");
        ui::Hourglass hourglass;
        computed_ = PaymentComputation(dm_.connection()).run(options);
    } catch (...) {
        // Nothing of the payments was written: page 2 again, the lists as they were.
        quietly([&] { showPayments(); });
        Zahlung_ds->attach();
        setPage(2, stepTwoHeading());
        throw;
    }
    showPayments();
    // The grid shows only payments whose amount is not 0; back2 and back3 remove this filter
    // again.
    Zahlung_tt->setFilter(QStringLiteral("Betrag<>0"));
    Zahlung_tt->setFiltered(true);
    Zahlung_tt->first();
    Zahlung_ds->attach();
    if (computed_.failed > 0)
        ui::dialogs().warning(failedPaymentsText(computed_.failed));
    emit changed();
    return true;
}

void DtaWizard::showPayments()
{
    for (db::Table* t : {Zahlung_tt, ZahlFehler_tt}) {
        if (!t->isActive())
            t->open();
        t->refresh();
        t->first();
    }
}

void DtaWizard::back3()
{
    clearPaymentFilter();
    setPage(2, stepTwoHeading());
}

void DtaWizard::next3()
{
    // The null heading keeps the step 3 heading.
    setPage(4, QString());
    db::Money sum;
    int count = 0;
    {
        // Sum and count are read with SQL over every nonzero payment, so neither the grid filter
        // nor the grid position affects them.
        db::Statement st(dm_.connection(),
                         QStringLiteral("SELECT \"Betrag\" FROM \"Zahlung\" WHERE \"Betrag\" <> 0"));
        while (st.step()) {
            sum += db::Money::fromRaw(st.fieldValue(0, db::FieldType::Money).toLongLong());
            ++count;
        }
    }
    // The payer's bank by its bank code; none found: no name.
    QString bank;
    db::Table& banks = *dm_.Bank_tt;
    bool isNumber = false;
    // The bank code text becomes a number for the key search. Text that is not a number leaves the
    // bank name empty.
    const double code = (*STAMM_TT)[QStringLiteral("Blz")].asString().toDouble(&isNumber);
    if (isNumber) {
        if (!banks.isActive())
            banks.open();
        // The index is switched only when it is not already BLZ, ignoring case.
        if (banks.indexFields().join(u';').compare(QLatin1String("BLZ"), Qt::CaseInsensitive) != 0)
            banks.setIndexName(QStringLiteral("BLZ"));
        if (banks.findKey(code))
            bank = banks.fieldByName(QStringLiteral("Bank")).asString();
    }
    editPost(*STAMM_TT, [&] {
        (*STAMM_TT)[QStringLiteral("DTABetrag")].setAsMoney(sum);
        (*STAMM_TT)[QStringLiteral("DTAAnzahl")].setAsInteger(count);
        (*STAMM_TT)[QStringLiteral("Bank")].setAsString(bank);
    });
    emit changed();
}

void DtaWizard::back4()
{
    setPage(3, QStringLiteral("Schritt 3: Datensätze prüfen"));
}

std::unique_ptr<db::Query> DtaWizard::exportQuery() const
{
    auto q = std::make_unique<db::Query>(&dm_.connection());
    // One row for each owner that has a failed payment, with the owner's columns and the failure's
    // columns.
    q->setSql(QStringLiteral("SELECT *\nFROM besitzer,zahlfehler\nWHERE zahlfehler.idbesitzer=besitzer.idbesitzer;"));
    return q;
}

void DtaWizard::printList(bool failed)
{
    const bool sepa = isSepa();
    // Four report templates are possible: SEPA or DTA, each with a full list or a failure list.
    const QString name = failed ? (sepa ? QStringLiteral("SEPAAnsichtFehler.rtm") : QStringLiteral("DTAAnsichtFehler.rtm"))
                                : (sepa ? QStringLiteral("SEPAAnsicht.rtm") : QStringLiteral("DTAAnsicht.rtm"));
    report::Report r;
    r.setConnection(&dm_.connection());
    r.addPipeline(QStringLiteral("Zahlung"), static_cast<db::Dataset*>(Zahlung_tt));
    r.addPipeline(QStringLiteral("ZahlFehler"), static_cast<db::Dataset*>(ZahlFehler_tt));
    r.addPipeline(QStringLiteral("Stamm"), static_cast<db::Dataset*>(STAMM_TT))->hideFields(records::passwordFields(QStringLiteral("Stamm")));
    r.loadFromFile(programFolder() + name);
    r.setDevice(QStringLiteral("Screen"));
    r.print();
}

QString DtaWizard::bookingQuestion()
{
    // Separates the three paragraphs of the question.
    const QString sep = QStringLiteral("\n\r\n\r");
    return QStringLiteral("Sie haben die Option \"Beträge kleiner Mindesbetrag als Guthaben mitführen\" bzw. "
                          "\"Mitgeführte Guthabenbeträge berücksichtigen\" aktiviert. Diese Beträge müssen noch "
                          "verbucht werden. ")
        + sep
        + QStringLiteral("Wählen Sie JA (YES), wenn Sie die DTA-Erstellung abschliessen wollen. In diesem Fall "
                         "werden die Guthaben verbucht. ")
        + sep
        + QStringLiteral("Wählen Sie NEIN (NO), wenn dies nur ein Test war. In diesem Fall werden die Guthaben  "
                         "n i c h t  verbucht. ");
}

FileOutcome DtaWizard::create()
{
    return isSepa() ? createSepa() : createDtaus();
}

// Prints to screen when pdf is empty, otherwise to that PDF file, which is added to out.pdfs only
// when print reports success. Any error is recorded in out.printErrors and shown, never thrown, so
// a failed print leaves the written file in place.
void DtaWizard::printRun(const QString& templateName, const QString& pdf, const QString& what, FileOutcome& out)
{
    try {
        report::Report r;
        r.setConnection(&dm_.connection());
        r.addPipeline(QStringLiteral("Zahlung"), static_cast<db::Dataset*>(Zahlung_tt));
        r.addPipeline(QStringLiteral("Stamm"), static_cast<db::Dataset*>(STAMM_TT))->hideFields(records::passwordFields(QStringLiteral("Stamm")));
        r.loadFromFile(programFolder() + templateName);
        if (pdf.isEmpty()) {
            r.setDevice(QStringLiteral("Screen"));
            r.print();
        } else {
            r.setDevice(QStringLiteral("PDFFile"));
            r.setPdfFileName(pdf);
            if (r.print())
                out.pdfs << pdf;
        }
    } catch (...) {
        const QString text = QStringLiteral("%1 konnte nicht gedruckt werden:\n%2").arg(what, errorText(std::current_exception()));
        out.printErrors << text;
        ui::dialogs().warning(text);
    }
}

void DtaWizard::offerBooking(FileOutcome& out)
{
    const bool carry = (*STAMM_TT)[QStringLiteral("MindesbetragMitfuehren")].asBoolean();
    const bool use = (*STAMM_TT)[QStringLiteral("MindestbetragBeruecksichtigen")].asBoolean();
    if (!carry && !use)
        return;
    // Set before asking, so it is true even when the user answers no.
    out.bookingAsked = true;
    if (!ui::dialogs().questionNo(bookingQuestion()))
        return;
    db::Table* owners = dm_.BESITZER_TT;
    // The owner grid is detached while balances are rewritten. On failure it is attached again
    // before the error is passed on.
    dm_.BESITZER_DS->detach();
    try {
        ui::Hourglass hourglass;
        out.bookedOwners = bookCredits(dm_.connection(), carry, use);
        out.booked = true;
    } catch (...) {
        dm_.BESITZER_DS->attach();
        throw;
    }
    // The owner list is left in key order, as the booking walked it.
    if (owners && owners->isActive()) {
        owners->checkBrowseMode();
        owners->setIndexName(QStringLiteral("IDBESITZER"));
        owners->refresh();
    }
    dm_.BESITZER_DS->attach();
}

FileOutcome DtaWizard::createDtaus()
{
    FileOutcome out;
    postSettings();
    const QDate today = clock().date();
    const QString payerName = (*STAMM_TT)[QStringLiteral("Name")].asString();
    const QString payerBlz = (*STAMM_TT)[QStringLiteral("Blz")].asString().trimmed();
    const QString payerKonto = (*STAMM_TT)[QStringLiteral("Konto")].asString().trimmed();
    const std::vector<Row> rows = paymentsToMake(dm_.connection());
    // All problems are gathered and shown together, before the save dialog and before any file is
    // written.
    if (const QStringList problems = dtausProblems(payerName, payerBlz, payerKonto, rows); !problems.isEmpty()) {
        out.refused = true;
        ui::dialogs().info(QStringLiteral("Die DTA-Datei wurde nicht erstellt. Bitte korrigieren Sie:\n")
                           + problems.join(u'\n'));
        return out;
    }

    TmpsDTAUS dtaus(programFolder());
    dtaus.Clear();
    dtaus.setKundendiskette(true);
    dtaus.setLastschriften(false);
    // payerBlz has already passed the eight-digit check, so toInt gives its exact value.
    dtaus.setBLZ(payerBlz.toInt());
    dtaus.setKontonummer(payerKonto);
    dtaus.setKundenname(payerName);
    dtaus.setErstellungsdatum(today);
    dtaus.setAusfuehrungstermin(today);

    const QString chosen = ui::dialogs().saveFile(QStringLiteral("Hegemark - DTA Erstellung"),
                                                  programFolder() + QStringLiteral("DTAUS1"),
                                                  QStringLiteral("DTAUS (DTA*.*);;Alle Dateien (*.*)"));
    if (chosen.isEmpty()) {
        out.cancelled = true;
        return out;
    }
    // Any PDFs are written next to the chosen file.
    const QString folder = QFileInfo(chosen).absolutePath() + u'/';

    // Running totals of bank codes and account numbers, stored in Stamm for the prints. For
    // example, codes 37040044 and 50010517 give 87050561.
    double sumBlz = 0;
    double sumKto = 0;
    try {
        ui::Hourglass hourglass;
        dtaus.setDateiname(chosen);
        for (const Row& r : rows) {
            dtaus.Append();
            tDTA_AktuellerDatensatz& d = dtaus.Datensatz();
            const int code = r.blz.toInt();
            sumBlz += code;
            d.BLZ = code;
            d.Kontonummer = r.konto;
            sumKto += r.konto.toDouble();
            d.Betrag = r.betrag;
            d.Textschluessel = 8;
            d.Kundennummer = 0;
            d.Empfaenger = r.empfaenger;
            QString purpose;
            // Non-empty purpose lines are each padded to 27 characters; empty ones are left out.
            for (const QString& z : r.zweck)
                if (!z.isEmpty())
                    purpose += z.leftJustified(27, u' ');
            d.Verwendungszweck = purpose;
            dtaus.Post();
            out.sum += r.betrag;
            ++out.count;
        }
        // Saved only after every record has been posted. On any exception out.failed is set and
        // Stamm keeps its previous file data.
        dtaus.Save();
    } catch (...) {
        out.failed = true;
        ui::dialogs().info(kFailed + u'\n' + errorText(std::current_exception()));
        return out;
    }
    out.file = chosen;
    // The prints read these: stored before them.
    editPost(*STAMM_TT, [&] {
        (*STAMM_TT)[QStringLiteral("Dateiname")].setAsString(chosen);
        (*STAMM_TT)[QStringLiteral("Summe_BLZ")].setAsFloat(sumBlz);
        (*STAMM_TT)[QStringLiteral("Summe_KTO")].setAsFloat(sumKto);
    });

    // Detached while the prints walk Zahlung, and attached again after both prints.
    Zahlung_ds->detach();
    if (printBegleit)
        printRun(QStringLiteral("DTABegleit.rtm"), printPdf ? folder + QStringLiteral("Begleitzettel.pdf") : QString(),
                 QStringLiteral("Der Begleitzettel"), out);
    if (printProtokoll)
        printRun(QStringLiteral("DTAProtokoll.rtm"), printPdf ? folder + QStringLiteral("Protokoll.pdf") : QString(),
                 QStringLiteral("Das Protokoll"), out);
    Zahlung_ds->attach();
    ui::dialogs().info(QStringLiteral("DTA - Datei erfolgreich erstellt !"));
    // Booking is offered only after the file has been written successfully.
    offerBooking(out);
    showPayments();
    return out;
}

FileOutcome DtaWizard::createSepa()
{
    FileOutcome out;
    if (showHint)
        showHint();
    postSettings();
    const QDateTime stamp = clock();
    db::Connection& conn = dm_.connection();

    // The rows are fixed first; their new texts are written afterwards by row, so that no
    // row is skipped or met twice while its payee changes.
    std::vector<Row> rows = paymentsToMake(conn);
    const QCollator coll = ui::germanCollator();
    std::vector<std::pair<QCollatorSortKey, size_t>> order;
    order.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        // The payee is cut to 27 characters and the purpose to 70 after transliteration. These cut
        // texts are what the file carries and what is written back.
        r.empfaenger = sepaTransliterate(r.empfaenger).left(27);
        r.sepaZweck = sepaTransliterate(r.sepaZweck).left(70);
        // Keys come from the German collator. Rows arrive in payee and rowid order, so the stable
        // sort keeps that order among names whose keys are equal.
        order.emplace_back(coll.sortKey(r.empfaenger), i);
    }
    // The file follows the payees as they are written, in German order as the grid shows them.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    {
        std::vector<Row> sorted;
        sorted.reserve(rows.size());
        for (const auto& o : order)
            sorted.push_back(std::move(rows[o.second]));
        rows = std::move(sorted);
    }
    SepaAuftrag auftrag;
    auftrag.name = (*STAMM_TT)[QStringLiteral("Name")].asString();
    auftrag.iban = (*STAMM_TT)[QStringLiteral("IBAN")].asString().trimmed();
    auftrag.bic = (*STAMM_TT)[QStringLiteral("BIC")].asString().trimmed();
    auftrag.erstellt = stamp;
    auftrag.ausfuehrung = stamp.date();
    for (const Row& r : rows)
        auftrag.zahlungen.push_back({r.empfaenger, r.iban.trimmed(), r.bic.trimmed(), r.betrag, r.sepaZweck});
    const SepaUeberweisung file(auftrag);
    // A non-empty refusal stops the run before any file dialog opens.
    if (const QString refusal = file.fehlermeldung(); !refusal.isEmpty()) {
        out.refused = true;
        ui::dialogs().info(refusal);
        return out;
    }

    const QString chosen = ui::dialogs().saveFile(QStringLiteral("Hegemark - SEPA Erstellung"), programFolder(),
                                                  QStringLiteral("SEPA XML Datei (*.XML);;Alle Dateien (*.*)"));
    if (chosen.isEmpty()) {
        out.cancelled = true;
        return out;
    }
    const QString fileName = sepaFileName(chosen);
    // Count and sum come from the built file, not from the rows.
    out.count = file.anzahl();
    out.sum = db::Money::fromCents(file.summeCents());

    Zahlung_ds->detach();
    try {
        ui::Hourglass hourglass;
        const QByteArray bytes = file.datei();
        // The write-back, the Stamm totals and the file save share one transaction. Commit comes
        // only after the save, so a failed save leaves the texts and totals uncommitted.
        db::Transaction tx(conn);
        // Most texts need no transliteration: a row whose texts stay as stored is not written.
        db::Statement write(conn, QStringLiteral(
            "UPDATE \"Zahlung\" SET \"Empfaenger\" = ?1, \"SEPAZweck\" = ?2 WHERE rowid = ?3 "
            "AND (\"Empfaenger\" IS NOT ?1 OR \"SEPAZweck\" IS NOT ?2)"));
        for (const Row& r : rows) {
            write.reset();
            write.bindText(1, r.empfaenger);
            write.bindText(2, r.sepaZweck);
            write.bindInt64(3, r.rowid);
            write.run();
        }
        editPost(*STAMM_TT, [&] {
            (*STAMM_TT)[QStringLiteral("Dateiname")].setAsString(fileName);
            (*STAMM_TT)[QStringLiteral("DTABetrag")].setAsMoney(out.sum);
            (*STAMM_TT)[QStringLiteral("DTAAnzahl")].setAsInteger(out.count);
        });
        SepaUeberweisung::speichern(fileName, bytes);
        tx.commit();
    } catch (...) {
        out.failed = true;
        // On failure the settings edit is cancelled and reloaded, views of Zahlung are notified,
        // and the grid is reattached before the message appears.
        quietly([&] {
            if (STAMM_TT->isEditing())
                STAMM_TT->cancel();
            STAMM_TT->refresh();
        });
        conn.notifyChanged(QStringLiteral("Zahlung"));
        quietly([&] { showPayments(); });
        Zahlung_ds->attach();
        ui::dialogs().info(kFailed + u'\n' + errorText(std::current_exception()));
        return out;
    }
    conn.notifyChanged(QStringLiteral("Zahlung"));
    STAMM_TT->refresh();
    showPayments();
    out.file = fileName;
    // The execution date is stored as yyyy-MM-dd text.
    records::globals().ExecutionDate = stamp.date().toString(QStringLiteral("yyyy-MM-dd"));

    const QString folder = programFolder();
    if (printBegleit)
        printRun(QStringLiteral("SEPAbegleit.rtm"), printPdf ? folder + QStringLiteral("SEPABegleit.pdf") : QString(),
                 QStringLiteral("Der Begleitzettel"), out);
    if (printProtokoll)
        printRun(QStringLiteral("SEPAProtokoll.rtm"), printPdf ? folder + QStringLiteral("Protokoll.pdf") : QString(),
                 QStringLiteral("Das Protokoll"), out);
    Zahlung_ds->attach();
    ui::dialogs().message(QStringLiteral("SEPA Überweisung mit Ausführungsdatum ")
                          + stamp.date().toString(QStringLiteral("dd.MM.yyyy"))
                          + QStringLiteral(" erstellt ! ( SEPA Version 2.7 - Gültig seit 04.November 2013 )"));
    // Booking follows only a successful file, as it does for DTAUS.
    offerBooking(out);
    showPayments();
    return out;
}

} // namespace payout
