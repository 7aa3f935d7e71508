/*
 * Carries out the commands of the cooperative window on the shared data module: adding and
 * removing cooperatives in JAGD_TT, adding and removing hunters in JAEGER_TT, and running the
 * lease computation. Each command first posts pending edits with checkBrowseMode. A refusal is
 * reported through ui::dialogs() and makes the command return false; true means the change was
 * stored. Only newHunter catches errors, and only to cancel its half-made row before passing the
 * error on.
 */
#include "records/cooperatives.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dialogs.h"

namespace records {

namespace {

const QString kIDJagd = QStringLiteral("IDJagd");

// Reuses the statement that c.prepare returns. It is reset before binding, so an earlier use
// leaves no state, and reset again after the first step, so it is not left in the middle of a
// result. The result is true when the query yields at least one row.
bool exists(db::Connection& c, const QString& sql, const QString& key)
{
    db::Statement& st = c.prepare(sql);
    st.reset();
    st.bindText(1, key);
    const bool found = st.step();
    st.reset();
    return found;
}

} // namespace

// Matches the column name IDJagd regardless of case. It returns 0 when the column is not found,
// and newCooperative reads 0 as no length limit.
int Cooperatives::keyWidth() const
{
    for (const db::ColumnDef& c : dm_.connection().tableDef(QStringLiteral("Jagd")).columns)
        if (c.name.compare(kIDJagd, Qt::CaseInsensitive) == 0)
            return c.size;
    return 0;
}

bool Cooperatives::newCooperative(const QString& prompt)
{
    QString number;
    // Cancelling the input dialog returns false without any message.
    if (!ui::dialogs().input(QStringLiteral("Neuanlage"), prompt, &number))
        return false;
    // Blanks around the number are no part of it in a fixed-width key column.
    number = number.trimmed();
    if (number.isEmpty()) {
        ui::dialogs().info(QStringLiteral("Bitte vergeben Sie eine eindeutige Jagd-Nr"));
        return false;
    }
    // A longer number would be cut on storing and could then equal another one.
    const int width = keyWidth();
    // Example: with width 4, "12345" (5 characters) is refused and "1234" passes; with width 0 the
    // check is skipped.
    if (width > 0 && number.size() > width) {
        ui::dialogs().info(QStringLiteral("Die Jagd-Nr darf höchstens %1 Zeichen lang sein !").arg(width));
        return false;
    }
    db::Table& jagd = *dm_.JAGD_TT;
    jagd.checkBrowseMode();
    // findKey searches the JagdNr index, so the index is set before the lookup; it stays set on
    // JAGD_TT afterwards.
    jagd.setIndexName(QStringLiteral("JagdNr"));
    if (jagd.findKey(number)) {
        ui::dialogs().info(QStringLiteral("Jagd-Nr bereits vergeben !"));
        return false;
    }
    // The new row gets only its number and Eigenjagd false; the post stores it at once.
    jagd.append();
    jagd.fieldByName(kIDJagd).setAsString(number);
    jagd.fieldByName(QStringLiteral("Eigenjagd")).setAsBoolean(false);
    jagd.post();
    return true;
}

bool Cooperatives::deleteCooperative()
{
    db::Table& jagd = *dm_.JAGD_TT;
    jagd.checkBrowseMode();
    if (jagd.isEmpty())
        return false;
    const QString id = jagd.fieldByName(kIDJagd).asString();
    db::Connection& c = dm_.connection();
    if (exists(c, QStringLiteral("SELECT 1 FROM Flur WHERE IDJagd = ? LIMIT 1"), id)) {
        ui::dialogs().info(QStringLiteral("Es sind noch Flurstücke zugeordnet. Löschen nicht möglich !"));
        return false;
    }
    // Hunters left behind would turn up under the next cooperative given this number.
    if (exists(c, QStringLiteral("SELECT 1 FROM Jaeger WHERE IDJagd = ? LIMIT 1"), id)) {
        ui::dialogs().info(QStringLiteral("Es sind noch Jagdausübungsberechtigte zugeordnet. Löschen nicht möglich !"));
        return false;
    }
    // The row is removed without a question, unlike in deleteHunter.
    jagd.remove();
    return true;
}

bool Cooperatives::newHunter()
{
    db::Table& jagd = *dm_.JAGD_TT;
    db::Table& hunters = *dm_.JAEGER_TT;
    jagd.checkBrowseMode();
    hunters.checkBrowseMode();
    if (jagd.isEmpty())
        return false;
    const QString id = jagd.fieldByName(kIDJagd).asString();
    // An empty key would attach the hunter to no cooperative.
    if (id.isEmpty())
        return false;
    // The counter is known only once the row is stored; both posts go in together.
    db::Transaction t(dm_.connection());
    try {
        hunters.append();
        hunters.fieldByName(kIDJagd).setAsString(id);
        hunters.post();
        // The first post filled Zaehler; this second edit copies it into JaegerNr.
        hunters.edit();
        hunters.fieldByName(QStringLiteral("JaegerNr")).setAsString(hunters.fieldByName(QStringLiteral("Zaehler")).asString());
        hunters.post();
        t.commit();
    } catch (...) {
        // Cancel drops a row left in insert or edit state, so JAEGER_TT is not stuck in editing;
        // the error goes on to the caller.
        hunters.cancel();
        throw;
    }
    return true;
}

bool Cooperatives::deleteHunter()
{
    db::Table& hunters = *dm_.JAEGER_TT;
    hunters.checkBrowseMode();
    if (hunters.isEmpty())
        return false;
    if (!ui::dialogs().questionNo(QStringLiteral("Datensatz wirklich löschen ?")))
        return false;
    hunters.remove();
    return true;
}

void Cooperatives::computeLease()
{
    db::Table& jagd = *dm_.JAGD_TT;
    // A post with RecalcNeeded = "J" runs the computation itself: once is enough.
    bool ran = false;
    if (jagd.isEditing()) {
        // Example: editing with RecalcNeeded "J", the post computes and Pachtberechnen is skipped;
        // with any other flag, or when nothing is being edited, Pachtberechnen runs once.
        ran = globals().RecalcNeeded == QLatin1String("J");
        jagd.post();
    }
    if (!ran)
        dm_.Pachtberechnen();
    // Refresh brings the computed values into view; it is skipped when the table is closed or
    // empty.
    if (jagd.isActive() && !jagd.isEmpty())
        jagd.refresh();
}

void Cooperatives::postPending()
{
    dm_.JAGD_TT->checkBrowseMode();
    dm_.JAEGER_TT->checkBrowseMode();
}

} // namespace records
