#pragma once
// DTAUS writer: collects payments and writes them as one DTAUS data-media exchange file
// (an A record, one C record with its extension parts per payment, an E record with the
// count and check sums), byte for byte in the fixed layout the banks read. No line ends;
// every byte is an 8-bit character of the DTAUS set.
#include "db/types.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace payout {

enum class DtaFeldArt {
    Numerisch,     // digits only, right-aligned, padded with "0" on the left
    Alphanumerisch // DTAUS characters, left-aligned, padded with blanks on the right
};

// A value in the DTAUS character set (KonvertiereDTAText). Numeric: blanks become "0", every
// other non-digit goes. Alphanumeric: German upper case, umlauts and sharp s spelt out
// ("Müller" -> "MUELLER"), everything outside blank, 0-9, A-Z and $%&*+,-./ dropped.
QByteArray KonvertiereDTAText(const QString& text, DtaFeldArt art);

// Converts VALUE and writes it into FIELD of WIDTH bytes (SetzeFeld): numbers padded on the
// left with "0", texts on the right with blanks, then cut to WIDTH from the left end.
void SetzeFeld(const QString& value, DtaFeldArt art, char* field, int width);

// The current payment; Post stores it into a C record.
struct tDTA_AktuellerDatensatz {
    int Satznummer = 0;          // 0: Post appends a C record; n: Post rewrites the n-th
    int BLZ = 0;                 // payee's bank code
    QString Kontonummer;         // payee's account
    quint8 Textschluessel = 1;   // selector of the text key, see textKeyOf()
    double Kundennummer = 0;     // internal customer number, whole part used
    db::Money Betrag;            // amount, zero or positive
    QString Empfaenger;          // payee
    QString Verwendungszweck;    // purpose, any length; cut into 27-character parts
    bool FreierSchluessel = false; // true: Schluessel and Ergaenzung instead of the selector
    QString Schluessel;          // free text key, 2 digits
    QString Ergaenzung;          // its supplement, 3 digits
};

// Text key with supplement ("51000") for a selector, or "" for selectors without one.
QByteArray textKeyOf(int selector);

class tDTA_Satz_A {
public:
    // A new header; reads and then deletes "blz.ini" in PROGRAMFOLDER when it is there.
    explicit tDTA_Satz_A(const QString& programFolder);

    std::array<char, 128> data;
    bool directDebits = true;   // Lastschriften
    bool customerMade = true;   // Kundendiskette
};

class tDTA_Satz_E {
public:
    tDTA_Satz_E();
    std::array<char, 128> data;
};

class tDTA_Satz_C_Konstant {
public:
    tDTA_Satz_C_Konstant();
    std::array<char, 256> data;
    quint8 textSelector = 1;    // the last selector given
};

// One extension block: four slots of kind (2) and text (27), then 12 blanks.
class tDTA_Satz_C_Variabel {
public:
    tDTA_Satz_C_Variabel();
    std::array<char, 128> data;
};

using tDTA_Satz_C_Variabel_Liste = std::vector<tDTA_Satz_C_Variabel>;

class tDTA_Satz_C {
public:
    static constexpr int MaxParts = 15;

    // Sets the three texts as given and rebuilds the record once (Aktualisieren).
    void setTexts(const QString& payee, const QString& purpose, const QString& orderer);
    const QString& empfaenger() const { return payee_; }
    const QString& verwendungszweck() const { return purpose_; }
    const QString& auftraggeber() const { return orderer_; }

    // Number of extension parts in use, 0 to 15.
    int partCount() const { return parts_; }
    // Bytes in the file: the constant part and its blocks.
    int size() const { return 256 + 128 * int(variabel.size()); }

    tDTA_Satz_C_Konstant konstant;
    tDTA_Satz_C_Variabel_Liste variabel;

    // What this record adds to the E sums, read back from its fields after each Post.
    int64_t accountValue = 0;
    int64_t bankCodeValue = 0;
    int64_t centsValue = 0;

private:
    void Aktualisieren();
    void ErweiterungAnfuegen(QByteArray rest, const char* kind);

    QString payee_;
    QString purpose_;
    QString orderer_;
    int parts_ = 0;
};

using tDTA_Satz_C_Liste = std::vector<std::unique_ptr<tDTA_Satz_C>>;

// The writer. Driven as: Clear; set the orderer's properties; per payment Append, fill
// Datensatz(), Post; finally Save.
class TmpsDTAUS {
public:
    using TNotifyEvent = std::function<void(TmpsDTAUS* sender)>;

    // PROGRAMFOLDER is where "blz.ini" is looked for; empty: never.
    explicit TmpsDTAUS(const QString& programFolder = QString());
    ~TmpsDTAUS();
    TmpsDTAUS(const TmpsDTAUS&) = delete;
    TmpsDTAUS& operator=(const TmpsDTAUS&) = delete;

    bool Lastschriften() const;
    void setLastschriften(bool on);
    bool Kundendiskette() const;
    void setKundendiskette(bool on);
    QString Kennzeichen() const; // "GK", "LK", "GB" or "LB"
    int BLZ() const;
    void setBLZ(int bankCode);
    QString Kundenname() const;
    void setKundenname(const QString& name);
    QDate Erstellungsdatum() const;
    void setErstellungsdatum(const QDate& date);
    QString Kontonummer() const;
    void setKontonummer(const QString& account);
    QString Referenznummer() const;
    void setReferenznummer(const QString& reference);
    QDate Ausfuehrungstermin() const;
    void setAusfuehrungstermin(const QDate& date);
    QString Dateiname() const { return fileName_; }
    void setDateiname(const QString& fileName) { fileName_ = fileName; }
    // EOF and BOF of the original interface; EOF is taken by the C library.
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool Nachsatzaktualisierung() const { return keepTrailerCurrent_; }
    void setNachsatzaktualisierung(bool on);

    TNotifyEvent OnStart;   // Append while no C record exists yet
    TNotifyEvent OnAppend;  // every Append, after OnStart
    TNotifyEvent OnSave;    // Save, before anything is written

    void Clear();
    void Append();
    void Post();
    void Save();
    tDTA_AktuellerDatensatz& Datensatz() { return *current_; }

    int count() const { return int(records_.size()); }

private:
    void NachsatzBerechnen(bool withSums);
    void AuftraggeberUebernehmen();
    void writeOrderer(tDTA_Satz_C& c, bool withName);
    QByteArray fileContents() const;

    QString programFolder_;
    std::unique_ptr<tDTA_AktuellerDatensatz> current_;
    std::unique_ptr<tDTA_Satz_A> a_;
    tDTA_Satz_C_Liste records_;
    std::unique_ptr<tDTA_Satz_E> e_;
    QString fileName_;
    QString ordererName_;
    bool eof_ = true;
    bool bof_ = true;
    bool keepTrailerCurrent_ = true;

    // Running E sums over all C records, so that Post costs the same for the first and the
    // thirty-thousandth payment.
    int64_t sumAccounts_ = 0;
    int64_t sumBankCodes_ = 0;
    int64_t sumCents_ = 0;
};

} // namespace payout
