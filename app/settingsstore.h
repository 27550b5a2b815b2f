#pragma once

#include <QLockFile>
#include <QString>

class QSettings;

// Held around every read-modify-write of a value that running instances of
// the suite share in the settings store (the recent list, the keyboard
// macros): a lock file beside the settings file, so that two instances take
// turns and neither writes back a value read before the other's change. Read
// the settings only once the lock is held. A lock that cannot be had in time
// (a store in a folder that cannot be written) does not stop the work.
class SettingsChangeLock
{
public:
    SettingsChangeLock();
    SettingsChangeLock(const SettingsChangeLock&) = delete;
    SettingsChangeLock& operator=(const SettingsChangeLock&) = delete;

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
