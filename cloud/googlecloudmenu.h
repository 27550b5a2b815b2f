#pragma once

#include <QString>

#include <functional>

class QAction;
class QMainWindow;

// Installs the "&Cloud" menu into `window`'s menu bar, in front of the menu
// whose action is `before`, with the account widget beside it. The menu keeps
// the three providers for its whole life: the current document's path, a
// call that saves the current document (false stops the upload) and a call
// that opens a downloaded file given its local path.
void installGoogleDriveMenu(QMainWindow* window, QAction* before,
                            std::function<QString()> currentDocumentPath,
                            std::function<bool()> saveCurrentDocument,
                            std::function<bool(const QString&)> openFile);
