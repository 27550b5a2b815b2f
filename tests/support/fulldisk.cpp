/*
 * Makes writes fail for lack of room, on a small filled tmpfs or under a lowered file-size limit,
 * and supplies test-data rows for both. The constructor prepares the folder and notes why a kind
 * is unavailable; fill() takes the room away, and release() or the destructor gives it back. A
 * separate scope object redirects the settings store for its lifetime.
 */
#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace corvala::test {

namespace {

constexpr const char* tmpfsOptions = "size=256k,mode=0700";
const QString fillerName = QStringLiteral(".filler");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FullDisk::FullDisk(Kind kind, qint64 room)
    : kind(kind)
    , room(room)
    , folder(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvala-full-XXXXXX")))
{
    if (!folder->isValid()) {
        unavailable = QStringLiteral("no temporary folder: ") + folder->errorString();
        return;
    }
    if (kind == Kind::Tmpfs) {
        const QByteArray where = QFile::encodeName(folder->path());
        if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, tmpfsOptions) != 0) {
            unavailable = QStringLiteral("cannot mount a tmpfs (needs root): ") + systemMessage(errno);
            return;
        }
        mounted = true;
    } else if (getrlimit(RLIMIT_FSIZE, &savedLimit) != 0) {
        unavailable = QStringLiteral("cannot read the file-size limit: ") + systemMessage(errno);
    }
}

FullDisk::~FullDisk()
{
    // The folder member is destroyed after this body, so the mount is detached by then. MNT_DETACH
    // works even while files in it are open.
    release();
    if (mounted)
        ::umount2(QFile::encodeName(folder->path()).constData(), MNT_DETACH);
}

QString FullDisk::path() const
{
    return folder->path();
}

bool FullDisk::fill()
{
    if (!isAvailable())
        return false;
    if (kind == Kind::FileSizeLimit) {
        rlimit limit = savedLimit;
        limit.rlim_cur = rlim_t(room);
        // By default SIGXFSZ ends the process; ignored, it lets write() fail with EFBIG. Only the
        // soft limit is lowered, so it can be raised again without privileges.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            std::signal(SIGXFSZ, savedHandler);
            return false;
        }
        limited = true;
        return true;
    }

    const QByteArray filler = QFile::encodeName(folder->filePath(fillerName));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    off_t written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n <= 0)
            break;
        written += n;
    }
    const bool full = errno == ENOSPC;
    const long page = sysconf(_SC_PAGESIZE);
    // Rounded up to whole pages, the unit in which tmpfs hands out space. With 4096-byte pages, a
    // room of 5000 frees 8192, so a filler of 262144 bytes shrinks to 253952.
    const off_t freed = off_t((room + page - 1) / page * page);
    const bool ok = full && ::ftruncate(fd, written > freed ? written - freed : 0) == 0;
    ::close(fd);
    return ok;
}

void FullDisk::release()
{
    if (limited) {
        // The limit goes back before the handler, so the default signal action cannot strike while
        // the low limit holds.
        setrlimit(RLIMIT_FSIZE, &savedLimit);
        std::signal(SIGXFSZ, savedHandler);
        limited = false;
    }
    if (mounted)
        QFile::remove(folder->filePath(fillerName));
}

QString FullDisk::noRoomMessage() const
{
    return systemMessage(kind == Kind::Tmpfs ? ENOSPC : EFBIG);
}

void addFullDiskColumns()
{
    QTest::addColumn<int>("fullDiskKind");
    QTest::addColumn<qint64>("fullDiskRoom");
}

QTestData& newFullDiskRow(const char* name, FullDisk::Kind kind, qint64 room)
{
    // Values must match the columns in order and type, hence the int cast. The returned row lets a
    // caller stream values for further columns.
    return QTest::newRow(name) << int(kind) << room;
}

void addFullDiskRows(qint64 tmpfsRoom, qint64 fileSizeLimitRoom)
{
    addFullDiskColumns();
    newFullDiskRow("tmpfs", FullDisk::Kind::Tmpfs, tmpfsRoom);
    newFullDiskRow("file size limit", FullDisk::Kind::FileSizeLimit, fileSizeLimitRoom);
}

// Two steps up from the settings file: /base/Org/App.conf gives /base. This is read before
// setPath() changes where later QSettings objects look.
SettingsFolder::SettingsFolder(const QString& folder)
    : original(QFileInfo(QFileInfo(QSettings().fileName()).absolutePath()).absolutePath())
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

SettingsFolder::~SettingsFolder()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, original);
}

} // namespace corvala::test
