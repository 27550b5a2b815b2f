// Wrapping text around an image of a page document.
#include "suite/pageedit.h"

#include "suite/pagelayoutfile.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

// Mode 1 floats the image left and 2 right; other values put an existing frame back in flow. Null
// also comes back when an unframed image needs no frame, so it does not prove failure.
QTextFrame* wrapPageImage(QTextEdit* editor, const QTextCursor& image, int mode)
{
    if (!editor || image.isNull() || !image.charFormat().isImageFormat())
        return nullptr;
    QTextDocument* document = editor->document();
    const auto position = mode == 1   ? QTextFrameFormat::FloatLeft
                        : mode == 2 ? QTextFrameFormat::FloatRight
                                    : QTextFrameFormat::InFlow;

    QTextCursor cursor = image;
    QTextFrame* frame = cursor.currentFrame();
    // A table is a QTextFrame too, so an image in a cell counts as unframed and gets a frame of
    // its own.
    const bool framed = frame && frame != document->rootFrame() && !qobject_cast<QTextTable*>(frame);
    QTextFrame* result = nullptr;
    if (!framed) {
        if (mode != 1 && mode != 2) {
            editor->setTextCursor(cursor);
            document->setModified(true);
            return nullptr;
        }
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        double w = format.width();
        double h = format.height();
        if (w <= 0 || h <= 0) {
            const QImage pixels = loadDocumentImage(document, format.name());
            w = pixels.isNull() ? 150 : pixels.width();
            h = pixels.isNull() ? 100 : pixels.height();
        }
        const QWidget* page = editor->parentWidget();
        const double pageWidth = page ? page->width() : editor->width();
        const double pageMargin = page ? page->property("margin").toDouble() : 0.0;
        // The image may take 60% of the width between the margins, but never less than 100: a page
        // 800 wide with margins of 50 allows 420, so 840 x 600 becomes 420 x 300.
        const double maxWidth = qMax(100.0, (pageWidth - 2 * pageMargin) * 0.6);
        if (w > maxWidth) {
            // The height needs the old width, so it is scaled first.
            h = h * maxWidth / w;
            w = maxWidth;
        }
        format.setWidth(w);
        format.setHeight(h);
        format.setProperty(QTextFormat::CssFloat, QTextFrameFormat::InFlow);

        QTextFrameFormat frameFormat;
        frameFormat.setPosition(position);
        frameFormat.setWidth(QTextLength(QTextLength::FixedLength, w));
        // The gap goes on the side facing the text.
        frameFormat.setLeftMargin(mode == 2 ? 12 : 0);
        frameFormat.setRightMargin(mode == 1 ? 12 : 0);
        // One edit block makes the replacement and its framing a single undo step.
        cursor.beginEditBlock();
        cursor.insertImage(format);
        // Selects the image just inserted, because insertFrame moves the selection into the new
        // frame.
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        result = cursor.insertFrame(frameFormat);
        cursor.endEditBlock();
        if (!result) {
            editor->setTextCursor(cursor);
            document->setModified(true);
            return nullptr;
        }
    } else {
        QTextFrameFormat frameFormat = frame->frameFormat();
        frameFormat.setPosition(position);
        frameFormat.setLeftMargin(mode == 2 ? 12 : 0);
        frameFormat.setRightMargin(mode == 1 ? 12 : 0);
        frame->setFrameFormat(frameFormat);
        result = frame;
    }
    QTextCursor after(document);
    // characterCount() - 1 is the last valid cursor position, which bounds a frame ending the
    // document.
    after.setPosition(qMin(result->lastPosition() + 1, document->characterCount() - 1));
    editor->setTextCursor(after);
    document->setModified(true);
    return result;
}
