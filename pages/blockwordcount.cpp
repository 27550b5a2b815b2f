// Word counts of text documents, kept block by block.
#include "pages/blockwordcount.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <numeric>

namespace {

const char CountProperty[] = "corvalaWordCount";

bool separatesWords(char16_t u)
{
    switch (u) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x00a0:   // no-break space
    case 0x2028:   // line separator (Shift+Return)
        return true;
    default:
        return false;
    }
}

} // namespace

int blockWordCount(const QString& blockText)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : blockText) {
        const bool blank = separatesWords(c.unicode());
        if (!blank && !inWord)
            ++words;
        inWord = !blank;
    }
    return words;
}

DocumentWordCount* DocumentWordCount::of(QTextDocument* document)
{
    // A property, not a search among the document's children: every list,
    // table and frame of the text is one of them.
    if (auto* count = qvariant_cast<QObject*>(document->property(CountProperty)))
        return static_cast<DocumentWordCount*>(count);
    auto* count = new DocumentWordCount(document);
    document->setProperty(CountProperty, QVariant::fromValue<QObject*>(count));
    return count;
}

DocumentWordCount::DocumentWordCount(QTextDocument* document)
    : QObject(document)
    , document(document)
{
    // A document reports its changes only once it has a layout.
    document->documentLayout();
    countAll();
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int, int charsAdded) { update(position, charsAdded); });
}

void DocumentWordCount::countAll()
{
    blockWords.clear();
    blockWords.reserve(size_t(document->blockCount()));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        blockWords.push_back(blockWordCount(block.text()));
    total = std::accumulate(blockWords.begin(), blockWords.end(), 0);
}

void DocumentWordCount::update(int position, int charsAdded)
{
    // Everything before `position` and after `position + charsAdded` is as it
    // was. So the blocks before the first touched block keep their numbers,
    // and the blocks after the last touched one are the old document's last
    // blocks: what lies between replaces the old blocks between. The number
    // of characters removed is not needed (and not always exact).
    const int lastCharacter = document->characterCount() - 1;
    const QTextBlock first = document->findBlock(std::clamp(position, 0, lastCharacter));
    const QTextBlock last = document->findBlock(std::clamp(position + charsAdded, 0, lastCharacter));
    const int oldBlocks = int(blockWords.size());
    const int firstNumber = first.blockNumber();
    const int lastNumber = last.blockNumber();
    const int oldLastNumber = lastNumber + oldBlocks - document->blockCount();
    if (!first.isValid() || !last.isValid() || lastNumber < firstNumber || oldLastNumber < firstNumber
        || oldLastNumber >= oldBlocks) {
        countAll();   // a report that does not fit the document: start again
        return;
    }

    std::vector<int> counted;
    counted.reserve(size_t(lastNumber - firstNumber + 1));
    for (QTextBlock block = first;; block = block.next()) {
        counted.push_back(blockWordCount(block.text()));
        if (block == last)
            break;
    }

    const auto oldFirst = blockWords.begin() + firstNumber;
    const auto oldEnd = blockWords.begin() + oldLastNumber + 1;
    total += std::accumulate(counted.begin(), counted.end(), 0) - std::accumulate(oldFirst, oldEnd, 0);
    if (oldEnd - oldFirst == qsizetype(counted.size())) {
        std::copy(counted.begin(), counted.end(), oldFirst);
    } else {
        const auto at = blockWords.erase(oldFirst, oldEnd);
        blockWords.insert(at, counted.begin(), counted.end());
    }
}
