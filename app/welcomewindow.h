#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

// The suite's launcher: five buttons that open the applications, the
// interface-language choice and the list of recently used files. It knows no
// other window; every action goes through the handlers given by start-up.
class WelcomeWindow : public QDialog
{
public:
    explicit WelcomeWindow(QWidget* parent = nullptr);
    ~WelcomeWindow() override;

    void setHandlers(std::function<void()> newDocument, std::function<bool(const QString&)> openFile);
    void setSuiteHandler(std::function<void(int)> handler);
    void setRecentFileHandler(std::function<bool(const QString&, const QString&)> handler);

    // Brings the recent-file list up to date; rebuilds it only when what it
    // shows would change.
    void refreshRecentFiles();
    // Opens one recent file through the recent-file handler, else the
    // open-file handler, then refreshes the list.
    void openPath(const QString& path, const QString& application);

    static constexpr int PollIntervalMs = 750;

protected:
    // Starts the program again, detached; false when it could not be started.
    virtual bool startNewInstance(const QString& program, const QStringList& arguments);
    // Ends the event loop once every window has agreed to close.
    virtual void quitApplication();

private:
    void buttonClicked(int index);
    void itemChosen(QListWidgetItem* item);
    void languageChosen(int comboIndex);
    void restartForLanguage();
    bool closeOtherWindows();
    void selectLanguage(const QString& language);

    QListWidget* recentFilesList = nullptr;
    QLabel* emptyRecentLabel = nullptr;
    std::function<void()> newDocumentHandler;
    std::function<bool(const QString&)> openFileHandler;
    std::function<void(int)> suiteHandler;
    std::function<bool(const QString&, const QString&)> recentFileHandler;
    QStringList shownSignatures;

    QComboBox* languageCombo = nullptr;
};
