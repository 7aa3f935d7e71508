// Steps of `hegemark-run records` for the parcel card, the cooperative window and the check
// of the owner links:
//   card IDFLUR add|remove|master|unmaster|replace|close [OWNER]
//   coop-new NR, coop-delete NR, coop-set NR FELD WERT, hunter-new NR, hunter-delete ZAEHLER,
//   check
#include "recordsteps.h"

#include "db/connection.h"
#include "db/convert.h"
#include "db/dataset.h"
#include "records/cooperatives.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/ownerlinks.h"
#include "records/parcelcard.h"

#include <QJsonArray>

namespace run {

namespace {

// Registers the records steps for the parcel card, the cooperative window and the owner-link
// check. Each step function takes its command-line arguments and positions the shared data
// module's tables with locateParcel or onCooperative. It then calls the records class that does
// the work and fills a StepResult, whose extra members the driver copies into the step's JSON
// object. After card or coop-set, the step reads stored rows back through SQL so the output shows
// what was written. kCardActions holds the six card actions; any other action fails with the usage
// text.
const QStringList kCardActions{"add", "remove", "master", "unmaster", "replace", "close"};

// Puts the card's grid on OWNER's link of the current parcel (on its master link when OWNER
// is empty); false with R's error set when there is none.
bool onLink(RecordsContext& ctx, const QString& owner, StepResult* r)
{
    db::Table& grid = *ctx.dm.FlurEigentuemer_tt;
    // Only unmaster can arrive here with an empty OWNER, because add, replace, remove and master
    // are refused earlier without one; "card 12 unmaster" therefore looks for the row whose Master
    // field is true.
    const bool found = owner.isEmpty() ? grid.locate(QStringLiteral("Master"), true)
                                       : grid.locate(QStringLiteral("IDBesitzer"), owner);
    if (!found)
        r->error = owner.isEmpty() ? QStringLiteral("Das Flurstück hat keinen Master.")
                                   : QStringLiteral("Eigentümer \"%1\" ist dem Flurstück nicht zugeordnet.").arg(owner);
    return found;
}

StepResult card(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    const QString action = a.at(1);
    const QString owner = a.value(2);
    // idFlur is inserted before validation, so it also appears in the JSON of a refused call.
    r.extra.insert(QStringLiteral("idFlur"), a.at(0));
    // unmaster and close need no owner, and for unmaster an owner is optional. "card 12 add" fails
    // with the usage text, while "card 12 close" passes.
    const bool needsOwner = action == QLatin1String("add") || action == QLatin1String("replace")
                            || action == QLatin1String("remove") || action == QLatin1String("master");
    if (!kCardActions.contains(action) || (needsOwner && owner.isEmpty())) {
        r.error = QStringLiteral("card IDFLUR add|remove|master|unmaster|replace|close [EIGENTÜMER]");
        return r;
    }
    // locateParcel fills r's error itself; r.ok stays false.
    if (!locateParcel(ctx, a.at(0), &r))
        return r;
    records::ParcelCard c(ctx.dm, ctx.ops);
    // The owner picker answers with the owner of the command line.
    c.pickOwner = [owner] {
        records::globals().SelectedOwnerId = owner;
        records::globals().TakeOverFlag = QStringLiteral("J");
    };
    if (action == QLatin1String("add")) {
        r.ok = c.addOwner();
    } else if (action == QLatin1String("replace")) {
        r.ok = c.replaceOwner();
    } else if (action == QLatin1String("remove")) {
        // && short-circuits: when onLink finds no link, the card method is not called and r keeps
        // onLink's error.
        r.ok = onLink(ctx, owner, &r) && c.removeLink();
    } else if (action == QLatin1String("master")) {
        r.ok = onLink(ctx, owner, &r) && c.doubleClick();
    } else if (action == QLatin1String("unmaster")) {
        r.ok = onLink(ctx, owner, &r) && c.links().removeMaster();
    } else {
        // close cannot fail here; it always reports ok.
        c.close();
        r.ok = true;
    }
    // The links are listed after every action, failed ones too, so the output shows the parcel's
    // state whatever the card did.
    QJsonArray links;
    for (const records::OwnerLinks::Link& l : c.links().links(a.at(0)))
        links.append(QJsonObject{{QStringLiteral("owner"), l.owner}, {QStringLiteral("master"), l.master}});
    r.extra.insert(QStringLiteral("links"), links);
    // Reads Flur.IDBesitzer straight from the connection, so parcelOwner is the stored value; no
    // row gives JSON null.
    db::Statement st(ctx.dm.connection(), QStringLiteral("SELECT IDBesitzer FROM Flur WHERE IDFlur = ?"));
    st.bindText(1, a.at(0));
    r.extra.insert(QStringLiteral("parcelOwner"), st.step() ? QJsonValue(st.text(0)) : QJsonValue());
    return r;
}

// Positions JAGD_TT on the cooperative IDJagd = NR; false with R's error set when there is none.
bool onCooperative(RecordsContext& ctx, const QString& nr, StepResult* r)
{
    ctx.dm.JAGD_TT->checkBrowseMode();
    if (ctx.dm.JAGD_TT->locate(QStringLiteral("IDJagd"), nr))
        return true;
    r->error = QStringLiteral("Jagd \"%1\" nicht gefunden.").arg(nr);
    return false;
}

StepResult coopNew(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    // Queues NR as the scripted answer to the input the new-cooperative command asks for under the
    // label "Jagd-Nr.:".
    ctx.dialogs.answer(a.at(0));
    r.ok = records::Cooperatives(ctx.dm).newCooperative(QStringLiteral("Jagd-Nr.:"));
    return r;
}

StepResult coopDelete(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    r.ok = onCooperative(ctx, a.at(0), &r) && records::Cooperatives(ctx.dm).deleteCooperative();
    return r;
}

StepResult hunterNew(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    // The hunter's numbers are read from JAEGER_TT's current row, and only when newHunter
    // succeeded.
    r.ok = onCooperative(ctx, a.at(0), &r) && records::Cooperatives(ctx.dm).newHunter();
    if (r.ok) {
        db::Table& h = *ctx.dm.JAEGER_TT;
        r.extra.insert(QStringLiteral("zaehler"), h.fieldByName(QStringLiteral("Zaehler")).asString());
        r.extra.insert(QStringLiteral("jaegerNr"), h.fieldByName(QStringLiteral("JaegerNr")).asString());
    }
    return r;
}

StepResult hunterDelete(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    bool number = false;
    // A non-numeric ZAEHLER such as "abc" leaves number false, and the check below fails before
    // the statement is stepped.
    const qint64 zaehler = a.at(0).toLongLong(&number);
    db::Statement st(ctx.dm.connection(), QStringLiteral("SELECT IDJagd FROM Jaeger WHERE Zaehler = ?"));
    st.bindInt64(1, zaehler);
    // The SQL lookup gives the hunter's cooperative, which must be current before the hunter is
    // searched in JAEGER_TT.
    if (!number || !st.step()) {
        r.error = QStringLiteral("Jagdausübungsberechtigter \"%1\" nicht gefunden.").arg(a.at(0));
        return r;
    }
    if (!onCooperative(ctx, st.text(0), &r))
        return r;
    // A hunter the SQL found but JAEGER_TT cannot locate gets the same not-found error.
    if (!ctx.dm.JAEGER_TT->locate(QStringLiteral("Zaehler"), zaehler)) {
        r.error = QStringLiteral("Jagdausübungsberechtigter \"%1\" nicht gefunden.").arg(a.at(0));
        return r;
    }
    r.ok = records::Cooperatives(ctx.dm).deleteHunter();
    return r;
}

// The cooperative window's editors that ask for the lease computation at the next post.
const QStringList kLeaseFields{"PreisA", "PreisB", "PreisC", "Sonderzahlung", "Verwaltungssatz"};

// Formats column COL as Money text through db::textOfValue, as the window shows amounts.
QString moneyText(const db::Statement& st, int col)
{
    return db::textOfValue(db::FieldType::Money, st.fieldValue(col, db::FieldType::Money));
}

// One field of the cooperative NR changed through the window's dataset, posted as the window
// posts when it closes (with the lease computation after a price or rate); prints the
// cooperative's row and its parcels whose price per hectare is not their class's price.
StepResult coopSet(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    if (!onCooperative(ctx, a.at(0), &r))
        return r;
    db::Table& jagd = *ctx.dm.JAGD_TT;
    // findField gives null for an unknown name; only Data-kind fields are accepted, so other kinds
    // are refused like unknown ones.
    db::Field* f = jagd.findField(a.at(1));
    if (!f || f->kind() != db::FieldKind::Data) {
        r.error = QStringLiteral("Die Jagd hat kein Feld \"%1\".").arg(a.at(1));
        return r;
    }
    // If setAsString throws, the edit is cancelled before rethrowing, so JAGD_TT is not left in
    // edit; runRecordStep then reports the exception as the step's error.
    jagd.edit();
    try {
        f->setAsString(a.at(2));
    } catch (...) {
        jagd.cancel();
        throw;
    }
    // Compared case-insensitively, so "coop-set 101 preisa 12" also sets RecalcNeeded.
    for (const QString& name : kLeaseFields)
        if (name.compare(f->name(), Qt::CaseInsensitive) == 0)
            records::globals().RecalcNeeded = QStringLiteral("J");
    records::Cooperatives(ctx.dm).postPending();
    r.ok = true;

    db::Connection& c = ctx.dm.connection();
    // Totals are read back from the stored row after posting, so they show what the post and any
    // recomputation wrote.
    db::Statement coop(c, QStringLiteral("SELECT Pachtgesamt, Zahlgesamt FROM Jagd WHERE IDJagd = ?"));
    coop.bindText(1, a.at(0));
    if (coop.step()) {
        r.extra.insert(QStringLiteral("pachtgesamt"), moneyText(coop, 0));
        r.extra.insert(QStringLiteral("zahlgesamt"), moneyText(coop, 1));
    }
    r.extra.insert(QStringLiteral("value"), f->asString());
    // The last column is 1 when the parcel's PreisHA, null taken as 0, differs from its class
    // price: 'A' or '' uses PreisA, 'B' PreisB, 'C' PreisC, anything else 0. For example, Preis
    // 'B', PreisHA 12 and PreisB 12 give 0. A NULL Preis matches no WHEN and falls to 0.
    db::Statement parcels(c, QStringLiteral(
        "SELECT f.IDFlur, f.Preis, f.PreisHA, f.PreisGesamt, coalesce(f.PreisHA, 0) IS NOT coalesce("
        "CASE WHEN f.Preis IN ('A', '') THEN j.PreisA WHEN f.Preis = 'B' THEN j.PreisB "
        "WHEN f.Preis = 'C' THEN j.PreisC ELSE 0 END, 0) "
        "FROM Flur f JOIN Jagd j ON j.IDJagd = f.IDJagd WHERE f.IDJagd = ? ORDER BY f.IDFlur"));
    parcels.bindText(1, a.at(0));
    QJsonArray wrong;
    // count covers every parcel of the cooperative; wrong holds only the mismatches.
    int count = 0;
    while (parcels.step()) {
        ++count;
        if (parcels.int64(4) == 0)
            continue;
        wrong.append(QJsonObject{{QStringLiteral("idFlur"), parcels.text(0)}, {QStringLiteral("preis"), parcels.text(1)},
                                 {QStringLiteral("preisHA"), moneyText(parcels, 2)},
                                 {QStringLiteral("preisGesamt"), moneyText(parcels, 3)}});
    }
    r.extra.insert(QStringLiteral("parcels"), count);
    r.extra.insert(QStringLiteral("notClassPrice"), wrong);
    return r;
}

StepResult check(RecordsContext& ctx, const QStringList&)
{
    StepResult r;
    // ok only when the report is clean; all four lists are printed either way.
    const records::OwnerLinks::Report rep = records::OwnerLinks::check(ctx.dm.connection());
    r.ok = rep.clean();
    r.extra.insert(QStringLiteral("manyMasters"), QJsonArray::fromStringList(rep.manyMasters));
    r.extra.insert(QStringLiteral("wrongOwner"), QJsonArray::fromStringList(rep.wrongOwner));
    r.extra.insert(QStringLiteral("duplicates"), QJsonArray::fromStringList(rep.duplicates));
    r.extra.insert(QStringLiteral("unmarkedMasters"), QJsonArray::fromStringList(rep.unmarkedMasters));
    return r;
}

} // namespace

// Each registration gives the id, step name, minimum and maximum argument counts, usage text and
// function. Because card takes 2 to 3 arguments, "card 12 unmaster check" stops before check,
// since check is a step name, and runs check as the next step.
HM_RECORD_STEP(card, "card", 2, 3, "card IDFLUR add|remove|master|unmaster|replace|close [EIGENTÜMER]", card);
HM_RECORD_STEP(coopNew, "coop-new", 1, 1, "coop-new NR", coopNew);
HM_RECORD_STEP(coopDelete, "coop-delete", 1, 1, "coop-delete NR", coopDelete);
HM_RECORD_STEP(hunterNew, "hunter-new", 1, 1, "hunter-new NR", hunterNew);
HM_RECORD_STEP(hunterDelete, "hunter-delete", 1, 1, "hunter-delete ZAEHLER", hunterDelete);
HM_RECORD_STEP(coopSet, "coop-set", 3, 3, "coop-set NR FELD WERT", coopSet);
HM_RECORD_STEP(check, "check", 0, 0, "check", check);

} // namespace run
