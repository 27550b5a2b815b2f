#pragma once

#include <QImage>
#include <QMainWindow>
#include <QString>

class ImageView;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QLabel;

// The photo viewer: shows one image at a time, scaled to fit or zoomed.
class CorvistaWindow : public QMainWindow
{
public:
    explicit CorvistaWindow(QWidget* parent = nullptr);
    ~CorvistaWindow() override;

    // Shows the image at `path` with the orientation recorded in the file
    // applied; false when it could not be read (a warning box said why).
    bool openFile(const QString& path);

private:
    void setZoom(double zoom);
    void fitImage();
    void refreshView();
    void showZoom();

    QGraphicsScene* scene = nullptr;
    ImageView* view = nullptr;
    QGraphicsPixmapItem* pixmapItem = nullptr;
    QLabel* fileNameLabel = nullptr;
    QLabel* imageInfoLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QString currentPath;
    QImage loadedImage;
    QImage currentImage;
    double zoomFactor = 1.0;
    bool fitMode = true;
    bool modified = false;
};
