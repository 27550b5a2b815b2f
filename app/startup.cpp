#include "app/startup.h"

#include "app/svgpixmap.h"

#include "app/localization.h"
#include "app/welcomewindow.h"
#include "resources/resources.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoopLocker>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSplashScreen>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

// Every splash of the suite: stays on top and ignores clicks, so it shows
// for its whole time (the base class would hide on a click).
class CorvSplashScreen : public QSplashScreen
{
public:
    explicit CorvSplashScreen(const QPixmap& pixmap)
        : QSplashScreen(pixmap, Qt::WindowStaysOnTopHint)
    {
    }
    ~CorvSplashScreen() override = default;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
};

const QSize SplashSize(900, 500);

} // namespace

int applicationIndexForLabel(const QString& label)
{
    static const QString names[] = {
        QStringLiteral("Ideaweb"), QStringLiteral("Zuzadivovero"), QStringLiteral("Math"), QStringLiteral("Corvista"),
    };
    for (int i = 0; i < 4; ++i) {
        if (label.contains(names[i], Qt::CaseInsensitive))
            return i + 1;
    }
    return 0;
}

QString splashResource(int index)
{
    switch (index) {
    case 1: return QStringLiteral(":/brand/splash-ideaweb.svg");
    case 2: return QStringLiteral(":/brand/splash-zuzadivovero.svg");
    case 3: return QStringLiteral(":/brand/splash-math.svg");
    case 4: return QStringLiteral(":/brand/splash-corvista.svg");
    default: return QStringLiteral(":/brand/splash.svg");
    }
}

QPixmap renderImage(const QString& resource, const QSize& size)
{
    return renderSvgPixmap(resource, size, 1.0);
}

SuiteStartup::SuiteStartup(SuiteWindowFactory windows, StartupDelays delays)
    : windows(std::move(windows))
    , delays(delays)
{
}

SuiteStartup::~SuiteStartup()
{
    // Launcher, text editor window, start splash, translator: the reverse of
    // their creation.
    welcome.reset();
    editor.reset();
    splash.reset();
    qtTranslator.reset();
    translator.reset();
}

WelcomeWindow* SuiteStartup::launcher() const { return welcome.get(); }
QWidget* SuiteStartup::editorWindow() const { return editor.get(); }
QSplashScreen* SuiteStartup::startSplash() const { return splash.get(); }

void SuiteStartup::start()
{
    translator = std::make_unique<CorvTranslator>();
    if (suiteLanguage() == QLatin1String("en")) {
        QCoreApplication::installTranslator(translator.get());
    } else {
        // The suite's own texts are Italian already; Qt's standard buttons and
        // dialogs get their Italian from Qt's catalogue, when it is installed.
        qtTranslator = std::make_unique<QTranslator>();
        if (loadQtItalianCatalogue(*qtTranslator))
            QCoreApplication::installTranslator(qtTranslator.get());
        else
            qtTranslator.reset();
    }

    QApplication::setWindowIcon(QIcon(renderImage(QStringLiteral(":/brand/logo.svg"), QSize(256, 256))));

    splash = std::make_unique<CorvSplashScreen>(renderImage(splashResource(0), SplashSize));
    splash->show();
    QCoreApplication::processEvents();

    QElapsedTimer elapsed;
    elapsed.start();

    editor.reset(windows.createEditorWindow());
    welcome = std::make_unique<WelcomeWindow>();

    welcome->setHandlers([this] { newDocument(); }, [this](const QString& path) { return openFile(path); });
    welcome->setSuiteHandler([this](int index) { openApplication(index); });
    welcome->setRecentFileHandler(
        [this](const QString& path, const QString& application) { return openRecentFile(path, application); });

    const qint64 remaining = qint64(delays.startSplashMs) - elapsed.elapsed();
    const int delay = int(qBound<qint64>(0, remaining, qint64(std::numeric_limits<int>::max())));
    WelcomeWindow* launcherWindow = welcome.get();
    QSplashScreen* startSplashScreen = splash.get();
    QTimer::singleShot(delay, launcherWindow, [launcherWindow, startSplashScreen] {
        launcherWindow->refreshRecentFiles();
        launcherWindow->show();
        startSplashScreen->finish(launcherWindow);
    });
}

void SuiteStartup::launchWithSplash(int index, std::function<void()> opener)
{
    QPointer<WelcomeWindow> launcherWindow = welcome.get();
    if (launcherWindow)
        launcherWindow->setEnabled(false);

    // What is left to do once the splash goes, run once: when its time is
    // up, or as soon as it is closed before that (Alt+F4, the window
    // manager). The launcher is never left disabled.
    struct Launch
    {
        QPointer<WelcomeWindow> launcher;
        std::function<void()> opener;
        // The launcher can still be closed (hidden) during the splash; then
        // the splash closing would be the last window closing, and the
        // application would quit before the chosen window opens. The lock
        // keeps it running until the opener has run.
        std::unique_ptr<QEventLoopLocker> keepRunning;
        bool done = false;
    };
    auto launch = std::make_shared<Launch>();
    launch->launcher = launcherWindow;
    launch->opener = std::move(opener);
    launch->keepRunning = std::make_unique<QEventLoopLocker>();
    auto complete = [launch] {
        if (launch->done)
            return;
        launch->done = true;
        if (launch->launcher)
            launch->launcher->setEnabled(true);
        const std::function<void()> open = std::move(launch->opener);
        open();
        launch->keepRunning.reset();
    };

    auto* launchSplash = new CorvSplashScreen(renderImage(splashResource(index), SplashSize));
    launchSplash->setAttribute(Qt::WA_DeleteOnClose);
    launchSplash->show();
    QTimer::singleShot(delays.launchSplashMs, launchSplash, [launchSplash, complete] {
        launchSplash->close();
        complete();
    });
    // Closed early: the window opens at the next turn of the event loop,
    // not from inside the splash's destruction. Without a launcher start-up
    // is being torn down, and nothing opens.
    if (launcherWindow) {
        QObject::connect(launchSplash, &QObject::destroyed, launcherWindow, [launcherWindow, complete] {
            QTimer::singleShot(0, launcherWindow, complete);
        });
    }
}

void SuiteStartup::newDocument()
{
    openApplication(0);
}

bool SuiteStartup::openFile(const QString& path)
{
    openPathIn(0, path);
    return true;
}

bool SuiteStartup::openRecentFile(const QString& path, const QString& application)
{
    openPathIn(applicationIndexForLabel(application), path);
    return true;
}

void SuiteStartup::openApplication(int index)
{
    QWidget* editorWindow = editor.get();
    launchWithSplash(index, [this, index, editorWindow] {
        if (index == 0) {
            windows.newEditorDocument(editorWindow);
            editorWindow->show();
            return;
        }
        if (QWidget* window = newApplicationWindow(index))
            window->show();
    });
}

void SuiteStartup::openPathIn(int index, const QString& path)
{
    QWidget* editorWindow = editor.get();
    launchWithSplash(index, [this, index, path, editorWindow] {
        if (index == 0) {
            if (windows.openEditorFile(editorWindow, path))
                editorWindow->show();
            return;
        }
        QWidget* window = newApplicationWindow(index);
        if (!window)
            return;
        if (windows.openInWindow(window, index, path))
            window->show();
        else
            window->deleteLater();
    });
}

QWidget* SuiteStartup::newApplicationWindow(int index)
{
    QWidget* window = windows.createWindow(index);
    if (window)
        window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

int runSuite(int& argc, char** argv, SuiteWindowFactory windows)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvala+"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvala"));
    QGuiApplication::setDesktopFileName(QStringLiteral("daziverovaz"));
    initCorvalaResources();

    int exitCode = 0;
    {
        SuiteStartup startup(std::move(windows));
        startup.start();
        exitCode = QApplication::exec();
    }
    return exitCode;
}
