#pragma once
// The database locks of this process, seen from outside, and file dialogs that close
// themselves once they have listed their folder.
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// True when this process holds a POSIX lock on FILE. Asked from a child process: F_GETLK
// never reports the asking process's own locks, and the child's open and close of the file
// cannot touch ours.
inline bool lockHeld(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    const pid_t me = getpid();
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child == 0) {
        char held = 0;
        const int fd = open(path.constData(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd >= 0 && fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid == me)
            held = 1;
        (void)!write(fds[1], &held, 1);
        _exit(0);
    }
    close(fds[1]);
    char held = 0;
    if (child < 0 || read(fds[0], &held, 1) != 1)
        held = 0;
    close(fds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return held == 1;
}

// What a file dialog showed of its folder before it closed itself.
struct DialogSeen {
    bool shown = false;
    QStringList names; // entries of the folder the dialog's views list
};

// Closes the next file dialog once its file model has read FOLDER (its types and icons
// included), noting what its views list. Call before the code that opens the dialog.
inline void closeFileDialogWhenListed(const QString& folder, DialogSeen* seen)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    auto* loaded = new bool(false);
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* model = dlg ? dlg->findChild<QFileSystemModel*>() : nullptr;
        const bool gaveUp = clock->elapsed() > 15000;
        if (!model && !gaveUp)
            return;
        if (model && !seen->shown) {
            seen->shown = true;
            clock->restart();
            QObject::connect(model, &QFileSystemModel::directoryLoaded, model, [=](const QString& path) {
                if (QDir(path) == QDir(folder))
                    *loaded = true;
            });
        }
        // The gatherer may have finished before we listened: give it a second then.
        if (model && !*loaded && clock->elapsed() < 1000 && !gaveUp)
            return;
        if (model) {
            const QModelIndex root = model->index(folder);
            QAbstractProxyModel* proxy = dlg->proxyModel();
            for (int r = 0; r < model->rowCount(root); ++r) {
                const QModelIndex i = model->index(r, 0, root);
                if (!proxy || proxy->mapFromSource(i).isValid())
                    seen->names << model->fileName(i);
            }
        }
        if (dlg)
            dlg->reject();
        timer->stop();
        timer->deleteLater();
        delete clock;
        delete loaded;
    });
    timer->start(25);
}

} // namespace testsupport
