#pragma once
// The payments of a payout run: the master links of the chosen cooperatives (working table
// Rechnen), one payment per owner with its purpose lines (Zahlung), the payments whose bank
// data are incomplete apart (ZahlFehler), the minimum amount and the carried credit. Money
// is added and compared exactly; the three tables are rebuilt in one transaction.
#include "db/types.h"

#include <QString>

#include <cstdint>

namespace db {
class Connection;
class Dataset;
}

namespace payout {

// The settings the computation reads (from the settings record, after the page-2 edits).
struct PaymentOptions {
    QString buchungstext;      // purpose line 1
    bool flurAnzahl = false;   // count of parcels in the purpose
    bool flurGroesse = false;  // total area
    bool preisHa = false;      // price per hectare
    db::Money mindestbetrag;   // minimum amount of a payment
    bool mitfuehren = false;   // amounts below the minimum are carried forward as credit
    bool beruecksichtigen = false; // carried credits are added to the payment

    // Reads the options from the settings record STAMM. An empty minimum is 0; a negative one
    // is refused with db::Error (German), since no payment could be held back by it.
    static PaymentOptions from(db::Dataset& stamm);
};

// The purpose lines of one payment.
struct PurposeLines {
    QString zweck[5];          // Zweck1 .. Zweck5, each at most 27 characters
    QString sepaZweck;         // at most 70
};

// Purpose of an owner's payment from N parcels of AREA square metres, the last of them at
// PRICE per hectare, and the owner's own two texts.
PurposeLines purposeLines(const PaymentOptions& o, int n, int32_t area, db::Money price,
                          const QString& ownText1, const QString& ownText2);

// A price per hectare in the short German form: "13,95", "14", "13,5".
QString shortPrice(db::Money price);

// A float column's value in its plain text form ("37040044"); "" for an empty one.
QString plainNumber(double v, bool isNull);

struct PaymentResult {
    int links = 0;     // master links of the chosen cooperatives
    int payments = 0;  // payments to be made (amount other than 0)
    int held = 0;      // payments held back by the minimum (amount 0, kept for the booking)
    int failed = 0;    // payments with incomplete bank data (in ZahlFehler)
    db::Money sum;     // total of the payments to be made
};

class PaymentComputation {
public:
    explicit PaymentComputation(db::Connection& conn) : conn_(conn) {}

    // Rebuilds Rechnen, Zahlung and ZahlFehler from the chosen cooperatives (DTAJagd), the
    // owner links, owners and parcels. One transaction: on error nothing has changed and
    // db::Error says why.
    PaymentResult run(const PaymentOptions& options);

private:
    db::Connection& conn_;
};

// The warning after a computation with invalid payments ("3 fehlerhafte Datensätze …").
QString failedPaymentsText(int failed);

} // namespace payout
