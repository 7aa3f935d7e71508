/*
 * Builds a SEPA credit-transfer file from one SepaAuftrag and saves it. fehler() collects every
 * problem the bank would refuse (payer, each payment's name, account, amount in cents and purpose,
 * message id) as German lines, and fehlermeldung() turns them into one message stored in message_.
 * datei() refuses with that message before building anything; otherwise it writes the group
 * header, one PmtInf block and one CdtTrfTxInf per payment through the Lines buffer. Each amount
 * goes through centsHalfEven, so the control sum and each InstdAmt agree.
 */
#include "payout/sepa.h"

#include "payout/iban.h"
#include "payout/rounding.h"
#include "ui/savefile.h"

#include <QDir>

#include <algorithm>
#include <QRegularExpression>

namespace payout {

namespace {

// Largest amount of a single transfer, and the longest texts, the bank's schema accepts.
constexpr int64_t MaxCents = 99'999'999'999;
// The text limits are compared with QString::size, so they count UTF-16 units, and for names and
// purposes the transliterated form is what gets counted.
constexpr int MaxName = 70;
constexpr int MaxPurpose = 140;
constexpr int MaxMessageId = 35;

// Walks UTF-16 units, so each half of a surrogate pair has category Other_Surrogate: any character
// beyond the basic plane is reported as well as control characters and noncharacters.
bool hasControl(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c.isNonCharacter()
            || c.category() == QChar::Other_Surrogate)
            return true;
    return false;
}

// Eight or eleven upper-case characters: six letters, a location code whose first character is not
// 0 or 1 and whose second is not O, then an optional three-character branch, e.g. "ABCDDEFF" or
// "ABCDDEFF500". Lower case fails.
bool bicValid(const QString& bic)
{
    static const QRegularExpression form(
        QStringLiteral("^[A-Z]{6}[A-Z2-9][A-NP-Z0-9]([A-Z0-9]{3})?$"));
    return form.match(bic).hasMatch();
}

// Anchored, 1 to 35 characters from the listed set, so the default id of IBAN letters, digits, "-"
// and a comma passes.
bool messageIdValid(const QString& id)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9+?/\\-:().,' ]{1,35}$"));
    return form.match(id).hasMatch();
}

// Values are written only as element text, never in attributes, so only &, < and > are replaced.
// The & goes first so the entities added afterwards are not escaped again. Text without them is
// converted without a copy.
QByteArray escaped(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'&' || c == u'<' || c == u'>'; }))
        return text.toUtf8();
    QString s = text;
    s.replace(u'&', QStringLiteral("&amp;"));
    s.replace(u'<', QStringLiteral("&lt;"));
    s.replace(u'>', QStringLiteral("&gt;"));
    return s.toUtf8();
}

// The total in the general German number form: no grouping, a comma, decimals only as needed.
QString germanTotal(int64_t cents)
{
    // Example: 123450 cents gives "1234,5", 123405 gives "1234,05" and 123400 gives "1234".
    QString s = QString::number(cents / 100);
    if (const int64_t rest = cents % 100) {
        QString fraction = QString::number(rest).rightJustified(2, u'0');
        if (fraction.endsWith(u'0'))
            fraction.chop(1);
        s += u',' + fraction;
    }
    return s;
}

void checkText(QStringList& out, const QString& who, const QString& what, const QString& text,
               int maxLength, bool required)
{
    // A blank-only required text counts as missing, and then its length is not reported. The
    // control-character check runs in every case, so one text can produce two lines.
    if (required && text.trimmed().isEmpty())
        out << QStringLiteral("%1: %2 fehlt").arg(who, what);
    else if (text.size() > maxLength)
        out << QStringLiteral("%1: %2 ist länger als %3 Zeichen").arg(who, what).arg(maxLength);
    if (hasControl(text))
        out << QStringLiteral("%1: %2 enthält Steuerzeichen").arg(who, what);
}

void checkAccount(QStringList& out, const QString& who, const QString& iban, const QString& bic)
{
    // An empty value and an invalid one get different messages, so the user can tell a gap from a
    // typing error.
    if (iban.isEmpty())
        out << QStringLiteral("%1: IBAN fehlt").arg(who);
    else if (!ibanValid(iban))
        out << QStringLiteral("%1: IBAN \"%2\" ist ungültig").arg(who, iban);
    if (bic.isEmpty())
        out << QStringLiteral("%1: BIC fehlt").arg(who);
    else if (!bicValid(bic))
        out << QStringLiteral("%1: BIC \"%2\" ist ungültig").arg(who, bic);
}

// Appends XML lines to one byte buffer, each ended with CR LF. The indent is a count of blanks
// that pad caps at 16. take() moves the buffer out and leaves it empty.
class Lines {
public:
    void leaf(int indent, const char* tag, const QString& value)
    {
        pad(indent);
        bytes_ += '<';
        bytes_ += tag;
        bytes_ += '>';
        bytes_ += escaped(value);
        bytes_ += "</";
        bytes_ += tag;
        bytes_ += ">\r\n";
    }
    void open(int indent, const char* tag)
    {
        pad(indent);
        bytes_ += '<';
        bytes_ += tag;
        bytes_ += ">\r\n";
    }
    void close(int indent, const char* tag)
    {
        pad(indent);
        bytes_ += "</";
        bytes_ += tag;
        bytes_ += ">\r\n";
    }
    // A value inside two wrapping elements: an account (…Acct/Id/IBAN), a bank
    // (…Agt/FinInstnId/BIC), the service level.
    void nested(int indent, const char* outer, const char* inner, const char* tag, const QString& value)
    {
        open(indent, outer);
        open(indent + 2, inner);
        leaf(indent + 4, tag, value);
        close(indent + 2, inner);
        close(indent, outer);
    }
    void raw(const QByteArray& line)
    {
        bytes_ += line;
        bytes_ += "\r\n";
    }
    void reserve(qsizetype size) { bytes_.reserve(size); }
    QByteArray take() { return std::move(bytes_); }

private:
    void pad(int indent)
    {
        static constexpr char blanks[] = "                ";
        // sizeof blanks - 1 leaves out the terminating NUL, giving at most 16 blanks.
        bytes_.append(blanks, std::min<qsizetype>(indent, sizeof blanks - 1));
    }
    QByteArray bytes_;
};

} // namespace

QString sepaTransliterate(const QString& text)
{
    // The pairs are applied in table order, each over the whole string. The apostrophe becomes a
    // blank.
    static const char16_t* const pairs[][2] = {
        {u"ä", u"ae"}, {u"Ä", u"AE"}, {u"ü", u"ue"}, {u"Ü", u"UE"}, {u"ö", u"oe"},
        {u"Ö", u"OE"}, {u"ß", u"ss"}, {u"é", u"e"},  {u"è", u"e"},  {u"É", u"E"},
        {u"È", u"E"},  {u"á", u"a"},  {u"à", u"a"},  {u"Á", u"A"},  {u"À", u"A"},
        {u"ú", u"u"},  {u"ù", u"u"},  {u"Ú", u"U"},  {u"Ù", u"U"},  {u"'", u" "},
    };
    // Most names hold none of these: no copy for them.
    static const QString from = [] {
        QString f;
        for (const auto& p : pairs)
            f += QString::fromUtf16(p[0]);
        return f;
    }();
    // ASCII characters are tested only for the apostrophe, and the others are looked up in from.
    // Text with none of them is returned as it stands.
    if (std::none_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c.unicode() < 0x80 ? c == u'\'' : from.contains(c); }))
        return text;
    QString s = text;
    for (const auto& p : pairs)
        s.replace(QString::fromUtf16(p[0]), QString::fromUtf16(p[1]));
    return s;
}

QString sepaAmount(int64_t cents)
{
    // Example: 123450 gives "1234.50" and 5 gives "0.05". fehler() refuses amounts below one cent,
    // so negative values never reach the file.
    return QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QString sepaFileName(const QString& chosen)
{
    // The test is case-sensitive and may match anywhere: "run.xml.bak" stays as it is, while
    // "Run.Xml" becomes "Run.Xml.xml".
    if (chosen.contains(QLatin1String(".xml")) || chosen.contains(QLatin1String(".XML")))
        return chosen;
    return chosen + QStringLiteral(".xml");
}

SepaUeberweisung::SepaUeberweisung(SepaAuftrag auftrag) : auftrag_(std::move(auftrag)) {}

int64_t SepaUeberweisung::summeCents() const
{
    // Each payment is rounded before it is added, so the total equals the sum of the written
    // amounts. Two payments of raw 50 (half a cent) each round to 0 cents, because 0 is even, so
    // the total is 0.
    int64_t sum = 0;
    for (const SepaZahlung& z : auftrag_.zahlungen)
        sum += centsHalfEven(z.betrag);
    return sum;
}

QString SepaUeberweisung::messageId() const
{
    if (!auftrag_.messageId.isEmpty())
        return auftrag_.messageId;
    return auftrag_.iban + u'-' + germanTotal(summeCents());
}

QStringList SepaUeberweisung::fehler() const
{
    QStringList out;
    const SepaAuftrag& a = auftrag_;
    const QString payer = QStringLiteral("Auftraggeber");
    checkText(out, payer, QStringLiteral("Name"), a.name, MaxName, true);
    checkAccount(out, payer, a.iban, a.bic);
    // Header errors are listed before the payment errors, in the order of the checks.
    if (!a.erstellt.isValid())
        out << QStringLiteral("Erstellungszeitpunkt fehlt");
    if (!a.ausfuehrung.isValid())
        out << QStringLiteral("Ausführungsdatum fehlt");
    if (a.zahlungen.empty())
        out << QStringLiteral("Es ist keine Zahlung auszuführen");

    int number = 0;
    for (const SepaZahlung& z : a.zahlungen) {
        ++number;
        const QString who = z.empfaenger.trimmed().isEmpty()
            ? QStringLiteral("Zahlung %1 (ohne Empfänger)").arg(number)
            : QStringLiteral("Empfänger %1").arg(z.empfaenger);
        // The name is checked in its transliterated form because that is what gets written, and
        // "ä" becoming "ae" can push a name over 70.
        checkText(out, who, QStringLiteral("Name"), sepaTransliterate(z.empfaenger), MaxName, true);
        checkAccount(out, who, z.iban, z.bic);
        // The check uses the cents as written: raw 49 or 50 gives 0 cents and is refused; raw 150
        // has an odd quotient of 1 with a remainder of 50, so it gives 2 cents.
        const int64_t cents = centsHalfEven(z.betrag);
        if (cents < 1)
            out << QStringLiteral("%1: Betrag unter 0,01 EUR").arg(who);
        else if (cents > MaxCents)
            out << QStringLiteral("%1: Betrag über 999.999.999,99 EUR").arg(who);
        checkText(out, who, QStringLiteral("Verwendungszweck"), sepaTransliterate(z.zweck),
                  MaxPurpose, false);
    }

    // The default message id is built from summeCents(), so its length depends on the total.
    const QString id = messageId();
    if (id.size() > MaxMessageId)
        out << QStringLiteral("Nachrichten-ID \"%1\" ist länger als %2 Zeichen")
                   .arg(id)
                   .arg(MaxMessageId);
    else if (!messageIdValid(id))
        out << QStringLiteral("Nachrichten-ID \"%1\" enthält unzulässige Zeichen").arg(id);
    return out;
}

QString SepaUeberweisung::fehlermeldung() const
{
    // The const method fills the mutable optional, so the checks run only on the first call. An
    // empty string is stored too and means no errors.
    if (!message_) {
        const QStringList lines = fehler();
        message_ = lines.isEmpty()
            ? QString()
            : QStringLiteral("Die SEPA-Datei wurde nicht erstellt. Bitte korrigieren Sie:\n") + lines.join(u'\n');
    }
    return *message_;
}

QByteArray SepaUeberweisung::datei() const
{
    // The refusal comes before any buffer work, so an invalid order never yields partial bytes.
    if (const QString message = fehlermeldung(); !message.isEmpty())
        throw db::Error(db::ErrorCode::BadValue, message);

    const SepaAuftrag& a = auftrag_;
    // Count and total are computed once and written in both GrpHdr and PmtInf, which must agree.
    const QString count = QString::number(anzahl());
    const QString total = sepaAmount(summeCents());

    Lines l;
    // About 600 bytes a payment: one growing buffer instead of copies at every doubling.
    l.reserve(2048 + 640 * qsizetype(a.zahlungen.size()));
    l.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    l.raw("<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.001.003.03\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xsi:schemaLocation=\"urn:iso:std:iso:20022:tech:xsd:pain.001.003.03 "
          "pain.001.003.03.xsd\">");
    l.open(2, "CstmrCdtTrfInitn");
    l.open(4, "GrpHdr");
    l.leaf(6, "MsgId", messageId());
    l.leaf(6, "CreDtTm", a.erstellt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    l.leaf(6, "NbOfTxs", count);
    l.leaf(6, "CtrlSum", total);
    l.open(6, "InitgPty");
    l.leaf(8, "Nm", a.name);
    l.close(6, "InitgPty");
    l.close(4, "GrpHdr");

    l.open(4, "PmtInf");
    l.leaf(6, "PmtInfId", a.erstellt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    l.leaf(6, "PmtMtd", QStringLiteral("TRF"));
    l.leaf(6, "BtchBookg", QStringLiteral("true"));
    l.leaf(6, "NbOfTxs", count);
    l.leaf(6, "CtrlSum", total);
    l.nested(6, "PmtTpInf", "SvcLvl", "Cd", QStringLiteral("SEPA"));
    l.leaf(6, "ReqdExctnDt", a.ausfuehrung.toString(QStringLiteral("yyyy-MM-dd")));
    l.open(6, "Dbtr");
    l.leaf(8, "Nm", a.name);
    l.close(6, "Dbtr");
    l.nested(6, "DbtrAcct", "Id", "IBAN", a.iban);
    l.nested(6, "DbtrAgt", "FinInstnId", "BIC", a.bic);
    l.leaf(6, "ChrgBr", QStringLiteral("SLEV"));

    for (const SepaZahlung& z : a.zahlungen) {
        l.open(6, "CdtTrfTxInf");
        l.open(8, "PmtId");
        // Each transaction carries the same fixed EndToEndId.
        l.leaf(10, "EndToEndId", QStringLiteral("NOTPROVIDED"));
        l.close(8, "PmtId");
        l.open(8, "Amt");
        // InstdAmt carries the Ccy attribute, which leaf() cannot write, so the line is built by
        // hand with its ten blanks. toLatin1 is enough because sepaAmount yields only digits and a
        // point.
        l.raw("          <InstdAmt Ccy=\"EUR\">" + sepaAmount(centsHalfEven(z.betrag)).toLatin1()
              + "</InstdAmt>");
        l.close(8, "Amt");
        l.nested(8, "CdtrAgt", "FinInstnId", "BIC", z.bic);
        l.open(8, "Cdtr");
        l.leaf(10, "Nm", sepaTransliterate(z.empfaenger));
        l.close(8, "Cdtr");
        l.nested(8, "CdtrAcct", "Id", "IBAN", z.iban);
        // The bank takes no empty purpose; a payment without one goes without the part.
        if (const QString purpose = sepaTransliterate(z.zweck); !purpose.isEmpty()) {
            l.open(8, "RmtInf");
            l.leaf(11, "Ustrd", purpose);
            l.close(8, "RmtInf");
        }
        l.close(6, "CdtTrfTxInf");
    }
    l.close(4, "PmtInf");
    l.close(2, "CstmrCdtTrfInitn");
    l.raw("</Document>");
    return l.take();
}

// datei() throws before speichern is reached, so a refused run leaves the file system untouched.
void SepaUeberweisung::speichern(const QString& path) const { speichern(path, datei()); }

void SepaUeberweisung::speichern(const QString& path, const QByteArray& bytes)
{
    int why = 0;
    // The writer reports success only when every byte was written. why receives the system's error
    // code, which systemReason turns into text for the German message.
    if (!ui::replaceFile(path, [&](QIODevice& f) { return f.write(bytes) == bytes.size(); }, nullptr, &why))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden%2.")
                            .arg(QDir::toNativeSeparators(path), ui::systemReason(why)));
}

} // namespace payout
