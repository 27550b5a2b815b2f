// Renaming and deleting the shown file, and showing its folder. They arrive
// with the file-management commands; until then their entries do nothing.
#include "photo/corvistawindow.h"

void CorvistaWindow::renameFile() {}

void CorvistaWindow::revealFile() {}

void CorvistaWindow::deleteFile() {}
