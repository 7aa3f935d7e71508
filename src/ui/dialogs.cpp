#include "ui/dialogs.h"

#include "ui/windows.h"

#include "db/types.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <algorithm>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {

Dialogs*& current()
{
    static Dialogs* d = nullptr;
    return d;
}

QWidget* parentWindow()
{
    return askingWindow();
}

// The width a title needs in the window manager's title bar: set in a bold face beside the
// window's icon and its buttons. A narrower box has its title cut in the middle ("He… ark").
int titleBarWidth(const QString& title)
{
    QFont f = QApplication::font();
    f.setBold(true);
    return QFontMetrics(f).horizontalAdvance(title) + 140;
}

QString appTitle()
{
    const QString t = QApplication::applicationName();
    return t.isEmpty() ? QStringLiteral("Hegemark") : t;
}

// A message box with German buttons; returns the button pressed.
QMessageBox::StandardButton box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox mb(icon, title, text, buttons, parentWindow());
    if (defaultButton != QMessageBox::NoButton)
        mb.setDefaultButton(defaultButton);
    if (auto* b = mb.button(QMessageBox::Yes))
        b->setText(QStringLiteral("&Ja"));
    if (auto* b = mb.button(QMessageBox::No))
        b->setText(QStringLiteral("&Nein"));
    if (auto* b = mb.button(QMessageBox::Ok))
        b->setText(QStringLiteral("OK"));
    if (auto* b = mb.button(QMessageBox::Cancel))
        b->setText(QStringLiteral("Abbrechen"));
    // The box sizes itself to its text; a strut in its layout keeps it as wide as its title.
    if (auto* grid = qobject_cast<QGridLayout*>(mb.layout()))
        grid->addItem(new QSpacerItem(titleBarWidth(title), 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    if (buttons & QMessageBox::Cancel)
        mb.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & QMessageBox::No)
        mb.setEscapeButton(QMessageBox::No);
    return static_cast<QMessageBox::StandardButton>(mb.exec());
}

// Types and icons from the file name alone. Qt's own provider asks the mime database with
// the file's content, which opens and closes every file the dialog lists, the database files
// among them. Called from the file model's gatherer thread as well: nothing here touches a
// widget or a file.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    NameOnlyIconProvider()
    {
        QStyle* style = QApplication::style();
        folder_ = style->standardIcon(QStyle::SP_DirIcon);
        file_ = style->standardIcon(QStyle::SP_FileIcon);
        drive_ = style->standardIcon(QStyle::SP_DriveHDIcon);
        computer_ = style->standardIcon(QStyle::SP_ComputerIcon);
        setOptions(DontUseCustomDirectoryIcons);
    }

    QIcon icon(IconType type) const override
    {
        switch (type) {
        case Computer: return computer_;
        case Drive: return drive_;
        case Folder: return folder_;
        default: return file_;
        }
    }

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return drive_;
        return info.isDir() ? folder_ : file_;
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QStringLiteral("Laufwerk");
        if (info.isDir())
            return QStringLiteral("Ordner");
        const QMimeType m = mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        if (!m.isDefault())
            return m.comment();
        return info.suffix().isEmpty() ? QStringLiteral("Datei") : info.suffix().toUpper() + QStringLiteral("-Datei");
    }

private:
    QIcon folder_, file_, drive_, computer_;
    QMimeDatabase mimes_;
};

// Hides the database files from the views of a file dialog.
class HideDatabaseFiles : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // The file model sorts (folders first); the proxy keeps its order.
    void sort(int column, Qt::SortOrder order) override { sourceModel()->sort(column, order); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QModelIndex i = sourceModel()->index(row, 0, parent);
        return !isDatabaseFile(i.data(QFileSystemModel::FileNameRole).toString());
    }
};

// A file dialog that refuses a database file when it is chosen, before Qt's own overwrite
// question, and stays open for another name.
class GuardedFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && isDatabaseFile(chosen.first())) {
            box(QMessageBox::Warning, QStringLiteral("Warnung"), databaseFileRefused(chosen.first()), QMessageBox::Ok);
            return;
        }
        QFileDialog::accept();
    }
};

// The folder the next dialog without a folder of its own starts in, as Qt's own do.
QString& lastFolder()
{
    static QString folder;
    return folder;
}

QAbstractFileIconProvider* nameOnlyIcons()
{
    // Never freed: the file model's gatherer thread may still hold it while the program ends.
    static auto* p = new NameOnlyIconProvider;
    return p;
}

// A chosen database file is refused: writing or reading it would destroy or unlock it.
QString refuseDatabaseFile(const QString& file)
{
    if (file.isEmpty() || !isDatabaseFile(file))
        return file;
    box(QMessageBox::Warning, QStringLiteral("Warnung"), databaseFileRefused(file), QMessageBox::Ok);
    return QString();
}

QString runFileDialog(QFileDialog::AcceptMode accept, QFileDialog::FileMode mode, const QString& caption,
                      const QString& dirOrFile, const QString& filter, QString* selectedFilter,
                      QFileDialog::Options extra = {})
{
    const auto dlg = fileDialog(parentWindow(), caption, dirOrFile, filter);
    dlg->setOptions(dlg->options() | extra);
    dlg->setAcceptMode(accept);
    dlg->setFileMode(mode);
    if (mode == QFileDialog::Directory)
        dlg->setOption(QFileDialog::ShowDirsOnly);
    if (selectedFilter && !selectedFilter->isEmpty())
        dlg->selectNameFilter(*selectedFilter);
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return QString();
    if (selectedFilter)
        *selectedFilter = dlg->selectedNameFilter();
    const QString chosen = dlg->selectedFiles().first();
    dlg->hide();
    return refuseDatabaseFile(chosen);
}

} // namespace

bool isDatabaseFile(const QString& path)
{
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QStringView name = QStringView(path).mid(slash + 1);
    return name.startsWith(QLatin1String("tables.db"), Qt::CaseInsensitive);
}

QString databaseFileRefused(const QString& path)
{
    return QStringLiteral("„%1“ gehört zu den Datentabellen und kann hier nicht gewählt werden.").arg(QFileInfo(path).fileName());
}

void refuseDatabaseFileToWrite(const QString& path)
{
    if (isDatabaseFile(path))
        throw db::Error(db::ErrorCode::General, databaseFileRefused(path));
}

std::unique_ptr<QFileDialog> fileDialog(QWidget* parent, const QString& caption, const QString& dirOrFile,
                                        const QString& filter)
{
    // The dialog starts on the root folder: its file model begins to list the folder it is
    // given at once, and reads names alone only from here on. A folder, not a file name, so
    // that the name field starts empty.
    std::unique_ptr<QFileDialog> dlg = std::make_unique<GuardedFileDialog>(parent, caption, QStringLiteral("/"), filter);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setOption(QFileDialog::DontUseCustomDirectoryIcons);
    dlg->setIconProvider(nameOnlyIcons());
    dlg->setProxyModel(new HideDatabaseFiles(dlg.get()));
    const QFileInfo start(dirOrFile.isEmpty() ? (lastFolder().isEmpty() ? QDir::currentPath() : lastFolder()) : dirOrFile);
    if (start.isDir()) {
        dlg->setDirectory(start.absoluteFilePath());
    } else {
        dlg->setDirectory(start.absolutePath());
        dlg->selectFile(start.fileName());
    }
    QObject::connect(dlg.get(), &QFileDialog::accepted, dlg.get(), [d = dlg.get()] {
        const QString chosen = d->selectedFiles().value(0);
        if (!chosen.isEmpty())
            lastFolder() = d->fileMode() == QFileDialog::Directory ? chosen : QFileInfo(chosen).absolutePath();
    });
    return dlg;
}

Dialogs& dialogs()
{
    static QtDialogs real;
    return current() ? *current() : real;
}

Dialogs* setDialogs(Dialogs* d)
{
    Dialogs* prev = current();
    current() = d;
    return prev;
}

// ---- real dialogs

void QtDialogs::info(const QString& text)
{
    box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
}

bool QtDialogs::question(const QString& text)
{
    return box(QMessageBox::Information, QStringLiteral("Information"), text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtDialogs::questionNo(const QString& text)
{
    return box(QMessageBox::Information, QStringLiteral("Information"), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

Answer QtDialogs::yesNoCancel(const QString& text)
{
    switch (box(QMessageBox::Question, QStringLiteral("Bestätigung"), text,
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

void QtDialogs::warning(const QString& text)
{
    box(QMessageBox::Warning, QStringLiteral("Warnung"), text, QMessageBox::Ok);
}

void QtDialogs::error(const QString& text)
{
    box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok);
}

void QtDialogs::message(const QString& text)
{
    box(QMessageBox::NoIcon, appTitle(), text, QMessageBox::Ok);
}

// An input box is as narrow as its prompt; the window manager would then cut its title. Its
// layout sets its minimum size, so a strut in that layout keeps it as wide as the title.
static void fitTitle(QInputDialog& dlg, const QString& caption)
{
    dlg.minimumSizeHint(); // lays the box out
    if (QLayout* l = dlg.layout())
        l->addItem(new QSpacerItem(titleBarWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

// An input box; its text typed in VALUE, which it also starts with.
static bool askText(const QString& caption, const QString& prompt, QString* value, QLineEdit::EchoMode echo)
{
    QInputDialog dlg(parentWindow());
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextEchoMode(echo);
    dlg.setTextValue(*value);
    fitTitle(dlg, caption);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Abbrechen"));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    *value = dlg.textValue();
    return true;
}

bool QtDialogs::password(const QString& caption, const QString& prompt, QString* value)
{
    // A password box starts empty, whatever the caller held before.
    QString typed;
    if (!askText(caption, prompt, &typed, QLineEdit::Password))
        return false;
    *value = typed;
    return true;
}

bool QtDialogs::input(const QString& caption, const QString& prompt, QString* value)
{
    return askText(caption, prompt, value, QLineEdit::Normal);
}

QString QtDialogs::openFile(const QString& caption, const QString& dir, const QString& filter)
{
    return runFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, caption, dir, filter, nullptr);
}

QString QtDialogs::saveFile(const QString& caption, const QString& path, const QString& filter,
                            QString* selectedFilter)
{
    return runFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, caption, path, filter, selectedFilter);
}

QString QtDialogs::saveFileAsking(const QString& caption, const QString& path, const QString& filter)
{
    return runFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, caption, path, filter, nullptr,
                         QFileDialog::DontConfirmOverwrite);
}

QString QtDialogs::folder(const QString& caption, const QString& dir)
{
    return runFileDialog(QFileDialog::AcceptOpen, QFileDialog::Directory, caption, dir, QString(), nullptr);
}

// ---- test double

ScriptedDialogs::ScriptedDialogs()
{
    previous_ = setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    if (current() == this)
        setDialogs(previous_);
}

QStringList ScriptedDialogs::texts() const
{
    QStringList l;
    for (const auto& s : shown)
        l << s.text;
    return l;
}

QString ScriptedDialogs::kindName(Kind k)
{
    switch (k) {
    case Kind::Info: return QStringLiteral("info");
    case Kind::Question: return QStringLiteral("question");
    case Kind::YesNoCancel: return QStringLiteral("yesNoCancel");
    case Kind::Warning: return QStringLiteral("warning");
    case Kind::Error: return QStringLiteral("error");
    case Kind::Message: return QStringLiteral("message");
    case Kind::Input: return QStringLiteral("input");
    case Kind::OpenFile: return QStringLiteral("openFile");
    case Kind::SaveFile: return QStringLiteral("saveFile");
    case Kind::Folder: return QStringLiteral("folder");
    }
    return QStringLiteral("other");
}

QStringList ScriptedDialogs::texts(Kind k) const
{
    QStringList l;
    for (const auto& s : shown)
        if (s.kind == k)
            l << s.text;
    return l;
}

bool ScriptedDialogs::next(QVariant* a)
{
    if (answers.empty()) {
        ++unanswered;
        return false;
    }
    *a = answers.front();
    answers.pop_front();
    return true;
}

void ScriptedDialogs::record(Kind k, const QString& text, const QString& caption)
{
    shown.push_back({k, text, caption, askingWindow()});
}

void ScriptedDialogs::info(const QString& text) { record(Kind::Info, text); }
void ScriptedDialogs::warning(const QString& text) { record(Kind::Warning, text); }
void ScriptedDialogs::error(const QString& text) { record(Kind::Error, text); }
void ScriptedDialogs::message(const QString& text) { record(Kind::Message, text); }

bool ScriptedDialogs::question(const QString& text)
{
    record(Kind::Question, text);
    QVariant a;
    return next(&a) && a.toBool();
}

bool ScriptedDialogs::questionNo(const QString& text)
{
    const size_t at = shown.size();
    const bool yes = question(text);
    if (shown.size() > at)
        shown[at].defaultNo = true;
    return yes;
}

Answer ScriptedDialogs::yesNoCancel(const QString& text)
{
    record(Kind::YesNoCancel, text);
    QVariant a;
    if (!next(&a) || a.isNull())
        return Answer::Cancel;
    return a.toBool() ? Answer::Yes : Answer::No;
}

bool ScriptedDialogs::input(const QString& caption, const QString& prompt, QString* value)
{
    record(Kind::Input, prompt, caption);
    QVariant a;
    if (!next(&a) || a.isNull())
        return false;
    *value = a.toString();
    return true;
}

QString ScriptedDialogs::openFile(const QString& caption, const QString&, const QString&)
{
    record(Kind::OpenFile, caption, caption);
    QVariant a;
    return next(&a) ? a.toString() : QString();
}

QString ScriptedDialogs::saveFile(const QString& caption, const QString&, const QString& filter,
                                  QString* selectedFilter)
{
    record(Kind::SaveFile, caption, caption);
    QVariant a;
    if (!next(&a))
        return QString();
    QString path = a.toString();
    QString chosen = filter.section(QStringLiteral(";;"), 0, 0);
    if (a.typeId() == QMetaType::QStringList) {
        const QStringList l = a.toStringList();
        path = l.value(0);
        chosen = l.value(1);
    }
    if (selectedFilter && !path.isEmpty())
        *selectedFilter = chosen;
    return path;
}

QString ScriptedDialogs::saveFileAsking(const QString& caption, const QString& path, const QString& filter)
{
    const QString f = saveFile(caption, path, filter);
    shown.back().ownOverwriteQuestion = true;
    return f;
}

QString ScriptedDialogs::folder(const QString& caption, const QString&)
{
    record(Kind::Folder, caption, caption);
    QVariant a;
    return next(&a) ? a.toString() : QString();
}

} // namespace ui
