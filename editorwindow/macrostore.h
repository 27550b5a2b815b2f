#pragma once

// Keyboard macros as the settings store keeps them, and which key presses a
// recording takes. Pure functions: no settings, no widgets.
//
// "macros/entries" holds the compact JSON text of one object: each member is
// a macro name whose value is the array of its steps in replay order, each
// step {"key": int, "modifiers": int, "text": string}.

#include "editorwindow/mainwindow.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// The stored text as an object; anything that is not a JSON object (nothing
// stored, broken text, an array) reads as no macros.
QJsonObject parseMacroEntries(const QByteArray& stored);

// The compact JSON text of the object: no spaces, no line breaks.
QByteArray serializeMacroEntries(const QJsonObject& entries);

QJsonArray macroStepsToJson(const QList<MainWindow::MacroStep>& steps);

// Element by element; a missing or non-numeric key or modifiers reads as 0,
// a missing text as empty. Anything but an array gives no steps.
QList<MainWindow::MacroStep> macroStepsFromJson(const QJsonValue& value);

// The member names, sorted without regard to case.
QStringList sortedMacroNames(const QJsonObject& entries);

// Whether a recording takes a key press: not the play and record shortcuts
// (exactly Ctrl+Shift with P or R), not the repetitions of a held key, not an
// unknown key or a modifier key pressed alone.
bool recordsKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);
