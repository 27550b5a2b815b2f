#pragma once

#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextLayout>

#include <memory>

// The words of one block that completion offers, found once per change of
// the block (the document's words are gathered block by block, not from the
// whole text on every key).
struct BlockWords
{
    struct Word
    {
        QString text;
        qsizetype start = 0;     // position in the block
        bool function = false;   // "(" follows after white space on the same line
        bool keyword = false;    // a keyword of the language: never offered
    };
    QList<Word> words;
    bool valid = false;
    int languageIndex = -1;          // the language whose keywords were marked
    bool shebang = false;            // the block starts with "#!"
    qsizetype firstLineBreak = -1;   // first line separator inside the block
};

// What an Editor keeps with each block of its document: the words completion
// offers (found when completion first asks) and the block's syntax colours.
// The colours are drawn over the text; only those that change the font
// (bold keywords) are handed to the block's text layout as well, so the
// layout shapes the text in as few runs as it can. A document holds as many
// blocks as lines, so the colours are kept packed, a machine word per
// coloured run (see documentcolouring.cpp).
class BlockData : public QTextBlockUserData
{
public:
    std::unique_ptr<BlockWords> words;
    std::unique_ptr<quint64[]> colourRuns;
    int colourRunCount = 0;
    // The block was coloured while it had no lines: the colours that change
    // the font still have to go to its text layout.
    bool fontsPending = false;

    static BlockData* of(const QTextBlock& block)
    {
        return static_cast<BlockData*>(block.userData());
    }
    static BlockData* made(QTextBlock& block)
    {
        auto* data = of(block);
        if (!data) {
            data = new BlockData;
            block.setUserData(data);
        }
        return data;
    }
    static BlockWords* wordsOf(QTextBlock& block)
    {
        BlockData* data = made(block);
        if (!data->words)
            data->words = std::make_unique<BlockWords>();
        return data->words.get();
    }
};
