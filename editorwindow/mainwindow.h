#pragma once

#include "editing/textencoding.h"

#include <QMainWindow>
#include <QString>

class QTabWidget;

// The text editor application: one window, one tab per document. Start-up
// keeps a single instance for the whole process; closing it only hides it.
class MainWindow : public QMainWindow
{
public:
    MainWindow(QWidget* parent, bool noInitialDocument);
    ~MainWindow() override;

    // Documents and tabs.
    int addDocument(const QString& path, const QString& content, bool html, TextEncoding encoding);
    void newDocument();
    QString documentPath(int index) const;
    void updateTabTitle(int index);

    // Files. openFile opens a file in a new tab, or shows the tab that has it
    // already; false when it could not be opened (a message box said why).
    bool openFile(const QString& path);

private:
    // Parent for message boxes: the window while it is visible; none while
    // it is hidden (the launcher opens files before the window is shown).
    QWidget* dialogParent();

    QTabWidget* tabs = nullptr;
};
