#pragma once

#include "app/documentwatcher.h"
#include "audio/dictationcontroller.h"

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>

class DiagramView;
class DictationOverlay;
class EditableBoxText;
class QAction;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QMenu;
class QPagedPaintDevice;
class QPdfView;
class QPoint;
class QPrinter;
class QSpinBox;
class QTabWidget;
class QTextCharFormat;
class QTextCursor;
class QTextEdit;
class QToolBar;
class RecordingController;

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

// Marks the diagram tab that owns `scene` modified (unless it is being read
// from a file) and refreshes its tab text. Diagram items call it for every
// change of content: added, removed, moved, resized, restyled, text edited.
// Selection, hover and repaints never mark a diagram.
void markDiagramModified(QGraphicsScene* scene);

// One main window for the diagram, page-layout and Math applications. Each
// document lives in a tab; the tab's page widget carries its state in dynamic
// properties ("filePath", "modified", "loading", "tabPinned", "tabReadOnly").
// The class is split by area over several source files:
//   suitewindow.cpp           construction, destruction, icons
//   suitewindow_menus.cpp     menus, tool bars, the shapes dock
//   suitewindow_tabs.cpp      document tabs, titles, status line, closing
//   suitewindow_commands.cpp  edit, zoom, format, Math, window list, about
//   suitewindow_files.cpp     open and save
//   suitewindow_watch.cpp     files changed or removed by other programs
//   suitewindow_pagetools.cpp page-layout tools and the page editor
//   suitewindow_diagram.cpp   diagram tabs and the diagram commands
//   suitewindow_diagramcontrols.cpp  diagram tool bars: text formats, sheet, rulers, grid
//   suitewindow_audio.cpp     recordings and dictation
//   suitewindow_pdf.cpp       printing, PDF export and the PDF menu
//   suitewindow_pdfview.cpp   PDF tabs of the page-layout mode
class SuiteWindow : public QMainWindow
{
public:
    SuiteWindow(SuiteMode mode, QWidget* parent = nullptr);
    ~SuiteWindow() override;

    SuiteMode suiteMode() const { return SuiteMode(mode); }

    // Tabs (suitewindow_tabs.cpp).
    void newDocument();
    QString pathFor(int index) const;
    // The document's name as the user knows it: the file name, or "Senza titolo".
    QString documentName(int index) const;
    QTextEdit* textEditor() const;
    QGraphicsView* diagramView() const;
    QGraphicsScene* diagramScene() const;
    // The view of the current tab when it shows a PDF (suitewindow_pdfview.cpp).
    QPdfView* pdfView() const;
    bool tabIsPinned(int index) const;
    void updateTitle(int index);
    void updateStatus();
    // True when the tab may be discarded: unmodified, or the user chose
    // Discard, or Save and the save succeeded.
    bool maybeSave(int index);
    // True when the tab was closed; a pinned tab, a refused question or a
    // failed save keep it.
    bool closeTab(int index);
    // Marks a diagram tab's page widget modified, unless it is loading.
    void markTabModified(QWidget* page);

    // Common commands (suitewindow_commands.cpp).
    void zoom(double factor);

    // Files (suitewindow_files.cpp). openFile opens a file in a new tab; false
    // when it was refused or could not be read (a warning box said why).
    bool openFile(const QString& path);
    // Saves the tab at `index`, asking for a name when it has none or when
    // `saveAs` is set; false when the user cancelled or writing failed.
    bool save(int index, bool saveAs);

    // Page-layout images (suitewindow_pagetools.cpp): applies an image wrap
    // mode (0 inline, 1 image left, 2 image right) in the current page editor.
    void setZuzadivoveroImageWrap(const QTextCursor& image, int mode);

    // Printing, PDF export, the PDF menu and audio notes in page documents
    // (suitewindow_pdf.cpp, suitewindow_audio.cpp).
    // Paginates the current page-layout document onto the printer with the
    // page's own paper, orientation, margins, header, footer and page numbers.
    void printZuzadivovero(QPrinter* printer) const;
    // Asks for a file name and writes the current document as a PDF.
    void exportCurrentPdf();
    // The local file of the recording whose label is nearest to the editor's
    // cursor; empty when there is none.
    QString audioPathNearCursor(QTextEdit* editor) const;
    // Inserts the final text of a dictation at the dictation target's cursor.
    void insertDictatedText(const QString& text);

private:
    // Turns off the commands that need a document when no tab is left.
    void updateDocumentCommands();
    // The message of a failed save: the file, the reason, the file kept.
    QString saveFailureText(const QString& path, const QString& reason) const;
    bool paintCurrentDocument(QPagedPaintDevice* device, int resolution, bool exportSheetSize) const;
    bool printToPdfFile(QPrinter* printer);
    bool confirmAddedSuffix(const QString& chosen, const QString& path, const QString& title);
    void openPdf();
    void createPdfFromDocument();
    QString currentPdfPath();
    // Runs `work` on a thread of its own; the window stays responsive, with
    // a busy indicator once the work lasts. False when another PDF job was
    // running (nothing was done) or the window went away.
    bool runPdfWork(const QString& label, const std::function<void()>& work);
    bool countPdfPages(const QString& pdf, int* count);
    bool askPdfPage(const QString& title, int count, int* page);
    // Runs `edit` on the current tab's PDF off the window's thread, then
    // shows the changed file in place of the tab.
    void runPdfEdit(const QString& pdf, const std::function<bool(QString*)>& edit);
    void finishPdfEdit(bool done, const QString& pdf, const QString& error, const QPointer<QWidget>& old);
    bool pdfWorkRunning = false;
    void addTextToPdf();
    void addImageToPdf();
    void editPdfPage(const QString& title, const std::function<bool(const QString&, int, QString*)>& edit);
    void movePdfPage();
    void mergePdf();
    void setPdfMetadata();
    QString documentPathOf(const QTextEdit* editor) const;
    void openAudioLink(QTextEdit* editor, const QString& target);
    // Set while a recording that could not be linked is stopped and deleted.
    bool discardingRecording = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction (suitewindow_menus.cpp).
    void buildMenus();
    void buildToolsMenu();
    void buildToolBars();
    void buildMindControls();
    void buildShapesDock();
    void buildTextToolBar();
    void connectCommands();

    // Tabs (suitewindow_tabs.cpp).
    bool isModified(int index) const;
    void newDiagramPage(QWidget* page);
    void newPageSheet(QWidget* page);
    int pageWordCount(QTextEdit* editor);

    // Common commands (suitewindow_commands.cpp).
    QTextEdit* editableTextEditor() const;
    void zoomIn();
    void zoomOut();
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void chooseTextColor();
    void setAlignment(Qt::Alignment alignment);
    void setEditorFontFamily(const QString& family);
    // Shows the font of the text at the current editor's caret in the font box.
    void syncFontCombo();
    void insertFormula();
    void insertSymbol(const QString& symbol);
    void fillWindowMenu();
    void showAbout();

    // Files (suitewindow_files.cpp).
    void openDocument();
    bool readDiagram(const QString& path, const QByteArray& bytes);
    bool readPageDocument(const QString& path, const QByteArray& bytes);
    QString askSavePath(const QString& currentPath);
    bool writeDocument(QWidget* page, const QString& oldPath, const QString& path);
    // The diagram file of a diagram tab (suitewindow_diagram.cpp).
    bool diagramFileBytes(QWidget* page, QByteArray* bytes);
    // Reads a document file of this mode whole: regular files within the
    // size limit only; false with the reason otherwise.
    bool readDocumentFile(const QString& path, QByteArray* bytes, QString* reason);
    // Puts a file's bytes in place of the tab's document; false with the
    // reason when they are no document of this mode (the tab is unchanged).
    bool reloadPage(QWidget* page, const QString& path, const QByteArray& bytes, QString* reason);

    // Files changed or removed by other programs (suitewindow_watch.cpp).
    // The tab now holds its file `path` as it is on disk (`bytes`, or read
    // back when empty).
    void trackDocumentFile(QWidget* page, const QString& path, const QByteArray& bytes = QByteArray());
    // Before a save to `path`: true when it may be written, having asked
    // when another program changed or removed the file since it was read.
    bool mayWriteOverDiskChanges(QWidget* page, const QString& path);
    void documentChangedOnDisk(QObject* document, DiskChange change);
    // The tab's file is gone: its document counts as unsaved.
    void markTabUnsaved(QWidget* page);
    // Reads the tab's file again; false (a box said why) when it cannot.
    bool reloadDocumentFile(QWidget* page);
    DocumentFileWatcher* fileWatcher = nullptr;

    // Page-layout tools (suitewindow_pagetools.cpp).
    QTextEdit* createPageEditor(QWidget* sheet);
    void setupZuzadivoveroTools(QMenu* fileMenu, QMenu* editMenu, QMenu* formatMenu, QMenu* toolsMenu,
                                QToolBar* textToolBar);
    void installZuzadivoveroTabControls(int index);
    void updateZuzadivoveroTabControls(int index);
    void syncZuzadivoveroPageControls();
    void buildZuzadivoveroLayoutMenu();
    QWidget* editablePageSheet();
    void pagePaperChanged(const QString& paper);
    void toggleTabReadOnly(QWidget* page);
    void toggleTabPin(QWidget* page);

    // Diagram tabs and commands (suitewindow_diagram.cpp).
    QGraphicsScene* createDiagramScene(QWidget* page);
    QGraphicsView* createDiagramView(QGraphicsScene* scene, QWidget* page);
    void addNewDiagramItems(QGraphicsScene* scene);
    void copyMindViewControls(QGraphicsView* view);
    DiagramView* currentDiagramView() const;
    void markCurrentDiagramModified();
    void addDiagramTemplate(const QString& key);
    void addConnection(int style);
    void addTextBox();
    void setLineColor();
    void setShapeColor();
    void setConnectionWidth(int width);
    void addNode(const QString& key);
    void editPageText(const QString& key);

    // Diagram tool bars (suitewindow_diagramcontrols.cpp).
    void connectMindControls();
    void diagramPaperChanged(const QString& paper);
    void setDiagramOrientation(bool landscape);
    void showDiagramRulers(bool visible);
    void showDiagramGrid(bool visible);
    void setDiagramStep(bool ruler, double step);
    void setDiagramUnit(bool ruler, const QString& unit);
    void selectDiagramTool();
    EditableBoxText* currentMindText() const;
    void updateMindTextControls();
    void applyMindTextFormat(const QTextCharFormat& format);
    void setMindTextFont(const QTextCharFormat& format);
    void stepMindFontSize(int delta);
    void chooseMindTextColor();
    void syncMindViewControls();

    // Recordings and dictation (suitewindow_audio.cpp).
    void toggleDictation();
    void startRecording();
    void playPauseRecording();
    void stopAudio();
    void setRecordingGain(int percent);
    void placeDictationOverlay();
    void dictationStateChanged(DictationController::State state);
    void dictationLevelsChanged(const QList<float>& levels);
    void dictationTranscriptChanged(const QString& text);
    void dictationFinished(const QString& text);
    void dictationFailed(const QString& message);
    void recordingChanged();
    void recordingLevelsChanged(const QList<float>& levels);
    void recordingFailed(const QString& message);

    // Printing and PDF (suitewindow_pdf.cpp, suitewindow_pdfview.cpp).
    void setupPdfTools();
    void printCurrent();
    bool openPdfTab(const QString& path);
    void updatePdfTabCommands();

    int mode = 0;
    QTabWidget* tabWidget = nullptr;
    QComboBox* paperSizeCombo = nullptr;
    QLabel* statusLabel = nullptr;
    DictationController* dictation = nullptr;
    DictationOverlay* dictationOverlay = nullptr;
    QPointer<QTextEdit> dictationTarget;
    QAction* dictationAction = nullptr;
    RecordingController* recorder = nullptr;
    QPointer<QTextEdit> recordingTarget;
    QAction* recordAction = nullptr;
    QAction* playPauseAction = nullptr;
    QAction* stopAudioAction = nullptr;
    QColor shapeColor{0xe7, 0xf4, 0xff};
    QColor lineColor{0x4a, 0x74, 0xa0};
    int lineWidth = 2;
    int connectorStyle = 0;

    // Diagram text controls (mode 0).
    QFontComboBox* mindFontCombo = nullptr;
    QSpinBox* mindFontSize = nullptr;
    QAction* mindGrowTextAction = nullptr;
    QAction* mindShrinkTextAction = nullptr;
    QAction* mindBoldAction = nullptr;
    QAction* mindItalicAction = nullptr;
    QAction* mindUnderlineAction = nullptr;
    QAction* mindStrikeAction = nullptr;
    QAction* mindTextColorAction = nullptr;
    // Diagram view controls (mode 0).
    QAction* mindOrientationAction = nullptr;
    QAction* mindRulersAction = nullptr;
    QAction* mindGridAction = nullptr;
    QComboBox* rulerUnitCombo = nullptr;
    QComboBox* gridUnitCombo = nullptr;
    QDoubleSpinBox* rulerStepSpin = nullptr;
    QDoubleSpinBox* gridStepSpin = nullptr;

    // Menus and actions the frame builds and the commands use.
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* formatMenu = nullptr;
    QMenu* toolsMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QMenu* linesMenu = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolBar* textToolBar = nullptr;
    QFontComboBox* textFontCombo = nullptr;
    QAction* newAction = nullptr;
    QAction* openAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* saveAsAction = nullptr;
    QAction* printAction = nullptr;
    QAction* exportPdfAction = nullptr;
    QAction* closeTabAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* cutAction = nullptr;
    QAction* copyAction = nullptr;
    QAction* pasteAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* boldAction = nullptr;
    QAction* italicAction = nullptr;
    QAction* underlineAction = nullptr;
    QAction* textColorAction = nullptr;
    QAction* alignLeftAction = nullptr;
    QAction* alignCenterAction = nullptr;
    QAction* alignRightAction = nullptr;
    QAction* justifyAction = nullptr;

    // Page-layout formatting, find and replace, references
    // (suitewindow_pageformat.cpp, suitewindow_pagerefs.cpp), and the page
    // commands on images, videos and charts that their menus reach
    // (suitewindow_pageimages.cpp, suitewindow_pagevideos.cpp,
    // suitewindow_charts.cpp).
public:
    // Opens the image edit dialog on the image (crop mode when `crop`) and
    // puts the result in its place.
    void editZuzadivoveroImage(const QTextCursor& image, bool crop);
    // Moves the image to the text position under a viewport point.
    void moveZuzadivoveroImage(const QTextCursor& image, const QPoint& point);
    // Inserts a video at the caret: a file path, or an address when `online`.
    void insertZuzadivoveroVideo(const QString& source, bool online);
    void playZuzadivoveroVideo(const QString& link);
    // Asks for a chart's data and inserts it at the caret.
    void insertZuzadivoveroChart();

private:
    void buildZuzadivoveroParagraphTools(QToolBar* textToolBar);
    void buildZuzadivoveroFormatMenu(QMenu* formatMenu);
    QMenu* buildZuzadivoveroInsertMenu();
    void buildZuzadivoveroTableMenu(QMenu* toolsMenu);
    void buildZuzadivoveroFindActions(QMenu* editMenu);
    void buildZuzadivoveroReferencesMenu();
    // Shows the caret's paragraph style and font size in the text tool bar.
    void syncZuzadivoveroTextControls();
    void findInPage();
    void findAgainInPage(bool backward);
    void replaceAllInPage();
    void insertPageEndnote();
    void insertPageBookmark();
    void fillBookmarkMenu(QMenu* menu);
    void insertPageTableOfContents(bool refresh);
    // The commands of the image and video entries.
    void insertZuzadivoveroImage();
    void chooseZuzadivoveroVideoFile();
    void askZuzadivoveroYouTubeVideo();

    QComboBox* pageStyleCombo = nullptr;
    QSpinBox* pageFontSizeBox = nullptr;
};
