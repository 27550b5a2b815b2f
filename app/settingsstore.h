#pragma once

#include <QLockFile>
#include <QString>

class QSettings;

// How old a settings change lock must be before another instance takes it
// for one left behind (by a program that crashed or hangs) and breaks it. A
// live holder keeps it only for one read-modify-write.
constexpr int settingsChangeLockStaleMs = 10000;

// Held around every read-modify-write of a value that running instances of
// the suite share in the settings store (the recent list, the keyboard
// macros): a lock file beside the settings file, so that two instances take
// turns and neither writes back a value read before the other's change. Read
// the settings only once the lock is held.
class SettingsChangeLock
{
public:
    // Tries for two seconds; a lock that cannot be had in time (a store in
    // a folder that cannot be written) does not stop the work. For stores
    // written in the background (the recent list).
    SettingsChangeLock();
    // Waits up to `waitMs` for the lock, trying again every few milliseconds
    // so that it takes its turn among instances that keep taking it; a lock
    // older than settingsChangeLockStaleMs is broken on the way. Whoever
    // writes only with the lock asks isLocked() first.
    explicit SettingsChangeLock(int waitMs);
    SettingsChangeLock(const SettingsChangeLock&) = delete;
    SettingsChangeLock& operator=(const SettingsChangeLock&) = delete;

    bool isLocked() const { return lock.isLocked(); }
    // Why the lock was not had: QLockFile::LockFailedError while another
    // instance held it all the time, another error when the lock file
    // cannot be made at all (a folder that cannot be written).
    QLockFile::LockError error() const { return lock.error(); }

private:
    QLockFile lock; // released when destroyed
};

// Writes what `settings` holds to the settings file now and checks that it
// got there. False when it did not (a full disk, a file or folder that cannot
// be written): what was set is then lost at the end of the run.
bool syncSettings(QSettings& settings);

// The message told when the settings file `fileName` cannot be written.
QString settingsNotSavedMessage(const QString& fileName);

// Tells the user that settings cannot be saved, once per run: a warning box
// over the active window at the next turn of the event loop. For stores that
// are written in the background (the recent list); a command the user gave
// reports its own failure.
void reportSettingsNotSaved(const QString& fileName);
