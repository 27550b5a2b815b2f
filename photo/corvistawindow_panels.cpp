// The status-bar fields and the properties and histogram panels.
#include "photo/corvistawindow.h"

#include "photo/corvistawindow_p.h"

#include <QFileInfo>
#include <QLabel>

// Brings the status-bar fields, properties and histogram in line with currentPath, currentImage
// and loadedDamaged, so those must be set before the call; a null image empties the panels.
void CorvistaWindow::updatePanels()
{
    fileNameLabel->setText(loadedDamaged ? tr("%1 — immagine danneggiata: il file è troncato, la parte mancante "
                                              "è grigia").arg(QFileInfo(currentPath).fileName())
                                         : QFileInfo(currentPath).fileName());
    imageInfoLabel->setText(currentImage.isNull() ? QString() : imageInfoText(currentPath, currentImage));
    showZoom();
    propertiesLabel->setText(currentImage.isNull() ? QString() : imagePropertiesText(currentPath, currentImage));
    // boundedTo() keeps small images from being enlarged: 6000 x 4000 becomes 512 x 341, while 300
    // x 200 stays as it is.
    histogramWidget->image = currentImage.isNull()
                                 ? QImage()
                                 : currentImage.scaled(QSize(512, 512).boundedTo(currentImage.size()),
                                                       Qt::KeepAspectRatio, Qt::FastTransformation);
    histogramWidget->update();
}
