#pragma once
// SEPA credit-transfer writer: one pain.001.003.03 file with a single payment block, built
// in a byte buffer (UTF-8 without byte-order mark, CR LF after every line, two blanks of
// indentation per level) and saved whole or not at all. All values are checked first; a
// run the bank would refuse is refused here with a German message, and nothing is written.
#include "db/types.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace payout {

struct SepaZahlung {
    QString empfaenger;  // payee name; transliterated when written
    QString iban;
    QString bic;
    db::Money betrag;    // rounded to cents, ties to even, when written
    QString zweck;       // purpose line (SEPAZweck); transliterated; empty: no remittance part
};

struct SepaAuftrag {
    QString name;        // payer, written as it stands
    QString iban;
    QString bic;
    QDateTime erstellt;  // time of the run: creation time and payment block id
    QDate ausfuehrung;   // requested execution date
    QString messageId;   // empty: payer IBAN, "-" and the total ("DE..-1234,5")
    std::vector<SepaZahlung> zahlungen; // in the order they are written (by payee)
};

// The umlauts, sharp s, accented a, e, u and the apostrophe replaced by plain letters and
// blanks, in the fixed order the banks' character set calls for ("Jürgen O'Brien" ->
// "Juergen O Brien").
QString sepaTransliterate(const QString& text);

// Amount form: point, exactly two decimals, no grouping ("1234.50").
QString sepaAmount(int64_t cents);

// The chosen file name with ".xml" appended unless it holds ".xml" or ".XML" already.
QString sepaFileName(const QString& chosen);

class SepaUeberweisung {
public:
    explicit SepaUeberweisung(SepaAuftrag auftrag);

    // Everything the bank would refuse, one German line each, naming the payee; empty when
    // the file can be written.
    QStringList fehler() const;
    // The message shown for a refused run, or "" when there is nothing to refuse.
    QString fehlermeldung() const;

    int anzahl() const { return int(auftrag_.zahlungen.size()); }
    // Sum of the amounts as written, in cents.
    int64_t summeCents() const;
    QString messageId() const;

    // The file's bytes. Throws db::Error with fehlermeldung() when there are errors.
    QByteArray datei() const;
    // Writes datei() to PATH (temporary file, then renamed); on any error the old file stays and
    // db::Error tells why in German.
    void speichern(const QString& path) const;
    // The same with the bytes of a datei() already built.
    static void speichern(const QString& path, const QByteArray& bytes);

private:
    SepaAuftrag auftrag_;
    // The check's outcome, made once: the order does not change after construction.
    mutable std::optional<QString> message_;
};

} // namespace payout
