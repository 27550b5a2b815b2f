#pragma once

#include "editing/languagehighlighter.h"

#include <QList>
#include <QObject>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTimer;

// The syntax colours of a block's text, as coloured last (ranges of the
// block's text; none when the block has not been coloured).
QList<QTextLayout::FormatRange> blockColours(const QTextBlock& block);

// The colours the Editor's own layout draws over a block's text: those of
// blockColours(), or none for a block that holds so many that all of them
// went to its text layout instead.
QList<QTextLayout::FormatRange> drawnBlockColours(const QTextBlock& block);

// Syntax colouring of an Editor's document, block by block as the text is
// shown: the blocks on screen (and a margin around them) are coloured before
// they are painted, the rest in short slices on the event loop, from the top
// down. Each block is coloured by colourBlockText(), so the colours are those
// a highlighter over the whole text gives.
//
// Blocks [0, colouredBlocks()) are coloured and their end states are exact;
// blocks below may carry colours of an earlier pass and are coloured again
// before they are shown. The end states (in QTextBlock::userState) of blocks
// [0, stated) are exact as well: a jump far down finds the state it starts
// from by scanning the lines above for comment tokens, without colouring
// them; a jump very far down (the end of a text of millions of lines) only
// scans some way up, from a guess, until the exact states arrive.
//
// The colours are kept with the blocks; no text layout is made for them: a
// block that has no lines yet gets the colours that change its shape when it
// is laid out (prepareBlocks()), so a long text holds text layouts only for
// the blocks that were shown.
class DocumentColouring : public QObject
{
public:
    explicit DocumentColouring(QTextDocument* document);
    ~DocumentColouring() override;

    // Colours in the language (an index into languages(), -1: none) from
    // now on: every block is coloured again, those shown first.
    void setLanguage(int index);
    int language() const { return languageIndex; }

    // Colours blocks [first, last] now (block numbers, clamped), unless they
    // are coloured already. Blocks whose lines are laid out are laid out
    // again with their colours.
    void colourBlocks(int first, int last);

    // Blocks [first, last] are about to be laid out: they are coloured, and
    // their text layouts get the colours that change their shape.
    void prepareBlocks(int first, int last);

    // Whether a block (by number) has lines of a layout; unset: every block
    // has (the toolkit's layout lays out all of them).
    std::function<bool(int number)> hasLines;

    // Whether the document's layout draws the colours itself (from
    // blockColours()): then only the colours that change the font are handed
    // to the blocks' text layouts, and a change of colour alone is reported
    // through coloursChanged instead of as a change of the text. Otherwise
    // (the toolkit's layout) every colour goes to the text layouts.
    void setColoursDrawn(bool drawn);

    // Called with the numbers of the blocks [first, last] whose drawn
    // colours changed while their text and shape did not.
    std::function<void(int first, int last)> coloursChanged;

    // The document reports a change that is only new colours.
    bool applyingColours() const { return busy; }

    // Blocks coloured from the top, without a gap.
    int colouredBlocks() const { return coloured; }
    bool finished() const;

    // Characters of block text coloured so far (what one edit costs is
    // read from the difference).
    qint64 colouredCharacters() const { return characters; }

private:
    void contentsChanged(int from, int charsRemoved, int charsAdded);
    void colourInSlices();
    // The end state of the block before `number`, scanning from `stated`.
    int stateBefore(int number);
    // Colours one block after a block with end state `previous`; returns
    // whether its end state changed.
    bool colourBlock(QTextBlock block, int previous);
    void colourRange(int first, int last);
    // The colours a block's text layout is to hold: only those that change
    // the font, with only the font, when the layout draws the colours.
    const QList<QTextLayout::FormatRange>& shapingRanges(const QTextBlock& block);
    // Hands them to the block's text layout; whether they changed.
    bool applyShaping(QTextBlock block);
    void reportChanges();
    void startSlices();

    QTextDocument* text;
    QTimer* sliceTimer;
    int languageIndex = -1;
    int coloured = 0;      // blocks [0, coloured) coloured with exact states
    int stated = 0;        // blocks [0, stated) with exact end states
    int knownBlocks = 1;   // block count after the last change heard of
    bool anyColour = false;   // some block may carry colours
    bool busy = false;        // applying colours (which the document reports as changes)
    bool drawn = false;       // the layout draws the colours
    int changedFirst = -1;    // blocks whose layout formats changed, not yet reported
    int changedLast = -1;
    int recolouredFirst = -1; // blocks with new drawn colours only, not yet reported
    int recolouredLast = -1;
    int guessFrom = -1;       // blocks [guessFrom, guessTo) have end states followed
    int guessTo = -1;         // from a guess (no comment open before guessFrom)
    qint64 characters = 0;
    QList<ColourRun> runScratch;
    std::vector<quint64> packedScratch;
    QList<QTextLayout::FormatRange> fontScratch;
    QTextCharFormat fontFormat;   // the last font-only format handed out
};
