#include "editing/languagehighlighter.h"

#include "editing/language.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCharFormat>
#include <QVarLengthArray>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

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
constexpr int roleCount = colourRoleCount;

using Roles = QVarLengthArray<int, 256>;

// What a block's text holds, found in one pass before the regular
// expressions run. A pass whose expression needs a character the text lacks
// cannot match and is skipped.
struct TextTraits
{
    bool wellFormed = true; // no unpaired surrogate
    bool upper = false;     // A-Z
    bool digit = false;     // 0-9
    bool parenthesis = false;
    bool quote = false;     // " ' or `
};

TextTraits traitsOf(const QString& text)
{
    TextTraits traits;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            traits.upper |= unit >= u'A' && unit <= u'Z';
            traits.digit |= unit >= u'0' && unit <= u'9';
            traits.parenthesis |= unit == u'(';
            traits.quote |= unit == u'"' || unit == u'\'' || unit == u'`';
        } else if (unit >= 0xd800 && unit < 0xdc00) {
            if (i + 1 < size && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000)
                ++i;
            else
                traits.wellFormed = false;
        } else if (unit >= 0xdc00 && unit < 0xe000) {
            traits.wellFormed = false;
        }
    }
    return traits;
}

// A regular expression compiled for the matching loop below. It is compiled
// and matched as QRegularExpression does it (UTF-16 with PCRE2_UTF, caseless
// for CaseInsensitiveOption, JIT, a 32 KiB to 512 KiB JIT stack), so it finds
// the same matches, without allocating a match object per match. Like
// QRegularExpression it finds nothing in a text that is not well-formed
// UTF-16; the caller checks that once per block (TextTraits).
class CompiledPattern
{
public:
    explicit CompiledPattern(const QRegularExpression& regex)
    {
        const uint32_t options =
            PCRE2_UTF
            | (regex.patternOptions() & QRegularExpression::CaseInsensitiveOption ? PCRE2_CASELESS
                                                                                  : 0u);
        const QString pattern = regex.pattern();
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                             options, &error, &errorOffset, nullptr);
        if (!code)
            return;
        jitted = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
        matchData = pcre2_match_data_create_from_pattern(code, nullptr);
        context = pcre2_match_context_create(nullptr);
        pcre2_jit_stack_assign(context, &jitStack, nullptr);
    }
    ~CompiledPattern()
    {
        pcre2_match_context_free(context);
        pcre2_match_data_free(matchData);
        pcre2_code_free(code);
    }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    // Calls found(start, end) for capture `group` of every match found by
    // global matching over the text, when that group took part. The text
    // must be well-formed UTF-16.
    template<typename Found>
    void forEachMatch(const QString& text, int group, Found&& found) const
    {
        if (!code)
            return;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
        const auto length = PCRE2_SIZE(text.size());
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(matchData);
        PCRE2_SIZE offset = 0;
        while (offset <= length) {
            const int result =
                jitted ? pcre2_jit_match(code, subject, length, offset, 0, matchData, context)
                       : pcre2_match(code, subject, length, offset, PCRE2_NO_UTF_CHECK, matchData,
                                     context);
            if (result < 0)
                return;
            if (group < result && vector[2 * group] != PCRE2_UNSET)
                found(qsizetype(vector[2 * group]), qsizetype(vector[2 * group + 1]));
            // None of the expressions matches the empty string; step on anyway.
            offset = vector[1] > vector[0] ? vector[1] : vector[0] + 1;
        }
    }

private:
    static pcre2_jit_stack* jitStack(void*)
    {
        struct Stack
        {
            pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
            ~Stack() { pcre2_jit_stack_free(stack); }
        };
        thread_local Stack stack;
        return stack.stack;
    }

    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* context = nullptr;
    bool jitted = false;
};

// Marks the span of capture `group` of every match of `regex` in `text`.
void matches(Roles& roles, const QString& text, const CompiledPattern& regex, Role role, int group)
{
    regex.forEachMatch(text, group, [&roles, role](qsizetype start, qsizetype end) {
        end = std::min<qsizetype>(end, roles.size());
        for (qsizetype i = std::max<qsizetype>(start, 0); i < end; ++i)
            roles[i] = role;
    });
}

void fill(Roles& roles, qsizetype from, qsizetype to, Role role)
{
    to = std::min<qsizetype>(to, roles.size());
    for (qsizetype i = std::max<qsizetype>(from, 0); i < to; ++i)
        roles[i] = role;
}

// Whether PCRE2's "." matches the character at `at`: everything but a line
// break of the library's default newline convention.
bool dotMatches(const char16_t* units, qsizetype size, qsizetype at)
{
    static const uint32_t convention = [] {
        uint32_t value = PCRE2_NEWLINE_LF;
        pcre2_config(PCRE2_CONFIG_NEWLINE, &value);
        return value;
    }();
    const char16_t c = units[at];
    switch (convention) {
    case PCRE2_NEWLINE_CR:
        return c != u'\r';
    case PCRE2_NEWLINE_CRLF:
        return !(c == u'\r' && at + 1 < size && units[at + 1] == u'\n');
    case PCRE2_NEWLINE_ANY:
        return !(c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x85 || c == 0x2028
                 || c == 0x2029);
    case PCRE2_NEWLINE_ANYCRLF:
        return c != u'\r' && c != u'\n';
    case PCRE2_NEWLINE_NUL:
        return c != 0;
    default:
        return c != u'\n';
    }
}

// The strings pass. It finds what global matching with
//     "(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`(?:\\.|[^`\\])*`
// finds, in time linear in the length of the text: the expression, tried
// at every quote, scans to the end of the line when no closing quote comes
// (a quote followed by many escaped quotes costs the square of the length).
// A string that is not closed fails the same way from every later quote of
// its kind up to where its scan stopped (each of those quotes was escaped,
// so the scan from it walks the same escapes), so those are not tried again.
// The text must be well-formed UTF-16.
void markStrings(Roles& roles, const QString& text)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    static constexpr char16_t quotes[] = {u'"', u'\'', u'`'};
    qsizetype failsBefore[3] = {0, 0, 0};
    qsizetype start = 0;
    while (start < size) {
        const char16_t c = units[start];
        const int kind = c == u'"' ? 0 : c == u'\'' ? 1 : c == u'`' ? 2 : -1;
        if (kind < 0 || start < failsBefore[kind]) {
            ++start;
            continue;
        }
        const char16_t quote = quotes[kind];
        qsizetype at = start + 1;
        bool closed = false;
        while (at < size) {
            if (units[at] == u'\\') {
                // An escape takes the next character, a line break excepted;
                // of a surrogate pair the low half follows as a plain character.
                if (at + 1 < size && dotMatches(units, size, at + 1)) {
                    at += 2;
                    continue;
                }
                break;
            }
            if (units[at] == quote) {
                closed = true;
                break;
            }
            ++at;
        }
        if (!closed) {
            failsBefore[kind] = at;
            ++start;
            continue;
        }
        fill(roles, start, at + 1, String);
        start = at + 1;
    }
}

// The fixed regular expressions, shared by every highlighter. GUI thread
// only: each pattern keeps one block of match data.
struct Patterns
{
    CompiledPattern identifiers{QRegularExpression(QStringLiteral("\\b[A-Za-z_$][\\w$]*\\b"))};
    CompiledPattern types{QRegularExpression(QStringLiteral("\\b[A-Z][A-Za-z0-9_]*\\b"))};
    CompiledPattern calls{
        QRegularExpression(QStringLiteral("\\b([A-Za-z_$][\\w$]*)\\s*(?=\\()"))};
    CompiledPattern declarations{QRegularExpression(
        QStringLiteral("\\b(?:def|defp|function|func|fn|fun|proc|procedure|sub|method|defun)"
                       "\\s+([A-Za-z_$][\\w$]*)"),
        QRegularExpression::CaseInsensitiveOption)};
    CompiledPattern numbers{
        QRegularExpression(QStringLiteral("\\b(?:0x[\\da-fA-F]+|\\d+(?:\\.\\d+)?)\\b"))};
    CompiledPattern tags{QRegularExpression(QStringLiteral("</?\\s*([A-Za-z][\\w:-]*)"))};
    CompiledPattern attributes{
        QRegularExpression(QStringLiteral("\\b([A-Za-z_:][\\w:.-]*)\\s*="))};
    CompiledPattern properties{
        QRegularExpression(QStringLiteral("(?:^|[;{]\\s*)([-\\w]+)\\s*:"))};
    CompiledPattern directives{QRegularExpression(
        QStringLiteral("(?:^\\s*#\\s*(?:include|import|define|pragma)\\b|"
                       "\\b(?:import|from|using|require|include|use|package|namespace|open)\\b)"),
        QRegularExpression::CaseInsensitiveOption)};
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

// Which passes a language gets, from its name (compared exactly).
struct LanguageSwitches
{
    bool markup = false;  // tags and attributes
    bool noCode = false;  // no identifiers, types, calls, declarations or directives
    bool css = false;     // property names
};

LanguageSwitches switchesFor(const QString& name)
{
    static const QStringList markupNames = {QStringLiteral("HTML"), QStringLiteral("XML"),
                                            QStringLiteral("SVG"), QStringLiteral("JSP"),
                                            QStringLiteral("ASP")};
    static const QStringList noCodeNames = {
        QStringLiteral("Markdown"),   QStringLiteral("Diff"),     QStringLiteral("INI"),
        QStringLiteral("Properties"), QStringLiteral("Registry"), QStringLiteral("Intel HEX"),
        QStringLiteral("S-Record"),   QStringLiteral("YAML")};
    LanguageSwitches switches;
    switches.markup = markupNames.contains(name);
    switches.noCode = switches.markup || noCodeNames.contains(name);
    switches.css = name == QLatin1String("CSS");
    return switches;
}

// The switches of every catalogue row, worked out once.
const LanguageSwitches& switchesAt(int languageIndex)
{
    static const std::vector<LanguageSwitches> table = [] {
        std::vector<LanguageSwitches> all;
        for (const LanguageDefinition& language : languages())
            all.push_back(switchesFor(language.name));
        return all;
    }();
    return table[size_t(languageIndex)];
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
    rehighlight();
}

namespace {

// The language's keywords as one case-insensitive alternation, compiled once
// per language; null for no language or a language without keywords.
const CompiledPattern* keywordsOf(int languageIndex)
{
    struct Entry
    {
        bool made = false;
        std::unique_ptr<CompiledPattern> compiled;
    };
    static std::vector<Entry> cache(size_t(languages().size()));
    Entry& entry = cache[size_t(languageIndex)];
    if (!entry.made) {
        entry.made = true;
        const LanguageDefinition& language = languages().at(languageIndex);
        if (!language.keywords.isEmpty()) {
            QStringList escaped;
            for (const QString& keyword : language.keywords)
                escaped.append(QRegularExpression::escape(keyword));
            entry.compiled = std::make_unique<CompiledPattern>(QRegularExpression(
                QStringLiteral("\\b(?:") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\b"),
                QRegularExpression::CaseInsensitiveOption));
        }
    }
    return entry.compiled.get();
}

// Calls span(start, end) for each block-comment span of the text, in order,
// and returns the end state.
template<typename Span>
int forEachBlockComment(const LanguageDefinition& language, const QString& text, int previousState,
                        Span&& span)
{
    const QString& open = language.blockCommentStart;
    const QString& close = language.blockCommentEnd;
    if (open.isEmpty() || close.isEmpty())
        return -1;
    const bool continued = previousState == 1;
    qsizetype start = continued ? 0 : text.indexOf(open);
    while (start >= 0) {
        const qsizetype from = (continued && start == 0) ? 0 : start + open.size();
        const qsizetype end = text.indexOf(close, from);
        if (end < 0) {
            span(start, text.size());
            return 1;
        }
        span(start, end + close.size());
        start = text.indexOf(open, end + close.size());
    }
    return -1;
}

} // namespace

int blockEndState(int languageIndex, const QString& text, int previousState)
{
    const QList<LanguageDefinition>& catalogue = languages();
    if (languageIndex < 0 || languageIndex >= catalogue.size())
        return -1;
    return forEachBlockComment(catalogue.at(languageIndex), text, previousState,
                               [](qsizetype, qsizetype) {});
}

const QTextCharFormat& colourRoleFormat(int role, bool dark)
{
    return formatsFor(dark)[size_t(qBound(0, role, roleCount - 1))];
}

bool colourPaletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Base).lightness() < 128;
}

int colourBlockText(int languageIndex, const QString& text, int previousState,
                    QList<QTextLayout::FormatRange>* ranges)
{
    ranges->clear();
    QList<ColourRun> runs;
    const int state = colourBlockRuns(languageIndex, text, previousState, &runs);
    if (runs.isEmpty())
        return state;
    const FormatTable& formats = formatsFor(colourPaletteIsDark());
    ranges->reserve(runs.size());
    for (const ColourRun& run : std::as_const(runs)) {
        QTextLayout::FormatRange range;
        range.start = run.start;
        range.length = run.length;
        range.format = formats[size_t(run.role)];
        ranges->append(range);
    }
    return state;
}

int colourBlockRuns(int languageIndex, const QString& text, int previousState,
                    QList<ColourRun>* runs)
{
    runs->clear();
    const QList<LanguageDefinition>& catalogue = languages();
    if (languageIndex < 0 || languageIndex >= catalogue.size())
        return -1;
    const LanguageDefinition& language = catalogue.at(languageIndex);

    Roles roles(text.size());
    std::fill(roles.begin(), roles.end(), int(None));

    const LanguageSwitches& switches = switchesAt(languageIndex);
    const bool markup = switches.markup;
    const bool noCode = switches.noCode;
    const Patterns& p = patterns();

    // Passes whose expression needs a character the text lacks are skipped:
    // they could not match. A text with an unpaired surrogate gets no match
    // at all, as with QRegularExpression.
    const TextTraits traits = traitsOf(text);
    if (traits.wellFormed) {
        if (!noCode) {
            matches(roles, text, p.identifiers, Identifier, 0);
            if (traits.upper)
                matches(roles, text, p.types, Type, 0);
            if (traits.parenthesis)
                matches(roles, text, p.calls, Function, 1);
            matches(roles, text, p.declarations, Function, 1);
        }
        if (traits.digit)
            matches(roles, text, p.numbers, Number, 0);
        if (markup) {
            matches(roles, text, p.tags, Tag, 1);
            matches(roles, text, p.attributes, Attribute, 1);
        } else if (switches.css) {
            matches(roles, text, p.properties, Attribute, 1);
        }
        if (const CompiledPattern* keywords = keywordsOf(languageIndex))
            matches(roles, text, *keywords, Keyword, 0);
        if (!noCode)
            matches(roles, text, p.directives, Directive, 0);
        if (traits.quote)
            markStrings(roles, text);
    }

    // Block comments, which may run on over following blocks.
    const int state = forEachBlockComment(language, text, previousState,
                                          [&roles](qsizetype from, qsizetype to) {
                                              fill(roles, from, to, Comment);
                                          });

    // Line comment: only the first occurrence of the token counts.
    if (!language.lineComment.isEmpty()) {
        const qsizetype at = text.indexOf(language.lineComment);
        if (at >= 0 && !(at > 0 && roles[at] == String))
            fill(roles, at, text.size(), Comment);
    }

    qsizetype runStart = 0;
    while (runStart < roles.size()) {
        const int role = roles[runStart];
        qsizetype runEnd = runStart + 1;
        while (runEnd < roles.size() && roles[runEnd] == role)
            ++runEnd;
        if (role != None)
            runs->append({int(runStart), int(runEnd - runStart), role});
        runStart = runEnd;
    }
    return state;
}

void LanguageHighlighter::highlightBlock(const QString& text)
{
    QList<QTextLayout::FormatRange> ranges;
    setCurrentBlockState(colourBlockText(languageIndex, text, previousBlockState(), &ranges));
    for (const QTextLayout::FormatRange& range : std::as_const(ranges))
        setFormat(range.start, range.length, range.format);
}
