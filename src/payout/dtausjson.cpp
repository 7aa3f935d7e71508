// The DTAUS writer driven from a JSON description of orderer and payments, in the order the
// payout wizard drives it (docs/dtaus-json.md); the input of `hegemark-run dtaus`.
#include "payout/dtausjson.h"

#include "payout/dtaus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <cmath>

namespace payout {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw db::Error(db::ErrorCode::BadValue, message);
}

void checkKeys(const QJsonObject& o, const QStringList& known, const QString& where)
{
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known.contains(it.key()))
            fail(QStringLiteral("%1: unbekannter Eintrag \"%2\".").arg(where, it.key()));
}

QString textOf(const QJsonValue& v, const QString& where, const QString& name)
{
    if (v.isUndefined() || v.isNull())
        return QString();
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    fail(QStringLiteral("%1: \"%2\" muss ein Text sein.").arg(where, name));
}

// A bank code as the wizard takes it: the orderer's is text made an integer, a payee's a
// number rounded to an integer.
int bankCodeOf(const QJsonValue& v, const QString& where)
{
    bool ok = false;
    qint64 code = 0;
    if (v.isDouble() && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) <= double(INT_MAX)) {
        code = qint64(std::nearbyint(v.toDouble()));
        ok = true;
    } else if (v.isString()) {
        code = v.toString().trimmed().toLongLong(&ok);
        ok = ok && code >= INT_MIN && code <= INT_MAX;
    }
    if (!ok)
        fail(QStringLiteral("%1: Die Bankleitzahl \"%2\" ist keine Zahl.")
                 .arg(where, v.toVariant().toString()));
    return int(code);
}

QDate dateOf(const QJsonValue& v, const QString& where, const QString& name, const QDate& fallback)
{
    if (v.isUndefined() || v.isNull())
        return fallback;
    const QDate d = QDate::fromString(v.toString(), QStringLiteral("yyyy-MM-dd"));
    if (!v.isString() || !d.isValid())
        fail(QStringLiteral("%1: \"%2\" ist kein gültiges Datum (erwartet JJJJ-MM-TT).")
                 .arg(where, v.isString() ? v.toString() : name));
    return d;
}

// Purpose lines: each line that is not empty padded to 27 characters, empty ones left out.
QString purposeOf(const QJsonValue& v, const QString& where)
{
    if (!v.isArray())
        return textOf(v, where, QStringLiteral("Verwendungszweck"));
    QString joined;
    for (const QJsonValue& line : v.toArray()) {
        const QString text = textOf(line, where, QStringLiteral("Verwendungszweck"));
        if (!text.isEmpty())
            joined += text.leftJustified(27, u' ');
    }
    return joined;
}

} // namespace

QStringList fillFromJson(TmpsDTAUS& dta, const QByteArray& json, const QString& source)
{
    QStringList notes;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull())
        fail(QStringLiteral("Die Datei \"%1\" ist kein gültiges JSON (Zeichen %2).")
                 .arg(source).arg(parseError.offset));
    const QJsonObject root = doc.object();
    const QString inRoot = QStringLiteral("Eingabe");
    checkKeys(root, {QStringLiteral("Auftraggeber"), QStringLiteral("Zahlungen")}, inRoot);
    if (!root.value(QStringLiteral("Auftraggeber")).isObject())
        fail(QStringLiteral("Eingabe: \"Auftraggeber\" fehlt."));
    if (!root.value(QStringLiteral("Zahlungen")).isArray())
        fail(QStringLiteral("Eingabe: \"Zahlungen\" fehlt."));

    const QJsonObject orderer = root.value(QStringLiteral("Auftraggeber")).toObject();
    const QString inOrderer = QStringLiteral("Auftraggeber");
    checkKeys(orderer, {QStringLiteral("BLZ"), QStringLiteral("Kontonummer"), QStringLiteral("Kundenname"),
                        QStringLiteral("Erstellungsdatum"), QStringLiteral("Ausfuehrungstermin")},
              inOrderer);
    const int bankCode = bankCodeOf(orderer.value(QStringLiteral("BLZ")), inOrderer);
    const QDate created = dateOf(orderer.value(QStringLiteral("Erstellungsdatum")), inOrderer,
                                 QStringLiteral("Erstellungsdatum"), QDate::currentDate());
    const QDate execution = dateOf(orderer.value(QStringLiteral("Ausfuehrungstermin")), inOrderer,
                                   QStringLiteral("Ausfuehrungstermin"), created);

    dta.Clear();
    dta.setKundendiskette(true);
    dta.setLastschriften(false);
    dta.setBLZ(bankCode);
    dta.setKontonummer(textOf(orderer.value(QStringLiteral("Kontonummer")), inOrderer, QStringLiteral("Kontonummer")));
    dta.setKundenname(textOf(orderer.value(QStringLiteral("Kundenname")), inOrderer, QStringLiteral("Kundenname")));
    dta.setErstellungsdatum(created);
    dta.setAusfuehrungstermin(execution);
    if (dta.Ausfuehrungstermin() != execution)
        notes << QStringLiteral("Hinweis: Der Ausführungstermin %1 liegt nicht zwischen dem "
                              "Erstellungsdatum und 15 Tagen danach; es gilt %2.")
                   .arg(execution.toString(QStringLiteral("dd.MM.yyyy")),
                        dta.Ausfuehrungstermin().toString(QStringLiteral("dd.MM.yyyy")));

    const QJsonArray payments = root.value(QStringLiteral("Zahlungen")).toArray();
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const QString where = QStringLiteral("Zahlung %1").arg(i + 1);
        if (!payments[i].isObject())
            fail(QStringLiteral("%1: kein JSON-Objekt.").arg(where));
        const QJsonObject p = payments[i].toObject();
        checkKeys(p, {QStringLiteral("BLZ"), QStringLiteral("Kontonummer"), QStringLiteral("Betrag"),
                      QStringLiteral("Empfaenger"), QStringLiteral("Verwendungszweck"),
                      QStringLiteral("Textschluessel")},
                  where);
        const QJsonValue amountValue = p.value(QStringLiteral("Betrag"));
        db::Money amount;
        if (!amountValue.isString() || !db::Money::parse(amountValue.toString(), &amount))
            fail(QStringLiteral("%1: Der Betrag \"%2\" ist kein gültiger Betrag (Text wie \"1234.50\").")
                     .arg(where, amountValue.toVariant().toString()));
        const QJsonValue keyValue = p.value(QStringLiteral("Textschluessel"));
        const int selector = keyValue.isUndefined() ? 8 : keyValue.toInt(-1);
        if (selector < 0 || selector > 255)
            fail(QStringLiteral("%1: \"Textschluessel\" muss eine Zahl von 0 bis 255 sein.").arg(where));

        dta.Append();
        tDTA_AktuellerDatensatz& d = dta.Datensatz();
        d.BLZ = p.contains(QStringLiteral("BLZ")) ? bankCodeOf(p.value(QStringLiteral("BLZ")), where) : 0;
        d.Kontonummer = textOf(p.value(QStringLiteral("Kontonummer")), where, QStringLiteral("Kontonummer"));
        d.Betrag = amount;
        d.Textschluessel = quint8(selector);
        d.Kundennummer = 0;
        d.Empfaenger = textOf(p.value(QStringLiteral("Empfaenger")), where, QStringLiteral("Empfaenger"));
        d.Verwendungszweck = purposeOf(p.value(QStringLiteral("Verwendungszweck")), where);
        try {
            dta.Post();
        } catch (const db::Error& e) {
            fail(where + QStringLiteral(": ") + e.message());
        }
    }
    return notes;
}

} // namespace payout
