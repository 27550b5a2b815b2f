#pragma once

#include <QList>
#include <QSyntaxHighlighter>
#include <QTextLayout>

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
};

// The colours of one block's text in the language (an index into
// languages(); -1 or out of range: none), given the end state of the block
// before it; returns the block's own end state (1: inside a block comment,
// else -1). The highlighter colours each block with this.
int colourBlockText(int languageIndex, const QString& text, int previousState,
                    QList<QTextLayout::FormatRange>* ranges);

// The same colours as runs of the text, each with the role that picks its
// character format (colourRoleFormat()); colourBlockText() gives one range
// per run, in the same order.
struct ColourRun
{
    int start = 0;
    int length = 0;
    int role = 0;   // 1 .. colourRoleCount - 1
};
constexpr int colourRoleCount = 11;
int colourBlockRuns(int languageIndex, const QString& text, int previousState,
                    QList<ColourRun>* runs);

// The character format of a role, for a dark or a light palette, and
// whether the palette in use is dark.
const QTextCharFormat& colourRoleFormat(int role, bool dark);
bool colourPaletteIsDark();

// The end state alone, as colourBlockText() returns it, without colouring.
int blockEndState(int languageIndex, const QString& text, int previousState);
