#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace corvala::test {

// Points HOME, the XDG folders and the runtime folder at a private temporary
// tree that is removed at exit, so no test touches the real home, settings or
// data. Must run before the application object exists; idempotent.
void isolateEnvironment();

// The private tree made by isolateEnvironment().
QString sandboxRoot();

// Application names as start-up sets them, test-mode standard paths and the
// compiled-in resources. Called right after the application object exists.
void configureApplication();

// Removes every key of the (isolated) settings store.
void clearSettings();

// Folder holding the helper programs built for the tests (stand-ins).
QString helperProgramDir();

// Writes `bytes` to `name` inside `dir` and returns the path; a fixture that
// cannot be written stops the test program.
QString writeTestFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// The same for a program: the file is made executable by its owner.
QString writeTestProgram(const QTemporaryDir& dir, const QString& name, const QByteArray& script);

// Runs the event loop until every timer of at most `ms` milliseconds armed
// before the call has fired, however late a busy machine runs them.
void waitPast(int ms);

} // namespace corvala::test

// Replaces QTEST_MAIN: isolates the environment before the application
// object exists, then runs the test object.
#define CORVALA_TEST_MAIN(TestObject)                                   \
    int main(int argc, char* argv[])                                    \
    {                                                                   \
        corvala::test::isolateEnvironment();                            \
        QApplication app(argc, argv);                                   \
        corvala::test::configureApplication();                          \
        TestObject tc;                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                      \
        return QTest::qExec(&tc, argc, argv);                           \
    }
