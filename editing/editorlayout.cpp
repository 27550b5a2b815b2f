#include "editing/editorlayout.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// What QTextLine takes for "no limit".
constexpr qreal unlimitedWidth = qreal(INT_MAX / 256);
// How long one step of the layout in the background may take, and the
// pause between steps: the window stays free for input and painting most of
// the time while a long document is being laid out.
constexpr int stepMilliseconds = 4;
constexpr int stepIntervalMilliseconds = 10;
// More changed blocks than this inside the laid-out part are laid out again
// lazily rather than at once.
constexpr int eagerBlocks = 64;
// Up to this many blocks, a block not laid out is estimated from its
// length; beyond, as one line.
constexpr int estimatedBlockLimit = 300000;
// A document of up to this many blocks and characters is laid out whole
// when it changes as a whole (new text, new width).
constexpr int eagerDocumentBlocks = 2000;
constexpr int eagerDocumentCharacters = 200000;

bool plainBlockFormat(const QTextBlockFormat& format)
{
    const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
    return format.topMargin() == 0 && format.bottomMargin() == 0 && format.leftMargin() == 0
           && format.rightMargin() == 0 && format.indent() == 0 && format.textIndent() == 0
           && format.lineHeightType() == QTextBlockFormat::SingleHeight
           && !format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)
           && format.background().style() == Qt::NoBrush
           && (horizontal == 0 || horizontal == Qt::AlignLeft
               || horizontal == (Qt::AlignLeft | Qt::AlignAbsolute))
           && format.marker() == QTextBlockFormat::MarkerType::NoMarker
           && format.layoutDirection() != Qt::RightToLeft;
}

// The parts of `ranges` outside every range of `holes`, appended to `out`.
void appendOutside(const QList<QTextLayout::FormatRange>& ranges,
                   const QList<QTextLayout::FormatRange>& holes, QList<QTextLayout::FormatRange>* out)
{
    for (const QTextLayout::FormatRange& range : ranges) {
        QList<QPair<int, int>> parts = {{range.start, range.start + range.length}};
        for (const QTextLayout::FormatRange& hole : holes) {
            const int holeEnd = hole.start + hole.length;
            QList<QPair<int, int>> left;
            for (const auto& [from, to] : std::as_const(parts)) {
                if (holeEnd <= from || hole.start >= to) {
                    left.append({from, to});
                    continue;
                }
                if (hole.start > from)
                    left.append({from, hole.start});
                if (holeEnd < to)
                    left.append({holeEnd, to});
            }
            parts = left;
        }
        for (const auto& [from, to] : std::as_const(parts))
            out->append({from, to - from, range.format});
    }
}

} // namespace

EditorDocumentLayout::EditorDocumentLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document)
    , stepTimer(new QTimer(this))
{
    stepTimer->setInterval(stepIntervalMilliseconds);
    connect(stepTimer, &QTimer::timeout, this, [this] { layOutInSteps(); });
    resetAll();
}

EditorDocumentLayout::~EditorDocumentLayout() = default;

bool EditorDocumentLayout::needsFullLayout(const QTextDocument* document, int from, int to)
{
    if (!document->rootFrame()->childFrames().isEmpty())
        return true;
    const QTextFrameFormat root = document->rootFrame()->frameFormat();
    if (root.border() != 0 || root.padding() != 0 || root.background().style() != Qt::NoBrush)
        return true;
    int lastFormat = -1;
    for (QTextBlock block = document->findBlockByNumber(from); block.isValid();
         block = block.next()) {
        if (block.blockNumber() > to)
            break;
        if (block.blockFormatIndex() != lastFormat) {
            if (!plainBlockFormat(block.blockFormat()))
                return true;
            lastFormat = block.blockFormatIndex();
        }
        if (block.textList() || !block.isVisible())
            return true;
        // Inline objects (images) are characters with an object format.
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() != QTextFormat::NoObject
                && fragment.text().contains(QChar::ObjectReplacementCharacter))
                return true;
        }
    }
    return false;
}

qreal EditorDocumentLayout::availableWidth() const
{
    const QTextDocument* text = document();
    const qreal width = text->pageSize().width();
    if (width <= 0 || text->defaultTextOption().wrapMode() == QTextOption::NoWrap)
        return unlimitedWidth;
    return qMax<qreal>(0, width - 2 * text->documentMargin());
}

qreal EditorDocumentLayout::estimatedHeight(int length) const
{
    return estimatedHeight(length, availableWidth());
}

qreal EditorDocumentLayout::estimatedHeight(int length, qreal available) const
{
    // A line of the default font, or as many as the text takes wrapped at
    // the page width when each character is as wide as an "x".
    const qreal width = qMax(0, length - 1) * characterWidth;
    if (available >= unlimitedWidth || available <= 0 || width <= available)
        return lineHeight;
    return lineHeight * std::ceil(width / available);
}

bool EditorDocumentLayout::laidOutInSteps() const
{
    // A longer document is laid out only as it is shown: the lines of all
    // its blocks would hold several times the text's memory, and take the
    // processor for long.
    return heights.size() <= steppedBlockLimit && document()->characterCount() <= steppedCharacterLimit;
}

void EditorDocumentLayout::resetAll()
{
    // The height of a line and the width of a character as the text
    // layouts give them (a line's height is rounded up).
    QTextLayout sample(QStringLiteral("xxxxxxxxxx"), document()->defaultFont());
    sample.setTextOption(document()->defaultTextOption());
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLineWidth(unlimitedWidth);
    sample.endLayout();
    const qreal oldLineHeight = lineHeight;
    lineHeight = line.height();
    characterWidth = line.naturalTextWidth() / 10;
    const int count = document()->blockCount();
    const bool sameLines = heights.size() == count && lineHeight == oldLineHeight;
    if (count > estimatedBlockLimit && widths.size() == count) {
        // Millions of lines: a walk over all blocks costs more than the
        // first screen. Only blocks laid out hold lines; every block counts
        // as a line until it is laid out. A new width leaves the lists as
        // they are but for the blocks that were laid out.
        for (int number = 0; number < count; ++number) {
            if (widths[number] < 0)
                continue;
            document()->findBlockByNumber(number).clearLayout();
            widths[number] = -1;
            if (sameLines)
                setHeight(number, lineHeight);
        }
        if (sameLines) {
            laidOut = 0;
            widest = 0;
            startSteps();
            return;
        }
    }
    heights = QList<qreal>(count, lineHeight);
    widths = QList<qreal>(count, -1);
    laidOut = 0;
    widest = 0;
    if (count <= estimatedBlockLimit) {
        const qreal available = availableWidth();
        int number = 0;
        for (QTextBlock block = document()->begin(); block.isValid() && number < count;
             block = block.next(), ++number) {
            block.clearLayout();
            heights[number] = estimatedHeight(block.length(), available);
        }
    }
    rebuildTree();
    startSteps();
}

void EditorDocumentLayout::startSteps()
{
    if (laidOutInSteps()) {
        if (!stepTimer->isActive())
            stepTimer->start();
    } else {
        stepTimer->stop();
    }
}

void EditorDocumentLayout::rebuildTree()
{
    const qsizetype count = heights.size();
    tree = QList<qreal>(count + 1, 0);
    for (qsizetype i = 1; i <= count; ++i) {
        tree[i] += heights[i - 1];
        const qsizetype parent = i + (i & -i);
        if (parent <= count)
            tree[parent] += tree[i];
    }
}

void EditorDocumentLayout::addHeight(int block, qreal delta) const
{
    for (qsizetype i = block + 1; i < tree.size(); i += i & -i)
        tree[i] += delta;
}

void EditorDocumentLayout::setHeight(int block, qreal height) const
{
    if (height != heights[block]) {
        if (followingShown && topOf(block) < shownTop)
            shownShift += height - heights[block];
        addHeight(block, height - heights[block]);
        heights[block] = height;
    }
}

qreal EditorDocumentLayout::topOf(int block) const
{
    qreal sum = document()->documentMargin();
    for (qsizetype i = block; i > 0; i -= i & -i)
        sum += tree[i];
    return sum;
}

int EditorDocumentLayout::blockAtHeight(qreal y) const
{
    // The last block whose top is not below y.
    y -= document()->documentMargin();
    const qsizetype count = heights.size();
    qsizetype at = 0;
    qsizetype step = 1;
    while (step * 2 <= count)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (at + step <= count && tree[at + step] <= y) {
            at += step;
            y -= tree[at];
        }
    }
    return int(qMin<qsizetype>(at, count - 1));
}

int EditorDocumentLayout::blockContaining(qreal y) const
{
    // Laying a block out gives it its height, which moves the blocks below:
    // the block at y is the one still at y once laid out.
    int number = blockAtHeight(y);
    layOutBlocks(number, number);
    while (number + 1 < heights.size() && topOf(number + 1) <= y) {
        ++number;
        layOutBlocks(number, blockAtHeight(y));
    }
    return number;
}

bool EditorDocumentLayout::isLaidOut(int number) const
{
    if (!inStep())
        return true;
    return number >= 0 && number < widths.size() && widths[number] >= 0;
}

QTextBlock EditorDocumentLayout::blockAt(qreal y) const
{
    if (!inStep() || document()->pageSize().isNull())
        return document()->findBlockByNumber(0);
    return document()->findBlockByNumber(blockContaining(y));
}

qreal EditorDocumentLayout::layOutBlock(const QTextBlock& block) const
{
    const QTextDocument* text = document();
    QTextLayout* layout = block.layout();
    QTextOption option = text->defaultTextOption();
    const QTextBlockFormat format = block.blockFormat();
    if (format.layoutDirection() != Qt::LayoutDirectionAuto)
        option.setTextDirection(format.layoutDirection());
    layout->setTextOption(option);
    const qreal width = availableWidth();
    qreal height = 0;
    qreal natural = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        natural = qMax(natural, line.naturalTextWidth());
    }
    layout->endLayout();
    const int number = block.blockNumber();
    if (inStep()) {
        layout->setPosition(QPointF(text->documentMargin(), topOf(number)));
        widths[number] = natural;
        widest = qMax(widest, natural);
    }
    return height;
}

bool EditorDocumentLayout::inStep() const
{
    return heights.size() == document()->blockCount();
}

void EditorDocumentLayout::advanceLaidOut() const
{
    while (laidOut < widths.size() && widths[laidOut] >= 0)
        ++laidOut;
}

void EditorDocumentLayout::layOutBlocks(int first, int last) const
{
    // Lays out the blocks of [first, last] that are not laid out yet, after
    // their colours.
    if (!inStep())
        return;
    first = qMax(first, 0);
    last = qMin(last, int(heights.size()) - 1);
    while (first <= last && widths[first] >= 0)
        ++first;
    while (last >= first && widths[last] >= 0)
        --last;
    if (first > last)
        return;
    if (beforeLayout)
        beforeLayout(first, last);
    // The colours may have told of new formats: the lists still match.
    if (!inStep())
        return;
    QTextBlock block = document()->findBlockByNumber(first);
    for (int number = first; number <= last && block.isValid(); ++number, block = block.next()) {
        if (widths[number] < 0)
            setHeight(number, layOutBlock(block));
    }
    advanceLaidOut();
}

void EditorDocumentLayout::layOutAround(int block) const
{
    // A block asked for out of the blue (the cursor jumped there) is shown
    // with the text above it: the screen above it is laid out too, so the
    // places on that screen are exact.
    if (!inStep() || block < 0 || block >= heights.size() || widths[block] >= 0)
        return;
    int first = block;
    for (qreal above = 0; first > 0 && above < shownHeight; --first)
        above += heights[first - 1];
    layOutBlocks(first, block);
}

void EditorDocumentLayout::layOutThrough(int block) const
{
    if (!inStep())
        return;
    block = qMin(block, int(heights.size()) - 1);
    if (block < laidOut)
        return;
    layOutBlocks(laidOut, block);
}

qreal EditorDocumentLayout::layOutShown(qreal y, qreal height)
{
    if (!inStep() || document()->pageSize().isNull())
        return 0;
    shownTop = y;
    shownShift = 0;
    followingShown = true;
    const int first = blockAtHeight(y);
    // The blocks in view as estimated, then those that come into view as
    // the blocks above them get their heights.
    for (;;) {
        const int last = blockAtHeight(y + height);
        int number = first;
        while (number <= last && widths[number] >= 0)
            ++number;
        if (number > last)
            break;
        layOutBlocks(number, last);
    }
    followingShown = false;
    emitSizeIfChanged();
    return shownShift;
}

void EditorDocumentLayout::layOutInSteps()
{
    // Without a page size, or inside a change, there is nothing to lay out
    // until the layout hears of it (and starts again).
    if (!inStep() || document()->pageSize().isNull() || !laidOutInSteps()) {
        stepTimer->stop();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    shownShift = 0;
    followingShown = true;
    // Some 32 blocks or 2000 characters at a time, whichever comes first:
    // a long line takes a while on its own.
    while (laidOut < heights.size() && timer.elapsed() < stepMilliseconds) {
        int last = laidOut;
        int characters = 0;
        for (QTextBlock block = document()->findBlockByNumber(laidOut);
             block.isValid() && last < laidOut + 31 && last + 1 < heights.size(); ++last) {
            characters += block.length();
            if (characters >= 2000)
                break;
            block = block.next();
        }
        layOutThrough(last);
    }
    followingShown = false;
    if (laidOut >= heights.size())
        stepTimer->stop();
    emitSizeIfChanged();
    if (shownShift != 0 && shownTextMoved)
        shownTextMoved(shownShift);
}

void EditorDocumentLayout::emitSizeIfChanged()
{
    const QSizeF size = documentSize();
    if (size != lastSize) {
        lastSize = size;
        emit documentSizeChanged(size);
    }
}

void EditorDocumentLayout::findWidest() const
{
    widest = 0;
    for (const qreal width : std::as_const(widths))
        widest = qMax(widest, width);
}

void EditorDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument* text = document();
    if (text->pageSize().isNull()) {
        // Nothing is laid out without a page size; all of it is when the
        // size comes back.
        resetPending = true;
        return;
    }
    const int count = text->blockCount();
    const int first = text->findBlock(from).isValid() ? text->findBlock(from).blockNumber() : 0;
    const QTextBlock lastBlock = text->findBlock(from + charsAdded);
    const int lastNew = lastBlock.isValid() ? lastBlock.blockNumber() : count - 1;
    const int delta = count - int(heights.size());
    const int lastOld = lastNew - delta;
    // New formats of some blocks (their colours) leave the rest alone, even
    // when they are all of the blocks.
    const bool inPlace = delta == 0 && charsRemoved == charsAdded;
    if (resetPending || lastOld < first - 1 || lastOld >= heights.size()
        || (first == 0 && lastNew == count - 1 && !inPlace)) {
        // Everything changed (a new text, a new width or font).
        resetPending = false;
        resetAll();
        // A short document is laid out at once; a longer one in steps, or
        // as it is shown.
        if (count <= eagerDocumentBlocks && text->characterCount() <= eagerDocumentCharacters)
            layOutThrough(count - 1);
        emitSizeIfChanged();
        emit update(QRectF(0, 0, unlimitedWidth, unlimitedWidth));
        return;
    }

    const qreal oldTop = topOf(first);
    const qreal oldBottom = topOf(lastOld + 1);
    const int changed = lastNew - first + 1;
    bool wasLaidOut = false;
    bool widestGone = false;
    for (int i = first; i <= lastOld; ++i) {
        wasLaidOut |= widths[i] >= 0;
        widestGone |= widths[i] == widest && widest > 0;
    }
    if (delta != 0) {
        heights.remove(first, lastOld - first + 1);
        widths.remove(first, lastOld - first + 1);
        heights.insert(first, changed, lineHeight);
        widths.insert(first, changed, -1);
    } else {
        for (int i = first; i <= lastNew; ++i)
            widths[i] = -1;
    }
    // The changed blocks count with estimates until they are laid out.
    const qreal available = availableWidth();
    QTextBlock block = text->findBlockByNumber(first);
    for (int number = first; number <= lastNew && block.isValid(); ++number, block = block.next()) {
        const qreal estimate =
            count > estimatedBlockLimit ? lineHeight : estimatedHeight(block.length(), available);
        if (delta != 0)
            heights[number] = estimate;
        else
            setHeight(number, estimate);
    }
    if (delta != 0)
        rebuildTree();
    // Blocks [0, laidOut) stay laid out: those below the change move with
    // it, and the changed ones are laid out again now (unless there are
    // many: then they are laid out as they are shown, or in steps).
    if (laidOut > lastOld)
        laidOut += delta;
    else if (laidOut > first)
        laidOut = first;
    if (widestGone)
        findWidest();
    if (wasLaidOut && changed <= eagerBlocks)
        layOutBlocks(first, lastNew);
    else if (wasLaidOut)
        laidOut = qMin(laidOut, first);
    if (laidOutInSteps() && laidOut < heights.size() && !stepTimer->isActive())
        stepTimer->start();

    const qreal newBottom = topOf(lastNew + 1);
    const qreal bottom = newBottom != oldBottom ? unlimitedWidth : newBottom;
    emit update(QRectF(0, oldTop, unlimitedWidth, bottom - oldTop));
    emitSizeIfChanged();
}

void EditorDocumentLayout::draw(QPainter* painter, const PaintContext& context)
{
    const QTextDocument* text = document();
    if (text->pageSize().isNull() || !inStep())
        return;
    const QRectF clip = context.clip.isValid() ? context.clip
                                               : QRectF(0, 0, unlimitedWidth, unlimitedWidth);
    bool ok = false;
    int cursorWidth = property("cursorWidth").toInt(&ok);
    if (!ok)
        cursorWidth = 1;

    const qreal available = availableWidth();
    const qreal contentRight =
        text->documentMargin() + (available >= unlimitedWidth ? widest : available);
    painter->setPen(context.palette.color(QPalette::Text));
    for (QTextBlock block = text->findBlockByNumber(blockAtHeight(clip.top())); block.isValid();
         block = block.next()) {
        const int number = block.blockNumber();
        if (widths[number] < 0)
            layOutBlocks(number, blockAtHeight(clip.bottom()));
        const qreal top = topOf(number);
        if (top > clip.bottom())
            break;
        QTextLayout* layout = block.layout();
        layout->setPosition(QPointF(text->documentMargin(), top));

        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& range : context.selections) {
            const int start = range.cursor.selectionStart() - position;
            const int end = range.cursor.selectionEnd() - position;
            if (start < length && end > 0 && end > start) {
                QTextLayout::FormatRange format;
                format.start = start;
                format.length = end - start;
                format.format = range.format;
                selections.append(format);
            } else if (!range.cursor.hasSelection()
                       && range.format.hasProperty(QTextFormat::FullWidthSelection)
                       && block.contains(range.cursor.position())) {
                // A full-width selection without a selection marks the
                // line of its cursor.
                const QTextLine line =
                    layout->lineForTextPosition(range.cursor.position() - position);
                QTextLayout::FormatRange format;
                format.start = line.textStart();
                format.length = line.textLength();
                if (format.start + format.length == length - 1)
                    ++format.length;   // the line break too
                format.format = range.format;
                selections.append(format);
            }
        }
        // Like the toolkit, nothing is drawn in the right margin (full-width
        // selections stop there).
        const QRectF drawn = clip & QRectF(0, clip.top(), contentRight, clip.height());
        const bool preedit = !layout->preeditAreaText().isEmpty();
        const QList<QTextLayout::FormatRange> colours =
            textColours && !preedit ? textColours(block) : QList<QTextLayout::FormatRange>();
        if (colours.isEmpty()) {
            layout->draw(painter, QPointF(), selections, drawn);
        } else {
            // The colours are drawn as the toolkit draws a selected range's
            // colour, each only within its range, and the text outside them
            // in its own colour: first the backgrounds of the selections
            // that leave the text's colour alone, then the syntax colours,
            // then the selections with a colour of their own over them.
            QList<QTextLayout::FormatRange> ranges;
            ranges.reserve(selections.size() + colours.size());
            for (const QTextLayout::FormatRange& range : std::as_const(selections)) {
                if (!range.format.hasProperty(QTextFormat::ForegroundBrush))
                    ranges.append(range);
            }
            // Selected text is drawn in the selection's colour alone.
            QList<QTextLayout::FormatRange> over;
            for (const QTextLayout::FormatRange& range : std::as_const(selections)) {
                if (range.format.hasProperty(QTextFormat::ForegroundBrush))
                    over.append(range);
            }
            if (over.isEmpty())
                ranges.append(colours);
            else
                appendOutside(colours, over, &ranges);
            ranges.append(over);
            layout->draw(painter, QPointF(), ranges, drawn);
        }

        const int cursor = context.cursorPosition;
        if ((cursor >= position && cursor < position + length) || (cursor < -1 && preedit)) {
            const int inBlock =
                cursor < -1 ? layout->preeditAreaPosition() - (cursor + 2) : cursor - position;
            layout->drawCursor(painter, QPointF(), inBlock, cursorWidth);
        }
    }
}

int EditorDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    const QTextDocument* text = document();
    if (text->pageSize().isNull() || !inStep())
        return -1;
    int number = blockContaining(point.y());
    // A point on the border between two blocks belongs to the upper one.
    if (number > 0 && topOf(number) == point.y())
        --number;
    layOutBlocks(number, number);
    const QTextBlock block = text->findBlockByNumber(number);
    const QTextLayout* layout = block.layout();
    const QPointF local = point - QPointF(text->documentMargin(), topOf(number));
    // As the toolkit's layout answers: above a block its start, below the
    // text its end, between lines the nearest line end.
    if (local.y() < 0)
        return accuracy == Qt::ExactHit ? -1 : block.position();
    if (local.y() > heights[number])   // below the last block: the end
        return accuracy == Qt::ExactHit ? -1 : block.position() + block.length() - 1;
    int offset = 0;
    bool exact = false;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > local.y()) {
            offset = qMin(offset, line.textStart());
        } else if (rect.bottom() <= local.y()) {
            offset = qMax(offset, line.textStart() + line.textLength());
        } else {
            exact = rect.left() <= local.x() && rect.right() >= local.x();
            offset = line.xToCursor(local.x(), accuracy == Qt::ExactHit
                                                   ? QTextLine::CursorOnCharacter
                                                   : QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    if (accuracy == Qt::ExactHit && !exact)
        return -1;
    return block.position() + offset;
}

int EditorDocumentLayout::pageCount() const
{
    return 1;
}

QSizeF EditorDocumentLayout::documentSize() const
{
    const QTextDocument* text = document();
    if (text->pageSize().isNull())
        return QSizeF();
    if (!inStep())
        return lastSize;
    const qreal margin = text->documentMargin();
    const qreal height = topOf(int(heights.size())) + margin;
    const qreal available = availableWidth();
    const qreal width = available >= unlimitedWidth ? widest + 2 * margin
                                                    : text->pageSize().width();
    return QSizeF(width, height);
}

QRectF EditorDocumentLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF EditorDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    const QTextDocument* text = document();
    if (text->pageSize().isNull() || !block.isValid() || block.document() != text)
        return QRectF();
    const int number = block.blockNumber();
    if (!inStep()) {
        // Asked in the middle of a change, before the layout hears of it
        // (a cursor moving inside an edit block): the block's lines are made
        // so the cursor can move; its place comes with the change.
        const qreal height = held ? estimatedHeight(block.length()) : layOutBlock(block);
        return QRectF(text->documentMargin(), 0, availableWidth(), height);
    }
    if (held && widths[number] < 0)
        return QRectF(text->documentMargin(), topOf(number), availableWidth(), heights[number]);
    layOutAround(number);
    const qreal top = topOf(number);
    block.layout()->setPosition(QPointF(text->documentMargin(), top));
    const qreal available = availableWidth();
    const qreal width = available >= unlimitedWidth ? widths[number] : available;
    return QRectF(text->documentMargin(), top, width, heights[number]);
}
