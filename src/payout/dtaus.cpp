/*
 * Builds a DTAUS file in memory as fixed-width byte records and writes it in one go. TmpsDTAUS
 * owns one A header, one C record per posted payment and one E trailer. Datensatz() is the scratch
 * payment that Post validates, converts into a C record and adds to running sums. Setting an
 * orderer property on the header is copied into every C record already posted. Save checks the
 * limits, refreshes the trailer with its sums and replaces the target file with A, all C records
 * with their extension blocks, then E.
 */
#include "payout/dtaus.h"
#include "ui/savefile.h"

#include "payout/rounding.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>

namespace payout {

namespace {

// Amounts are checked in whole cents against these limits, the widths of the fields they are
// written into.
constexpr int64_t MaxCents = 99'999'999'999LL;        // the 11 digits of a C record
constexpr int64_t MaxCentsSum = 9'999'999'999'999LL;  // the 13 digits of the E record
constexpr int MaxRecords = 9'999'999;                 // the 7 digits of the E record's count
// The C record's length without extension parts; each part adds PartLength, so three parts give
// 187 + 3 * 29 = 274 in the record's first four digits.
constexpr int BaseLength = 187;
constexpr int PartLength = 29;

bool inCharacterSet(char16_t c)
{
    return c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || c == u'$'
        || c == u'%' || c == u'&' || c == u'*' || c == u'+' || c == u',' || c == u'-'
        || c == u'.' || c == u'/';
}

// Writes an already converted value the way SetzeFeld does.
void writeField(char* field, int width, const char* value, int size, DtaFeldArt art)
{
    // A value at least as long as the field keeps its leading WIDTH bytes. Otherwise numbers get
    // zeros on the left and texts blanks on the right: "12" in a numeric field of width 5 becomes
    // "00012", in a text field "12   ".
    if (size >= width) {
        std::memcpy(field, value, size_t(width));
    } else if (art == DtaFeldArt::Numerisch) {
        std::memset(field, '0', size_t(width - size));
        std::memcpy(field + (width - size), value, size_t(size));
    } else {
        std::memcpy(field, value, size_t(size));
        std::memset(field + size, ' ', size_t(width - size));
    }
}

void writeField(char* field, int width, const QByteArray& value, DtaFeldArt art)
{
    writeField(field, width, value.constData(), int(value.size()), art);
}

// A whole number as a numeric field; the sign has no place in DTAUS.
void writeNumber(char* field, int width, int64_t value)
{
    char digits[24];
    // The magnitude is taken in unsigned arithmetic so that the most negative int64_t does not
    // overflow when negated; the sign is dropped.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const auto res = std::to_chars(digits, digits + sizeof digits, magnitude);
    writeField(field, width, digits, int(res.ptr - digits), DtaFeldArt::Numerisch);
}

void writeFixed(char* field, const char* text)
{
    // Copies exactly strlen(text) bytes with no terminator and no width check, so the text must
    // fit where it is written.
    std::memcpy(field, text, std::strlen(text));
}

bool readNumber(const char* field, int width, int64_t* out)
{
    int64_t v = 0;
    for (int i = 0; i < width; ++i) {
        // Blanks and signs count as non-digits, so a blank field fails and OUT is left untouched.
        if (field[i] < '0' || field[i] > '9')
            return false;
        v = v * 10 + (field[i] - '0');
    }
    *out = v;
    return true;
}

int64_t numberOf(const char* field, int width)
{
    int64_t v = 0;
    if (!readNumber(field, width, &v))
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("\"%1\" ist keine gültige Zahl.")
                            .arg(QString::fromLatin1(field, width).trimmed()));
    return v;
}

QDate dateOf(const char* field, int width, int year)
{
    int64_t dd = 0, mm = 0, yy = 0;
    // A field of width 6 has a two-digit year, one of width 8 a four-digit year; a two-digit year
    // is added to YEAR, the caller's century base.
    const int yearWidth = width - 4;
    QDate d;
    if (readNumber(field, 2, &dd) && readNumber(field + 2, 2, &mm)
        && readNumber(field + 4, yearWidth, &yy))
        d = QDate(yearWidth == 2 ? year + int(yy) : int(yy), int(mm), int(dd));
    if (!d.isValid())
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("\"%1\" ist kein gültiges Datum.")
                            .arg(QString::fromLatin1(field, width).trimmed()));
    return d;
}

void writeDate(char* field, const QDate& d, bool fourDigitYear)
{
    writeNumber(field, 2, d.day());
    writeNumber(field + 2, 2, d.month());
    if (fourDigitYear)
        writeNumber(field + 4, 4, d.year());
    else
        writeNumber(field + 4, 2, ((d.year() % 100) + 100) % 100);
}

bool isBankCode(int64_t v)
{
    // Zero, meaning none, or eight digits whose first digit is 1 to 8; any other value is ignored
    // by the callers.
    return v == 0 || (v >= 10'000'000 && v < 90'000'000);
}

QString germanAmount(db::Money m)
{
    const bool negative = m.raw < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(m.raw) : uint64_t(m.raw);
    // The fraction is zero-padded to four digits, then trailing zeros are cut down to two, so
    // "5000" shows as "50" and "1250" as "125"; the whole part gets German thousands separators.
    QString fraction = QString::number(magnitude % db::Money::Scale).rightJustified(4, u'0');
    while (fraction.size() > 2 && fraction.endsWith(u'0'))
        fraction.chop(1);
    const QString whole = QLocale(QLocale::German, QLocale::Germany)
                              .toString(qulonglong(magnitude / db::Money::Scale));
    return (negative ? QStringLiteral("-") : QString()) + whole + u',' + fraction;
}

// Keys "BLZ" and "BankDTA" of section "Auftraggeber"; names match without regard to case,
// as in the INI files of the office's Windows machines.
void readBankSettings(const QString& path, QString* bankCode, QString* bankMade)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Decoded as Latin-1; trimming each line also removes a carriage return left by Windows line
    // ends.
    const QString text = QString::fromLatin1(f.readAll());
    bool inSection = false;
    bool haveCode = false, haveFlag = false;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            // A header without a closing bracket, or with another name, ends the section.
            inSection = end > 0
                && line.mid(1, end - 1).trimmed().compare(u"Auftraggeber", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Comment lines, lines without "=" and lines starting with "=" are skipped.
        if (!inSection || eq <= 0 || line.startsWith(u';'))
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // Only the first occurrence of each key counts; the outputs stay as the caller set them
        // when a key is missing or the file cannot be opened.
        if (!haveCode && key.compare(u"BLZ", Qt::CaseInsensitive) == 0) {
            *bankCode = value;
            haveCode = true;
        } else if (!haveFlag && key.compare(u"BankDTA", Qt::CaseInsensitive) == 0) {
            *bankMade = value;
            haveFlag = true;
        }
    }
}

} // namespace

QByteArray KonvertiereDTAText(const QString& text, DtaFeldArt art)
{
    QByteArray out;
    out.reserve(text.size());
    // Example: "12 34-5" becomes "120345", the blank turning into "0" and the dash dropped.
    if (art == DtaFeldArt::Numerisch) {
        for (QChar c : text) {
            if (c == u' ')
                out.append('0');
            else if (c >= u'0' && c <= u'9')
                out.append(char(c.unicode()));
        }
        return out;
    }

    bool ascii = true;
    bool combining = false;
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            ascii = false;
        if (c.unicode() >= 0x300 && c.unicode() <= 0x36f)
            combining = true;
    }
    // Plain ASCII needs no normalization: lower case letters are shifted to upper case and
    // anything outside the set is dropped.
    if (ascii) {
        for (QChar c : text) {
            char16_t u = c.unicode();
            if (u >= u'a' && u <= u'z')
                u = char16_t(u - 0x20);
            if (inCharacterSet(u))
                out.append(char(u));
        }
        return out;
    }

    // An "ü" typed as "u" plus a combining diaeresis is the same letter.
    const QString upper = (combining ? text.normalized(QString::NormalizationForm_C) : text).toUpper();
    for (QChar c : upper) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'ß':
        case u'\u1E9E': // capital sharp s
            out.append("SS");
            break;
        case u'Ä':
            out.append("AE");
            break;
        case u'Ö':
            out.append("OE");
            break;
        case u'Ü':
            out.append("UE");
            break;
        default:
            if (inCharacterSet(u))
                out.append(char(u));
        }
    }
    return out;
}

void SetzeFeld(const QString& value, DtaFeldArt art, char* field, int width)
{
    writeField(field, width, KonvertiereDTAText(value, art), art);
}

// Selectors without a key here give an empty array, which Post rejects before it changes anything.
QByteArray textKeyOf(int selector)
{
    switch (selector) {
    case 0: return "04000";
    case 1: return "05000";
    case 2: return "05005";
    case 3: return "05006";
    case 5: return "05015";
    case 8: return "51000";
    case 9: return "53000";
    case 10: return "54000";
    default: return {};
    }
}

// --- records -------------------------------------------------------------------------------

tDTA_Satz_A::tDTA_Satz_A(const QString& programFolder)
{
    data.fill(' ');
    char* a = data.data();
    // The record's length, 128, and its letter.
    writeFixed(a, "0128A");

    bool bankMade = false;
    QString bankCode = QStringLiteral("00000000");
    if (!programFolder.isEmpty()) {
        const QString path = QDir(programFolder).filePath(QStringLiteral("blz.ini"));
        // The file is deleted once read, so only the next header built, by this constructor or by
        // Clear, sees it; a missing "BankDTA" value leaves "N", a customer-made file.
        if (QFile::exists(path)) {
            QString flag = QStringLiteral("N");
            readBankSettings(path, &bankCode, &flag);
            QFile::remove(path);
            bankMade = flag == u"J";
        }
    }
    customerMade = !bankMade;
    a[6] = customerMade ? 'K' : 'B';
    // The bank code from the file is used only for a bank-made file; otherwise the field holds
    // zeros.
    if (bankMade)
        SetzeFeld(bankCode, DtaFeldArt::Numerisch, a + 15, 8);
    else
        writeFixed(a + 15, "00000000");

    const QDate today = QDate::currentDate();
    // Both dates start as today, the creation date with a two-digit year at 50 and the execution
    // date with four digits at 95.
    writeDate(a + 50, today, false);
    writeDate(a + 95, today, true);
    directDebits = true;
    // Direct debits by default; byte 5 and directDebits are kept in step by setLastschriften.
    a[5] = 'L';
    writeNumber(a + 7, 8, 0);
    writeNumber(a + 60, 10, 0);
    writeNumber(a + 70, 10, 0);
    a[127] = '1';
}

tDTA_Satz_E::tDTA_Satz_E()
{
    data.fill(' ');
    char* e = data.data();
    writeFixed(e, "0128E");
    // Count and sums start at zero; NachsatzBerechnen rewrites them.
    writeNumber(e + 10, 7, 0);
    writeFixed(e + 17, "0000000000000");
    writeNumber(e + 30, 17, 0);
    writeNumber(e + 47, 17, 0);
    writeNumber(e + 64, 13, 0);
}

tDTA_Satz_C_Konstant::tDTA_Satz_C_Konstant()
{
    data.fill(' ');
    char* k = data.data();
    // The length starts at BaseLength and byte 185 holds the number of extension parts, both
    // updated by ErweiterungAnfuegen.
    writeNumber(k, 4, BaseLength);
    k[4] = 'C';
    writeNumber(k + 5, 8, 0);
    writeNumber(k + 13, 8, 0);
    writeNumber(k + 21, 10, 0);
    writeNumber(k + 31, 13, 0);
    writeFixed(k + 44, "05000");
    writeFixed(k + 50, "00000000000");
    // the orderer's bank code (61) stays blank until Post fills it
    writeNumber(k + 69, 10, 0);
    writeNumber(k + 79, 11, 0);
    k[182] = '1';
    writeNumber(k + 185, 2, 0);
}

tDTA_Satz_C_Variabel::tDTA_Satz_C_Variabel()
{
    data.fill(' ');
}

void tDTA_Satz_C::setTexts(const QString& payee, const QString& purpose, const QString& orderer)
{
    payee_ = payee;
    purpose_ = purpose;
    orderer_ = orderer;
    // Every call rebuilds all extension parts from the three stored texts, so setting the texts
    // again never leaves stale parts.
    Aktualisieren();
}

void tDTA_Satz_C::Aktualisieren()
{
    char* k = konstant.data.data();
    // Both in-record slots from byte 187 and all blocks are cleared first, because the parts are
    // numbered anew.
    variabel.clear();
    parts_ = 0;
    writeNumber(k + 185, 2, 0);
    std::memset(k + 187, ' ', 2 * PartLength);
    writeNumber(k, 4, BaseLength);

    struct Text { const QString* text; int offset; const char* kind; };
    // Parts are appended in the order payee, purpose, orderer, so a long payee takes the first
    // slots and later texts may find none left.
    const Text texts[] = {{&payee_, 93, "01"}, {&purpose_, 155, "02"}, {&orderer_, 128, "03"}};
    for (const Text& t : texts) {
        const QByteArray converted = KonvertiereDTAText(*t.text, DtaFeldArt::Alphanumerisch);
        writeField(k + t.offset, 27, converted, DtaFeldArt::Alphanumerisch);
        // Only the 27 bytes beyond the field move on; an empty or short text adds no part.
        if (converted.size() > 27)
            ErweiterungAnfuegen(converted.mid(27), t.kind);
    }
}

void tDTA_Satz_C::ErweiterungAnfuegen(QByteArray rest, const char* kind)
{
    // Blanks at both ends of the overflow are removed before it is cut into parts.
    rest = rest.trimmed();
    char* k = konstant.data.data();
    qsizetype pos = 0;
    // At most MaxParts parts exist over all three texts together; text that would need more is not
    // written.
    while (pos < rest.size() && parts_ < MaxParts) {
        const int n = ++parts_;
        writeNumber(k + 185, 2, n);
        writeNumber(k, 4, BaseLength + PartLength * n);
        char* slot;
        // Parts 1 and 2 sit in the constant record at 187 and 216; from part 3 on, every fourth
        // part starts a new 128-byte block. Example: a purpose of 100 bytes puts 27 in its field
        // and the remaining 73 in parts of 27, 27 and 19, so part 3 opens the first block and
        // size() is 384.
        if (n <= 2) {
            slot = k + 187 + (n - 1) * PartLength;
        } else {
            const int inBlock = (n - 3) % 4;
            if (inBlock == 0)
                variabel.emplace_back();
            slot = variabel.back().data.data() + inBlock * PartLength;
        }
        std::memcpy(slot, kind, 2);
        const int take = int(std::min<qsizetype>(27, rest.size() - pos));
        writeField(slot + 2, 27, rest.constData() + pos, take, DtaFeldArt::Alphanumerisch);
        pos += take;
    }
}

// --- the writer ----------------------------------------------------------------------------

TmpsDTAUS::TmpsDTAUS(const QString& programFolder)
    : programFolder_(programFolder),
      current_(std::make_unique<tDTA_AktuellerDatensatz>()),
      a_(std::make_unique<tDTA_Satz_A>(programFolder)),
      e_(std::make_unique<tDTA_Satz_E>()),
      fileName_(QStringLiteral("DTAUS0"))
{
}

TmpsDTAUS::~TmpsDTAUS() = default;

bool TmpsDTAUS::Lastschriften() const
{
    // The flag read here is the one byte 5 was written from; the two are changed only together.
    return a_->directDebits;
}

void TmpsDTAUS::setLastschriften(bool on)
{
    a_->directDebits = on;
    a_->data[5] = on ? 'L' : 'G';
}

bool TmpsDTAUS::Kundendiskette() const
{
    return a_->customerMade;
}

void TmpsDTAUS::setKundendiskette(bool on)
{
    a_->customerMade = on;
    a_->data[6] = on ? 'K' : 'B';
}

QString TmpsDTAUS::Kennzeichen() const
{
    // Bytes 5 and 6 together, for example 'L' and 'K' give "LK".
    return QString::fromLatin1(a_->data.data() + 5, 2).trimmed();
}

int TmpsDTAUS::BLZ() const
{
    // Throws when the header field holds anything but digits.
    return int(numberOf(a_->data.data() + 7, 8));
}

void TmpsDTAUS::setBLZ(int bankCode)
{
    // An invalid code leaves the old one, but the orderer data is still copied into every posted
    // record.
    if (isBankCode(bankCode))
        writeNumber(a_->data.data() + 7, 8, bankCode);
    AuftraggeberUebernehmen();
}

QString TmpsDTAUS::Kundenname() const
{
    return ordererName_;
}

void TmpsDTAUS::setKundenname(const QString& name)
{
    // The header keeps the converted name cut to 27 bytes; ordererName_ keeps the name as given,
    // which writeOrderer converts again for the C records.
    SetzeFeld(name, DtaFeldArt::Alphanumerisch, a_->data.data() + 23, 27);
    ordererName_ = name;
    AuftraggeberUebernehmen();
}

QDate TmpsDTAUS::Erstellungsdatum() const
{
    // The century base is the current year with its last two digits zeroed, so the two-digit year
    // is read as one of the current century.
    return dateOf(a_->data.data() + 50, 6, QDate::currentDate().year() / 100 * 100);
}

void TmpsDTAUS::setErstellungsdatum(const QDate& date)
{
    if (date.isValid())
        writeDate(a_->data.data() + 50, date, false);
}

QString TmpsDTAUS::Kontonummer() const
{
    return QString::fromLatin1(a_->data.data() + 60, 10).trimmed();
}

void TmpsDTAUS::setKontonummer(const QString& account)
{
    SetzeFeld(account, DtaFeldArt::Numerisch, a_->data.data() + 60, 10);
    AuftraggeberUebernehmen();
}

QString TmpsDTAUS::Referenznummer() const
{
    return QString::fromLatin1(a_->data.data() + 70, 10).trimmed();
}

void TmpsDTAUS::setReferenznummer(const QString& reference)
{
    SetzeFeld(reference, DtaFeldArt::Numerisch, a_->data.data() + 70, 10);
}

QDate TmpsDTAUS::Ausfuehrungstermin() const
{
    return dateOf(a_->data.data() + 95, 8, 0);
}

void TmpsDTAUS::setAusfuehrungstermin(const QDate& date)
{
    if (!date.isValid())
        return;
    // Erstellungsdatum throws if the header's creation date cannot be read.
    const QDate created = Erstellungsdatum();
    // Banks accept an execution date up to 15 calendar days after the file's creation.
    if (date < created || date > created.addDays(15))
        return;
    writeDate(a_->data.data() + 95, date, true);
}

void TmpsDTAUS::setNachsatzaktualisierung(bool on)
{
    // Nothing is recomputed when the setting does not change.
    if (on == keepTrailerCurrent_)
        return;
    keepTrailerCurrent_ = on;
    // Turned off, the trailer's sums are written as zero while the count stays current.
    NachsatzBerechnen(on);
}

void TmpsDTAUS::Clear()
{
    // A fresh header also looks for "blz.ini" again; the callbacks and the trailer setting
    // survive.
    current_ = std::make_unique<tDTA_AktuellerDatensatz>();
    a_ = std::make_unique<tDTA_Satz_A>(programFolder_);
    records_.clear();
    e_ = std::make_unique<tDTA_Satz_E>();
    sumAccounts_ = sumBankCodes_ = sumCents_ = 0;
    fileName_ = QStringLiteral("DTAUS0");
    eof_ = bof_ = true;
    NachsatzBerechnen(keepTrailerCurrent_);
}

void TmpsDTAUS::Append()
{
    // Append only resets the scratch payment; a record is created by the following Post with
    // Satznummer 0.
    if (records_.empty() && OnStart)
        OnStart(this);
    if (OnAppend)
        OnAppend(this);
    tDTA_AktuellerDatensatz& d = *current_;
    // FreierSchluessel, Schluessel and Ergaenzung are not reset and keep the values of the
    // previous payment.
    d.Satznummer = 0;
    d.BLZ = 0;
    d.Kontonummer.clear();
    d.Textschluessel = 1;
    d.Kundennummer = 0;
    d.Betrag = db::Money();
    d.Empfaenger.clear();
    d.Verwendungszweck.clear();
}

void TmpsDTAUS::Post()
{
    tDTA_AktuellerDatensatz& d = *current_;
    int n = d.Satznummer;
    // A number outside 1 to count() makes Post return without change and without error.
    if (n != 0 && (n < 1 || n > count()))
        return;

    // Checked before anything changes, so that a refused payment leaves no half record.
    const QByteArray key = d.FreierSchluessel ? QByteArray() : textKeyOf(d.Textschluessel);
    if (!d.FreierSchluessel && key.isEmpty())
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("Zur Auswahl %1 gibt es keinen Textschlüssel.")
                            .arg(int(d.Textschluessel)));
    // Rounded to whole cents by centsHalfEven; the negative check uses the raw value, so any
    // amount below zero is refused.
    const int64_t cents = centsHalfEven(d.Betrag);
    if (d.Betrag.raw < 0 || cents > MaxCents)
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("Der Betrag %1 liegt nicht zwischen 0,00 und "
                                       "999.999.999,99 Euro.")
                            .arg(germanAmount(d.Betrag)));

    if (n == 0) {
        records_.push_back(std::make_unique<tDTA_Satz_C>());
        n = count();
        d.Satznummer = n;
    }
    tDTA_Satz_C& c = *records_[size_t(n - 1)];
    // The record's old share is taken out of the sums before its fields are rewritten; a new
    // record has zero shares, a rewritten one replaces its own.
    sumAccounts_ -= c.accountValue;
    sumBankCodes_ -= c.bankCodeValue;
    sumCents_ -= c.centsValue;

    char* k = c.konstant.data.data();
    // An invalid bank code leaves the field as it was, zero for a new record.
    if (isBankCode(d.BLZ))
        writeNumber(k + 13, 8, d.BLZ);
    SetzeFeld(d.Kontonummer, DtaFeldArt::Numerisch, k + 21, 10);
    if (d.FreierSchluessel) {
        SetzeFeld(d.Schluessel, DtaFeldArt::Numerisch, k + 44, 2);
        SetzeFeld(d.Ergaenzung, DtaFeldArt::Numerisch, k + 46, 3);
    } else {
        std::memcpy(k + 44, key.constData(), 5);
    }
    c.konstant.textSelector = d.Textschluessel;
    const QString customer = std::isfinite(d.Kundennummer)
        ? QString::number(std::trunc(d.Kundennummer), 'f', 0) : QString();
    // Only the whole part is used and framed by a zero on each side: 4711.9 gives "0000000047110";
    // a number that is not finite gives all zeros.
    SetzeFeld(u'0' + customer.rightJustified(11, u'0') + u'0', DtaFeldArt::Numerisch, k + 31, 13);
    writeNumber(k + 79, 11, cents);

    // The orderer's name comes from the header's name field, at most 27 characters.
    c.setTexts(d.Empfaenger, d.Verwendungszweck, QString::fromLatin1(a_->data.data() + 23, 27));
    writeOrderer(c, false);

    // Sums are read back from the written fields, so they add up exactly what the file contains,
    // for example an account already cut to 10 digits.
    c.bankCodeValue = numberOf(k + 13, 8);
    c.accountValue = numberOf(k + 21, 10);
    c.centsValue = numberOf(k + 79, 11);
    sumAccounts_ += c.accountValue;
    sumBankCodes_ += c.bankCodeValue;
    sumCents_ += c.centsValue;
    NachsatzBerechnen(keepTrailerCurrent_);
}

void TmpsDTAUS::Save()
{
    if (OnSave)
        OnSave(this);
    // The sums are always written at save time, whatever Nachsatzaktualisierung says, and the
    // trailer keeps them afterwards.
    NachsatzBerechnen(true);
    // Both limits are checked after OnSave, so a handler may still change records before the
    // check.
    if (count() > MaxRecords)
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("Eine DTAUS-Datei kann höchstens 9.999.999 Zahlungen "
                                       "enthalten."));
    if (sumCents_ > MaxCentsSum)
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("Die Summe der Beträge ist für eine DTAUS-Datei zu groß."));

    const QByteArray contents = fileContents();
    // The previous file stays whole unless the new one was written completely.
    int why = 0;
    if (!ui::replaceFile(fileName_, [&](QIODevice& f) { return f.write(contents) == contents.size(); }, nullptr, &why))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden%2.")
                            .arg(QDir::toNativeSeparators(fileName_), ui::systemReason(why)));
}

void TmpsDTAUS::NachsatzBerechnen(bool withSums)
{
    char* e = e_->data.data();
    // The count is always current; only the three sums depend on WITHSUMS.
    writeNumber(e + 10, 7, count());
    writeNumber(e + 30, 17, withSums ? sumAccounts_ : 0);
    writeNumber(e + 47, 17, withSums ? sumBankCodes_ : 0);
    writeNumber(e + 64, 13, withSums ? sumCents_ : 0);
}

void TmpsDTAUS::writeOrderer(tDTA_Satz_C& c, bool withName)
{
    char* k = c.konstant.data.data();
    const char* a = a_->data.data();
    int64_t bankCode = 0;
    // The header's bank code is copied only when it reads as a valid code; otherwise the record
    // keeps what it had, blank for a new one.
    if (readNumber(a + 7, 8, &bankCode) && isBankCode(bankCode))
        writeNumber(k + 61, 8, bankCode);
    // The account field is copied byte for byte, since both records use the same numeric width.
    std::memcpy(k + 69, a + 60, 10);
    if (withName)
        writeField(k + 128, 27, KonvertiereDTAText(ordererName_, DtaFeldArt::Alphanumerisch),
                   DtaFeldArt::Alphanumerisch);
}

void TmpsDTAUS::AuftraggeberUebernehmen()
{
    // Costs one pass over all records, so each orderer setter is linear in the number of payments.
    for (auto& c : records_)
        writeOrderer(*c, true);
}

QByteArray TmpsDTAUS::fileContents() const
{
    qsizetype size = 2 * 128;
    for (const auto& c : records_)
        size += c->size();
    QByteArray out;
    out.reserve(size);
    out.append(a_->data.data(), 128);
    for (const auto& c : records_) {
        // The constant part is always written at its full 256 bytes, whatever its length field
        // says, followed by its blocks.
        out.append(c->konstant.data.data(), 256);
        for (const tDTA_Satz_C_Variabel& block : c->variabel)
            out.append(block.data.data(), 128);
    }
    out.append(e_->data.data(), 128);
    return out;
}

} // namespace payout
