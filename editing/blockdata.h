#pragma once

#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextLayout>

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
// offers and the block's syntax colours. The colours are drawn over the
// text; only those that change the font (bold keywords) are handed to the
// block's text layout as well, so the layout shapes the text in as few runs
// as it can.
class BlockData : public QTextBlockUserData
{
public:
    BlockWords words;
    QList<QTextLayout::FormatRange> colours;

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
};
