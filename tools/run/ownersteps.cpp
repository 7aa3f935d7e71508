// Steps of `hegemark-run records` for the owner page, the owner picker and card, and the grid
// exports of the main window:
//   tab X, master on|off, transfer FROM TO, wechsel IDFLUR OWNER, owner-new,
//   export cxGridN OUT [--html], sheet IDBESITZER OUT.pdf
#include "recordsteps.h"

#include "db/dataset.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "records/ownercard.h"
#include "records/ownerlinks.h"
#include "records/ownertools.h"
#include "records/windowregistry.h"
#include "report/report.h"
#include "ui/datagrid.h"
#include "ui/gridexport.h"
#include "ui/progress.h"

#include <QDir>

namespace run {

namespace {

// The owner table is put into browse mode and then located by IDBesitzer. On a miss, r gets ok
// false and a not-found message, and the caller returns r as it is.
bool locateOwner(RecordsContext& ctx, const QString& id, StepResult* r)
{
    ctx.dm.BESITZER_TT->checkBrowseMode();
    if (ctx.dm.BESITZER_TT->locate(QStringLiteral("IDBesitzer"), id))
        return true;
    r->ok = false;
    r->error = QStringLiteral("Eigentümer \"%1\" nicht gefunden.").arg(id);
    return false;
}

// Reports how many owners the owner table holds now, after the tab or master filter just applied.
StepResult shownOwners(RecordsContext& ctx)
{
    StepResult r;
    r.ok = true;
    r.extra.insert(QStringLiteral("owners"), ctx.dm.BESITZER_TT->recordCount());
    return r;
}

// An unknown tab name returns a result with only the error set.
StepResult tab(RecordsContext& ctx, const QStringList& a)
{
    if (!records::OwnerTools(ctx.dm).cxPageControl2Change(a.at(0))) {
        StepResult r;
        r.error = QStringLiteral("Register \"%1\" gibt es nicht.").arg(a.at(0));
        return r;
    }
    return shownOwners(ctx);
}

StepResult master(RecordsContext& ctx, const QStringList& a)
{
    // Only the exact words "on" and "off" are accepted.
    if (a.at(0) != QLatin1String("on") && a.at(0) != QLatin1String("off")) {
        StepResult r;
        r.error = QStringLiteral("master on|off");
        return r;
    }
    records::OwnerTools(ctx.dm).cxCheckBox3Click(a.at(0) == QLatin1String("on"));
    return shownOwners(ctx);
}

// The owner grid's popup: "Flurstücke von ..." on FROM, then "Flurstücke nach ..." on TO.
StepResult transfer(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    records::OwnerTools tools(ctx.dm);
    if (!locateOwner(ctx, a.at(0), &r))
        return r;
    // Each click is preceded by the popup event, as on screen. The first click on FROM picks the
    // source owner, and the second click on TO moves its parcels there.
    tools.PopupMenu1Popup();
    tools.Flurstckevon1Click();
    if (!locateOwner(ctx, a.at(1), &r))
        return r;
    tools.PopupMenu1Popup();
    const int moved = tools.Flurstckenach1Click();
    // A negative count means the move failed; links then reports 0.
    r.ok = moved >= 0;
    r.extra.insert(QStringLiteral("links"), std::max(moved, 0));
    return r;
}

// "Eigentümerwechsel" with OWNER picked; an unknown owner cancels the picker.
StepResult wechsel(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    // idFlur is recorded first so that it appears even when the parcel is not found.
    r.extra.insert(QStringLiteral("idFlur"), a.at(0));
    if (!locateParcel(ctx, a.at(0), &r))
        return r;
    records::OwnerTools tools(ctx.dm);
    records::OwnerPicker picker(ctx.dm, ctx.ops);
    records::OwnerLinks links(ctx.dm);
    // missing catches the not-found error inside the picker callback, so it cannot overwrite r,
    // whose ok comes from the button's result.
    StepResult missing;
    // The first callback acts as the user in the picker: it confirms when OWNER exists and cancels
    // otherwise. The second callback performs the owner replacement.
    r.ok = tools.LMDSpeedButton10Click(
        [&] {
            if (locateOwner(ctx, a.at(1), &missing))
                picker.LMDSpeedButton2Click();
            else
                picker.LMDSpeedButton1Click();
        },
        [&](const QString& owner) { return links.replaceOwner(owner); });
    if (!missing.error.isEmpty())
        r.error = missing.error;
    // The parcel's owner is read after the step, so it shows whether the change took place.
    r.extra.insert(QStringLiteral("parcelOwner"), ctx.dm.FLUR_TT->fieldByName(QStringLiteral("IDBesitzer")).asString());
    return r;
}

StepResult ownerNew(RecordsContext& ctx, const QStringList&)
{
    // Runs the picker's new-owner button; idBesitzer is then read from the owner row that is
    // current afterwards.
    records::OwnerPicker(ctx.dm, ctx.ops).LMDSpeedButton4Click(nullptr);
    StepResult r;
    r.ok = true;
    r.extra.insert(QStringLiteral("idBesitzer"), ctx.dm.BESITZER_TT->fieldByName(QStringLiteral("IDBesitzer")).asString());
    return r;
}

// "Export nach Excel/HTML" of a page's grid, on the main window made for it.
StepResult exportGrid(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    const QStringList grids{QStringLiteral("cxGrid1"), QStringLiteral("cxGrid2"), QStringLiteral("cxGrid3"),
                            QStringLiteral("cxGrid4")};
    // cxGrid1 to cxGrid4 map to pages 0 to 3; any other name gives -1.
    const int page = int(grids.indexOf(a.at(0)));
    const bool html = a.size() > 2 && a.at(2) == QLatin1String("--html");
    // A third argument other than --html is rejected.
    if (page < 0 || (a.size() > 2 && !html)) {
        r.error = QStringLiteral("export cxGrid1|cxGrid2|cxGrid3|cxGrid4 DATEI [--html]");
        return r;
    }
    // The save-file answer is queued before the export asks for a file name, with the filter
    // matching the chosen format.
    ctx.dialogs.answerSaveFile(a.at(1), html ? QStringLiteral("HTML-Datei (*.htm)") : QStringLiteral("Excel-Datei (*.xlsx)"));
    QString file;
    int rows = 0;
    {
        // The form lives in its own block, so it is destroyed before WindowRegistry::clear runs.
        records::THauptForm form(records::globals().ProgramFolder);
        ui::DataGrid& grid = *form.pageGrid(records::THauptForm::Page(page));
        grid.refresh();
        // runGridExport fills in the chosen file and the number of exported rows.
        r.ok = ui::runGridExport(grid, &file, &rows);
    }
    records::WindowRegistry::clear();
    r.extra.insert(QStringLiteral("exported"), rows);
    if (r.ok)
        r.extra.insert(QStringLiteral("file"), QDir::toNativeSeparators(file));
    return r;
}

StepResult sheet(RecordsContext& ctx, const QStringList& a)
{
    StepResult r;
    if (!locateOwner(ctx, a.at(0), &r))
        return r;
    records::OwnerCard card(ctx.dm, ctx.ops);
    // quiet has to outlive printSheet, because the report keeps a pointer to it.
    ui::SilentProgress quiet;
    card.report().setProgress(&quiet);
    r.ok = card.printSheet(a.at(1));
    // The parcel count is reported even when printing fails.
    r.extra.insert(QStringLiteral("parcels"), card.parcels()->recordCount());
    if (r.ok)
        r.extra.insert(QStringLiteral("file"), QDir::toNativeSeparators(a.at(1)));
    return r;
}

} // namespace

// The two numbers are the minimum and maximum operand counts, e.g. 2 to 3 for export.
HM_RECORD_STEP(tab, "tab", 1, 1, "tab X", tab);
HM_RECORD_STEP(master, "master", 1, 1, "master on|off", master);
HM_RECORD_STEP(transfer, "transfer", 2, 2, "transfer VON NACH", transfer);
HM_RECORD_STEP(wechsel, "wechsel", 2, 2, "wechsel IDFLUR EIGENTÜMER", wechsel);
HM_RECORD_STEP(ownerNew, "owner-new", 0, 0, "owner-new", ownerNew);
HM_RECORD_STEP(exportGrid, "export", 2, 3, "export cxGridN DATEI [--html]", exportGrid);
HM_RECORD_STEP(sheet, "sheet", 2, 2, "sheet IDBESITZER DATEI.pdf", sheet);

} // namespace run
