#include "editing/languagehighlighter.h"

#include "editing/language.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QStringList>
#include <QTextCharFormat>
#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace {

// What a character is coloured as; later passes overwrite earlier ones.
enum Role : int {
    None = 0,
    Identifier = 1,
    Keyword = 2,
    Type = 3,
    Function = 4,
    Directive = 5,
    Number = 6,
    String = 7,
    Comment = 8,
    Tag = 9,
    Attribute = 10,
};
constexpr int roleCount = 11;

using Roles = QVarLengthArray<int, 256>;

// Marks the span of capture `group` of every match of `regex` in `text`.
void matches(Roles& roles, const QString& text, const QRegularExpression& regex, Role role,
             int group)
{
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart(group);
        if (start < 0)
            continue;
        const qsizetype end = std::min<qsizetype>(start + match.capturedLength(group), roles.size());
        for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i)
            roles[i] = role;
    }
}

void fill(Roles& roles, qsizetype from, qsizetype to, Role role)
{
    to = std::min<qsizetype>(to, roles.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i)
        roles[i] = role;
}

// The fixed regular expressions, shared by every highlighter.
struct Patterns
{
    QRegularExpression identifiers{QStringLiteral("\\b[A-Za-z_$][\\w$]*\\b")};
    QRegularExpression types{QStringLiteral("\\b[A-Z][A-Za-z0-9_]*\\b")};
    QRegularExpression calls{QStringLiteral("\\b([A-Za-z_$][\\w$]*)\\s*(?=\\()")};
    QRegularExpression declarations{
        QStringLiteral("\\b(?:def|defp|function|func|fn|fun|proc|procedure|sub|method|defun)"
                       "\\s+([A-Za-z_$][\\w$]*)"),
        QRegularExpression::CaseInsensitiveOption};
    QRegularExpression numbers{QStringLiteral("\\b(?:0x[\\da-fA-F]+|\\d+(?:\\.\\d+)?)\\b")};
    QRegularExpression tags{QStringLiteral("</?\\s*([A-Za-z][\\w:-]*)")};
    QRegularExpression attributes{QStringLiteral("\\b([A-Za-z_:][\\w:.-]*)\\s*=")};
    QRegularExpression properties{QStringLiteral("(?:^|[;{]\\s*)([-\\w]+)\\s*:")};
    QRegularExpression directives{
        QStringLiteral("(?:^\\s*#\\s*(?:include|import|define|pragma)\\b|"
                       "\\b(?:import|from|using|require|include|use|package|namespace|open)\\b)"),
        QRegularExpression::CaseInsensitiveOption};
    QRegularExpression strings{QStringLiteral("\"(?:\\\\.|[^\"\\\\])*\"|"
                                              "'(?:\\\\.|[^'\\\\])*'|"
                                              "`(?:\\\\.|[^`\\\\])*`")};
};

const Patterns& patterns()
{
    static const Patterns shared;
    return shared;
}

// Character formats per role, for light and for dark palettes.
using FormatTable = std::array<QTextCharFormat, roleCount>;

FormatTable makeFormats(bool dark)
{
    struct Colour
    {
        Role role;
        const char* light;
        const char* dark;
    };
    static const Colour colours[] = {
        {Identifier, "#187c7a", "#8bd5ca"}, {Keyword, "#7445aa", "#c9a0ef"},
        {Type, "#9b6200", "#e6c383"},       {Function, "#1764a6", "#82bbf0"},
        {Directive, "#a03980", "#e7a1ce"},  {Number, "#9155a2", "#d9a3ee"},
        {String, "#24805a", "#9dd7ad"},     {Comment, "#78858f", "#8f9ca8"},
        {Tag, "#1764a6", "#82bbf0"},        {Attribute, "#9b6200", "#e6c383"},
    };
    FormatTable table;
    for (const Colour& colour : colours) {
        QTextCharFormat& format = table[colour.role];
        format.setForeground(QBrush(QColor(QLatin1String(dark ? colour.dark : colour.light))));
        if (colour.role == Keyword || colour.role == Directive)
            format.setFontWeight(600);
    }
    return table;
}

const FormatTable& formatsFor(bool dark)
{
    static const FormatTable light = makeFormats(false);
    static const FormatTable darkTable = makeFormats(true);
    return dark ? darkTable : light;
}

bool isMarkup(const QString& name)
{
    static const QStringList names = {QStringLiteral("HTML"), QStringLiteral("XML"),
                                      QStringLiteral("SVG"), QStringLiteral("JSP"),
                                      QStringLiteral("ASP")};
    return names.contains(name);
}

bool isNoCode(const QString& name)
{
    static const QStringList names = {
        QStringLiteral("Markdown"), QStringLiteral("Diff"),      QStringLiteral("INI"),
        QStringLiteral("Properties"), QStringLiteral("Registry"), QStringLiteral("Intel HEX"),
        QStringLiteral("S-Record"), QStringLiteral("YAML")};
    return isMarkup(name) || names.contains(name);
}

} // namespace

LanguageHighlighter::LanguageHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

LanguageHighlighter::~LanguageHighlighter() = default;

void LanguageHighlighter::setLanguage(int index)
{
    languageIndex = index;
    keywordPattern = QRegularExpression();
    const QList<LanguageDefinition>& catalogue = languages();
    if (index >= 0 && index < catalogue.size() && !catalogue.at(index).keywords.isEmpty()) {
        QStringList escaped;
        for (const QString& keyword : catalogue.at(index).keywords)
            escaped.append(QRegularExpression::escape(keyword));
        keywordPattern = QRegularExpression(
            QStringLiteral("\\b(?:") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\b"),
            QRegularExpression::CaseInsensitiveOption);
    }
    rehighlight();
}

void LanguageHighlighter::highlightBlock(const QString& text)
{
    const QList<LanguageDefinition>& catalogue = languages();
    if (languageIndex < 0 || languageIndex >= catalogue.size())
        return;
    const LanguageDefinition& language = catalogue.at(languageIndex);

    setCurrentBlockState(-1);
    Roles roles(text.size());
    std::fill(roles.begin(), roles.end(), int(None));

    const bool markup = isMarkup(language.name);
    const bool noCode = isNoCode(language.name);
    const Patterns& p = patterns();

    if (!noCode) {
        matches(roles, text, p.identifiers, Identifier, 0);
        matches(roles, text, p.types, Type, 0);
        matches(roles, text, p.calls, Function, 1);
        matches(roles, text, p.declarations, Function, 1);
    }
    matches(roles, text, p.numbers, Number, 0);
    if (markup) {
        matches(roles, text, p.tags, Tag, 1);
        matches(roles, text, p.attributes, Attribute, 1);
    } else if (language.name == QLatin1String("CSS")) {
        matches(roles, text, p.properties, Attribute, 1);
    }
    if (keywordPattern.isValid() && !keywordPattern.pattern().isEmpty())
        matches(roles, text, keywordPattern, Keyword, 0);
    if (!noCode)
        matches(roles, text, p.directives, Directive, 0);
    matches(roles, text, p.strings, String, 0);

    // Block comments, which may run on over following blocks.
    const QString& open = language.blockCommentStart;
    const QString& close = language.blockCommentEnd;
    if (!open.isEmpty() && !close.isEmpty()) {
        const bool continued = previousBlockState() == 1;
        qsizetype start = continued ? 0 : text.indexOf(open);
        while (start >= 0) {
            const qsizetype from = (continued && start == 0) ? 0 : start + open.size();
            const qsizetype end = text.indexOf(close, from);
            if (end < 0) {
                fill(roles, start, text.size(), Comment);
                setCurrentBlockState(1);
                break;
            }
            fill(roles, start, end + close.size(), Comment);
            start = text.indexOf(open, end + close.size());
        }
    }

    // Line comment: only the first occurrence of the token counts.
    if (!language.lineComment.isEmpty()) {
        const qsizetype at = text.indexOf(language.lineComment);
        if (at >= 0 && !(at > 0 && roles[at] == String))
            fill(roles, at, text.size(), Comment);
    }

    const bool dark = QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
    const FormatTable& formats = formatsFor(dark);
    qsizetype runStart = 0;
    while (runStart < roles.size()) {
        const int role = roles[runStart];
        qsizetype runEnd = runStart + 1;
        while (runEnd < roles.size() && roles[runEnd] == role)
            ++runEnd;
        if (role != None)
            setFormat(int(runStart), int(runEnd - runStart), formats[role]);
        runStart = runEnd;
    }
}
