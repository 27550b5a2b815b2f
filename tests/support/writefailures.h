#pragma once

#include <QString>

#include <sys/resource.h>

namespace corvala::test {

// Makes a folder refuse new files for the whole process, even for root: its
// permissions are taken away and, where they do not count, the immutable
// attribute is set. Undone on destruction. Tests skip themselves when
// refusesNewFiles() is still false (a file system without the attribute).
class LockedFolder
{
public:
    explicit LockedFolder(const QString& path);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    bool refusesNewFiles() const;

private:
    QString path;
    bool immutable = false;
};

// Lets no file of this process grow beyond `bytes` while it lives: a write
// past it fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active = false;

private:
    rlimit saved {};
};

} // namespace corvala::test
