// The start-up password, the deletion of all data and the lists of tables the commands change.
#include "exchange/settings.h"

#include "exchange/bulk.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/haupt.h"
#include "records/password.h"
#include "ui/dialogs.h"
#include "ui/hourglass.h"

namespace exchange {

// Only binds the data module; nothing is read or opened until a command runs.
SettingsCommands::SettingsCommands(records::DataModule& dm)
    : dm_(dm)
{
}

// onProgress may be left empty, and then progress values are dropped without effect.
void SettingsCommands::progress(int value)
{
    if (onProgress)
        onProgress(value);
}

// The thirteen tables deleteAllData empties, in this order; bulkRun also gets this list, for the
// counts before and after.
QStringList SettingsCommands::deletedTables()
{
    return {QStringLiteral("BesitzerBrief"), QStringLiteral("versammlung"), QStringLiteral("doc"),
            QStringLiteral("flurProt"),      QStringLiteral("Besitzer"),    QStringLiteral("flur"),
            QStringLiteral("flurbesitzer"),  QStringLiteral("PLZ"),         QStringLiteral("Jagd"),
            QStringLiteral("Lage"),          QStringLiteral("Jaeger"),      QStringLiteral("empf"),
            QStringLiteral("Buchung")};
}

// Only the result of records::hashPassword goes to the INI file, under section Datenuebernahme,
// key Passwort.
void SettingsCommands::setTakeoverPassword(const QString& password)
{
    writeIniOrFail(QStringLiteral("Datenuebernahme"), QStringLiteral("Passwort"), records::hashPassword(password));
}

// Checks in order: the two entries must match, the password must not be empty, then any stored
// password must be confirmed. An empty stored value counts as none, so the first password is
// stored without that question.
bool SettingsCommands::storeTakeoverPassword(const QString& password, const QString& repeat)
{
    if (password != repeat) {
        ui::dialogs().info(
            QStringLiteral("Passwort und Wiederholung verschieden. Eintrag des Passwortes nicht möglich !"));
        return false;
    }
    if (password.isEmpty()) {
        ui::dialogs().info(QStringLiteral("Bitte geben Sie ein Passwort ein !"));
        return false;
    }
    // Whoever may replace all data through the takeover must know the password in force.
    const QString stored = records::readIni(QStringLiteral("Datenuebernahme"), QStringLiteral("Passwort"), QString());
    if (!stored.isEmpty()) {
        QString typed;
        // A cancelled dialog and a wrong password end alike, with the same message and nothing
        // stored.
        if (!ui::dialogs().password(QStringLiteral("Datenübernahme Hegemark"), QStringLiteral("Bisheriges Passwort"), &typed)
            || !records::checkPassword(typed, stored)) {
            ui::dialogs().message(QStringLiteral("Falsches Passwort !"));
            return false;
        }
    }
    setTakeoverPassword(password);
    ui::dialogs().info(QStringLiteral("Passwort für die Datenübernahme eingetragen !"));
    return true;
}

// Unlike the takeover password, an empty text is not refused here; its hash is stored like any
// other.
bool SettingsCommands::storeStartPassword(const QString& password, const QString& repeat)
{
    if (password != repeat) {
        ui::dialogs().info(
            QStringLiteral("Passwort und Wiederholung verschieden. Eintrag des Passwortes nicht möglich !"));
        return false;
    }
    db::Table& stamm = *dm_.STAMM_TT;
    // edit() is called only when the record is not already being edited, so pending changes of the
    // settings record are posted together with the hash.
    if (!stamm.isEditing())
        stamm.edit();
    stamm.fieldByName(QStringLiteral("Registrierung")).setAsString(records::hashPassword(password));
    stamm.post();
    ui::dialogs().info(QStringLiteral("Passwort eingetragen ! Die Passwortabfrage beim Programmstart muss aktiviert sein ! "));
    return true;
}

void SettingsCommands::guardPasswordSwitch()
{
    db::Table* stamm = dm_.STAMM_TT;
    // The lambda keeps the table pointer and does nothing while the dataset is closed or has no
    // Passwort field. The validator refuses only a switch to true while Registrierung holds no
    // hash; switching off always passes.
    auto install = [stamm] {
        db::Field* f = stamm->isActive() ? stamm->findField(QStringLiteral("Passwort")) : nullptr;
        if (!f)
            return;
        f->onValidate = [stamm](db::Field& field) {
            if (field.asBoolean()
                && !records::isPasswordHash(stamm->fieldByName(QStringLiteral("Registrierung")).asString()))
                throw db::Error(db::ErrorCode::BadValue, QStringLiteral("Bitte tragen Sie zuerst ein Passwort ein !"));
        };
    };
    install();
    // The fields are made anew at each opening of the dataset.
    QObject::connect(stamm, &db::Dataset::stateChangedSignal, stamm, install);
}

// Either question answered with no ends the command with nothing deleted.
void SettingsCommands::deleteAllData()
{
    if (!ui::dialogs().questionNo(QStringLiteral("Wollen Sie wirklich alle Daten löschen ?")))
        return;
    if (!ui::dialogs().questionNo(QStringLiteral("Sind Sie wirklich sicher ?")))
        return;
    ui::Hourglass hourglass;
    const QStringList tables = deletedTables();
    db::Connection& conn = dm_.connection();
    // All thirteen DELETE statements run inside one bulkRun, so an error in any of them leaves
    // every table as it was.
    bulkRun(dm_, tables, [&] {
        for (const QString& t : tables)
            conn.exec(QStringLiteral("DELETE FROM %1").arg(db::quoteIdentifier(t)));
    });
}

} // namespace exchange
