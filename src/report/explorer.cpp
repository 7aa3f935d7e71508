/*
 * Manages report templates kept in two database tables: a folder table that forms a tree through
 * each row's parent id, and an item table that holds each report's JSON template. The dialog lets
 * the user create, rename, delete, restore and purge these entries. reload rebuilds the folder
 * tree, and the current tree node's id (0 for the root) drives fillItems, which lists that
 * folder's undeleted reports. itemsFocused_ records whether the report list or the tree was used
 * last, and rename and delete act on a report or on a folder accordingly. Design, preview and
 * print go through withReport, which lends the chosen template to the host's Report and routes
 * saves back into the item row.
 */
#include "report/explorer.h"

#include "report/report.h"
#include "report/template.h"
#include "ui/dialogs.h"
#include "ui/collation.h"

#include "db/connection.h"
#include "db/dataset.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

namespace report {

namespace {

// Names in German order whatever the machine's locale ("Böhm" before "Busch").
bool germanOrder(const QString& a, const QString& b)
{
    // Built once on first call; a negative compare result gives std::sort the strict ordering it
    // needs.
    static const QCollator coll = ui::germanCollator();
    return coll.compare(a, b) < 0;
}

const QString kFolders = QStringLiteral("rbFolder");
const QString kItems = QStringLiteral("rbItem");

// One folder or report row; for a report, parent holds its folder id.
struct Row {
    qint64 id;
    qint64 parent;
    QString name;
};

// Every folder row, unsorted and unfiltered; reload sorts them and deleteFolder walks them for
// descendants.
std::vector<Row> readFolders(db::Connection* conn)
{
    std::vector<Row> out;
    db::Table t(conn, kFolders);
    t.open();
    for (t.first(); !t.eof(); t.next())
        out.push_back({t["FolderId"].asInteger(), t["ParentId"].asInteger(), t["Name"].asString()});
    return out;
}

std::vector<Row> readItems(db::Connection* conn, qint64 folder)
{
    std::vector<Row> out;
    db::Table t(conn, kItems);
    t.open();
    // The filter takes effect only once setFiltered(true) is called; folder 0 lists the reports
    // whose FolderId is 0, which are shown under the root node.
    t.setFilter(QStringLiteral("FolderId=%1").arg(folder));
    t.setFiltered(true);
    // An item marked deleted (a time in Deleted) is gone for the user.
    for (t.first(); !t.eof(); t.next())
        if (t["ItemType"].asInteger() == ReportExplorer::ReportItemType && t["Deleted"].asString().trimmed().isEmpty())
            out.push_back({t["ItemId"].asInteger(), folder, t["Name"].asString()});
    // Only undeleted report rows reach this sort, so nameTaken never counts a deleted report
    // against a new name.
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        return germanOrder(a.name, b.name);
    });
    return out;
}

// Day-first text stored in Modified and Deleted; a deleted row is recognised by Deleted being
// non-blank, not by the text's content.
QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

} // namespace

ReportExplorer::ReportExplorer(db::Connection* conn, Report* report, QWidget* parent)
    : QDialog(parent), conn_(conn), report_(report)
{
    setWindowTitle(QStringLiteral("Hegemark - Druckmanager"));
    setObjectName(QStringLiteral("ReportExplorer"));
    auto* lay = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    // Buttons are not auto-default, so pressing Enter in the dialog does not trigger whichever
    // toolbar button has focus.
    auto button = [&](const QString& text, const char* name, void (ReportExplorer::*fn)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, fn);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("Neuer Ordner"), "newFolderButton", &ReportExplorer::newFolder);
    button(QStringLiteral("Neuer Bericht"), "newReportButton", &ReportExplorer::newReport);
    button(QStringLiteral("Umbenennen"), "renameButton", &ReportExplorer::renameSelected);
    button(QStringLiteral("Löschen"), "deleteButton", &ReportExplorer::deleteSelected);
    button(QStringLiteral("Entwerfen"), "designButton", &ReportExplorer::designSelected);
    button(QStringLiteral("Vorschau"), "previewButton", &ReportExplorer::previewSelected);
    button(QStringLiteral("Drucken"), "printButton", &ReportExplorer::printSelected);
    button(QStringLiteral("Papierkorb"), "wastebasketButton", &ReportExplorer::showWastebasket);
    bar->addStretch();
    auto* close = new QPushButton(QStringLiteral("Schliessen"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close);
    lay->addLayout(bar);

    auto* split = new QSplitter(this);
    folders_ = new QTreeWidget(split);
    folders_->setObjectName(QStringLiteral("folderTree"));
    folders_->setHeaderLabel(QStringLiteral("Ordner"));
    items_ = new QListWidget(split);
    items_->setObjectName(QStringLiteral("reportList"));
    split->addWidget(folders_);
    split->addWidget(items_);
    // Only the report list gets a stretch factor, so it takes the extra width when the dialog
    // grows.
    split->setStretchFactor(1, 2);
    lay->addWidget(split, 1);

    // A new folder moves the focus flag back to the tree and refills the list; reload blocks these
    // signals while it rebuilds the tree.
    connect(folders_, &QTreeWidget::currentItemChanged, this, [this] {
        itemsFocused_ = false;
        fillItems();
    });
    connect(folders_, &QTreeWidget::itemClicked, this, [this] { itemsFocused_ = false; });
    connect(items_, &QListWidget::itemClicked, this, [this] { itemsFocused_ = true; });
    // A row of -1 means the list has no current item, which clears the flag so rename and delete
    // fall back to the folder.
    connect(items_, &QListWidget::currentRowChanged, this, [this](int r) { itemsFocused_ = r >= 0; });
    connect(items_, &QListWidget::itemDoubleClicked, this, [this] {
        itemsFocused_ = true;
        previewSelected();
    });

    resize(760, 480);
    // Centres the dialog on the screen's available area, when a screen is known.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Builds the tree and selects the root, which also fills the report list.
    reload();
}

void ReportExplorer::reload()
{
    // Remembers the folder shown before the rebuild; 0 when nothing is current.
    qint64 keep = folders_->currentItem() ? currentFolder() : 0;
    // Without blocking, clearing the tree and adding nodes would fire currentItemChanged and
    // refill the list on a half-built tree.
    folders_->blockSignals(true);
    folders_->clear();
    auto* root = new QTreeWidgetItem(folders_, {QStringLiteral("Berichte")});
    root->setData(0, Qt::UserRole, qint64(0));
    // Maps folder id to tree node; seeding 0 with the root makes folders with ParentId 0 hang
    // directly under it.
    std::map<qint64, QTreeWidgetItem*> nodes{{0, root}};
    std::vector<Row> rows = readFolders(conn_);
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return germanOrder(a.name, b.name);
    });
    // Parents before children; a folder whose parent is gone hangs at the top.
    bool added = true;
    std::vector<bool> done(rows.size(), false);
    // Repeated passes attach each folder whose parent is already placed, until a pass adds
    // nothing. Example: A (id 5, parent 7) sorted before B (id 7, parent 0): pass one skips A and
    // adds B, pass two adds A under B, pass three ends the loop. Because the rows are sorted
    // first, siblings come out in German order.
    while (added) {
        added = false;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (done[i] || !nodes.count(rows[i].parent))
                continue;
            auto* n = new QTreeWidgetItem(nodes[rows[i].parent], {rows[i].name});
            n->setData(0, Qt::UserRole, rows[i].id);
            nodes[rows[i].id] = n;
            done[i] = added = true;
        }
    }
    // Folders whose parent never appeared, whether missing or part of a cycle, go under the root.
    // A row with id 0 is skipped, since it would overwrite the root's entry in nodes.
    for (size_t i = 0; i < rows.size(); ++i)
        if (!done[i] && rows[i].id != 0) {
            auto* n = new QTreeWidgetItem(root, {rows[i].name});
            n->setData(0, Qt::UserRole, rows[i].id);
            nodes[rows[i].id] = n;
        }
    folders_->expandAll();
    folders_->blockSignals(false);
    // Reselects the remembered folder if it survived, else the root; setCurrentFolder also refills
    // the list that the blocked signals did not.
    setCurrentFolder(nodes.count(keep) ? keep : 0);
}

void ReportExplorer::fillItems()
{
    items_->clear();
    for (const Row& r : readItems(conn_, currentFolder())) {
        auto* it = new QListWidgetItem(r.name, items_);
        it->setData(Qt::UserRole, r.id);
    }
}

// Returns 0 both for the root and when nothing is selected, so folder actions then target the
// root.
qint64 ReportExplorer::currentFolder() const
{
    QTreeWidgetItem* it = folders_->currentItem();
    return it ? it->data(0, Qt::UserRole).toLongLong() : 0;
}

// fillItems is called explicitly because selecting the node that is already current emits no
// change signal. An unknown id leaves the selection and the list untouched.
void ReportExplorer::setCurrentFolder(qint64 id)
{
    itemsFocused_ = false;
    QTreeWidgetItemIterator it(folders_);
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toLongLong() == id) {
            folders_->setCurrentItem(*it);
            fillItems();
            return;
        }
}

// -1 means no report is selected; callers test for a negative value.
qint64 ReportExplorer::currentItem() const
{
    QListWidgetItem* it = items_->currentItem();
    return it ? it->data(Qt::UserRole).toLongLong() : -1;
}

// Marks the list as focused so that a following rename or delete targets this report.
void ReportExplorer::setCurrentItem(qint64 id)
{
    for (int i = 0; i < items_->count(); ++i)
        if (items_->item(i)->data(Qt::UserRole).toLongLong() == id) {
            items_->setCurrentRow(i);
            itemsFocused_ = true;
            return;
        }
}

// Case-insensitive comparison against the folder's undeleted reports. except skips the report
// being renamed, and -1 is used for a new report.
bool ReportExplorer::nameTaken(qint64 folder, const QString& name, qint64 except) const
{
    for (const Row& r : readItems(conn_, folder))
        if (r.id != except && r.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ReportExplorer::itemName(qint64 id) const
{
    db::Table t(conn_, kItems);
    t.open();
    return t.locate(QStringLiteral("ItemId"), id) ? t["Name"].asString() : QString();
}

QString ReportExplorer::folderName(qint64 id) const
{
    db::Table t(conn_, kFolders);
    t.open();
    return t.locate(QStringLiteral("FolderId"), id) ? t["Name"].asString() : QString();
}

// No duplicate check is made for folder names. The new FolderId is read from the record after
// post, then the tree is rebuilt and the new folder selected.
qint64 ReportExplorer::createFolder(const QString& name, qint64 parent)
{
    db::Table t(conn_, kFolders);
    t.open();
    t.append();
    t["Name"].setAsString(name);
    t["ParentId"].setAsInteger(int(parent));
    t.post();
    qint64 id = t["FolderId"].asInteger();
    reload();
    setCurrentFolder(id);
    return id;
}

// Checks the name again even after newReport has checked it, so callers reaching this directly
// also get the error.
qint64 ReportExplorer::createReport(const QString& name, qint64 folder)
{
    if (nameTaken(folder, name, -1))
        throw Error(QStringLiteral("Ein Bericht mit dem Namen \"%1\" ist in diesem Ordner schon vorhanden.").arg(name));
    Template tpl = Template::blank();
    tpl.name = name;
    QByteArray json = tpl.toJson();
    db::Table t(conn_, kItems);
    t.open();
    t.append();
    t["FolderId"].setAsInteger(int(folder));
    t["Name"].setAsString(name);
    t["ItemType"].setAsInteger(ReportItemType);
    // Size is the byte length of the UTF-8 JSON, and storeTemplate keeps it in step the same way.
    t["Size"].setAsInteger(int(json.size()));
    t["Modified"].setAsString(now());
    t["Template"].setAsString(QString::fromUtf8(json));
    t.post();
    qint64 id = t["ItemId"].asInteger();
    // Selects the folder and then the new report, so designSelected right after acts on it.
    setCurrentFolder(folder);
    setCurrentItem(id);
    return id;
}

// Does nothing when the folder no longer exists.
void ReportExplorer::renameFolder(qint64 id, const QString& name)
{
    db::Table t(conn_, kFolders);
    t.open();
    if (!t.locate(QStringLiteral("FolderId"), id))
        return;
    t.edit();
    t["Name"].setAsString(name);
    t.post();
    reload();
    setCurrentFolder(id);
}

void ReportExplorer::renameReport(qint64 id, const QString& name)
{
    db::Table t(conn_, kItems);
    t.open();
    if (!t.locate(QStringLiteral("ItemId"), id))
        return;
    qint64 folder = t["FolderId"].asInteger();
    // The duplicate test uses the folder stored on the row, not the folder currently shown.
    if (nameTaken(folder, name, id))
        throw Error(QStringLiteral("Ein Bericht mit dem Namen \"%1\" ist in diesem Ordner schon vorhanden.").arg(name));
    t.edit();
    t["Name"].setAsString(name);
    t["Modified"].setAsString(now());
    t.post();
    fillItems();
    setCurrentItem(id);
}

// Soft delete: the row stays with a Deleted time, so the wastebasket can restore or purge it.
void ReportExplorer::deleteReport(qint64 id)
{
    db::Table t(conn_, kItems);
    t.open();
    if (t.locate(QStringLiteral("ItemId"), id)) {
        t.edit();
        t["Deleted"].setAsString(now());
        t.post();
    }
    fillItems();
}

void ReportExplorer::deleteFolder(qint64 id)
{
    // The root (0) is not a row and cannot be deleted.
    if (id == 0)
        return;
    // The folder, its subfolders and every report in them.
    std::vector<Row> all = readFolders(conn_);
    // Breadth-first collection of descendants; the find check keeps a parent cycle from adding ids
    // forever. Example: deleting 3 with 4 (parent 3) and 9 (parent 4) yields {3, 4, 9}.
    std::vector<qint64> gone{id};
    for (size_t i = 0; i < gone.size(); ++i)
        for (const Row& r : all)
            if (r.parent == gone[i] && std::find(gone.begin(), gone.end(), r.id) == gone.end())
                gone.push_back(r.id);
    // Report marking and folder removal are committed together, only after the loop has finished.
    // The marked reports keep their old FolderId, which restoreReport later redirects to the root.
    db::Transaction tx(*conn_);
    db::Table items(conn_, kItems);
    items.open();
    db::Table folders(conn_, kFolders);
    folders.open();
    for (qint64 f : gone) {
        for (const Row& r : readItems(conn_, f))
            if (items.locate(QStringLiteral("ItemId"), r.id)) {
                items.edit();
                items["Deleted"].setAsString(now());
                items.post();
            }
        if (folders.locate(QStringLiteral("FolderId"), f))
            folders.remove();
    }
    tx.commit();
    reload();
    setCurrentFolder(0);
}

// Throws for a missing or deleted report. An empty template text yields a blank template named
// after the row.
Template ReportExplorer::loadTemplate(qint64 itemId) const
{
    db::Table t(conn_, kItems);
    t.open();
    if (!t.locate(QStringLiteral("ItemId"), itemId) || !t["Deleted"].asString().trimmed().isEmpty())
        throw Error(QStringLiteral("Der Bericht ist nicht mehr vorhanden."));
    QString name = t["Name"].asString();
    QString json = t["Template"].asString();
    if (json.trimmed().isEmpty()) {
        Template blank = Template::blank();
        blank.name = name;
        return blank;
    }
    Template tpl = Template::fromJson(json.toUtf8(), QStringLiteral("Bericht \"%1\"").arg(name));
    // The label "Bericht <name>" is also passed to fromJson on the line above. The row name fills
    // in only when the template's own name is empty.
    tpl.fileName = QStringLiteral("Bericht \"%1\"").arg(name);
    if (tpl.name.isEmpty())
        tpl.name = name;
    return tpl;
}

// Only checks that the row exists, then refreshes the template text, Size and Modified.
void ReportExplorer::storeTemplate(qint64 itemId, const Template& tpl)
{
    QByteArray json = tpl.toJson();
    db::Table t(conn_, kItems);
    t.open();
    if (!t.locate(QStringLiteral("ItemId"), itemId))
        throw Error(QStringLiteral("Der Bericht ist nicht mehr vorhanden."));
    t.edit();
    t["Template"].setAsString(QString::fromUtf8(json));
    t["Size"].setAsInteger(int(json.size()));
    t["Modified"].setAsString(now());
    t.post();
}

// Restore is built from the current values before anything is swapped in, and its destructor runs
// on every exit, including a throw from loadTemplate or fn. It puts back the host's layout and
// file name and drops the save handler. A connection set here is not removed afterwards.
void ReportExplorer::withReport(qint64 itemId, const std::function<void(Report&)>& fn)
{
    // The host's report keeps its own layout and targets; they come back afterwards.
    struct Restore {
        Report* r;
        Template layout;
        QString file;
        ~Restore()
        {
            r->setLayout(layout);
            r->setTemplateFileName(file);
            r->setSaveHandler({});
        }
    } restore{report_, report_->layout(), report_->templateFileName()};
    report_->setLayout(loadTemplate(itemId));
    // With the file name cleared, saves made during fn go through the handler, which writes the
    // template back into this item row.
    report_->setTemplateFileName(QString());
    report_->setSaveHandler([this, itemId](const Template& t) { storeTemplate(itemId, t); });
    if (!report_->connection())
        report_->setConnection(conn_);
    fn(*report_);
}

// Creates the folder under the current one; a cancelled or blank name does nothing.
void ReportExplorer::newFolder()
{
    QString name = QStringLiteral("Neuer Ordner");
    if (!ui::dialogs().input(QStringLiteral("Neuer Ordner"), QStringLiteral("Name des neuen Ordners:"), &name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    createFolder(name, currentFolder());
}

void ReportExplorer::newReport()
{
    QString name = QStringLiteral("Neuer Bericht");
    if (!ui::dialogs().input(QStringLiteral("Neuer Bericht"), QStringLiteral("Name des neuen Berichts:"), &name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // Checked here so the user gets a message instead of createReport's exception; after creation
    // the designer opens on the new report.
    if (nameTaken(currentFolder(), name, -1)) {
        ui::dialogs().message(QStringLiteral("Ein Bericht mit dem Namen \"%1\" ist in diesem Ordner schon vorhanden.").arg(name));
        return;
    }
    createReport(name, currentFolder());
    designSelected();
}

// Renames a report only when the list was used last and a row is selected; otherwise renames the
// current folder, never the root.
void ReportExplorer::renameSelected()
{
    if (itemsFocused_ && currentItem() >= 0) {
        qint64 id = currentItem();
        QString name = itemName(id);
        if (!ui::dialogs().input(QStringLiteral("Umbenennen"), QStringLiteral("Neuer Name des Berichts:"), &name))
            return;
        name = name.trimmed();
        if (name.isEmpty())
            return;
        if (nameTaken(currentFolder(), name, id)) {
            ui::dialogs().message(QStringLiteral("Ein Bericht mit dem Namen \"%1\" ist in diesem Ordner schon vorhanden.").arg(name));
            return;
        }
        renameReport(id, name);
        return;
    }
    qint64 f = currentFolder();
    if (f == 0)
        return;
    QString name = folderName(f);
    if (!ui::dialogs().input(QStringLiteral("Umbenennen"), QStringLiteral("Neuer Name des Ordners:"), &name))
        return;
    name = name.trimmed();
    if (!name.isEmpty())
        renameFolder(f, name);
}

// Deletes the report only after the user confirms; otherwise deletes the current folder and
// everything under it, never the root.
void ReportExplorer::deleteSelected()
{
    if (itemsFocused_ && currentItem() >= 0) {
        qint64 id = currentItem();
        if (ui::dialogs().questionNo(QStringLiteral("Soll der Bericht \"%1\" gelöscht werden?").arg(itemName(id))))
            deleteReport(id);
        return;
    }
    qint64 f = currentFolder();
    if (f == 0)
        return;
    if (ui::dialogs().questionNo(
            QStringLiteral("Soll der Ordner \"%1\" mit allen Unterordnern und Berichten gelöscht werden?").arg(folderName(f))))
        deleteFolder(f);
}

// Uses the list's current row even when the tree has focus.
void ReportExplorer::designSelected()
{
    qint64 id = currentItem();
    if (id < 0)
        return;
    withReport(id, [this](Report& r) { r.design(this); });
}

void ReportExplorer::previewSelected()
{
    qint64 id = currentItem();
    if (id < 0)
        return;
    // The preview opens only when build reports success.
    withReport(id, [this](Report& r) {
        Document doc;
        if (r.build(&doc))
            interaction().preview(r, doc, this);
    });
}

void ReportExplorer::printSelected()
{
    qint64 id = currentItem();
    if (id < 0)
        return;
    withReport(id, [](Report& r) { r.print(); });
}

// Deleted reports from all folders, sorted by name, with their deletion time.
std::vector<ReportExplorer::Deleted> ReportExplorer::deletedReports() const
{
    std::vector<Deleted> out;
    db::Table t(conn_, kItems);
    t.open();
    for (t.first(); !t.eof(); t.next())
        if (t["ItemType"].asInteger() == ReportItemType && !t["Deleted"].asString().trimmed().isEmpty())
            out.push_back({t["ItemId"].asInteger(), t["Name"].asString(), t["Deleted"].asString()});
    std::sort(out.begin(), out.end(), [](const Deleted& a, const Deleted& b) {
        return germanOrder(a.name, b.name);
    });
    return out;
}

void ReportExplorer::restoreReport(qint64 id)
{
    db::Table t(conn_, kItems);
    t.open();
    if (!t.locate(QStringLiteral("ItemId"), id))
        return;
    qint64 folder = t["FolderId"].asInteger();
    // The root counts as present; any other folder must still be a row.
    bool folderThere = folder == 0;
    for (const Row& r : readFolders(conn_))
        folderThere = folderThere || r.id == folder;
    if (!folderThere)
        folder = 0;
    const QString base = t["Name"].asString();
    QString name = base;
    // Adds a counter until the name is free in the target folder, e.g. "Plan" taken gives "Plan
    // (2)", and if that is also taken, "Plan (3)".
    for (int n = 2; nameTaken(folder, name, id); ++n)
        name = QStringLiteral("%1 (%2)").arg(base).arg(n);
    t.edit();
    t["FolderId"].setAsInteger(folder);
    t["Name"].setAsString(name);
    t["Deleted"].setAsString(QString());
    t.post();
    // Rebuilds the tree so the list shows the restored report if its folder is current.
    reload();
}

// Removes only ids whose row is still marked deleted, all in one transaction.
void ReportExplorer::purgeReports(const std::vector<qint64>& ids)
{
    db::Transaction tx(*conn_);
    db::Table t(conn_, kItems);
    t.open();
    for (qint64 id : ids)
        if (t.locate(QStringLiteral("ItemId"), id) && !t["Deleted"].asString().trimmed().isEmpty())
            t.remove();
    tx.commit();
}

// A modal wastebasket with multi-selection; fill rereads the deleted reports after each action.
void ReportExplorer::showWastebasket()
{
    QDialog box(this);
    box.setObjectName(QStringLiteral("Papierkorb"));
    box.setWindowTitle(QStringLiteral("Hegemark - Papierkorb"));
    auto* list = new QListWidget(&box);
    list->setObjectName(QStringLiteral("deletedList"));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto fill = [this, list] {
        list->clear();
        for (const Deleted& d : deletedReports()) {
            auto* item = new QListWidgetItem(QStringLiteral("%1  (gelöscht %2)").arg(d.name, d.deleted), list);
            item->setData(Qt::UserRole, d.id);
        }
    };
    auto chosen = [list] {
        std::vector<qint64> ids;
        for (QListWidgetItem* i : list->selectedItems())
            ids.push_back(i->data(Qt::UserRole).toLongLong());
        return ids;
    };
    auto* restore = new QPushButton(QStringLiteral("Wiederherstellen"), &box);
    restore->setObjectName(QStringLiteral("restoreButton"));
    auto* purge = new QPushButton(QStringLiteral("Endgültig löschen"), &box);
    purge->setObjectName(QStringLiteral("purgeButton"));
    auto* close = new QPushButton(QStringLiteral("Schliessen"), &box);
    for (QPushButton* b : {restore, purge, close})
        b->setAutoDefault(false);
    // Restores without asking, one report at a time; each restore rebuilds the main dialog's tree.
    connect(restore, &QPushButton::clicked, &box, [this, chosen, fill] {
        for (qint64 id : chosen())
            restoreReport(id);
        fill();
    });
    connect(purge, &QPushButton::clicked, &box, [this, chosen, fill] {
        const std::vector<qint64> ids = chosen();
        // Nothing happens when no row is selected or the user declines.
        if (ids.empty() || !ui::dialogs().questionNo(QStringLiteral("Die markierten Berichte endgültig löschen?")))
            return;
        purgeReports(ids);
        fill();
    });
    connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(restore);
    buttons->addWidget(purge);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* lay = new QVBoxLayout(&box);
    lay->addWidget(list, 1);
    lay->addLayout(buttons);
    box.resize(480, 360);
    fill();
    box.exec();
}

} // namespace report
