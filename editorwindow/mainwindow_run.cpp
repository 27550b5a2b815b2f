// Running the current document through its compiler or interpreter.
#include "editorwindow/mainwindow.h"

#include <QUrl>

// Wired to the "Esegui" menu but not built yet: nothing is started, and no
// tool is found.

void MainWindow::runCurrentDocument(bool askArguments)
{
    Q_UNUSED(askArguments);
}

void MainWindow::stopRunningProgram()
{
}

QString MainWindow::resolveRunTool(const QString& toolId, const QStringList& candidates) const
{
    Q_UNUSED(toolId);
    Q_UNUSED(candidates);
    return QString();
}

void MainWindow::showMissingRunTool(const QString& toolId, const QString& displayName, const QUrl& downloadUrl)
{
    Q_UNUSED(toolId);
    Q_UNUSED(displayName);
    Q_UNUSED(downloadUrl);
}

void MainWindow::chooseRunTool()
{
}
