/*
 * Checks a syntax highlighter by turning the formats it leaves on each text block into strings of
 * letters and comparing those with expected strings. A Highlighted holds a document with its
 * highlighter, masksOf and statesOf read back colours and block states, and the test slots compare
 * them after loading, language changes, edits and palette changes. Expected masks are either
 * written out by hand or computed by ReferencePasses, which applies regular expressions to random
 * lines. The application palette is shared by all tests, so init sets a light one before each test
 * and PaletteGuard undoes any darkening.
 */
#include "editing/language.h"
#include "editing/languagehighlighter.h"

#include "tests/support/testenvironment.h"

#include <QPalette>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Reads a block's colouring back as one letter per character:
//   . nothing        i identifier    k keyword (bold)   t type or attribute
//   f function or tag   d directive (bold)   n number   s string   c comment
// Type and attribute share a colour, as do function and tag. A colour outside
// the chosen table, or a weight that does not fit the role, reads as "?".
QString maskOf(const QTextBlock& block, bool dark)
{
    // One role with its two colours. They are written as lower-case "#rrggbb" because that is the
    // form QColor::name() returns, and maskOf compares them as text.
    struct Entry
    {
        QChar letter;
        const char* light;
        const char* dark;
    };
    static const Entry entries[] = {
        {QLatin1Char('i'), "#187c7a", "#8bd5ca"}, {QLatin1Char('k'), "#7445aa", "#c9a0ef"},
        {QLatin1Char('t'), "#9b6200", "#e6c383"}, {QLatin1Char('f'), "#1764a6", "#82bbf0"},
        {QLatin1Char('d'), "#a03980", "#e7a1ce"}, {QLatin1Char('n'), "#9155a2", "#d9a3ee"},
        {QLatin1Char('s'), "#24805a", "#9dd7ad"}, {QLatin1Char('c'), "#78858f", "#8f9ca8"},
    };
    // A block's length counts its paragraph separator, so one is taken off: "int y;" has length 7
    // and gives a mask of 6 letters. An empty line gives an empty mask.
    QString mask(block.length() - 1, QLatin1Char('.'));
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange& range : ranges) {
        const QString colour = range.format.foreground().color().name();
        // Starts as "?", so a colour missing from the chosen table stays visible in the comparison
        // instead of passing as uncoloured text.
        QChar letter = QLatin1Char('?');
        for (const Entry& entry : entries) {
            if (colour == QLatin1String(dark ? entry.dark : entry.light))
                letter = entry.letter;
        }
        // Weight must agree with the letter in both directions: a keyword that is not bold fails
        // just as a bold identifier does.
        const bool bold = range.format.fontWeight() == 600;
        if (bold != (letter == QLatin1Char('k') || letter == QLatin1Char('d')))
            letter = QLatin1Char('?');
        // A brush can carry the right colour and still not paint solidly, so the style is checked
        // apart from the colour.
        if (range.format.foreground().style() != Qt::SolidPattern)
            letter = QLatin1Char('?');
        // The bound on the mask size keeps a range that runs past the text from writing outside
        // the string.
        for (int i = range.start; i < range.start + range.length && i < mask.size(); ++i)
            mask[i] = mask[i] == QLatin1Char('.') ? letter : QLatin1Char('!'); // '!' = overlap
    }
    return mask;
}

// Gives one mask per block in document order, so an index into the result is also the line number
// counted from 0.
QStringList masksOf(const QTextDocument& document, bool dark = false)
{
    QStringList masks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        masks.append(maskOf(block, dark));
    return masks;
}

// Reads the state each block hands to the next one. In these tests 1 means the block ends inside
// an open block comment, and -1, Qt's value for a block with no state set, means it does not.
QList<int> statesOf(const QTextDocument& document)
{
    QList<int> states;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        states.append(block.userState());
    return states;
}

// A document as an editor holds it: the highlighter is attached while the
// document is still empty, and the document has a layout, without which it
// reports no edits to the highlighter.
struct Highlighted
{
    // Must stay declared before the highlighter: members are built in this order and destroyed in
    // reverse, so the document exists for the whole life of the highlighter that points to it.
    QTextDocument document;
    LanguageHighlighter highlighter{&document};

    explicit Highlighted(const QString& text, const QString& language = QString())
    {
        document.documentLayout();
        document.setPlainText(text);
        // The text is already in place here, so the masks are right only if setLanguage recolours
        // existing blocks. With no language name the highlighter keeps its initial index.
        if (!language.isEmpty())
            highlighter.setLanguage(findLanguage(language));
    }
};

// Puts the application palette back after a test that darkens it.
struct PaletteGuard
{
    // Taken when the guard is constructed, so the guard has to be declared before the palette is
    // changed. The destructor also runs when a failed QCOMPARE returns early, which keeps a dark
    // palette from reaching later tests.
    QPalette saved = QApplication::palette();
    ~PaletteGuard() { QApplication::setPalette(saved); }
};

// Changes just two roles of the current palette. The new Base has lightness 30, well below the 128
// that init demands of the light palette.
void useDarkPalette()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    QApplication::setPalette(palette);
}


// The colouring passes written with the toolkit's regular expressions, for
// lines without comment tokens, so that only the expressions decide. The
// mask reads as maskOf reads the highlighter's formats.
class ReferencePasses
{
public:
    // Builds the passes in order of rising priority, since mask lets a later pass paint over an
    // earlier one. For "if (ok)" the word "if" is first "i", then "f" because a parenthesis
    // follows, and finally "k" from the keyword pass.
    explicit ReferencePasses(const LanguageDefinition& language)
    {
        const QRegularExpression::PatternOptions plain = QRegularExpression::NoPatternOption;
        const QRegularExpression::PatternOptions caseless = QRegularExpression::CaseInsensitiveOption;
        const QString& name = language.name;
        const bool markup = QStringList{"HTML", "XML", "SVG", "JSP", "ASP"}.contains(name);
        // For these languages the identifier, type, function and directive passes are left out.
        // Numbers, strings and any keywords are still coloured.
        const bool noCode = markup
                            || QStringList{"Markdown", "Diff", "INI", "Properties", "Registry", "Intel HEX",
                                           "S-Record", "YAML"}.contains(name);
        if (!noCode) {
            // The dollar sign is not a word character for \b, so its place matters: in " $b " only
            // "b" matches, and in " _a$ " only "_a", while "a$b" matches whole.
            add(QStringLiteral("\\b[A-Za-z_$][\\w$]*\\b"), plain, 'i', 0);
            add(QStringLiteral("\\b[A-Z][A-Za-z0-9_]*\\b"), plain, 't', 0);
            // The last argument picks the capture group to paint. With group 1 the name alone is
            // coloured, and the blanks and the parenthesis keep what they had.
            add(QStringLiteral("\\b([A-Za-z_$][\\w$]*)\\s*(?=\\()"), plain, 'f', 1);
            add(QStringLiteral("\\b(?:def|defp|function|func|fn|fun|proc|procedure|sub|method|defun)"
                               "\\s+([A-Za-z_$][\\w$]*)"),
                caseless, 'f', 1);
        }
        // The boundaries at both ends keep digits inside a word out: "x1" gives no number, while
        // "0x1F" and "12.5" match whole.
        add(QStringLiteral("\\b(?:0x[\\da-fA-F]+|\\d+(?:\\.\\d+)?)\\b"), plain, 'n', 0);
        if (markup) {
            add(QStringLiteral("</?\\s*([A-Za-z][\\w:-]*)"), plain, 'f', 1);
            add(QStringLiteral("\\b([A-Za-z_:][\\w:.-]*)\\s*="), plain, 't', 1);
        } else if (name == QLatin1String("CSS")) {
            // Right after the line start no blank is allowed, but blanks may follow ";" or "{". So
            // "{ color:" gives a property, while "  color:" at the start of a line stays an
            // identifier.
            add(QStringLiteral("(?:^|[;{]\\s*)([-\\w]+)\\s*:"), plain, 't', 1);
        }
        if (!language.keywords.isEmpty()) {
            QStringList escaped;
            // Keywords are data, not patterns, so each is escaped before joining. The closing \b
            // makes the expression back out of a short keyword that merely begins a longer word,
            // as "in" does in "int".
            for (const QString& keyword : language.keywords)
                escaped.append(QRegularExpression::escape(keyword));
            add(QStringLiteral("\\b(?:") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\b"), caseless,
                'k', 0);
        }
        if (!noCode) {
            // Comes after the keywords so that a word in both sets, such as "import" in Python,
            // ends up as "d". In the first alternative the whole match is painted, including the
            // "#" and any blanks before it.
            add(QStringLiteral("(?:^\\s*#\\s*(?:include|import|define|pragma)\\b|"
                               "\\b(?:import|from|using|require|include|use|package|namespace|open)\\b)"),
                caseless, 'd', 0);
        }
        // Comes last so that strings cover everything found inside them. A backslash consumes the
        // character after it, so an escaped quote does not end the string, and a quote without a
        // partner matches nothing and leaves the earlier colours.
        add(QStringLiteral("\"(?:\\\\.|[^\"\\\\])*\"|'(?:\\\\.|[^'\\\\])*'|`(?:\\\\.|[^`\\\\])*`"), plain,
            's', 0);
    }

    QString mask(const QString& text) const
    {
        // Has one letter per UTF-16 unit, as maskOf does, so a character beyond U+FFFF takes two
        // letters in both masks.
        QString mask(text.size(), QLatin1Char('.'));
        for (const Pass& pass : passes) {
            QRegularExpressionMatchIterator it = pass.regex.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                // A group that took no part in a match starts at -1, and the test for i >= 0 keeps
                // that from being used as an index.
                for (qsizetype i = match.capturedStart(pass.group); i >= 0 && i < match.capturedEnd(pass.group); ++i)
                    mask[i] = QLatin1Char(pass.letter);
            }
        }
        return mask;
    }

private:
    struct Pass
    {
        QRegularExpression regex;
        char letter;
        int group;
    };

    void add(const QString& pattern, QRegularExpression::PatternOptions options, char letter, int group)
    {
        passes.append({QRegularExpression(pattern, options), letter, group});
    }

    QList<Pass> passes;
};

// A random line of code-like text with the characters that set the
// expressions apart: letters beyond ASCII (some of which fold to ASCII
// letters), digits of other scripts, other blanks, characters beyond U+FFFF
// and now and then an unpaired surrogate.
QString randomLine(QRandomGenerator& random)
{
    // U+212A and U+017F fold to "k" and "s" in a caseless match but are not word characters for
    // \b, so they test folding and boundaries together. The single blank is listed twice to double
    // its share. No piece is empty or holds a line feed.
    static const QStringList pieces = {
        "if", "IF", "If", "include", "import", "def ", "function f", "class", "select", "SELECT", "return",
        "0x1F", "12.5", "3", "x1", "Foo", "bar", "_a$", "$b", "(", ")", "\"", "'", "`", "\\", "#", ";",
        "{", "}", ":", "=", "<", "</", ">", "-", ".", " ", " ", "  ", "\t", "color", "href", "a:b",
        "\\\"", "\\'", "\\`", "\\\\", QString(QChar(0x85)),
        QString(QChar(0xE9)), QString(QChar(0xDF)), QString(QChar(0x212A)), QString(QChar(0x17F)),
        QString(QChar(0x3B1)), QString(QChar(0x0663)), QString(QChar(0xA0)), QString(QChar(0x2028)),
        QString::fromUtf8("\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9D\x90\x80"),
    };
    QString line;
    // The upper bound is exclusive, so a line has 1 to 23 pieces.
    const int count = int(random.bounded(1, 24));
    for (int i = 0; i < count; ++i)
        line += pieces.at(int(random.bounded(int(pieces.size()))));
    // About one line in 40 gets a unit from 0xD800 to 0xDFFF. The position may be anywhere, the
    // end included, so it can also land inside a surrogate pair.
    if (random.bounded(40) == 0)
        line.insert(int(random.bounded(int(line.size()) + 1)), QChar(char16_t(0xD800 + random.bounded(0x800))));
    return line;
}

} // namespace

// Qt Test runs the private slots, calling init before each data row as well as before each plain
// test. A slot ending in _data supplies the rows for the slot of the same name.
class TestLanguageHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void spans_data();
    void spans();
    void sameMatchesAsTheToolkit_data();
    void sameMatchesAsTheToolkit();
    void noLanguageNoColour();
    void blockCommentFollowsEdits();
    void darkPalette();
    void paletteReadPerBlock();
};

void TestLanguageHighlighter::init()
{
    // Sets the palette explicitly so that the light colours do not depend on the desktop theme.
    // The check on Base confirms that the derived palette really is light.
    QApplication::setPalette(QPalette(QColor(0xf0, 0xf0, 0xf0), QColor(Qt::white)));
    QVERIFY(QApplication::palette().color(QPalette::Base).lightness() >= 128);
}

// In each row the lines, masks and states run in parallel, and each mask is exactly as long as its
// line.
void TestLanguageHighlighter::spans_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QList<int>>("states");

    QTest::newRow("C++ code, numbers, line comment")
        << "C++"
        << QStringList{"int main() { return 0x1F + 2.5; } // done",
                       "#include \"a.h\"",
                       "using Foo = std::string;",
                       "if (ok) return;",
                       "x1 = y2 + 3;"}
        << QStringList{"iii.ffff.....kkkkkk.nnnn...nnn....ccccccc",
                       "dddddddd.sssss",
                       "ddddd.ttt...iii..iiiiii.",
                       "kk..ii..kkkkkk.",
                       "ii...ii...n."}
        << QList<int>{-1, -1, -1, -1, -1};

    // A token inside a string starts no comment. In the second line the first "//" lies in a
    // string and the later one is not taken as a comment either, so "note" is expected as an
    // identifier.
    QTest::newRow("C++ line comment token inside strings")
        << "C++"
        << QStringList{"s = \"http://x\"; t = 1;",
                       "u = \"//\"; // note",
                       "v = 'a'; // \"q\""}
        << QStringList{"i...ssssssssss..i...n.",
                       "i...ssss.....iiii",
                       "i...sss..cccccc"}
        << QList<int>{-1, -1, -1};

    QTest::newRow("C block comments within and across lines")
        << "C"
        << QStringList{"a /* b */ c /* d",
                       "e",
                       "*/ f /* g */ h",
                       "int y;",
                       "x = \"/*\"; z",
                       "*/ int"}
        << QStringList{"i.ccccccc.i.cccc",
                       "c",
                       "cc.i.ccccccc.i",
                       "kkk.i.",
                       "i...scccccc",
                       "cc.kkk"}
        << QList<int>{1, 1, -1, -1, 1, -1};

    // "Point" begins with a capital, yet reads as "f" because a parenthesis follows and the
    // function pass outranks the type pass. "Base" has none after it and stays "t".
    QTest::newRow("Python declarations, types, directives")
        << "Python"
        << QStringList{"class Point(Base):",
                       "def area(self): # size 2",
                       "from os import path",
                       "    return `x` + 'y'"}
        << QStringList{"kkkkk.fffff.tttt..",
                       "kkk.ffff.iiii...cccccccc",
                       "dddd.ii.dddddd.iiii",
                       "....kkkkkk.sss...sss"}
        << QList<int>{-1, -1, -1, -1};

    // "a" and "p" are keywords as well as tags, so they read as "k", while "section" and "br" keep
    // the tag colour. Plain words between tags get no colour.
    QTest::newRow("HTML tags, attributes, strings, comments")
        << "HTML"
        << QStringList{"<section id=\"top\">Intro 2</section>",
                       "<a href=\"x\">",
                       "<p>x <!-- note",
                       "still --> <br/>"}
        << QStringList{".fffffff.tt.sssss.......n..fffffff.",
                       ".k.tttt.sss.",
                       ".k...ccccccccc",
                       "ccccccccc..ff.."}
        << QList<int>{-1, -1, 1, -1};

    // CSS gets the code passes but not the markup ones, so "div" is an ordinary identifier here.
    QTest::newRow("CSS properties but no tags")
        << "CSS"
        << QStringList{"body { color: red; margin: 0 auto; }",
                       "<div> /* x */"}
        << QStringList{"iiii...ttttt..iii..tttttt..n.kkkk...",
                       ".iii..ccccccc"}
        << QList<int>{-1, -1};

    QTest::newRow("Markdown: numbers and strings only")
        << "Markdown"
        << QStringList{"# Title 2 with \"quote\" and x1",
                       "#include <stdio.h> // using Foo()"}
        << QStringList{"........n......sssssss.......",
                       "................................."}
        << QList<int>{-1, -1};

    QTest::newRow("Lisp")
        << "Lisp"
        << QStringList{"(defun square (x) (* x x)) ; 2",
                       "(setq s \"a;b\")"}
        << QStringList{".kkkkk.ffffff..i.....i.i...ccc",
                       ".kkkk.i.sssss."}
        << QList<int>{-1, -1};

    // The double quote delimits both strings and comments here, and the comment wins. The closing
    // token has to be sought after the opening one, or the first quote would close its own
    // comment.
    QTest::newRow("Smalltalk: same token opens and closes")
        << "Smalltalk"
        << QStringList{"x \"a\" y \"b",
                       "c\" self"}
        << QStringList{"i.ccc.i.cc",
                       "cc.kkkk"}
        << QList<int>{1, -1};

    QTest::newRow("language without keywords")
        << "txt2tags"
        << QStringList{"Foo bar(1) % x"}
        << QStringList{"ttt.fff.n..ccc"}
        << QList<int>{-1};
}

void TestLanguageHighlighter::spans()
{
    QFETCH(QString, language);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, masks);
    QFETCH(QList<int>, states);

    Highlighted h(lines.join(QLatin1Char('\n')), language);
    // Confirms that the language took effect before any colours are compared, so a failed lookup
    // is not mistaken for a colouring error.
    QCOMPARE(h.highlighter.languageIndex, findLanguage(language));
    QCOMPARE(masksOf(h.document), masks);
    QCOMPARE(statesOf(h.document), states);
}

void TestLanguageHighlighter::sameMatchesAsTheToolkit_data()
{
    QTest::addColumn<QString>("language");
    // The names cover the branches of ReferencePasses: HTML takes the markup passes, CSS the
    // property pass and Markdown the reduced set, while the others take the code passes. Each must
    // be known to findLanguage, as its result is used directly as an index.
    for (const char* name : {"C++", "SQL", "Python", "HTML", "CSS", "Markdown", "Tektronix HEX"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The passes find what the toolkit's regular expressions find, on text that
// mixes ASCII with characters where Unicode rules and case folding differ.
void TestLanguageHighlighter::sameMatchesAsTheToolkit()
{
    QFETCH(QString, language);
    const LanguageDefinition& definition = languages().at(findLanguage(language));
    // The seed comes from the language name instead of being drawn at random, so a failing line
    // can be reproduced on the same build.
    QRandomGenerator random(qHash(language));
    QStringList lines;
    while (lines.size() < 600) {
        const QString line = randomLine(random);
        // The test for an empty token is essential: every string contains the empty string, so
        // without it a language lacking that token would reject every line and the loop would
        // never end. Lines with a real token are dropped because ReferencePasses knows no
        // comments, and an open block comment would also spill into later lines.
        const bool lineComment = !definition.lineComment.isEmpty() && line.contains(definition.lineComment);
        const bool blockComment = !definition.blockCommentStart.isEmpty() && line.contains(definition.blockCommentStart);
        if (!lineComment && !blockComment)
            lines.append(line);
    }
    Highlighted h(lines.join(QLatin1Char('\n')), language);
    const QStringList masks = masksOf(h.document);
    // Equal counts show that no random character split a line into two blocks, so index i means
    // the same line in both lists.
    QCOMPARE(masks.size(), lines.size());
    const ReferencePasses reference(definition);
    for (int i = 0; i < lines.size(); ++i) {
        const QString expected = reference.mask(lines.at(i));
        if (masks.at(i) != expected) {
            // Dumps the line as the bytes of its UTF-16 units in the machine's byte order, since
            // unusual blanks and unpaired surrogates could not be read in the message. On a
            // little-endian machine "a" shows as "61 00".
            const QByteArray units(reinterpret_cast<const char*>(lines.at(i).utf16()), 2 * lines.at(i).size());
            QFAIL(qPrintable(QStringLiteral("line %1 (%2):\n  got      %3\n  expected %4")
                                 .arg(i)
                                 .arg(QString::fromLatin1(units.toHex(' ')), masks.at(i), expected)));
        }
    }
}

void TestLanguageHighlighter::noLanguageNoColour()
{
    Highlighted h(QStringLiteral("int x = 1; /* open\n\"text\" // c"));
    QCOMPARE(h.highlighter.languageIndex, -1);
    const QStringList plain = {QStringLiteral(".................."),
                               QStringLiteral("...........")};
    QCOMPARE(masksOf(h.document), plain);

    // Colouring from an earlier language goes away again.
    h.highlighter.setLanguage(findLanguage(QStringLiteral("C")));
    QCOMPARE(masksOf(h.document), (QStringList{"kkk.i...n..ccccccc", "ccccccccccc"}));
    h.highlighter.setLanguage(-1);
    QCOMPARE(masksOf(h.document), plain);

    h.highlighter.setLanguage(findLanguage(QStringLiteral("C")));
    // An index one past the last language is stored as given and colours nothing. C is set just
    // before, so there is colouring to clear.
    h.highlighter.setLanguage(int(languages().size()));
    QCOMPARE(h.highlighter.languageIndex, int(languages().size()));
    QCOMPARE(masksOf(h.document), plain);
}

void TestLanguageHighlighter::blockCommentFollowsEdits()
{
    Highlighted h(QStringLiteral("a /* b\nc\nd */ e\nf"), QStringLiteral("C"));
    QTextDocument& document = h.document;
    QCOMPARE(masksOf(document), (QStringList{"i.cccc", "c", "cccc.i", "i"}));
    QCOMPARE(statesOf(document), (QList<int>{1, 1, -1, -1}));

    // Deleting the opening token makes the following lines code again.
    QTextCursor cursor(&document);
    cursor.setPosition(2);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(document.firstBlock().text(), QStringLiteral("a  b"));
    QCOMPARE(masksOf(document), (QStringList{"i..i", "i", "i....i", "i"}));
    QCOMPARE(statesOf(document), (QList<int>{-1, -1, -1, -1}));

    // Typing it again on the second line comments out up to the closing token.
    cursor.setPosition(document.findBlockByNumber(1).position());
    cursor.insertText(QStringLiteral("/*"));
    QCOMPARE(masksOf(document), (QStringList{"i..i", "ccc", "cccc.i", "i"}));
    QCOMPARE(statesOf(document), (QList<int>{-1, 1, -1, -1}));

    // Removing the closing token lets the comment run to the end.
    cursor.setPosition(document.findBlockByNumber(2).position() + 2);
    cursor.setPosition(document.findBlockByNumber(2).position() + 4, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(masksOf(document), (QStringList{"i..i", "ccc", "cccc", "c"}));
    QCOMPARE(statesOf(document), (QList<int>{-1, 1, 1, 1}));

    // Closing it on the same line ends it there.
    cursor.setPosition(document.findBlockByNumber(1).position() + 3);
    cursor.insertText(QStringLiteral("*/"));
    QCOMPARE(masksOf(document), (QStringList{"i..i", "ccccc", "i..i", "i"}));
    QCOMPARE(statesOf(document), (QList<int>{-1, -1, -1, -1}));
}

void TestLanguageHighlighter::darkPalette()
{
    PaletteGuard guard;
    useDarkPalette();
    Highlighted cpp(QStringLiteral("using T = f(1, \"s\"); return x; // c"), QStringLiteral("C++"));
    QCOMPARE(masksOf(cpp.document, true), QStringList{"ddddd.t...f.n..sss...kkkkkk.i..cccc"});
    Highlighted html(QStringLiteral("<section id=\"top\">"), QStringLiteral("HTML"));
    QCOMPARE(masksOf(html.document, true), QStringList{".fffffff.tt.sssss."});

    // The same text under the light palette reads back in the light colours.
    QApplication::setPalette(guard.saved);
    // Changing the palette does not recolour blocks that are already highlighted, so the pass has
    // to be asked for.
    cpp.highlighter.rehighlight();
    QCOMPARE(masksOf(cpp.document, false), QStringList{"ddddd.t...f.n..sss...kkkkkk.i..cccc"});
}

void TestLanguageHighlighter::paletteReadPerBlock()
{
    PaletteGuard guard;
    Highlighted h(QStringLiteral("int a;\nint b;"), QStringLiteral("C"));
    QCOMPARE(masksOf(h.document, false), (QStringList{"kkk.i.", "kkk.i."}));

    // A palette change is seen by the next block highlighted, not before.
    useDarkPalette();
    // Read with the light table on purpose: had the blocks already been recoloured, their letters
    // would come back as "?".
    QCOMPARE(masksOf(h.document, false), (QStringList{"kkk.i.", "kkk.i."}));
    QTextCursor cursor(h.document.lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The edit leaves the last block's state unchanged and touches no other block, so only that
    // block takes the dark colours. Its text is now "int b; 7", and the two lines are read with
    // different tables.
    cursor.insertText(QStringLiteral(" 7"));
    QCOMPARE(maskOf(h.document.firstBlock(), false), QStringLiteral("kkk.i."));
    QCOMPARE(maskOf(h.document.lastBlock(), true), QStringLiteral("kkk.i..n"));
}

CORVALA_TEST_MAIN(TestLanguageHighlighter)
#include "tst_languagehighlighter.moc"
