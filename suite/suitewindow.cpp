// The suite window's frame: construction by mode.
#include "suite/suitewindow.h"

#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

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

    buildToolBars();

    statusLabel->setContentsMargins(10, 0, 10, 0);
    statusBar()->addWidget(statusLabel, 1);

    connect(tabWidget, &QTabWidget::currentChanged, this, [this] { updateStatus(); });

    newDocument();
}

SuiteWindow::~SuiteWindow() = default;

void SuiteWindow::buildToolBars()
{
    QToolBar* mainToolBar = addToolBar(tr("Strumenti principali"));
    mainToolBar->setMovable(false);
    mainToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mainToolBar->setIconSize(QSize(24, 24));
    if (suiteMode() == SuiteMode::Zuzadivovero)
        mainToolBar->setObjectName(QStringLiteral("impDocumentToolbar"));

    QToolBar* paperToolBar = mainToolBar;
    if (suiteMode() == SuiteMode::Zuzadivovero) {
        paperToolBar = addToolBar(tr("Pagina"));
        paperToolBar->setObjectName(QStringLiteral("impPageToolbar"));
        paperToolBar->setMovable(false);
        paperToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        paperToolBar->setIconSize(QSize(24, 24));
    }
    paperSizeCombo->addItem(QStringLiteral("A4"));
    paperSizeCombo->addItem(QStringLiteral("A3"));
    paperSizeCombo->setToolTip(tr("Formato pagina"));
    paperSizeCombo->setEnabled(suiteMode() != SuiteMode::Math);
    paperToolBar->addSeparator();
    paperToolBar->addWidget(paperSizeCombo);
}
