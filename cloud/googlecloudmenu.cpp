#include "googlecloudmenu.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// The Drive client is not wired yet: the menu is in place with every command
// disabled, so nothing pretends to reach an account.
void installGoogleDriveMenu(QMainWindow* window, QAction* before,
                            std::function<QString()> currentDocumentPath,
                            std::function<bool()> saveCurrentDocument,
                            std::function<bool(const QString&)> openFile)
{
    Q_UNUSED(currentDocumentPath);
    Q_UNUSED(saveCurrentDocument);
    Q_UNUSED(openFile);
    if (!window)
        return;
    auto* menu = new QMenu(QMainWindow::tr("&Cloud"), window);
    menu->setObjectName(QStringLiteral("googleDriveMenu"));
    const char* texts[] = {"Collega Google Drive…", "Apri da Google Drive…",
                           "Salva su Google Drive", "Sincronizza documento", nullptr,
                           "Configura credenziali OAuth…", "Disconnetti Google Drive"};
    for (const char* text : texts) {
        if (!text) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QMainWindow::tr(text));
        action->setEnabled(false);
    }
    window->menuBar()->insertMenu(before, menu);
    auto* account = new QLabel(QMainWindow::tr("Google Drive non collegato"), window->menuBar());
    account->setObjectName(QStringLiteral("googleDriveAccountWidget"));
    window->menuBar()->setCornerWidget(account, Qt::TopRightCorner);
}
