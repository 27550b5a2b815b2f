// OpenPGP encryption, decryption and keys through the gpg program.
#include "editorwindow/mainwindow.h"

// Wired to the tool bar and the "OpenPGP" menu but not built yet: the
// commands do nothing, and no key is reported as created or imported.

void MainWindow::selectGpgExecutable()
{
}

void MainWindow::encryptCurrentDocument()
{
}

void MainWindow::decryptCurrentDocument()
{
}

bool MainWindow::createPgpKeyPair()
{
    return false;
}

bool MainWindow::importPgpKey()
{
    return false;
}
