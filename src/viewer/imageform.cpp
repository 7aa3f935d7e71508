/*
 * Builds the modal image viewer window around ImageViewer, which holds the picture and does the
 * work. WindowHost gives ImageViewer its clipboard, file, resize, print and scan dialogs, each
 * parented to the window. TImageForm lays out the toolbar, a data panel bound to the DOC_DS
 * fields, the image view and the menus, and keeps every menu and action under a path key built
 * from the titles. Every button and menu command goes through run(), which shows any exception and
 * then calls refresh(); ImageViewer's changed signal also leads to refresh(), which updates the
 * labels and then lets AppIdle enable commands from states(). Closing always passes through
 * reject() and ImageViewer::FormClose.
 */
#include "viewer/imageform.h"

#include "records/datamodule.h"
#include "records/globals.h"
#include "ui/dbeditors.h"
#include "ui/dialogs.h"
#include "ui/errorhandler.h"
#include "ui/icons.h"
#include "ui/placement.h"
#include "viewer/imageview.h"
#include "viewer/viewerdialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QImageReader>
#include <QComboBox>
#include <QHeaderView>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintDialog>
#include <QKeyEvent>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace viewer {

// ---------------------------------------------------------------- the window's services

namespace {

// The preview takes room from Qt's dialog, which then cuts its folder path short and its
// detail view's columns off: at its first showing (laid out, not yet on screen) it grows by
// what the path and the columns lack, within the screen.
class WidenOnShow : public QObject {
public:
    // Made a child of the dialog, so it is deleted along with it.
    explicit WidenOnShow(QFileDialog* dlg) : QObject(dlg), dlg_(dlg) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Removed at the first Show, so the widening happens only once; returning false lets the
        // dialog handle the event as usual.
        if (watched == dlg_ && e->type() == QEvent::Show) {
            dlg_->removeEventFilter(this);
            widen();
        }
        return false;
    }

private:
    void widen()
    {
        // grow ends as the larger of two shortfalls: the visible columns against the file list's
        // width, and the path text against the combo box's edit field.
        int grow = 0;
        // Looked up by Qt's internal object names; a child that is not found adds nothing to grow.
        auto* tree = dlg_->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* stack = dlg_->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        if (tree && stack) {
            QHeaderView* h = tree->header();
            int columns = 0;
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i))
                    continue;
                // Each column at least as wide as its title.
                if (h->sectionSize(i) < h->sectionSizeHint(i))
                    h->resizeSection(i, h->sectionSizeHint(i));
                columns += h->sectionSize(i);
            }
            // Example: columns 520, frame width 1 and scroll bar 16 need 538; with a stack 450
            // wide, grow becomes 88.
            const int need = columns + 2 * tree->frameWidth()
                             + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
            grow = std::max(grow, need - stack->width());
        }
        if (auto* look = dlg_->findChild<QComboBox*>(QStringLiteral("lookInCombo")))
            grow = std::max(grow, viewer::pathShortfall(look));
        if (grow <= 0)
            return;
        // Capped by the room the screen has left: an available width of 1920 and a frame 1850 wide
        // allow at most 70.
        if (QScreen* s = dlg_->screen())
            grow = std::min(grow, s->availableGeometry().width() - dlg_->frameGeometry().width());
        if (grow <= 0)
            return;
        auto* split = dlg_->findChild<QSplitter*>(QStringLiteral("splitter"));
        // Read before the resize, so the side bar's width from before the resize is known.
        QList<int> sizes = split ? split->sizes() : QList<int>();
        // A size only: the dialog centres itself on the viewer after this, within the screen.
        dlg_->resize(dlg_->width() + grow, dlg_->height());
        // The side bar keeps its width; the file list takes the rest.
        if (sizes.size() == 2) {
            // Only a two-pane splitter is adjusted; the extra width all goes to its second pane.
            sizes[1] += grow;
            split->setSizes(sizes);
        }
    }

    QFileDialog* dlg_;
};

} // namespace

// Pixels of the current path text beyond the room of the combo box's edit field: positive when the
// path is cut, zero or less when it fits.
int pathShortfall(const QComboBox* look)
{
    // As the dialog's own combo box draws it: the path beside its icon, cut in the middle.
    QStyleOptionComboBox opt;
    opt.initFrom(look);
    opt.editable = look->isEditable();
    opt.frame = look->hasFrame();
    opt.iconSize = look->iconSize();
    const QRect edit = look->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, look);
    // Room is the edit field minus the icon and a 4-pixel gap: a field 300 wide with a 16-pixel
    // icon leaves 280, so a 350-pixel path gives 70.
    const int room = edit.width() - look->iconSize().width() - 4;
    return look->fontMetrics().horizontalAdvance(look->currentText()) - room;
}

// The ViewerHost services for ImageViewer, each dialog parented to the window w_.
class WindowHost : public ViewerHost {
public:
    explicit WindowHost(QWidget* w) : w_(w) {}

    bool clipboardHasImage() override
    {
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        // mimeData() may give null, which counts as no image.
        return m && m->hasImage();
    }
    QImage clipboardImage() override { return QGuiApplication::clipboard()->image(); }
    void setClipboardImage(const QImage& img) override { QGuiApplication::clipboard()->setImage(img); }

    QString openImageFile(const QString& caption, const QString& dir, const QString& filter) override
    {
        // The picture open dialog shows a preview of the file under the cursor.
        const auto dlg = ui::fileDialog(w_, caption, dir, filter);
        dlg->setFileMode(QFileDialog::ExistingFile);
        // The label is a child of the dialog and goes with it.
        auto* preview = new QLabel(dlg.get());
        preview->setFixedSize(200, 200);
        preview->setAlignment(Qt::AlignCenter);
        preview->setFrameShape(QFrame::StyledPanel);
        // The preview gets a new column to the right of the grid, over all rows but the last; with
        // another layout it is never placed.
        if (auto* grid = qobject_cast<QGridLayout*>(dlg->layout()))
            grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
        auto* widen = new WidenOnShow(dlg.get());
        dlg->installEventFilter(widen);
        QObject::connect(dlg.get(), &QFileDialog::currentChanged, preview, [preview](const QString& path) {
            // Database files are never decoded for the preview and are rejected again after
            // acceptance.
            if (ui::isDatabaseFile(path)) {
                preview->clear();
                return;
            }
            QImageReader r(path);
            const QSize s = r.size();
            // Decoded only when the size is known and at most 40 million pixels, read straight at
            // the scaled size: a 4000 x 3000 file is read as 200 x 150.
            if (s.isValid() && qint64(s.width()) * s.height() <= 40LL * 1000 * 1000) {
                r.setScaledSize(s.scaled(200, 200, Qt::KeepAspectRatio));
                preview->setPixmap(QPixmap::fromImage(r.read()));
            } else {
                preview->clear();
            }
        });
        // A cancelled dialog or an empty selection gives an empty string.
        if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
            return QString();
        const QString file = dlg->selectedFiles().first();
        if (ui::isDatabaseFile(file)) {
            ui::dialogs().warning(QStringLiteral("„%1“ gehört zu den Datentabellen und kann hier nicht gewählt werden.")
                                      .arg(QFileInfo(file).fileName()));
            return QString();
        }
        return file;
    }

    // Width and height go in and out as text; on cancel both stay unchanged and false is returned.
    bool askResize(QString* width, QString* height) override
    {
        TResizeForm f(w_);
        f.WidthFld->setText(*width);
        f.HeightFld->setText(*height);
        if (f.exec() != QDialog::Accepted)
            return false;
        *width = f.WidthFld->text();
        *height = f.HeightFld->text();
        return true;
    }

    bool askPrintOptions(PrintChoice* c) override
    {
        TPrintOptionForm f(w_);
        if (f.exec() != QDialog::Accepted)
            return false;
        *c = f.choice();
        return true;
    }

    void print(const imaging::Page& page, const imaging::PrintOptions& o) override
    {
        // Each job on a printer of its own, made from the set-up one: a printer that failed
        // once (none installed) keeps its error, and a later choice of a PDF file in the
        // set-up dialog would still not print.
        const QPrinter& setup = printer();
        // A native printer is picked by name; any other output format takes the set-up file name.
        QPrinter p(QPrinter::HighResolution);
        p.setOutputFormat(setup.outputFormat());
        if (setup.outputFormat() == QPrinter::NativeFormat)
            p.setPrinterName(setup.printerName());
        else
            p.setOutputFileName(setup.outputFileName());
        p.setPageLayout(setup.pageLayout());
        p.setCopyCount(setup.copyCount());
        p.setColorMode(setup.colorMode());
        p.setDocName(o.title);
        // The orientation comes from printOrientation with the page's image size and the options,
        // not from the set-up printer.
        p.setPageOrientation(imaging::printOrientation(page.image.size(), o));
        imaging::printPage(p, page, o);
    }

    void printerSetup() override
    {
        QPrintDialog dlg(&printer(), w_);
        // The result is not used: the dialog edits the shared printer directly.
        dlg.exec();
    }

    bool askScanSettings(imaging::Scanner& scanner, imaging::ScanSettings* s) override
    {
        TScanSettingsForm f(scanner, w_);
        if (f.exec() != QDialog::Accepted)
            return false;
        *s = f.settings();
        return true;
    }

    bool chooseScanner(const QStringList& devices, QString* device) override
    {
        bool ok = false;
        // The current device is preselected, or the first entry when it is not in the list
        // (indexOf gives -1); the list is not editable.
        const QString d = QInputDialog::getItem(w_, QStringLiteral("Scanner wählen"), QStringLiteral("Scanner:"), devices,
                                                std::max<int>(0, int(devices.indexOf(*device))), false, &ok);
        // On cancel the device stays as it was.
        if (ok)
            *device = d;
        return ok;
    }

    void setWindowEnabled(bool on) override { w_->setEnabled(on); }
    // Lets ImageViewer keep the window painted during long work.
    void processEvents() override { QApplication::processEvents(); }

    static QPrinter& printer() { return TImageForm::printer(); }

private:
    QWidget* w_;
};

// ---------------------------------------------------------------- the window

QIcon TImageForm::icon(Icon which) const
{
    struct Named {
        const char* name;
        QStyle::StandardPixmap fallback;
    };
    // which indexes this array directly, so the order must follow Icon's enumerators: Open, Save,
    // SaveAs, Print, Scan, Copy, Paste, RotateRight, RotateLeft.
    static const Named names[] = {
        {"document-open", QStyle::SP_DialogOpenButton},  {"document-save", QStyle::SP_DialogSaveButton},
        {"document-save-as", QStyle::SP_DialogSaveButton}, {"document-print", QStyle::SP_FileDialogDetailedView},
        {"scanner", QStyle::SP_DriveFDIcon},              {"edit-copy", QStyle::SP_FileLinkIcon},
        {"edit-paste", QStyle::SP_ArrowDown},             {"object-rotate-right", QStyle::SP_BrowserReload},
        {"object-rotate-left", QStyle::SP_BrowserReload},
    };
    const Named& n = names[int(which)];
    return ui::themeIcon(QLatin1String(n.name), n.fallback, this);
}

QPrinter& TImageForm::printer()
{
    // The printer set up once lasts the run.
    static QPrinter p(QPrinter::HighResolution);
    return p;
}

namespace {

// The items of the "Typ" combo box; free text is allowed as well.
const QStringList kTypes = {QStringLiteral("Jagdgenossenschaft"), QStringLiteral("Eigentümer"), QStringLiteral("Flurstück"),
                            QStringLiteral("Buchung"), QStringLiteral("Versammlung"), QStringLiteral("Sonstiges")};

} // namespace

TImageForm::TImageForm(records::DataModule* dm, const QStringList& args, QWidget* parent)
    : QDialog(parent), dm_(dm)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(QString::fromUtf8(kViewerCaption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    resize(861, 512);
    // Centred on the primary screen; the placement is kept in the ini file only when DOC_TT
    // exists.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // host_ is made before state_, because ImageViewer takes it by reference.
    host_ = std::make_unique<WindowHost>(this);
    state_ = std::make_unique<ImageViewer>(records::globals(), dm, *host_);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    v->setMenuBar(MainMenu);
    buildToolbar();
    v->addWidget(TopPanel);
    buildDataPanel();
    v->addWidget(LMDSimplePanel1);
    // Made after state_, which it needs; the stretch factor 1 gives it all spare height.
    ImageScrollBox = new ImageView(*state_, this);
    v->addWidget(ImageScrollBox, 1);
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("LMDSimplePanel2"));
    bottom->setFixedHeight(8);
    bottom->setAutoFillBackground(true);
    bottom->setPalette(QPalette(Qt::white));
    v->addWidget(bottom);
    // Built last, so the mode items below can reach ImageScrollBox and the trigger finds its
    // action.
    buildMenus();

    connect(state_.get(), &ImageViewer::changed, this, &TImageForm::refresh);
    connect(state_.get(), &ImageViewer::mapWindowsChanged, this, &TImageForm::mapWindows);
    connect(state_.get(), &ImageViewer::progress, this, [this](int p) {
        // Below 100 the bar shows the percentage; it is painted at once, as the work blocks.
        ProgressBar->setVisible(p < 100);
        ProgressBar->setValue(p);
        if (p < 100)
            ProgressBar->repaint();
    });
    // A clipboard change re-runs AppIdle, so the paste commands follow the clipboard.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TImageForm::AppIdle);

    // The selection mode through the menu item: animated band with handles.
    action(QStringLiteral("&Ansicht/Maus Modus/&Auswahl"))->trigger();
    if (dm_ && dm_->DOC_TT)
        ui::keepPlacement(this, records::iniFilePath(), QStringLiteral("ImageForm"));
    // Inside run, an exception from FormCreate is shown and the window is still built; refresh
    // then updates it.
    run([&] { state_->FormCreate(args); });
    refresh();
}

TImageForm::~TImageForm()
{
    // Closes the map panels that may still be open.
    mapWindows(false);
}

QAction* TImageForm::action(const QString& path) const
{
    // Keys look like "&Ansicht/Maus Modus/&Auswahl", ampersands included; an unknown path gives
    // null.
    return actions_.value(path);
}

// The single path for commands: an exception is shown instead of passed on, and refresh runs
// whether the command succeeded or failed.
void TImageForm::run(const std::function<void()>& command)
{
    try {
        command();
    } catch (...) {
        ui::showException(std::current_exception());
    }
    refresh();
}

void TImageForm::buildToolbar()
{
    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setAutoFillBackground(true);
    TopPanel->setPalette(QPalette(Qt::white));
    auto* h = new QHBoxLayout(TopPanel);
    h->setContentsMargins(4, 2, 4, 2);
    auto button = [&](const char* name, const QIcon& icon, const char* hint, std::function<void()> f) {
        auto* b = new QToolButton(TopPanel);
        b->setObjectName(QLatin1String(name));
        b->setIcon(icon);
        // The theme's pictures are drawn for 24 pixels; at 16 the scanner is a mere square.
        b->setIconSize(QSize(24, 24));
        b->setToolTip(QString::fromUtf8(hint));
        b->setAutoRaise(true);
        // f is copied into the connection, so the lambda's references to s must live as long as
        // the button.
        connect(b, &QToolButton::clicked, this, [this, f] { run(f); });
        h->addWidget(b);
        return b;
    };
    auto styleIcon = [this](QStyle::StandardPixmap p) { return style()->standardIcon(p); };
    ImageViewer& s = *state_;
    // AppIdle enables buttons_ by these indices: 1 save, 2 print, 3 scan, 4 copy, 5 paste.
    buttons_[0] = button("OpenBtn", icon(Icon::Open), "Datei öffnen", [&s] { s.OpenMenuClick(); });
    buttons_[1] = button("SaveBtn", icon(Icon::Save), "Speichern", [&s] { s.SaveMenuClick(); });
    buttons_[2] = button("PrintBtn", icon(Icon::Print), "Drucken", [&s] { s.PrintMenuClick(); });
    buttons_[3] = button("LMDSpeedButton1", icon(Icon::Scan), "Scannen", [&s] { s.ScanMenuClick(); });
    buttons_[4] = button("CopyBtn", icon(Icon::Copy), "In Zwischenablage kopieren", [&s] { s.CopyMenuClick(); });
    buttons_[5] = button("PasteBtn", icon(Icon::Paste), "Aus Zwischenablage kopieren", [&s] { s.PasteMenuClick(); });
    h->addSpacing(12);
    ZoomEdit = new QSpinBox(TopPanel);
    ZoomEdit->setObjectName(QStringLiteral("ZoomEdit"));
    ZoomEdit->setRange(0, 100000);
    ZoomEdit->setValue(100);
    // Without keyboard tracking, valueChanged comes only on Enter, focus loss or the arrows, not
    // at each digit typed.
    ZoomEdit->setKeyboardTracking(false);
    // The text is passed on, not the value.
    connect(ZoomEdit, &QSpinBox::valueChanged, this, [this] {
        // cxSpinEdit1PropertiesChange
        run([this] { state_->setZoomText(ZoomEdit->text()); });
    });
    h->addWidget(ZoomEdit);
    h->addWidget(new QLabel(QStringLiteral("%"), TopPanel));
    h->addSpacing(12);
    auto mode = [&](const char* name, QStyle::StandardPixmap icon, const char* hint, MouseMode m) {
        button(name, styleIcon(icon), hint, [&s, m] { s.setMouseMode(m); });
    };
    mode("LMDSpeedButton4", QStyle::SP_ArrowUp, "Mausmodus: Bild verschieben", MouseMode::Drag);
    mode("LMDSpeedButton3", QStyle::SP_TitleBarMaxButton, "Mausmodus: Bereich auswählen", MouseMode::Select);
    mode("LMDSpeedButton2", QStyle::SP_FileDialogContentsView, "Mausmodus: Anmerkungen", MouseMode::Annotate);
    h->addSpacing(12);
    XLbl = new QLabel(TopPanel);
    ByLbl = new QLabel(QStringLiteral("x"), TopPanel);
    YLbl = new QLabel(TopPanel);
    BandLabel = new QLabel(TopPanel);
    XLbl->setObjectName(QStringLiteral("XLbl"));
    YLbl->setObjectName(QStringLiteral("YLbl"));
    BandLabel->setObjectName(QStringLiteral("BandLabel"));
    h->addWidget(XLbl);
    h->addWidget(ByLbl);
    h->addWidget(YLbl);
    h->addSpacing(12);
    // Only Page Down and Page Up turn the pages: the label says there are more.
    PageLbl = new QLabel(TopPanel);
    PageLbl->setObjectName(QStringLiteral("PageLbl"));
    // Hidden until refresh gives it text.
    PageLbl->hide();
    h->addWidget(PageLbl);
    h->addSpacing(12);
    h->addWidget(BandLabel);
    h->addStretch(1);
    ProgressBar = new QProgressBar(TopPanel);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setMaximumWidth(160);
    // Hidden until the progress signal reports a value below 100.
    ProgressBar->hide();
    h->addWidget(ProgressBar);
}

void TImageForm::buildDataPanel()
{
    LMDSimplePanel1 = new QWidget(this);
    LMDSimplePanel1->setObjectName(QStringLiteral("LMDSimplePanel1"));
    LMDSimplePanel1->setAutoFillBackground(true);
    LMDSimplePanel1->setPalette(QPalette(Qt::white));
    auto* h = new QHBoxLayout(LMDSimplePanel1);
    h->setContentsMargins(6, 4, 6, 4);
    cxDBComboBox1 = new ui::DBComboBox(LMDSimplePanel1);
    cxDBComboBox1->setObjectName(QStringLiteral("cxDBComboBox1"));
    cxDBComboBox1->setItems(kTypes);
    cxDBComboBox1->setFreeText(true);
    cxDBTextEdit1 = new ui::DBEdit(LMDSimplePanel1);
    cxDBTextEdit1->setObjectName(QStringLiteral("cxDBTextEdit1"));
    cxDBTextEdit2 = new ui::DBEdit(LMDSimplePanel1);
    cxDBTextEdit2->setObjectName(QStringLiteral("cxDBTextEdit2"));
    h->addWidget(new QLabel(QStringLiteral("Typ"), LMDSimplePanel1));
    h->addWidget(cxDBComboBox1, 1);
    h->addWidget(new QLabel(QStringLiteral("Text"), LMDSimplePanel1));
    h->addWidget(cxDBTextEdit1, 2);
    h->addWidget(new QLabel(QStringLiteral("Dateiname"), LMDSimplePanel1));
    h->addWidget(cxDBTextEdit2, 2);
    // Ctrl+Z in these fields undoes their typing, and the image change when there is none.
    for (QLineEdit* e : {static_cast<QLineEdit*>(cxDBTextEdit1), static_cast<QLineEdit*>(cxDBTextEdit2),
                         cxDBComboBox1->lineEdit()})
        if (e)
            e->installEventFilter(this);
    // The fields are bound only when DOC_DS exists; otherwise the panel is disabled.
    if (dm_ && dm_->DOC_DS)
        ui::bindFields(dm_->DOC_DS, {{cxDBComboBox1, QStringLiteral("Typ")},
                                     {cxDBTextEdit1, QStringLiteral("Text")},
                                     {cxDBTextEdit2, QStringLiteral("Dateiname")}});
    else
        LMDSimplePanel1->setEnabled(false);
}

bool TImageForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        auto* key = static_cast<QKeyEvent*>(e);
        // A field with its own undo keeps the default handling; ignoring the override and
        // filtering it lets the window's Ctrl+Z shortcut take the key.
        if (edit && key->matches(QKeySequence::Undo) && !edit->isUndoAvailable()) {
            // Not taken by the field: the window's "Rückgängig" gets the key.
            e->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TImageForm::buildMenus()
{
    ImageViewer& s = *state_;
    auto menu = [&](const QString& title, QMenu* parentMenu = nullptr) {
        QMenu* m = parentMenu ? parentMenu->addMenu(title) : MainMenu->addMenu(title);
        // A submenu's key is its parent's key, found by reverse lookup, plus its own title, e.g.
        // "&Bild/&Drehen".
        const QString key = parentMenu ? menus_.key(parentMenu) + QLatin1Char('/') + title : title;
        menus_.insert(key, m);
        return m;
    };
    auto item = [&](QMenu* m, const QString& title, std::function<void()> f, const QKeySequence& key = {}) {
        QAction* a = m->addAction(title);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, [this, f] { run(f); });
        // Titles keep their ampersands in the key, so every lookup in action() and AppIdle must
        // spell them the same way.
        actions_.insert(menus_.key(m) + QLatin1Char('/') + title, a);
        return a;
    };
    QMenu* datei = menu(QStringLiteral("&Datei"));
    item(datei, QStringLiteral("&Öffnen"), [&s] { s.OpenMenuClick(); }, QKeySequence(Qt::CTRL | Qt::Key_O))
        ->setIcon(icon(Icon::Open));
    item(datei, QStringLiteral("&Speichern"), [&s] { s.SaveMenuClick(); }, QKeySequence(Qt::CTRL | Qt::Key_S))
        ->setIcon(icon(Icon::Save));
    item(datei, QStringLiteral("Speichern &unter..."), [&s] { s.SaveAsMenuClick(); })->setIcon(icon(Icon::SaveAs));
    item(datei, QStringLiteral("Anhängen an TIFF Datei ..."), [&s] { s.AppendtoTIFFMenuClick(); });
    datei->addSeparator();
    item(datei, QStringLiteral("&Drucken..."), [&s] { s.PrintMenuClick(); })->setIcon(icon(Icon::Print));
    item(datei, QStringLiteral("D&rucker einrichten"), [&s] { s.PrintSetupMenuClick(); });
    datei->addSeparator();
    item(datei, QStringLiteral("S&cannen ..."), [&s] { s.ScanMenuClick(); })->setIcon(icon(Icon::Scan));
    item(datei, QStringLiteral("&Auswahl Scanner ..."), [&s] { s.SelectScannerMenuClick(); });
    datei->addSeparator();
    // Takes the same path as Escape and the close button, with the save question.
    item(datei, QStringLiteral("&Ende"), [this] { reject(); });

    QMenu* edit = menu(QStringLiteral("Bearbeiten"));
    item(edit, QStringLiteral("&Rückgängig"), [&s] { s.UndoMenuClick(); }, QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->addSeparator();
    item(edit, QStringLiteral("&Kopieren"), [&s] { s.CopyMenuClick(); }, QKeySequence(Qt::CTRL | Qt::Key_C))
        ->setIcon(icon(Icon::Copy));
    item(edit, QStringLiteral("Einfügen als neues Bild"), [&s] { s.PasteMenuClick(); }, QKeySequence(Qt::CTRL | Qt::Key_V))
        ->setIcon(icon(Icon::Paste));
    edit->addSeparator();
    item(edit, QStringLiteral("Auswahl kopieren"), [&s] { s.CopySelectionMenuClick(); });
    item(edit, QStringLiteral("Einfügen in Auswahl"), [&s] { s.PasteIntoSelectionMenuClick(); });
    item(edit, QStringLiteral("Auswahl als neues Bild"), [&s] { s.CroptoSelectionMenuClick(); });

    QMenu* view = menu(QStringLiteral("&Ansicht"));
    QMenu* mouse = menu(QStringLiteral("Maus Modus"), view);
    auto modeItem = [&](const QString& title, MouseMode m, bool animated) {
        QAction* a = item(mouse, title, [this, &s, m, animated, title] {
            s.setMouseMode(m);
            for (const QString& t : {QStringLiteral("&Verschieben"), QStringLiteral("&Anmerkung"), QStringLiteral("&Auswahl")})
                action(QStringLiteral("&Ansicht/Maus Modus/") + t)->setChecked(t == title);
            // Only the selection mode draws an animated band.
            ImageScrollBox->setBandAnimated(animated);
        });
        a->setCheckable(true);
    };
    modeItem(QStringLiteral("&Verschieben"), MouseMode::Drag, false);
    modeItem(QStringLiteral("&Anmerkung"), MouseMode::Annotate, false);
    modeItem(QStringLiteral("&Auswahl"), MouseMode::Select, true);
    view->addSeparator();
    item(view, QStringLiteral("&Originalgröße"), [&s] { s.setZoomMode(ZoomMode::OriginalSize); });
    item(view, QStringLiteral("&Ganze Seite"), [&s] { s.setZoomMode(ZoomMode::FullPage); });
    item(view, QStringLiteral("Breite anpassen"), [&s] { s.setZoomMode(ZoomMode::FitWidth); });
    item(view, QStringLiteral("Höhe anpassen"), [&s] { s.setZoomMode(ZoomMode::FitHeight); });
    item(view, QStringLiteral("&Auswahl vergrößern"), [this] { ImageScrollBox->zoomToSelection(); });
    view->addSeparator();
    // The pages of a file loaded whole; the keys work from the image and from the data panel.
    item(view, QStringLiteral("&Nächste Seite"), [&s] { s.nextPage(); }, QKeySequence(Qt::Key_PageDown));
    item(view, QStringLiteral("&Vorherige Seite"), [&s] { s.priorPage(); }, QKeySequence(Qt::Key_PageUp));

    QMenu* bild = menu(QStringLiteral("&Bild"));
    QMenu* drehen = menu(QStringLiteral("&Drehen"), bild);
    drehen->setIcon(icon(Icon::RotateRight));
    // Clockwise: 90 degrees turn right, 270 left.
    item(drehen, QStringLiteral("&90  Grad"), [&s] { s.Rotate90MenuClick(); })->setIcon(icon(Icon::RotateRight));
    item(drehen, QStringLiteral("&180 Grad"), [&s] { s.Rotate180MenuClick(); });
    item(drehen, QStringLiteral("270 Grad"), [&s] { s.Rotate270MenuClick(); })->setIcon(icon(Icon::RotateLeft));
    item(drehen, QStringLiteral("&Auswahl"), [&s] { s.RotateArbitraryMenuClick(); });
    item(bild, QStringLiteral("Größe ändern"), [&s] { s.ResizeMenuClick(); });

    QMenu* anno = menu(QStringLiteral("&Anmerkung"));
    using K = imaging::Annotation::Kind;
    item(anno, QStringLiteral("Hinweis"), [this] { ImageScrollBox->setPendingAnnotation(K::Note); });
    item(anno, QStringLiteral("Linie"), [this] { ImageScrollBox->setPendingAnnotation(K::Line); });
    item(anno, QStringLiteral("Text"), [this] { ImageScrollBox->setPendingAnnotation(K::Text); });
    item(anno, QStringLiteral("Bild"), [this] { ImageScrollBox->setPendingAnnotation(K::Image); });
    anno->addSeparator();
    item(anno, QStringLiteral("Anmerkung dauerhaft übernehmen"), [&s] { s.MakeAnnoPermanentMenuClick(); });

}

void TImageForm::AppIdle()
{
    // Enables are computed from this single snapshot of states().
    const CommandStates c = state_->states();
    auto on = [&](const QString& path, bool enabled) {
        if (QAction* a = action(path))
            a->setEnabled(enabled);
    };
    on(QStringLiteral("Bearbeiten/Einfügen als neues Bild"), c.paste);
    // Buttons are not in the menus, so c.menus is applied to them here directly.
    buttons_[5]->setEnabled(c.paste && c.menus);
    on(QStringLiteral("Bearbeiten/&Kopieren"), c.copy);
    buttons_[4]->setEnabled(c.copy && c.menus);
    on(QStringLiteral("Bearbeiten/Auswahl kopieren"), c.selection);
    on(QStringLiteral("Bearbeiten/Auswahl als neues Bild"), c.selection);
    on(QStringLiteral("&Ansicht/&Auswahl vergrößern"), c.selection);
    on(QStringLiteral("Bearbeiten/Einfügen in Auswahl"), c.pasteIntoSelection);
    for (const char* p : {"&Datei/&Drucken...", "&Datei/&Speichern", "&Datei/Speichern &unter...",
                          "&Datei/Anhängen an TIFF Datei ...", "&Bild/&Drehen/&90  Grad", "&Bild/&Drehen/&180 Grad",
                          "&Bild/&Drehen/270 Grad", "&Bild/&Drehen/&Auswahl", "&Bild/Größe ändern"})
        on(QString::fromUtf8(p), c.image);
    // The submenu is switched as well as its items.
    menus_.value(QStringLiteral("&Bild/&Drehen"))->setEnabled(c.image);
    buttons_[1]->setEnabled(c.image);
    buttons_[2]->setEnabled(c.image);
    on(QStringLiteral("Bearbeiten/&Rückgängig"), c.undo);
    on(QStringLiteral("&Ansicht/&Nächste Seite"), c.nextPage);
    on(QStringLiteral("&Ansicht/&Vorherige Seite"), c.priorPage);
    for (const char* p : {"&Anmerkung/Hinweis", "&Anmerkung/Linie", "&Anmerkung/Text", "&Anmerkung/Bild",
                          "&Anmerkung/Anmerkung dauerhaft übernehmen"})
        on(QString::fromUtf8(p), c.annotate);
    // Map mode: whole menus off, with their shortcut keys.
    for (const char* m : {"&Ansicht", "&Bild", "&Datei", "Bearbeiten", "&Anmerkung"}) {
        QMenu* menu = menus_.value(QString::fromUtf8(m));
        menu->setEnabled(c.menus);
        // Runs after the single enables above and only turns items off, so in map mode it
        // overrides them; otherwise it leaves them as set.
        for (QAction* a : menu->actions())
            if (!c.menus)
                a->setEnabled(false);
        if (QMenu* sub = menus_.value(QString::fromUtf8(m) + QStringLiteral("/&Drehen")))
            for (QAction* a : sub->actions())
                if (!c.menus)
                    a->setEnabled(false);
        // Unlike the other items, mouse mode items are switched on again whenever the menus are
        // on.
        if (QMenu* sub = menus_.value(QString::fromUtf8(m) + QStringLiteral("/Maus Modus")))
            for (QAction* a : sub->actions())
                a->setEnabled(c.menus);
    }
    // Set after the loop, so this item's state is not overwritten by it.
    on(QStringLiteral("&Datei/S&cannen ..."), c.scan && c.menus);
    buttons_[3]->setEnabled(c.scan);
    TopPanel->setVisible(c.toolbar);
}

void TImageForm::refresh()
{
    setWindowTitle(state_->caption());
    LMDSimplePanel1->setVisible(state_->dataPanelVisible());
    const bool img = state_->hasImage();
    // ImageScrollBoxRedraw
    XLbl->setText(img ? QString::number(state_->page().image.width()) : QString());
    YLbl->setText(img ? QString::number(state_->page().image.height()) : QString());
    // ImageScrollBoxRubberbandChange
    BandLabel->setText(state_->bandText());
    PageLbl->setText(state_->pageText());
    PageLbl->setVisible(!PageLbl->text().isEmpty());
    // ImageScrollBoxZoomChange: the field shows the zoom without switching to percent.
    const QSignalBlocker block(ZoomEdit);
    // Rounded to the nearest whole percent: 66.6 shows as 67.
    ZoomEdit->setValue(int(std::lround(state_->zoomPercent())));
    AppIdle();
}

void TImageForm::mapWindows(bool open)
{
    if (open) {
        // Opening twice leaves the existing pair; blowup_ stands for both.
        if (blowup_)
            return;
        blowup_ = new MapPanel(MapPanel::Kind::Blowup, *ImageScrollBox, *state_, this);
        // Both panels sit 8 pixels right of the window's frame, the overview 240 pixels below the
        // blowup.
        blowup_->move(frameGeometry().topRight() + QPoint(8, 0));
        blowup_->show();
        overview_ = new MapPanel(MapPanel::Kind::Overview, *ImageScrollBox, *state_, this);
        overview_->move(frameGeometry().topRight() + QPoint(8, 240));
        overview_->show();
    } else {
        if (blowup_)
            blowup_->closeForGood();
        if (overview_)
            overview_->closeForGood();
        // Cleared so the next open makes a new pair.
        blowup_ = nullptr;
        overview_ = nullptr;
    }
}

void TImageForm::FormActivate()
{
    run([this] { state_->FormActivate(); });
}

bool TImageForm::event(QEvent* e)
{
    // The base class handles the event first; FormActivate follows each activation.
    const bool r = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return r;
}

void TImageForm::closeEvent(QCloseEvent* e)
{
    // A hidden window has nothing to close.
    if (!isVisible())
        return;
    reject();
    // If reject left the window open, as when the save question was declined, the close is
    // ignored.
    isVisible() ? e->ignore() : e->accept();
}

void TImageForm::reject()
{
    // Escape, the frame's close button and "&Ende" all go through the save question.
    bool ok = false;
    // When FormClose throws, run shows the error, ok stays false and the window stays open.
    run([&] { ok = state_->FormClose(); });
    if (!ok)
        return;
    // The map panels close before the dialog is hidden.
    mapWindows(false);
    QDialog::reject();
}

} // namespace viewer
