// Web-map link and KML placemark file of a parcel: golden file bytes for a plain and a hostile
// parcel, the files checked by xmllint against the KML 2.1 schema, coordinate and file-name
// refusals, the map address setting, the shell's answer, and the values read from the tables.
#include "records/parcelmap.h"

#include "data/rowwriter.h"
#include "data/tables.h"
#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using records::MapParcel;
using records::ParcelMap;

namespace {

// Exercises ParcelMap's two outputs for a parcel: GoogleMaps builds a web-map link and GoogleSuch
// writes <idFlur>.kml into a folder, each handing its result to the shell. Tests start from
// plainParcel or hostileParcel, change a few fields, and check the MapResult fields ok, url, file
// and messages together with the texts the scripted dialogs recorded and the paths the scripted
// shell opened. KML bytes are compared with golden, which fills value markers into a fixed
// template, then validated by schemaCheck through xmllint. Further tests cover coordinate parsing,
// the map address read by mapBase from an INI file, and refusals for missing coordinates, unusable
// keys, shell failure and an unwritable folder.
MapParcel plainParcel()
{
    MapParcel p;
    // Decimal commas as typed; lw ends up as the longitude and bw as the latitude, as the
    // coordinates 8.5,49.25 in kTail show.
    p.lw = QStringLiteral("8,5");
    p.bw = QStringLiteral("49,25");
    p.ownerName = QStringLiteral("Müller, Anna");
    p.coopName = QStringLiteral("JG Dorf");
    p.landUse = QStringLiteral("Acker");
    p.huntable = QStringLiteral("Ja");
    p.leaseEntitled = QStringLiteral("Nein");
    p.gemarkung = QStringLiteral("Dorf");
    p.flurNr = QStringLiteral("3");
    p.flurstueck = QStringLiteral("12/1");
    // Carried as text: 1234,5 appears as "1234,5 qm" and 10 as "10 EUR" in the description.
    p.flurGroesse = QStringLiteral("1234,5");
    p.preisGesamt = QStringLiteral("10");
    // Names the written file, 10001.kml.
    p.idFlur = QStringLiteral("10001");
    return p;
}

MapParcel hostileParcel()
{
    MapParcel p = plainParcel();
    // Quotes, &, a script tag and the CDATA end ]]>, then 60 x's; the golden text keeps all 60, so
    // the name is expected uncut.
    p.ownerName = QStringLiteral("\"Bär\" & <script>alert(1)</script>]]>") + QString(60, QLatin1Char('x'));
    // The \x01 must be dropped, as the expected coop name ends with Öde.
    p.coopName = QStringLiteral("A&B <Jagd> ]]> Öde\x01");
    p.gemarkung = QStringLiteral("]]><evil/>");
    // Split literal so 7 is not read as a further hex digit of \x0b; the vertical tab must vanish,
    // leaving 57 in the description and the placemark name.
    p.flurstueck = QStringLiteral("5\x0b" "7");
    p.landUse = QStringLiteral("Wiese & Weide");
    return p;
}

// Fixed end of the file: owner row, icon style, the point with longitude before latitude, and the
// closing tags, each line ending in CRLF.
const char* const kTail =
    "</tr><tr><td><font size=\"3\" face=\"Tahoma\">Eigentümer</font></td><td width=\"250\"><font size=\"3\" face=\"Tahoma\"><b>%OWNER%</b></font></td></tr></table>]]></description>\r\n"
    "<Style><IconStyle><Icon><href>root://icons/palette-2.png</href><x>160</x><y>192</y><w>32</w><h>32</h></Icon></IconStyle></Style>\r\n"
    "\t<Point>\r\n"
    "<coordinates>8.5,49.25, 0</coordinates>\r\n"
    "</Point>\r\n"
    "</Placemark>\r\n"
    "</Folder></kml>\r\n";

// The file as it must be, line by line; %X% marks the values.
QByteArray golden(const QString& coop, const QString& name, const QString& gem, const QString& stueck,
                  const QString& use, const QString& owner)
{
    // Values are passed already escaped; golden only swaps the markers and escapes nothing itself.
    QString s = QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://earth.google.com/kml/2.1\">\r\n"
        "<Folder><name>%COOP%</name><open>0</open>\r\n"
        "<Placemark>\r\n"
        "<name>%NAME%</name>\r\n"
        "\t<Snippet></Snippet>\r\n"
        "<description><![CDATA[<table height=\"163\"><tr><td><p><font size=\"3\" face=\"Tahoma\">Gemarkung</font></p></td><td width=\"250\"><b><font size=\"3\" face=\"Tahoma\">%GEM%</font></b><font size=\"3\" face=\"Tahoma\">\r\n"
        "</font></td></tr><tr><td><font size=\"3\" face=\"Tahoma\">Flur Nr</font></td><td width=\"250\"><b><font size=\"3\" face=\"Tahoma\">3</font></b><font size=\"3\" face=\"Tahoma\"></font></td>\r\n"
        "</tr><tr><td><font size=\"3\" face=\"Tahoma\">Flurstück</font></td><td width=\"250\"><b><font size=\"3\" face=\"Tahoma\">%STUECK%</font></b><font size=\"3\" face=\"Tahoma\"></font></td>\r\n"
        "</tr><tr><td><font size=\"3\" face=\"Tahoma\">Grösse</font></td><td width=\"250\"><b><font size=\"3\" face=\"Tahoma\">1234,5 qm</font></b><font size=\"3\" face=\"Tahoma\"></font></td>\r\n"
        "</tr><tr><td height=\"24\"><font size=\"3\" face=\"Tahoma\">Nutzungsart</font></td><td width=\"250\" height=\"24\"><b><font size=\"3\" face=\"Tahoma\">%USE%</font></b><font size=\"3\" face=\"Tahoma\"></font></td></tr><tr><td>\r\n"
        "<font size=\"3\" face=\"Tahoma\">jagdbar</font></td>   <td width=\"250\"><p><b><font size=\"3\" face=\"Tahoma\">Ja</font></b><font size=\"3\" face=\"Tahoma\"></font></p></td></tr><tr><td>\r\n"
        "<font size=\"3\" face=\"Tahoma\">pachtberechtig</font></td><td width=\"250\"><b><font size=\"3\" face=\"Tahoma\">Nein</font></b><fontsize=\"3\" face=\"Tahoma\"></font></td>\r\n"
        "</tr><tr><td><font size=\"3\" face=\"Tahoma\">Pacht</font></td><td width=\"250\"><b><font size=\"3\" face=\"Tahoma\">10 EUR</font></b><font size=\"3\" face=\"Tahoma\"></font></td>\r\n");
    s += QString::fromUtf8(kTail);
    s.replace(QLatin1String("%COOP%"), coop);
    s.replace(QLatin1String("%NAME%"), name);
    s.replace(QLatin1String("%GEM%"), gem);
    s.replace(QLatin1String("%STUECK%"), stueck);
    s.replace(QLatin1String("%USE%"), use);
    s.replace(QLatin1String("%OWNER%"), owner);
    // UTF-8 without a byte-order mark, matching the check in the test.
    return s.toUtf8();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which then fails the comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// xmllint's verdict on BYTES against the KML 2.1 schema; the icon's x/y/w/h run is not in
// the schema (the viewer reads it), so just that run is taken out first.
QString schemaCheck(const QByteArray& bytes, const QString& dir)
{
    QByteArray doc = bytes;
    const QByteArray run = "<x>160</x><y>192</y><w>32</w><h>32</h>";
    // The run must be there exactly once; otherwise this text is returned instead of a verdict and
    // the caller's empty-string expectation fails.
    if (doc.count(run) != 1)
        return QStringLiteral("icon run not found once");
    doc.replace(run, QByteArray());
    // The trimmed copy goes into DIR, leaving the file under test unchanged.
    const QString path = QDir(dir).filePath(QStringLiteral("schema-check.kml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(doc) != doc.size())
        return QStringLiteral("cannot write ") + path;
    f.close();
    QProcess p;
    // Merged channels put xmllint's errors and output into one stream for the returned text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                         QStringLiteral(HM_SOURCE_DIR "/tests/records/kml21.xsd"), path});
    // A timeout after 60 seconds returns a failure text.
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    // An empty QString means valid; a non-zero exit returns xmllint's output.
    return p.exitCode() == 0 ? QString() : QString::fromLocal8Bit(p.readAll());
}

} // namespace

TEST(ParcelMap, KmlFilesByteForByteAndValid)
{
    // Escaped differently per place: in the HTML inside CDATA quotes become &quot; and ]]> becomes
    // ]]&gt;, while in the XML elements quotes stay literal.
    const QString hostileOwnerHtml = QStringLiteral("&quot;Bär&quot; &amp; &lt;script&gt;alert(1)&lt;/script&gt;]]&gt;")
                                     + QString(60, QLatin1Char('x'));
    const QString hostileOwnerXml = QStringLiteral("\"Bär\" &amp; &lt;script&gt;alert(1)&lt;/script&gt;]]&gt;")
                                    + QString(60, QLatin1Char('x'));
    struct Case {
        const char* name;
        MapParcel parcel;
        QByteArray expected;
    } cases[] = {
        {"plain", plainParcel(),
         golden(QStringLiteral("JG Dorf"), QStringLiteral("Müller, Anna( 3-12/1-1234,5 qm )"), QStringLiteral("Dorf"),
                QStringLiteral("12/1"), QStringLiteral("Acker"), QStringLiteral("Müller, Anna"))},
        {"hostile", hostileParcel(),
         golden(QStringLiteral("A&amp;B &lt;Jagd&gt; ]]&gt; Öde"), hostileOwnerXml + QStringLiteral("( 3-57-1234,5 qm )"),
                QStringLiteral("]]&gt;&lt;evil/&gt;"), QStringLiteral("57"), QStringLiteral("Wiese &amp; Weide"),
                hostileOwnerHtml)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ui::ScriptedDialogs dialogs;
        ui::ScriptedShell shell;
        // Success must show no dialog and open exactly the written file.
        const records::MapResult r = ParcelMap::GoogleSuch(c.parcel, dir.path());
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
        const QString file = QDir(dir.path()).filePath(QStringLiteral("10001.kml"));
        EXPECT_EQ(r.file, file);
        EXPECT_EQ(shell.opened, QStringList{file});
        const QByteArray bytes = readAll(file);
        EXPECT_EQ(bytes, c.expected);
        // 20 line ends: 13 in golden's head part and 7 in kTail.
        EXPECT_EQ(bytes.count("\r\n"), 20);
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        QTemporaryDir lintDir;
        EXPECT_EQ(schemaCheck(bytes, lintDir.path()), QString());

        // A second run replaces the file.
        MapParcel other = c.parcel;
        other.lw = QStringLiteral("9");
        EXPECT_TRUE(ParcelMap::GoogleSuch(other, dir.path()).ok);
        // An lw of 9 is written as 9, with no decimal point added.
        EXPECT_TRUE(readAll(file).contains("<coordinates>9,49.25, 0</coordinates>"));
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.kml")}, QDir::Files), QStringList{QStringLiteral("10001.kml")});
    }
}

TEST(ParcelMap, WebMapLinkIsExact)
{
    ui::ScriptedDialogs dialogs;
    ui::ScriptedShell shell;
    QTemporaryDir dir;
    const QString ini = QDir(dir.path()).filePath(QStringLiteral("Hegemark.INI"));
    MapParcel p = plainParcel();
    // &, #, +, = and ? mean something in a URL and ö is not ASCII; each must be percent-encoded, ö
    // as its two UTF-8 bytes.
    p.ownerName = QStringLiteral("Bauer & Söhne #1+2=3?");
    const records::MapResult r = ParcelMap::GoogleMaps(p, ini);
    EXPECT_TRUE(r.ok);
    // With no INI file the default base applies; sll and ll list latitude first, the reverse of
    // the KML coordinates.
    const QString expected = QStringLiteral(
        "https://maps.google.de/maps?f=q&hl=de&q=Bauer%20%26%20S%C3%B6hne%20%231%2B2%3D3%3F&sll=49.25,8.5"
        "&sspn=0.00154,0.006781&ie=UTF8&om=1&z=17&ll=49.25,8.5&spn=0.003063,0.013561&t=h&iwloc=addr");
    EXPECT_EQ(r.url, expected);
    EXPECT_EQ(shell.opened, QStringList{expected});
    // The owner reaches the service as one query value.
    EXPECT_EQ(QUrlQuery(QUrl(expected)).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), p.ownerName);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST(ParcelMap, MapAddressSetting)
{
    struct Case {
        const char* name;
        const char* iniText;   // nullptr: no file
        QString base;          // empty: refused
    } cases[] = {
        {"no file", nullptr, QStringLiteral("https://maps.google.de")},
        {"no key", "[Karte]\r\nAnderes=1\r\n", QStringLiteral("https://maps.google.de")},
        {"http host", "[Karte]\r\nAdresse=http://karten.example.org\r\n", QStringLiteral("http://karten.example.org")},
        {"https trailing slash", "[karte]\r\nadresse=https://karten.example.org:8443/\r\n",
         QStringLiteral("https://karten.example.org:8443")},
        {"ftp", "[Karte]\r\nAdresse=ftp://karten.example.org\r\n", QString()},
        {"script", "[Karte]\r\nAdresse=javascript:alert(1)\r\n", QString()},
        {"file", "[Karte]\r\nAdresse=file:///etc\r\n", QString()},
        {"with path", "[Karte]\r\nAdresse=https://karten.example.org/x?y=1\r\n", QString()},
        {"user info", "[Karte]\r\nAdresse=https://a@karten.example.org\r\n", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString ini = QDir(dir.path()).filePath(QStringLiteral("Hegemark.INI"));
        // For the nullptr case no file is written, so mapBase sees none.
        if (c.iniText) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.iniText);
        }
        // Accepted: http or https with host and optional port, trailing slash stripped, lowercase
        // section and key names too; a path or query, user info and other schemes are refused.
        EXPECT_EQ(ParcelMap::mapBase(ini), c.base);
        ui::ScriptedDialogs dialogs;
        ui::ScriptedShell shell;
        const records::MapResult r = ParcelMap::GoogleMaps(plainParcel(), ini);
        // GoogleMaps succeeds exactly when mapBase accepts.
        EXPECT_EQ(r.ok, !c.base.isEmpty());
        if (c.base.isEmpty()) {
            EXPECT_TRUE(shell.opened.isEmpty());
            EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral(
                                           "Die Kartenadresse in \"Hegemark.INI\" ([Karte] Adresse) ist keine "
                                           "http- oder https-Adresse !")});
        } else {
            EXPECT_TRUE(r.url.startsWith(c.base + QStringLiteral("/maps?f=q&hl=de&q=")));
        }
    }
}

TEST(ParcelMap, Coordinates)
{
    struct Case {
        const char* name;
        const char* lw;
        const char* bw;
        const char* lonForm;   // nullptr: refused
        const char* latForm;
    } cases[] = {
        {"commas", "8,5", "49,25", "8.5", "49.25"},
        {"points", "8.1234", "-49.5", "8.1234", "-49.5"},
        {"integers", "-180", "90", "-180", "90"},
        {"blanks around", " 8,5 ", "49,25 ", "8.5", "49.25"},
        {"long fraction cut at 20", "8,123456789012345678901234", "49", "8.12345678901234567890", "49"},
        {"two commas", "8,5,3", "49,25", nullptr, nullptr},
        {"letters", "8,5E", "49,25", nullptr, nullptr},
        {"word", "acht", "49", nullptr, nullptr},
        {"lon over 180", "180,1", "49", nullptr, nullptr},
        {"lat over 90", "8", "-90,5", nullptr, nullptr},
        {"comma and point", "8.1,5", "49", nullptr, nullptr},
        {"lone comma", ",", "49", nullptr, nullptr},
    };
    // Comma or point as decimal mark, blanks trimmed, fraction cut to 20 digits; two separators,
    // letters, or values beyond 180 longitude or 90 latitude are refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapParcel p = plainParcel();
        p.lw = QString::fromUtf8(c.lw);
        p.bw = QString::fromUtf8(c.bw);
        QTemporaryDir dir;
        ui::ScriptedDialogs dialogs;
        ui::ScriptedShell shell;
        const records::MapResult link = ParcelMap::GoogleMaps(p, QDir(dir.path()).filePath(QStringLiteral("Hegemark.INI")));
        // Both outputs are run on the same parcel, so each case checks both parsers at once.
        const records::MapResult kml = ParcelMap::GoogleSuch(p, dir.path());
        if (c.lonForm) {
            EXPECT_TRUE(link.ok && kml.ok);
            // For the commas case ll is 49.25,8.5, latitude first, while the KML line reads
            // 8.5,49.25.
            const QString ll = QString::fromUtf8(c.latForm) + u',' + QString::fromUtf8(c.lonForm);
            EXPECT_TRUE(link.url.contains(QStringLiteral("&sll=") + ll + u'&')) << link.url.toStdString();
            EXPECT_TRUE(readAll(kml.file).contains(QStringLiteral("<coordinates>%1,%2, 0</coordinates>\r\n")
                                                      .arg(QString::fromUtf8(c.lonForm), QString::fromUtf8(c.latForm))
                                                      .toUtf8()));
            EXPECT_TRUE(dialogs.texts().isEmpty());
        } else {
            EXPECT_FALSE(link.ok || kml.ok);
            EXPECT_TRUE(link.url.isEmpty());
            EXPECT_TRUE(shell.opened.isEmpty());
            // A refused parcel writes no file into the folder.
            EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
            // Each call shows its own message, hence two identical texts.
            ASSERT_EQ(dialogs.texts().size(), 2);
            EXPECT_TRUE(dialogs.texts().at(0).startsWith(QStringLiteral("Die Koordinaten des Flurstückes sind ungültig")));
            EXPECT_EQ(dialogs.texts().at(0), dialogs.texts().at(1));
        }
    }
}

TEST(ParcelMap, RefusalsAndShellFailure)
{
    struct Case {
        const char* name;
        const char* lw;
        const char* bw;
        const char* idFlur;
        bool shellFails;
        const char* mapsMessage;    // nullptr: link opened
        const char* earthMessage;   // nullptr: file written and opened
    } cases[] = {
        {"no longitude", "", "49", "10001", false,
         "Keine Daten für die Anzeige des Flurstückes in Google Maps vorhanden !",
         "Keine Daten für die Anzeige des Flurstückes in Google Earth vorhanden !"},
        {"no latitude", "8", "", "10001", false,
         "Keine Daten für die Anzeige des Flurstückes in Google Maps vorhanden !",
         "Keine Daten für die Anzeige des Flurstückes in Google Earth vorhanden !"},
        {"key leaves folder", "8", "49", "../x", false, nullptr,
         "Die Flurstücksnummer \"../x\" taugt nicht als Dateiname; erlaubt sind nur Buchstaben A-Z, Ziffern, \"_\" und \"-\"."},
        {"key with blank", "8", "49", "10 01", false, nullptr,
         "Die Flurstücksnummer \"10 01\" taugt nicht als Dateiname; erlaubt sind nur Buchstaben A-Z, Ziffern, \"_\" und \"-\"."},
        {"empty key", "8", "49", "", false, nullptr,
         "Die Flurstücksnummer \"\" taugt nicht als Dateiname; erlaubt sind nur Buchstaben A-Z, Ziffern, \"_\" und \"-\"."},
        {"shell fails", "8", "49", "A-1_b", true, "Anzeige fehlgeschlagen !", "Anzeige fehlgeschlagen !"},
    };
    // The link needs only coordinates, so bad keys still open it; the KML name allows only A-Z,
    // digits, _ and -, so ../x, a blank or an empty key are refused before writing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapParcel p = plainParcel();
        p.lw = QString::fromUtf8(c.lw);
        p.bw = QString::fromUtf8(c.bw);
        p.idFlur = QString::fromUtf8(c.idFlur);
        QTemporaryDir dir;
        const QString sub = QDir(dir.path()).filePath(QStringLiteral("prog"));
        ASSERT_TRUE(QDir().mkpath(sub));
        ui::ScriptedDialogs dialogs;
        ui::ScriptedShell shell;
        // With the shell failing, both calls give the same failure text, yet the KML file stays in
        // sub.
        shell.fail = c.shellFails;
        const records::MapResult link = ParcelMap::GoogleMaps(p, QDir(sub).filePath(QStringLiteral("Hegemark.INI")));
        EXPECT_EQ(link.ok, c.mapsMessage == nullptr);
        // The link's messages are read from MapResult.messages; for the KML the dialog texts are
        // checked after clearing what GoogleMaps showed.
        EXPECT_EQ(link.messages, c.mapsMessage ? QStringList{QString::fromUtf8(c.mapsMessage)} : QStringList{});
        dialogs.clear();
        const records::MapResult kml = ParcelMap::GoogleSuch(p, sub);
        EXPECT_EQ(kml.ok, c.earthMessage == nullptr);
        EXPECT_EQ(dialogs.texts(), c.earthMessage ? QStringList{QString::fromUtf8(c.earthMessage)} : QStringList{});
        // Nothing but a well-named file in the program folder, and nothing outside it.
        const QStringList files = QDir(sub).entryList(QDir::Files);
        EXPECT_EQ(files, c.shellFails ? QStringList{QStringLiteral("A-1_b.kml")} : QStringList{});
        // The parent folder holds no file, so ../x wrote nothing one level up.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
    }
}

TEST(ParcelMap, WriteFailureOpensNothing)
{
    QTemporaryDir dir;
    // Folders that do not exist: GoogleSuch must fail to write, show one message starting with Die
    // Datei, and open nothing.
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("fehlt/nicht/da"));
    ui::ScriptedDialogs dialogs;
    ui::ScriptedShell shell;
    const records::MapResult r = ParcelMap::GoogleSuch(plainParcel(), missing);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().first().startsWith(QStringLiteral("Die Datei \"")));
}
