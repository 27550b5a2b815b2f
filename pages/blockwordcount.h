#pragma once

#include <QObject>
#include <QString>

#include <vector>

class QTextDocument;

// The number of words of one block's text: the pieces left after splitting
// it at every run of white space. Beside blank, tab, line feed, vertical tab,
// form feed and carriage return, the two characters of a block that the
// document's plain text turns into white space separate words too: the
// no-break space and the line separator. Blocks end at paragraph breaks and
// frame marks, which the plain text turns into line feeds, so the counts of
// the blocks add up to the count of the whole plain text.
int blockWordCount(const QString& blockText);

// The word count of a text document, kept up to date block by block: every
// change of the document counts again only the blocks it touched, so a
// keystroke costs the same in a short note and in a book. It belongs to the
// document (as its child) and is created on the first call of of().
class DocumentWordCount : public QObject
{
public:
    // The count of `document`, created and filled (once, from every block)
    // on the first call.
    static DocumentWordCount* of(QTextDocument* document);

    int words() const { return total; }

private:
    explicit DocumentWordCount(QTextDocument* document);
    void countAll();
    void update(int position, int charsAdded);

    QTextDocument* document;
    std::vector<int> blockWords;   // by block number
    int total = 0;
};
