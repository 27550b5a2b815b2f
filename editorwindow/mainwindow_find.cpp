// Find and replace in the current document.
#include "editorwindow/mainwindow.h"

// Wired to the "Ricerca" menu but not built yet: both commands do nothing.

void MainWindow::findText()
{
}

void MainWindow::replaceText()
{
}
