#pragma once

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>
#include <QTextBlockUserData>

// A character that belongs to a word for completion prefixes and indentation:
// ASCII letters, digits, "_" and "$", and any other letter or digit.
inline bool isWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
        || u == '$')
        return true;
    return u >= 0x80 && c.isLetterOrNumber();
}

// The words of one block that completion offers, found once per change of
// the block (the document's words are gathered block by block, not from the
// whole text on every key).
class BlockWords : public QTextBlockUserData
{
public:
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

// Finds the words of a block's text, marking those in `keywords` (case-folded).
void scanBlockWords(const QString& text, const QSet<QString>& keywords, BlockWords* words);
