#include "editing/documentcolouring.h"

#include "editing/blockdata.h"
#include "editing/language.h"
#include "editing/languagehighlighter.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <vector>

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

// A block with more coloured runs than this gets all its colours in its
// text layout, which draws each in one pass; drawn over the text, each run
// would be drawn as a selection, and the toolkit draws a selection's text by
// clipping to the union of those before it, which costs the square of
// their number (a line of minified JSON holds thousands).
constexpr int drawnRunLimit = 128;

// How many blocks the end state of a block shown far below the exact states
// is looked for above it, from a guess (no comment open) where it starts,
// instead of from the top.
constexpr int guessBlocks = 50000;

// A coloured run packed in a machine word: its start (32 bits), its length
// (24 bits), its role (6 bits) and whether it was coloured for a dark
// palette (the top bit). A longer run takes several words.
constexpr int runLengthBits = 24;
constexpr quint64 runLengthMask = (quint64(1) << runLengthBits) - 1;

quint64 packRun(int start, int length, int role, bool dark)
{
    return quint64(quint32(start)) | (quint64(length) << 32) | (quint64(role & 0x3f) << 56)
           | (dark ? quint64(1) << 63 : 0);
}

void packRuns(const QList<ColourRun>& runs, bool dark, std::vector<quint64>* packed)
{
    packed->clear();
    for (const ColourRun& run : runs) {
        int start = run.start;
        int left = run.length;
        while (left > 0) {
            const int length = int(qMin<qint64>(left, qint64(runLengthMask)));
            packed->push_back(packRun(start, length, run.role, dark));
            start += length;
            left -= length;
        }
    }
}

QTextLayout::FormatRange unpackRun(quint64 run)
{
    QTextLayout::FormatRange range;
    range.start = int(quint32(run & 0xffffffffu));
    range.length = int((run >> 32) & runLengthMask);
    range.format = colourRoleFormat(int((run >> 56) & 0x3f), (run >> 63) != 0);
    return range;
}

bool sameRuns(const BlockData* data, const std::vector<quint64>& packed)
{
    const int count = data ? data->colourRunCount : 0;
    if (size_t(count) != packed.size())
        return false;
    return count == 0 || std::equal(packed.begin(), packed.end(), data->colourRuns.get());
}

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
    QList<QTextLayout::FormatRange> ranges;
    const BlockData* data = BlockData::of(block);
    if (!data || data->colourRunCount == 0)
        return ranges;
    ranges.reserve(data->colourRunCount);
    for (int i = 0; i < data->colourRunCount; ++i)
        ranges.append(unpackRun(data->colourRuns[i]));
    return ranges;
}

QList<QTextLayout::FormatRange> drawnBlockColours(const QTextBlock& block)
{
    const BlockData* data = BlockData::of(block);
    if (!data || data->colourRunCount > drawnRunLimit)
        return {};
    return blockColours(block);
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
    guessFrom = guessTo = -1;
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
    if (guessFrom >= 0 && guessFrom <= stated)
        guessFrom = guessTo = -1;   // the exact states have come this far
    if (number - stated > guessBlocks) {
        // Far below the exact states (a jump to the end of a long text):
        // the states are followed from a guess some way above, until the
        // exact ones arrive with the slices (which colour the blocks again).
        if (guessFrom < 0 || number < guessFrom || number - guessTo > guessBlocks) {
            guessFrom = guessTo = number - guessBlocks;
            if (guessFrom > 0)
                text->findBlockByNumber(guessFrom - 1).setUserState(-1);
        }
        if (guessTo < number) {
            QTextBlock block = text->findBlockByNumber(guessTo);
            int previous = guessTo > guessFrom ? block.previous().userState() : -1;
            for (; block.isValid() && guessTo < number; block = block.next(), ++guessTo) {
                previous = blockEndState(languageIndex, block.text(), previous);
                block.setUserState(previous);
            }
        }
        return number > guessFrom ? text->findBlockByNumber(number - 1).userState() : -1;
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

const QList<QTextLayout::FormatRange>& DocumentColouring::shapingRanges(const QTextBlock& block)
{
    // Only a font change needs the text shaped apart; neighbouring ranges of
    // one weight are shaped as one. Drawn by the toolkit's layout, or too
    // many to draw over the text, all colours go to the text layout.
    fontScratch.clear();
    const BlockData* data = BlockData::of(block);
    const int count = data ? data->colourRunCount : 0;
    if (!drawn || count > drawnRunLimit) {
        fontScratch = blockColours(block);
        return fontScratch;
    }
    for (int i = 0; i < count; ++i) {
        const QTextLayout::FormatRange range = unpackRun(data->colourRuns[i]);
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

bool DocumentColouring::applyShaping(QTextBlock block)
{
    // Text being composed by an input method keeps the formats it shows
    // with until it is committed.
    QTextLayout* layout = block.layout();
    if (!layout->preeditAreaText().isEmpty())
        return false;
    if (BlockData* data = BlockData::of(block))
        data->fontsPending = false;
    const QList<QTextLayout::FormatRange>& shaping = shapingRanges(block);
    if (sameRanges(layout->formats(), shaping))
        return false;
    layout->setFormats(shaping);
    widen(&changedFirst, &changedLast, block.blockNumber());
    return true;
}

bool DocumentColouring::colourBlock(QTextBlock block, int previous)
{
    const QString blockText = block.text();
    characters += blockText.size();
    const int state = colourBlockRuns(languageIndex, blockText, previous, &runScratch);
    const int number = block.blockNumber();
    // A block without lines gets its colours only: they go to its text
    // layout when it is laid out (prepareBlocks()), and no text layout is
    // made for the blocks of a long text that are never shown.
    const bool lines = !hasLines || hasLines(number);
    if (!lines || block.layout()->preeditAreaText().isEmpty()) {
        packRuns(runScratch, colourPaletteIsDark(), &packedScratch);
        BlockData* data = BlockData::of(block);
        const bool recoloured = !sameRuns(data, packedScratch);
        if (recoloured) {
            data = BlockData::made(block);
            data->colourRunCount = int(packedScratch.size());
            data->colourRuns.reset();
            if (!packedScratch.empty()) {
                data->colourRuns = std::make_unique<quint64[]>(packedScratch.size());
                std::copy(packedScratch.begin(), packedScratch.end(), data->colourRuns.get());
            }
        }
        if (!lines) {
            if (data)
                data->fontsPending = true;
        } else if (!applyShaping(block) && recoloured) {
            widen(&recolouredFirst, &recolouredLast, number);
        }
    }
    const bool changed = block.userState() != state;
    block.setUserState(state);
    return changed;
}

void DocumentColouring::prepareBlocks(int first, int last)
{
    if (busy)
        return;
    const int count = text->blockCount();
    first = qMax(first, 0);
    last = qMin(last, count - 1);
    if (last < first)
        return;
    colourRange(first, last);
    QTextBlock block = text->findBlockByNumber(first);
    for (int number = first; number <= last && block.isValid(); ++number, block = block.next()) {
        const BlockData* data = BlockData::of(block);
        if (data && data->fontsPending)
            applyShaping(block);
    }
    reportChanges();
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
    if (busy)
        return;
    colourRange(first, last);
    reportChanges();
}

void DocumentColouring::colourRange(int first, int last)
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
    // The guessed states now run on through these blocks.
    if (guessFrom >= 0 && guessTo >= first && guessTo <= last)
        guessTo = last + 1;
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
        guessFrom = guessTo = -1;
        return;
    }
    const QTextBlock firstBlock = text->findBlock(from);
    const int first = firstBlock.isValid() ? firstBlock.blockNumber() : 0;
    // Guessed states below the change no longer follow from the guess.
    if (guessFrom >= 0 && first <= guessFrom)
        guessFrom = guessTo = -1;
    else if (guessFrom >= 0)
        guessTo = qMin(guessTo, first);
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
