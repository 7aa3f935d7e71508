#pragma once
// The documents list without its window: adding a picture as a new row of "doc", opening the
// current row in the viewer (plain or map mode) and deleting a row. The viewer itself is
// opened through OPENVIEWER, which shows it modally and returns whether the requested
// document could be loaded.
#include <QString>
#include <functional>

namespace records {
class DataModule;
struct Globals;
}

namespace viewer {

class DocumentList {
public:
    using OpenViewer = std::function<bool()>;
    DocumentList(records::DataModule& dm, records::Globals& g, OpenViewer openViewer);

    void LMDSpeedButton1Click();  // "Hinzufügen"
    void LMDSpeedButton2Click();  // "Bearbeiten", double click
    void LMDSpeedButton3Click();  // "Kartenmodus Anzeigen"
    void LMDSpeedButton4Click();  // "Löschen"
    void FormClose();             // posts a pending edit

    // "Bearbeiten", "Kartenmodus Anzeigen" and "Löschen" need a row.
    bool hasRows() const;

    // The stored name as a file of the documents folder; raises db::Error (German) for an
    // empty name, a name with a folder or "..", or one longer than the column.
    static void checkFileName(const QString& name);

private:
    void openCurrent(const char* viewMode);

    records::DataModule& dm_;
    records::Globals& g_;
    OpenViewer openViewer_;
};

constexpr int kMaxFileNameLength = 200;

} // namespace viewer
