/*
 * Keeps a fixed table of programming languages, turns it once into a sorted list, and looks
 * languages up in that list by name or by a file's path and text. The table rows hold plain C
 * strings, which are split and converted when the list is built on first use. Both lookups return
 * a position in that one shared list, or -1 for no match, so a result has meaning only together
 * with languages(). Detection tries the "#!" line before the file name, because a script may have
 * a misleading suffix or none.
 */
#include "editing/language.h"

#include <QCollator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace {

// One catalogue row as written below: the strings are split later. The
// fields follow the order in which a row is added to the catalogue.
struct Row
{
    // The key findLanguage() compares exactly, so renaming a row makes lookups by the old name
    // return -1. The name "Makefile" is also spelled out in detectLanguage(), and the two must
    // stay the same.
    const char* name;
    // Written in lower case and without the dot: detectLanguage() lowers a file's suffix and then
    // looks for an exact match, so an entry "R" or ".r" would match no file. A suffix is what
    // follows the last dot, so an entry with a dot inside it could not match either.
    const char* extensions;   // suffixes separated by single spaces
    // Detection uses just the interpreter's name from this line, not its path or arguments. The
    // Crystal row's "#!/usr/bin/env -S crystal run" counts as "crystal", so a file starting with
    // "#!/usr/local/bin/crystal" matches it too.
    const char* shebang;      // a sample "#!" line, or empty
    // Empty for a language without a line comment, as in the HTML and OCaml rows.
    const char* lineComment;
    // Kept in the letter case written here: the SQL row has capitals, the Pascal row small
    // letters. An empty string is allowed and becomes an empty list.
    const char* keywords;     // separated by single spaces
    IndentStyle indentStyle;
    // Filled in for the rows that use tabs as well: Go has a width of 4 together with tabs.
    int indentWidth;
    // True in the Go and Makefile rows. In a makefile this matters for more than looks, since make
    // by default expects a tab before a recipe line.
    bool useTabs;
    // Start and end are filled in together or are both empty. They can be the same string, as the
    // double quote in the Smalltalk row. The start can also begin with the line comment: Lua has
    // "--" and "--[[", Raku "#" and "#`[", so a test for the line comment alone also succeeds at
    // the start of a block comment.
    const char* blockCommentStart;
    const char* blockCommentEnd;
};

// Short names for the styles, so that a table row can name its style without the enum's prefix and
// the columns stay narrow. They sit in the unnamed namespace and so are not visible to other
// source files.
constexpr IndentStyle Plain = IndentStyle::Plain;
constexpr IndentStyle Braces = IndentStyle::Braces;
// Used by the Clojure, Lisp and Scheme rows.
constexpr IndentStyle Lisp = IndentStyle::Lisp;
// Used by the CoffeeScript, GDScript, Nim and Python rows, whose languages mark blocks by
// indentation.
constexpr IndentStyle Colon = IndentStyle::Colon;
// The style for languages that close a block with a word, such as "end", "fi" or "EndIf". Some
// rows without such words have it too, Haskell and Elm among them, so the style does not prove
// that a closing word exists.
constexpr IndentStyle Keyword = IndentStyle::Keyword;
// Used by the HTML, JSP, SVG and XML rows.
constexpr IndentStyle Markup = IndentStyle::Markup;

// name, extensions, shebang line, line comment, keywords, indent style,
// indent width, tabs, block-comment start, block-comment end
const Row catalogueRows[] = {
    {"ActionScript",       "as",                       "",                                "//", "class function var if else for while return import package public private new",                                 Braces,  4, false, "/*",   "*/"},
    {"Ada",                "adb ads",                  "",                                "--", "procedure function is begin end if then else elsif loop for while return package with use",                     Keyword, 4, false, "",     ""},
    {"Arduino Files",      "ino",                      "",                                "//", "void int char bool byte float long if else for while switch case return HIGH LOW",                              Braces,  4, false, "/*",   "*/"},
    {"ASN.1",              "asn asn1",                 "",                                "--", "BEGIN END DEFINITIONS SEQUENCE SET OF CHOICE INTEGER BOOLEAN OPTIONAL",                                         Keyword, 4, false, "",     ""},
    {"ASP",                "asp aspx",                 "",                                "'",  "Dim Set If Then Else ElseIf End Sub Function For Next While Wend",                                              Keyword, 4, false, "",     ""},
    {"Assembly",           "asm s",                    "",                                ";",  "mov add sub mul div jmp call ret push pop cmp nop",                                                             Plain,   4, false, "",     ""},
    {"AutoIt",             "au3",                      "",                                ";",  "Func EndFunc If Then Else ElseIf EndIf For Next While WEnd Local Global Return",                                Keyword, 4, false, "",     ""},
    {"AviSynth",           "avs avsi",                 "",                                "#",  "function global return try catch if else for",                                                                  Braces,  4, false, "/*",   "*/"},
    {"AWK",                "awk",                      "#!/usr/bin/env -S awk -f",        "#",  "BEGIN END function if else while for do break continue next",                                                   Braces,  4, false, "",     ""},
    {"BaanC",              "bc baan",                  "",                                "|",  "function if then else endif for endfor while endwhile return long",                                             Keyword, 4, false, "",     ""},
    {"Bash",               "bash",                     "#!/usr/bin/env bash",             "#",  "if then else elif fi case esac for while until do done function",                                               Keyword, 4, false, "",     ""},
    {"Batch",              "bat cmd",                  "",                                "::", "echo set if else goto call for in do exit rem",                                                                 Keyword, 4, false, "",     ""},
    {"BlitzBasic",         "bb blitz",                 "",                                ";",  "Global Local Dim If Then Else EndIf For To Next While Wend Function Return",                                    Keyword, 4, false, "",     ""},
    {"C",                  "c",                        "",                                "//", "int char float double void if else for while do switch case break continue return struct",                      Braces,  4, false, "/*",   "*/"},
    {"C#",                 "cs",                       "",                                "//", "class public private protected static void int string bool var if else for foreach while return new using",     Braces,  4, false, "/*",   "*/"},
    {"C++",                "cpp cc cxx h hpp hh hxx",  "",                                "//", "class struct public private protected virtual template typename namespace const auto if else for while return", Braces,  4, false, "/*",   "*/"},
    {"Clojure",            "clj cljs cljc edn",        "",                                ";",  "def defn fn let if do loop recur when cond ns require quote nil",                                               Lisp,    2, false, "",     ""},
    {"CMake",              "cmake",                    "",                                "#",  "if else elseif endif foreach endforeach function endfunction macro endmacro set project add_executable",        Keyword, 2, false, "",     ""},
    {"COBOL",              "cob cbl",                  "",                                "*>", "IDENTIFICATION DIVISION PROGRAM-ID DATA PROCEDURE SECTION MOVE PERFORM DISPLAY IF END-IF STOP",                 Keyword, 4, false, "",     ""},
    {"CoffeeScript",       "coffee litcoffee",         "#!/usr/bin/env coffee",           "#",  "class extends if else unless then for in of while return when loop",                                            Colon,   2, false, "",     ""},
    {"Crystal",            "cr",                       "#!/usr/bin/env -S crystal run",   "#",  "def end class module if elsif else unless while return require struct macro",                                   Keyword, 2, false, "",     ""},
    {"Csound",             "csd orc sco",              "",                                ";",  "instr endin opcode endop sr kr ksmps nchnls if then endif",                                                     Keyword, 4, false, "",     ""},
    {"CSS",                "css scss less",            "",                                "//", "none auto inherit initial block inline flex grid absolute relative solid important",                            Braces,  2, false, "/*",   "*/"},
    {"D",                  "d",                        "",                                "//", "module import class struct void int if else for foreach while return",                                          Braces,  4, false, "/*",   "*/"},
    {"Dart",               "dart",                     "#!/usr/bin/env dart",             "//", "class void var final const if else for while return import async await new",                                    Braces,  2, false, "/*",   "*/"},
    {"Diff",               "diff patch",               "",                                "",   "",                                                                                                              Plain,   4, false, "",     ""},
    {"Elixir",             "ex exs",                   "#!/usr/bin/env elixir",           "#",  "def defp defmodule do end if else case cond fn when import alias",                                              Keyword, 2, false, "",     ""},
    {"Elm",                "elm",                      "",                                "--", "module import exposing type alias let in if then else case of",                                                 Keyword, 4, false, "{-",   "-}"},
    {"Erlang",             "erl hrl",                  "",                                "%",  "module export fun case of end if receive after when try catch",                                                 Keyword, 4, false, "",     ""},
    {"Escript",            "escript",                  "#!/usr/bin/env escript",          "%",  "main module export fun case of end if receive",                                                                 Keyword, 4, false, "",     ""},
    {"F#",                 "fs fsx fsi",               "#!/usr/bin/env -S dotnet fsi",    "//", "let mutable fun match with if then else type module open",                                                      Keyword, 4, false, "(*",   "*)"},
    {"Fish",               "fish",                     "#!/usr/bin/env fish",             "#",  "function end if else switch case for in while set",                                                             Keyword, 4, false, "",     ""},
    {"Forth",              "fth 4th",                  "#!/usr/bin/env gforth",           "\\", "if else then do loop begin until while repeat variable constant",                                               Plain,   4, false, "",     ""},
    {"Fortran",            "f f90 f95 f03 f08",        "",                                "!",  "program end subroutine function module use implicit none integer real if then do",                              Keyword, 4, false, "",     ""},
    {"Fortran fixed form", "f77 for",                  "",                                "!",  "PROGRAM END SUBROUTINE FUNCTION INTEGER REAL IF THEN DO",                                                       Keyword, 4, false, "",     ""},
    {"FreeBasic",          "bas bi",                   "",                                "'",  "Dim As Integer String If Then Else End Sub Function For Next",                                                  Keyword, 4, false, "",     ""},
    {"GDScript",           "gd",                       "",                                "#",  "func var const class extends if elif else for while return signal",                                             Colon,   4, false, "",     ""},
    {"GLSL",               "glsl vert frag geom comp", "",                                "//", "void float int bool vec2 vec3 vec4 mat4 uniform in out if else for return",                                     Braces,  4, false, "/*",   "*/"},
    {"Go",                 "go",                       "",                                "//", "package import func var const type struct interface if else for range return",                                  Braces,  4, true,  "/*",   "*/"},
    {"Groovy",             "groovy gvy",               "#!/usr/bin/env groovy",           "//", "def class import if else for while return new static void",                                                     Braces,  4, false, "/*",   "*/"},
    {"Gui4Cli",            "gui4cli",                  "",                                ";",  "xOnLoad xButton GuiOpen GuiClose If EndIf",                                                                     Keyword, 4, false, "",     ""},
    {"Haskell",            "hs lhs",                   "#!/usr/bin/env runhaskell",       "--", "module import where let in if then else case of data type class instance deriving",                             Keyword, 4, false, "",     ""},
    {"Haxe",               "hx",                       "",                                "//", "class function var if else for while return import package new",                                                Braces,  4, false, "/*",   "*/"},
    {"Hollywood",          "hws",                      "",                                ";",  "Function EndFunction If EndIf For Next Local",                                                                  Keyword, 4, false, "",     ""},
    {"HTML",               "html htm",                 "",                                "",   "html head body div span script style title meta link p a ul li table",                                          Markup,  2, false, "<!--", "-->"},
    {"INI",                "ini cfg",                  "",                                ";",  "",                                                                                                              Plain,   4, false, "",     ""},
    {"Inno Setup",         "iss",                      "",                                ";",  "Setup Files Icons Run Code begin end procedure function var",                                                   Keyword, 4, false, "",     ""},
    {"Intel HEX",          "hex ihex",                 "",                                "",   "",                                                                                                              Plain,   4, false, "",     ""},
    {"Java",               "java",                     "",                                "//", "class interface public private protected static final void int boolean if else for while return new import",    Braces,  4, false, "/*",   "*/"},
    {"JavaScript",         "js mjs cjs jsx",           "#!/usr/bin/env node",             "//", "function var let const if else for while return class new import export async await",                           Braces,  2, false, "/*",   "*/"},
    {"JSON",               "json jsonc",               "",                                "//", "true false null",                                                                                               Braces,  2, false, "/*",   "*/"},
    {"JSON5",              "json5",                    "",                                "//", "true false null Infinity NaN",                                                                                  Braces,  2, false, "/*",   "*/"},
    {"JSP",                "jsp",                      "",                                "",   "page include taglib jsp:include jsp:forward jsp:useBean request response",                                      Markup,  2, false, "<!--", "-->"},
    {"Julia",              "jl",                       "#!/usr/bin/env julia",            "#",  "function end if elseif else for while return module using import struct let begin",                             Keyword, 4, false, "",     ""},
    {"KiXtart",            "kix",                      "",                                ";",  "IF ELSE ENDIF FOR NEXT WHILE LOOP GOSUB RETURN DIM",                                                            Keyword, 4, false, "",     ""},
    {"Kotlin",             "kt kts",                   "#!/usr/bin/env kotlin",           "//", "fun val var class object if else when for while return import package null",                                    Braces,  4, false, "/*",   "*/"},
    {"LaTeX",              "latex sty cls",            "",                                "%",  "documentclass usepackage begin end section label ref",                                                          Plain,   2, false, "",     ""},
    {"Lisp",               "lisp lsp cl",              "#!/usr/bin/env -S sbcl --script", ";",  "defun defvar defparameter let lambda if cond progn setq loop quote",                                            Lisp,    2, false, "",     ""},
    {"Lua",                "lua",                      "#!/usr/bin/env lua",              "--", "function local end if then else elseif for while do return nil repeat",                                         Keyword, 4, false, "--[[", "]]"},
    {"Makefile",           "mk makefile",              "",                                "#",  "include define endef ifeq ifneq endif .PHONY",                                                                  Plain,   4, true,  "",     ""},
    {"Markdown",           "md markdown",              "",                                "",   "",                                                                                                              Plain,   2, false, "",     ""},
    {"MATLAB",             "matlab",                   "",                                "%",  "function end if elseif else for while switch case return break",                                                Keyword, 4, false, "",     ""},
    {"MMIXAL",             "mms",                      "",                                "%",  "LOC GREG IS BYTE WYDE TETRA OCTA SET LDO STO",                                                                  Plain,   4, false, "",     ""},
    {"MSSQL",              "mssql",                    "",                                "--", "SELECT FROM WHERE INSERT UPDATE DELETE CREATE TABLE BEGIN END DECLARE EXEC GO TOP",                             Keyword, 4, false, "/*",   "*/"},
    {"Nim",                "nim",                      "",                                "#",  "proc func var let const type if elif else for while return import object iterator",                             Colon,   2, false, "",     ""},
    {"Nix",                "nix",                      "",                                "#",  "let in with rec inherit if then else import assert",                                                            Braces,  2, false, "/*",   "*/"},
    {"Nncrontab",          "tab nncron",               "",                                "#",  "Time Action Rule WatchFile",                                                                                    Plain,   4, false, "",     ""},
    {"NSIS",               "nsi nsh",                  "",                                ";",  "Section SectionEnd Function FunctionEnd Name OutFile InstallDir File",                                          Keyword, 4, false, "",     ""},
    {"Objective-C",        "m mm",                     "",                                "//", "interface implementation end property self super nil id if else for return",                                    Braces,  4, false, "/*",   "*/"},
    {"OCaml",              "ml mli",                   "",                                "",   "let rec in fun function match with if then else type module open begin",                                        Keyword, 2, false, "(*",   "*)"},
    {"Octave",             "octave",                   "#!/usr/bin/env -S octave -qf",    "%",  "function endfunction if elseif else endif for endfor while endwhile",                                           Keyword, 4, false, "",     ""},
    {"OScript",            "oscript",                  "",                                "//", "function end if else for while return",                                                                         Keyword, 4, false, "/*",   "*/"},
    {"Pascal",             "pas pp",                   "",                                "//", "program begin end var const type procedure function if then else for to do while repeat",                       Keyword, 2, false, "{",    "}"},
    {"Perl",               "pl pm",                    "#!/usr/bin/env perl",             "#",  "my our sub if elsif else unless foreach while return use package",                                              Braces,  4, false, "",     ""},
    {"PHP",                "php phtml",                "#!/usr/bin/env php",              "//", "function class public private echo if else foreach while return new namespace use",                             Braces,  4, false, "/*",   "*/"},
    {"PostScript",         "ps eps",                   "",                                "%",  "def moveto lineto stroke fill showpage setlinewidth newpath closepath gsave grestore",                          Plain,   4, false, "",     ""},
    {"PowerShell",         "ps1 psm1",                 "#!/usr/bin/env pwsh",             "#",  "function param if else elseif foreach while return switch begin",                                               Braces,  4, false, "",     ""},
    {"Prolog",             "pro",                      "#!/usr/bin/env -S swipl -s",      "%",  "is not fail true halt assert retract findall module",                                                           Plain,   4, false, "/*",   "*/"},
    {"Properties",         "properties",               "",                                "#",  "",                                                                                                              Plain,   4, false, "",     ""},
    {"PureBasic",          "pb pbi",                   "",                                ";",  "Procedure EndProcedure If EndIf For Next While Wend Define Protected ProcedureReturn",                          Keyword, 4, false, "",     ""},
    {"PureScript",         "purs",                     "",                                "--", "module import where let in if then else case of data class",                                                    Keyword, 2, false, "{-",   "-}"},
    {"Python",             "py pyw",                   "#!/usr/bin/env python3",          "#",  "def class if elif else for while try except finally with return import from async await",                       Colon,   4, false, "",     ""},
    {"R",                  "r",                        "#!/usr/bin/env Rscript",          "#",  "function if else for while repeat return NULL TRUE FALSE library",                                              Braces,  2, false, "",     ""},
    {"Raku",               "raku rakumod p6",          "#!/usr/bin/env raku",             "#",  "my our sub method class role if elsif else for while return use",                                               Braces,  4, false, "#`[",  "]"},
    {"Rebol",              "reb r3",                   "#!/usr/bin/env rebol",            ";",  "func function if either while foreach make return print",                                                       Keyword, 4, false, "",     ""},
    {"Registry",           "reg",                      "",                                ";",  "HKEY_LOCAL_MACHINE HKEY_CURRENT_USER HKEY_CLASSES_ROOT dword",                                                  Plain,   4, false, "",     ""},
    {"Resource Script",    "rc rc2",                   "",                                "//", "BEGIN END DIALOG MENU MENUITEM ICON STRINGTABLE",                                                               Keyword, 4, false, "/*",   "*/"},
    {"Ruby",               "rb rake",                  "#!/usr/bin/env ruby",             "#",  "def end class module if elsif else unless while do return require yield",                                       Keyword, 2, false, "",     ""},
    {"Rust",               "rs",                       "",                                "//", "fn let mut struct enum impl trait pub use mod if else match for while return",                                  Braces,  4, false, "/*",   "*/"},
    {"S-Record",           "srec s19 s28 s37",         "",                                "",   "",                                                                                                              Plain,   4, false, "",     ""},
    {"SAS",                "sas",                      "",                                "*",  "data run proc quit set if then else do end input",                                                              Keyword, 4, false, "/*",   "*/"},
    {"Scala",              "scala sc",                 "#!/usr/bin/env scala",            "//", "def val var class object trait extends if else match case import return",                                       Braces,  2, false, "/*",   "*/"},
    {"Scheme",             "scm ss",                   "#!/usr/bin/env -S guile -s",      ";",  "define lambda let letrec if cond begin quote else",                                                             Lisp,    2, false, "",     ""},
    {"Shell",              "sh",                       "#!/usr/bin/env sh",               "#",  "if then else elif fi case esac for while until do done export",                                                 Keyword, 4, false, "",     ""},
    {"Smalltalk",          "st",                       "",                                "",   "self super true false nil thisContext ifTrue ifFalse whileTrue",                                                Plain,   2, false, "\"",   "\""},
    {"Solidity",           "sol",                      "",                                "//", "contract function pragma mapping address uint public private returns if else for return",                       Braces,  4, false, "/*",   "*/"},
    {"SPICE",              "cir spice sp",             "",                                "*",  "model subckt ends tran ac dc end",                                                                              Plain,   4, false, "",     ""},
    {"SQL",                "sql",                      "",                                "--", "SELECT FROM WHERE INSERT INTO UPDATE DELETE CREATE TABLE JOIN ON GROUP BY ORDER AND OR",                        Keyword, 4, false, "/*",   "*/"},
    {"SVG",                "svg",                      "",                                "",   "svg g path rect circle line text defs",                                                                         Markup,  2, false, "<!--", "-->"},
    {"Swift",              "swift",                    "#!/usr/bin/env swift",            "//", "func var let class struct enum protocol if else for while return import guard",                                 Braces,  4, false, "/*",   "*/"},
    {"Tcl",                "tcl",                      "#!/usr/bin/env tclsh",            "#",  "proc set if else elseif foreach while return puts expr namespace",                                              Braces,  4, false, "",     ""},
    {"Tektronix HEX",      "tek tehex",                "",                                "",   "",                                                                                                              Plain,   4, false, "",     ""},
    {"TeX",                "tex",                      "",                                "%",  "def let relax input end bye",                                                                                   Plain,   2, false, "",     ""},
    {"TOML",               "toml",                     "",                                "#",  "true false",                                                                                                    Plain,   2, false, "",     ""},
    {"txt2tags",           "t2t",                      "",                                "%",  "",                                                                                                              Plain,   4, false, "",     ""},
    {"TypeScript",         "ts tsx",                   "",                                "//", "function let const class interface type enum if else for while return import export async await",               Braces,  2, false, "/*",   "*/"},
    {"Verilog",            "v sv svh",                 "",                                "//", "module endmodule input output wire reg always begin end if else assign",                                        Keyword, 4, false, "/*",   "*/"},
    {"VHDL",               "vhd vhdl",                 "",                                "--", "entity architecture is begin end signal process port library use",                                              Keyword, 4, false, "",     ""},
    {"Visual Basic",       "vb vbs",                   "",                                "'",  "Dim As Sub Function End If Then Else ElseIf For Next While Return Class Module",                                Keyword, 4, false, "",     ""},
    {"Visual Prolog",      "prolog vip",               "",                                "%",  "class implement end clauses predicates facts domains goal",                                                     Keyword, 4, false, "",     ""},
    {"WebAssembly",        "wat wast",                 "",                                ";;", "module func param result local export import call i32",                                                         Plain,   2, false, "(;",   ";)"},
    {"XML",                "xml xsd xsl xslt",         "",                                "",   "xml CDATA DOCTYPE",                                                                                             Markup,  2, false, "<!--", "-->"},
    {"YAML",               "yaml yml",                 "",                                "#",  "true false null yes no",                                                                                        Plain,   2, false, "",     ""},
    {"Zig",                "zig",                      "",                                "//", "fn const var pub struct enum if else while for return try comptime",                                            Braces,  4, false, "",     ""},
    {"Zsh",                "zsh",                      "#!/usr/bin/env zsh",              "#",  "if then else elif fi for while do done case esac function",                                                     Keyword, 4, false, "",     ""},
};

// Turns one of the table's space-separated strings into a list: "cpp cc cxx" gives three entries
// and "" gives an empty list. Only the space character separates, so a tab or a line break in a
// table string would become part of an entry.
QStringList splitAtSpaces(const char* text)
{
    // Skipping empty parts matters for more than doubled spaces. Without it, splitting "" would
    // give a list holding one empty string, and a file without a suffix would then match the first
    // language whose extensions were left empty.
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The row-adding step: every language enters the catalogue through here.
void addLanguage(QList<LanguageDefinition>& list, const char* name, const char* extensions,
                 const char* shebang, const char* lineComment, const char* keywords,
                 IndentStyle indentStyle, int indentWidth, bool useTabs,
                 const char* blockCommentStart, const char* blockCommentEnd)
{
    // The row's strings are literals that live as long as the program. The definition gets its own
    // converted strings, so nothing in the finished list points back into the table.
    LanguageDefinition language;
    // Conversion from UTF-8 lets a row hold characters outside ASCII, provided the source file is
    // compiled as UTF-8.
    language.name = QString::fromUtf8(name);
    language.extensions = splitAtSpaces(extensions);
    // Stored whole, although detection needs just the interpreter: interpreterOf() takes the line
    // apart again when a file is examined. A row without a sample line stores an empty string,
    // which detectLanguage() has to skip.
    language.shebang = QString::fromUtf8(shebang);
    language.lineComment = QString::fromUtf8(lineComment);
    language.blockCommentStart = QString::fromUtf8(blockCommentStart);
    language.blockCommentEnd = QString::fromUtf8(blockCommentEnd);
    language.keywords = splitAtSpaces(keywords);
    language.indentStyle = indentStyle;
    language.indentWidth = indentWidth;
    language.useTabs = useTabs;
    // Appending copies the definition, but Qt's strings and string lists share their data, so
    // their text is not duplicated.
    list.append(language);
}

// Makes the finished catalogue in two steps: every row is converted and appended, then the whole
// list is sorted. A new row can therefore go anywhere in the table without changing the order of
// the result. It can shift the positions of other languages, though, so a position should not be
// kept from one build of the program to the next; the name is the lasting key.
QList<LanguageDefinition> buildCatalogue()
{
    QList<LanguageDefinition> list;
    // The number of rows is known, so the list gets its room at once and does not move its entries
    // while it grows. The cast is there because std::size gives an unsigned number and the list
    // counts with signed ones.
    list.reserve(int(std::size(catalogueRows)));
    for (const Row& row : catalogueRows) {
        // The first five arguments are all of the same type, and so are the last two. Swapping two
        // of them compiles without complaint and puts, say, the keywords in the place of the line
        // comment, so a change to the order has to be made in the row, here and in addLanguage()
        // together.
        addLanguage(list, row.name, row.extensions, row.shebang, row.lineComment, row.keywords,
                    row.indentStyle, row.indentWidth, row.useTabs, row.blockCommentStart,
                    row.blockCommentEnd);
    }
    // Comparing the strings directly would order them by character code, where every capital comes
    // before every small letter: "txt2tags" would land after "Zsh". Compared as words without
    // regard to case, it comes between "TOML" and "TypeScript". The collator follows the default
    // locale, so the order can differ between users, another reason not to store positions.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorting has to be finished before anyone sees the list, because the lookups hand out
    // positions in it. std::sort does not keep the order of equal entries, so names that the
    // collator finds equal could end up either way round.
    std::sort(list.begin(), list.end(),
              [&collator](const LanguageDefinition& a, const LanguageDefinition& b) {
                  // The comparison must be strict. With "<= 0" an entry would count as less than
                  // itself, which breaks what std::sort requires and makes its behaviour
                  // undefined.
                  return collator.compare(a.name, b.name) < 0;
              });
    return list;
}

// What follows the last "/" of a path, or the whole text without one.
QString afterLastSlash(const QString& part)
{
    // Without a slash lastIndexOf() gives -1, and adding 1 makes the start 0, which is the whole
    // text. In "#!/usr/bin/env" the last slash is at 10, so the text from 11 on is "env"; the "#!"
    // goes away with the path and needs no step of its own. A text ending in a slash gives an
    // empty string.
    return part.mid(part.lastIndexOf(QLatin1Char('/')) + 1);
}

// The interpreter named by a "#!" line: the program's file name, or for
// "env" the program it starts (after a "-S", which is the only option skipped).
QString interpreterOf(const QString& line)
{
    // Static, so the pattern is compiled once and not on each call; detectLanguage() calls this
    // function for row after row.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Runs of spaces and tabs count as one separator, so the word after the program is at position
    // 1 however wide the gap is. An empty line gives an empty list.
    const QStringList parts = line.split(whitespace, Qt::SkipEmptyParts);
    // value() returns an empty string where the list has no such entry, while at() would need a
    // check first. An empty line, as from a row without a sample, therefore gives an empty name
    // here.
    const QString program = afterLastSlash(parts.value(0));
    // Any other program is the interpreter itself and its arguments are dropped: "#!/usr/bin/perl
    // -w" gives "perl".
    if (program != QLatin1String("env"))
        return program;
    // For "#!/usr/bin/env -S awk -f" the words are the path of env, "-S", "awk" and "-f", so the
    // name is at 2. For "#!/usr/bin/env python3" it is at 1.
    const int next = parts.value(1) == QLatin1String("-S") ? 2 : 1;
    // The program after env may have a path of its own, so it is cut at the last slash as well. If
    // nothing follows env or "-S", the result is empty, and callers must be ready for that.
    return afterLastSlash(parts.value(next));
}

} // namespace

// The one access to the catalogue, which the two lookups below also use. Everyone gets a reference
// to the same constant list, so positions from findLanguage() and detectLanguage() stay valid
// while the program runs.
const QList<LanguageDefinition>& languages()
{
    // Built on the first call, not at program start, and C++ makes sure that this happens once
    // even if several threads come here together. The locale in force at that moment decides the
    // order; changing the default locale later does not sort the list again.
    static const QList<LanguageDefinition> catalogue = buildCatalogue();
    return catalogue;
}

// Looks a language up by its exact name, including the case of the letters: "C++" is found, "c++"
// is not. The list is sorted by the collator's rules and not by plain string comparison, so a
// binary search using the string's own "<" could miss entries; the search goes through the list
// from the start.
int findLanguage(const QString& name)
{
    const QList<LanguageDefinition>& catalogue = languages();
    for (int i = 0; i < catalogue.size(); ++i) {
        if (catalogue.at(i).name == name)
            return i;
    }
    // Also the answer for an empty name, since no row has one. The value is no valid position, so
    // the caller has to test for it before reading from languages().
    return -1;
}

// Guesses the language from the first line of the text and, if that settles nothing, from the file
// name. A file "tool.txt" starting with "#!/usr/bin/env python3" is Python; "notes.txt" without
// such a line gives -1. Either argument may be empty: an empty text skips the first step, and an
// empty path matches no row in the second.
int detectLanguage(const QString& filePath, const QString& text)
{
    const QList<LanguageDefinition>& catalogue = languages();

    // Gives -1 for a text without a line break, which the next step takes to mean that the whole
    // text is the first line.
    const int lineEnd = text.indexOf(QLatin1Char('\n'));
    // The view cuts and trims the line without copying the text; just the resulting line becomes a
    // string of its own. Trimming removes the "\r" left by Windows line ends, and also blanks
    // before "#!", so an indented "#!" still counts here.
    const QString firstLine =
        QStringView(text).left(lineEnd < 0 ? text.size() : lineEnd).trimmed().toString();
    // A "#!" line whose interpreter is not in the catalogue does not end the search. The code goes
    // on to the file name below, so "build.rb" with an unknown interpreter is still Ruby.
    if (firstLine.startsWith(QLatin1String("#!"))) {
        QString interpreter = interpreterOf(firstLine);
        // The rows name one interpreter per language, so other names for the same one are brought
        // to that form first. "python", "python2" and "python3.12" all become "python3", the name
        // in the Python row, and "nodejs" becomes "node". Without this "python3.12" would differ
        // from "python3" and match nothing. If the sample line of either row changes, the names
        // here must change with it.
        if (interpreter.startsWith(QLatin1String("python")))
            interpreter = QStringLiteral("python3");
        else if (interpreter == QLatin1String("nodejs"))
            interpreter = QStringLiteral("node");
        for (int i = 0; i < catalogue.size(); ++i) {
            // The row's sample goes through the same function as the file's line, so both are
            // reduced in the same way and the path does not matter: "#!/bin/bash" and the sample
            // "#!/usr/bin/env bash" both give "bash".
            const QString own = interpreterOf(catalogue.at(i).shebang);
            // Rows without a sample line give an empty name and must be passed over. The file's
            // interpreter can be empty too, from a bare "#!/usr/bin/env", and without this test it
            // would equal the first such row and return an unrelated language. Case is ignored, so
            // "rscript" finds the row with "Rscript".
            if (!own.isEmpty() && own.compare(interpreter, Qt::CaseInsensitive) == 0)
                return i;
        }
    }

    // Used for taking the path apart; the suffix and the file name come from its text, so the file
    // need not exist on disk.
    const QFileInfo info(filePath);
    // The part after the last dot: "Main.CPP" gives "cpp" and "data.tar.gz" gives "gz". A name
    // without a dot gives an empty suffix, which matches no row because the extension lists hold
    // no empty entries.
    const QString suffix = info.suffix().toLower();
    const QString fileName = info.fileName().toLower();
    // The first row that fits wins, in sorted order and not in the order of the table. If a suffix
    // is ever added to two rows, the language that sorts first gets it.
    for (int i = 0; i < catalogue.size(); ++i) {
        const LanguageDefinition& language = catalogue.at(i);
        // Whole entries are compared, so "h" does not match "hpp". A file "list.h" is taken as
        // C++, because "h" is in that row and not in the one for C.
        if (language.extensions.contains(suffix))
            return i;
        // A file named just "Makefile" has no suffix, so the test above cannot find it, although
        // the row lists "makefile" as an extension; that entry serves names like "rules.makefile".
        // The file name was lowered before, so "Makefile" and "MAKEFILE" match alike, in any
        // folder.
        if (language.name == QLatin1String("Makefile") && fileName == QLatin1String("makefile"))
            return i;
    }
    // Neither the first line nor the name gave a language. The caller has to handle this as an
    // ordinary result, since plain text files end up here.
    return -1;
}
