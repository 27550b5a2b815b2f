#pragma once

#include "app/documentwatcher.h"
#include "app/settingsstore.h"
#include "audio/dictationcontroller.h"
#include "editing/textencoding.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <functional>

class DictationOverlay;
class Editor;
class QAction;
class QCloseEvent;
class QEvent;
class QFontComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProcess;
class QSpinBox;
class QTabWidget;
class QTextCharFormat;
class QToolBar;
class QUrl;
class RecordingController;

// The text editor application: one window, one tab per document, each tab an
// Editor. Start-up keeps a single instance for the whole process; closing it
// only hides it.
//
// One class over several source files, one per area:
//   mainwindow.cpp             construction, status bar, edit/view/format commands
//   mainwindow_menus.cpp       menus and tool bars
//   mainwindow_tabs.cpp        tabs, the "Finestra" menu, closing
//   mainwindow_files.cpp       open, save, encodings, languages, print, PDF
//   mainwindow_watch.cpp       files changed or removed by other programs
//   mainwindow_find.cpp        find and replace
//   mainwindow_macros.cpp      keyboard macros and the event filter
//   mainwindow_audio.cpp       recording and dictation
//   mainwindow_run.cpp         running the current document
//   mainwindow_openpgp.cpp     OpenPGP through gpg
//   mainwindow_generators.cpp  hash and password generators
// The window has no meta-object of its own: every connection is a lambda.
class MainWindow : public QMainWindow
{
public:
    // Key of a tab sort.
    enum TabSortField {
        SortByName = 0,
        SortByPath = 1,
        SortByType = 2,       // file suffix
        SortBySize = 3,
        SortByModified = 4,   // modification date
    };

    // One recorded key press of a keyboard macro.
    struct MacroStep
    {
        int key = 0;          // the toolkit's key code
        int modifiers = 0;    // keyboard-modifier flags as an integer
        QString text;         // the text the key produced, possibly empty
    };

    MainWindow(QWidget* parent, bool noInitialDocument);
    ~MainWindow() override;

    // --- Shell ---------------------------------------------------------
    // The current tab's editor, or null without a tab.
    Editor* currentEditor() const;
    void updateStatusBar();
    void updateFormattingControls();

    // --- Tabs ----------------------------------------------------------
    // With `progress`, a long plain text comes into the tab's editor in
    // steps (Editor::setPlainText); -1 and no tab when it stopped.
    int addDocument(const QString& path, const QString& content, bool html, TextEncoding encoding,
                    const std::function<bool(qsizetype done, qsizetype total)>& progress = {});
    void newDocument();
    void installTabControls(int index);
    void updateTabControls(int index);
    void updateTabTitle(int index);
    void toggleTabReadOnly(QWidget* tab);
    void toggleTabPinned(QWidget* tab);
    void setDocumentPath(int index, const QString& path);
    QString documentPath(int index) const;
    bool tabIsPinned(int index) const;
    void sortTabs(TabSortField field, bool ascending);
    // True when the tab may be closed (saved, discarded or unchanged).
    bool maybeSave(int index);
    bool closeDocument(int index);
    // False when the user cancelled; pinned tabs stay open.
    bool closeAllDocuments();

    // --- Files, encodings and languages --------------------------------
    // Opens a file in a new tab, or shows the tab that has it already; false
    // when it could not be opened (a message box said why), or the user
    // stopped a large file's loading (no tab then). A file larger than
    // progressFileBytes is read off the GUI thread while a progress dialog
    // shows, then comes into its tab in steps: the window keeps painting,
    // and the dialog can cancel.
    bool openFile(const QString& path);
    qint64 progressFileBytes = qint64(16) * 1024 * 1024;
    void openDocument();
    // True when the file was written.
    bool saveDocument(int index, bool saveAs);
    void saveAllDocuments();
    void refreshRecentFilesMenu();
    void selectEncoding(TextEncoding encoding);
    void convertEncoding(TextEncoding encoding);
    void updateEncodingControls();
    void selectLanguage(int index);
    void updateLanguageControls();
    void printDocument();
    void exportPdf();

    // --- Files changed by other programs -------------------------------
    // Reads the tab's file again into its editor; false (a box said why)
    // when it cannot be read.
    bool reloadDocument(int index);

    // --- Find and replace ----------------------------------------------
    void findText();
    void replaceText();

    // --- Keyboard macros -----------------------------------------------
    void startMacroRecording();
    void stopMacroRecording();
    void playMacro(const QList<MacroStep>& steps, int times);
    // "Riproduci più volte...": asks how often, then replays the recorded macro.
    void playRecordedMacroRepeatedly();
    QList<MacroStep> loadMacro(const QString& name) const;
    // Writes the macro under the settings change lock, waiting for it; when
    // the lock or the write fails, says so, keeps the steps as the recorded
    // macro (to be saved again) and returns false.
    bool storeMacro(const QString& name, const QList<MacroStep>& steps);
    void saveRecordedMacro();
    void refreshSavedMacros();
    void manageMacros();

    // --- Recording and dictation ---------------------------------------
    void startRecording();
    void playPauseRecording();
    void stopAudio();
    void toggleDictation();
    QString audioPathNearCursor(Editor* editor) const;
    void playAudioLink(Editor* editor, const QString& target);
    void insertDictatedText(const QString& text);
    void placeDictationOverlay();
    void selectWhisperExecutable();
    void selectWhisperModel();
    // Handlers given to the controllers.
    void onDictationState(DictationController::State state);
    void onDictationLevels(const QList<float>& levels);
    void onDictationTranscript(const QString& text);
    void onDictationFinished(const QString& text);
    void onDictationError(const QString& message);
    void onRecordingStateChanged();
    void onRecordingLevels(const QList<float>& levels);
    void onRecordingError(const QString& message);

    // The editor the current recording was started from, and the one that
    // receives dictated text; null once that editor is gone.
    QPointer<Editor> recordingTarget;
    QPointer<Editor> dictationTarget;

    // --- Running the current document ----------------------------------
    void runCurrentDocument(bool askArguments);
    void stopRunningProgram();
    QString resolveRunTool(const QString& toolId, const QStringList& candidates) const;
    void showMissingRunTool(const QString& toolId, const QString& displayName, const QUrl& downloadUrl);
    // "Seleziona compilatore/interprete...": the executable of the current language.
    void chooseRunTool();

    // --- OpenPGP -------------------------------------------------------
    void selectGpgExecutable();
    void encryptCurrentDocument();
    void decryptCurrentDocument();
    bool createPgpKeyPair();
    bool importPgpKey();

    // --- Generators ----------------------------------------------------
    void showHashGenerator();
    void showPasswordGenerator();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TestMainWindowShell;
    friend class TestMainWindowTabs;
    friend class TestMainWindowRun;
    friend class TestMainWindowOpenPgp;
    friend class TestMainWindowFiles;
    friend class TestMainWindowFind;
    friend class TestMainWindowMacros;
    friend class TestMainWindowAudio;

    // --- Shell: construction steps and commands ------------------------
    void buildFileMenu();
    void buildEditMenu();
    void buildSearchMenu();
    void buildViewMenu();
    void buildOpenPgpActions();
    void buildMainToolBar();
    void buildFormatToolBar();
    void buildFormatMenu();
    void buildLanguageMenu();
    void buildSettingsMenu();
    void buildToolsMenu();
    void buildMacroMenu();
    void buildRunMenu();
    void buildPluginMenu();
    void buildWindowMenu();
    void buildHelpMenu();
    void addToolBarToggles();
    void setActionIconsAndTooltips();
    void connectShellActions();
    void layoutStatusBar();
    void currentTabChanged();
    void setWrapEnabled(bool enabled);
    // A command that would change the text or the encoding of a read-only
    // document: true when it is refused, the status bar saying why.
    bool refusesChange(const Editor* editor);
    bool refusesFormatting(const Editor* editor);
    void applyCharFormat(const QTextCharFormat& format);
    void applyAlignment(Qt::Alignment alignment);
    void chooseTextColor();
    void recordingGainChanged(int percent);
    void showAbout();
    // Parent for message boxes: the window while it is visible; none while
    // it is hidden (the launcher opens files before the window is shown).
    QWidget* dialogParent();

    // --- Tabs ----------------------------------------------------------
    void rebuildWindowMenu();
    // The tab's name with its modified mark, as the user reads it.
    QString tabTitle(int index) const;
    // The file name, or "Senza titolo": the tab's title without its modified mark.
    QString documentName(int index) const;
    // Removes a tab (stopping its recording) and deletes its editor later.
    void removeDocumentTab(int index);
    // The save question for one modified tab; true for Discard.
    bool askToSave(int index);

    // --- Files ---------------------------------------------------------
    // The checks of a file's text just put into its tab's editor, on opening
    // and on every reading again: binary data is locked with a message,
    // characters the editor cannot give back are announced and a save over
    // them asks, a lock of the window's stays. `binary`: the file's bytes
    // look like a program's (looksBinary()).
    void guardFileText(Editor* editor, const QString& path, bool binary, const QString& text);

    // --- Files changed by other programs -------------------------------
    // The editor now holds `bytes` of its file `path`: changes are measured
    // against them from now on.
    void trackDocumentFile(Editor* editor, const QString& path, const QByteArray& bytes);
    // The same with the file's identity before it was read and the hash of
    // what was read (worked out off the GUI thread for a large file).
    void trackDocumentFile(Editor* editor, const QString& path, const FileIdentity& identity,
                           const QByteArray& hash);
    // Before a save to `target`: true when it may be written, having asked
    // when another program changed or removed the file since it was read.
    bool mayWriteOverDiskChanges(Editor* editor, const QString& target);
    void documentChangedOnDisk(QObject* document, DiskChange change);
    DocumentFileWatcher* fileWatcher = nullptr;

    // --- Shell members -------------------------------------------------
    QTabWidget* tabs = nullptr;
    QLabel* languageLabel = nullptr;
    QLabel* lengthLabel = nullptr;
    QLabel* linesLabel = nullptr;
    QLabel* cursorLabel = nullptr;
    QLabel* platformLabel = nullptr;
    QLabel* encodingLabel = nullptr;
    DictationController* dictationController = nullptr;
    DictationOverlay* dictationOverlay = nullptr;
    RecordingController* recordingController = nullptr;
    QTextEdit::LineWrapMode wrapMode = QTextEdit::WidgetWidth;

    QToolBar* mainToolBar = nullptr;
    QToolBar* formatToolBar = nullptr;
    QMenu* settingsMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* recentFilesMenu = nullptr;

    // "&File", "&Modifica", "&Ricerca", "&Visualizza".
    QAction* newAction = nullptr;
    QAction* openAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* saveAllAction = nullptr;
    QAction* closeTabAction = nullptr;
    QAction* closeAllAction = nullptr;
    QAction* printAction = nullptr;
    QAction* exportPdfAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* cutAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* pasteAction = nullptr;
    QAction* selectAllAction = nullptr;
    QAction* findAction = nullptr;
    QAction* replaceAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* wrapAction = nullptr;
    QAction* encryptAction = nullptr;
    QAction* decryptAction = nullptr;

    // Character formatting.
    QFontComboBox* fontBox = nullptr;
    QAction* boldAction = nullptr;
    QAction* italicAction = nullptr;
    QAction* underlineAction = nullptr;
    QAction* strikeAction = nullptr;
    QAction* colorAction = nullptr;
    QAction* alignLeftAction = nullptr;
    QAction* alignCenterAction = nullptr;
    QAction* alignRightAction = nullptr;
    QAction* alignJustifyAction = nullptr;

    // One per TextEncoding value, in enumeration order.
    QList<QAction*> encodingActions;
    // "Testo normale", then one per catalogue language (list index = language index).
    QAction* plainTextAction = nullptr;
    QList<QAction*> languageActions;

    // --- Recording and dictation members -------------------------------
    QAction* recordAction = nullptr;
    QAction* playPauseAction = nullptr;
    QAction* stopAudioAction = nullptr;
    QAction* dictationAction = nullptr;
    QSpinBox* recordingGainControl = nullptr;

    // --- Macro members -------------------------------------------------
    QAction* macroStartRecordingAction = nullptr;
    QAction* macroStopRecordingAction = nullptr;
    QAction* macroPlayRecordedAction = nullptr;
    QAction* macroSaveRecordedAction = nullptr;
    QMenu* savedMacrosMenu = nullptr;
    QList<MacroStep> recordedMacro;
    bool macroRecording = false;
    bool macroPlaying = false;
    // How long a macro store waits for the settings change lock: longer than
    // a lock takes to go stale, so that only a lock kept taken, or one that
    // cannot be made, stops it.
    int macroLockWaitMs = settingsChangeLockStaleMs + 5000;
    // Last text searched for, shared by find and replace.
    QString lastSearchText;

    // --- Run members ---------------------------------------------------
    QPointer<QProcess> runProcess;
    QPointer<QPlainTextEdit> runConsole;
    QString lastRunArguments;
    // Ends a running program, its children with it, before the window and
    // its consoles go; nothing of it reaches a console any more.
    void endRunWithTheWindow();

    // --- OpenPGP members -----------------------------------------------
    // How long one gpg run may last, and where gpg is looked for after the
    // search path (before the application's own folder).
    int gpgTimeoutMs = 120000;
    QStringList gpgFallbackPaths{QStringLiteral("/usr/bin/gpg"), QStringLiteral("/usr/local/bin/gpg")};
};
