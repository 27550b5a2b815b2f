#pragma once

#include <QMainWindow>
#include <QString>

class QComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QTabWidget;
class QTextEdit;

// The three document applications of the suite window; fixed for a window's life.
enum class SuiteMode {
    Ideaweb = 0,       // diagrams
    Zuzadivovero = 1,  // page-layout documents
    Math = 2,          // Math documents
};

// Window title and application name of a mode ("Corvala+ Ideaweb", ...).
QString suiteApplicationName(SuiteMode mode);
// Label under which a mode's files are kept in the recent-files list.
QString suiteRecentFileLabel(SuiteMode mode);

// One main window for the diagram, page-layout and Math applications. Each
// document lives in a tab; the tab's page widget carries its state in dynamic
// properties ("filePath", "modified", "loading", "tabPinned", "tabReadOnly").
class SuiteWindow : public QMainWindow
{
public:
    SuiteWindow(SuiteMode mode, QWidget* parent = nullptr);
    ~SuiteWindow() override;

    SuiteMode suiteMode() const { return SuiteMode(mode); }

    // Tabs (suitewindow_tabs.cpp).
    void newDocument();
    QString pathFor(int index) const;
    QTextEdit* textEditor() const;
    QGraphicsView* diagramView() const;
    QGraphicsScene* diagramScene() const;
    void updateTitle(int index);
    void updateStatus();

    // Files (suitewindow_files.cpp). openFile opens a file in a new tab; false
    // when it was refused or could not be read (a warning box said why).
    bool openFile(const QString& path);

private:
    void buildToolBars();
    bool isModified(int index) const;
    bool readDiagram(const QByteArray& bytes);
    bool readPageDocument(const QString& path, const QByteArray& bytes);

    int mode = 0;
    QTabWidget* tabWidget = nullptr;
    QComboBox* paperSizeCombo = nullptr;
    QLabel* statusLabel = nullptr;
};
