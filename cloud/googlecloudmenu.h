#pragma once

#include <QString>

#include <functional>

class QAction;
class QMainWindow;

// Installs the "&Cloud" menu into `window`'s menu bar, in front of the menu
// whose action is `before` (appended when null), adds opening from and saving
// to Drive at the end of the bar's first menu, and puts the account badge in
// the bar's top-right corner. Every window that installs it follows the one
// GoogleDriveClient. The menu keeps the three providers for its whole life:
// the current document's path (empty when it was never saved to disk), a
// call that saves the current document (false stops the upload) and a call
// that opens a downloaded file given its local path (false: not opened).
void installGoogleDriveMenu(QMainWindow* window, QAction* before,
                            std::function<QString()> currentDocumentPath,
                            std::function<bool()> saveCurrentDocument,
                            std::function<bool(const QString&)> openFile);
