/*
 * Fills a table of callbacks that make windows and open files in them while passing each window as
 * a plain QWidget pointer. The static casts check nothing, so openInWindow needs the same index
 * that createWindow got for that window.
 */
#include "app/applicationwindows.h"

#include "editorwindow/mainwindow.h"
#include "photo/corvistawindow.h"
#include "suite/suitewindow.h"

SuiteWindowFactory applicationWindows()
{
    SuiteWindowFactory windows;
    windows.createEditorWindow = [] { return new MainWindow(nullptr, true); };
    windows.newEditorDocument = [](QWidget* editor) { static_cast<MainWindow*>(editor)->newDocument(); };
    windows.openEditorFile = [](QWidget* editor, const QString& path) {
        return static_cast<MainWindow*>(editor)->openFile(path);
    };
    windows.createWindow = [](int index) -> QWidget* {
        if (index == 4)
            return new CorvistaWindow(nullptr);
        // Indexes 1 to 3 become SuiteMode 0 to 2.
        if (index >= 1 && index <= 3)
            return new SuiteWindow(SuiteMode(index - 1), nullptr);
        return nullptr;
    };
    windows.openInWindow = [](QWidget* window, int index, const QString& path) {
        if (index == 4)
            return static_cast<CorvistaWindow*>(window)->openFile(path);
        return static_cast<SuiteWindow*>(window)->openFile(path);
    };
    return windows;
}
