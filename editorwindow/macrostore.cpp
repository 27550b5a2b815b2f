/*
 * Converts keyboard macros to JSON text and back, orders their names and filters key presses.
 * Loading goes through parseMacroEntries, then macroStepsFromJson on one member; storing runs
 * macroStepsToJson, then serializeMacroEntries. Nothing here keeps state or reports errors:
 * unusable input becomes empty or zero values.
 */
#include "editorwindow/macrostore.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

QJsonObject parseMacroEntries(const QByteArray& stored)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

QByteArray serializeMacroEntries(const QJsonObject& entries)
{
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

QJsonArray macroStepsToJson(const QList<MainWindow::MacroStep>& steps)
{
    QJsonArray array;
    for (const MainWindow::MacroStep& step : steps) {
        // Members are written in name order: key, modifiers, text.
        QJsonObject object;
        object.insert(QStringLiteral("key"), step.key);
        object.insert(QStringLiteral("modifiers"), step.modifiers);
        object.insert(QStringLiteral("text"), step.text);
        array.append(object);
    }
    return array;
}

QList<MainWindow::MacroStep> macroStepsFromJson(const QJsonValue& value)
{
    QList<MainWindow::MacroStep> steps;
    const QJsonArray array = value.toArray();
    steps.reserve(array.size());
    for (const QJsonValue& element : array) {
        // An element that is not an object still yields a step, with key 0 and empty text, so the
        // step count matches the array.
        const QJsonObject object = element.toObject();
        MainWindow::MacroStep step;
        step.key = object.value(QStringLiteral("key")).toInt();
        step.modifiers = object.value(QStringLiteral("modifiers")).toInt();
        step.text = object.value(QStringLiteral("text")).toString();
        steps.append(step);
    }
    return steps;
}

QStringList sortedMacroNames(const QJsonObject& entries)
{
    QStringList names = entries.keys();
    // keys() comes in case-sensitive order and the stable sort keeps it among equals: Alpha, Zeta,
    // alpha becomes Alpha, alpha, Zeta.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

bool recordsKeyPress(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    if (autoRepeat)
        return false;
    // The test is for equality, so Ctrl+Shift+Alt+P passes it and is recorded.
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && (key == Qt::Key_P || key == Qt::Key_R))
        return false;
    // For Shift+A only the press of A is taken, its modifiers carrying the Shift.
    switch (key) {
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        return false;
    default:
        return true;
    }
}
