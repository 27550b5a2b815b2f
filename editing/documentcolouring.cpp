#include "editing/documentcolouring.h"

#include "editing/blockdata.h"
#include "editing/language.h"
#include "editing/languagehighlighter.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

// One slice of colouring in the background, and the pause between slices.
constexpr int sliceMilliseconds = 4;
constexpr int sliceIntervalMilliseconds = 10;
// An edit of more blocks than this is coloured by the slices (and before it
// is shown), not at once.
constexpr int eagerBlocks = 64;
// A document of up to this many blocks and characters is coloured whole at
// once (as the layout lays it out whole).
constexpr int eagerDocumentBlocks = 2000;
constexpr int eagerDocumentCharacters = 200000;

bool smallDocument(const QTextDocument* document)
{
    return document->blockCount() <= eagerDocumentBlocks
           && document->characterCount() <= eagerDocumentCharacters;
}
// How far a changed end state (a comment opened or closed) is followed at
// once below an edit; the slices and the painting follow it further.
constexpr int cascadeBlocks = 256;

bool sameRanges(const QList<QTextLayout::FormatRange>& a, const QList<QTextLayout::FormatRange>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].format != b[i].format)
            return false;
    }
    return true;
}

bool hasBlockComments(int languageIndex)
{
    if (languageIndex < 0 || languageIndex >= languages().size())
        return false;
    const LanguageDefinition& language = languages().at(languageIndex);
    return !language.blockCommentStart.isEmpty() && !language.blockCommentEnd.isEmpty();
}

void widen(int* first, int* last, int number)
{
    if (*first < 0 || number < *first)
        *first = number;
    *last = qMax(*last, number);
}

} // namespace

QList<QTextLayout::FormatRange> blockColours(const QTextBlock& block)
{
    const BlockData* data = BlockData::of(block);
    return data ? data->colours : QList<QTextLayout::FormatRange>();
}

DocumentColouring::DocumentColouring(QTextDocument* document)
    : QObject(document)
    , text(document)
    , sliceTimer(new QTimer(this))
{
    sliceTimer->setInterval(sliceIntervalMilliseconds);
    connect(sliceTimer, &QTimer::timeout, this, [this] { colourInSlices(); });
    connect(document, &QTextDocument::contentsChange, this,
            [this](int from, int removed, int added) { contentsChanged(from, removed, added); });
    knownBlocks = document->blockCount();
    coloured = stated = knownBlocks;
}

DocumentColouring::~DocumentColouring() = default;

bool DocumentColouring::finished() const
{
    return coloured >= text->blockCount();
}

void DocumentColouring::setLanguage(int index)
{
    if (index < 0 || index >= languages().size())
        index = -1;
    languageIndex = index;
    knownBlocks = text->blockCount();
    if (index < 0 && !anyColour) {
        coloured = stated = knownBlocks;
        return;
    }
    anyColour = true;
    coloured = stated = 0;
    if (smallDocument(text))
        colourBlocks(0, knownBlocks - 1);
    else
        startSlices();
}

void DocumentColouring::startSlices()
{
    if (!sliceTimer->isActive())
        sliceTimer->start();
}

int DocumentColouring::stateBefore(int number)
{
    if (number <= 0)
        return -1;
    if (!hasBlockComments(languageIndex)) {
        // The state only matters to block comments.
        stated = qMax(stated, number);
        return -1;
    }
    if (stated < number) {
        QTextBlock block = text->findBlockByNumber(stated);
        int previous = stated > 0 ? block.previous().userState() : -1;
        for (; block.isValid() && stated < number; block = block.next(), ++stated) {
            previous = blockEndState(languageIndex, block.text(), previous);
            block.setUserState(previous);
        }
    }
    return text->findBlockByNumber(number - 1).userState();
}

void DocumentColouring::setColoursDrawn(bool draw)
{
    if (draw == drawn)
        return;
    drawn = draw;
    // Every block's text layout gets the other share of its colours.
    if (languageIndex >= 0 || anyColour) {
        coloured = 0;
        startSlices();
    }
}

const QList<QTextLayout::FormatRange>& DocumentColouring::fontRanges(
    const QList<QTextLayout::FormatRange>& colours)
{
    // Only a font change needs the text shaped apart; neighbouring ranges of
    // one weight are shaped as one.
    fontScratch.clear();
    for (const QTextLayout::FormatRange& range : colours) {
        if (!range.format.hasProperty(QTextFormat::FontWeight))
            continue;
        const int weight = range.format.fontWeight();
        if (!fontScratch.isEmpty() && fontScratch.last().start + fontScratch.last().length == range.start
            && fontScratch.last().format.fontWeight() == weight) {
            fontScratch.last().length += range.length;
            continue;
        }
        if (!fontFormat.hasProperty(QTextFormat::FontWeight) || fontFormat.fontWeight() != weight) {
            fontFormat = QTextCharFormat();
            fontFormat.setFontWeight(weight);
        }
        fontScratch.append({range.start, range.length, fontFormat});
    }
    return fontScratch;
}

bool DocumentColouring::colourBlock(QTextBlock block, int previous)
{
    const QString blockText = block.text();
    characters += blockText.size();
    const int state = colourBlockText(languageIndex, blockText, previous, &scratch);
    QTextLayout* layout = block.layout();
    // Text being composed by an input method keeps the formats it shows
    // with until it is committed.
    if (layout->preeditAreaText().isEmpty()) {
        const int number = block.blockNumber();
        BlockData* data = BlockData::of(block);
        const bool recoloured = data ? !sameRanges(data->colours, scratch) : !scratch.isEmpty();
        if (recoloured)
            BlockData::made(block)->colours = scratch;
        const QList<QTextLayout::FormatRange>& shaping = drawn ? fontRanges(scratch) : scratch;
        if (!sameRanges(layout->formats(), shaping)) {
            layout->setFormats(shaping);
            widen(&changedFirst, &changedLast, number);
        } else if (recoloured) {
            widen(&recolouredFirst, &recolouredLast, number);
        }
    }
    const bool changed = block.userState() != state;
    block.setUserState(state);
    return changed;
}

void DocumentColouring::reportChanges()
{
    if (recolouredFirst >= 0) {
        const int first = recolouredFirst;
        const int last = recolouredLast;
        recolouredFirst = recolouredLast = -1;
        if (coloursChanged)
            coloursChanged(first, last);
    }
    // New formats drop a block's lines; the layouts hear of the blocks at
    // once, as one change (the document would otherwise hand the range on
    // with the next edit).
    if (changedFirst < 0)
        return;
    const QTextBlock first = text->findBlockByNumber(changedFirst);
    const QTextBlock last = text->findBlockByNumber(changedLast);
    changedFirst = changedLast = -1;
    if (!first.isValid() || !last.isValid())
        return;
    busy = true;
    text->markContentsDirty(first.position(), last.position() + last.length() - first.position());
    busy = false;
}

void DocumentColouring::colourBlocks(int first, int last)
{
    const int count = text->blockCount();
    first = qMax(first, 0);
    last = qMin(last, count - 1);
    if (last < first || last < coloured || busy)
        return;
    first = qMax(first, coloured);
    int previous = stateBefore(first);
    QTextBlock block = text->findBlockByNumber(first);
    for (int number = first; number <= last && block.isValid(); ++number, block = block.next()) {
        colourBlock(block, previous);
        previous = block.userState();
        if (number == stated)
            ++stated;
    }
    if (first == coloured)
        coloured = last + 1;
    stated = qMax(stated, coloured);
    reportChanges();
}

void DocumentColouring::colourInSlices()
{
    const int count = text->blockCount();
    if (coloured >= count) {
        sliceTimer->stop();
        if (languageIndex < 0)
            anyColour = false;
        return;
    }
    QElapsedTimer timer;
    timer.start();
    int previous = stateBefore(coloured);
    QTextBlock block = text->findBlockByNumber(coloured);
    while (block.isValid() && timer.elapsed() < sliceMilliseconds) {
        colourBlock(block, previous);
        previous = block.userState();
        block = block.next();
        ++coloured;
    }
    stated = qMax(stated, coloured);
    reportChanges();
}

void DocumentColouring::contentsChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    if (busy)
        return;
    const int count = text->blockCount();
    const int delta = count - knownBlocks;
    knownBlocks = count;
    if (languageIndex < 0 && !anyColour) {
        coloured = stated = count;
        return;
    }
    const QTextBlock firstBlock = text->findBlock(from);
    const int first = firstBlock.isValid() ? firstBlock.blockNumber() : 0;
    const QTextBlock lastBlock = text->findBlock(from + charsAdded);
    const int lastNew = lastBlock.isValid() ? lastBlock.blockNumber() : count - 1;
    const int lastOld = lastNew - delta;
    // Blocks below the change keep their colours and states; the changed
    // ones have neither.
    int reach = coloured > lastOld ? coloured + delta : qMin(coloured, first);
    const int states = stated > lastOld ? stated + delta : qMin(stated, first);

    if (lastNew - first + 1 > eagerBlocks || first > reach) {
        // Coloured by the slices, and before painting when shown.
        coloured = qMin(reach, first);
        stated = qMin(states, first);
        if (smallDocument(text))
            colourBlocks(coloured, count - 1);
        else
            startSlices();
        return;
    }

    // Blocks [0, first) are coloured; the changed ones are coloured now,
    // then the blocks below while the end state they start from changes.
    coloured = reach;
    stated = qMax(states, reach);
    int previous = stateBefore(first);
    QTextBlock block = text->findBlockByNumber(first);
    bool changed = false;
    int number = first;
    for (; number <= lastNew && block.isValid(); ++number, block = block.next()) {
        changed = colourBlock(block, previous);
        previous = block.userState();
    }
    // When blocks were made or merged, the last one's earlier state may be
    // another block's: the block after it is coloured again too.
    changed = changed || delta != 0;
    for (int followed = 0; changed && number < reach && block.isValid() && followed < cascadeBlocks;
         ++number, ++followed, block = block.next()) {
        changed = colourBlock(block, previous);
        previous = block.userState();
    }
    reportChanges();
    coloured = qMax(reach, lastNew + 1);
    if (changed) {
        // The states below `number` were found from another start.
        coloured = qMin(coloured, number);
        stated = qMin(stated, number);
        startSlices();
    } else {
        stated = qMax(stated, coloured);
    }
}
