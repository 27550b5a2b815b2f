// The hash and password generators of the "Strumenti" menu.
#include "editorwindow/mainwindow.h"

// Wired to the "Strumenti" menu but not built yet: neither dialog opens.

void MainWindow::showHashGenerator()
{
}

void MainWindow::showPasswordGenerator()
{
}
