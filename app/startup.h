#pragma once


#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class CorvTranslator;
class QSplashScreen;
class QTranslator;
class QWidget;
class WelcomeWindow;

// The windows the launcher opens. The program fills these in with the real
// window classes, which live in libraries above this one.
struct SuiteWindowFactory
{
    // Builds the text editor window, hidden and without a document. Called
    // once; the window lives until start-up ends.
    std::function<QWidget*()> createEditorWindow;
    // Adds an empty document to the text editor window.
    std::function<void(QWidget* editorWindow)> newEditorDocument;
    // Opens a file in the text editor window; false when that failed (the
    // window has reported it).
    std::function<bool(QWidget* editorWindow, const QString& path)> openEditorFile;
    // Builds a new window for application index 1 to 4 (the three suite
    // modes, the photo viewer), with no parent and not shown.
    std::function<QWidget*(int index)> createWindow;
    // Opens a file in a window made by createWindow; false when that failed
    // (the window has reported it).
    std::function<bool(QWidget* window, int index, const QString& path)> openInWindow;
};

struct StartupDelays
{
    int startSplashMs = 6000;   // least time the start splash stays up
    int launchSplashMs = 4000;  // time an application's splash stays up
};

// Application index for a recent file's application label: the first of
// "Ideaweb", "Zuzadivovero", "Math", "Corvista" found in it, ignoring case,
// gives 1 to 4; anything else is the text editor (0).
int applicationIndexForLabel(const QString& label);

// Splash picture shown while the application of an index opens.
QString splashResource(int index);

// Renders an SVG resource into a pixmap of exactly `size` (device pixel
// ratio 1); a picture that cannot be read leaves it transparent.
QPixmap renderImage(const QString& resource, const QSize& size);


// The suite's start-up: the translators, the start splash, the text editor
// window and the launcher, with the handlers that carry out every launcher
// choice. Destroys them in the reverse order.
class SuiteStartup
{
public:
    explicit SuiteStartup(SuiteWindowFactory windows, StartupDelays delays = StartupDelays());
    ~SuiteStartup();

    SuiteStartup(const SuiteStartup&) = delete;
    SuiteStartup& operator=(const SuiteStartup&) = delete;

    // Everything before the event loop: translator, window icon, start
    // splash, the hidden windows and the launcher's handlers; the launcher
    // appears once the start splash has been up long enough.
    void start();

    // Disables the launcher, shows the splash of `index`, and once its time is
    // up closes it, enables the launcher and calls `opener`.
    void launchWithSplash(int index, std::function<void()> opener);

    // The launcher's handlers. Each launches with a splash; the two that take
    // a path return true at once, before anything is opened.
    void newDocument();
    bool openFile(const QString& path);
    void openApplication(int index);
    bool openRecentFile(const QString& path, const QString& application);

    WelcomeWindow* launcher() const;
    QWidget* editorWindow() const;
    QSplashScreen* startSplash() const;

private:
    void openPathIn(int index, const QString& path);
    // A new suite or photo viewer window that deletes itself when closed.
    QWidget* newApplicationWindow(int index);

    SuiteWindowFactory windows;
    StartupDelays delays;
    std::unique_ptr<CorvTranslator> translator;
    // Qt's own Italian texts (standard buttons and dialogs), Italian only.
    std::unique_ptr<QTranslator> qtTranslator;
    std::unique_ptr<QSplashScreen> splash;
    std::unique_ptr<QWidget> editor;
    std::unique_ptr<WelcomeWindow> welcome;
};

// The program: application object and names, start-up, event loop.
int runSuite(int& argc, char** argv, SuiteWindowFactory windows);
