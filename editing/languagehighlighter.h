#pragma once

#include <QRegularExpression>
#include <QSyntaxHighlighter>

class QTextDocument;

// Syntax colouring for any catalogued language.
class LanguageHighlighter : public QSyntaxHighlighter
{
public:
    explicit LanguageHighlighter(QTextDocument* document);
    ~LanguageHighlighter() override;

    void setLanguage(int index);
    int languageIndex = -1;

protected:
    void highlightBlock(const QString& text) override;

private:
    QRegularExpression keywordPattern;
};
