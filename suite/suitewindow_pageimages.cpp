// Images of page-layout documents: inserting, editing and moving them.
#include "suite/suitewindow.h"

#include "app/messageboxes.h"
#include "pages/imageeditdialog.h"
#include "pages/pageedit_images.h"
#include "suite/suitelog.h"

#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextImageFormat>

#include <cmath>

// Asks for a file, reads it and inserts the picture into the editor that is current after the
// dialog. Cancelling gives an empty path and ends the command quietly.
void SuiteWindow::insertZuzadivoveroImage()
{
    if (!editableTextEditor())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Inserisci immagine"), QString(), tr("Immagini (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff)"));
    // The file dialog ran its own event loop: the tab may have changed.
    QTextEdit* editor = editableTextEditor();
    if (path.isEmpty() || !editor)
        return;
    QString error;
    QString detail;
    const QImage image = readPageImageFile(path, &error, &detail);
    if (image.isNull()) {
        // The log gets the path and the technical detail, or the error text if there is no detail;
        // the user sees only the error text.
        qCWarning(lcSuite) << "cannot insert the picture" << path << ':' << (detail.isEmpty() ? error : detail);
        showMessageBox(this, QMessageBox::Warning, tr("Immagine"), error);
        return;
    }
    insertPageImage(editor, path, image);
}

// The caller passes a cursor that marks the picture. The pixels go through the dialog, and the
// result replaces the picture at that same cursor.
void SuiteWindow::editZuzadivoveroImage(const QTextCursor& image, bool crop)
{
    const QPointer<QTextEdit> editor = editableTextEditor();
    if (!editor)
        return;
    // A cursor from another document must be refused, since its positions mean nothing in this
    // editor's text.
    if (!isPageImage(image) || image.document() != editor->document()) {
        statusBar()->showMessage(tr("Seleziona un'immagine nel documento"), 3000);
        return;
    }
    const QTextImageFormat format = image.charFormat().toImageFormat();
    const QImage pixels = pageImagePixels(editor->document(), format);
    if (pixels.isNull()) {
        showMessageBox(this, QMessageBox::Warning, tr("Immagine"), tr("Impossibile leggere l'immagine selezionata."));
        return;
    }

    ImageEditDialog dialog(pixels, this);
    // The dialog is given the displayed size only if the format states both sides. Rounding goes
    // to the nearest pixel: 199.6 becomes 200, where a plain cast would give 199.
    if (format.width() > 0 && format.height() > 0)
        dialog.setImageSize(QSize(int(std::lround(format.width())), int(std::lround(format.height()))));
    if (crop) {
        // Clicking the dialog's own button before exec() opens it with cropping already begun.
        if (auto* cropButton = dialog.findChild<QPushButton*>(QStringLiteral("impCropImageAction")))
            cropButton->click();
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The picture is looked at again: while the dialog was open the tab may
    // have been closed or the picture removed.
    if (!editor || editor != editableTextEditor() || !isPageImage(image) || image.document() != editor->document())
        return;
    replacePageImage(editor, image, dialog.resultImage());
}

void SuiteWindow::moveZuzadivoveroImage(const QTextCursor& image, const QPoint& point)
{
    // A picture from a different document than the current editor's is not moved.
    QTextEdit* editor = editableTextEditor();
    if (editor && image.document() == editor->document())
        movePageImage(editor, image, point);
}
