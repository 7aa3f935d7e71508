#pragma once
// The payout wizard without its window: the choice of cooperatives, the four steps with
// their headings and guards, the payments (payment.h), the totals, and the DTAUS or SEPA
// file with its prints and the credit booking. The window (dtaform.h) shows its datasets
// and calls these steps; hegemark-run drives them headless.
#include "payout/payment.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace db {
class Connection;
class DataSource;
class Query;
class Table;
}
namespace records {
class DataModule;
}

namespace payout {

// Captions and fields that follow the file type (pages 2 and 4).
struct TypeCaptions {
    QString accountLabel;  // page 2: "Konto-Nr" / "IBAN"
    QString accountField;  // "Konto" / "IBAN"
    QString bankLabel;     // "Bankleitzahl" / "BIC"
    QString bankField;     // "Blz" / "BIC"
    QString group4;        // "  DTA - Erstellung " / "SEPA Einstellung"
    QString account4Label; // "Kontro" / "IBAN"
    QString createButton;  // "DTA - Datei erstellen" / "SEPA Datei erstellen"
};

// What the create button did.
struct FileOutcome {
    bool refused = false;    // values the bank would not take; nothing written
    bool cancelled = false;  // save dialog cancelled
    bool failed = false;     // the file could not be written
    QString file;            // the file written
    QStringList pdfs;        // PDF files written
    QStringList printErrors; // prints that failed (the file stands)
    int count = 0;           // payments in the file
    db::Money sum;           // their total
    bool bookingAsked = false;
    bool booked = false;
    int bookedOwners = 0;
};

// Books the credits of the last run into the owners (Guthaben), held-back payments included:
// with both options on, or only "credits taken into account", the credit becomes the run's
// new credit; with only "carried forward" the old credit plus the new one. One transaction;
// returns the owners booked (a payment whose owner is gone is passed over).
int bookCredits(db::Connection& conn, bool mitfuehren, bool beruecksichtigen);

class DtaWizard : public QObject {
    Q_OBJECT
public:
    explicit DtaWizard(records::DataModule& dm, QObject* parent = nullptr);
    ~DtaWizard() override;

    records::DataModule& dm() const { return dm_; }

    // The wizard's own datasets, on the data module's connection.
    db::Table* Jagd_tt = nullptr;       // cooperatives not chosen (filter DTA="N")
    db::Table* DTAJagd_tt = nullptr;    // the chosen ones, index IDJAGD
    db::Table* STAMM_TT = nullptr;      // the settings record
    db::Table* Zahlung_tt = nullptr;    // payments, index EMPFAENGER
    db::Table* ZahlFehler_tt = nullptr; // failed payments, index EMPFAENGER
    db::DataSource* Jagd_ds = nullptr;
    db::DataSource* DTAJagd_ds = nullptr;
    db::DataSource* STAMM_DS = nullptr;
    db::DataSource* Zahlung_ds = nullptr;
    db::DataSource* ZahlFehler_ds = nullptr;

    // "J" until the first step from page 2 to 3 of an opening has run the lease computation.
    QString LeaseRecalcPending;

    int page() const { return page_; }   // 1 to 4
    QString heading() const { return heading_; }
    // SEPA when SEPADatei reads "SEPA Datei", DTAUS for every other value.
    bool isSepa() const;
    TypeCaptions captions() const;
    static TypeCaptions captionsFor(bool sepa);

    // Page-4 check boxes.
    bool printBegleit = true;
    bool printProtokoll = true;
    bool printPdf = false;

    // Shows the SEPA hint before a SEPA file (the window shows its hint window).
    std::function<void()> showHint;
    // The clock of the run (tests and hegemark-run fix it).
    std::function<QDateTime()> now;

    // Opening: posts the main window's pending edits, resets the selection and the pages.
    void FormActivate();
    // Closing: posts the settings record when it is being edited.
    void FormClose();
    // "Auswahl zurücksetzen": every mark "N", the chosen list emptied (one transaction).
    void resetSelection();
    // Chooses the current cooperative of Jagd_tt; false when there is none.
    bool chooseCurrent();
    // Chooses the cooperative KEY among those not chosen yet; false when there is none.
    bool chooseKey(const QString& key);

    bool next1();  // page 1 -> 2; false (and the message) when nothing is chosen
    void back2();  // page 2 -> 1
    // Page 2 -> 3: the payments. False when the step was refused or failed; the wizard is
    // then on page 2 again, with nothing changed (an error is rethrown after that).
    bool next2();
    void back3();  // page 3 -> 2
    void next3();  // page 3 -> 4: totals and the payer's bank
    void back4();  // page 4 -> 3

    // The create button on page 4.
    FileOutcome create();

    // "Drucken" on page 3: the payment list or the failed payments, to the preview.
    void printList(bool failed);
    // The failed payments with their owners' records, for the export ("Datenexport").
    std::unique_ptr<db::Query> exportQuery() const;

    const PaymentResult& lastComputation() const { return computed_; }

    // The booking question (three paragraphs).
    static QString bookingQuestion();

signals:
    // Page, heading or file type changed: the window shows them.
    void changed();

private:
    void setPage(int page, const QString& heading);
    QString stepTwoHeading() const;
    void postSettings();
    void clearPaymentFilter();
    void showPayments();
    FileOutcome createDtaus();
    FileOutcome createSepa();
    // Prints TEMPLATE from the program folder into PDF (or to the preview when empty);
    // a failure is kept in OUT.printErrors and does not stop the run.
    void printRun(const QString& templateName, const QString& pdf, const QString& what, FileOutcome& out);
    void offerBooking(FileOutcome& out);
    QDateTime clock() const;

    records::DataModule& dm_;
    int page_ = 1;
    QString heading_;
    PaymentResult computed_;
};

} // namespace payout
