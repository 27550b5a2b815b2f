// Keyboard macros: recording key presses through the event filter, replaying,
// storing them in the settings and managing the stored ones.
#include "editorwindow/mainwindow.h"

#include <QEvent>
#include <QTabWidget>

// Wired to the "Macro" menu but not built yet: the commands do nothing, no
// macro is recorded, and loading finds none.

void MainWindow::startMacroRecording()
{
}

void MainWindow::stopMacroRecording()
{
}

void MainWindow::playMacro(const QList<MacroStep>& steps, int times)
{
    Q_UNUSED(steps);
    Q_UNUSED(times);
}

void MainWindow::playRecordedMacroRepeatedly()
{
}

QList<MainWindow::MacroStep> MainWindow::loadMacro(const QString& name) const
{
    Q_UNUSED(name);
    return {};
}

void MainWindow::storeMacro(const QString& name, const QList<MacroStep>& steps)
{
    Q_UNUSED(name);
    Q_UNUSED(steps);
}

void MainWindow::saveRecordedMacro()
{
}

void MainWindow::refreshSavedMacros()
{
}

void MainWindow::manageMacros()
{
}

// Watches the tab widget and every editor; never consumes an event.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabs && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        placeDictationOverlay();
    return QMainWindow::eventFilter(watched, event);
}
