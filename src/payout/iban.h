#pragma once
// German IBAN from the national bank connection, and the check of an IBAN's form and
// check digits (ISO 13616, ISO 7064 MOD 97-10).
#include <QString>

namespace payout {

// "DE", two check digits, the bank code and the account padded on the left with "0" to ten
// digits. Empty when the IBAN cannot be built: a bank code of other than eight digits, an
// account of more than ten digits, either empty, 0 or holding anything but digits.
QString CreateIBAN(const QString& konto, const QString& blz);

// True for two capital letters, two digits and 11 to 30 letters or digits (15 to 34 in all)
// whose check digits are right (remainder 1 modulo 97).
bool ibanValid(const QString& iban);

} // namespace payout
