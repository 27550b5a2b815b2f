/*
 * Pins the language catalogue and the language detection to hand-written expectations. A static
 * table holds one expected row per language, and a data-driven slot looks each row up by name and
 * compares it field by field with the live entry. Other slots check the list as a whole: its size,
 * who owns which suffix, its sort order and that repeated calls give the same object. The
 * detection slots pass a path and a text to detectLanguage() and compare the index it returns, by
 * way of a helper that turns an index into a name. No slot leaves state for another, so they can
 * run singly. A change to the catalogue has to be repeated in the table and in the totals written
 * into the slots.
 */
#include "editing/language.h"

#include "tests/support/testenvironment.h"

#include <QCollator>
#include <QHash>
#include <QSet>

#include <iterator>

namespace {

// The catalogue as the product is meant to ship it: one line per language
// with its extension string, sample "#!" line, comment tokens, indentation
// and the number of keywords.
struct ExpectedRow
{
    // Lookup key for findLanguage() and also the tag of the data row, so it has to be unique and
    // spelled as in the catalogue.
    const char* name;
    // Suffixes separated by blanks, without dots and in lower case. The order counts, because the
    // split list is compared as a list: "ini cfg" does not match a catalogue entry holding cfg
    // before ini.
    const char* extensions;
    // Empty when the language has no sample line. Otherwise it has to be a line that
    // detectLanguage() maps back to this same language.
    const char* shebang;
    // Empty when the language has no line comment, as for HTML or OCaml.
    const char* lineComment;
    // Start and end are both filled or both empty in the table. They may be the same text:
    // Smalltalk has a double quote for both.
    const char* blockCommentStart;
    const char* blockCommentEnd;
    IndentStyle indentStyle;
    int indentWidth;
    bool useTabs;
    // Only the number of keywords is held here. The words themselves are spelled out for three
    // languages in givenKeywordLists().
    int keywordCount;
};

// Short names for the enum values so that the table rows stay on one line. A row with a style not
// listed here needs another alias.
constexpr IndentStyle Plain = IndentStyle::Plain;
constexpr IndentStyle Braces = IndentStyle::Braces;
constexpr IndentStyle Lisp = IndentStyle::Lisp;
constexpr IndentStyle Colon = IndentStyle::Colon;
constexpr IndentStyle Keyword = IndentStyle::Keyword;
constexpr IndentStyle Markup = IndentStyle::Markup;

// Fields are filled by position, and six neighbouring columns have the same type, so two swapped
// strings still compile and show up only as a failing comparison. Rows are found by name, so their
// order here does not affect the results. Backslash and quote are escaped: the Forth line comment
// is a single backslash.
const ExpectedRow expectedRows[] = {
    {"ActionScript",       "as",                       "",                                "//", "/*",   "*/",  Braces,  4, false, 13},
    {"Ada",                "adb ads",                  "",                                "--", "",     "",    Keyword, 4, false, 16},
    {"Arduino Files",      "ino",                      "",                                "//", "/*",   "*/",  Braces,  4, false, 16},
    {"ASN.1",              "asn asn1",                 "",                                "--", "",     "",    Keyword, 4, false, 10},
    {"ASP",                "asp aspx",                 "",                                "'",  "",     "",    Keyword, 4, false, 13},
    {"Assembly",           "asm s",                    "",                                ";",  "",     "",    Plain,   4, false, 12},
    {"AutoIt",             "au3",                      "",                                ";",  "",     "",    Keyword, 4, false, 14},
    {"AviSynth",           "avs avsi",                 "",                                "#",  "/*",   "*/",  Braces,  4, false, 8},
    {"AWK",                "awk",                      "#!/usr/bin/env -S awk -f",        "#",  "",     "",    Braces,  4, false, 11},
    {"BaanC",              "bc baan",                  "",                                "|",  "",     "",    Keyword, 4, false, 11},
    {"Bash",               "bash",                     "#!/usr/bin/env bash",             "#",  "",     "",    Keyword, 4, false, 13},
    {"Batch",              "bat cmd",                  "",                                "::", "",     "",    Keyword, 4, false, 11},
    {"BlitzBasic",         "bb blitz",                 "",                                ";",  "",     "",    Keyword, 4, false, 14},
    {"C",                  "c",                        "",                                "//", "/*",   "*/",  Braces,  4, false, 16},
    {"C#",                 "cs",                       "",                                "//", "/*",   "*/",  Braces,  4, false, 18},
    {"C++",                "cpp cc cxx h hpp hh hxx",  "",                                "//", "/*",   "*/",  Braces,  4, false, 16},
    {"Clojure",            "clj cljs cljc edn",        "",                                ";",  "",     "",    Lisp,    2, false, 14},
    {"CMake",              "cmake",                    "",                                "#",  "",     "",    Keyword, 2, false, 13},
    {"COBOL",              "cob cbl",                  "",                                "*>", "",     "",    Keyword, 4, false, 12},
    {"CoffeeScript",       "coffee litcoffee",         "#!/usr/bin/env coffee",           "#",  "",     "",    Colon,   2, false, 13},
    {"Crystal",            "cr",                       "#!/usr/bin/env -S crystal run",   "#",  "",     "",    Keyword, 2, false, 13},
    {"Csound",             "csd orc sco",              "",                                ";",  "",     "",    Keyword, 4, false, 11},
    {"CSS",                "css scss less",            "",                                "//", "/*",   "*/",  Braces,  2, false, 12},
    {"D",                  "d",                        "",                                "//", "/*",   "*/",  Braces,  4, false, 12},
    {"Dart",               "dart",                     "#!/usr/bin/env dart",             "//", "/*",   "*/",  Braces,  2, false, 14},
    {"Diff",               "diff patch",               "",                                "",   "",     "",    Plain,   4, false, 0},
    {"Elixir",             "ex exs",                   "#!/usr/bin/env elixir",           "#",  "",     "",    Keyword, 2, false, 13},
    {"Elm",                "elm",                      "",                                "--", "{-",   "-}",  Keyword, 4, false, 12},
    {"Erlang",             "erl hrl",                  "",                                "%",  "",     "",    Keyword, 4, false, 12},
    {"Escript",            "escript",                  "#!/usr/bin/env escript",          "%",  "",     "",    Keyword, 4, false, 9},
    {"F#",                 "fs fsx fsi",               "#!/usr/bin/env -S dotnet fsi",    "//", "(*",   "*)",  Keyword, 4, false, 11},
    {"Fish",               "fish",                     "#!/usr/bin/env fish",             "#",  "",     "",    Keyword, 4, false, 10},
    {"Forth",              "fth 4th",                  "#!/usr/bin/env gforth",           "\\", "",     "",    Plain,   4, false, 11},
    {"Fortran",            "f f90 f95 f03 f08",        "",                                "!",  "",     "",    Keyword, 4, false, 13},
    {"Fortran fixed form", "f77 for",                  "",                                "!",  "",     "",    Keyword, 4, false, 9},
    {"FreeBasic",          "bas bi",                   "",                                "'",  "",     "",    Keyword, 4, false, 12},
    {"GDScript",           "gd",                       "",                                "#",  "",     "",    Colon,   4, false, 12},
    {"GLSL",               "glsl vert frag geom comp", "",                                "//", "/*",   "*/",  Braces,  4, false, 15},
    {"Go",                 "go",                       "",                                "//", "/*",   "*/",  Braces,  4, true,  13},
    {"Groovy",             "groovy gvy",               "#!/usr/bin/env groovy",           "//", "/*",   "*/",  Braces,  4, false, 11},
    {"Gui4Cli",            "gui4cli",                  "",                                ";",  "",     "",    Keyword, 4, false, 6},
    {"Haskell",            "hs lhs",                   "#!/usr/bin/env runhaskell",       "--", "",     "",    Keyword, 4, false, 15},
    {"Haxe",               "hx",                       "",                                "//", "/*",   "*/",  Braces,  4, false, 11},
    {"Hollywood",          "hws",                      "",                                ";",  "",     "",    Keyword, 4, false, 7},
    {"HTML",               "html htm",                 "",                                "",   "<!--", "-->", Markup,  2, false, 15},
    {"INI",                "ini cfg",                  "",                                ";",  "",     "",    Plain,   4, false, 0},
    {"Inno Setup",         "iss",                      "",                                ";",  "",     "",    Keyword, 4, false, 10},
    {"Intel HEX",          "hex ihex",                 "",                                "",   "",     "",    Plain,   4, false, 0},
    {"Java",               "java",                     "",                                "//", "/*",   "*/",  Braces,  4, false, 17},
    {"JavaScript",         "js mjs cjs jsx",           "#!/usr/bin/env node",             "//", "/*",   "*/",  Braces,  2, false, 15},
    {"JSON",               "json jsonc",               "",                                "//", "/*",   "*/",  Braces,  2, false, 3},
    {"JSON5",              "json5",                    "",                                "//", "/*",   "*/",  Braces,  2, false, 5},
    {"JSP",                "jsp",                      "",                                "",   "<!--", "-->", Markup,  2, false, 8},
    {"Julia",              "jl",                       "#!/usr/bin/env julia",            "#",  "",     "",    Keyword, 4, false, 14},
    {"KiXtart",            "kix",                      "",                                ";",  "",     "",    Keyword, 4, false, 10},
    {"Kotlin",             "kt kts",                   "#!/usr/bin/env kotlin",           "//", "/*",   "*/",  Braces,  4, false, 14},
    {"LaTeX",              "latex sty cls",            "",                                "%",  "",     "",    Plain,   2, false, 7},
    {"Lisp",               "lisp lsp cl",              "#!/usr/bin/env -S sbcl --script", ";",  "",     "",    Lisp,    2, false, 11},
    {"Lua",                "lua",                      "#!/usr/bin/env lua",              "--", "--[[", "]]",  Keyword, 4, false, 13},
    {"Makefile",           "mk makefile",              "",                                "#",  "",     "",    Plain,   4, true,  7},
    {"Markdown",           "md markdown",              "",                                "",   "",     "",    Plain,   2, false, 0},
    {"MATLAB",             "matlab",                   "",                                "%",  "",     "",    Keyword, 4, false, 11},
    {"MMIXAL",             "mms",                      "",                                "%",  "",     "",    Plain,   4, false, 10},
    {"MSSQL",              "mssql",                    "",                                "--", "/*",   "*/",  Keyword, 4, false, 14},
    {"Nim",                "nim",                      "",                                "#",  "",     "",    Colon,   2, false, 15},
    {"Nix",                "nix",                      "",                                "#",  "/*",   "*/",  Braces,  2, false, 10},
    {"Nncrontab",          "tab nncron",               "",                                "#",  "",     "",    Plain,   4, false, 4},
    {"NSIS",               "nsi nsh",                  "",                                ";",  "",     "",    Keyword, 4, false, 8},
    {"Objective-C",        "m mm",                     "",                                "//", "/*",   "*/",  Braces,  4, false, 12},
    {"OCaml",              "ml mli",                   "",                                "",   "(*",   "*)",  Keyword, 2, false, 14},
    {"Octave",             "octave",                   "#!/usr/bin/env -S octave -qf",    "%",  "",     "",    Keyword, 4, false, 10},
    {"OScript",            "oscript",                  "",                                "//", "/*",   "*/",  Keyword, 4, false, 7},
    {"Pascal",             "pas pp",                   "",                                "//", "{",    "}",   Keyword, 2, false, 16},
    {"Perl",               "pl pm",                    "#!/usr/bin/env perl",             "#",  "",     "",    Braces,  4, false, 12},
    {"PHP",                "php phtml",                "#!/usr/bin/env php",              "//", "/*",   "*/",  Braces,  4, false, 13},
    {"PostScript",         "ps eps",                   "",                                "%",  "",     "",    Plain,   4, false, 11},
    {"PowerShell",         "ps1 psm1",                 "#!/usr/bin/env pwsh",             "#",  "",     "",    Braces,  4, false, 10},
    {"Prolog",             "pro",                      "#!/usr/bin/env -S swipl -s",      "%",  "/*",   "*/",  Plain,   4, false, 9},
    {"Properties",         "properties",               "",                                "#",  "",     "",    Plain,   4, false, 0},
    {"PureBasic",          "pb pbi",                   "",                                ";",  "",     "",    Keyword, 4, false, 11},
    {"PureScript",         "purs",                     "",                                "--", "{-",   "-}",  Keyword, 2, false, 12},
    {"Python",             "py pyw",                   "#!/usr/bin/env python3",          "#",  "",     "",    Colon,   4, false, 16},
    {"R",                  "r",                        "#!/usr/bin/env Rscript",          "#",  "",     "",    Braces,  2, false, 11},
    {"Raku",               "raku rakumod p6",          "#!/usr/bin/env raku",             "#",  "#`[",  "]",   Braces,  4, false, 13},
    {"Rebol",              "reb r3",                   "#!/usr/bin/env rebol",            ";",  "",     "",    Keyword, 4, false, 9},
    {"Registry",           "reg",                      "",                                ";",  "",     "",    Plain,   4, false, 4},
    {"Resource Script",    "rc rc2",                   "",                                "//", "/*",   "*/",  Keyword, 4, false, 7},
    {"Ruby",               "rb rake",                  "#!/usr/bin/env ruby",             "#",  "",     "",    Keyword, 2, false, 13},
    {"Rust",               "rs",                       "",                                "//", "/*",   "*/",  Braces,  4, false, 16},
    {"S-Record",           "srec s19 s28 s37",         "",                                "",   "",     "",    Plain,   4, false, 0},
    {"SAS",                "sas",                      "",                                "*",  "/*",   "*/",  Keyword, 4, false, 11},
    {"Scala",              "scala sc",                 "#!/usr/bin/env scala",            "//", "/*",   "*/",  Braces,  2, false, 13},
    {"Scheme",             "scm ss",                   "#!/usr/bin/env -S guile -s",      ";",  "",     "",    Lisp,    2, false, 9},
    {"Shell",              "sh",                       "#!/usr/bin/env sh",               "#",  "",     "",    Keyword, 4, false, 13},
    {"Smalltalk",          "st",                       "",                                "",   "\"",   "\"",  Plain,   2, false, 9},
    {"Solidity",           "sol",                      "",                                "//", "/*",   "*/",  Braces,  4, false, 13},
    {"SPICE",              "cir spice sp",             "",                                "*",  "",     "",    Plain,   4, false, 7},
    {"SQL",                "sql",                      "",                                "--", "/*",   "*/",  Keyword, 4, false, 16},
    {"SVG",                "svg",                      "",                                "",   "<!--", "-->", Markup,  2, false, 8},
    {"Swift",              "swift",                    "#!/usr/bin/env swift",            "//", "/*",   "*/",  Braces,  4, false, 14},
    {"Tcl",                "tcl",                      "#!/usr/bin/env tclsh",            "#",  "",     "",    Braces,  4, false, 11},
    {"Tektronix HEX",      "tek tehex",                "",                                "",   "",     "",    Plain,   4, false, 0},
    {"TeX",                "tex",                      "",                                "%",  "",     "",    Plain,   2, false, 6},
    {"TOML",               "toml",                     "",                                "#",  "",     "",    Plain,   2, false, 2},
    {"txt2tags",           "t2t",                      "",                                "%",  "",     "",    Plain,   4, false, 0},
    {"TypeScript",         "ts tsx",                   "",                                "//", "/*",   "*/",  Braces,  2, false, 16},
    {"Verilog",            "v sv svh",                 "",                                "//", "/*",   "*/",  Keyword, 4, false, 12},
    {"VHDL",               "vhd vhdl",                 "",                                "--", "",     "",    Keyword, 4, false, 10},
    {"Visual Basic",       "vb vbs",                   "",                                "'",  "",     "",    Keyword, 4, false, 15},
    {"Visual Prolog",      "prolog vip",               "",                                "%",  "",     "",    Keyword, 4, false, 8},
    {"WebAssembly",        "wat wast",                 "",                                ";;", "(;",   ";)",  Plain,   2, false, 9},
    {"XML",                "xml xsd xsl xslt",         "",                                "",   "<!--", "-->", Markup,  2, false, 3},
    {"YAML",               "yaml yml",                 "",                                "#",  "",     "",    Plain,   2, false, 5},
    {"Zig",                "zig",                      "",                                "//", "",     "",    Braces,  4, false, 13},
    {"Zsh",                "zsh",                      "#!/usr/bin/env zsh",              "#",  "",     "",    Keyword, 4, false, 12},
};

QString nameAt(int index)
{
    return index < 0 ? QStringLiteral("<none>") : languages().at(index).name;
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data is
// not a test itself: it fills the table for the slot with the same name, which then runs once per
// row. A new test has to be declared under private slots, or it is never called.
class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void catalogueRow_data();
    void catalogueRow();
    void catalogueHasExactlyTheListedLanguages();
    void catalogueFacts();
    void givenKeywordLists();
    void keywordsAreSingleWordsInTheLanguagesCase();
    void sortedByNameIgnoringCase();
    void sameListOnEveryCall();
    void everyShebangSelectsItsOwnRow();
    void detect_data();
    void detect();
};

// Makes one data row per table entry, so a wrong language is reported under its own name and does
// not keep the remaining ones from being checked.
void TestLanguage::catalogueRow_data()
{
    // The column name and type have to agree with the QFETCH in catalogueRow(). Only the position
    // in the table is passed on, which spares a column for every field.
    QTest::addColumn<int>("row");
    // The cast keeps the comparison between signed values, as std::size() returns an unsigned
    // type.
    for (int i = 0; i < int(std::size(expectedRows)); ++i)
        QTest::newRow(expectedRows[i].name) << i;
}

// Compares one expected row with the live entry. The first mismatch ends this row, so later fields
// of the same language are not reported until the earlier ones agree.
void TestLanguage::catalogueRow()
{
    QFETCH(int, row);
    const ExpectedRow& expected = expectedRows[row];
    const int index = findLanguage(QString::fromUtf8(expected.name));
    // Has to come before the access below: a name that is not found gives a negative index, which
    // at() does not accept. The message names the language.
    QVERIFY2(index >= 0, expected.name);
    const LanguageDefinition& language = languages().at(index);

    // "cpp cc cxx h hpp hh hxx" becomes a list of seven suffixes. Skipping empty parts means that
    // an empty string would give an empty list, not a list with one empty suffix.
    QCOMPARE(language.extensions,
             QString::fromUtf8(expected.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    // An empty expected string also equals a null QString, so the catalogue may leave a field
    // unset where the table has "".
    QCOMPARE(language.shebang, QString::fromUtf8(expected.shebang));
    QCOMPARE(language.lineComment, QString::fromUtf8(expected.lineComment));
    QCOMPARE(language.blockCommentStart, QString::fromUtf8(expected.blockCommentStart));
    QCOMPARE(language.blockCommentEnd, QString::fromUtf8(expected.blockCommentEnd));
    QCOMPARE(language.indentStyle, expected.indentStyle);
    QCOMPARE(language.indentWidth, expected.indentWidth);
    QCOMPARE(language.useTabs, expected.useTabs);
    // Catches a dropped or added keyword but not a misspelled or exchanged one.
    QCOMPARE(language.keywords.size(), expected.keywordCount);
}

// Complements catalogueRow(), which finds missing languages but would not notice an additional
// one. Comparing the two name sets covers both directions.
void TestLanguage::catalogueHasExactlyTheListedLanguages()
{
    QSet<QString> expected;
    for (const ExpectedRow& row : expectedRows)
        expected.insert(QString::fromUtf8(row.name));
    QSet<QString> actual;
    for (const LanguageDefinition& language : languages())
        actual.insert(language.name);
    // The list size and the set size are checked separately: with one name listed twice the list
    // could still hold 115 entries, but the set would shrink to 114. Adding a language means
    // raising both numbers, adding a table row and adjusting the totals in catalogueFacts().
    QCOMPARE(languages().size(), 115);
    QCOMPARE(actual.size(), 115); // names are unique
    QCOMPARE(actual, expected);
}

// Gathers totals and cross-language rules in one pass over the catalogue. The totals are written
// as plain numbers and not derived from the table, so an edit made in both the table and the
// catalogue still has to be confirmed here.
void TestLanguage::catalogueFacts()
{
    int width4 = 0;
    int width2 = 0;
    int shebangs = 0;
    QStringList tabbed;
    // Maps a suffix to the language that claimed it first, so that a clash can be reported with
    // both names.
    QHash<QString, QString> suffixOwner;
    for (const LanguageDefinition& language : languages()) {
        // The comparison yields 0 or 1, so adding it counts the matches.
        width4 += language.indentWidth == 4;
        width2 += language.indentWidth == 2;
        shebangs += !language.shebang.isEmpty();
        if (language.useTabs)
            tabbed.append(language.name);
        for (const QString& suffix : language.extensions) {
            // The lookup has to precede the insert below, which would replace the earlier owner
            // and hide the clash. Unique suffixes make the result of a suffix lookup independent
            // of the catalogue order. A suffix listed twice within one language fails here as
            // well.
            QVERIFY2(!suffixOwner.contains(suffix),
                     qPrintable(suffix + QLatin1String(" in ") + suffixOwner.value(suffix)
                                + QLatin1String(" and ") + language.name));
            suffixOwner.insert(suffix, language.name);
            // Suffixes are stored in lower case, while detect_data() expects "/tmp/notes.PY" to be
            // found as Python. A capital letter in a stored suffix would break that pairing.
            QCOMPARE(suffix, suffix.toLower());
            // A leading dot would make the entry differ from the form used everywhere else in the
            // table, "py" and not ".py".
            QVERIFY(!suffix.isEmpty() && !suffix.startsWith(QLatin1Char('.')));
        }
        if (!language.shebang.isEmpty())
            QVERIFY(language.shebang.startsWith(QLatin1String("#!")));
    }
    // 83 and 32 add up to the 115 languages, so together these two checks also rule out an
    // indentation width other than 4 or 2.
    QCOMPARE(width4, 83);
    QCOMPARE(width2, 32);
    // Keeps everyShebangSelectsItsOwnRow() meaningful: that loop skips entries without a sample
    // line and would pass with nothing checked if they were all empty.
    QCOMPARE(shebangs, 33);
    // Sorted so that the comparison does not depend on the order in which the catalogue was
    // walked.
    tabbed.sort();
    QCOMPARE(tabbed, (QStringList{QStringLiteral("Go"), QStringLiteral("Makefile")}));
}

// Spells out the keywords and their order for three languages and names the languages that have
// none. The remaining lists are covered by their length only.
void TestLanguage::givenKeywordLists()
{
    // An unknown name gives an empty list, so the comparison fails with readable text instead of
    // reaching at() with a negative index.
    const auto keywordsOf = [](const char* name) {
        const int index = findLanguage(QString::fromUtf8(name));
        return index < 0 ? QStringList() : languages().at(index).keywords;
    };
    // Joining makes the difference easy to read in a failure. It would hide an entry that contains
    // a blank, since "def class" looks the same as one word or two;
    // keywordsAreSingleWordsInTheLanguagesCase() rules such entries out.
    QCOMPARE(keywordsOf("Python").join(QLatin1Char(' ')),
             QStringLiteral("def class if elif else for while try except finally with return "
                            "import from async await"));
    QCOMPARE(keywordsOf("HTML").join(QLatin1Char(' ')),
             QStringLiteral("html head body div span script style title meta link p a ul li table"));
    QCOMPARE(keywordsOf("Makefile").join(QLatin1Char(' ')),
             QStringLiteral("include define endef ifeq ifneq endif .PHONY"));

    // These eight are the table rows with a keyword count of 0, so a change to one of them has to
    // be made in both places.
    const QStringList withoutKeywords = {
        QStringLiteral("Diff"),       QStringLiteral("INI"),      QStringLiteral("Intel HEX"),
        QStringLiteral("Markdown"),   QStringLiteral("Properties"), QStringLiteral("S-Record"),
        QStringLiteral("Tektronix HEX"), QStringLiteral("txt2tags")};
    QStringList empty;
    for (const LanguageDefinition& language : languages()) {
        if (language.keywords.isEmpty())
            empty.append(language.name);
    }
    // Compared as sets because the order of the languages is tested in sortedByNameIgnoringCase().
    QCOMPARE(QSet<QString>(empty.begin(), empty.end()),
             QSet<QString>(withoutKeywords.begin(), withoutKeywords.end()));
}

// Checks the form of the keywords. The first loop covers the whole catalogue, the second one just
// the four languages whose keywords are expected in capitals.
void TestLanguage::keywordsAreSingleWordsInTheLanguagesCase()
{
    for (const LanguageDefinition& language : languages()) {
        for (const QString& keyword : language.keywords) {
            QVERIFY2(!keyword.isEmpty() && !keyword.contains(QLatin1Char(' ')),
                     qPrintable(language.name));
        }
    }
    // The names are looked up again and verified, so renaming one of them fails here and does not
    // silently drop its check.
    for (const char* name : {"SQL", "MSSQL", "COBOL", "KiXtart"}) {
        const int index = findLanguage(QString::fromUtf8(name));
        QVERIFY2(index >= 0, name);
        for (const QString& keyword : languages().at(index).keywords)
            QVERIFY2(keyword == keyword.toUpper(), qPrintable(QString::fromUtf8(name) + QLatin1Char(' ') + keyword));
    }
}

// Compares neighbours only, which is enough: if each name sorts before the next one, the whole
// list is in order.
void TestLanguage::sortedByNameIgnoringCase()
{
    // A default collator follows the default locale, so the order tested is the one that locale
    // gives and not a comparison of character codes.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QList<LanguageDefinition>& catalogue = languages();
    for (int i = 1; i < catalogue.size(); ++i) {
        // Strictly less, so two names that differ in nothing but case fail here even though the
        // set of names in catalogueHasExactlyTheListedLanguages() would accept them.
        QVERIFY2(collator.compare(catalogue.at(i - 1).name, catalogue.at(i).name) < 0,
                 qPrintable(catalogue.at(i - 1).name + QLatin1String(" before ") + catalogue.at(i).name));
    }
    // Case is ignored: "ASN.1" and "AWK" fall among the other A names, and
    // "txt2tags" among the T names rather than after all capitals.
    QVERIFY(findLanguage(QStringLiteral("ActionScript")) < findLanguage(QStringLiteral("ASN.1")));
    // By character code the capital W (87) comes before the small v (118), which would put AWK
    // first. Ignoring case, v comes before w.
    QVERIFY(findLanguage(QStringLiteral("AviSynth")) < findLanguage(QStringLiteral("AWK")));
    QVERIFY(findLanguage(QStringLiteral("txt2tags")) < findLanguage(QStringLiteral("TypeScript")));
    // By character code the small t (116) comes after the capital V (86), so a case-sensitive
    // order would fail here.
    QVERIFY(findLanguage(QStringLiteral("txt2tags")) < findLanguage(QStringLiteral("Verilog")));
}

// Compares addresses and not contents. Callers rely on this: catalogueRow() keeps a reference to
// an entry obtained from one call, and indexes from findLanguage() are used with the list from
// another.
void TestLanguage::sameListOnEveryCall()
{
    QCOMPARE(&languages(), &languages());
}

// Passes an empty path, so the result can come from the first line of the text alone. The
// interpreter has to be matched as a whole word: "sh" is also the end of bash, zsh, fish, pwsh and
// tclsh, which belong to other rows.
void TestLanguage::everyShebangSelectsItsOwnRow()
{
    // The interpreters of the sample lines are all different, so each one
    // leads back to its own row.
    const QList<LanguageDefinition>& catalogue = languages();
    for (int i = 0; i < catalogue.size(); ++i) {
        if (catalogue.at(i).shebang.isEmpty())
            continue;
        // The added line makes sure that detection stops at the line break. For AWK the text is
        // "#!/usr/bin/env -S awk -f" followed by "body", and the result has to be AWK although an
        // option precedes the interpreter and another follows it.
        QCOMPARE(nameAt(detectLanguage(QString(), catalogue.at(i).shebang + QLatin1String("\nbody"))),
                 catalogue.at(i).name);
    }
}

// Each row gives a path, a text and the expected language. The first group settles how a "#!" line
// is read and when it gives way to the suffix, the second how the file name is read, the third the
// cases without a result.
void TestLanguage::detect_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    // The values of a row are streamed in the order in which the columns are added.
    QTest::addColumn<QString>("expected"); // a name, or empty for none

    // Shebang lines
    QTest::newRow("env python3.12") << QString() << "#!/usr/bin/env python3.12\nprint()" << "Python";
    QTest::newRow("python") << QString() << "#!/usr/bin/python\n" << "Python";
    // The sample line of the catalogue names python3, so this row and the two above show that
    // other python versions count as Python too. The text has no line break, so the end of the
    // text has to end the line as well.
    QTest::newRow("python2") << QString() << "#!/usr/bin/python2" << "Python";
    QTest::newRow("env nodejs") << QString() << "#!/usr/bin/env nodejs\n" << "JavaScript";
    QTest::newRow("bin sh") << QString() << "#!/bin/sh\necho" << "Shell";
    QTest::newRow("env -S awk -f") << QString() << "#!/usr/bin/env -S awk -f\n" << "AWK";
    QTest::newRow("env -S sbcl") << QString() << "#!/usr/bin/env -S sbcl --script\n" << "Lisp";
    // Of the options of env, -S is looked through, as in the two rows above, but -i is not: the
    // bash behind it is not picked up.
    QTest::newRow("env with other option") << QString() << "#!/usr/bin/env -i bash\n" << "";
    QTest::newRow("interpreter case ignored") << QString() << "#!/usr/bin/env BASH\n" << "Bash";
    // Differs from BASH above: PYTHON is not the python3 of the sample line even when case is
    // ignored, and the wider match for python versions applies to lower case only.
    QTest::newRow("PYTHON prefix is case-sensitive") << QString() << "#!/usr/bin/PYTHON\n" << "";
    QTest::newRow("PYTHON falls to suffix") << "tool.rb" << "#!/usr/bin/PYTHON\n" << "Ruby";
    // The interpreter has to follow "#!" directly. With a blank in between the line selects
    // nothing, and the next row shows that the suffix then decides.
    QTest::newRow("blank after #!") << QString() << "#! /bin/bash\n" << "";
    QTest::newRow("blank after #! then suffix") << "run.sh" << "#! /bin/bash\n" << "Shell";
    // Blanks and tabs before "#!" are skipped, and the carriage return of a Windows line ending
    // must not become part of the interpreter name.
    QTest::newRow("leading blanks and CR") << QString() << "  \t#!/bin/bash\r\nls" << "Bash";
    QTest::newRow("shebang beats suffix") << "script.py" << "#!/bin/bash\n" << "Bash";
    // This and the next two rows break off before an interpreter is named, which has to end in no
    // result.
    QTest::newRow("env alone") << QString() << "#!/usr/bin/env\n" << "";
    QTest::newRow("env -S alone") << QString() << "#!/usr/bin/env -S\n" << "";
    QTest::newRow("#! alone") << QString() << "#!" << "";
    // Shows that the skipping of leading blanks does not extend to line breaks: trimming the whole
    // text would move "#!" to the front and wrongly give Bash.
    QTest::newRow("#! on second line") << QString() << "\n#!/bin/bash" << "";
    // An interpreter that is not in the catalogue does not end the search; the suffix is still
    // tried.
    QTest::newRow("unknown interpreter, known suffix") << "a.lua" << "#!/opt/bin/frobnicate\n" << "Lua";

    // Suffixes and file names
    QTest::newRow("upper-case suffix") << "/tmp/notes.PY" << "" << "Python";
    // The suffix h is listed with C++ and not with C, so a C header is also reported as C++.
    QTest::newRow("header is C++") << "header.h" << "" << "C++";
    QTest::newRow("c") << "main.c" << "" << "C";
    // Perl owns pl, while Prolog is listed with pro. The next two rows settle similar choices: m
    // goes to Objective-C and not to MATLAB, for to the fixed form of Fortran.
    QTest::newRow("pl is Perl") << "query.pl" << "" << "Perl";
    QTest::newRow("m is Objective-C") << "model.m" << "" << "Objective-C";
    QTest::newRow("for is fixed-form Fortran") << "code.for" << "" << "Fortran fixed form";
    // The file name has no dot, yet it selects a language; the next two rows show that its case
    // does not matter.
    QTest::newRow("Makefile") << "/src/Makefile" << "all:\n" << "Makefile";
    QTest::newRow("makefile") << "makefile" << "" << "Makefile";
    QTest::newRow("MAKEFILE") << "MAKEFILE" << "" << "Makefile";
    // The name has to match in full, so a longer name that ends in makefile is not recognised.
    QTest::newRow("GNUmakefile") << "GNUmakefile" << "" << "";
    // With a dot in the name the suffix am decides, and no language lists it.
    QTest::newRow("Makefile.am") << "Makefile.am" << "" << "";
    QTest::newRow("rules.mk") << "rules.mk" << "" << "Makefile";
    // The dot belongs to a folder. Searching the whole path for the last dot would look at
    // "py/readme" and not at the bare file name.
    QTest::newRow("folder named like a suffix") << "/home/u/proj.py/readme" << "" << "";

    // Nothing to go by
    QTest::newRow("empty path, no shebang") << QString() << "int main() {}" << "";
    QTest::newRow("unlisted suffix") << "data.xyz" << "" << "";
    QTest::newRow("only the last suffix counts") << "archive.tar.gz" << "" << "";
}

// Runs one row of detect_data(). An empty expected name stands for no language.
void TestLanguage::detect()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const int index = detectLanguage(path, text);
    if (expected.isEmpty())
        QCOMPARE(index, -1);
    else
        QCOMPARE(nameAt(index), expected);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code is included below, after the full class definition it needs.
CORVALA_TEST_MAIN(TestLanguage)
#include "tst_language.moc"
