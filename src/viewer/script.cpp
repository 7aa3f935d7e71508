/*
 * Runs a script of viewer and documents-list steps against a data folder and returns a JSON
 * report, with no window shown. Questions are answered from a prepared queue, and file choosers
 * from the file a step names. Clipboard, printing and scanner choice go through an in-memory host.
 * Each step runs in its own try block, so a failing step records its message and the next step
 * still runs. The report holds each step's result, the final viewer and global state, every
 * message shown, the unanswered questions, a description of each file named or found in the
 * documents folder, and the doc table's rows.
 */
#include "viewer/script.h"

#include "imaging/formats.h"
#include "imaging/tiff.h"
#include "records/datamodule.h"
#include "records/globals.h"
#include "records/haupt.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "ui/inifile.h"
#include "ui/windows.h"
#include "viewer/documentlist.h"
#include "viewer/imageviewer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <memory>

namespace viewer {

namespace {

// Scripted answers; a step that names a file answers its chooser with that file.
class ScriptDialogs : public ui::ScriptedDialogs {
public:
    // File for the next file chooser. The first chooser that asks takes it, and runStep clears it
    // after every step, so one step's file never answers a later step's chooser.
    QString pendingFile;

    QString openFile(const QString& caption, const QString& dir, const QString& filter) override
    {
        // Without a pending file the scripted answer queue decides, as it does for any other
        // question.
        if (pendingFile.isEmpty())
            return ui::ScriptedDialogs::openFile(caption, dir, filter);
        // Recorded like any shown dialog so the report lists the chooser; std::exchange returns
        // the file and empties pendingFile in one step.
        shown.push_back({Kind::OpenFile, caption, caption, ui::askingWindow()});
        return std::exchange(pendingFile, QString());
    }
    QString saveFile(const QString& caption, const QString& path, const QString& filter,
                     QString* selectedFilter = nullptr) override
    {
        if (pendingFile.isEmpty())
            return ui::ScriptedDialogs::saveFile(caption, path, filter, selectedFilter);
        shown.push_back({Kind::SaveFile, caption, caption, ui::askingWindow()});
        return std::exchange(pendingFile, QString());
    }
};

// Host with no devices: the clipboard is a plain member, printing writes a PDF to printTarget, and
// scan settings are accepted without change.
class ScriptHost : public ViewerHost {
public:
    QImage clipboard;
    QString device;
    QString printTarget;

    bool clipboardHasImage() override { return !clipboard.isNull(); }
    QImage clipboardImage() override { return clipboard; }
    void setClipboardImage(const QImage& img) override { clipboard = img; }
    QString openImageFile(const QString& caption, const QString& dir, const QString& filter) override
    {
        return ui::dialogs().openFile(caption, dir, filter);
    }
    void print(const imaging::Page& page, const imaging::PrintOptions& o) override
    {
        imaging::printToPdf(printTarget, page, o);
    }
    bool askScanSettings(imaging::Scanner&, imaging::ScanSettings*) override { return true; }
    bool chooseScanner(const QStringList& devices, QString* d) override
    {
        // Takes the configured device only when the offered list contains it; otherwise *d keeps
        // what the caller put there. The choice is always reported as accepted.
        if (!device.isEmpty() && devices.contains(device))
            *d = device;
        return true;
    }
};

// A file that cannot be opened gets only exists=false. Otherwise size, SHA-256 of the content,
// page count and, for TIFF, the compression names are stored. If counting pages or reading
// compressions throws, pages becomes 0.
QJsonObject describeFile(const QString& path)
{
    QJsonObject o;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        o.insert(QStringLiteral("exists"), false);
        return o;
    }
    o.insert(QStringLiteral("exists"), true);
    o.insert(QStringLiteral("size"), double(f.size()));
    o.insert(QStringLiteral("sha256"),
             QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
    try {
        o.insert(QStringLiteral("pages"), imaging::imageCount(path));
        const imaging::Format* fmt = imaging::formatOf(path);
        if (fmt && fmt->codec == imaging::Codec::Tiff)
            o.insert(QStringLiteral("compression"), QJsonArray::fromStringList(imaging::tiffCompressions(path)));
    } catch (...) {
        o.insert(QStringLiteral("pages"), 0);
    }
    return o;
}

// Reads every doc row in Zaehler order. Each column is read as text and only Zaehler is converted,
// so a non-numeric value there becomes 0.
QJsonArray docRows(records::DataModule& dm)
{
    QJsonArray rows;
    db::Statement st(dm.connection(),
                     QStringLiteral("SELECT Zaehler, Typ, Text, Dateiname, ZuordnungID FROM doc ORDER BY Zaehler"));
    while (st.step()) {
        QJsonObject r;
        r.insert(QStringLiteral("Zaehler"), st.text(0).toInt());
        r.insert(QStringLiteral("Typ"), st.text(1));
        r.insert(QStringLiteral("Text"), st.text(2));
        r.insert(QStringLiteral("Dateiname"), st.text(3));
        r.insert(QStringLiteral("ZuordnungID"), st.text(4));
        rows.append(r);
    }
    return rows;
}

// The global document fields are always reported, and viewer fields only while a viewer exists.
// Without an image, width and height are 0 and pixelFormat is empty. The page is reported 1-based.
QJsonObject describeState(const ImageViewer* v, const records::Globals& g)
{
    QJsonObject s;
    s.insert(QStringLiteral("ViewMode"), g.ViewMode);
    s.insert(QStringLiteral("DocFile"), g.DocFile);
    s.insert(QStringLiteral("DocCopyFlag"), g.DocCopyFlag);
    s.insert(QStringLiteral("viewerOpen"), v != nullptr);
    if (!v)
        return s;
    s.insert(QStringLiteral("ImageModified"), v->ImageModified);
    s.insert(QStringLiteral("CurrentFileName"), v->CurrentFileName);
    s.insert(QStringLiteral("MultiImageFileName"), v->MultiImageFileName);
    s.insert(QStringLiteral("undo"), v->hasUndo());
    s.insert(QStringLiteral("caption"), v->caption());
    s.insert(QStringLiteral("width"), v->hasImage() ? v->page().image.width() : 0);
    s.insert(QStringLiteral("height"), v->hasImage() ? v->page().image.height() : 0);
    s.insert(QStringLiteral("pixelFormat"), v->hasImage() ? imaging::pixelFormatName(imaging::pixelFormat(v->page().image)) : QString());
    s.insert(QStringLiteral("pages"), v->pageCount());
    s.insert(QStringLiteral("page"), v->currentPage() + 1);
    QJsonArray notes;
    for (const auto& a : v->page().annotations)
        notes.append(imaging::kindName(a.kind));
    s.insert(QStringLiteral("annotations"), notes);
    s.insert(QStringLiteral("selection"), v->bandText());
    s.insert(QStringLiteral("mapMode"), v->mapMode());
    s.insert(QStringLiteral("mapWindows"), v->mapWindowsOpen());
    s.insert(QStringLiteral("dataPanel"), v->dataPanelVisible());
    return s;
}

// Parses exactly COUNT comma-separated integers: "10, 20,30,40" with 4 gives [10,20,30,40]. Each
// part is checked before the count, so "1,x" fails on x rather than on the count.
QList<int> numbers(const QString& text, int count)
{
    const QStringList parts = text.split(QLatin1Char(','));
    QList<int> out;
    for (const QString& p : parts) {
        bool ok = false;
        out << p.trimmed().toInt(&ok);
        if (!ok)
            imaging::fail(QStringLiteral("„%1“ ist keine gültige Zahl.").arg(p));
    }
    if (out.size() != count)
        imaging::fail(QStringLiteral("„%1“: %2 Zahlen erwartet.").arg(text).arg(count));
    return out;
}

} // namespace

QJsonObject runScript(const ScriptInput& in)
{
    // A fresh data module on the script's folder. The globals are the shared object from
    // records::globals(), so steps change the same state any other reader sees.
    records::DataModule dm;
    records::openDataFolder(dm, in.folder);
    records::Globals& g = records::globals();

    ScriptDialogs dialogs;
    // Answers queue in order: yes, no and cancel answer with buttons, and any other text is a
    // typed answer.
    for (const QString& a : in.answers) {
        if (a == QLatin1String("yes"))
            dialogs.answerYes();
        else if (a == QLatin1String("no"))
            dialogs.answerNo();
        else if (a == QLatin1String("cancel"))
            dialogs.answerCancel();
        else
            dialogs.answer(a);
    }
    ScriptHost host;
    host.device = in.device;

    // Holds the viewer; it stays null until a step needs one, and becomes null again after a close
    // that FormClose allowed.
    std::unique_ptr<ImageViewer> v;
    QSet<QString> files;
    // Builds a new viewer, replacing any earlier one, and activates it; an activation error
    // becomes an error dialog instead of ending the script. Returns false when the requested
    // document could not be loaded or copied. DocumentList receives this as its way to open the
    // viewer.
    auto openViewer = [&]() -> bool {
        v = std::make_unique<ImageViewer>(g, &dm, host);
        v->FormCreate({});
        try {
            v->FormActivate();
        } catch (...) {
            ui::dialogs().error(ui::exceptionMessage(std::current_exception()));
        }
        return !v->documentFailed();
    };
    // Steps that act on the image reuse an open viewer, so their changes build on each other. Only
    // the first such step opens the plain editor.
    auto viewerNeeded = [&]() -> ImageViewer& {
        if (!v) {
            // The plain image editor, as "Anwendung starten" opens it.
            g.DocFile.clear();
            g.ViewMode = QStringLiteral("A");
            openViewer();
        }
        return *v;
    };
    DocumentList list(dm, g, openViewer);

    QJsonArray results;
    for (const QString& step : in.steps) {
        // A step is NAME or NAME=ARG, split at the first '=', so ARG may hold '=':
        // "saveas=a=b.tif" gives name saveas and arg a=b.tif.
        const int eq = step.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? step : step.left(eq);
        const QString arg = eq < 0 ? QString() : step.mid(eq + 1);
        QJsonObject r;
        r.insert(QStringLiteral("step"), step);
        try {
            if (name == QLatin1String("add")) {
                dialogs.pendingFile = arg;
                files.insert(arg);
                list.LMDSpeedButton1Click();
            } else if (name == QLatin1String("edit")) {
                list.LMDSpeedButton2Click();
            } else if (name == QLatin1String("map")) {
                list.LMDSpeedButton3Click();
            } else if (name == QLatin1String("delete")) {
                list.LMDSpeedButton4Click();
            } else if (name == QLatin1String("open")) {
                files.insert(arg);
                ImageViewer& iv = viewerNeeded();
                // The file is opened only when the save question lets the command go on.
                if (iv.AskSave())
                    iv.OpenFile(arg);
            } else if (name == QLatin1String("rotate")) {
                bool ok = false;
                const int d = arg.toInt(&ok);
                if (!ok || (d != 90 && d != 180 && d != 270))
                    imaging::fail(QStringLiteral("rotate= nimmt 90, 180 oder 270."));
                d == 90 ? viewerNeeded().Rotate90MenuClick()
                        : d == 180 ? viewerNeeded().Rotate180MenuClick() : viewerNeeded().Rotate270MenuClick();
            } else if (name == QLatin1String("angle")) {
                viewerNeeded().rotateByText(arg);
            } else if (name == QLatin1String("resize")) {
                // Split at the first 'x': "800x600" gives "800" and "600". Without an 'x',
                // left(-1) yields the whole argument as width and the height text is empty,
                // leaving resizeTo to reject or accept it.
                const int x = arg.indexOf(QLatin1Char('x'));
                viewerNeeded().resizeTo(arg.left(x), x < 0 ? QString() : arg.mid(x + 1));
            } else if (name == QLatin1String("select")) {
                const QList<int> n = numbers(arg, 4);
                viewerNeeded().setMouseMode(MouseMode::Select);
                // The step's right and bottom are exclusive: "0,0,100,50" selects (0,0) to
                // (99,49), 100 by 50 pixels. v is valid here because viewerNeeded ran on the line
                // before.
                v->setSelection(QRect(QPoint(n[0], n[1]), QPoint(n[2] - 1, n[3] - 1)));
            } else if (name == QLatin1String("crop")) {
                viewerNeeded().CroptoSelectionMenuClick();
            } else if (name == QLatin1String("pasteinto")) {
                files.insert(arg);
                // The first image of the file becomes the clipboard content for the paste.
                host.clipboard = imaging::loadImages(arg, false).front().image;
                viewerNeeded().PasteIntoSelectionMenuClick();
            } else if (name == QLatin1String("note")) {
                // The argument is X,Y,TEXT, and the text after the second comma keeps its own
                // commas: "10,20,Hi, there" places a 160 by 60 note at (10,20) reading "Hi,
                // there".
                const int c1 = arg.indexOf(QLatin1Char(',')), c2 = arg.indexOf(QLatin1Char(','), c1 + 1);
                const QList<int> n = numbers(arg.left(c2), 2);
                viewerNeeded().setMouseMode(MouseMode::Annotate);
                imaging::Annotation a;
                a.kind = imaging::Annotation::Kind::Note;
                a.rect = QRect(n[0], n[1], 160, 60);
                a.text = arg.mid(c2 + 1);
                v->addAnnotation(a);
            } else if (name == QLatin1String("burn")) {
                viewerNeeded().MakeAnnoPermanentMenuClick();
            } else if (name == QLatin1String("undo")) {
                viewerNeeded().UndoMenuClick();
            } else if (name == QLatin1String("next")) {
                viewerNeeded().nextPage();
            } else if (name == QLatin1String("prior")) {
                viewerNeeded().priorPage();
            } else if (name == QLatin1String("save")) {
                viewerNeeded().SaveMenuClick();
            } else if (name == QLatin1String("saveas")) {
                dialogs.pendingFile = arg;
                files.insert(arg);
                viewerNeeded().SaveAsMenuClick();
            } else if (name == QLatin1String("append")) {
                dialogs.pendingFile = arg;
                files.insert(arg);
                viewerNeeded().AppendtoTIFFMenuClick();
            } else if (name == QLatin1String("print")) {
                // The argument is PDF:SIZE or PDF:SIZE:W:H, parsed from the end so the PDF path
                // may hold colons. "C:/x.pdf:both:10:15" gives width 10, height 15, size both and
                // target "C:/x.pdf".
                QStringList parts = arg.split(QLatin1Char(':'));
                PrintChoice c;
                imaging::PrintSize size;
                // The four-part form is tried first and is taken only when the third part from the
                // end names a size; otherwise the last part must name one.
                if (parts.size() >= 4 && imaging::printSizeFromName(parts[parts.size() - 3], &size)) {
                    c.height = parts.takeLast();
                    c.width = parts.takeLast();
                    parts.removeLast();
                } else if (parts.size() >= 2 && imaging::printSizeFromName(parts.last(), &size)) {
                    parts.removeLast();
                } else {
                    imaging::fail(QStringLiteral("print= nimmt PDF:GRÖSSE[:B:H] mit full, original, stretch, width, height oder both."));
                }
                c.size = size;
                host.printTarget = parts.join(QLatin1Char(':'));
                files.insert(host.printTarget);
                viewerNeeded().printWith(c);
            } else if (name == QLatin1String("scan")) {
                // The mode is the text before the first colon, and everything after it is the
                // file, so a file path may hold colons.
                const QString mode = arg.section(QLatin1Char(':'), 0, 0);
                const QString file = arg.section(QLatin1Char(':'), 1);
                if (mode != QLatin1String("single") && mode != QLatin1String("multi"))
                    imaging::fail(QStringLiteral("scan= nimmt single oder multi[:DATEI]."));
                if (!file.isEmpty()) {
                    dialogs.pendingFile = file;
                    files.insert(file);
                }
                // The device given to the script is written to the settings file under
                // Scanner/Device before scanning.
                if (!in.device.isEmpty())
                    ui::writeIniValue(records::iniFilePath(), QStringLiteral("Scanner"), QStringLiteral("Device"), in.device);
                // The step itself answers "Multi-page scan ?".
                viewerNeeded().ScanMenuClick(mode == QLatin1String("multi"));
            } else if (name == QLatin1String("close")) {
                // When FormClose refuses, the viewer stays open for later steps.
                if (v && v->FormClose())
                    v.reset();
            } else {
                imaging::fail(QStringLiteral("Unbekannter Schritt „%1“.").arg(step));
            }
            r.insert(QStringLiteral("ok"), true);
        } catch (...) {
            // The error also goes through the scripted dialogs, so it shows in messages as well as
            // in the step's result.
            const QString msg = ui::exceptionMessage(std::current_exception());
            ui::dialogs().error(msg);
            r.insert(QStringLiteral("ok"), false);
            r.insert(QStringLiteral("error"), msg);
        }
        // The pending file is dropped even if no chooser asked for it, so it never leaks into the
        // next step.
        dialogs.pendingFile.clear();
        results.append(r);
    }

    QJsonObject out;
    out.insert(QStringLiteral("steps"), results);
    out.insert(QStringLiteral("state"), describeState(v.get(), g));
    QJsonArray messages;
    for (const auto& s : dialogs.shown) {
        QJsonObject m;
        m.insert(QStringLiteral("kind"), ui::ScriptedDialogs::kindName(s.kind));
        m.insert(QStringLiteral("text"), s.text);
        messages.append(m);
    }
    out.insert(QStringLiteral("messages"), messages);
    out.insert(QStringLiteral("unanswered"), dialogs.unanswered);
    QJsonObject fileInfo;
    // Every file now in the documents folder is added to the files the steps named. QSet drops
    // duplicates, and empty names from steps without an argument are skipped.
    const QDir docs(ImageViewer::documentsFolder(g));
    for (const QString& f : docs.entryList(QDir::Files, QDir::Name))
        files.insert(docs.filePath(f));
    for (const QString& f : files)
        if (!f.isEmpty())
            fileInfo.insert(f, describeFile(f));
    out.insert(QStringLiteral("files"), fileInfo);
    // The viewer is released before the doc table is read; the state above was already captured
    // while it was open.
    v.reset();
    out.insert(QStringLiteral("doc"), docRows(dm));
    return out;
}

} // namespace viewer
