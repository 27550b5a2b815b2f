#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <sys/resource.h>
#include <sys/types.h>

namespace corvala::test {

// Lets no file of this process grow beyond `bytes` while it lives: a write
// past it fails with EFBIG as on a full disk (SIGXFSZ is ignored meanwhile).
// The limit holds for every file the process writes: tests write only what
// they test while it lives. The limit and the signal's handler come back on
// destruction.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set.
    bool isActive() const { return active; }

private:
    bool active = false;
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
};

// A folder where writing runs out of room the way it does on a full disk.
//
// Tmpfs: a small tmpfs mounted on a private folder and filled up, so writes
// fail with ENOSPC (needs root, or the right to mount). FileSizeLimit: a
// FileSizeLimit of the room, so a write past it fails with EFBIG in any
// folder.
class FullDisk
{
public:
    enum class Kind { Tmpfs, FileSizeLimit };

    // `room`: what fill() leaves, in bytes (a page at most more on tmpfs).
    FullDisk(Kind kind, qint64 room);
    ~FullDisk(); // releases, then unmounts
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // False, with the reason, when this kind cannot be had here.
    bool isAvailable() const { return unavailable.isEmpty(); }
    QString unavailableReason() const { return unavailable; }

    // The folder to put the files in.
    QString path() const;
    // Uses up all but the room; false when the folder could not be filled.
    bool fill();
    // Gives the room back.
    void release();
    // The system's words for running out of room.
    QString noRoomMessage() const;

private:
    Kind kind;
    qint64 room;
    QString unavailable;
    std::unique_ptr<QTemporaryDir> folder;
    bool mounted = false;
    std::unique_ptr<FileSizeLimit> sizeLimit;
};

// Data-driven tests over full disks: the columns "fullDiskKind" and
// "fullDiskRoom", then a row per kind of full disk with the room each leaves.
void addFullDiskColumns();
QTestData& newFullDiskRow(const char* name, FullDisk::Kind kind, qint64 room);
void addFullDiskRows(qint64 tmpfsRoom, qint64 fileSizeLimitRoom);

// Points the settings store (a default-constructed QSettings) at another
// folder while it lives, for instance a FullDisk's.
class SettingsFolder
{
public:
    explicit SettingsFolder(const QString& folder);
    ~SettingsFolder();
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

private:
    QString original;
};

// Makes a folder refuse new files for the whole process, even for root: its
// write permissions are taken away and, where they do not count, the
// immutable attribute is set. Undone on destruction, the folder's own mode
// restored. Tests skip themselves when refusesNewFiles() is still false (a
// file system without the attribute).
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
    mode_t originalMode = 0755;
    bool immutable = false;
};

} // namespace corvala::test

// In a test fed by the rows above: declares `disk`, the row's full disk, not
// yet filled; skips the row, saying why, when its kind cannot be had here.
#define CORVALA_FULL_DISK_OF_ROW(disk)                                                          \
    QFETCH(int, fullDiskKind);                                                                  \
    QFETCH(qint64, fullDiskRoom);                                                               \
    corvala::test::FullDisk disk(corvala::test::FullDisk::Kind(fullDiskKind), fullDiskRoom);    \
    if (!disk.isAvailable())                                                                    \
        QSKIP(qPrintable(disk.unavailableReason()))
