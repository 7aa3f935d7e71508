#pragma once
// The report explorer ("Hegemark - Druckmanager"): folders and reports kept in the
// tables rbFolder and rbItem; new, rename, delete, design, preview.
#include <QDialog>
#include <functional>
#include <vector>

class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace db {
class Connection;
}

namespace report {

class Report;
class Template;

class ReportExplorer : public QDialog {
    Q_OBJECT
public:
    // REPORT supplies the pipelines and the connection for the reports of the explorer;
    // its own layout is put back after each command.
    ReportExplorer(db::Connection* conn, Report* report, QWidget* parent = nullptr);

    static constexpr int ReportItemType = 1;

    // Folders (0 is the top level) and reports by id.
    qint64 currentFolder() const;
    void setCurrentFolder(qint64 id);
    qint64 currentItem() const;
    void setCurrentItem(qint64 id);

    qint64 createFolder(const QString& name, qint64 parent);
    qint64 createReport(const QString& name, qint64 folder);
    void renameFolder(qint64 id, const QString& name);
    void renameReport(qint64 id, const QString& name);
    void deleteFolder(qint64 id);
    void deleteReport(qint64 id);
    Template loadTemplate(qint64 itemId) const;
    void storeTemplate(qint64 itemId, const Template& t);

    // Commands as the buttons run them (asking names and confirmations).
    void newFolder();
    void newReport();
    void renameSelected();
    void deleteSelected();
    void designSelected();
    void previewSelected();
    void printSelected();

    // The wastebasket ("Papierkorb"): reports marked deleted, by id with their names. A
    // restored report goes back to its folder (to the top level when the folder is gone),
    // under a free name; a purged one is removed from the table.
    struct Deleted {
        qint64 id;
        QString name;
        QString deleted; // when, as stored
    };
    std::vector<Deleted> deletedReports() const;
    void restoreReport(qint64 id);
    void purgeReports(const std::vector<qint64>& ids);
    // "Papierkorb": the list of deleted reports with "Wiederherstellen" and "Endgültig löschen".
    void showWastebasket();

    void reload();
    QTreeWidget* folderTree() const { return folders_; }
    QListWidget* reportList() const { return items_; }

private:
    void fillItems();
    bool nameTaken(qint64 folder, const QString& name, qint64 except) const;
    QString itemName(qint64 id) const;
    QString folderName(qint64 id) const;
    // Runs FN with the explorer's report loaded into the host's report object.
    void withReport(qint64 itemId, const std::function<void(Report&)>& fn);

    db::Connection* conn_;
    Report* report_;
    QTreeWidget* folders_;
    QListWidget* items_;
    bool itemsFocused_ = false;
};

} // namespace report
