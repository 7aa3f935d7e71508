#pragma once
// A really full disk: WORK runs in a child process in which FOLDER is a fresh tmpfs of a few
// kilobytes, mounted in a mount namespace of the child's own (with a user namespace of its
// own when not root), so nothing outside the child sees it. Gives the text WORK returned, or
// nothing when the system allows no such mount (the caller then skips).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline std::optional<QString> onTinyDisk(const QString& folder, const char* size,
                                         const std::function<QString()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        const auto put = [](const char* path, const QByteArray& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        bool ok = ::unshare(CLONE_NEWNS) == 0;
        if (!ok)
            ok = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && put("/proc/self/setgroups", "deny")
                 && put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
                 && put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
        // Private first, so that the mount never reaches the namespace the tests run in.
        ok = ok && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
             && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                        (QByteArray("size=") + size).constData())
                    == 0;
        const QByteArray out = ok ? "1" + work().toUtf8() : QByteArray("0");
        const bool sent = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, int(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got.startsWith('1'))
        return std::nullopt;
    return QString::fromUtf8(got.mid(1));
}

} // namespace testsupport
