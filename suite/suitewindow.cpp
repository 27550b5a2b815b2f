// The suite window's frame: construction by mode, destruction.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"
#include "cloud/googlecloudmenu.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>

QString suiteApplicationName(SuiteMode mode)
{
    switch (mode) {
    case SuiteMode::Ideaweb: return QStringLiteral("Corvala+ Ideaweb");
    case SuiteMode::Zuzadivovero: return QStringLiteral("Corvala+ Zuzadivovero");
    case SuiteMode::Math: return QStringLiteral("Corvala+ Math");
    }
    return QString();
}

QString suiteRecentFileLabel(SuiteMode mode)
{
    switch (mode) {
    case SuiteMode::Ideaweb: return QStringLiteral("Ideaweb");
    case SuiteMode::Zuzadivovero: return QStringLiteral("Zuzadivovero");
    case SuiteMode::Math: return QStringLiteral("Math");
    }
    return QString();
}

SuiteWindow::SuiteWindow(SuiteMode suiteMode, QWidget* parent)
    : QMainWindow(parent)
    , mode(int(suiteMode))
{
    tabWidget = new QTabWidget(this);
    paperSizeCombo = new QComboBox(this);
    paperSizeCombo->setObjectName(QStringLiteral("paperSizeCombo"));
    statusLabel = new QLabel(this);
    setWindowTitle(suiteApplicationName(suiteMode));
    resize(1100, 780);

    menuBar()->setNativeMenuBar(false);
    tabWidget->setDocumentMode(true);
    tabWidget->setTabsClosable(suiteMode != SuiteMode::Zuzadivovero);
    setCentralWidget(tabWidget);

    if (suiteMode == SuiteMode::Zuzadivovero) {
        dictation = new DictationController(this);
        recorder = new RecordingController(this);
        dictationOverlay = new DictationOverlay(tabWidget);
        tabWidget->installEventFilter(this);
    }

    // Menus, in menu-bar order; the Cloud menu goes in front of the window
    // list, the PDF menu after it, and the help menu is moved last below.
    buildMenus();
    buildToolsMenu();
    windowMenu = menuBar()->addMenu(tr("&Finestra"));
    windowMenu->setObjectName(QStringLiteral("suiteWindowMenu"));
    installGoogleDriveMenu(
        this, windowMenu->menuAction(),
        [this] { return pathFor(tabWidget->currentIndex()); },
        [this] { return save(tabWidget->currentIndex(), false); },
        [this](const QString& path) { return openFile(path); });
    if (suiteMode == SuiteMode::Zuzadivovero)
        setupPdfTools();
    helpMenu = menuBar()->addMenu(tr("?"));
    helpMenu->setObjectName(QStringLiteral("suiteHelpMenu"));
    QAction* aboutAction = helpMenu->addAction(tr("Informazioni su %1").arg(suiteApplicationName(suiteMode)));
    aboutAction->setObjectName(QStringLiteral("suiteAboutAction"));
    connect(aboutAction, &QAction::triggered, this, [this] { showAbout(); });

    buildToolBars();
    if (suiteMode == SuiteMode::Ideaweb) {
        buildMindControls();
        buildShapesDock();
    } else {
        buildTextToolBar();
        if (suiteMode == SuiteMode::Zuzadivovero)
            setupZuzadivoveroTools(fileMenu, editMenu, formatMenu, toolsMenu, textToolBar);
    }

    statusLabel->setContentsMargins(10, 0, 10, 0);
    statusBar()->addWidget(statusLabel, 1);

    connectCommands();

    menuBar()->removeAction(helpMenu->menuAction());
    menuBar()->addAction(helpMenu->menuAction());

    newDocument();
}

SuiteWindow::~SuiteWindow()
{
    // The controllers first lose every way back into the window, then stop:
    // a controller that reports while it stops must not reach a window that
    // is half gone.
    if (dictation) {
        dictation->setCallbacks({}, {}, {}, {}, {});
        dictation->stop();
    }
    if (recorder) {
        recorder->onRecordingChanged = nullptr;
        recorder->onLevels = nullptr;
        recorder->onError = nullptr;
        recorder->stop();
    }
    tabWidget->removeEventFilter(this);
    // The base class destroys the children afterwards, and some of them
    // signal on the way (the tab widget reports every tab it loses, scenes
    // report their last changes): nothing of that may reach this window.
    const QList<QObject*> descendants = findChildren<QObject*>();
    for (QObject* object : descendants)
        QObject::disconnect(object, nullptr, this, nullptr);
    dictationTarget.clear();
    recordingTarget.clear();
}

bool SuiteWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabWidget && dictationOverlay
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeDictationOverlay();
    return QMainWindow::eventFilter(watched, event);
}
