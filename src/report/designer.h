#pragma once
// The end-user report designer: bands and elements on a page canvas, a property panel,
// the report's own SQL data, preview and saving.
#include "report/designedit.h"
#include "report/template.h"
#include "report/designcanvas.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QFormLayout;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QLineEdit;
class QVBoxLayout;

namespace report {

class Report;

class Designer : public QDialog {
    Q_OBJECT
public:
    explicit Designer(Report* report, QWidget* parent = nullptr);
    ~Designer() override;

    Report* report() const { return report_; }
    Template& working() { return tpl_; }
    const Template& working() const { return tpl_; }
    const std::vector<BandEntry>& bands() const { return bands_; }
    int bandIndex(const Band* b) const;
    DesignCanvas* canvas() const { return canvas_; }
    QWidget* propertyPanel() const { return props_; }
    QTabWidget* tabs() const { return tabs_; }

    // Selection: band entry and element index; element -1 selects the band, entry -1 the report.
    void select(int entry, int element);
    int selectedEntry() const { return selEntry_; }
    int selectedIndex() const { return selElement_; }
    Element* selectedElement() const;
    // More elements of the selected band, picked with Ctrl and a click; the selected
    // element first, then these.
    void toggleSelect(int entry, int element);
    const std::vector<int>& extraSelection() const { return extra_; }
    std::vector<Element*> selectedElements() const;

    // Undo, copies and alignment.
    void undo();
    void redo();
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    void copySelection();
    // Pastes the copies into the selected band (the detail band when none is selected).
    void paste();
    void align(AlignMode mode);
    // Changes between begin and end (a drag with the mouse) are one step to undo.
    void beginGesture();
    void endGesture();

    // Editing
    Element& addElement(ElementType type, int entry, QPointF posMm);
    void deleteSelected();
    void setBandEnabled(BandEntry::Kind kind, bool on);
    void addGroup(const QString& breakField);
    void removeGroup(int group);
    // Moves element ELEMENT of band FROM to band TO (keeping its page position).
    int moveToBand(int from, int element, int to);
    void changed(bool structure = false); // marks modified and refreshes views

    // Pipelines the template can use: the report's and the template's own SQL.
    QStringList pipelineNames() const;
    QStringList fieldNames(const QString& pipeline) const;
    // The pipeline a band reads when an element names none.
    QString bandPipeline(int entry) const;

    bool isModified() const { return modified_; }
    // Saves to the report's target (asking a file name when there is none). True on success.
    bool save();
    bool saveAs();
    void previewReport();
    // Opens the query builder on SQL pipeline INDEX of the data page.
    void editQuery(int index);

public slots:
    void refreshProperties();

protected:
    void done(int r) override;

private:
    void buildBands();
    void showState(const Template& t);
    void buildToolbar(QVBoxLayout* lay);
    void buildDataPage(QWidget* page);
    void refreshDataPage();
    void loadSqlPipeline(int index);
    void storeSqlPipeline();
    void syncParamsFromSql();

    Report* report_;
    Template tpl_;
    std::vector<BandEntry> bands_;
    int selEntry_ = -1;
    int selElement_ = -1;
    std::vector<int> extra_;
    EditHistory history_;
    int gesture_ = 0;
    bool gestureChanged_ = false;
    int pasteCount_ = 0;
    bool modified_ = false;
    bool refreshing_ = false;

    QTabWidget* tabs_ = nullptr;
    DesignCanvas* canvas_ = nullptr;
    QScrollArea* canvasScroll_ = nullptr;
    QWidget* props_ = nullptr;
    QFormLayout* propForm_ = nullptr;

    QListWidget* sqlList_ = nullptr;
    QLineEdit* sqlName_ = nullptr;
    QPlainTextEdit* sqlText_ = nullptr;
    QTableWidget* paramTable_ = nullptr;
    int sqlIndex_ = -1;
};

} // namespace report
