// Generated demo data: cooperatives, owners, parcels, links and bookkeeping in German.
// Everything follows from the parcel count and the seed, so a run can be repeated exactly.
#include "data/rowwriter.h"
#include "data/tables.h"

#include "db/connection.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace data {

namespace {

// splitmix64: small, fast and the same on every platform and library.
class Rng {
public:
    // The seed is mixed into the starting state once; every later value comes from the sequence of
    // next() calls, so the same seed with the same order of draws always gives the same data.
    explicit Rng(quint64 seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}
    // Each call advances the state and returns a mixed copy of it, so a value depends only on how
    // many calls came before it. Adding or removing a draw anywhere in a fill therefore shifts all
    // data generated after that point.
    quint64 next()
    {
        quint64 z = (s_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    qint64 below(qint64 n) { return n <= 1 ? 0 : qint64(next() % quint64(n)); }
    // Both bounds are inclusive: between(1, 4) calls below(4) and yields 1, 2, 3 or 4. Because
    // below returns 0 for a count of one or less, between(x, x) is x.
    qint64 between(qint64 lo, qint64 hi) { return lo + below(hi - lo + 1); }
    // Keeps the top 53 bits of next() and scales them by 2^-53, giving a double in [0, 1) that
    // never reaches 1.0.
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // True with probability p: a p of 0 or less never fires, and a p of 1 or more always does
    // because unit() stays below 1. A drift of 100 % in fillCadastre therefore shifts every area.
    bool chance(double p) { return unit() < p; }
    // Uniform choice from a fixed-size array; the count comes from the array type, so the name
    // tables can grow without a separate length.
    template <typename T, size_t N>
    const T& pick(const T (&a)[N]) { return a[size_t(below(qint64(N)))]; }
    // Same choice for a vector; the bank list and coopList handed to it are never empty, since
    // chooseBanks throws on an empty directory and at least two cooperatives are made.
    template <typename T>
    const T& pick(const std::vector<T>& v) { return v[size_t(below(qint64(v.size())))]; }

private:
    // The whole generator state; copying an Rng copies its position in the sequence.
    quint64 s_;
};

struct Town {
    const char* plz;
    const char* ort;
};

// A town's index in this table links a cooperative's home, its cadastral districts, the parcel
// numbering and the parcel coordinates. Reordering or inserting entries changes all of them for a
// given seed.
const Town Towns[] = {
    {"29525", "Uelzen"}, {"29549", "Bad Bevensen"}, {"29553", "Bienenbüttel"}, {"29556", "Suderburg"},
    {"29562", "Suhlendorf"}, {"29565", "Wriedel"}, {"29571", "Rosche"}, {"29574", "Ebstorf"},
    {"29575", "Altenmedingen"}, {"29576", "Barum"}, {"29578", "Eimke"}, {"29579", "Emmendorf"},
    {"29581", "Gerdau"}, {"29582", "Hanstedt"}, {"29584", "Himbergen"}, {"29585", "Jelmstorf"},
    {"29587", "Natendorf"}, {"29588", "Oetzen"}, {"29590", "Rätzlingen"}, {"29591", "Römstedt"},
    {"29593", "Schwienau"}, {"29594", "Soltendieck"}, {"29597", "Stoetze"}, {"29599", "Weste"},
    {"29389", "Bad Bodenteich"}, {"29394", "Lüder"}, {"29396", "Schönewörde"}, {"29399", "Wahrenholz"},
    {"29379", "Wittingen"}, {"29386", "Hankensbüttel"}, {"21335", "Lüneburg"}, {"21379", "Scharnebeck"},
    {"21382", "Brietlingen"}, {"21385", "Amelinghausen"}, {"21386", "Betzendorf"}, {"21388", "Soderstorf"},
    {"21391", "Reppenstedt"}, {"21394", "Kirchgellersen"}, {"21397", "Barendorf"}, {"21398", "Neetze"},
    {"21400", "Reinstorf"}, {"21401", "Thomasburg"}, {"21403", "Wendisch Evern"}, {"21406", "Melbeck"},
    {"21407", "Deutsch Evern"}, {"21409", "Embsen"}, {"21357", "Bardowick"}, {"21368", "Dahlenburg"},
    {"21369", "Nahrendorf"}, {"21371", "Tosterglope"}, {"29439", "Lüchow"}, {"29451", "Dannenberg"},
    {"29456", "Hitzacker"}, {"29459", "Clenze"}, {"29462", "Wustrow"}, {"29468", "Bergen an der Dumme"},
    {"29471", "Gartow"}, {"29473", "Göhrde"}, {"29475", "Gorleben"}, {"29476", "Gusborn"},
    {"29478", "Höhbeck"}, {"29479", "Jameln"}, {"29481", "Karwitz"}, {"29482", "Küsten"},
    {"29484", "Langendorf"}, {"29485", "Lemgow"}, {"29487", "Luckau"}, {"29488", "Lübbow"},
    {"29490", "Neu Darchau"}, {"29491", "Prezelle"}, {"29493", "Schnackenburg"}, {"29494", "Trebel"},
    {"29496", "Waddeweitz"}, {"29497", "Woltersdorf"}, {"29499", "Zernien"},
};
// Modulus for all wrap-arounds from a home town to the following towns.
constexpr int TownCount = int(sizeof(Towns) / sizeof(Towns[0]));

// Surnames for persons and owners. The rename lambda of fillCadastre also draws from this list,
// retrying until it finds an entry that neither contains the old name nor is contained in it.
const char* const Surnames[] = {
    "Müller", "Schmidt", "Schneider", "Fischer", "Meyer", "Weber", "Schulz", "Wagner", "Becker",
    "Hoffmann", "Schäfer", "Koch", "Bauer", "Richter", "Klein", "Wolf", "Schröder", "Neumann",
    "Schwarz", "Zimmermann", "Braun", "Krüger", "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner",
    "Schmitz", "Krause", "Meier", "Lehmann", "Schmid", "Schulze", "Maier", "Köhler", "Herrmann",
    "König", "Walter", "Mayer", "Huber", "Kaiser", "Fuchs", "Peters", "Lang", "Scholz", "Möller",
    "Weiß", "Jung", "Hahn", "Schubert", "Vogel", "Friedrich", "Keller", "Günther", "Frank",
    "Berger", "Winkler", "Roth", "Beck", "Lorenz", "Baumann", "Franke", "Albrecht", "Schuster",
    "Simon", "Ludwig", "Böhm", "Winter", "Kraus", "Martin", "Schumacher", "Krämer", "Vogt",
    "Stein", "Jäger", "Otto", "Sommer", "Groß", "Seidel", "Heinrich", "Brandt", "Haas",
    "Schreiber", "Graf", "Schulte", "Dietrich", "Ziegler", "Kuhn", "Kühn", "Pohl", "Engel",
    "Horn", "Busch", "Bergmann", "Thomas", "Voigt", "Sauer", "Arnold", "Wolff", "Pfeiffer",
    "Heuer", "Meinecke", "Brammer", "Cordes", "Dierks", "Ebeling", "Gerdes", "Harms", "Hinrichs",
    "Janßen", "Kruse", "Lüders", "Ohlhoff", "Rathmann", "Soltau", "Tödter", "Warnecke", "Wiechmann",
};

// makePerson picks from this list or from FemaleNames according to one drawn sex.
const char* const MaleNames[] = {
    "Hans", "Peter", "Klaus", "Wolfgang", "Jürgen", "Dieter", "Heinz", "Gerhard", "Horst",
    "Uwe", "Bernd", "Günter", "Werner", "Manfred", "Helmut", "Walter", "Karl", "Heinrich",
    "Friedrich", "Wilhelm", "Thomas", "Michael", "Andreas", "Stefan", "Frank", "Jörg",
    "Martin", "Ralf", "Matthias", "Christian", "Markus", "Sven", "Jens", "Torsten", "Dirk",
    "Holger", "Carsten", "Hermann", "Otto", "Rolf", "Lars", "Jan", "Tobias", "Hendrik", "Björn",
};

const char* const FemaleNames[] = {
    "Ursula", "Monika", "Petra", "Elisabeth", "Sabine", "Renate", "Helga", "Karin", "Brigitte",
    "Ingrid", "Erika", "Andrea", "Gisela", "Claudia", "Susanne", "Gabriele", "Christa",
    "Christine", "Hildegard", "Anna", "Birgit", "Heike", "Marianne", "Anja", "Martina",
    "Gertrud", "Elke", "Angelika", "Barbara", "Inge", "Maria", "Margarete", "Stefanie",
    "Nicole", "Silke", "Katrin", "Anke", "Dörte", "Frauke", "Wiebke", "Ilse", "Käthe",
};

// Street names; street() appends a house number whose upper bound the caller chooses.
const char* const Streets[] = {
    "Hauptstraße", "Dorfstraße", "Kirchweg", "Schulstraße", "Am Markt", "Bahnhofstraße",
    "Lindenallee", "Mühlenweg", "Birkenweg", "Eichenweg", "Feldstraße", "Gartenstraße",
    "Am Sportplatz", "Waldweg", "Wiesenweg", "Heideweg", "Im Winkel", "Zum Bach",
    "Uelzener Straße", "Lüneburger Straße", "Ringstraße", "Am Kamp", "Bergstraße", "Ahornweg",
    "Buchenweg", "Tannenweg", "Rosenstraße", "Sandweg", "Moorweg", "Alte Dorfstraße",
    "Hofstraße", "Kastanienweg", "Am Brink", "Auf dem Esch", "Stiller Winkel",
};

// Field names for the Lage table; an entry's 1-based position is the LageNr that parcels refer to.
const char* const Fields[] = {
    "Am Mühlenbach", "Auf dem Kamp", "Große Heide", "Kleine Heide", "Im Bruch", "Langes Feld",
    "Hohe Breite", "Unter den Eichen", "Am Moor", "Brunsberg", "Im Grund", "Rehwinkel",
    "Hasenheide", "Fuchsberg", "Am Schwarzen Wasser", "Rodewiesen", "Kiefernkamp", "Sandkuhle",
    "Achter de Höf", "Bullenwiese", "Krähenholz", "Lange Horst", "Dorfbreite", "Ellernbruch",
};

// Kinds of corporate owner; the owner loop appends the owner's town, as in "Gemeinde Uelzen".
const char* const Bodies[] = {
    "Gemeinde", "Kirchengemeinde", "Realverband", "Feldmarkinteressentenschaft", "Wasserverband",
};

// Land-use keys of the delivered table with the share of parcels they get.
struct UseShare {
    const char* artNr;
    int weight;
};
// The weights add up to 100, so below(useTotal) draws a whole percentage. A key missing from the
// Nutzart table still works, because flagsOf then returns its default flags.
const UseShare UseShares[] = {
    {"100", 40}, {"110", 14}, {"120", 6}, {"130", 4}, {"140", 1}, {"150", 1}, {"200", 18},
    {"210", 2}, {"300", 2}, {"310", 2}, {"400", 3}, {"500", 4}, {"510", 1}, {"600", 1}, {"610", 1},
};

// One head-office row read from BLZ. blz stays text and is converted to a number only where a
// column stores it as a float.
struct Bank {
    QString blz;
    QString name;
    QString bic;
};

// body marks a corporate owner. Such a Person has an empty first name and an invalid birth date,
// which nameLang and the email step rely on.
struct Person {
    QString anrede, name, vorname, briefanrede;
    QDate geb;
    bool body = false;
};

// Turns the UTF-8 literals of the tables into QStrings.
QString u8(const char* s) { return QString::fromUtf8(s); }

// IBAN of a German account: DE, check digits (ISO 7064 mod 97-10), bank code, account.
QString germanIban(const QString& blz, quint64 konto)
{
    // The BBAN is the bank code followed by the account number padded to 10 digits; account 123456
    // becomes 0000123456.
    const QString bban = blz + QStringLiteral("%1").arg(konto, 10, 10, QLatin1Char('0'));
    const QString digits = bban + QStringLiteral("131400"); // "DE00" moved to the end
    // The digit string is far too long for a 64-bit integer, so the remainder is built one digit
    // at a time. Each step multiplies the running remainder by 10, adds the next digit and reduces
    // it mod 97, which keeps mod below 97.
    int mod = 0;
    for (QChar c : digits)
        mod = (mod * 10 + (c.unicode() - '0')) % 97;
    // The check digits are 98 minus the remainder, padded to two: a remainder of 96 gives "02" and
    // a remainder of 1 gives "97".
    return QStringLiteral("DE%1%2").arg(98 - mod, 2, 10, QLatin1Char('0')).arg(bban);
}

// Day, month and year, as in 03.07.1961. An invalid QDate prints as an empty string, which is why
// nameLang tests validity first.
QString germanDate(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// Builds the long name from the surname, the first name, the birth date between asterisks, and
// then " :" with postcode and town, as in "Meyer, Hans *03.07.1961* :29525 Uelzen". A corporate
// owner yields only "Gemeinde Uelzen :29525 Uelzen".
QString nameLang(const Person& p, const Town& t)
{
    QString s = p.name;
    if (!p.vorname.isEmpty())
        s += QStringLiteral(", ") + p.vorname;
    if (p.geb.isValid())
        s += QStringLiteral(" *") + germanDate(p.geb) + QLatin1Char('*');
    s += QStringLiteral(" :") + u8(t.plz);
    s += QLatin1Char(' ') + u8(t.ort);
    return s;
}

// Draws in a fixed order: sex, surname, first name, whether there is a birth date, and then the
// day. Changing that order changes every person made after it for the same seed.
Person makePerson(Rng& r)
{
    Person p;
    // About 45 % are women; the salutation, the first-name list and the letter salutation all
    // follow this single draw.
    const bool female = r.chance(0.45);
    p.anrede = female ? QStringLiteral("Frau") : QStringLiteral("Herr");
    p.name = u8(r.pick(Surnames));
    p.vorname = u8(female ? r.pick(FemaleNames) : r.pick(MaleNames));
    // The letter salutation ends with a comma, as in "Sehr geehrter Herr Meyer,".
    p.briefanrede = (female ? QStringLiteral("Sehr geehrte Frau ") : QStringLiteral("Sehr geehrter Herr ")) + p.name + QLatin1Char(',');
    // Nine in ten persons get a birth date. below(365 * 70) gives 0 to 25549 days after 1 January
    // 1930, so the latest possible date falls in December 1999.
    if (r.chance(0.9))
        p.geb = QDate(1930, 1, 1).addDays(r.below(365 * 70));
    return p;
}

// Street and house number; the two draws are made in a fixed order.
QString street(Rng& r, int maxNumber)
{
    const QString name = u8(r.pick(Streets));
    // House numbers run from 1 to maxNumber inclusive; the callers pass 40, 60, 80 or 90.
    return name + QLatin1Char(' ') + QString::number(r.between(1, maxNumber));
}

QString phone(Rng& r)
{
    // Produces a leading 0, an area code from 4131 to 5882 and a subscriber number of four to six
    // digits, as in "04131 28471". C++17 evaluates the object of a chained call before its
    // argument, so the area code is always drawn first.
    return QStringLiteral("0%1 %2").arg(r.between(4131, 5882)).arg(r.between(1000, 989999));
}

// Turns a name into the local part of an email address. Lowercase umlauts and ß become two
// letters, spaces become hyphens, and the result is lowercased, so "Jürgen.Müller" gives
// "juergen.mueller".
QString transliterate(QString s)
{
    s.replace(u8("ä"), QStringLiteral("ae")).replace(u8("ö"), QStringLiteral("oe"))
        .replace(u8("ü"), QStringLiteral("ue")).replace(u8("ß"), QStringLiteral("ss"))
        .replace(QLatin1Char(' '), QLatin1Char('-'));
    return s.toLower();
}

// Rounds to whole cents before building Money: 6.5 becomes 650 cents, and -19.99, whose product is
// just above -1999, becomes -1999.
db::Money euros(double v) { return db::Money::fromCents(qint64(std::llround(v * 100.0))); }

// Banks for generated accounts: a few dozen head offices of the bank-code directory.
std::vector<Bank> chooseBanks(db::Connection& conn, Rng& r)
{
    // Reads all head offices that have a BIC. It narrows them to northern retail banks when at
    // least ten match, then draws up to 40 different ones without replacement.
    std::vector<Bank> all;
    // ORDER BY Zaehler fixes the order of the candidates. Together with the seed, that order
    // decides which banks are drawn, so the same seed picks the same banks.
    db::Statement& st = conn.prepare(QStringLiteral(
        "SELECT BLZ, NAME, BIC FROM BLZ WHERE KZHST='1' AND BIC<>'' ORDER BY Zaehler"));
    while (st.step())
        all.push_back({st.text(0), st.text(1), st.text(2)});
    // Every later bank draw needs at least one candidate, so the fill stops here and shows a
    // German message.
    if (all.empty())
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Die Tabelle „BLZ“ ist leer; ohne Bankleitzahlen können keine Beispieldaten erzeugt werden."));
    // Prefer savings, cooperative and high-street banks of the north (bank codes 2xxxxxxx),
    // where the generated towns lie.
    static const QStringList retail = {QStringLiteral("Spk"), QStringLiteral("Sparkasse"),
                                       QStringLiteral("Volksbank"), QStringLiteral("VB "),
                                       QStringLiteral("VR"), QStringLiteral("Raiffeisen"),
                                       QStringLiteral("Commerzbank"), QStringLiteral("Deutsche Bank"),
                                       QStringLiteral("Postbank")};
    std::vector<Bank> north;
    for (const Bank& b : all) {
        bool isRetail = false;
        for (const QString& r : retail)
            isRetail = isRetail || b.name.startsWith(r);
        // A candidate needs a bank code starting with 2, a name starting with one of the retail
        // prefixes, and no "-alt-" in its name.
        if (b.blz.startsWith(QLatin1Char('2')) && isRetail && !b.name.contains(QLatin1String("-alt-")))
            north.push_back(b);
    }
    // With fewer than ten northern matches, the whole list is used instead, so a directory with
    // few such entries still yields banks.
    if (north.size() >= 10)
        all.swap(north);
    std::vector<Bank> chosen;
    // Takes up to 40 banks, or fewer if the list is shorter; with 25 candidates, all 25 are taken
    // in random order.
    const int want = std::min<int>(40, int(all.size()));
    for (int i = 0; i < want; ++i) {
        // Each drawn entry is erased, so no bank is chosen twice, and the next below() uses the
        // shrunken size.
        const size_t k = size_t(r.below(qint64(all.size())));
        chosen.push_back(all[k]);
        all.erase(all.begin() + qint64(k));
    }
    return chosen;
}

// Asks for at most one row, so the check costs the same on a large table; the table name is quoted
// as an identifier.
bool tableEmpty(db::Connection& conn, const QString& table)
{
    db::Statement& st = conn.prepare(QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(table));
    const bool has = st.step();
    // The statement is reset after its single step so that it is not left in the middle of a
    // result.
    st.reset();
    return !has;
}

// Writes a bank's name, code and BIC, plus a random account with its IBAN, into five columns given
// by index. The bank is drawn before the account. kontoAsText chooses a text column (cooperatives)
// or a float column (owners); accounts of up to ten digits fit exactly in a double.
void bankData(RowWriter& w, Rng& r, const std::vector<Bank>& banks, int cBank, int cBlz,
              int cKonto, int cIban, int cBic, bool kontoAsText)
{
    const Bank& b = r.pick(banks);
    const quint64 konto = quint64(r.between(100000, 9999999999LL));
    w.setText(cBank, b.name);
    w.setFloat(cBlz, b.blz.toDouble());
    if (kontoAsText)
        w.setText(cKonto, QString::number(konto));
    else
        w.setFloat(cKonto, double(konto));
    // The IBAN is built from the same konto as the account column, so the two always agree.
    w.setText(cIban, germanIban(b.blz, konto));
    w.setText(cBic, b.bic);
}

} // namespace

// Writes the tables in a fixed order, each drawing from the one Rng r. The result therefore
// depends only on parcels, seed, the BLZ directory and the Nutzart flags.
void fillDemo(db::Connection& conn, int parcels, quint32 seed)
{
    // The range is checked before anything is written; at the upper limit of 100000 parcels, the
    // owner count comes out at exactly the 30000 clamp.
    if (parcels < 1 || parcels > 100000)
        throw db::Error(db::ErrorCode::BadValue,
                        QStringLiteral("Die Anzahl der Flurstücke muss zwischen 1 und 100.000 liegen."));
    // Only these five tables are checked. If any of them holds a row, the fill refuses, so the
    // generated keys, which start at fixed numbers, never meet existing rows in them.
    for (const char* t : {"Jagd", "Besitzer", "Flur", "FlurBesitzer", "Buchung"})
        if (!tableEmpty(conn, QString::fromLatin1(t)))
            throw db::Error(db::ErrorCode::General,
                            QStringLiteral("Der Datenordner enthält schon Daten; Beispieldaten werden nur in einen leeren Datenordner geschrieben."));

    // From here on the order of every draw matters: a draw inserted anywhere changes all later
    // values for the same seed.
    Rng r(seed);
    // Owners are 30 % of parcels, at least 1: 1000 parcels give 300 owners, and 3 parcels give
    // lround(0.9) = 1. The count never exceeds parcels, so every owner receives a parcel below.
    const int owners = std::clamp(int(std::lround(parcels * 0.3)), 1, 30000);
    // Makes one cooperative per 500 parcels, but at least 2 and at most 200: 1000 parcels give 2,
    // and 100000 give 200.
    const int coops = std::clamp(parcels / 500, 2, 200);

    // The whole fill stays in memory until the commit: a larger page cache for this run.
    conn.exec(QStringLiteral("PRAGMA cache_size=-262144"));
    // A negative cache_size is in KiB in SQLite, so the fill runs with 256 MiB and this guard sets
    // about 31 MiB back on leaving fillDemo, including by an exception. It is declared before tx,
    // so it is destroyed after the transaction object.
    struct CacheBack {
        db::Connection& c;
        ~CacheBack()
        {
            // A destructor must not throw during unwinding, so a failure to reset the cache size
            // is swallowed.
            try {
                c.exec(QStringLiteral("PRAGMA cache_size=-32000"));
            } catch (...) {
            }
        }
    } cacheBack{conn};
    // Everything below, the Stamm update included, belongs to this transaction; commit() is called
    // only as the last step.
    db::Transaction tx(conn);
    // restore() is called explicitly near the end, before commit(), so its work falls inside the
    // same transaction.
    db::IndexesOff indexesOff(conn, {QStringLiteral("Flur"), QStringLiteral("FlurBesitzer"),
                                 QStringLiteral("Besitzer"), QStringLiteral("Buchung")});
    // The banks are drawn first, making the bank choice the first use of r.
    const std::vector<Bank> banks = chooseBanks(conn, r);

    // Postcodes and towns.
    {
        // Writes every town of Towns in table order and draws nothing.
        RowWriter w(conn, tableDef(QStringLiteral("plz")));
        for (const Town& t : Towns) {
            w.setText(QStringLiteral("PLZ"), u8(t.plz));
            w.setText(QStringLiteral("Ort"), u8(t.ort));
            w.insert();
        }
    }
    // Banks of the master data: those the generated accounts use.
    {
        // Only the chosen banks go into Bank, so every account written later refers to a bank
        // listed here.
        RowWriter w(conn, tableDef(QStringLiteral("Bank")));
        for (const Bank& b : banks) {
            w.setFloat(QStringLiteral("BLZ"), b.blz.toDouble());
            w.setText(QStringLiteral("Bank"), b.name);
            w.setText(QStringLiteral("BIC"), b.bic);
            w.insert();
        }
    }
    // Locations.
    const int fieldCount = int(sizeof(Fields) / sizeof(Fields[0]));
    {
        // LageNr is the 1-based position in Fields; parcels draw a number from 1 to fieldCount to
        // refer to these rows.
        RowWriter w(conn, tableDef(QStringLiteral("Lage")));
        for (int i = 0; i < fieldCount; ++i) {
            w.setText(QStringLiteral("Lage"), u8(Fields[i]));
            w.setText(QStringLiteral("LageNr"), QString::number(i + 1));
            w.insert();
        }
    }

    // ---- cooperatives ----
    struct Coop {
        // The cooperative key as text: "101", "102" and so on.
        QString id;
        // Prices per hectare for classes A, B and C; a parcel's class index selects one of them.
        db::Money price[3];
        int home = 0;          // town index
        int districts = 1;     // cadastral districts: towns home, home+1, ...
        // The relative share of parcels, from 0.5 to just under 1.5, so one cooperative can get up
        // to about three times the parcels of another.
        double weight = 1;
    };
    // All cooperatives are built in the next block and kept for the hunter, parcel and booking
    // sections.
    std::vector<Coop> coopList(static_cast<size_t>(coops));
    {
        RowWriter w(conn, tableDef(QStringLiteral("Jagd")));
        const int cBank = w.col(QStringLiteral("Bank")), cBlz = w.col(QStringLiteral("Blz")),
                  cKonto = w.col(QStringLiteral("Konto")), cIban = w.col(QStringLiteral("IBAN")),
                  cBic = w.col(QStringLiteral("BIC"));
        // Counts the cooperatives already placed in each town, so the second and later ones get
        // distinct names.
        std::vector<int> useOfTown(TownCount, 0);
        const char* const suffixes[] = {"", " Nord", " Süd", " Ost", " West"};
        for (int c = 0; c < coops; ++c) {
            Coop& k = coopList[size_t(c)];
            k.id = QString::number(101 + c);
            // Homes advance seven towns per cooperative plus 0 to 2, wrapping around: cooperative
            // 3 gets town 21, 22 or 23.
            k.home = (c * 7 + int(r.below(3))) % TownCount;
            // Each cooperative spans 1 to 4 consecutive towns as cadastral districts, counted from
            // its home and wrapping.
            k.districts = int(r.between(1, 4));
            k.weight = 0.5 + r.unit();
            // The class A price runs from 5.00 to 30.00 euros in half-euro steps.
            const double a = 5.0 + 0.5 * double(r.between(0, 50));
            // Class B is 50 % to 80 % of A, rounded to half euros by doubling, rounding and
            // halving: A = 20 with unit 0.5 gives 20 * 0.65 = 13.0.
            const double b = std::round(a * (0.5 + 0.3 * r.unit()) * 2.0) / 2.0;
            // Class C is half of B, rounded to half euros: B = 13 gives 6.5, and B = 13.5 gives
            // round(13.5) / 2 = 7.0.
            const double cc = std::round(b * 0.5 * 2.0) / 2.0;
            k.price[0] = euros(a);
            k.price[1] = euros(b);
            k.price[2] = euros(cc);

            const Town& t = Towns[k.home];
            // Post-increment means the first cooperative in a town gets n = 0 and the plain town
            // name.
            const int n = useOfTown[size_t(k.home)]++;
            QString place = u8(t.ort);
            // The second to fifth cooperatives in a town get " Nord", " Süd", " Ost" and " West";
            // the sixth gets " 6", the seventh " 7".
            if (n > 0)
                place += n < 5 ? u8(suffixes[n]) : QStringLiteral(" %1").arg(n + 1);
            // About 5 % are private hunting districts, which changes both the name prefix and the
            // Eigenjagd flag.
            const bool own = r.chance(0.05);
            const Person chair = makePerson(r);
            w.setText(QStringLiteral("IDJagd"), k.id);
            w.setText(QStringLiteral("Name"), (own ? QStringLiteral("Eigenjagd ") : QStringLiteral("Jagdgenossenschaft ")) + place);
            w.setText(QStringLiteral("Vorstand"), chair.vorname + QLatin1Char(' ') + chair.name);
            w.setText(QStringLiteral("Anrede"), chair.anrede);
            w.setText(QStringLiteral("Briefanrede"), chair.briefanrede);
            w.setText(QStringLiteral("Strasse"), street(r, 60));
            w.setText(QStringLiteral("Plz"), u8(t.plz));
            w.setText(QStringLiteral("Ort"), u8(t.ort));
            w.setText(QStringLiteral("Telefon"), phone(r));
            // About 30 % have a fax number; the extra phone draws happen only for them.
            if (r.chance(0.3))
                w.setText(QStringLiteral("Fax"), phone(r));
            w.setBool(QStringLiteral("Eigenjagd"), own);
            // About 10 % get a special payment of 100 to 2000 euros in hundreds; the rest get the
            // default Money.
            w.setMoney(QStringLiteral("Sonderzahlung"), r.chance(0.1) ? euros(100.0 * double(r.between(1, 20))) : db::Money{});
            // Cooperative accounts are written as text.
            bankData(w, r, banks, cBank, cBlz, cKonto, cIban, cBic, true);
            w.setMoney(QStringLiteral("PreisA"), k.price[0]);
            w.setMoney(QStringLiteral("PreisB"), k.price[1]);
            w.setMoney(QStringLiteral("PreisC"), k.price[2]);
            // The lease starts on 1 April of a year from 2012 to 2023.
            w.setDate(QStringLiteral("Pachtvertrag"), QDate(2012, 4, 1).addYears(int(r.below(12))));
            const double rates[] = {0.0, 3.0, 5.0, 10.0};
            // The administration rate is one of 0, 3, 5 or 10.
            w.setFloat(QStringLiteral("Verwaltungssatz"), r.pick(rates));
            w.setText(QStringLiteral("Auftraggeber"), QStringLiteral("JG ") + place);
            w.setText(QStringLiteral("DTA"), QStringLiteral("N"));
            w.insert();
        }
    }

    // Hunters: a few per cooperative, numbered by their counter.
    {
        RowWriter w(conn, tableDef(QStringLiteral("Jaeger")));
        // counter runs across all cooperatives, so hunter numbers are unique and consecutive from
        // 1.
        int counter = 0;
        for (const Coop& k : coopList) {
            // Each cooperative gets one to three hunters.
            const int n = int(r.between(1, 3));
            for (int i = 0; i < n; ++i) {
                ++counter;
                const Person p = makePerson(r);
                // A hunter lives in the cooperative's home town or in one of the next two.
                const Town& t = Towns[(k.home + int(r.below(3))) % TownCount];
                w.setInt(QStringLiteral("Zaehler"), counter);
                w.setText(QStringLiteral("JaegerNr"), QString::number(counter));
                w.setText(QStringLiteral("Anrede"), p.anrede);
                w.setText(QStringLiteral("Name"), p.name);
                w.setText(QStringLiteral("Vorname"), p.vorname);
                w.setText(QStringLiteral("Strasse"), street(r, 40));
                w.setText(QStringLiteral("Plz"), u8(t.plz));
                w.setText(QStringLiteral("Ort"), u8(t.ort));
                w.setText(QStringLiteral("Telefon"), phone(r));
                w.setDate(QStringLiteral("GebDat"), p.geb);
                w.setText(QStringLiteral("Briefanrede"), p.briefanrede);
                w.setText(QStringLiteral("Land"), QStringLiteral("D"));
                w.setText(QStringLiteral("IDJagd"), k.id);
                // All five selection flags start as false.
                for (int a = 1; a <= 5; ++a)
                    w.setBool(QStringLiteral("Auswahl%1").arg(a), false);
                w.insert();
            }
        }
    }

    // ---- parcels: cooperative, master owner and place first ----
    std::vector<double> coopCumulative;
    // Builds running sums of the weights: weights 1.2, 0.7 and 1.0 give 1.2, 1.9 and 2.9, and
    // total ends at 2.9.
    double total = 0;
    for (const Coop& k : coopList)
        coopCumulative.push_back(total += k.weight);
    // Comes to 100, the sum of the UseShares weights.
    int useTotal = 0;
    for (const UseShare& u : UseShares)
        useTotal += u.weight;

    // The first parcels give every owner one parcel; the rest go mostly to the owners
    // with low numbers, so that a few own many parcels.
    std::vector<int> masterOf(static_cast<size_t>(parcels));
    std::vector<char> isMaster(static_cast<size_t>(owners), 0);
    // Decides each parcel's master owner before any owner row exists, so the owner rows can carry
    // their Master flag.
    for (int i = 0; i < parcels; ++i) {
        int o;
        if (i < owners) {
            o = i;
        } else {
            const double u = r.unit();
            // Squaring a uniform number skews the result toward zero: with 300 owners, u = 0.5
            // gives owner 75 and u = 0.1 gives owner 3.
            o = std::min(owners - 1, int(u * u * owners));
        }
        masterOf[size_t(i)] = o;
        // Because owners never exceeds parcels, the first branch alone marks every owner as a
        // master.
        isMaster[size_t(o)] = 1;
    }

    // ---- owners ----
    const auto ownerKey = [](int o) { return QString::number(10000 + o); };
    {
        // Owner keys are 10000 plus the owner index, so owner 0 is "10000"; the parcels and links
        // use the same ownerKey lambda.
        RowWriter w(conn, tableDef(QStringLiteral("Besitzer")));
        // Column indexes are looked up once, before the loop, and reused for every row.
        const int cId = w.col(QStringLiteral("IDBesitzer")), cAnrede = w.col(QStringLiteral("Anrede")),
                  cName = w.col(QStringLiteral("Name")), cVorname = w.col(QStringLiteral("Vorname")),
                  cPlz = w.col(QStringLiteral("Plz")), cOrt = w.col(QStringLiteral("Ort")),
                  cStrasse = w.col(QStringLiteral("Strasse")), cTel = w.col(QStringLiteral("Telefon")),
                  cBank = w.col(QStringLiteral("Bank")), cBlz = w.col(QStringLiteral("Blz")),
                  cKonto = w.col(QStringLiteral("Konto")), cIban = w.col(QStringLiteral("IBAN")),
                  cBic = w.col(QStringLiteral("BIC")), cGb = w.col(QStringLiteral("Grundbuchblatt")),
                  cGeb = w.col(QStringLiteral("GebDatum")), cBrief = w.col(QStringLiteral("Briefanrede")),
                  cLand = w.col(QStringLiteral("Land")), cAlb = w.col(QStringLiteral("ALB")),
                  cKeine = w.col(QStringLiteral("Keinepacht")), cGuthaben = w.col(QStringLiteral("Guthaben")),
                  cLang = w.col(QStringLiteral("NameLang")), cMaster = w.col(QStringLiteral("Master")),
                  cEmail = w.col(QStringLiteral("Email")), cZusatz = w.col(QStringLiteral("Zusatzbezeichnung"));
        for (int o = 0; o < owners; ++o) {
            // The town is drawn first for each owner; a corporate owner's name reuses that town.
            const Town& t = Towns[r.below(TownCount)];
            Person p;
            // About 3 % are corporate bodies, with no first name, birth date or email.
            if (r.chance(0.03)) {
                p.body = true;
                p.anrede = QStringLiteral("Firma");
                p.name = u8(r.pick(Bodies)) + QLatin1Char(' ') + u8(t.ort);
                p.briefanrede = QStringLiteral("Sehr geehrte Damen und Herren,");
            } else {
                p = makePerson(r);
                // About 5 % of persons get an additional designation, either a birth name or a
                // community of heirs, half each.
                if (r.chance(0.05))
                    w.setText(cZusatz, r.chance(0.5) ? QStringLiteral("geb. ") + u8(r.pick(Surnames))
                                                     : QStringLiteral("Erbengemeinschaft"));
            }
            w.setText(cId, ownerKey(o));
            w.setText(cAnrede, p.anrede);
            w.setText(cName, p.name);
            w.setText(cVorname, p.vorname);
            w.setText(cPlz, u8(t.plz));
            w.setText(cOrt, u8(t.ort));
            w.setText(cStrasse, street(r, 80));
            w.setText(cTel, phone(r));
            if (r.chance(0.97)) // some owners still lack bank data
                bankData(w, r, banks, cBank, cBlz, cKonto, cIban, cBic, false);
            // The land-register sheet is a number from 1 to 9999.
            w.setText(cGb, QString::number(r.between(1, 9999)));
            w.setDate(cGeb, p.geb);
            w.setText(cBrief, p.briefanrede);
            w.setText(cLand, QStringLiteral("D"));
            w.setBool(cAlb, false);
            w.setBool(cKeine, r.chance(0.02));
            // About 5 % have a credit of 1 to 999 cents.
            w.setMoney(cGuthaben, r.chance(0.05) ? db::Money::fromCents(r.between(1, 999)) : db::Money{});
            w.setText(cLang, nameLang(p, t));
            w.setBool(cMaster, isMaster[size_t(o)] != 0);
            // About one in five private owners gets an address at example.de, built from the
            // transliterated first name and surname.
            if (!p.body && r.chance(0.2))
                w.setText(cEmail, transliterate(p.vorname + QLatin1Char('.') + p.name) + QStringLiteral("@example.de"));
            w.insert();
        }
    }

    // ---- parcels and their owner links ----
    {
        // Each parcel writes one Flur row and at least one FlurBesitzer row, the master link,
        // through two writers.
        RowWriter w(conn, tableDef(QStringLiteral("Flur")));
        RowWriter link(conn, tableDef(QStringLiteral("FlurBesitzer")));
        const int cId = w.col(QStringLiteral("IDFlur")), cJagd = w.col(QStringLiteral("IDJagd")),
                  cGem = w.col(QStringLiteral("Gemarkung")), cGr = w.col(QStringLiteral("FlurGroesse")),
                  cPreisHA = w.col(QStringLiteral("PreisHA")), cBes = w.col(QStringLiteral("IDBesitzer")),
                  cFlurNr = w.col(QStringLiteral("FlurNr")), cStueck = w.col(QStringLiteral("Flurstueck")),
                  cJagdbar = w.col(QStringLiteral("Jagdbar")), cPacht = w.col(QStringLiteral("Pachtberechtigt")),
                  cNutz = w.col(QStringLiteral("Nutzart")), cHaus = w.col(QStringLiteral("HausNr")),
                  cLage = w.col(QStringLiteral("Lage")), cKat = w.col(QStringLiteral("KatasterNr")),
                  cAlb = w.col(QStringLiteral("ALB")), cZahlung = w.col(QStringLiteral("Zahlung")),
                  cPreis = w.col(QStringLiteral("Preis")), cKatGr = w.col(QStringLiteral("KatasterNrGroesse")),
                  cRW = w.col(QStringLiteral("RW")), cHW = w.col(QStringLiteral("HW")),
                  cLW = w.col(QStringLiteral("LW")), cBW = w.col(QStringLiteral("BW")),
                  cMark = w.col(QStringLiteral("Markieren"));
        const int lBes = link.col(QStringLiteral("IDBesitzer")), lJagd = link.col(QStringLiteral("IDJagd")),
                  lFlur = link.col(QStringLiteral("IDFlur")), lMaster = link.col(QStringLiteral("Master"));

        // Land-use flags from the delivered table.
        std::vector<std::pair<QString, std::pair<bool, bool>>> flags;
        {
            // Reads the hunting and lease flags per land-use key from the Nutzart table; ArtNr is
            // compared as text.
            db::Statement& st = conn.prepare(QStringLiteral("SELECT ArtNr, Jagd, Pacht FROM Nutzart"));
            while (st.step())
                flags.push_back({st.text(0), {st.int64(1) != 0, st.int64(2) != 0}});
        }
        // A linear search over a short list; a key not found in Nutzart counts as both huntable
        // and leasable.
        const auto flagsOf = [&](const QString& artNr) {
            for (const auto& f : flags)
                if (f.first == artNr)
                    return f.second;
            return std::pair<bool, bool>(true, true);
        };

        // Parcel numbers run per cadastral district and section.
        constexpr int Sections = 12;
        // Keeps one counter per district town and section, starting at 0, so the first parcel of
        // town 4, section index 7, gets number 1.
        std::vector<std::array<int, Sections>> nextNumber(static_cast<size_t>(TownCount));
        for (auto& a : nextNumber)
            a.fill(0);
        // The C locale always prints a dot, which is then replaced, so the decimal comma does not
        // depend on the system locale.
        const QLocale c = QLocale::c();

        for (int i = 0; i < parcels; ++i) {
            // Picks a cooperative in proportion to its weight. With sums 1.2, 1.9 and 2.9, a draw
            // of 1.5 lands at index 1, because lower_bound finds the first sum not below the draw.
            const double pickCoop = r.unit() * total;
            const size_t ci = size_t(std::lower_bound(coopCumulative.begin(), coopCumulative.end(), pickCoop) - coopCumulative.begin());
            // The min clamps the index to the last cooperative.
            const Coop& k = coopList[std::min(ci, coopList.size() - 1)];
            // The district town is one of the cooperative's district towns, counted from its home.
            const int gem = (k.home + int(r.below(k.districts))) % TownCount;
            const int section = int(r.below(Sections));
            // Parcel numbers count up per town and section, so no two parcels share a town, a
            // section and a number.
            const int number = ++nextNumber[size_t(gem)][size_t(section)];
            // About 15 % are split parcels with a denominator of 1 to 9, written as "17/3"; the
            // others use 0 as the denominator in the cadastral number.
            const bool split = r.chance(0.15);
            const int denominator = split ? int(r.between(1, 9)) : 0;

            // Weighted pick over UseShares: with pickUse 57, first 40 and then 14 are subtracted,
            // and 3 < 6 selects "120".
            int pickUse = int(r.below(useTotal));
            const char* artNr = UseShares[0].artNr;
            for (const UseShare& u : UseShares) {
                if (pickUse < u.weight) {
                    artNr = u.artNr;
                    break;
                }
                pickUse -= u.weight;
            }
            const QString use = QString::fromLatin1(artNr);
            const auto [jagdbar, pacht] = flagsOf(use);

            // Areas in whole square metres; fields and woods are larger than yards and ways.
            double area;
            // The keys listed in this condition and the next get a uniform area in their range.
            // All others get exp(7.5 + 2.2 u1 + 0.8 u2), which lies between about 1808 and 36316
            // m².
            if (use == QLatin1String("400") || use == QLatin1String("150"))
                area = double(r.between(300, 3000));
            else if (use == QLatin1String("500") || use == QLatin1String("510") || use == QLatin1String("310"))
                area = double(r.between(150, 4000));
            else {
                const double u1 = r.unit();
                const double u2 = r.unit();
                area = std::round(std::exp(7.5 + 2.2 * u1 + 0.8 * u2));
            }

            // The price class is A for 75 %, B for 20 % (0.25 * 0.8) and C for 5 %; it selects
            // both the cooperative's price and the letter in Preis.
            const int cls = r.chance(0.75) ? 0 : (r.chance(0.8) ? 1 : 2);
            // Parcel keys are 10000 plus the parcel index.
            const QString key = QString::number(10000 + i);
            const QString owner = ownerKey(masterOf[size_t(i)]);
            const QString stueck = split ? QStringLiteral("%1/%2").arg(number).arg(denominator) : QString::number(number);
            // The cadastral number is "03", then 2400 plus the town index in four digits, the
            // section in three, the number in five and the denominator in four. Town 5, section
            // index 2, number 17 unsplit gives "032405003000170000".
            const QString kataster = QStringLiteral("03%1%2%3%4")
                                         .arg(2400 + gem, 4, 10, QLatin1Char('0'))
                                         .arg(section + 1, 3, 10, QLatin1Char('0'))
                                         .arg(number, 5, 10, QLatin1Char('0'))
                                         .arg(denominator, 4, 10, QLatin1Char('0'));

            w.setText(cId, key);
            w.setText(cJagd, k.id);
            w.setText(cGem, u8(Towns[gem].ort));
            w.setFloat(cGr, area);
            w.setMoney(cPreisHA, k.price[cls]);
            w.setText(cBes, owner);
            w.setText(cFlurNr, QString::number(section + 1));
            w.setText(cStueck, stueck);
            w.setBool(cJagdbar, jagdbar);
            w.setBool(cPacht, pacht);
            w.setText(cNutz, use);
            // Only parcels of key 400 get a house number, from 1 to 60.
            if (use == QLatin1String("400"))
                w.setText(cHaus, QString::number(r.between(1, 60)));
            // About 60 % carry a location number from 1 to fieldCount.
            if (r.chance(0.6))
                w.setText(cLage, QString::number(r.between(1, fieldCount)));
            w.setText(cKat, kataster);
            // KatasterNrGroesse appends the whole area in square metres after a space.
            w.setText(cKatGr, kataster + QLatin1Char(' ') + QString::number(qint64(area)));
            w.setBool(cAlb, false);
            w.setBool(cZahlung, false);
            // 'A' + cls yields A, B or C.
            w.setText(cPreis, QString(QLatin1Char(char('A' + cls))));
            // Position near the district's village: Gauss-Krueger and degrees (decimal comma).
            const double lon = 10.30 + 0.10 * ((gem * 5) % 11) + 0.03 * r.unit();
            const double lat = 52.70 + 0.05 * ((gem * 3) % 13) + 0.02 * r.unit();
            // RW and HW grow linearly with the offset from 10.30 and 52.70 degrees: town 3 gives
            // RW from 4426800 and HW from 5889950.
            w.setText(cRW, QString::number(4400000 + qint64((lon - 10.30) * 67000)));
            w.setText(cHW, QString::number(5840000 + qint64((lat - 52.70) * 111000)));
            w.setText(cLW, c.toString(lon, 'f', 6).replace(QLatin1Char('.'), QLatin1Char(',')));
            w.setText(cBW, c.toString(lat, 'f', 6).replace(QLatin1Char('.'), QLatin1Char(',')));
            w.setBool(cMark, false);
            w.insert();

            // The master link repeats the parcel's owner and cooperative.
            link.setText(lBes, owner);
            link.setText(lJagd, k.id);
            link.setText(lFlur, key);
            link.setBool(lMaster, true);
            link.insert();
            // Co-owners: some parcels belong to more than one person.
            if (owners > 1 && r.chance(0.12)) {
                // These parcels get one extra owner in 80 % of cases and two otherwise.
                const int extra = r.chance(0.8) ? 1 : 2;
                int last = masterOf[size_t(i)];
                for (int e = 0; e < extra; ++e) {
                    int o = int(r.below(owners));
                    // A draw equal to the master or to the previous extra is skipped, not redrawn.
                    // Such a parcel can end with fewer co-owners than extra, and no owner appears
                    // twice on one parcel.
                    if (o == masterOf[size_t(i)] || o == last)
                        continue;
                    last = o;
                    link.setText(lBes, ownerKey(o));
                    link.setText(lJagd, k.id);
                    link.setText(lFlur, key);
                    link.setBool(lMaster, false);
                    link.insert();
                }
            }
        }
    }

    // ---- bookkeeping ----
    const QStringList periods = {QStringLiteral("2021"), QStringLiteral("2022"), QStringLiteral("2023"),
                                 QStringLiteral("2024")};
    {
        RowWriter w(conn, tableDef(QStringLiteral("periode")));
        for (const QString& p : periods) {
            w.setText(QStringLiteral("Periode"), p);
            w.insert();
        }
    }
    struct Line {
        const char* name;
        const char* hhst;
        double soll;
    };
    // Budget lines are numbered 1 to 6 in this order; the categories refer to them by that number.
    const Line lines[] = {
        {"Einnahmen aus Jagdpacht", "1.1", 60000}, {"Sonstige Einnahmen", "1.2", 5000},
        {"Auszahlungen an Eigentümer", "2.1", 50000}, {"Verwaltung", "2.2", 4000},
        {"Wege und Gräben", "2.3", 8000}, {"Versammlungen", "2.4", 1500},
    };
    {
        RowWriter w(conn, tableDef(QStringLiteral("Oberkat")));
        int n = 0;
        for (const Line& l : lines) {
            ++n;
            w.setInt(QStringLiteral("Zaehler"), n);
            w.setText(QStringLiteral("OberKategorieNr"), QString::number(n));
            w.setText(QStringLiteral("Bezeichnung"), u8(l.name));
            w.setMoney(QStringLiteral("SOLLBetrag"), euros(l.soll));
            w.setText(QStringLiteral("HHST"), QString::fromLatin1(l.hhst));
            w.insert();
        }
    }
    struct Category {
        const char* kind;
        const char* name;
        int line; // budget line number
        // The range of a booking amount in euros.
        double lo, hi;
    };
    const Category categories[] = {
        {"Einnahme", "Jagdpacht", 1, 1000, 25000},
        {"Einnahme", "Wildschadenersatz", 2, 50, 1500},
        {"Einnahme", "Zinsen", 2, 1, 300},
        {"Einnahme", "Spenden", 2, 20, 500},
        {"Ausgabe", "Pachtauszahlung", 3, 500, 20000},
        {"Ausgabe", "Porto", 4, 5, 250},
        {"Ausgabe", "Bürobedarf", 4, 10, 300},
        {"Ausgabe", "Kontoführung", 4, 5, 120},
        {"Ausgabe", "Versicherung", 4, 100, 900},
        {"Ausgabe", "Wegeinstandsetzung", 5, 200, 8000},
        {"Ausgabe", "Grabenräumung", 5, 100, 3000},
        {"Ausgabe", "Saalmiete", 6, 50, 400},
        {"Ausgabe", "Bewirtung", 6, 50, 900},
    };
    const int categoryCount = int(sizeof(categories) / sizeof(categories[0]));
    {
        RowWriter w(conn, tableDef(QStringLiteral("Kategori")));
        for (int i = 0; i < categoryCount; ++i) {
            const Category& c = categories[i];
            w.setInt(QStringLiteral("Zaehler"), i + 1);
            w.setText(QStringLiteral("KategorieNr"), QString::number(i + 1));
            w.setText(QStringLiteral("EinAusgabe"), QString::fromLatin1(c.kind));
            w.setText(QStringLiteral("Beschreibung"), u8(c.name));
            w.setText(QStringLiteral("OberKategorieNr"), QString::number(c.line));
            // The planned amount is the midpoint of the range, rounded to euros: Jagdpacht gives
            // (1000 + 25000) / 2 = 13000.
            w.setMoney(QStringLiteral("SOLLBetrag"), euros(std::round((c.lo + c.hi) / 2)));
            w.insert();
        }
    }
    const char* const payeeNames[] = {
        "Landkreis Uelzen", "Druckerei Lühmann", "Gasthaus Zur Linde", "Deutsche Post AG",
        "Landvolk Kreisverband", "Versicherungskammer Nord", "Tiefbau Harms GmbH",
        "Lohnunternehmen Cordes", "Bürobedarf Schulze", "Jägerschaft Uelzen e.V.",
        "Forstbetrieb Meinecke", "Steuerbüro Warnecke", "Kreisjägermeister", "Heidegasthof Soltau",
        "Raiffeisen Warengenossenschaft",
    };
    const int payeeCount = int(sizeof(payeeNames) / sizeof(payeeNames[0]));
    {
        // Payees get keys from 10000 in list order; bookings refer to them by that key.
        RowWriter w(conn, tableDef(QStringLiteral("Empf")));
        for (int i = 0; i < payeeCount; ++i) {
            const Town& t = Towns[r.below(TownCount)];
            const Bank& b = r.pick(banks);
            w.setText(QStringLiteral("EmpfNr"), QString::number(10000 + i));
            w.setText(QStringLiteral("Empfaenger"), u8(payeeNames[i]));
            w.setText(QStringLiteral("Strasse"), street(r, 90));
            w.setText(QStringLiteral("Plz"), u8(t.plz));
            w.setText(QStringLiteral("Ort"), u8(t.ort));
            w.setText(QStringLiteral("Telefon"), phone(r));
            w.setFloat(QStringLiteral("Blz"), b.blz.toDouble());
            // A payee's account is drawn on its own, and no IBAN is written for it.
            w.setFloat(QStringLiteral("Konto"), double(r.between(100000, 9999999999LL)));
            w.insert();
        }
    }
    {
        RowWriter w(conn, tableDef(QStringLiteral("Buchung")));
        // Makes one booking per five parcels, at least 50 and at most 20000: 1000 parcels give
        // 200.
        const int bookings = std::clamp(parcels / 5, 50, 20000);
        for (int i = 0; i < bookings; ++i) {
            const int ci = int(r.below(categoryCount));
            const Category& c = categories[ci];
            // There are four periods, so pi is 0 to 3 and selects a year from 2021 to 2024.
            const int pi = int(r.below(periods.size()));
            const bool income = QLatin1String(c.kind) == QLatin1String("Einnahme");
            // The amount is uniform in the category's range and rounded to cents; expenses are
            // stored as negative amounts.
            const double amount = std::round((c.lo + (c.hi - c.lo) * r.unit()) * 100.0) / 100.0;
            // The day lies within the period's year, 0 to 364 days after 1 January.
            const QDate day = QDate(2021 + pi, 1, 1).addDays(r.below(365));
            w.setText(QStringLiteral("BuchungsNr"), QString::number(10000 + i));
            w.setMoney(QStringLiteral("Betrag"), euros(income ? amount : -amount));
            w.setText(QStringLiteral("Verwendungszweck"), u8(c.name) + QLatin1Char(' ') + periods[pi]);
            w.setText(QStringLiteral("KategorieNr"), QString::number(ci + 1));
            w.setDate(QStringLiteral("Datum"), day);
            // A random payee key, drawn independently of the category.
            w.setText(QStringLiteral("Empfaenger"), QString::number(10000 + r.below(payeeCount)));
            // The cooperative is drawn uniformly here, not by weight.
            w.setText(QStringLiteral("JagdNr"), r.pick(coopList).id);
            w.setText(QStringLiteral("OberKatergorieNr"), QString::number(c.line));
            w.setText(QStringLiteral("Periode"), periods[pi]);
            w.setText(QStringLiteral("EinAusgabe"), QString::fromLatin1(c.kind));
            w.insert();
        }
    }
    // Sets the booking period of every Stamm row to the last period, 2024.
    db::Statement& stamm = conn.prepare(QStringLiteral("UPDATE Stamm SET Buchungsperiode=?"));
    stamm.bindText(1, periods.last());
    stamm.run();
    // restore() runs before commit(), inside the same transaction.
    indexesOff.restore();
    tx.commit();
}


// ---- a cadastre folder made from a data folder -----------------------------------------

void createCadastreFolder(const QString& folder)
{
    // Refuses a folder that already holds this program's database file; nothing is created in that
    // case.
    if (QFileInfo::exists(QDir(folder).filePath(db::Connection::fileName())))
        throw db::Error(db::ErrorCode::General,
                        QStringLiteral("Im Ordner „%1“ liegen schon Daten.").arg(QDir::toNativeSeparators(folder)));
    // Creates the database in the folder and then every table that cadastreTables lists.
    db::Connection c;
    c.create(folder);
    for (const db::TableDef& t : cadastreTables())
        c.createTable(t);
    // The cadastre program keeps a rollback journal, not our WAL.
    c.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

// Copies districts, owners, parcels and owner links from a data folder into a cadastre folder and
// disturbs them by driftPercent. Renames happen at drift/4, dropped parcels at drift/2, area
// shifts at drift and extra parcels at drift/2, so 20 % gives 5 %, 10 %, 20 % and 10 %. Every
// source query has an ORDER BY, so the same seed repeats the same result.
CadastreFill fillCadastre(db::Connection& cad, db::Connection& source, double driftPercent, quint32 seed)
{
    if (driftPercent < 0 || driftPercent > 100)
        throw db::Error(db::ErrorCode::BadValue, QStringLiteral("Die Abweichung muss zwischen 0 und 100 % liegen."));
    Rng r(seed);
    const double drift = driftPercent / 100.0;
    CadastreFill fill;
    // All writes to cad form one transaction; source is only read.
    db::Transaction tx(cad);

    RowWriter district(cad, cadastreTableDef(QStringLiteral("Gemarkung")));
    // Maps each district name to its code; lookups that miss fall back to the name itself.
    QHash<QString, QString> districtCode;
    {
        db::Statement st(source, QStringLiteral("SELECT DISTINCT Gemarkung FROM Flur ORDER BY Gemarkung"));
        while (st.step()) {
            // Codes run G0001, G0002 and so on, in alphabetical order of the district names,
            // because the query sorts them.
            const QString code = QStringLiteral("G%1").arg(districtCode.size() + 1, 4, 10, QLatin1Char('0'));
            districtCode.insert(st.text(0), code);
            district.setText(QStringLiteral("IDGemarkung"), code);
            district.setText(QStringLiteral("Gemarkung"), st.text(0));
            district.insert();
        }
    }

    // Owners as the cadastre program has split them; some were renamed there since.
    RowWriter owner(cad, cadastreTableDef(QStringLiteral("Besitzer")));
    RowWriter raw(cad, cadastreTableDef(QStringLiteral("Eigentuemer")));
    QHash<QString, QString> lineText; // owner key -> the text of its owner lines
    // New surnames come from a stream of their own, so that the rest of the data stays as
    // the seed gives it. A renamed owner's lines must no longer hold the old name.
    Rng renames(seed ^ 0x5DEECE66DULL);
    // Strips one leading underscore before comparing, then redraws until the new surname neither
    // contains the old one nor is contained in it, so "Schmidt" cannot become "Schmid". An empty
    // old name takes the first draw.
    const auto rename = [&renames](const QString& old) {
        const QString bare = old.startsWith(QLatin1Char('_')) ? old.mid(1) : old;
        for (;;) {
            const QString fresh = u8(renames.pick(Surnames));
            if (bare.isEmpty() || (!fresh.contains(bare) && !bare.contains(fresh)))
                return fresh;
        }
    };
    {
        db::Statement st(source, QStringLiteral("SELECT IDBesitzer, Anrede, Name, Zusatzbezeichnung, Vorname, Plz, "
                                                "Ort, Strasse, GebDatum FROM Besitzer ORDER BY IDBesitzer"));
        while (st.step()) {
            QString name = st.text(2);
            // r.chance is drawn for every owner whatever the outcome, and the new name comes from
            // renames, so the draws of r stay the same whether or not a rename happens.
            if (r.chance(drift / 4)) {
                name = rename(name);
                ++fill.renamedOwners;
            }
            owner.setText(QStringLiteral("IDBesitzer"), st.text(0));
            owner.setText(QStringLiteral("Anrede"), st.text(1));
            // The Besitzer name is cut to 25 characters, while the Eigentuemer rows and the line
            // text keep the full name.
            owner.setText(QStringLiteral("Name"), name.left(25));
            owner.setText(QStringLiteral("Zusatzbezeichnung"), st.text(3));
            owner.setText(QStringLiteral("Vorname"), st.text(4));
            owner.setText(QStringLiteral("Plz"), st.text(5));
            owner.setText(QStringLiteral("Ort"), st.text(6));
            owner.setText(QStringLiteral("Strasse"), st.text(7));
            // A missing birth date stays unset; the source dates are read as ISO text.
            if (!st.isNull(8))
                owner.setDate(QStringLiteral("GebDatum"), QDate::fromString(st.text(8), Qt::ISODate));
            owner.insert();
            raw.setText(QStringLiteral("IDEigentuemer"), st.text(0));
            // Name1 is "Name, Vorname", or the name alone when there is no first name.
            raw.setText(QStringLiteral("Name1"), st.text(4).isEmpty() ? name : name + QStringLiteral(", ") + st.text(4));
            raw.setText(QStringLiteral("Name2"), st.text(7));
            // Postcode and town are trimmed, so an empty pair leaves an empty string.
            raw.setText(QStringLiteral("Name3"), (st.text(5) + QLatin1Char(' ') + st.text(6)).trimmed());
            raw.setText(QStringLiteral("Name"), name);
            raw.insert();
            // Lists the name, first name, street, postcode with town and birth date, skipping an
            // empty first name or street, as in "Meyer, Hans, Dorfstraße 3, 29525 Uelzen,
            // 03.07.1961".
            QStringList text{name};
            for (const int i : {4, 7})
                if (!st.text(i).isEmpty())
                    text << st.text(i);
            text << (st.text(5) + QLatin1Char(' ') + st.text(6)).trimmed();
            if (!st.isNull(8))
                text << QDate::fromString(st.text(8), Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy"));
            // Stored by owner key; writeRow copies it into each of the owner's lines, so a renamed
            // owner's lines carry the new name.
            lineText.insert(st.text(0), text.join(QStringLiteral(", ")));
            ++fill.owners;
        }
    }

    // Owner keys of each parcel, the master first.
    QHash<QString, QStringList> linksOf;
    {
        // Master DESC puts the master link first, and rowid keeps the remaining links in insertion
        // order; writeRow takes element 0 as the row's owner.
        db::Statement st(source, QStringLiteral("SELECT IDFlur, IDBesitzer FROM FlurBesitzer ORDER BY IDFlur, Master DESC, rowid"));
        while (st.step())
            linksOf[st.text(0)].push_back(st.text(1));
    }

    RowWriter row(cad, cadastreTableDef(QStringLiteral("ALBImport")));
    RowWriter line(cad, cadastreTableDef(QStringLiteral("EigenFlur")));
    // Writes one ALBImport row plus one EigenFlur line per owner key, with v holding the source
    // columns IDJagd to BW as v[0] to v[9]. With no owner keys, the row's owner is an empty string
    // and no line is written.
    auto writeRow = [&](const QString& kat, qint64 area, const QStringList& owners, const QStringList& v) {
        // The group key joins the cadastral number and the area, as in "032405003000170000/2500".
        const QString group = kat + QLatin1Char('/') + QString::number(area);
        row.setText(QStringLiteral("KatasterNr"), kat);
        row.setText(QStringLiteral("KatasterNrGroesse"), group);
        row.setInt(QStringLiteral("Groesse"), area);
        row.setText(QStringLiteral("IDEigentuemer"), owners.value(0));
        row.setText(QStringLiteral("IDJagd"), v[0]);
        row.setText(QStringLiteral("IDGemarkung"), districtCode.value(v[1], v[1]));
        row.setText(QStringLiteral("Gemarkung"), v[1]);
        row.setText(QStringLiteral("Flur"), v[2]);
        row.setText(QStringLiteral("Flurstueck"), v[3]);
        row.setText(QStringLiteral("IDNutzungsart"), v[4]);
        row.setText(QStringLiteral("Lage"), v[5]);
        row.setText(QStringLiteral("RW"), v[6]);
        row.setText(QStringLiteral("HW"), v[7]);
        // LW and BW are written with a decimal comma whether the source used a dot or a comma.
        row.setText(QStringLiteral("LW"), QString(v[8]).replace(QLatin1Char('.'), QLatin1Char(',')));
        row.setText(QStringLiteral("BW"), QString(v[9]).replace(QLatin1Char('.'), QLatin1Char(',')));
        row.insert();
        ++fill.parcelRows;
        for (const QString& o : owners) {
            line.setText(QStringLiteral("KatasterNr"), kat);
            line.setText(QStringLiteral("KatasterNrGroesse"), group);
            line.setText(QStringLiteral("IDEigentuemer"), o);
            line.setText(QStringLiteral("Name"), lineText.value(o));
            line.setInt(QStringLiteral("Groesse"), area);
            line.setText(QStringLiteral("Flur"), v[2]);
            line.setText(QStringLiteral("Flurstueck"), v[3]);
            line.setText(QStringLiteral("Lage"), v[5]);
            line.setText(QStringLiteral("IDNutzungsart"), v[4]);
            line.setText(QStringLiteral("IDGemarkung"), districtCode.value(v[1], v[1]));
            // Anteil marks a share whenever the parcel has more than one owner line.
            line.setBool(QStringLiteral("Anteil"), owners.size() > 1);
            line.insert();
            ++fill.ownerLines;
        }
    };

    // Reads the parcels in key order, so the random draws meet them in the same order on every
    // run.
    db::Statement st(source, QStringLiteral("SELECT IDFlur, KatasterNr, FlurGroesse, IDJagd, Gemarkung, FlurNr, "
                                            "Flurstueck, Nutzart, Lage, RW, HW, LW, BW FROM Flur ORDER BY IDFlur"));
    QString previousKat;
    int made = 0;
    while (st.step()) {
        // About drift / 2 of parcels are left out of the cadastre, before previousKat is updated,
        // so a later reuse refers to the last parcel actually written.
        if (r.chance(drift / 2)) {
            ++fill.missingParcels;
            continue;
        }
        QString kat = st.text(1);
        // A parcel without a cadastral number gets district code, section and parcel number, as in
        // "G0003-4-17".
        if (kat.isEmpty())
            kat = QStringLiteral("%1-%2-%3").arg(districtCode.value(st.text(4)), st.text(5), st.text(6));
        // A few rows of one cadastral number: the same plot split by use.
        if (!previousKat.isEmpty() && r.chance(0.03))
            kat = previousKat;
        // previousKat holds the untruncated number of the last written parcel; about 3 % of rows
        // reuse it, so several rows share one cadastral number.
        previousKat = kat;
        qint64 area = std::llround(st.dbl(2));
        // The area is rounded to whole square metres first; for about a drift share of parcels, it
        // then grows by 1 to 50 m².
        if (r.chance(drift))
            area += r.between(1, 50);
        QStringList v;
        // Query columns 3 to 12, IDJagd to BW, become v[0] to v[9].
        for (int i = 3; i <= 12; ++i)
            v << st.text(i);
        // The cadastral number is cut to 25 characters, and the parcel's links are passed master
        // first.
        writeRow(kat.left(25), area, linksOf.value(st.text(0)), v);
        if (r.chance(drift / 2)) {
            // A parcel the cadastre knows and the data folder does not.
            const QString neu = QStringLiteral("N-%1").arg(++made);
            writeRow(neu, r.between(500, 50000), linksOf.value(st.text(0)).mid(0, 1), v);
            ++fill.newParcels;
        }
    }
    // The commit comes before the journal-mode change, because SQLite does not switch journal
    // modes while a transaction is open.
    tx.commit();
    // Left as the cadastre program leaves its folder, whatever the connection switched on.
    cad.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    // parcelRows and ownerLines include the rows and lines of the extra parcels.
    return fill;
}

} // namespace data
