#pragma once
// The image viewer without its window: the shown document, its state (ImageModified,
// CurrentFileName, MultiImageFileName, the one-level undo), map mode and every command of
// the menus. Questions go through ui::dialogs(), the rest through a ViewerHost. The window
// (TImageForm) and hegemark-run drive the same object.
#include "imaging/image.h"
#include "viewer/viewerhost.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

namespace records {
struct Globals;
class DataModule;
}

namespace viewer {

enum class MouseMode { Drag, Select, Annotate };
enum class ZoomMode { Percent, OriginalSize, FullPage, FitWidth, FitHeight, Selection };

// Enabled states of the items and buttons (the idle handler's table, plus map mode).
struct CommandStates {
    bool paste = false;          // "Einfügen als neues Bild", PasteBtn
    bool copy = false;           // "&Kopieren", CopyBtn
    bool selection = false;      // "Auswahl kopieren", "Auswahl als neues Bild", "&Auswahl vergrößern"
    bool pasteIntoSelection = false;
    bool image = false;          // save, print, append, rotate, resize
    bool undo = false;           // "&Rückgängig"
    bool annotate = false;       // "Hinweis", "Linie", "Text", "Bild", "Anmerkung dauerhaft übernehmen"
    bool menus = true;           // "&Ansicht", "&Bild", "&Datei", "Bearbeiten", "&Anmerkung"; false in map mode
    bool scan = true;            // "S&cannen ..."; false in map mode
    bool toolbar = true;         // the toolbar is shown
    bool nextPage = false;       // Page Down with all pages loaded
    bool priorPage = false;
};

class ImageViewer : public QObject {
    Q_OBJECT
public:
    ImageViewer(records::Globals& globals, records::DataModule* dm, ViewerHost& host, QObject* parent = nullptr);

    // ---- life cycle
    // Opens the first command-line argument (ARGS without the program) when its format is known.
    void FormCreate(const QStringList& args);
    // The document request and map mode; does its work once.
    void FormActivate();
    // The save question and the end of map mode; false keeps the viewer open.
    bool FormClose();
    // "Image is not saved. Save it?": false when the command must stop.
    bool AskSave();
    // Loads PATH, asking whether to load all of several images. Raises db::Error.
    void OpenFile(const QString& path);

    // ---- commands (raise db::Error with the message the user reads)
    void OpenMenuClick();
    bool SaveMenuClick();
    bool SaveAsMenuClick();
    void AppendtoTIFFMenuClick();
    void PrintMenuClick();
    void PrintSetupMenuClick();
    // MULTI given: the answer to "Multi-page scan ?" without asking.
    void ScanMenuClick(std::optional<bool> multi = {});
    void SelectScannerMenuClick();
    void UndoMenuClick();
    void CopyMenuClick();
    void PasteMenuClick();
    void CopySelectionMenuClick();
    void PasteIntoSelectionMenuClick();
    void CroptoSelectionMenuClick();
    void Rotate90MenuClick() { rotateBy(90); }
    void Rotate180MenuClick() { rotateBy(180); }
    void Rotate270MenuClick() { rotateBy(270); }
    void RotateArbitraryMenuClick();
    void ResizeMenuClick();
    void MakeAnnoPermanentMenuClick();
    // Adds an annotation (placed by the mouse in annotation mode).
    void addAnnotation(const imaging::Annotation& a);
    void nextPage();
    void priorPage();

    // Rotation by any angle given as text (the input box's answer). Raises db::Error.
    void rotateByText(const QString& angle);
    // Resize to the texts of the resize dialog. Raises db::Error.
    void resizeTo(const QString& width, const QString& height);
    // Printing with the dialog's answer. Raises db::Error.
    void printWith(const PrintChoice& choice);

    // ---- view
    void setMouseMode(MouseMode m);
    MouseMode mouseMode() const { return mouseMode_; }
    void setZoomMode(ZoomMode m);
    ZoomMode zoomMode() const { return zoomMode_; }
    // The zoom field was changed to TEXT: the zoom percent rules.
    void setZoomText(const QString& text);
    double zoomPercent() const { return zoomPercent_; }
    // The image box's zoom changed to PERCENT (by any cause): closes the map windows.
    void zoomChanged(double percent);
    void setSelection(const QRect& r);
    QRect selection() const { return selection_; }
    // "(l,t),(r,b)", or "" without a selection.
    QString bandText() const;

    // ---- state
    const imaging::Page& page() const;
    imaging::Page& page();
    bool hasImage() const { return !pages_.empty() && !pages_[size_t(current_)].image.isNull(); }
    int pageCount() const { return int(pages_.size()); }
    int currentPage() const { return current_; }
    // "Seite N von M" while two or more pages are loaded, else "".
    QString pageText() const;
    bool ImageModified = false;
    QString CurrentFileName;
    QString MultiImageFileName;
    bool hasUndo() const { return undo_.has_value(); }
    QString caption() const { return caption_; }
    bool dataPanelVisible() const { return dataPanelVisible_; }
    bool mapMode() const { return mapMode_; }
    bool mapWindowsOpen() const { return mapWindowsOpen_; }
    // True when the document request of the last activation could not be loaded or copied.
    bool documentFailed() const { return documentFailed_; }
    CommandStates states() const;

    static QString documentsFolder(const records::Globals& g);

signals:
    // Anything shown changed: image, state, caption, map mode.
    void changed();
    // The map windows are to be opened or closed.
    void mapWindowsChanged(bool open);
    // The view is to fit or zoom anew (after a load or a transform).
    void imageReplaced();
    void progress(int percent);

private:
    void setPages(std::vector<imaging::Page> pages, int current = 0);
    void replaceImage(const QImage& img, bool modified);
    void keepUndo();
    void rotateBy(int degrees);
    void showPage(int index);
    void saveTo(const QString& path);
    bool beforeSave(const QString& path, imaging::Page* page);
    void copyDocument(const QString& file);
    void closeMapWindows();
    void requireImage() const;
    QString scannerDevice() const;
    void scanInto(imaging::Scanner& scanner, bool multi, const QString& file);
    imaging::Progress progressFn();

    records::Globals& g_;
    records::DataModule* dm_;
    ViewerHost& host_;
    std::vector<imaging::Page> pages_;
    int current_ = 0;
    std::optional<imaging::Page> undo_;
    QString caption_;
    QRect selection_;
    MouseMode mouseMode_ = MouseMode::Select;
    ZoomMode zoomMode_ = ZoomMode::FitWidth;
    double zoomPercent_ = 100;
    bool dataPanelVisible_ = true;
    bool mapMode_ = false;
    bool mapWindowsOpen_ = false;
    bool documentFailed_ = false;
};

// The default caption of the viewer.
inline const char* kViewerCaption = "Hegemark - Dokumente und Karten";

} // namespace viewer
