#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <sys/resource.h>

namespace corvala::test {

// A folder where writing runs out of room the way it does on a full disk.
//
// Tmpfs: a small tmpfs mounted on a private folder and filled up, so writes
// fail with ENOSPC (needs root, or the right to mount). FileSizeLimit: the
// process's file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored), so a write past
// the limit fails with EFBIG in any folder. While a file-size limit holds, it
// holds for every file the process writes: tests write only what they test
// until release().
class FullDisk
{
public:
    enum class Kind { Tmpfs, FileSizeLimit };

    explicit FullDisk(Kind kind);
    ~FullDisk(); // releases, then unmounts
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // False, with the reason, when this kind cannot be had here.
    bool isAvailable() const { return unavailable.isEmpty(); }
    QString unavailableReason() const { return unavailable; }

    // The folder to put the files in.
    QString path() const;
    // Leaves room for about `room` more bytes (a page at most more on tmpfs);
    // false when the folder could not be filled.
    bool fill(qint64 room = 0);
    // Gives the room back.
    void release();
    // The system's words for running out of room.
    QString noRoomMessage() const;

private:
    Kind kind;
    QString unavailable;
    std::unique_ptr<QTemporaryDir> folder;
    bool mounted = false;
    bool limited = false;
    rlimit savedLimit{};
    void (*savedHandler)(int) = nullptr;
};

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

} // namespace corvala::test
