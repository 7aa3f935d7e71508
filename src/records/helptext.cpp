/*
 * Reads and stores the four help memos of the settings table STAMM_TT. The name is checked first,
 * the table is opened when needed, and each write is posted at once.
 */
#include "records/helptext.h"

#include "db/dataset.h"
#include "records/datamodule.h"

#include <QStringList>

namespace records {

namespace {

// Every read and write goes through here, so an unknown name raises FieldMissing before the table
// is touched.
db::Field& memoField(DataModule& dm, const QString& memo)
{
    if (!isHelpMemo(memo))
        throw db::Error(db::ErrorCode::FieldMissing, QStringLiteral("Einen Hilfetext „%1“ gibt es nicht.").arg(memo));
    db::Table& stamm = *dm.STAMM_TT;
    if (!stamm.isActive())
        stamm.open();
    return stamm.fieldByName(memo);
}

} // namespace

bool isHelpMemo(const QString& memo)
{
    static const QStringList names = {QStringLiteral("Flur"), QStringLiteral("Besitzer"), QStringLiteral("Jagd"),
                                      QStringLiteral("Buchung")};
    return names.contains(memo);
}

QString helpText(DataModule& dm, const QString& memo)
{
    return memoField(dm, memo).asString();
}

void storeHelpText(DataModule& dm, const QString& memo, const QString& html)
{
    db::Field& f = memoField(dm, memo);
    db::Table& stamm = *dm.STAMM_TT;
    // With no settings record there is nothing to edit, so storing raises an error instead.
    if (stamm.isEmpty())
        throw db::Error(db::ErrorCode::General, QStringLiteral("Der Datensatz mit den Einstellungen fehlt."));
    if (!stamm.isEditing())
        stamm.edit();
    f.setAsString(html);
    stamm.post();
}

} // namespace records
