// The photo viewer's frame, its image view and the zoom.
#include "photo/corvistawindow.h"

#include "photo/corvistawindow_p.h"
#include "photo/thumbnailloader.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDockWidget>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <functional>

// The image view: the wheel zooms instead of scrolling.
class ImageView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    ~ImageView() override = default;

    std::function<void(double)> zoomRequested;
    // Called after every change of the view's size.
    std::function<void()> resized;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QGraphicsView::resizeEvent(event);
        if (resized)
            resized();
    }

    void wheelEvent(QWheelEvent* event) override
    {
        if (zoomRequested)
            zoomRequested(event->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15);
        event->accept();
    }
};

namespace {

// Shown in a film-strip cell while its thumbnail is being decoded, so the
// strip keeps its layout as the thumbnails arrive.
QIcon makeThumbnailPlaceholder()
{
    QPixmap pixmap(filmstripThumbnailSize());
    pixmap.fill(QColor(QStringLiteral("#2e3640")));
    return QIcon(pixmap);
}

} // namespace

CorvistaWindow::CorvistaWindow(QWidget* parent)
    : QMainWindow(parent)
{
    allowLargePhotos();
    scene = new QGraphicsScene(this);
    view = new ImageView(scene, this);
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    view->setBackgroundBrush(QColor(QStringLiteral("#20242b")));
    view->setFrameShape(QFrame::NoFrame);

    filmstrip = new QListWidget(this);
    folderTree = new QTreeView(this);
    folderModel = new QFileSystemModel(this);
    foldersDock = new QDockWidget(tr("Cartelle"), this);
    filmstripDock = new QDockWidget(tr("Pellicola"), this);
    propertiesDock = new QDockWidget(tr("Proprietà"), this);
    histogramDock = new QDockWidget(tr("Istogramma"), this);
    propertiesLabel = new QLabel(this);
    histogramWidget = new HistogramWidget(this);
    histogramWidget->setMinimumHeight(150);
    fileNameLabel = new QLabel(this);
    imageInfoLabel = new QLabel(this);
    zoomLabel = new QLabel(this);
    slideshowTimer = new QTimer(this);
    thumbnails = std::make_unique<ThumbnailLoader>(this);
    thumbnailPlaceholder = makeThumbnailPlaceholder();

    setObjectName(QStringLiteral("corvistaWindow"));
    setWindowTitle(tr("Corvista+"));
    resize(1320, 840);
    setAcceptDrops(true);
    view->setObjectName(QStringLiteral("imageView"));
    filmstrip->setObjectName(QStringLiteral("imageFilmstrip"));
    folderTree->setObjectName(QStringLiteral("imageFolders"));
    propertiesLabel->setObjectName(QStringLiteral("imageProperties"));
    histogramWidget->setObjectName(QStringLiteral("imageHistogram"));
    foldersDock->setObjectName(QStringLiteral("imageFoldersDock"));
    filmstripDock->setObjectName(QStringLiteral("imageFilmstripDock"));
    propertiesDock->setObjectName(QStringLiteral("imagePropertiesDock"));
    histogramDock->setObjectName(QStringLiteral("imageHistogramDock"));
    for (QDockWidget* dock : {foldersDock, filmstripDock, propertiesDock, histogramDock})
        dock->setStyleSheet(QStringLiteral("QDockWidget{color:#e8edf3}")); // titles on the dark background
    fileNameLabel->setObjectName(QStringLiteral("imageFileName"));
    imageInfoLabel->setObjectName(QStringLiteral("imageInfo"));
    zoomLabel->setObjectName(QStringLiteral("imageZoom"));
    slideshowTimer->setObjectName(QStringLiteral("imageSlideshowTimer"));
    setCentralWidget(view);
    view->zoomRequested = [this](double multiplier) { setZoom(zoomFactor * multiplier); };
    // The launcher opens a file before the window is first shown, when the
    // view has no real size yet; a fitted image follows the view's size, so
    // it fills the window once that is laid out.
    view->resized = [this] {
        if (fitMode)
            fitImage();
    };

    folderModel->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    folderModel->setRootPath(QDir::rootPath());
    folderTree->setModel(folderModel);
    for (int column = 1; column < folderModel->columnCount(); ++column)
        folderTree->hideColumn(column);
    folderTree->header()->hide();
    foldersDock->setWidget(folderTree);
    addDockWidget(Qt::LeftDockWidgetArea, foldersDock);

    filmstrip->setViewMode(QListView::IconMode);
    filmstrip->setIconSize(filmstripThumbnailSize());
    filmstrip->setResizeMode(QListView::Adjust);
    filmstrip->setMovement(QListView::Static);
    filmstrip->setSpacing(7);
    filmstrip->setTextElideMode(Qt::ElideMiddle);
    filmstripDock->setWidget(filmstrip);
    addDockWidget(Qt::BottomDockWidgetArea, filmstripDock);

    propertiesLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    propertiesLabel->setWordWrap(true);
    propertiesLabel->setMargin(12);
    propertiesLabel->setTextFormat(Qt::PlainText);
    propertiesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The docks sit on the window's dark background: light text, as in the film strip.
    propertiesLabel->setStyleSheet(QStringLiteral("QLabel{background:#252b33;color:#e8edf3}"));
    propertiesDock->setWidget(propertiesLabel);
    addDockWidget(Qt::RightDockWidgetArea, propertiesDock);
    histogramDock->setWidget(histogramWidget);
    addDockWidget(Qt::RightDockWidgetArea, histogramDock);
    tabifyDockWidget(propertiesDock, histogramDock);
    propertiesDock->raise();
    resizeDocks({foldersDock, propertiesDock}, {250, 300}, Qt::Horizontal);
    resizeDocks({filmstripDock}, {128}, Qt::Vertical); // one row of thumbnails

    statusBar()->addWidget(fileNameLabel, 1);
    statusBar()->addPermanentWidget(imageInfoLabel);
    statusBar()->addPermanentWidget(zoomLabel);

    buildMenus();
    buildToolBar();

    connect(folderTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const QString path = folderModel->filePath(index);
        if (QFileInfo(path).isDir())
            setFolder(path, QString());
    });
    // The model reads folders in the background: the rows of the folders on
    // the way to the listed one arrive after setFolder scrolled to it, and
    // push it out of sight. Each time one of them has been read, the tree
    // scrolls back to the folder it still shows, once the model has sorted
    // the new rows (on a zero timer started before this one).
    auto* treeScroll = new QTimer(this);
    treeScroll->setSingleShot(true);
    treeScroll->setInterval(0);
    connect(treeScroll, &QTimer::timeout, this, [this] {
        const QModelIndex index = folderTree->currentIndex();
        if (index.isValid() && !listedFolder.isEmpty() && folderModel->filePath(index) == listedFolder)
            folderTree->scrollTo(index);
    });
    connect(folderModel, &QFileSystemModel::directoryLoaded, this, [this, treeScroll](const QString& loaded) {
        const QString prefix = loaded.endsWith(QLatin1Char('/')) ? loaded : loaded + QLatin1Char('/');
        if (listedFolder == loaded || listedFolder.startsWith(prefix))
            treeScroll->start();
    });
    connect(filmstrip, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { requestFilmstripOpen(item); });
    connect(filmstrip, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { requestFilmstripOpen(item); });
    connect(slideshowTimer, &QTimer::timeout, this, [this] { slideshowStep(); });

    setStyleSheet(QStringLiteral(
        "QMainWindow{background:#20242b} QToolBar{background:#f4f7fa;border-bottom:1px solid #cad4df;spacing:3px} "
        "QDockWidget{font-weight:600} QListWidget{background:#252b33;color:#e8edf3;border:0} "
        "QListWidget::item:selected{background:#356a9c} QStatusBar{background:#edf3f8;color:#294158}"));
}

// The thumbnail workers are stopped before the widgets they deliver to go.
CorvistaWindow::~CorvistaWindow()
{
    thumbnails.reset();
}

bool CorvistaWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

void CorvistaWindow::refreshView()
{
    scene->clear();
    // Shown in the screen's colours: an Adobe RGB photo drawn as it is
    // stored would look dull.
    pixmapItem = scene->addPixmap(QPixmap::fromImage(imageForScreen(currentImage)));
    scene->setSceneRect(pixmapItem->boundingRect());
    if (fitMode)
        fitImage();
    else
        setZoom(zoomFactor);
    updateTitle();
}

void CorvistaWindow::updateTitle()
{
    setWindowTitle(tr("%1%2 — Corvista+")
                       .arg(QFileInfo(currentPath).fileName(), modified ? QStringLiteral(" *") : QString()));
}

void CorvistaWindow::setImage(const QImage& image, bool isModified)
{
    currentImage = image;
    modified = isModified;
    refreshView();
    updatePanels();
}

void CorvistaWindow::setZoom(double zoom)
{
    if (currentImage.isNull())
        return;
    fitMode = false;
    zoomFactor = qMax(0.02, qMin(zoom, 32.0));
    view->resetTransform();
    view->scale(zoomFactor, zoomFactor);
    showZoom();
}

void CorvistaWindow::fitImage()
{
    if (currentImage.isNull())
        return;
    fitMode = true;
    view->fitInView(scene->sceneRect(), Qt::KeepAspectRatio);
    zoomFactor = view->transform().m11();
    showZoom();
}

void CorvistaWindow::fitWidth()
{
    if (currentImage.isNull())
        return;
    setZoom(qMax(0.02, double(view->viewport()->width() - 4) / currentImage.width()));
}

void CorvistaWindow::actualSize()
{
    if (currentImage.isNull())
        return;
    fitMode = false;
    zoomFactor = 1.0;
    view->resetTransform();
    view->scale(1.0, 1.0);
    showZoom();
}

void CorvistaWindow::showZoom()
{
    zoomLabel->setText(QStringLiteral("%1%").arg(qRound(100 * zoomFactor)));
}

void CorvistaWindow::copyImage()
{
    if (!currentImage.isNull())
        QApplication::clipboard()->setImage(currentImage);
}

void CorvistaWindow::showImageInfo()
{
    propertiesDock->show();
    propertiesDock->raise();
}

void CorvistaWindow::chooseBackground()
{
    const QColor colour = QColorDialog::getColor(view->backgroundBrush().color(), this, QString());
    if (colour.isValid())
        view->setBackgroundBrush(colour);
}
