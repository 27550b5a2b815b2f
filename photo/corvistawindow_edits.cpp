// Edits of the shown image: each one replaces the image in memory and marks
// it modified; the file changes only when the image is saved.
#include "photo/corvistawindow.h"

#include "photo/corvistawindow_p.h"
#include "photo/croplabel_p.h"
#include "photo/imageedits.h"

#include "app/messageboxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorSpace>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include <utility>

namespace {

QDialogButtonBox* addOkCancel(QDialog* dialog, QLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

QSpinBox* spinBox(QWidget* parent, const QString& name, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

// Shows the wait cursor while an edit of a large image runs.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

void CorvistaWindow::applyEdit(QImage result)
{
    // No memory for the result: the image stays as it was.
    if (result.isNull()) {
        statusBar()->showMessage(tr("Modifica non riuscita: memoria insufficiente."), 5000);
        return;
    }
    // The pixels keep the colours of their profile; an edit that made a new
    // image (a turn, an effect) would show them as sRGB.
    if (!result.colorSpace().isValid() && currentImage.colorSpace().isValid())
        result.setColorSpace(currentImage.colorSpace());
    setImage(result, true);
}

void CorvistaWindow::rotate(int degrees)
{
    if (currentImage.isNull())
        return;
    applyEdit(rotatedImage(currentImage, degrees));
}

void CorvistaWindow::flip(bool horizontal)
{
    if (currentImage.isNull())
        return;
    applyEdit(mirroredImage(currentImage, horizontal));
}

void CorvistaWindow::crop()
{
    if (currentImage.isNull())
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("imageCropDialog"));
    dialog.setWindowTitle(tr("Ritaglia immagine"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Trascina sull'immagine per scegliere l'area da conservare."), &dialog));
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(false);
    auto* label = new CropLabel;
    label->setObjectName(QStringLiteral("imageCropLabel"));
    const QPixmap shown = QPixmap::fromImage(currentImage)
                              .scaled(cropViewSize(currentImage.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(shown);
    label->setFixedSize(shown.size());
    scroll->setWidget(label);
    layout->addWidget(scroll);
    addOkCancel(&dialog, layout);
    dialog.resize(qMin(label->width() + 40, 960), qMin(label->height() + 100, 760));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A click without a drag, or a selection too small to pick a pixel of
    // the image, leaves the image as it is.
    QImage result = croppedImage(currentImage, label->selection, label->size());
    if (!result.isNull())
        applyEdit(std::move(result));
}

void CorvistaWindow::resizeImage()
{
    if (currentImage.isNull())
        return;
    const QSize original = currentImage.size();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("imageResizeDialog"));
    dialog.setWindowTitle(tr("Ridimensiona immagine"));
    auto* form = new QFormLayout(&dialog);
    QSpinBox* width = spinBox(&dialog, QStringLiteral("imageResizeWidth"), 1, 50000, original.width());
    QSpinBox* height = spinBox(&dialog, QStringLiteral("imageResizeHeight"), 1, 50000, original.height());
    auto* keep = new QCheckBox(tr("Mantieni proporzioni"), &dialog);
    keep->setObjectName(QStringLiteral("imageResizeKeep"));
    keep->setChecked(true);
    form->addRow(tr("Larghezza (px)"), width);
    form->addRow(tr("Altezza (px)"), height);
    form->addRow(keep);
    addOkCancel(&dialog, form);
    connect(width, &QSpinBox::valueChanged, &dialog, [=](int value) {
        if (!keep->isChecked())
            return;
        const QSignalBlocker quiet(height);
        height->setValue(proportionalHeight(value, original));
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The fields go up to 50000 x 50000, ten gigabytes: a result the viewer
    // could not hold is refused before it is made, with its size.
    const QSize chosen(width->value(), height->value());
    const QSize result = keep->isChecked() ? original.scaled(chosen, Qt::KeepAspectRatio) : chosen;
    if (!fitsPhotoMemory(result)) {
        showMessageBox(this, QMessageBox::Warning, tr("Ridimensiona immagine"),
                       tr("Immagine troppo grande (%1 × %2 pixel).").arg(result.width()).arg(result.height()));
        return;
    }
    const WaitCursor busy;
    applyEdit(resizedImage(currentImage, chosen, keep->isChecked()));
}

void CorvistaWindow::adjustImage()
{
    if (currentImage.isNull())
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("imageAdjustDialog"));
    dialog.setWindowTitle(tr("Luce e colore"));
    auto* form = new QFormLayout(&dialog);
    QSpinBox* brightness = spinBox(&dialog, QStringLiteral("imageAdjustBrightness"), -100, 100, 0);
    QSpinBox* contrast = spinBox(&dialog, QStringLiteral("imageAdjustContrast"), -100, 100, 0);
    QSpinBox* saturation = spinBox(&dialog, QStringLiteral("imageAdjustSaturation"), -100, 100, 0);
    form->addRow(tr("Luminosità"), brightness);
    form->addRow(tr("Contrasto"), contrast);
    form->addRow(tr("Saturazione"), saturation);
    addOkCancel(&dialog, form);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const WaitCursor busy;
    applyEdit(adjustedImage(currentImage, brightness->value(), contrast->value(), saturation->value()));
}

void CorvistaWindow::applyEffect(ImageEffect effect)
{
    if (currentImage.isNull())
        return;
    const WaitCursor busy;
    applyEdit(imageWithEffect(currentImage, effect));
}

void CorvistaWindow::restoreOriginal()
{
    if (!loadedImage.isNull())
        setImage(loadedImage, false);
}
