#pragma once
// "Bankverbindung auf SEPA Format umstellen": IBAN and BIC of the owners built from account
// number and bank code, over the owners the owner table shows now (its letter filter and
// column filter stay in force).
#include <QString>
#include <QStringList>

namespace records {
class DataModule;
class THauptForm;
}
namespace ui {
class Progress;
}

namespace payout {

struct IbanConversionResult {
    bool started = false;    // false: the first question was answered No
    bool overwrite = false;  // the answer to the second question
    int owners = 0;          // owners walked
    int converted = 0;       // IBAN and BIC written
    int skipped = 0;         // no account or bank code, or an IBAN kept
    int bad = 0;             // account or bank code that gives no German IBAN: left as they are
    int noBic = 0;           // of the converted, bank code not in the directory: "kein Eintrag"
    QStringList badOwners;   // IDBesitzer of the bad ones, in walk order
};

class IbanConversion {
public:
    explicit IbanConversion(records::DataModule& dm) : dm_(dm) {}

    // The menu command: the two questions, the walk, the closing message, and a warning
    // naming the owners whose bank connection could not be converted.
    IbanConversionResult run(ui::Progress& progress);

    // The walk alone, without questions or messages. All changes are one transaction: on
    // an error or a stop nothing is changed and db::Error propagates. The owner grid's
    // data source is detached during the walk and attached again in every case; the owner
    // table stands where it stood.
    IbanConversionResult convert(bool overwrite, ui::Progress& progress);

    // The BIC for bank code BLZ from the directory, without leading and trailing blanks;
    // "kein Eintrag" when the directory has no such bank code.
    QString bicFor(const QString& blz);

private:
    records::DataModule& dm_;
};

// Makes the owners' menu entry "Bankverbindung auf SEPA Format umstellen" (opener
// "IbanUmstellung") run the command with a progress dialog.
void registerIbanOpener(records::THauptForm& haupt);

// The closing message and the bank-connection texts of the command.
extern const char* const kIbanQuestion;
extern const char* const kIbanOverwriteQuestion;
extern const char* const kIbanDone;
extern const char* const kNoBic;

} // namespace payout
