#pragma once
// The current parcel on a map outside the program: a web-map link that centres it and a KML
// placemark file for the globe viewer. Both hand their result to ui::shell() and tell the
// user through ui::dialogs(); neither changes any data.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace records {

class DataModule;

// The values shown for one parcel, all as text (numbers in their plain German form).
struct MapParcel {
    QString lw, bw;                 // longitude, latitude as stored ("8,1234")
    QString ownerName;              // NameLang of the master owner, or empty
    QString coopName;               // Name of the cooperative, or empty
    QString landUse;                // Nutzungsart, or "keine Angabe"
    QString huntable;               // "Ja"/"Nein"
    QString leaseEntitled;          // "Ja"/"Nein"
    QString gemarkung, flurNr, flurstueck, flurGroesse, preisGesamt, idFlur;
};

// What a map command did: the link or the file it handed to the shell, the messages shown.
struct MapResult {
    bool ok = false;
    QString url;
    QString file;
    QStringList messages;
};

class ParcelMap {
public:
    // The current parcel of FLUR_TT with its owner, cooperative and land-use texts. The
    // lookup cursors stay where they were when a key is not found.
    static MapParcel gather(DataModule& dm);

    // Decimal-point form of a stored coordinate: "8,5" -> "8.5"; text after a second comma
    // stays (and then fails the check below).
    static QString decimalForm(const QString& text);
    // The decimal-point form when TEXT is one number within -LIMIT..LIMIT, else empty.
    static QString checkedCoordinate(const QString& text, double limit);

    // Scheme and host of the web map from "Hegemark.INI" [Karte] Adresse (http/https only),
    // or the default; empty when the setting is not a plain http(s) address.
    static QString mapBase(const QString& iniFile);
    static QString defaultMapBase();

    // The web-map link for P on BASE; empty with *ERROR set when a coordinate is bad.
    static QString mapLink(const MapParcel& p, const QString& base, QString* error);
    // The 20 lines of the placemark file; empty with *ERROR set when a coordinate is bad.
    static QByteArray kml(const MapParcel& p, QString* error);
    // "IDFLUR.kml" when the key is a safe file name ([0-9A-Za-z_-]), else empty.
    static QString kmlFileName(const QString& idFlur);

    // The commands: the link opened in the browser, the file written into FOLDER and opened.
    static MapResult GoogleMaps(const MapParcel& p, const QString& iniFile);
    static MapResult GoogleSuch(const MapParcel& p, const QString& folder);
    // The same for the current parcel of DM, with ProgramFolder's "Hegemark.INI" and folder.
    static MapResult GoogleMaps(DataModule& dm);
    static MapResult GoogleSuch(DataModule& dm);
};

} // namespace records
