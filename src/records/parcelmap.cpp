/*
 * Shows the current parcel outside the program in two ways. gather() copies the FLUR_TT record and
 * the texts looked up for it into a MapParcel. The coordinates are then checked and brought to
 * decimal-point form. GoogleMaps builds a web-map link on the base read from the INI file and
 * hands it to the shell. GoogleSuch writes a KML placemark, with every value escaped, into a
 * folder and opens it. Each failure is both shown to the user and collected in MapResult.messages,
 * and the command stops at the first one.
 */
#include "records/parcelmap.h"

#include "db/dataset.h"
#include "db/field.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"
#include "ui/inifile.h"
#include "ui/shell.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace records {

namespace {

// Shown when a stored coordinate is empty. This check comes before the stricter test of the
// number.
const QString kNoMapData = QStringLiteral("Keine Daten für die Anzeige des Flurstückes in Google Maps vorhanden !");
const QString kNoEarthData = QStringLiteral("Keine Daten für die Anzeige des Flurstückes in Google Earth vorhanden !");
// Used when the shell cannot open the link or the file that was already made.
const QString kShowFailed = QStringLiteral("Anzeige fehlgeschlagen !");

// Characters XML 1.0 does not allow anywhere (most C0 controls, U+FFFE/FFFF, lone surrogates)
// are dropped, so a stray control character in a name cannot make the file unreadable.
QString xmlClean(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const ushort u = c.unicode();
        // A well-formed surrogate pair is copied whole, so characters outside the BMP, such as
        // emoji in a name, survive. A surrogate without its partner falls to the next test.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out += c;
            out += s.at(++i);
            continue;
        }
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        // Tab, line feed and carriage return are the only control characters XML allows. For
        // example, "A\x01B" becomes "AB".
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        out += c;
    }
    return out;
}

QString xmlText(const QString& s)
{
    QString t = xmlClean(s);
    // The '&' must be replaced first. Otherwise the '&' of the "&lt;" and "&gt;" added next would
    // be escaped again into "&amp;lt;".
    t.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    t.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    t.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return t;
}

// The description is HTML inside a CDATA section: values are escaped as HTML text, so a name
// with "<script>" or "&" shows as written instead of becoming markup, and a "]]>" in a value
// (then "]]&gt;") can no longer end the section early.
QString htmlText(const QString& s)
{
    // Escaping the quote as well lets the value stand inside an HTML attribute as well as in text.
    return xmlText(s).replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

QString badCoordinateText(const MapParcel& p)
{
    return QStringLiteral("Die Koordinaten des Flurstückes sind ungültig (Länge \"%1\", Breite \"%2\"): "
                          "erwartet wird je eine Zahl, die Länge zwischen -180 und 180, "
                          "die Breite zwischen -90 und 90.")
        .arg(xmlClean(p.lw).left(40), xmlClean(p.bw).left(40));
}

QString lookup(db::Table* t, const QString& keyField, const QString& key, const QString& field)
{
    // With no table or an empty key the text stays empty, and the cursor is not moved.
    if (!t || key.isEmpty())
        return QString();
    // A closed lookup table is opened on demand, so gather() works before any page has used it.
    if (!t->isActive())
        t->open();
    if (!t->locate(keyField, key))
        return QString();
    return t->fieldByName(field).asString();
}

} // namespace

MapParcel ParcelMap::gather(DataModule& dm)
{
    db::Table& f = *dm.FLUR_TT;
    MapParcel p;
    p.lw = f.fieldByName(QStringLiteral("LW")).asString();
    p.bw = f.fieldByName(QStringLiteral("BW")).asString();
    p.ownerName = lookup(dm.BesitzerSuch_tt, QStringLiteral("IDBesitzer"),
                         f.fieldByName(QStringLiteral("IDBesitzer")).asString(), QStringLiteral("NameLang"));
    p.coopName = lookup(dm.JagdSuch_tt, QStringLiteral("IDJagd"), f.fieldByName(QStringLiteral("IDJagd")).asString(),
                        QStringLiteral("Name"));
    // The land use is shown as a text from NutzArt_tt by its ArtNr. When the code is empty or not
    // found, "keine Angabe" stays.
    const QString nutzart = f.fieldByName(QStringLiteral("Nutzart")).asString();
    p.landUse = QStringLiteral("keine Angabe");
    if (dm.NutzArt_tt && !nutzart.isEmpty()) {
        if (!dm.NutzArt_tt->isActive())
            dm.NutzArt_tt->open();
        if (dm.NutzArt_tt->locate(QStringLiteral("ArtNr"), nutzart))
            p.landUse = dm.NutzArt_tt->fieldByName(QStringLiteral("Nutzungsart")).asString();
    }
    // Boolean fields are shown as "Ja" or "Nein" in the placemark's table.
    const auto yesNo = [](bool b) { return b ? QStringLiteral("Ja") : QStringLiteral("Nein"); };
    p.huntable = yesNo(f.fieldByName(QStringLiteral("Jagdbar")).asBoolean());
    p.leaseEntitled = yesNo(f.fieldByName(QStringLiteral("Pachtberechtigt")).asBoolean());
    p.gemarkung = f.fieldByName(QStringLiteral("Gemarkung")).asString();
    p.flurNr = f.fieldByName(QStringLiteral("FlurNr")).asString();
    p.flurstueck = f.fieldByName(QStringLiteral("Flurstueck")).asString();
    p.flurGroesse = f.fieldByName(QStringLiteral("FlurGroesse")).asString();
    p.preisGesamt = f.fieldByName(QStringLiteral("PreisGesamt")).asString();
    p.idFlur = f.fieldByName(QStringLiteral("IDFlur")).asString();
    return p;
}

QString ParcelMap::decimalForm(const QString& text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return text;
    // Only the first comma becomes a point, and at most 20 characters after it are kept. "8,5"
    // gives "8.5", while "8,5,1" gives "8.5,1", which the number test then refuses.
    return text.left(comma) + QLatin1Char('.') + text.mid(comma + 1, 20);
}

QString ParcelMap::checkedCoordinate(const QString& text, double limit)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    const QString d = decimalForm(text.trimmed());
    if (!number.match(d).hasMatch())
        return QString();
    bool ok = false;
    const double v = d.toDouble(&ok);
    // The range is tested on the parsed value and the checked text is returned. With limit 180,
    // "-180" passes and "180,5" (180.5) gives empty.
    if (!ok || v < -limit || v > limit)
        return QString();
    return d;
}

QString ParcelMap::defaultMapBase() { return QStringLiteral("https://maps.google.de"); }

QString ParcelMap::mapBase(const QString& iniFile)
{
    // An empty or missing [Karte] Adresse falls back to the built-in base. A value that is set but
    // unusable gives empty, and the caller tells the user instead of using the default.
    const QString value = ui::readIniValue(iniFile, QStringLiteral("Karte"), QStringLiteral("Adresse"), QString());
    if (value.isEmpty())
        return defaultMapBase();
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only a bare http or https address with a host is taken. A user part, query, fragment or any
    // path other than "/" is refused, so nothing the setting adds can change the link built in
    // mapLink.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return QString();
    // The path and trailing slash are stripped, so mapLink can append "/maps?..." without a double
    // slash. A port given in the setting stays.
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::RemovePath).toString(QUrl::FullyEncoded);
}

QString ParcelMap::mapLink(const MapParcel& p, const QString& base, QString* error)
{
    // Longitude is limited to ±180 and latitude to ±90. Both must pass before any link is built.
    const QString lon = checkedCoordinate(p.lw, 180), lat = checkedCoordinate(p.bw, 90);
    if (lon.isEmpty() || lat.isEmpty()) {
        if (error)
            *error = badCoordinateText(p);
        return QString();
    }
    // Each value is percent-encoded on its own, so a '&' or '#' in the owner name cannot start a
    // new parameter. For example, lw "8,5" and bw "50,1" give ll "50.1,8.5", latitude first.
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    const QString ll = enc(lat) + QLatin1Char(',') + enc(lon);
    // The same point is used for both the search centre and the view centre.
    return base + QStringLiteral("/maps?f=q&hl=de&q=") + enc(p.ownerName) + QStringLiteral("&sll=") + ll
           + QStringLiteral("&sspn=0.00154,0.006781&ie=UTF8&om=1&z=17&ll=") + ll
           + QStringLiteral("&spn=0.003063,0.013561&t=h&iwloc=addr");
}

QByteArray ParcelMap::kml(const MapParcel& p, QString* error)
{
    const QString lon = checkedCoordinate(p.lw, 180), lat = checkedCoordinate(p.bw, 90);
    if (lon.isEmpty() || lat.isEmpty()) {
        if (error)
            *error = badCoordinateText(p);
        return QByteArray();
    }
    const QString font = QStringLiteral("<font size=\"3\" face=\"Tahoma\">");
    const QString valueCell = QStringLiteral("</font></td><td width=\"250\"><b>") + font;
    // The placemark title is built from raw values and escaped once as a whole below. With flurNr
    // "3", flurstueck "12" and size "850", it reads "NAME( 3-12-850 qm )".
    const QString placemark = p.ownerName + QStringLiteral("( ") + p.flurNr + QLatin1Char('-') + p.flurstueck
                              + QLatin1Char('-') + p.flurGroesse + QStringLiteral(" qm )");
    // Each entry is one line of the file. The values in the description are HTML-escaped inside
    // the CDATA section, while the folder and placemark names are XML-escaped.
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://earth.google.com/kml/2.1\">"),
        QStringLiteral("<Folder><name>") + xmlText(p.coopName) + QStringLiteral("</name><open>0</open>"),
        QStringLiteral("<Placemark>"),
        QStringLiteral("<name>") + xmlText(placemark) + QStringLiteral("</name>"),
        QStringLiteral("\t<Snippet></Snippet>"),
        QStringLiteral("<description><![CDATA[<table height=\"163\"><tr><td><p>") + font
            + QStringLiteral("Gemarkung</font></p></td><td width=\"250\"><b>") + font + htmlText(p.gemarkung)
            + QStringLiteral("</font></b>") + font,
        QStringLiteral("</font></td></tr><tr><td>") + font + QStringLiteral("Flur Nr") + valueCell
            + htmlText(p.flurNr) + QStringLiteral("</font></b>") + font + QStringLiteral("</font></td>"),
        QStringLiteral("</tr><tr><td>") + font + QStringLiteral("Flurstück") + valueCell + htmlText(p.flurstueck)
            + QStringLiteral("</font></b>") + font + QStringLiteral("</font></td>"),
        QStringLiteral("</tr><tr><td>") + font + QStringLiteral("Grösse") + valueCell + htmlText(p.flurGroesse)
            + QStringLiteral(" qm</font></b>") + font + QStringLiteral("</font></td>"),
        QStringLiteral("</tr><tr><td height=\"24\">") + font
            + QStringLiteral("Nutzungsart</font></td><td width=\"250\" height=\"24\"><b>") + font
            + htmlText(p.landUse) + QStringLiteral("</font></b>") + font
            + QStringLiteral("</font></td></tr><tr><td>"),
        font + QStringLiteral("jagdbar</font></td>   <td width=\"250\"><p><b>") + font + htmlText(p.huntable)
            + QStringLiteral("</font></b>") + font + QStringLiteral("</font></p></td></tr><tr><td>"),
        font + QStringLiteral("pachtberechtig") + valueCell + htmlText(p.leaseEntitled)
            + QStringLiteral("</font></b><fontsize=\"3\" face=\"Tahoma\"></font></td>"),
        QStringLiteral("</tr><tr><td>") + font + QStringLiteral("Pacht") + valueCell + htmlText(p.preisGesamt)
            + QStringLiteral(" EUR</font></b>") + font + QStringLiteral("</font></td>"),
        QStringLiteral("</tr><tr><td>") + font + QStringLiteral("Eigentümer</font></td><td width=\"250\">") + font
            + QStringLiteral("<b>") + htmlText(p.ownerName)
            + QStringLiteral("</b></font></td></tr></table>]]></description>"),
        QStringLiteral("<Style><IconStyle><Icon><href>root://icons/palette-2.png</href><x>160</x><y>192</y>"
                       "<w>32</w><h>32</h></Icon></IconStyle></Style>"),
        QStringLiteral("\t<Point>"),
        QStringLiteral("<coordinates>") + lon + QLatin1Char(',') + lat + QStringLiteral(", 0</coordinates>"),
        QStringLiteral("</Point>"),
        QStringLiteral("</Placemark>"),
        QStringLiteral("</Folder></kml>"),
    };
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

QString ParcelMap::kmlFileName(const QString& idFlur)
{
    static const QRegularExpression safe(QStringLiteral("^[0-9A-Za-z_-]+$"));
    // Only ASCII letters, digits, '_' and '-' are allowed. A key holding '/', '\\' or '.' is
    // refused, so the name cannot point outside the target folder or carry another extension.
    if (!safe.match(idFlur).hasMatch())
        return QString();
    return idFlur + QStringLiteral(".kml");
}

MapResult ParcelMap::GoogleMaps(const MapParcel& p, const QString& iniFile)
{
    MapResult r;
    const auto say = [&r](const QString& text) {
        r.messages << text;
        ui::dialogs().message(text);
    };
    // Missing coordinates get the "no data" message. Present but bad ones get the detailed message
    // from mapLink.
    if (p.lw.isEmpty() || p.bw.isEmpty()) {
        say(kNoMapData);
        return r;
    }
    const QString base = mapBase(iniFile);
    if (base.isEmpty()) {
        say(QStringLiteral("Die Kartenadresse in \"Hegemark.INI\" ([Karte] Adresse) ist keine http- oder "
                           "https-Adresse !"));
        return r;
    }
    QString error;
    const QString link = mapLink(p, base, &error);
    if (link.isEmpty()) {
        say(error);
        return r;
    }
    // The link is recorded before the shell is asked, so a caller still sees it when opening
    // fails.
    r.url = link;
    if (!ui::shell().open(link)) {
        say(kShowFailed);
        return r;
    }
    r.ok = true;
    return r;
}

MapResult ParcelMap::GoogleSuch(const MapParcel& p, const QString& folder)
{
    MapResult r;
    const auto say = [&r](const QString& text) {
        r.messages << text;
        ui::dialogs().message(text);
    };
    if (p.lw.isEmpty() || p.bw.isEmpty()) {
        say(kNoEarthData);
        return r;
    }
    QString error;
    const QByteArray bytes = kml(p, &error);
    if (bytes.isEmpty()) {
        say(error);
        return r;
    }
    const QString name = kmlFileName(p.idFlur);
    if (name.isEmpty()) {
        say(QStringLiteral("Die Flurstücksnummer \"%1\" taugt nicht als Dateiname; erlaubt sind nur Buchstaben "
                           "A-Z, Ziffern, \"_\" und \"-\".")
                .arg(xmlClean(p.idFlur).left(40)));
        return r;
    }
    const QString path = QDir(folder).absoluteFilePath(name);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an earlier
    // file of the same parcel stays whole if writing fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        say(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                .arg(QDir::toNativeSeparators(path), file.errorString()));
        return r;
    }
    // The file is recorded only once it has been committed. It stays on disk even when the shell
    // cannot open it.
    r.file = path;
    if (!ui::shell().open(path)) {
        say(kShowFailed);
        return r;
    }
    r.ok = true;
    return r;
}

// Uses the record current in FLUR_TT at the moment of the call.
MapResult ParcelMap::GoogleMaps(DataModule& dm) { return GoogleMaps(gather(dm), iniFilePath()); }

MapResult ParcelMap::GoogleSuch(DataModule& dm) { return GoogleSuch(gather(dm), globals().ProgramFolder); }

} // namespace records
