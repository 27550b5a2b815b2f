#pragma once

// Internals of the built-in translator, shared by app/localization.cpp,
// app/translationtable.cpp and the tests.

#include <QHash>
#include <QString>

struct TranslationRow
{
    const char16_t* italian;
    const char16_t* english;
};

// The rows of the built-in table, in the order in which they are inserted.
extern const TranslationRow translationRows[];
extern const int translationRowCount;

// The table built from translationRows on first use: Italian text to English.
const QHash<QString, QString>& englishTranslations();

// Rewrites the Italian words and phrases of `text` that the ordered word rules
// know, each as a whole word (not preceded or followed by a letter, a digit or
// "_"), case-sensitively. Text that no rule matches comes back unchanged.
QString translatedByRules(QString text);
