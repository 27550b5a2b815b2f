#pragma once

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QTextBlock>

#include <functional>

class QTextDocument;
class QTimer;

// The document layout of an Editor holding plain paragraphs (any character
// formats, no tables, lists, frames, inline objects or block spacing). It
// lays out only the blocks that change or are asked for (drawn, hit,
// measured), so a keystroke costs the same at the top of a long document as
// at its end, and a jump to the end of a long text lays out only what is
// shown there: block heights are kept in a tree of prefix sums, and a
// block's place is found in logarithmic time.
//
// A block not laid out yet counts with an estimated height (its length in
// characters of the font's width, wrapped at the page width; one line in a
// text of hundreds of thousands of lines, whose blocks are not walked); it
// gets its real height when it is laid out, and the blocks below it move
// (the Editor moves its view with the text it shows). Documents
// of up to some thousands of lines are laid out whole at once; longer ones
// up to a few megabytes in small steps on the event loop, from the top down,
// so their places become exact; longer ones still only as they are shown.
// Block positions are not stored in the blocks' text layouts (they move
// whenever a block above changes height): each layout sits at the left
// margin and the block's top comes from the tree.
//
// A document that holds what this layout does not draw is reported by
// needsFullLayout(); the Editor then hands the document to the toolkit's own
// layout.
class EditorDocumentLayout : public QAbstractTextDocumentLayout
{
public:
    explicit EditorDocumentLayout(QTextDocument* document);
    ~EditorDocumentLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Whether the blocks in [from, to] hold something only the toolkit's own
    // layout draws.
    static bool needsFullLayout(const QTextDocument* document, int from, int to);

    // Documents of up to this many blocks and characters are laid out whole
    // in steps; longer ones only as they are shown.
    int steppedBlockLimit = 150000;
    int steppedCharacterLimit = 6000000;

    // Blocks laid out from the top, without a gap.
    int laidOutBlocks() const { return laidOut; }
    // Whether the block (by number) is laid out; every block is while the
    // layout has not heard of a change yet.
    bool isLaidOut(int number) const;

    // The block at height y (the last block whose top is not below y), laid
    // out.
    QTextBlock blockAt(qreal y) const;

    // Lays out the blocks shown from y down over `height`. Returns by how
    // much the blocks above y changed height: scrolled by as much, the view
    // keeps the text it showed in its place.
    qreal layOutShown(qreal y, qreal height);

    // Called when the steps in the background changed the heights of blocks
    // above the top of the view last laid out by layOutShown(), with the
    // change (the size of the document is told first).
    std::function<void(qreal shift)> shownTextMoved;

    // A block asked for before it is laid out is laid out with as much text
    // above it as this height (the view's), so that a jump shows a screen
    // of exact places.
    void setShownHeight(qreal height) { shownHeight = height; }

    // While held, a block asked for is not laid out: it is answered with its
    // estimate (a long line pasted in is cut into display lines before it
    // is laid out).
    void setHeld(bool hold) { held = hold; }

    // Called with the numbers of the blocks [first, last] the layout is
    // about to lay out (their colours come first, so each is laid out once).
    // It must not change the document.
    std::function<void(int first, int last)> beforeLayout;

    // The colours a block's text is drawn in: ranges of its text with a
    // foreground (later ranges over earlier ones); the rest of the text is
    // drawn in its own colour. The text layouts need not hold them: colours
    // that leave the font alone do not change the text's shape.
    std::function<QList<QTextLayout::FormatRange>(const QTextBlock& block)> textColours;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // The layout's lists match the document's blocks (not so inside a
    // change the layout has not been told of yet).
    bool inStep() const;
    bool laidOutInSteps() const;
    void resetAll();
    void startSteps();
    void rebuildTree();
    void addHeight(int block, qreal delta) const;
    qreal topOf(int block) const;
    int blockAtHeight(qreal y) const;
    int blockContaining(qreal y) const;
    qreal estimatedHeight(int length) const;
    qreal estimatedHeight(int length, qreal available) const;
    void setHeight(int block, qreal height) const;
    void layOutBlocks(int first, int last) const;
    void layOutAround(int block) const;
    void layOutThrough(int block) const;
    void advanceLaidOut() const;
    qreal layOutBlock(const QTextBlock& block) const;
    void layOutInSteps();
    qreal availableWidth() const;
    void findWidest() const;
    void emitSizeIfChanged();

    // Height of each block (estimated where it is not laid out) and a tree
    // of their prefix sums (Fenwick: node i holds the sum of a range ending
    // at i); the natural width of each laid-out block, -1 for the others.
    mutable QList<qreal> heights;
    mutable QList<qreal> tree;
    mutable QList<qreal> widths;
    mutable int laidOut = 0;       // blocks [0, laidOut) are laid out
    mutable qreal widest = 0;
    qreal lineHeight = 0;          // of the default font, for estimates
    qreal characterWidth = 0;
    qreal shownHeight = 0;
    mutable qreal shownTop = 0;
    mutable qreal shownShift = 0;      // height gained above shownTop
    mutable bool followingShown = false;   // shownShift is being summed
    QSizeF lastSize;
    bool resetPending = false;   // changed while there was no page size
    bool held = false;
    QTimer* stepTimer = nullptr;
};
