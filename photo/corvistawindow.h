#pragma once

#include "photo/imageedits.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class HistogramWidget;
class ImageView;
class QDockWidget;
class QFileSystemModel;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTimer;
class QTreeView;
class QUrl;
class ThumbnailLoader;
class BatchMonitor;
struct BatchResult;

// The photo viewer and manager: one image at a time in a zoomable view, the
// folder tree, a film strip of the images of the listed folder, and panels
// with the image's properties and histogram. Each window stands alone; the
// launcher creates it on the heap and it deletes itself when closed.
//
// One class over several source files, by area:
//   corvistawindow.cpp            construction, the view and its zoom
//   corvistawindow_menus.cpp      menus and tool bar
//   corvistawindow_open.cpp       opening, saving, closing, drops
//   corvistawindow_folder.cpp     folder tree, film strip and navigation
//   corvistawindow_panels.cpp     status fields, properties and histogram
//   corvistawindow_edits.cpp      image edits
//   corvistawindow_batch.cpp      batch conversion, resizing, contact sheet
//   corvistawindow_slideshow.cpp  slideshow and printing
//   corvistawindow_files.cpp      rename, delete, show in the file manager
class CorvistaWindow : public QMainWindow
{
public:
    explicit CorvistaWindow(QWidget* parent = nullptr);
    ~CorvistaWindow() override;

    // Asks about unsaved edits first, then shows the image at `path` with the
    // orientation recorded in the file applied, lists its folder and records
    // it in the recent files. False when the user cancelled or the file could
    // not be read (a warning box said why); the window is then unchanged.
    bool openFile(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class CorvistaWindowTester;

    // Menus and tool bar.
    void buildMenus();
    void buildToolBar();
    void toggleFullScreen();
    void chooseBackground();
    void showAbout();

    // The view and its zoom.
    void setZoom(double zoom);
    void fitImage();
    void fitWidth();
    void actualSize();
    void refreshView();
    void updateTitle();
    void showZoom();
    void setImage(const QImage& image, bool isModified);
    void showImageInfo();
    void copyImage();

    // Opening, saving, closing, drops.
    void openImages();
    void openFolder();
    bool save(bool saveAs);
    bool maybeSave();
    bool askSaveOverDamaged(const QString& name);
    bool askSaveWithoutMetadata(const QString& title, const QString& question);
    QString saveFailureText(const QString& target, const QString& reason, bool existed);
    QMessageBox::StandardButton askToSave();
    void openDropped(const QList<QUrl>& urls);
    QWidget* dialogParent();

    // Folder tree, film strip and navigation.
    void setFolder(const QString& folder, const QString& selectFile);
    void selectInFilmstrip(const QString& path);
    void step(int delta);
    void requestFilmstripOpen(QListWidgetItem* item);
    void showThumbnail(int index, const QImage& thumbnail);

    // Status fields, properties and histogram.
    void updatePanels();

    // Image edits.
    void rotate(int degrees);
    void flip(bool horizontal);
    void crop();
    void resizeImage();
    void adjustImage();
    void applyEffect(ImageEffect effect);
    void restoreOriginal();
    void applyEdit(QImage result);

    // Batch conversion, resizing and contact sheet.
    void batchConvert();
    void batchResize();
    void contactSheet();
    QStringList chooseBatchSources();
    bool confirmReplacing(const QStringList& outputs);
    void runWithProgress(const QString& title, int total, BatchMonitor& monitor, const std::function<void()>& work);
    void reportBatch(const QString& doneText, const BatchResult& result);
    void writeWithoutMetadataIfAsked(const QString& title, BatchResult& result,
                                     const std::function<BatchResult(const QStringList&, BatchMonitor*)>& writeAgain);

    // Slideshow and printing.
    void toggleSlideshow();
    void slideshowStep();
    void printImage();

    // File management.
    void renameFile();
    void revealFile();
    void deleteFile();
    void clearShownImage();

    QGraphicsScene* scene = nullptr;
    ImageView* view = nullptr;
    QGraphicsPixmapItem* pixmapItem = nullptr;
    QListWidget* filmstrip = nullptr;
    QTreeView* folderTree = nullptr;
    QFileSystemModel* folderModel = nullptr;
    QDockWidget* foldersDock = nullptr;
    QDockWidget* filmstripDock = nullptr;
    QDockWidget* propertiesDock = nullptr;
    QDockWidget* histogramDock = nullptr;
    QLabel* propertiesLabel = nullptr;
    HistogramWidget* histogramWidget = nullptr;
    QLabel* fileNameLabel = nullptr;
    QLabel* imageInfoLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QTimer* slideshowTimer = nullptr;
    QString currentPath;
    QStringList folderFiles;
    QImage loadedImage;
    QImage currentImage;
    // The format the shown file was read in.
    QByteArray loadedFormat;
    double zoomFactor = 1.0;
    bool fitMode = true;
    bool modified = false;
    // The shown file is cut short: decoded as far as it goes, the rest grey.
    bool loadedDamaged = false;

    // What the last listing found, so that listing an unchanged folder again
    // only moves the selection, and a changed folder decodes only the
    // thumbnails of new or changed files.
    struct ListedFile
    {
        qint64 size = -1;
        QDateTime modifiedAt;
        bool readable = false;
        bool thumbnailDone = false;
        QIcon thumbnail;
    };
    QString listedFolder;
    QStringList listedNames;                 // every file of the folder, in listing order
    QHash<QString, ListedFile> listedFiles;  // by absolute path
    std::unique_ptr<ThumbnailLoader> thumbnails;
    QIcon thumbnailPlaceholder;

    // A listed file that failed to open: the next step counts from it, not
    // from the shown image, so navigation goes on beyond it. Cleared when an
    // image opens.
    QString stepFrom;

    // The film-strip path waiting to be opened on the next turn of the event
    // loop (the clicked item is deleted when the folder is listed again).
    QString pendingFilmstripPath;

    // A slideshow step is under way: its question about unsaved edits or
    // its failure message is open, and further ticks wait for it.
    bool slideshowStepping = false;
};
