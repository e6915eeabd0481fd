#include "NewFile.h"

#include "Terminal.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

NewFile::NewFile(const QString &path) : m_path(path) { }

NewFile::~NewFile()
{
    // Unnamed until published: closing it is all it takes to leave nothing.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NewFile::open(QString &fault)
{
    const QString shown = Terminal::printable(m_path);
    const QFileInfo info(m_path);
    if (info.exists() || info.isSymLink()) {
        fault = QStringLiteral("%1 exists; nothing was written").arg(shown);
        return false;
    }
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            fault = QStringLiteral("cannot create %1: its folder's file system cannot hold an unnamed file until it "
                                   "is complete; write it to a local folder, or to - and redirect the output")
                        .arg(shown);
        else
            fault = QStringLiteral("cannot create %1: %2").arg(shown, systemError());
        return false;
    }
    // The mode asked for above is narrowed by the umask only; say it once more for clarity.
    ::fchmod(m_fd, 0600);
    return true;
}

QString NewFile::openFileName() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

bool NewFile::publish(QString &fault)
{
    const QString shown = Terminal::printable(m_path);
    if (::fsync(m_fd) != 0) {
        fault = QStringLiteral("cannot write %1: %2").arg(shown, systemError());
        return false;
    }
    const QByteArray target = QFile::encodeName(m_path);
    // By the descriptor: AT_EMPTY_PATH needs a capability, the /proc name of the descriptor
    // does not. Either way the file linked is the one written, and an existing name is kept.
    int linked = ::linkat(m_fd, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH);
    if (linked != 0 && errno != EEXIST) {
        const QByteArray self = QFile::encodeName(openFileName());
        linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW);
    }
    if (linked != 0) {
        fault = errno == EEXIST
            ? QStringLiteral("%1 appeared meanwhile; it was left as it is and nothing was written").arg(shown)
            : QStringLiteral("cannot create %1: %2").arg(shown, systemError());
        return false;
    }
    // The new name on the disk too.
    const int folder
        = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
