/*
 * Writes a file only its owner may read or write, and keeps a file that another library writes in
 * that same mode. On Windows the file goes through QFile and gets owner-only permissions once
 * closed, and keepPrivate does nothing. Elsewhere the old file is unlinked and a new one is
 * created exclusively with mode 0600, then written in a loop until every byte is down or a write
 * fails.
 */
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#ifdef Q_OS_WIN

namespace Platform {

PrivateFileResult writePrivateFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return PrivateFileResult::CannotOpen;
    // A short write or a failed flush makes the result WriteFailed, though the file stays on disk.
    const bool complete = file.write(contents) == contents.size() && file.flush();
    file.close();
    // The permissions are set whether or not the write completed.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return complete ? PrivateFileResult::Written : PrivateFileResult::WriteFailed;
}

void keepPrivate(const QString &) {}

} // namespace Platform

#else

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

PrivateFileResult writePrivateFile(const QString &path, const QByteArray &contents)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // Created fresh, never through a link: whatever stood at the path (a file of wider mode, a
    // link planted elsewhere) goes first, and a file that appears meanwhile fails the open.
    if (::unlink(nativePath.constData()) != 0 && errno != ENOENT)
        return PrivateFileResult::CannotOpen;
    // O_EXCL fails if anything, a link included, stands at the path by now, and O_NOFOLLOW refuses
    // a link as the last component; the 0600 mode can only be narrowed by the umask.
    const int fd =
        ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return PrivateFileResult::CannotOpen;
    // fchmod on the open descriptor sets exactly owner read and write, whatever the umask left.
    bool complete = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    qint64 written = 0;
    // write may take fewer bytes than asked, so each pass resumes at the offset reached: for 10
    // bytes, a first write of 4 is followed by one of the remaining 6 from offset 4.
    while (complete && written < contents.size()) {
        const ssize_t chunk =
            ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        // An interrupted write is simply retried.
        if (chunk < 0 && errno == EINTR)
            continue;
        // A zero or failed write ends the loop as a failure.
        complete = chunk > 0;
        written += complete ? chunk : 0;
    }
    // close runs first so the descriptor is always closed, and an error it reports also fails the
    // write.
    complete = ::close(fd) == 0 && complete;
    return complete ? PrivateFileResult::Written : PrivateFileResult::WriteFailed;
}

void keepPrivate(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is created where missing and then limited to its owner (0700).
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    const QByteArray nativePath = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its contents, and a missing one is created empty; a
    // link at the path makes the open fail and the function returns quietly.
    const int fd =
        ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::close(fd);
}

} // namespace Platform

#endif
