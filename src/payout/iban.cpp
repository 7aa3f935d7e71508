/*
 * Builds German IBANs and checks IBANs with the mod-97 rule. mod97 reduces the remainder character
 * by character, so no big-number arithmetic is needed for numbers of up to 34 characters.
 */
#include "payout/iban.h"

namespace payout {

namespace {

bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    // An empty string yields false, because the loop never runs.
    return !s.isEmpty();
}

bool isZero(const QString& s)
{
    for (QChar c : s)
        if (c != u'0')
            return false;
    // An empty string counts as zero here, but CreateIBAN reaches this only after allDigits has
    // rejected empty input.
    return true;
}

// Remainder of the number that TEXT spells modulo 97, letters counting "A" = 10 to "Z" = 35.
// Digit by digit, so the length of the text does not matter.
int mod97(const QString& text)
{
    int r = 0;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            r = (r * 10 + (c.unicode() - u'0')) % 97;
        } else {
            const int v = c.unicode() - u'A' + 10;
            // A letter stands for two digits, so the remainder shifts by 100. For example, "D" =
            // 13 gives r * 100 + 13.
            r = (r * 100 + v) % 97;
        }
    }
    return r;
}

} // namespace

QString CreateIBAN(const QString& konto, const QString& blz)
{
    if (!allDigits(konto) || !allDigits(blz) || blz.size() != 8 || konto.size() > 10
        || isZero(konto) || isZero(blz))
        return QString();
    const QString bban = blz + konto.rightJustified(10, u'0');
    // "DE00" is placed behind the bank code and account for the check. The check digits are 98
    // minus the remainder, so a remainder of 96 gives "02".
    const int check = 98 - mod97(bban + QStringLiteral("DE00"));
    return QStringLiteral("DE") + QString::number(check).rightJustified(2, u'0') + bban;
}

bool ibanValid(const QString& iban)
{
    if (iban.size() < 15 || iban.size() > 34)
        return false;
    for (int i = 0; i < iban.size(); ++i) {
        const QChar c = iban[i];
        const bool letter = c >= u'A' && c <= u'Z';
        const bool digit = c >= u'0' && c <= u'9';
        if (i < 2 ? !letter : i < 4 ? !digit : !(letter || digit))
            return false;
    }
    // The first four characters move to the end, and a correct IBAN then leaves remainder 1.
    return mod97(iban.mid(4) + iban.left(4)) == 1;
}

} // namespace payout
