#include "tests/support/testenvironment.h"

#include "resources/resources.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <memory>

namespace corvala::test {

namespace {

std::unique_ptr<QTemporaryDir>& sandbox()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setPath(const char* variable, const QString& path, QFileDevice::Permissions perms = {})
{
    QDir().mkpath(path);
    if (perms)
        QFile::setPermissions(path, perms);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

void isolateEnvironment()
{
    if (sandbox())
        return;
    sandbox() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvala-test-XXXXXX"));
    if (!sandbox()->isValid())
        qFatal("cannot create the test sandbox: %s", qPrintable(sandbox()->errorString()));
    const QString root = sandbox()->path();
    setPath("HOME", root + QStringLiteral("/home"));
    setPath("XDG_CONFIG_HOME", root + QStringLiteral("/home/.config"));
    setPath("XDG_DATA_HOME", root + QStringLiteral("/home/.local/share"));
    setPath("XDG_CACHE_HOME", root + QStringLiteral("/home/.cache"));
    setPath("XDG_STATE_HOME", root + QStringLiteral("/home/.local/state"));
    setPath("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/share")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/etc")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sound reaches the machine only through the private PulseAudio server of
    // the tests that start one. Without it, GStreamer's automatic sinks try
    // JACK next, whose client library locks a database shared by every process
    // of the machine in /dev/shm: one test killed while holding that lock
    // would hang every later test that plays or records.
    qputenv("GST_PLUGIN_FEATURE_RANK", "jackaudiosink:NONE,jackaudiosrc:NONE");
    // The speech program and model are chosen by the tests that need them.
    qunsetenv("CORVALA_WHISPER_CLI");
    qunsetenv("CORVALA_WHISPER_MODEL");
}

QString sandboxRoot()
{
    return sandbox() ? sandbox()->path() : QString();
}

void configureApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Corvala+"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvala"));
    QGuiApplication::setDesktopFileName(QStringLiteral("daziverovaz"));
    QStandardPaths::setTestModeEnabled(true);
    initCorvalaResources();
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

QString helperProgramDir()
{
    return QStringLiteral(CORVALA_TEST_HELPER_DIR);
}

QString writeTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file %s", qPrintable(path));
    return path;
}

QString writeTestProgram(const QTemporaryDir& dir, const QString& name, const QByteArray& script)
{
    const QString path = writeTestFile(dir, name, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// Runs the event loop until every timer of at most `ms` milliseconds armed
// before the call has fired, however late a busy machine runs them.
void waitPast(int ms)
{
    QObject guard;
    bool passed = false;
    QTimer::singleShot(ms + 20, Qt::PreciseTimer, &guard, [&passed] { passed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(passed, 10000 + ms);
}

} // namespace corvala::test
