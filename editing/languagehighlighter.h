#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>

class QTextDocument;

// Syntax colouring for any catalogued language, driven only by the language's
// catalogue row (name, keywords, comment tokens). A block whose end lies
// inside an open block comment has the block state 1.
class LanguageHighlighter : public QSyntaxHighlighter
{
public:
    explicit LanguageHighlighter(QTextDocument* document);
    ~LanguageHighlighter() override;

    // Selects the language by its catalogue index (-1 or out of range: no
    // colouring) and highlights the whole document again.
    void setLanguage(int index);

    // The index last passed to setLanguage, unchanged.
    int languageIndex = -1;

protected:
    void highlightBlock(const QString& text) override;

private:
    // The language's keywords as one case-insensitive alternation; empty for
    // no language or a language without keywords.
    QRegularExpression keywordPattern;
};
