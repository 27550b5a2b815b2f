// The photo viewer's frame, its image view and opening images.
#include "photo/corvistawindow.h"

#include "app/messageboxes.h"
#include "app/recentfiles.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QResizeEvent>
#include <QStatusBar>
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

CorvistaWindow::CorvistaWindow(QWidget* parent)
    : QMainWindow(parent)
{
    scene = new QGraphicsScene(this);
    view = new ImageView(scene, this);
    view->setDragMode(QGraphicsView::ScrollHandDrag);
    view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    view->setBackgroundBrush(QColor(QStringLiteral("#20242b")));
    view->setFrameShape(QFrame::NoFrame);

    fileNameLabel = new QLabel(this);
    imageInfoLabel = new QLabel(this);
    zoomLabel = new QLabel(this);

    setObjectName(QStringLiteral("corvistaWindow"));
    setWindowTitle(tr("Corvista+"));
    resize(1320, 840);
    setAcceptDrops(true);
    view->setObjectName(QStringLiteral("imageView"));
    setCentralWidget(view);
    view->zoomRequested = [this](double multiplier) { setZoom(zoomFactor * multiplier); };
    // The launcher opens a file before the window is first shown, when the
    // view has no real size yet; a fitted image follows the view's size, so
    // it fills the window once that is laid out.
    view->resized = [this] {
        if (fitMode)
            fitImage();
    };

    statusBar()->addWidget(fileNameLabel, 1);
    statusBar()->addPermanentWidget(imageInfoLabel);
    statusBar()->addPermanentWidget(zoomLabel);

    setStyleSheet(QStringLiteral(
        "QMainWindow{background:#20242b} QToolBar{background:#f4f7fa;border-bottom:1px solid #cad4df;spacing:3px} "
        "QDockWidget{font-weight:600} QListWidget{background:#252b33;color:#e8edf3;border:0} "
        "QListWidget::item:selected{background:#356a9c} QStatusBar{background:#edf3f8;color:#294158}"));
}

CorvistaWindow::~CorvistaWindow() = default;

bool CorvistaWindow::openFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        showMessageBox(this, QMessageBox::Warning, tr("Apertura fallita"),
                       tr("Impossibile aprire l'immagine:\n%1").arg(reader.errorString()));
        return false;
    }

    currentPath = QFileInfo(path).absoluteFilePath();
    loadedImage = image;
    currentImage = image;
    modified = false;
    refreshView();
    rememberRecentFile(currentPath, QStringLiteral("Corvista+"));
    return true;
}

void CorvistaWindow::refreshView()
{
    scene->clear();
    pixmapItem = scene->addPixmap(QPixmap::fromImage(currentImage));
    scene->setSceneRect(pixmapItem->boundingRect());
    if (fitMode)
        fitImage();
    else
        setZoom(zoomFactor);
    setWindowTitle(tr("%1%2 — Corvista+")
                       .arg(QFileInfo(currentPath).fileName(), modified ? QStringLiteral(" *") : QString()));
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

void CorvistaWindow::showZoom()
{
    zoomLabel->setText(QStringLiteral("%1%").arg(qRound(100 * zoomFactor)));
}
