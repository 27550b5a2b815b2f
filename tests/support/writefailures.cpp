/*
 * Makes writing fail on demand, so that tests can see how a save copes with it. FullDisk runs out
 * of room either on a small tmpfs stuffed with a filler file or through FileSizeLimit, which
 * lowers the size limit of the whole process; LockedFolder refuses new files, and SettingsFolder
 * moves where settings are stored. Each changes state outside itself and puts it back in its
 * destructor, so an object must live as long as the condition is needed.
 */
#include "tests/support/writefailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvala::test {

namespace {

constexpr const char* tmpfsOptions = "size=256k,mode=0700";
const QString fillerName = QStringLiteral(".filler");

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Sets or clears the immutable attribute of a folder; false when refused.
bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = false;
    // The flags are read first so that the folder's other attributes survive. Setting the
    // immutable one takes a privilege that ordinary users lack, and not every file system supports
    // it.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return;
    // A write past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with EFBIG instead.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit drops. The hard one stays, so the destructor can raise the limit again
    // without privileges.
    limit.rlim_cur = bytes;
    active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!active)
        std::signal(SIGXFSZ, savedHandler);
}

FileSizeLimit::~FileSizeLimit()
{
    if (!active)
        return;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit is lifted, so no write can meet the low limit with the old handler
    // in place.
    std::signal(SIGXFSZ, savedHandler);
}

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
    } else {
        // This only checks that the limit can be read; fill() applies it, so files can be prepared
        // at full size before.
        rlimit current{};
        if (::getrlimit(RLIMIT_FSIZE, &current) != 0)
            unavailable = QStringLiteral("cannot read the file-size limit: ") + systemMessage(errno);
    }
}

FullDisk::~FullDisk()
{
    release();
    // Runs before the folder member is destroyed and deletes the directory, which could not be
    // removed while mounted on. MNT_DETACH works even with files still open there.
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
        // Here room is the largest size a file may reach, not the free space left.
        sizeLimit = std::make_unique<FileSizeLimit>(rlim_t(room));
        if (!sizeLimit->isActive())
            sizeLimit.reset();
        return bool(sizeLimit);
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
    // Read before any other call can change errno; a loop ended by another error is not a full
    // disk.
    const bool full = errno == ENOSPC;
    const long page = sysconf(_SC_PAGESIZE);
    // tmpfs hands out whole pages, so room is rounded up: with 4096-byte pages, 5000 frees 8192
    // bytes and 0 frees none.
    const off_t freed = off_t((room + page - 1) / page * page);
    const bool ok = full && ::ftruncate(fd, written > freed ? written - freed : 0) == 0;
    ::close(fd);
    return ok;
}

void FullDisk::release()
{
    sizeLimit.reset();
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
    // The values follow the column order of addFullDiskColumns(). The returned row lets a caller
    // append values for columns added after those two.
    return QTest::newRow(name) << int(kind) << room;
}

void addFullDiskRows(qint64 tmpfsRoom, qint64 fileSizeLimitRoom)
{
    addFullDiskColumns();
    newFullDiskRow("tmpfs", FullDisk::Kind::Tmpfs, tmpfsRoom);
    newFullDiskRow("file size limit", FullDisk::Kind::FileSizeLimit, fileSizeLimitRoom);
}

// The settings file lies at base/organization/application.conf, so going up two levels gives the
// base folder that setPath() takes. The application names must be set by then.
SettingsFolder::SettingsFolder(const QString& folder)
    : original(QFileInfo(QFileInfo(QSettings().fileName()).absolutePath()).absolutePath())
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

SettingsFolder::~SettingsFolder()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, original);
}

LockedFolder::LockedFolder(const QString& folder)
    : path(folder)
{
    const QByteArray where = QFile::encodeName(path);
    struct stat info {};
    // The mask keeps the permission bits and drops the file type. A mode of 0755 becomes 0555
    // below.
    if (::stat(where.constData(), &info) == 0)
        originalMode = info.st_mode & 07777;
    ::chmod(where.constData(), originalMode & ~mode_t(0222));
    // Root passes over permission bits, so the result is tried out, and the immutable attribute is
    // used only if a file could still be created.
    if (!refusesNewFiles())
        immutable = setImmutable(path, true);
}

LockedFolder::~LockedFolder()
{
    // Cleared first, because an immutable folder refuses chmod.
    if (immutable)
        setImmutable(path, false);
    ::chmod(QFile::encodeName(path).constData(), originalMode);
}

bool LockedFolder::refusesNewFiles() const
{
    QFile probe(path + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.close();
    probe.remove();
    return false;
}

} // namespace corvala::test
