// The page editor: chart handles, image moves, links, zoom, context menu.
#include "pages/pageedit.h"

#include "audio/audiolinks.h"
#include "pages/pagechart.h"
#include "pages/pageformat.h"
#include "pages/pagelayoutfile.h"

#include "app/htmlnesting.h"
#include "app/textresources.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineF>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

// Extends a rich text editor with selecting and resizing charts, moving images by mouse, following
// links and a context menu for images. A mouse press decides between a chart corner, a pending
// move, selecting a chart and ordinary editing; the move and release handlers then continue from
// the flags it set. Two text cursors hold the selected chart and the image to move, and both are
// checked again before use, since an edit may have changed what they cover. Moving, wrapping,
// editing and playing are left to callbacks, each tested before it is called.
const char ChartImagePrefix[] = "corv-chart-";

namespace {

// Measured from the exact corner, in viewport pixels; it reaches beyond the drawn square, which
// extends about 6 to each side.
constexpr double HandleReach = 12.0;
const QColor SelectionColor(0x17, 0x68, 0xb2);

// Corners in the order top-left, top-right, bottom-right, bottom-left.
std::array<QPoint, 4> cornersOf(const QRect& rect)
{
    // Going two places further in this order gives the opposite corner, which the resizing relies
    // on.
    return {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
}

// An image occupies one object replacement character, but other embedded objects use the same one,
// so the format is tested as well. charFormat() describes the character before the cursor's
// position, hence the position should be at the selection's end.
bool selectsOneImage(const QTextCursor& cursor, const QTextDocument* document)
{
    return !cursor.isNull() && cursor.document() == document && cursor.hasSelection()
        && cursor.selectionEnd() - cursor.selectionStart() == 1
        && cursor.selectedText() == QString(QChar::ObjectReplacementCharacter)
        && cursor.charFormat().isImageFormat();
}

bool isChart(const QTextCursor& image)
{
    return isChartImage(image.charFormat().toImageFormat());
}

} // namespace

PageEdit::PageEdit(QWidget* parent)
    : QTextEdit(parent)
{
}

// Asked for resources the document does not already hold; a chart inserted with addResource() is
// found without it. Built-in names go to Qt, the others to loadTextResource().
QVariant PageEdit::loadResource(int type, const QUrl& name)
{
    if (isBuiltInResource(name))
        return QTextEdit::loadResource(type, name);
    return loadTextResource(document(), type, name);
}

void PageEdit::insertFromMimeData(const QMimeData* source)
{
    // A read-only editor takes nothing in, by whichever way the data arrives.
    if (!source || !(textInteractionFlags() & Qt::TextEditable))
        return;
    // The fragment measured is the one inserted: pasted HTML is read once,
    // and comes as plain text when it nests too deeply.
    const std::optional<QTextDocumentFragment> fragment =
        pastedFragmentWithinLimits(source, document(), acceptRichText());
    if (!fragment)
        return;
    QTextCursor cursor = textCursor();
    // Replaces the current selection, if there is one, with the fragment.
    cursor.insertFragment(*fragment);
    setTextCursor(cursor);
    ensureCursorVisible();
}

// The body runs while the base class and its document still exist, so the cursors let go of a live
// document.
PageEdit::~PageEdit()
{
    // Cursors first, then the hooks, last to first.
    selectedChart = QTextCursor();
    moveImageCursor = QTextCursor();
    onOpenAudioLink = nullptr;
    onPlayVideo = nullptr;
    onMoveImage = nullptr;
    onSetImageWrap = nullptr;
    onEditImage = nullptr;
}

// Tells whether the cursor still covers exactly one chart image. If typing or undo has changed
// that, the selection is dropped along with a resize under way, so this query can change state.
bool PageEdit::chartStillSelected()
{
    if (selectedChart.isNull())
        return false;
    if (selectsOneImage(selectedChart, document()) && isChart(selectedChart))
        return true;
    selectedChart = QTextCursor();
    resizingChart = false;
    resizeHandle = -1;
    return false;
}

// The same check for the image waiting to be moved, which need not be a chart. A move whose image
// is gone is cancelled here.
bool PageEdit::movePending()
{
    if (moveImageCursor.isNull())
        return false;
    if (selectsOneImage(moveImageCursor, document()))
        return true;
    cancelMove();
    return false;
}

// Forgets the move and restores the mouse pointer; the document has not been changed up to then.
void PageEdit::cancelMove()
{
    moveImageCursor = QTextCursor();
    draggingImage = false;
    viewport()->setCursor(isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
    viewport()->update();
}

// Gives the chart's place in viewport coordinates, from the text cursor's rectangles before and
// after the image character.
QRect PageEdit::chartRect() const
{
    if (selectedChart.isNull() || !selectedChart.hasSelection())
        return QRect();
    QTextCursor start(document());
    start.setPosition(selectedChart.selectionStart());
    QTextCursor end(document());
    end.setPosition(selectedChart.selectionEnd());
    const QRect r1 = cursorRect(start);
    const QRect r2 = cursorRect(end);
    // Both positions lie on one line, so the image spans the gap between them. With the first at
    // (10, 20), 200 high, and the second at x 310, the result covers x 10 to 309 and y 20 to 219;
    // QRect corners are inclusive, hence the -1.
    if (r1.top() == r2.top() && r2.left() > r1.left()) {
        const int height = qMax(r1.height(), r2.bottom() - r1.top() + 1);
        return QRect(r1.topLeft(), QPoint(r2.left() - 1, r1.top() + height - 1));
    }
    // When the position after the image falls on another line, the gap says nothing. The stored
    // size is used instead, scaled by the cursor's height over the stored height: 300 over 200
    // gives 1.5.
    const QTextImageFormat format = selectedChart.charFormat().toImageFormat();
    double scale = 1.0;
    if (format.height() > 0 && r1.height() >= 1)
        scale = r1.height() / format.height();
    return QRect(r1.topLeft(), QSize(int(std::round(format.width() * scale)), int(std::round(format.height() * scale))));
}

void PageEdit::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;

    // Corners come first because they can be grabbed slightly outside the picture, where the code
    // further down would drop the selection.
    if (left && chartStillSelected() && !isReadOnly()) {
        const QRect rect = chartRect();
        const auto corners = cornersOf(rect);
        for (int i = 0; i < 4; ++i) {
            if (QLineF(corners[i], point).length() > HandleReach)
                continue;
            resizingChart = true;
            resizeHandle = i;
            // The opposite corner stays fixed during the drag: handle 0 has corner 2 as its
            // anchor, handle 3 has corner 1.
            resizeAnchor = corners[(i + 2) % 4];
            const int w = qMax(1, rect.width());
            const int h = qMax(1, rect.height());
            resizeAspect = double(w) / double(h);
            const double imageWidth = selectedChart.charFormat().toImageFormat().width();
            // Shown pixels per stored unit of width. A chart stored 300 wide and shown at 450
            // gives 1.5, so dragging it to 600 stores 400.
            resizeScale = imageWidth > 0 ? w / imageWidth : 1.0;
            // resizeSelectedChart() divides by this factor, so a useless one is replaced by 1.
            if (!std::isfinite(resizeScale) || resizeScale <= 0.01)
                resizeScale = 1.0;
            // Makes the first change of this drag start an undo step of its own instead of joining
            // an earlier one.
            resizeEditOpen = false;
            event->accept();
            return;
        }
    }

    if (movePending()) {
        if (!left) {
            QTextEdit::mousePressEvent(event);
            return;
        }
        // A press beside an image falls through to normal handling, and the move stays pending.
        if (!selectedImageAt(cursorForPosition(point)).isNull()) {
            draggingImage = true;
            dragPoint = point;
            viewport()->setCursor(Qt::ClosedHandCursor);
            event->accept();
            return;
        }
    }

    // A click on a chart is consumed here, so the text cursor stays where it was. A left press
    // elsewhere, or in a read-only document, removes the selection frame.
    if (left) {
        const QTextCursor image = selectedImageAt(cursorForPosition(point));
        if (!image.isNull() && isChart(image) && !isReadOnly()) {
            selectedChart = image;
            viewport()->update();
            event->accept();
            return;
        }
        selectedChart = QTextCursor();
        viewport()->update();
    }
    QTextEdit::mousePressEvent(event);
}

void PageEdit::mouseMoveEvent(QMouseEvent* event)
{
    // During the drag only the outline follows the pointer; the document changes at the release,
    // if at all.
    if (draggingImage) {
        dragPoint = event->position().toPoint();
        viewport()->update();
        event->accept();
        return;
    }
    if (!resizingChart) {
        QTextEdit::mouseMoveEvent(event);
        return;
    }
    // If the chart disappeared during the drag, this check ends the resize and the event is merely
    // consumed.
    if (chartStillSelected() && !isReadOnly())
        resizeSelectedChart(event->position().toPoint());
    event->accept();
}

// Only the horizontal distance to the fixed corner counts; the height follows from the
// proportions. With the anchor at x 100, the pointer at 500 and an aspect of 1.5, the chart
// becomes 400 wide and about 267 high, in shown pixels.
void PageEdit::resizeSelectedChart(const QPoint& point)
{
    const double width = qMax(80.0, qMin(2000.0, double(std::abs(point.x() - resizeAnchor.x()))));
    const double aspect = qMax(0.01, resizeAspect);
    // The lower limit wins over the proportions: 80 wide with an aspect of 4 would be 20 high and
    // becomes 48.
    const double height = qMax(48.0, width / aspect);

    // Starting from the existing format keeps the name and the alternative text, by which the
    // image is still recognised as a chart after the replacement.
    QTextImageFormat format = selectedChart.charFormat().toImageFormat();
    const double newWidth = width / resizeScale;
    const double newHeight = height / resizeScale;
    // Purely vertical pointer moves, or moves beyond the limits, leave the size as it is and must
    // not produce edits.
    if (format.width() == newWidth && format.height() == newHeight)
        return;
    format.setWidth(newWidth);
    format.setHeight(newHeight);

    // One drag is one undo step.
    const int start = selectedChart.selectionStart();
    QTextCursor cursor = selectedChart;
    if (resizeEditOpen)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    resizeEditOpen = true;
    // Replaces the selected image character with one of the new size; the old selection no longer
    // covers the image afterwards.
    cursor.insertImage(format);
    cursor.endEditBlock();

    // Selects the new character from the position saved before the replacement, moving forwards so
    // that the cursor's position ends up behind the image.
    selectedChart = QTextCursor(document());
    selectedChart.setPosition(start);
    selectedChart.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    document()->setModified(true);
    viewport()->update();
}

void PageEdit::mouseReleaseEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    if (resizingChart) {
        if (!left) {
            QTextEdit::mouseReleaseEvent(event);
            return;
        }
        // Ends the drag but keeps the chart selected, so its handles remain for another one.
        resizingChart = false;
        resizeHandle = -1;
        resizeEditOpen = false;
        event->accept();
        return;
    }
    if (draggingImage) {
        if (!left) {
            QTextEdit::mouseReleaseEvent(event);
            return;
        }
        draggingImage = false;
        viewport()->setCursor(isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor);
        viewport()->update();
        // Checked once more, as the document may have changed since the press. The callback
        // receives the release point in viewport coordinates and does the actual move.
        if (onMoveImage && movePending() && !isReadOnly())
            onMoveImage(moveImageCursor, event->position().toPoint());
        // One drag uses up the move, even when it was refused; the menu command must be chosen
        // again for another.
        moveImageCursor = QTextCursor();
        event->accept();
        return;
    }
    // Without the modifier a click only places the text cursor. When openLinkAt() finds nothing to
    // follow, the release is handled as usual.
    if (left && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        && openLinkAt(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

// Tries an audio target, a video link, a bookmark and finally an external link. The result tells
// whether the click is used up, not whether something was opened.
bool PageEdit::openLinkAt(const QPoint& point)
{
    const QTextCursor under = cursorForPosition(point);
    // Audio targets are looked up in the paragraph's plain text at the click position, not in an
    // anchor.
    const QString audio = audioTargetAt(under.block().text(), under.positionInBlock());
    if (onOpenAudioLink && !audio.isEmpty()) {
        onOpenAudioLink(audio);
        return true;
    }

    const QString anchor = anchorAt(point);
    if (onPlayVideo && anchor.startsWith(QLatin1String("corv-video:"))) {
        onPlayVideo(anchor);
        return true;
    }
    if (anchor.startsWith(QLatin1Char('#'))) {
        const QString name = anchor.mid(1);
        // When a name occurs more than once, the first in document order is the target.
        for (const auto& [bookmark, position] : documentBookmarks(document())) {
            if (bookmark != name)
                continue;
            QTextCursor cursor(document());
            // The last valid cursor position is one less than the character count.
            cursor.setPosition(qMin(position, document()->characterCount() - 1));
            setTextCursor(cursor);
            ensureCursorVisible();
            return true;
        }
        // An unknown bookmark leaves the click to the normal handling.
        return false;
    }
    if (anchor.isEmpty())
        return false;
    // A document may come from anywhere: only web and mail links leave it.
    const QUrl url(anchor, QUrl::TolerantMode);
    if (isOpenableLink(url))
        QDesktopServices::openUrl(url);
    // A link refused above is swallowed too, so it has no further effect.
    return true;
}

// The result may be empty or some other kind of link, as the image's own link is returned
// unchecked; callers test the prefix themselves.
QString PageEdit::videoLinkAt(const QPoint& point) const
{
    const QString anchor = anchorAt(point);
    if (anchor.startsWith(QLatin1String("corv-video:")))
        return anchor;
    // A video poster carries its link in the image's own format.
    return selectedImageAt(cursorForPosition(point)).charFormat().anchorHref();
}

// Playing a video takes precedence over editing, since a poster is an image as well. The false
// passed to the edit callback distinguishes plain editing from the menu's crop command, which
// passes true.
void PageEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QString link = videoLinkAt(point);
    if (onPlayVideo && link.startsWith(QLatin1String("corv-video:"))) {
        onPlayVideo(link);
        event->accept();
        return;
    }
    const QTextCursor image = selectedImageAt(cursorForPosition(point));
    if (onEditImage && !image.isNull() && !isReadOnly()) {
        onEditImage(image, false);
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void PageEdit::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QTextEdit::wheelEvent(event);
        return;
    }
    // One step per wheel event, however far it turned. Qt's zoom changes the font sizes and leaves
    // images as they are.
    if (event->angleDelta().y() > 0)
        zoomIn(1);
    else
        zoomOut(1);
    event->accept();
}

void PageEdit::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed only while a move is pending; otherwise it reaches the base class.
    if (event->key() == Qt::Key_Escape && movePending()) {
        cancelMove();
        event->accept();
        return;
    }
    // Comparing the number of paragraphs before and after catches whatever key caused a split,
    // pasting by keyboard included.
    const int blocks = document()->blockCount();
    QTextEdit::keyPressEvent(event);
    // A paragraph split off one that starts a new printed page would start
    // one as well: only the first part keeps the break.
    if (document()->blockCount() > blocks)
        keepPageBreakOnce(textCursor());
}

void PageEdit::paintEvent(QPaintEvent* event)
{
    // The text is painted first, so that the frame, the handles and the outline lie on top of it.
    QTextEdit::paintEvent(event);
    const bool chart = chartStillSelected() && !isReadOnly();
    if (!chart && !draggingImage)
        return;

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (chart) {
        const QRect rect = chartRect();
        painter.setPen(QPen(SelectionColor, 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        painter.setBrush(Qt::white);
        for (const QPoint& corner : cornersOf(rect))
            painter.drawRect(QRect(QPoint(corner.x() - 6, corner.y() - 6), QPoint(corner.x() + 5, corner.y() + 5)));
    }
    if (draggingImage) {
        const QTextImageFormat format = moveImageCursor.charFormat().toImageFormat();
        // An image without a stated size reports 0; the minimum of 20 keeps its outline visible.
        const int w = qMax(20, int(std::round(format.width())));
        const int h = qMax(20, int(std::round(format.height())));
        painter.setPen(QPen(SelectionColor, 2.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(QColor(23, 104, 178, 40));
        // Centred on the pointer: an image of 300 x 200 dragged at (400, 300) gets its outline's
        // top-left corner at (250, 200).
        painter.drawRect(QRect(dragPoint.x() - w / 2, dragPoint.y() - h / 2, w, h));
    }
}

// Builds the menu for a point in viewport coordinates; the caller must delete it. Without an edit
// callback or an image at the point, it is Qt's standard menu unchanged.
QMenu* PageEdit::createPageContextMenu(const QPoint& point)
{
    // createStandardContextMenu() expects document coordinates, so the scroll offset is added; the
    // image lookup below uses the viewport point.
    const QPoint documentPoint = point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QMenu* menu = createStandardContextMenu(documentPoint);
    const QTextCursor image = selectedImageAt(cursorForPosition(point));
    if (!onEditImage || image.isNull())
        return menu;

    if (QAction* first = menu->actions().value(0))
        menu->insertSeparator(first);
    else
        menu->addSeparator();

    auto* edit = new QAction(tr("Modifica immagine..."), menu);
    auto* crop = new QAction(tr("Ritaglia immagine..."), menu);
    auto* move = new QAction(tr("Sposta"), menu);
    move->setObjectName(QStringLiteral("impMoveImageAction"));

    const QString link = videoLinkAt(point);
    if (onPlayVideo && link.startsWith(QLatin1String("corv-video:"))) {
        auto* play = new QAction(tr("Riproduci video"), menu);
        menu->insertAction(menu->actions().value(0), play);
        connect(play, &QAction::triggered, this, [this, link] {
            if (onPlayVideo)
                onPlayVideo(link);
        });
    }
    // Each entry is inserted before the one added earlier, so the menu reads in reverse of the
    // code: wrapping, move, edit, crop, the video entry if there is one, then the separator and
    // the standard entries.
    menu->insertAction(menu->actions().value(0), crop);
    menu->insertAction(crop, edit);
    menu->insertAction(edit, move);

    auto* wrapMenu = new QMenu(tr("Contorno testo"), menu);
    const QList<QPair<QString, int>> wraps = {
        {tr("In linea con il testo"), 0},
        {tr("Immagine a sinistra, testo a destra"), 1},
        {tr("Immagine a destra, testo a sinistra"), 2},
    };
    for (const auto& [text, mode] : wraps) {
        QAction* action = wrapMenu->addAction(text);
        // The captured cursor is a copy that the document keeps adjusted as text changes. Callback
        // and read-only state are tested again when the entry is chosen.
        connect(action, &QAction::triggered, this, [this, image, mode = mode] {
            if (onSetImageWrap && !isReadOnly())
                onSetImageWrap(image, mode);
        });
    }
    menu->insertMenu(move, wrapMenu);

    // This only arms the move: the next left press on an image starts the drag, and Escape cancels
    // it.
    connect(move, &QAction::triggered, this, [this, image] {
        if (isReadOnly() || !selectsOneImage(image, document()))
            return;
        moveImageCursor = image;
        viewport()->setCursor(Qt::OpenHandCursor);
    });
    connect(edit, &QAction::triggered, this, [this, image] {
        if (onEditImage && !isReadOnly())
            onEditImage(image, false);
    });
    connect(crop, &QAction::triggered, this, [this, image] {
        if (onEditImage && !isReadOnly())
            onEditImage(image, true);
    });

    // A read-only document shows the image commands but refuses them.
    for (QAction* action : {edit, crop, move, wrapMenu->menuAction()})
        action->setEnabled(!isReadOnly());
    return menu;
}

void PageEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createPageContextMenu(event->pos());
    // exec() returns once the menu has closed, so the menu and the actions it owns can be deleted
    // right after.
    menu->exec(event->globalPos());
    delete menu;
}

// Returns a cursor selecting the image next to the given position, or a null cursor. The parameter
// is a copy, so the caller's cursor does not move.
QTextCursor selectedImageAt(QTextCursor cursor)
{
    if (cursor.isNull())
        return QTextCursor();
    // A selection counts only when it is exactly one image character: the
    // format at a selection's end may be that of an image just before it.
    if (selectsOneImage(cursor, cursor.document()))
        return cursor;
    cursor.clearSelection();
    // A click in an image's right half yields the position behind it, so both neighbours are
    // tried, the following character first. For an image at position 5, position 5 finds it at
    // once and position 6 on the second try. Between two images the following one wins.
    for (int candidate = 0; candidate < 2; ++candidate) {
        QTextCursor c = cursor;
        if (candidate == 1 && !c.movePosition(QTextCursor::PreviousCharacter))
            continue;
        // At the document's end there is no following character, so this candidate is skipped.
        if (!c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor))
            continue;
        if (c.charFormat().isImageFormat() && c.selectedText().contains(QChar::ObjectReplacementCharacter))
            return c;
    }
    return QTextCursor();
}

// Lists the anchor names in document order with absolute positions. A name carried by several
// fragments appears once for each of them.
QList<QPair<QString, int>> documentBookmarks(const QTextDocument* document)
{
    QList<QPair<QString, int>> bookmarks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            for (const QString& name : fragment.charFormat().anchorNames())
                bookmarks.append({name, fragment.position()});
        }
    }
    return bookmarks;
}

// Works by a list of permitted schemes, so "file:" links are refused, and so is a relative link
// such as "page.html", which has no scheme.
bool isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}
