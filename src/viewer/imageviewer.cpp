/*
 * Holds the viewer's document, its loaded pages, current page index, selection, one step of undo,
 * zoom and mouse mode, and carries out the menu commands on it. Commands change this state and
 * emit changed(), plus imageReplaced() when the picture itself is swapped, so views can redraw;
 * questions go through ui::dialogs() or the ViewerHost, which also supplies the clipboard,
 * printing and scanner choices. Most edits store the page with keepUndo before replaceImage, and
 * setPages drops the undo step. FormActivate takes load requests and the view mode from the shared
 * globals, while AskSave guards the commands that would discard unsaved work.
 */
#include "viewer/imageviewer.h"

#include "imaging/files.h"
#include "imaging/formats.h"
#include "imaging/tiff.h"
#include "imaging/transform.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "ui/hourglass.h"
#include "ui/inifile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace viewer {

namespace {

const QString kNotSaved = QStringLiteral("Image is not saved. Save it?");
const QString kNoScanner = QStringLiteral("A scanner is not configured on your computer");
// Upper bound in percent for a typed zoom value.
constexpr double kMaxZoom = 500;

QString conversionError(const QString& text)
{
    return QStringLiteral("„%1“ ist keine gültige Zahl.").arg(text);
}

// Compares two files by size and then in 1 MiB chunks; a file that cannot be opened counts as
// different.
bool sameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

} // namespace

ImageViewer::ImageViewer(records::Globals& globals, records::DataModule* dm, ViewerHost& host, QObject* parent)
    : QObject(parent), g_(globals), dm_(dm), host_(host), caption_(QString::fromUtf8(kViewerCaption))
{
}

QString ImageViewer::documentsFolder(const records::Globals& g)
{
    return g.ProgramFolder + QStringLiteral("dokumente/");
}

imaging::Progress ImageViewer::progressFn()
{
    return [this](int p) { emit progress(p); };
}

const imaging::Page& ImageViewer::page() const
{
    // With nothing loaded the const version returns a shared empty page, while the non-const one
    // below creates a page, so writing through page() always has a target.
    static const imaging::Page empty;
    return pages_.empty() ? empty : pages_[size_t(current_)];
}

imaging::Page& ImageViewer::page()
{
    if (pages_.empty())
        pages_.emplace_back();
    return pages_[size_t(current_)];
}

void ImageViewer::requireImage() const
{
    if (!hasImage())
        imaging::fail(QStringLiteral("Es wird kein Bild angezeigt."));
}

void ImageViewer::setPages(std::vector<imaging::Page> pages, int current)
{
    pages_ = std::move(pages);
    // The index is clamped into range, and an empty list gives 0; the selection is cleared as
    // well.
    current_ = pages_.empty() ? 0 : std::clamp(current, 0, int(pages_.size()) - 1);
    // What was there before cannot come back into another file.
    undo_.reset();
    selection_ = QRect();
    emit imageReplaced();
    emit changed();
}

void ImageViewer::keepUndo()
{
    // Holds one step only: each call overwrites the page kept before.
    undo_ = page();
}

void ImageViewer::replaceImage(const QImage& img, bool modified)
{
    page().image = img;
    if (modified)
        ImageModified = true;
    // Clips the selection to the new image, so it shrinks or vanishes when the picture got
    // smaller.
    selection_ = selection_ & img.rect();
    emit imageReplaced();
    emit changed();
}

// ---------------------------------------------------------------- life cycle

void ImageViewer::FormCreate(const QStringList& args)
{
    // Only a first argument that imaging can read is opened; all others are ignored.
    if (!args.isEmpty() && imaging::canRead(args.first()))
        OpenFile(args.first());
}

// A document requested through the globals is loaded, shown and, with DocCopyFlag "J", copied into
// the documents folder; the request is cleared after success too, so it loads once. ViewMode "A"
// hides the data panel, and "J" turns on map mode, opens the map windows and becomes "F", which
// FormClose resets.
void ImageViewer::FormActivate()
{
    documentFailed_ = false;
    if (!g_.DocFile.isEmpty()) {
        const QString file = g_.DocFile;
        const bool copy = g_.DocCopyFlag == QLatin1String("J");
        try {
            ui::Hourglass wait;
            auto pages = imaging::loadImages(file, false, progressFn());
            setPages(std::move(pages));
            if (copy)
                copyDocument(file);
        } catch (...) {
            // A request that failed once fails again: drop it, or every activation (the
            // error box's closing is one) would try anew.
            documentFailed_ = true;
            g_.DocFile.clear();
            g_.DocCopyFlag = QStringLiteral("N");
            if (g_.ViewMode == QLatin1String("J"))
                g_.ViewMode = QStringLiteral("N");
            emit changed();
            // Rethrown after the reset so the caller still reports the error.
            throw;
        }
        g_.DocFile.clear();
        g_.DocCopyFlag = QStringLiteral("N");
    }
    if (g_.ViewMode == QLatin1String("A"))
        dataPanelVisible_ = false;
    if (g_.ViewMode == QLatin1String("J")) {
        mapMode_ = true;
        caption_ = QStringLiteral("Hegemark : Kartenansicht");
        mapWindowsOpen_ = true;
        g_.ViewMode = QStringLiteral("F");
        emit mapWindowsChanged(true);
    }
    emit changed();
}

// Copies FILE into the documents folder under its name; nothing is copied if the target is that
// very file or already holds the same bytes. Otherwise the first "base (n).ext" from n = 2 that is
// free or identical is used: "plan.tif" with different "plan.tif" and "plan (2).tif" present
// becomes "plan (3).tif". The record's Dateiname is then updated if it differs, and the message
// follows in every case that gets this far.
void ImageViewer::copyDocument(const QString& file)
{
    const QString folder = documentsFolder(g_);
    const QFileInfo src(file);
    QString name = src.fileName();
    QString target = folder + name;
    // A missing folder throws before anything is written.
    if (!QFileInfo(folder).isDir())
        imaging::fail(QStringLiteral("Der Ordner „%1“ fehlt; die Datei wurde nicht kopiert.").arg(folder));
    const bool sameFile = QFileInfo(target).exists() && QFileInfo(target).canonicalFilePath() == src.canonicalFilePath();
    if (!sameFile) {
        if (QFileInfo::exists(target) && !sameBytes(target, file)) {
            // Another file of that name lies there already: take the next free name.
            const QString base = src.completeBaseName();
            const QString ext = src.suffix().isEmpty() ? QString() : QLatin1Char('.') + src.suffix();
            for (int n = 2;; ++n) {
                name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
                target = folder + name;
                if (!QFileInfo::exists(target) || sameBytes(target, file))
                    break;
            }
            // The length check applies to a renamed target only.
            if (name.size() > 200)
                imaging::fail(QStringLiteral("Der Dateiname „%1“ ist länger als 200 Zeichen.").arg(name));
        }
        // Skipped when the name found already holds identical bytes.
        if (!QFileInfo::exists(target))
            imaging::writeWholeFile(target, imaging::readWholeFile(file));
        if (dm_ && dm_->DOC_TT && dm_->DOC_TT->isActive() && !dm_->DOC_TT->isEmpty()
            && dm_->DOC_TT->fieldByName(QStringLiteral("Dateiname")).asString() != name) {
            dm_->DOC_TT->edit();
            dm_->DOC_TT->fieldByName(QStringLiteral("Dateiname")).setAsString(name);
            dm_->DOC_TT->post();
        }
    }
    ui::dialogs().message(QStringLiteral("Datei wurde in den Ordner ") + folder + name + QStringLiteral(" kopiert !"));
}

bool ImageViewer::FormClose()
{
    // Cancelling the save question, or a save that does not go ahead, leaves everything as it was.
    if (!AskSave())
        return false;
    if (g_.ViewMode == QLatin1String("F")) {
        closeMapWindows();
        g_.ViewMode = QStringLiteral("N");
    }
    // The data panel's edits are stored now, not only when the list closes.
    if (dm_ && dm_->DOC_TT && dm_->DOC_TT->isEditing())
        dm_->DOC_TT->post();
    emit changed();
    return true;
}

bool ImageViewer::AskSave()
{
    // Returns true when nothing is unsaved, the user declines or the save completed, and false on
    // Cancel or when saving returned false, which makes the callers stop.
    if (!ImageModified)
        return true;
    switch (ui::dialogs().yesNoCancel(kNotSaved)) {
    case ui::Answer::Yes:
        // Into a file of its own, never over the pages of a multi-page file.
        return MultiImageFileName.isEmpty() ? SaveMenuClick() : SaveAsMenuClick();
    case ui::Answer::No:
        return true;
    case ui::Answer::Cancel:
        break;
    }
    return false;
}

void ImageViewer::OpenFile(const QString& path)
{
    // The question decides whether loadImages reads every image. A one-image file becomes
    // CurrentFileName; any other count is kept in MultiImageFileName, so Save then goes through
    // Save As.
    const int count = imaging::imageCount(path);
    bool all = false;
    if (count >= 2)
        all = ui::dialogs().question(QStringLiteral("The file contains %1 images.\nNote that for animations, all images\n"
                                                    "must be loaded in memory.\nLoad all images in memory?")
                                         .arg(count));
    std::vector<imaging::Page> pages;
    {
        ui::Hourglass wait;
        pages = imaging::loadImages(path, all, progressFn());
    }
    setPages(std::move(pages));
    caption_ = path;
    if (count == 1) {
        CurrentFileName = path;
        MultiImageFileName.clear();
    } else {
        CurrentFileName.clear();
        MultiImageFileName = path;
    }
    ImageModified = false;
    emit changed();
}

// ---------------------------------------------------------------- file commands

void ImageViewer::OpenMenuClick()
{
    if (!AskSave())
        return;
    const QString file = host_.openImageFile(QStringLiteral("Öffnen"), QString(), imaging::openFilter());
    if (!file.isEmpty())
        OpenFile(file);
}

bool ImageViewer::beforeSave(const QString& path, imaging::Page* p)
{
    // TIFF keeps annotations, other formats drop them after a warning; P is saveTo's copy, so the
    // page shown keeps them.
    const imaging::Format* f = imaging::formatOf(path);
    if (f && f->codec == imaging::Codec::Tiff)
        return true;
    if (!p->annotations.empty()) {
        ui::dialogs().warning(QStringLiteral("Anmerkungen werden nicht gespeichert.\n\nDiese müssen Sie dauerhaft übernehmen [Anmerkung]."));
        p->annotations.clear();
    }
    return true;
}

void ImageViewer::saveTo(const QString& path)
{
    // Saving from a copy keeps beforeSave's clearing of annotations off the page shown.
    imaging::Page p = page();
    beforeSave(path, &p);
    ui::Hourglass wait;
    imaging::saveImage(path, p, progressFn());
}

bool ImageViewer::SaveMenuClick()
{
    requireImage();
    // Without a file name, as after a scan, a paste or a multi-page open, Save becomes Save As.
    if (CurrentFileName.isEmpty())
        return SaveAsMenuClick();
    saveTo(CurrentFileName);
    ImageModified = false;
    emit changed();
    return true;
}

bool ImageViewer::SaveAsMenuClick()
{
    requireImage();
    // Returns false for a cancelled dialog, a name without extension or a declined overwrite; the
    // extension chooses the format.
    const QString name = ui::dialogs().saveFileAsking(QStringLiteral("Speichern unter"), QString(), imaging::saveFilter());
    if (name.isEmpty())
        return false;
    if (QFileInfo(name).suffix().isEmpty()) {
        ui::dialogs().info(QStringLiteral("An extension must be specifed to indicate\n the file format."));
        return false;
    }
    if (QFileInfo::exists(name)
        && !ui::dialogs().question(QStringLiteral("File %1 exists.\n Overwrite ?").arg(name)))
        return false;
    saveTo(name);
    CurrentFileName = name;
    caption_ = name;
    ImageModified = false;
    emit changed();
    return true;
}

void ImageViewer::AppendtoTIFFMenuClick()
{
    requireImage();
    const QString file = ui::dialogs().saveFile(QStringLiteral("Append image to TIFF file"), QString(), imaging::tiffFilter());
    if (file.isEmpty())
        return;
    // The chosen file must exist; afterwards it counts as a multi-page file, so a later Save asks
    // for a name.
    if (!QFileInfo(file).isFile())
        imaging::fail(QStringLiteral("Die Datei „%1“ gibt es nicht.").arg(file));
    {
        ui::Hourglass wait;
        imaging::appendTiffFile(file, page(), imaging::kSaveJpegQuality, progressFn());
    }
    CurrentFileName.clear();
    MultiImageFileName = file;
    caption_ = file;
    emit changed();
}

void ImageViewer::PrintMenuClick()
{
    requireImage();
    PrintChoice c;
    if (!host_.askPrintOptions(&c))
        return;
    printWith(c);
}

void ImageViewer::printWith(const PrintChoice& c)
{
    requireImage();
    imaging::PrintOptions o;
    o.size = c.size;
    // Both fields are read whichever size was chosen.
    if (!imaging::parseDecimal(c.width, &o.widthInches))
        imaging::fail(conversionError(c.width));
    if (!imaging::parseDecimal(c.height, &o.heightInches))
        imaging::fail(conversionError(c.height));
    o.title = imaging::printJobTitle(CurrentFileName);
    host_.print(page(), o);
}

void ImageViewer::PrintSetupMenuClick()
{
    host_.printerSetup();
}

// ---------------------------------------------------------------- scanning

QString ImageViewer::scannerDevice() const
{
    // Prefers the device kept in the ini file while it is still present, then the first device
    // found; empty when there is none.
    const QStringList devices = imaging::Scanner::devices();
    const QString kept = records::readIni(QStringLiteral("Scanner"), QStringLiteral("Device"), QString());
    if (!kept.isEmpty() && devices.contains(kept))
        return kept;
    return devices.isEmpty() ? QString() : devices.first();
}

void ImageViewer::SelectScannerMenuClick()
{
    const QStringList devices = imaging::Scanner::devices();
    if (devices.isEmpty()) {
        ui::dialogs().message(kNoScanner);
        return;
    }
    QString device = scannerDevice();
    if (!host_.chooseScanner(devices, &device) || device.isEmpty())
        return;
    // Stored where scannerDevice reads it.
    ui::writeIniValue(records::iniFilePath(), QStringLiteral("Scanner"), QStringLiteral("Device"), device);
}

// MULTIGIVEN skips the multi-page question. A multi-page scan needs its target file first, and a
// name without extension gets ".tif"; cancelling any question or the settings returns without
// scanning.
void ImageViewer::ScanMenuClick(std::optional<bool> multiGiven)
{
    if (!AskSave())
        return;
    const QString device = scannerDevice();
    if (device.isEmpty()) {
        ui::dialogs().message(kNoScanner);
        return;
    }
    const ui::Answer multi = multiGiven ? (*multiGiven ? ui::Answer::Yes : ui::Answer::No)
                                    : ui::dialogs().yesNoCancel(QStringLiteral("Multi-page scan ?"));
    if (multi == ui::Answer::Cancel)
        return;
    QString file;
    if (multi == ui::Answer::Yes) {
        file = ui::dialogs().saveFileAsking(QStringLiteral("Dateiname"), QStringLiteral("scan.tif"), imaging::tiffFilter());
        if (file.isEmpty())
            return;
        if (QFileInfo(file).suffix().isEmpty())
            file += QStringLiteral(".tif");
        if (QFileInfo::exists(file)
            && !ui::dialogs().question(QStringLiteral("File %1 exists.\n Overwrite ?").arg(file)))
            return;
    }
    imaging::Scanner scanner(device);
    imaging::ScanSettings settings;
    if (!host_.askScanSettings(scanner, &settings))
        return;
    scanner.apply(settings);
    scanInto(scanner, multi == ui::Answer::Yes, file);
}

void ImageViewer::scanInto(imaging::Scanner& scanner, bool multi, const QString& file)
{
    // The window is disabled for the whole scan and enabled again by the destructor on every exit,
    // exceptions included.
    struct Enable {
        ViewerHost& h;
        explicit Enable(ViewerHost& host) : h(host) { h.setWindowEnabled(false); }
        ~Enable() { h.setWindowEnabled(true); }
    } enable(host_);

    std::vector<imaging::Page> scanned;
    QString error;
    try {
        // A single scan replaces the pages with one modified page and stops. A multi-page scan
        // shows each page as it arrives, collects them and, without a feeder, asks for another.
        // Errors are caught so that close() and the writing of the pages scanned so far still run,
        // before the message is shown and the file is opened.
        for (;;) {
            QImage img;
            if (!scanner.scan(&img))
                break; // the feeder is empty
            if (!multi) {
                setPages({imaging::Page{img, {}}});
                ImageModified = true;
                CurrentFileName.clear();
                emit changed();
                break;
            }
            scanned.push_back(imaging::Page{img, {}});
            setPages({scanned.back()});
            // Shown pages are not marked modified, since they are written to FILE after the loop.
            ImageModified = false;
            CurrentFileName.clear();
            emit changed();
            host_.processEvents();
            if (!scanner.isFeeder() && !ui::dialogs().question(QStringLiteral("Scan another page ?")))
                break;
        }
    } catch (...) {
        error = ui::exceptionMessage(std::current_exception());
    }
    scanner.close();
    if (multi && !scanned.empty()) {
        // The pages so far go into the file in one piece.
        imaging::writeTiffFile(file, scanned, imaging::kScanJpegQuality, progressFn());
    }
    if (!error.isEmpty())
        ui::dialogs().error(error);
    if (multi && !scanned.empty())
        OpenFile(file);
}

// ---------------------------------------------------------------- edit commands

void ImageViewer::UndoMenuClick()
{
    // The stored page is taken out, so a second undo does nothing; the restored page counts as
    // modified.
    if (!undo_)
        return;
    imaging::Page back = std::move(*undo_);
    undo_.reset();
    page() = std::move(back);
    ImageModified = true;
    selection_ = selection_ & page().image.rect();
    emit imageReplaced();
    emit changed();
}

void ImageViewer::CopyMenuClick()
{
    requireImage();
    host_.setClipboardImage(page().image);
}

void ImageViewer::PasteMenuClick()
{
    // Replaces all pages with the clipboard picture; the previous page becomes the undo step after
    // setPages, because setPages clears undo.
    if (!AskSave())
        return;
    if (!host_.clipboardHasImage())
        return;
    const QImage img = imaging::normalized(host_.clipboardImage());
    if (img.isNull())
        return;
    imaging::Page before = hasImage() ? page() : imaging::Page{};
    setPages({imaging::Page{img, {}}});
    if (!before.isNull())
        undo_ = std::move(before);
    ImageModified = true;
    CurrentFileName.clear();
    emit changed();
}

void ImageViewer::CopySelectionMenuClick()
{
    requireImage();
    host_.setClipboardImage(imaging::crop(page().image, selection_));
}

void ImageViewer::PasteIntoSelectionMenuClick()
{
    requireImage();
    if (!host_.clipboardHasImage())
        return;
    const QImage src = host_.clipboardImage();
    const QImage out = imaging::pasteInto(page().image, src, selection_);
    keepUndo();
    replaceImage(out, true);
}

void ImageViewer::CroptoSelectionMenuClick()
{
    requireImage();
    // R's top-left is the offset annotations move by. Example: a selection from (100, 50) moves an
    // annotation at (150, 80) to (50, 30).
    const QRect r = selection_ & page().image.rect();
    const QImage out = imaging::crop(page().image, selection_);
    keepUndo();
    // Annotations keep their place on the picture.
    for (auto& a : page().annotations) {
        a.rect.translate(-r.topLeft());
        a.line.translate(-r.topLeft());
    }
    // Cleared first so replaceImage does not clip old-coordinate bounds against the new, smaller
    // image.
    selection_ = QRect();
    replaceImage(out, true);
}

// ---------------------------------------------------------------- image commands

void ImageViewer::rotateBy(int degrees)
{
    requireImage();
    const QImage out = imaging::rotateQuarter(page().image, degrees, progressFn());
    keepUndo();
    replaceImage(out, true);
}

void ImageViewer::RotateArbitraryMenuClick()
{
    requireImage();
    QString text = QStringLiteral("45");
    if (!ui::dialogs().input(QStringLiteral("Drehen"), QStringLiteral("Rotation Angle"), &text))
        return;
    rotateByText(text);
}

void ImageViewer::rotateByText(const QString& text)
{
    requireImage();
    double deg = 0;
    // A bad angle throws before the image is touched.
    if (!imaging::parseDecimal(text, &deg))
        imaging::fail(conversionError(text));
    QImage out;
    {
        ui::Hourglass wait;
        out = imaging::rotate(page().image, deg, progressFn());
    }
    keepUndo();
    replaceImage(out, true);
}

void ImageViewer::ResizeMenuClick()
{
    requireImage();
    QString w = QString::number(page().image.width()), h = QString::number(page().image.height());
    if (!host_.askResize(&w, &h))
        return;
    resizeTo(w, h);
}

void ImageViewer::resizeTo(const QString& width, const QString& height)
{
    requireImage();
    bool okW = false, okH = false;
    // Both must be whole numbers, surrounding spaces allowed; otherwise it throws naming the bad
    // text.
    const int w = width.trimmed().toInt(&okW), h = height.trimmed().toInt(&okH);
    if (!okW)
        imaging::fail(conversionError(width));
    if (!okH)
        imaging::fail(conversionError(height));
    const QImage out = imaging::resize(page().image, w, h, progressFn());
    keepUndo();
    replaceImage(out, true);
}

void ImageViewer::addAnnotation(const imaging::Annotation& a)
{
    requireImage();
    page().annotations.push_back(a);
    // An annotation is an edit like any other: closing must not drop it unasked.
    ImageModified = true;
    emit changed();
}

void ImageViewer::MakeAnnoPermanentMenuClick()
{
    requireImage();
    if (page().annotations.empty())
        return;
    // The undo step keeps the page with its annotations, so undo brings them back as separate
    // items.
    const QImage out = imaging::burnAnnotations(page().image, page().annotations);
    keepUndo();
    page().annotations.clear();
    replaceImage(out, true);
}

QString ImageViewer::pageText() const
{
    // Empty for a single page, which hides the label; numbering starts at 1, so index 1 of 3 reads
    // "Seite 2 von 3".
    if (pages_.size() < 2)
        return QString();
    return QStringLiteral("Seite %1 von %2").arg(current_ + 1).arg(pages_.size());
}

void ImageViewer::nextPage() { showPage(current_ + 1); }
void ImageViewer::priorPage() { showPage(current_ - 1); }

void ImageViewer::showPage(int index)
{
    // An index out of range or equal to the current one does nothing, so nextPage and priorPage
    // stop at the ends.
    if (index < 0 || index >= int(pages_.size()) || index == current_)
        return;
    current_ = index;
    selection_ = QRect();
    emit imageReplaced();
    emit changed();
}

// ---------------------------------------------------------------- view

void ImageViewer::setMouseMode(MouseMode m)
{
    if (m == mouseMode_)
        return;
    mouseMode_ = m;
    emit changed();
}

void ImageViewer::setZoomMode(ZoomMode m)
{
    zoomMode_ = m;
    emit changed();
}

void ImageViewer::setZoomText(const QString& text)
{
    double v = 0;
    // Unreadable text resets to 100 percent; a number at or below 0.1, or any number without an
    // image, is ignored; larger values are capped at 500. Every accepted value switches to Percent
    // mode.
    if (!imaging::parseDecimal(text, &v)) {
        v = 100;
    } else {
        if (v <= 0.1 || !hasImage())
            return;
        v = std::min(v, kMaxZoom);
    }
    zoomMode_ = ZoomMode::Percent;
    zoomChanged(v);
}

void ImageViewer::zoomChanged(double percent)
{
    const bool same = std::fabs(percent - zoomPercent_) < 1e-9;
    zoomPercent_ = percent;
    // Only a real change of percent closes open map windows; the same value just emits changed.
    if (!same && mapWindowsOpen_)
        closeMapWindows();
    emit changed();
}

void ImageViewer::closeMapWindows()
{
    if (!mapWindowsOpen_)
        return;
    mapWindowsOpen_ = false;
    emit mapWindowsChanged(false);
}

void ImageViewer::setSelection(const QRect& r)
{
    // Normalised and clipped to the page; without an image the selection is empty.
    selection_ = hasImage() ? (r.normalized() & page().image.rect()) : QRect();
    emit changed();
}

QString ImageViewer::bandText() const
{
    if (selection_.isNull() || selection_.isEmpty())
        return {};
    // Right and bottom are printed one past the last pixel: a 10×5 selection at (2,3) reads
    // "(2,3),(12,8)".
    return QStringLiteral("(%1,%2),(%3,%4)")
        .arg(selection_.left())
        .arg(selection_.top())
        .arg(selection_.right() + 1)
        .arg(selection_.bottom() + 1);
}

CommandStates ImageViewer::states() const
{
    CommandStates s;
    const bool image = hasImage();
    // Selection commands need Select mode, a non-empty selection and an image; map mode turns off
    // menus, scanning and the toolbar.
    const bool sel = mouseMode_ == MouseMode::Select && !selection_.isEmpty() && image;
    const bool clip = host_.clipboardHasImage();
    s.paste = clip;
    s.copy = image;
    s.selection = sel;
    s.pasteIntoSelection = sel && clip;
    s.image = image;
    s.undo = undo_.has_value();
    s.annotate = mouseMode_ == MouseMode::Annotate && image;
    s.menus = !mapMode_;
    s.scan = !mapMode_;
    s.toolbar = !mapMode_;
    s.nextPage = current_ + 1 < int(pages_.size());
    s.priorPage = current_ > 0;
    return s;
}

} // namespace viewer
