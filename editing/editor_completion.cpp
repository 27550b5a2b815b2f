// Completion of the word at the cursor: local candidates at once, language
// server items a moment later.

#include "editing/editor.h"
#include "editing/editor_p.h"

#include "editing/language.h"
#include "editing/lspclient.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Gathers candidates for the word before the cursor into one hash keyed by case-folded word, ranks
// them and fills the pop-up. updateCompletions() starts a round: keywords, standard words and
// document words go in and are shown at once, then a timer asks the language server, whose items
// are merged in and shown again. A generation counter, with the cursor position and the prefix,
// drops answers that come too late. insertCompletion() later looks the chosen word up in the same
// hash. The scores below rank the rows and decide which source wins when two offer the same word.
constexpr int keywordScore = 30;
constexpr int builtinScore = 40;
constexpr int documentSymbolScore = 50;
constexpr int documentFunctionScore = 70;
constexpr int serverScore = 100;
// Bounds the work of one request: it counts the words compared with the prefix, repeats included,
// not the words that match. The walk begins at the top of the document, so words past the limit
// are not reached.
constexpr int maximumDocumentWords = 20000;
// Applied after sorting, so the rows dropped are the lowest ranked.
constexpr int maximumRows = 80;
constexpr int maximumDetailLength = 70;
// Longer labels are cut for the pop-up (measuring a huge one stalls it); the
// text inserted stays whole.
constexpr int maximumLabelLength = 120;

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    // Gives Texts a static tr() that looks texts up under the context "Editor".
    Q_DECLARE_TR_FUNCTIONS(Editor)
};

// Standard words by language, each list one string split at its spaces by the caller. The keys
// have to equal LanguageDefinition::name exactly; a language without an entry yields an empty
// string and so no words.
const QHash<QString, QString>& builtins()
{
    static const QHash<QString, QString> table = [] {
        const QString script = QStringLiteral(
            "console log warn error document window Array Object Promise Math JSON parseInt "
            "parseFloat setTimeout fetch map filter reduce forEach push pop");
        return QHash<QString, QString>{
            {QStringLiteral("Python"),
             QStringLiteral("print input len range enumerate zip list dict set tuple str int float "
                            "bool open sum min max sorted reversed any all isinstance getattr "
                            "hasattr super self None True False")},
            {QStringLiteral("JavaScript"), script},
            {QStringLiteral("TypeScript"), script},
            {QStringLiteral("C++"),
             QStringLiteral("std cout cin cerr endl vector string map unordered_map unique_ptr "
                            "shared_ptr make_unique make_shared printf scanf size begin end "
                            "push_back emplace_back")},
            {QStringLiteral("C"),
             QStringLiteral("printf fprintf scanf snprintf malloc calloc realloc free strlen "
                            "strcpy strcmp memcpy memset fopen fclose fread fwrite")},
            {QStringLiteral("Rust"),
             QStringLiteral("println eprintln format vec Some None Ok Err Result Option unwrap "
                            "expect clone iter map filter collect")},
            {QStringLiteral("Go"),
             QStringLiteral("fmt Println Printf Sprintf Errorf make append len cap close panic "
                            "recover new")},
            {QStringLiteral("Swift"),
             QStringLiteral("print String Int Double Bool Optional Array Dictionary Set map "
                            "filter reduce guard let var")},
            {QStringLiteral("Java"),
             QStringLiteral("System out println print String Integer Boolean List Map Set "
                            "ArrayList HashMap Objects Optional")},
            {QStringLiteral("PHP"),
             QStringLiteral("echo print_r var_dump isset empty count array_map array_filter "
                            "strlen strpos explode implode")},
            {QStringLiteral("Ruby"),
             QStringLiteral("puts print p require attr_reader attr_accessor each map select "
                            "reduce nil true false")},
            {QStringLiteral("Bash"),
             QStringLiteral("echo printf read export local source declare test grep sed awk "
                            "find sort uniq")},
            {QStringLiteral("Shell"),
             QStringLiteral("echo printf read export local source test grep sed awk find sort "
                            "uniq")},
            {QStringLiteral("Zsh"),
             QStringLiteral("echo printf read export local source typeset test grep sed awk "
                            "find sort uniq")},
            {QStringLiteral("SQL"),
             QStringLiteral("COUNT SUM AVG MIN MAX COALESCE CAST CASE WHEN THEN ELSE END "
                            "DISTINCT LIMIT OFFSET")},
            {QStringLiteral("HTML"),
             QStringLiteral("div span section article header footer main nav button input form "
                            "label ul li p a img script style")},
            {QStringLiteral("CSS"),
             QStringLiteral("color background background-color display position margin padding "
                            "border font-size font-weight width height flex grid justify-content "
                            "align-items")},
        };
    }();
    return table;
}

// The standard words that get the function icon and, outside shell languages, "()" when inserted.
// One set serves all languages and is matched with case. A word listed here is offered as a
// standard word only if builtins() has it for the language too.
const QSet<QString>& callableBuiltins()
{
    static const QSet<QString> words = [] {
        const QStringList list =
            QStringLiteral(
                "print input len range enumerate zip open sum min max sorted reversed any all "
                "isinstance getattr hasattr super log warn error parseInt parseFloat setTimeout "
                "fetch map filter reduce forEach push pop printf scanf fprintf snprintf malloc "
                "calloc realloc free strlen strcpy strcmp memcpy memset fopen fclose fread fwrite "
                "println eprintln format unwrap expect clone iter collect Println Printf Sprintf "
                "Errorf make append cap close panic recover new COUNT SUM AVG MIN MAX COALESCE "
                "CAST echo read export grep sed awk find sort uniq print_r var_dump isset empty "
                "count array_map array_filter strpos explode implode puts require each select")
                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return QSet<QString>(list.begin(), list.end());
    }();
    return words;
}

// Draws a white letter on a rounded square of the given colour. The square keeps one pixel clear
// on each side of the 20 by 20 pixmap, which leaves room for its smoothed edges.
QIcon completionIcon(QChar letter, const QColor& colour)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(1, 1, 18, 18), 4, 4);
    QFont font = painter.font();
    font.setWeight(QFont::Weight(700));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(letter));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

const QIcon& functionIcon()
{
    // Made on first use rather than at program start: a QPixmap needs the running GUI application.
    static const QIcon icon = completionIcon(QLatin1Char('F'), QColor("#327ac7"));
    return icon;
}

const QIcon& keywordIcon()
{
    static const QIcon icon = completionIcon(QLatin1Char('K'), QColor("#8252b5"));
    return icon;
}

const QIcon& symbolIcon()
{
    static const QIcon icon = completionIcon(QLatin1Char('V'), QColor("#278d79"));
    return icon;
}

// Matches both placeholder forms. "${1:name}" fills group 1 with the number and group 2 with the
// default text; "$1" fills group 3 alone.
const QRegularExpression& placeholder()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\$\\{(\\d+)(?::([^}]*))?\\}|\\$(\\d+)"));
    return pattern;
}

// Characters of the identifier pattern "\b[A-Za-z_$][A-Za-z0-9_$]*\b".
bool isAsciiWord(char16_t u)
{
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

bool isIdentifierStart(char16_t u)
{
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '$';
}

bool isIdentifierPart(char16_t u)
{
    return isAsciiWord(u) || u == '$';
}

bool isShellLanguage(const QString& name)
{
    return name == QLatin1String("Bash") || name == QLatin1String("Shell")
           || name == QLatin1String("Zsh");
}

// Expands snippet placeholders to their default texts; `cursorOffset` gets
// the start of the first placeholder numbered 1, or stays -1.
QString expandSnippet(const QString& snippet, int* cursorOffset)
{
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = placeholder().globalMatch(snippet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(snippet).mid(copied, match.capturedStart() - copied);
        // A group that took no part in the match starts at -1, which tells "$1" from "${1}".
        const bool braced = match.capturedStart(1) >= 0;
        const QString number = braced ? match.captured(1) : match.captured(3);
        // Measured in the expanded text and before the default text is added, so earlier
        // placeholders of any length do not shift it.
        if (*cursorOffset < 0 && number.toInt() == 1)
            *cursorOffset = int(result.size());
        if (braced)
            result += match.captured(2);
        copied = match.capturedEnd();
    }
    result += QStringView(snippet).mid(copied);
    return result;
}

} // namespace

// Refills the block's cached word list from scratch. The caller records the language the keyword
// marks were made for, as collectDocumentWords() does with languageIndex.
void scanBlockWords(const QString& text, const QSet<QString>& keywords, BlockWords* words)
{
    words->words.clear();
    words->valid = true;
    words->shebang = text.startsWith(QLatin1String("#!"));
    // Stays -1 when the block holds no line separator; collectDocumentWords() uses it to find the
    // end of a "#!" line.
    words->firstLineBreak = text.indexOf(QChar::LineSeparator);

    // Hand-made equivalent of scanning with "\b[A-Za-z_$][A-Za-z0-9_$]*\b"
    // (ASCII word boundaries). A line separator inside the block is a line
    // break of the plain text.
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    // True where exactly one side is an ASCII word character; the outside of the text counts as
    // none.
    auto boundary = [&](qsizetype at) {
        const bool left = at > 0 && isAsciiWord(data[at - 1]);
        const bool right = at < size && isAsciiWord(data[at]);
        return left != right;
    };
    qsizetype i = 0;
    while (i < size) {
        // A word may start only at a boundary. In "9lives" no letter has one before it, so nothing
        // is found; in "$foo" the "$" has none, so the word found is "foo".
        if (!isIdentifierStart(data[i]) || !boundary(i)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && isIdentifierPart(data[end]))
            ++end;
        // Steps back to the last boundary, as the pattern would: "foo$ " gives "foo", while "a$b"
        // stays whole because its end is a boundary already.
        while (end > i && !boundary(end))
            --end;
        // Nothing was left. After "foo" in "foo$ " the "$" starts at a boundary but has none
        // behind it; moving on by one keeps the loop from standing still.
        if (end == i) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        i = end;
        BlockWords::Word word;
        word.text = text.mid(start, end - start);
        word.start = start;
        // Both sides are case-folded, so keywords are recognised in any case, in languages that
        // tell case apart too.
        word.keyword = keywords.contains(word.text.toCaseFolded());
        qsizetype next = end;
        // "foo (x)" counts as a function as well. A line separator is a space to QChar::isSpace(),
        // so it is excluded by name: a parenthesis on the next line does not make a function.
        while (next < size && data[next] != QChar::LineSeparator && QChar::isSpace(data[next]))
            ++next;
        word.function = next < size && data[next] == u'(';
        words->words.append(word);
    }
}

// The word characters directly left of the cursor within its block, empty if there are none. With
// the cursor between "ba" and "r" in "foo.bar" it is "ba"; the "r" is left to insertCompletion().
QString Editor::completionPrefix() const
{
    const QTextCursor cursor = textCursor();
    const QString text = cursor.block().text();
    const int end = cursor.positionInBlock();
    int start = end;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    return text.mid(start, end - start);
}

// Takes an entry only if it is longer than the prefix, so a word already typed in full is not
// offered. An empty prefix lets every non-empty label through.
void Editor::addCompletion(const CompletionEntry& entry, const QString& prefix)
{
    if (entry.label.size() <= prefix.size() || !entry.label.startsWith(prefix, Qt::CaseInsensitive))
        return;
    // "Map" and "map" share one key and hence one row.
    const QString key = entry.label.toCaseFolded();
    auto existing = completionEntries.find(key);
    if (existing != completionEntries.end()) {
        // On equal scores the entry added first stays.
        if (entry.score > existing->score)
            *existing = entry;
        return;
    }
    completionEntries.insert(key, entry);
}

// Offers the document's words from lists cached per block, so that typing rescans changed blocks
// instead of the whole text. Keywords are left out here because updateCompletions() has added them
// already.
void Editor::collectDocumentWords(const QString& prefix, const QStringList& keywords)
{
    const QString functionDetail = Texts::tr("Funzione nel documento");
    const QString symbolDetail = Texts::tr("Simbolo nel documento");
    QSet<QString> keywordSet;   // made only when a block has to be scanned again
    bool keywordSetMade = false;

    int handed = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        BlockData* data = BlockData::of(block);
        BlockWords* words = data ? data->words.get() : nullptr;
        // The cached keyword marks depend on the language, so a list made for another one is as
        // stale as one marked invalid.
        if (!words || !words->valid || words->languageIndex != languageIndex) {
            if (!keywordSetMade) {
                for (const QString& keyword : keywords)
                    keywordSet.insert(keyword.toCaseFolded());
                keywordSetMade = true;
            }
            if (!words)
                words = BlockData::wordsOf(block);
            scanBlockWords(block.text(), keywordSet, words);
            words->languageIndex = languageIndex;
        }
        // A document that starts with "#!": words of its first line are not
        // offered (a document of one line without a line break is scanned
        // whole).
        qsizetype skipBefore = -1;
        // If a line break follows inside the block, the words after it still count; if the first
        // line is the whole block and more blocks follow, the largest value skips all of it.
        if (block.blockNumber() == 0 && words->shebang) {
            if (words->firstLineBreak >= 0)
                skipBefore = words->firstLineBreak;
            else if (block.next().isValid())
                skipBefore = std::numeric_limits<qsizetype>::max();
        }
        for (const BlockWords::Word& word : std::as_const(words->words)) {
            if (word.keyword || word.start < skipBefore)
                continue;
            // Counted before the prefix is compared, so the limit holds even when hardly anything
            // matches.
            ++handed;
            if (word.text.size() > prefix.size() && word.text.startsWith(prefix, Qt::CaseInsensitive)) {
                CompletionEntry entry;
                entry.label = word.text;
                entry.insertText = entry.label;
                entry.detail = word.function ? functionDetail : symbolDetail;
                entry.score = word.function ? documentFunctionScore : documentSymbolScore;
                entry.isFunction = word.function;
                addCompletion(entry, prefix);
            }
            if (handed >= maximumDocumentWords)
                return;
        }
    }
}

// Marks the lists of the blocks from `from` to `from + charsAdded`, both ends included. Removed
// text needs no count of its own: what is left of it lies in the block at `from`. If the end lies
// outside the document, the walk runs to the last block.
void Editor::forgetBlockWords(int from, int charsAdded)
{
    // The words of a changed block are found again when they are next needed.
    QTextBlock block = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(from + charsAdded);
    for (; block.isValid(); block = block.next()) {
        if (BlockData* data = BlockData::of(block); data && data->words)
            data->words->valid = false;
        if (block == last)
            break;
    }
}

// keyForPopup lets a key through to the pop-up; without that exception, a key handed back by the
// editor would be sent to the editor again.
bool Editor::eventFilter(QObject* watched, QEvent* event)
{
    // While the pop-up is open the keys typed go to it, and the completer
    // would hand them to the editor's event() directly, past the filters
    // that watch the editor (a keyboard macro being recorded). They go to
    // the editor by the ordinary path instead; its key handling gives the
    // pop-up back the keys that move in the list.
    if (event->type() == QEvent::KeyPress && !keyForPopup && watched == completer->popup()) {
        QCoreApplication::sendEvent(this, event);
        // As the completer does: a key that took the focus away closes it.
        if (!hasFocus())
            completer->popup()->hide();
        // The key has been dealt with; passing it on would have it handled twice.
        return true;
    }
    return QTextEdit::eventFilter(watched, event);
}

// Starts a new round of completion. Typing needs a prefix of two characters, while an explicit
// request works with a shorter or even an empty one.
void Editor::updateCompletions(bool explicitRequest)
{
    QAbstractItemView* popup = completer->popup();
    if (languageIndex < 0 || languageIndex >= languages().size()) {
        popup->hide();
        return;
    }
    const QString prefix = completionPrefix();
    if (!explicitRequest && prefix.size() < 2) {
        popup->hide();
        return;
    }
    // Outdates the timers and server answers of earlier rounds, which compare their own number
    // with this one.
    ++completionGeneration;
    completionEntries.clear();

    const LanguageDefinition& language = languages().at(languageIndex);
    const QString keywordDetail = Texts::tr("Parola chiave");
    for (const QString& keyword : language.keywords) {
        CompletionEntry entry;
        entry.label = keyword;
        entry.insertText = keyword;
        entry.detail = keywordDetail;
        entry.score = keywordScore;
        addCompletion(entry, prefix);
    }
    const QString builtinDetail = Texts::tr("Funzione o simbolo standard");
    const QStringList words =
        builtins().value(language.name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        CompletionEntry entry;
        entry.label = word;
        entry.insertText = word;
        entry.detail = builtinDetail;
        entry.score = builtinScore;
        entry.isFunction = callableBuiltins().contains(word);
        addCompletion(entry, prefix);
    }
    collectDocumentWords(prefix, language.keywords);
    // Shown before the server is asked, so a slow server or none at all does not hold up the local
    // words.
    showCompletions(prefix);

    if (lspClient->serverProgram().isEmpty())
        return;
    const int generation = completionGeneration;
    const int position = textCursor().position();
    // The generation alone would not do: the cursor can move, or the text change, without a new
    // round being started.
    auto current = [this, generation, position, prefix] {
        return generation == completionGeneration && textCursor().position() == position
               && completionPrefix() == prefix;
    };
    // Each round sets its own timer, but during fast typing the older ones find themselves
    // outdated, so the server is asked once the typing pauses. With the editor as context, the
    // timer does not fire after the editor is gone.
    QTimer::singleShot(serverCompletionDelayMs, this, [this, current, prefix] {
        if (!current())
            return;
        // The position as a line and column of the plain text the server
        // gets. Block number and position in the block would be off after
        // a line separator (Shift+Return), which stays inside its block but
        // is a line break in the plain text.
        const QString text = toPlainText();
        const QStringView head = QStringView(text).left(textCursor().position());
        const int line = int(head.count(u'\n'));
        const int column = int(head.size() - (head.lastIndexOf(u'\n') + 1));
        lspClient->requestCompletion(
            text, line, column,
            [this, current, prefix](const QList<LspCompletion>& items) {
                // Checked again, since the user may have typed on while the server was working.
                if (!current())
                    return;
                for (const LspCompletion& item : items) {
                    // Servers may decorate labels (clangd puts a space or a
                    // bullet in front); the filter text is the word itself.
                    const QString word = item.filterText.isEmpty() ? item.label : item.filterText;
                    if (word.size() <= prefix.size() || !word.startsWith(prefix, Qt::CaseInsensitive))
                        continue;
                    CompletionEntry entry;
                    entry.label = item.label.trimmed();
                    entry.insertText = item.insertText;
                    entry.detail = item.detail;
                    entry.score = serverScore;
                    // In the Language Server Protocol, kind 2 is a method and kind 3 a function.
                    entry.isFunction = item.kind == 2 || item.kind == 3;
                    entry.snippet = item.snippet;
                    entry.filterText = word;
                    // Goes past addCompletion() and replaces whatever has the same key, so the
                    // server's item wins over a local one, and the later of two server items over
                    // the earlier.
                    completionEntries.insert(word.toCaseFolded(), entry);
                }
                showCompletions(prefix);
            });
    });
}

// Rebuilds the pop-up's rows from completionEntries; called for the local words and again when the
// server's items have joined them.
void Editor::showCompletions(const QString& prefix)
{
    QList<CompletionEntry> sorted = completionEntries.values();
    // The hash gives its values in no particular order, so the label decides between equal scores
    // and keeps the list steady.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CompletionEntry& a, const CompletionEntry& b) {
                         if (a.score != b.score)
                             return a.score > b.score;
                         return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
                     });

    completionModel->clear();
    const QString keywordDetail = Texts::tr("Parola chiave");
    const int rows = int(qMin<qsizetype>(sorted.size(), maximumRows));
    for (int row = 0; row < rows; ++row) {
        const CompletionEntry& entry = sorted.at(row);
        QString display = entry.label.size() > maximumLabelLength
                              ? entry.label.left(maximumLabelLength) + QChar(0x2026)
                              : entry.label;
        if (!entry.detail.isEmpty())
            display += QStringLiteral("    \u00b7    ") + entry.detail.left(maximumDetailLength);
        // Keywords are known by their translated detail text, which therefore has to be the same
        // as the one set in updateCompletions().
        const QIcon& icon = entry.isFunction              ? functionIcon()
                            : entry.detail == keywordDetail ? keywordIcon()
                                                            : symbolIcon();
        auto* item = new QStandardItem(icon, display);
        // The row's text may be cut and carries the detail, so the plain word is kept beside it.
        // Case-folded, it is the entry's key, by which insertCompletion() finds the entry.
        item->setData(entry.filterText.isEmpty() ? entry.label : entry.filterText, Qt::UserRole);
        completionModel->appendRow(item);
    }

    QAbstractItemView* popup = completer->popup();
    if (rows == 0) {
        popup->hide();
        return;
    }
    // The prefix has to be set before the first row is selected, because it decides which rows the
    // completion model holds.
    completer->setCompletionPrefix(prefix);
    popup->setCurrentIndex(completer->completionModel()->index(0, 0));
    QRect rect = cursorRect();
    // A hint of 100 gives 136 and is raised to 260, 300 gives 336, and 900 is cut to 600.
    rect.setWidth(qBound(260, popup->sizeHintForColumn(0) + 36, 600));
    completer->complete(rect);
}

// Replaces the whole word around the cursor with the chosen completion and places the cursor
// inside it where that helps.
void Editor::insertCompletion(const QString& text)
{
    if (text.isEmpty())
        return;
    QAbstractItemView* popup = completer->popup();
    // A locked document takes no completion.
    if (isReadOnly()) {
        popup->hide();
        return;
    }
    // A text without an entry gives an empty one, and the text itself is inserted.
    const CompletionEntry entry = completionEntries.value(text.toCaseFolded());
    QString insertion = entry.insertText.isEmpty() ? text : entry.insertText;
    // Stays -1 when the cursor is to end up behind the inserted text.
    int cursorOffset = -1;
    const bool shell = languageIndex >= 0 && languageIndex < languages().size()
                       && isShellLanguage(languages().at(languageIndex).name);
    if (entry.snippet) {
        insertion = expandSnippet(insertion, &cursorOffset);
    } else if (entry.isFunction && !insertion.endsWith(QLatin1Char('(')) && !shell) {
        // In shell languages "name()" would start a function definition.
        insertion += QStringLiteral("()");
        // Between the parentheses: "print()" has 7 characters, so the offset is 6.
        cursorOffset = int(insertion.size()) - 1;
    }

    const QString prefix = completionPrefix();
    QTextCursor cursor = textCursor();
    const QString blockText = cursor.block().text();
    // The rest of the word behind the cursor is replaced too. Taking "printf" with the cursor
    // after "pri" in "print" selects 3 + 2 characters, so no "nt" is left over.
    int following = 0;
    for (int at = cursor.positionInBlock(); at < blockText.size() && isWordCharacter(blockText.at(at));
         ++at)
        ++following;
    const int position = cursor.position();
    cursor.setPosition(position - int(prefix.size()));
    // Keeping the anchor at the word's start selects the word, and insertText() then replaces the
    // selection.
    cursor.setPosition(position + following, QTextCursor::KeepAnchor);
    cursor.insertText(insertion);
    if (cursorOffset >= 0)
        cursor.setPosition(cursor.position() - (int(insertion.size()) - cursorOffset));
    // textCursor() returned a copy; the editor's own cursor moves only when it is set.
    setTextCursor(cursor);
    popup->hide();
}
