#pragma once

#include "editing/blockdata.h"

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>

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

// Finds the words of a block's text, marking those in `keywords` (case-folded).
void scanBlockWords(const QString& text, const QSet<QString>& keywords, BlockWords* words);
