#pragma once

#include <QString>

class QSettings;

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
