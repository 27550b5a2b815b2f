#include "editorwindow/mainwindow.h"

#include <QMenuBar>
#include <QTabWidget>

MainWindow::MainWindow(QWidget* parent, bool noInitialDocument)
    : QMainWindow(parent)
{
    tabs = new QTabWidget(this);

    setWindowTitle(tr("Corvala+"));
    resize(1000, 700);
    menuBar()->setNativeMenuBar(false);
    tabs->setDocumentMode(true);
    tabs->setTabsClosable(false);
    setCentralWidget(tabs);

    if (!noInitialDocument)
        newDocument();
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::dialogParent()
{
    return isVisible() ? this : nullptr;
}
