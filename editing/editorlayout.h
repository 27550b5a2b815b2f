#pragma once

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QTextBlock>

#include <functional>

class QTextDocument;
class QTimer;

// The document layout of an Editor holding plain paragraphs (any character
// formats, no tables, lists, frames, inline objects or block spacing). It
// lays out only the blocks that change, so a keystroke costs the same at the
// top of a long document as at its end: block heights are kept in a tree of
// prefix sums, and a block's place is found in logarithmic time.
//
// Blocks are laid out from the top down: the blocks above anything asked
// for (drawn, hit, measured) are always laid out, so positions are exact;
// the rest follows in small steps on the event loop. Block positions are not
// stored in the blocks' text layouts (they move whenever a block above
// changes height): each layout sits at the left margin and the block's top
// comes from the tree.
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

    // Blocks laid out from the top, without a gap.
    int laidOutBlocks() const { return laidOut; }

    // Called with the numbers of the blocks [first, last] the layout is
    // about to lay out from the top (their colours come first, so each is
    // laid out once). It must not change the document.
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
    void resetAll();
    void rebuildTree();
    void addHeight(int block, qreal delta) const;
    qreal topOf(int block) const;
    int blockAtHeight(qreal y) const;
    void layOutThrough(int block) const;
    void layOutHeight(qreal y) const;
    qreal layOutBlock(const QTextBlock& block) const;
    void layOutInSteps();
    qreal availableWidth() const;
    qreal estimatedHeight() const;
    void emitSizeIfChanged();

    // Height of each block (estimated beyond `laidOut`) and a tree of their
    // prefix sums (Fenwick: node i holds the sum of a range ending at i).
    mutable QList<qreal> heights;
    mutable QList<qreal> tree;
    mutable QList<qreal> widths;   // natural width of each laid-out block
    mutable int laidOut = 0;       // blocks [0, laidOut) are laid out
    mutable qreal widest = 0;
    QSizeF lastSize;
    bool resetPending = false;   // changed while there was no page size
    QTimer* stepTimer = nullptr;
};
