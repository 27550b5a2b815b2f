#include "editing/editor.h"
#include "editing/editor_p.h"

#include "audio/audiolinks.h"
#include "editing/displaylines.h"
#include "editing/documentcolouring.h"
#include "editing/editinglog.h"
#include "editing/editorlayout.h"
#include "editing/language.h"
#include "editing/lineendingmarks.h"
#include "editing/lspclient.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QtMath>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTimer>

#include <algorithm>

// The line-number gutter beside the text. It has no state of its own: the
// Editor paints it.
class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(Editor* editor)
        : QWidget(editor)
        , editor(editor)
    {
    }
    ~LineNumberArea() override = default;

    QSize sizeHint() const override { return QSize(editor->lineNumberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { editor->paintLineNumbers(event); }

private:
    Editor* editor;
};

namespace {

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

const QRegularExpression& startsBlock()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:if|for|foreach|while|until|unless|case|try|def|defp|defmodule|class|"
                       "module|function|fun|sub|subroutine|procedure|proc|program|begin|do|let|"
                       "match|receive|cond|fn|loop|select|repeat|type|struct)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& endsBlock()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:then|do|begin|of|else|where|loop)\\s*(?:[#;].*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& openingTag()
{
    static const QRegularExpression pattern(QStringLiteral("^<([A-Za-z][\\w:-]*)\\b[^>]*>$"));
    return pattern;
}

const QSet<QString>& voidTags()
{
    static const QSet<QString> tags = {
        QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),
        QStringLiteral("col"), QStringLiteral("embed"), QStringLiteral("hr"),
        QStringLiteral("img"), QStringLiteral("input"), QStringLiteral("link"),
        QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    return tags;
}

// Whether the text between `from` and `to` carries formatting (below).
bool holdsFormatting(const QTextDocument* document, int from, int to);

// Whether the trimmed text before the cursor opens a new indentation level.
bool opensLevel(IndentStyle style, const QString& trimmed)
{
    switch (style) {
    case IndentStyle::Plain:
        return false;
    case IndentStyle::Braces:
    case IndentStyle::Lisp:
        return trimmed.endsWith(QLatin1Char('{')) || trimmed.endsWith(QLatin1Char('['))
               || trimmed.endsWith(QLatin1Char('('));
    case IndentStyle::Colon:
        return trimmed.endsWith(QLatin1Char(':'));
    case IndentStyle::Keyword:
        return startsBlock().match(trimmed).hasMatch() || endsBlock().match(trimmed).hasMatch();
    case IndentStyle::Markup: {
        const QRegularExpressionMatch match = openingTag().match(trimmed);
        return match.hasMatch() && !trimmed.endsWith(QLatin1String("/>"))
               && !voidTags().contains(match.captured(1).toLower());
    }
    }
    return false;
}

} // namespace

Editor::Editor(QWidget* parent)
    : QTextEdit(parent)
    , completer(new QCompleter(this))
    , completionModel(new QStandardItemModel(this))
    , lspClient(new LspClient(this))
    , lineNumberArea(new LineNumberArea(this))
    , colouring(new DocumentColouring(document()))
{
    lineNumberArea->setObjectName(QStringLiteral("lineNumberArea"));
    document()->setDocumentLayout(new EditorDocumentLayout(document()));
    colouring->coloursChanged = [this](int first, int last) { redrawColouredBlocks(first, last); };

    completer->setModel(completionModel);
    completer->setCompletionRole(Qt::UserRole);
    completer->setWidget(this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModelSorting(QCompleter::UnsortedModel);
    completer->setMaxVisibleItems(10);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& text) { insertCompletion(text); });
    // After the completer's own filter, so that this one sees the keys first.
    completer->popup()->installEventFilter(this);

    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int charsRemoved, int charsAdded) {
        // New colours change neither words nor what the layout must draw.
        if (colouring->applyingColours())
            return;
        displayBreaksKnown = false;
        if (!plainTextArriving && !formattingPossible && charsAdded > 0
            && holdsFormatting(document(), from, from + charsAdded))
            formattingPossible = true;
        // A new plain text has neither words found nor anything the
        // Editor's own layout does not draw.
        if (!plainTextArriving) {
            forgetBlockWords(from, charsAdded);
            chooseLayout(from, charsAdded);
            followDisplayBreaks(from, charsRemoved, charsAdded);
        } else if (toolkitLayoutChosen) {
            chooseLayout(from, charsAdded);
        }
        deferLayoutOfLargeText(charsAdded);
    });
    // Code reads left to right: the layout need not find each line's
    // direction by scanning it (right-to-left text within a line is still
    // ordered right to left).
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(option);
    lspClient->problemHandler = [this](const QString& text) { showStatusMessage(text); };
    connect(document(), &QTextDocument::blockCountChanged, this, [this] {
        updateLineNumberAreaWidth();
        lineNumberArea->update();
    });
    connectLayout();
    connect(document(), &QTextDocument::documentLayoutChanged, this, [this] { connectLayout(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        layOutShownText();
        lineNumberArea->update();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        highlightCurrentLine();
        lineNumberArea->update();
    });

    // Code is shown in columns: where nothing sets a font, the system's
    // fixed-pitch one (the tab stop follows it through the font change).
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    updateLineNumberAreaWidth();
    highlightCurrentLine();
}

Editor::~Editor()
{
    audioLinkHandler = nullptr;
    documentPath.clear();
    completionEntries.clear();
}

void Editor::setLanguage(int index, bool byUser)
{
    completer->popup()->hide();
    if (index < 0 || index >= languages().size())
        index = -1;
    if (index == languageIndex && !byUser) {
        // The same language detected again (on save): nothing to colour
        // anew and no reason to restart the server.
        languageChosenByUser = byUser;
        updateTabStopDistance();
        return;
    }
    languageIndex = index;
    languageChosenByUser = byUser;
    rehighlightWholeDocument(index);
    lspClient->setDocument(index >= 0 ? languages().at(index).name : QString(), documentPath,
                           [this] { return toPlainText(); });
    updateTabStopDistance();
}

void Editor::rehighlightWholeDocument(int index)
{
    // Only the blocks in view (and as many below) are coloured now, before
    // they are laid out or painted; the rest follows in slices, or as it is
    // laid out or shown.
    colouring->setLanguage(index);
    const int lines = qMax(1, viewport()->height() / qMax(1, fontMetrics().height())) + 1;
    int first = 0;
    const int scroll = verticalScrollBar()->value();
    if (scroll > 0 && !document()->pageSize().isNull())
        first = firstBlockAt(scroll).blockNumber();
    colouring->colourBlocks(first - lines, first + 2 * lines);
}

void Editor::colourShownBlocks()
{
    // Blocks are coloured before they are painted: the layout colours what
    // it lays out; blocks laid out before their colours (a language chosen
    // for a text on screen, a comment opened far above) are coloured here.
    if (colouring->finished() || document()->pageSize().isNull())
        return;
    const int scroll = verticalScrollBar()->value();
    const int first = firstBlockAt(scroll).blockNumber();
    const int last = firstBlockAt(scroll + viewport()->height()).blockNumber();
    const int margin = last - first + 1;
    colouring->colourBlocks(first - margin, last + margin);
}

void Editor::paintEvent(QPaintEvent* event)
{
    colourShownBlocks();
    painting = true;
    QTextEdit::paintEvent(event);
    painting = false;
}

void Editor::redrawColouredBlocks(int first, int last)
{
    // A paint under way draws the new colours anyway; blocks off screen are
    // drawn with theirs when they come into view. Only the blocks on screen
    // are drawn again (an edit's own block is already).
    if (painting || document()->pageSize().isNull())
        return;
    const int scroll = verticalScrollBar()->value();
    const QTextBlock top = firstBlockAt(scroll);
    const QTextBlock bottom = firstBlockAt(scroll + viewport()->height());
    first = qMax(first, top.blockNumber());
    last = qMin(last, bottom.blockNumber());
    if (last < first)
        return;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QRectF from = layout->blockBoundingRect(document()->findBlockByNumber(first));
    const QRectF to = layout->blockBoundingRect(document()->findBlockByNumber(last));
    viewport()->update(QRect(0, qFloor(from.top()) - scroll, viewport()->width(),
                             qCeil(to.bottom() - from.top()) + 1));
}

bool Editor::setPlainText(const QString& text, const LoadProgress& progress)
{
    QList<int> cutBlocks;
    const QString shown = cutLongLines(text, &cutBlocks);
    // A text that comes in steps: the event loop runs once between its
    // cutting and its first step, each being a long walk over the text.
    if (progress && shown.size() > loadStepCharacters && !progress(0, shown.size()))
        return false;
    const bool wasCut = cutLines;
    cutLines = !cutBlocks.isEmpty();
    cutByPaste = false;
    formattingPossible = false;
    plainTextArriving = true;
    const bool whole = fillInSteps(shown, progress);
    if (whole && cutLines)
        markDisplayBreaks(document(), cutBlocks);
    plainTextArriving = false;
    // The breaks are all marked now; whatever looked at them while the text
    // came in saw them half made.
    displayBreaksKnown = false;
    if (!whole)
        return false;
    if (cutLines) {
        if (!isReadOnly()) {
            readOnlyForCuts = true;
            setReadOnly(true);
        }
        showStatusMessage(cutLinesMessage(), 0);
    } else if (wasCut && readOnlyForCuts) {
        // Only the lock the cuts set goes with them: a document its owner
        // locked stays locked.
        readOnlyForCuts = false;
        setReadOnly(false);
    }
    return true;
}

bool Editor::fillInSteps(const QString& text, const LoadProgress& progress)
{
    if (!progress || text.size() <= loadStepCharacters) {
        QTextEdit::setPlainText(text);
        return true;
    }
    // The first step as any new text, the others added at its end, outside
    // the undo history. A step never ends between the halves of a CR LF
    // (one line break) or of a surrogate pair.
    auto stepEnd = [&text](qsizetype start) {
        qsizetype end = qMin(start + loadStepCharacters, text.size());
        if (end < text.size() && ((text.at(end - 1) == QLatin1Char('\r') && text.at(end) == QLatin1Char('\n'))
                                  || text.at(end - 1).isHighSurrogate()))
            ++end;
        return end;
    };
    qsizetype done = stepEnd(0);
    QTextEdit::setPlainText(text.left(done));
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    bool going = progress(done, text.size());
    while (going && done < text.size()) {
        const qsizetype next = stepEnd(done);
        end.insertText(QStringView(text).mid(done, next - done).toString());
        done = next;
        going = progress(done, text.size());
    }
    document()->setUndoRedoEnabled(undo);
    document()->setModified(false);
    return going;
}

void Editor::followDisplayBreaks(int from, int charsRemoved, int charsAdded)
{
    // Cuts come with a paste that was cut, go with its undo and come back
    // with its redo (new formats alone leave the length as it was). Cuts a
    // paste brought make the document read-only as opening the text would;
    // its undo makes it editable again.
    if (charsRemoved == charsAdded)
        return;
    if (cutLines) {
        // A document with cuts is read-only: this is an undo or a redo.
        if (hasDisplayBreaks(document()))
            return;
        cutLines = false;
        if (cutByPaste) {
            cutByPaste = false;
            // Only the lock the cuts set goes with them.
            if (readOnlyForCuts) {
                readOnlyForCuts = false;
                setReadOnly(false);
            }
            showStatusMessage(QString(), 0);
        }
        return;
    }
    if (charsAdded == 0)
        return;
    const QTextBlock last = document()->findBlock(from + charsAdded);
    for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
        if (continuesLine(block)) {
            cutLines = true;
            cutByPaste = true;
            if (!isReadOnly()) {
                readOnlyForCuts = true;
                setReadOnly(true);
            }
            showStatusMessage(cutLinesMessage(), 0);
            return;
        }
        if (block == last)
            break;
    }
}

QString Editor::cutLinesMessage() const
{
    return QCoreApplication::translate(
               "Editor",
               "Le righe più lunghe di %1 caratteri sono mostrate divise: il documento è in sola "
               "lettura per proteggere il file.")
        .arg(longLineCharacters);
}

const QList<int>& Editor::displayBreaks() const
{
    if (!displayBreaksKnown) {
        displayBreakNumbers = displayBreakBlocks(document());
        displayBreaksKnown = true;
    }
    return displayBreakNumbers;
}

Editor::TextPlace Editor::textPlace(int position) const
{
    position = qBound(0, position, document()->characterCount() - 1);
    const QTextBlock block = document()->findBlock(position);
    const int number = block.blockNumber();
    const QList<int>& breaks = displayBreaks();
    // The breaks before the position end the blocks up to its own.
    const auto upTo = std::upper_bound(breaks.cbegin(), breaks.cend(), number);
    const int before = int(upTo - breaks.cbegin());
    // The line starts at the block that continues nothing: the run of
    // breaks that ends at this block leads back to it.
    int first = number;
    for (auto it = upTo; it != breaks.cbegin() && *(it - 1) == first; --it)
        --first;
    const int lineStart = first == number ? block.position() : document()->findBlockByNumber(first).position();
    TextPlace place;
    place.line = number - before;
    place.column = position - lineStart - (number - first);
    place.position = position - before;
    return place;
}

int Editor::textLineCount() const
{
    return document()->blockCount() - int(displayBreaks().size());
}

int Editor::textLength() const
{
    return document()->characterCount() - 1 - int(displayBreaks().size());
}

void Editor::connectLayout()
{
    // The Editor's own layout draws the syntax colours over the text, which
    // is then shaped in fewer runs; the toolkit's needs them in the text.
    if (auto* own = dynamic_cast<EditorDocumentLayout*>(document()->documentLayout())) {
        DocumentColouring* colours = colouring;
        own->beforeLayout = [colours](int first, int last) { colours->prepareBlocks(first, last); };
        own->textColours = [](const QTextBlock& block) { return drawnBlockColours(block); };
        own->setShownHeight(viewport()->height());
        own->shownTextMoved = [this](qreal shift) { followShownText(shift); };
        const QPointer<EditorDocumentLayout> layout(own);
        colouring->hasLines = [layout](int number) { return !layout || layout->isLaidOut(number); };
        colouring->setColoursDrawn(true);
    } else {
        colouring->hasLines = nullptr;
        colouring->setColoursDrawn(false);
    }
    disconnect(layoutSizeConnection);
    layoutSizeConnection =
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { lineNumberArea->update(); });
}

void Editor::chooseLayout(int from, int charsAdded)
{
    // Plain paragraphs get the Editor's own layout, which lays out only what
    // changes; tables, lists, images or spaced paragraphs (rich text pasted
    // or loaded) get the toolkit's. The switch waits for the event loop: the
    // layout must not go away inside its own change.
    QTextDocument* text = document();
    const bool own = dynamic_cast<EditorDocumentLayout*>(text->documentLayout()) != nullptr;
    const int first = text->findBlock(from).blockNumber();
    QTextBlock last = text->findBlock(from + charsAdded);
    const int lastNumber = last.isValid() ? last.blockNumber() : text->blockCount() - 1;
    bool wanted = own;
    if (own && EditorDocumentLayout::needsFullLayout(text, first, lastNumber))
        wanted = false;
    else if (!own && toolkitLayoutChosen && first == 0 && lastNumber == text->blockCount() - 1
             && (plainTextArriving || !EditorDocumentLayout::needsFullLayout(text, 0, lastNumber)))
        wanted = true;
    if (wanted == own || layoutSwitchPending)
        return;
    layoutSwitchPending = true;
    QTimer::singleShot(0, this, [this] {
        layoutSwitchPending = false;
        QTextDocument* text = document();
        const bool own = dynamic_cast<EditorDocumentLayout*>(text->documentLayout()) != nullptr;
        const bool plain = !EditorDocumentLayout::needsFullLayout(text, 0, text->blockCount() - 1);
        if (own == plain || (!own && !toolkitLayoutChosen))
            return;
        toolkitLayoutChosen = !plain;
        qCDebug(lcEditing) << "editor: document layout" << (plain ? "own" : "toolkit");
        if (plain) {
            text->setDocumentLayout(new EditorDocumentLayout(text));
        } else {
            // Without a layout the document makes the toolkit's own.
            text->setDocumentLayout(nullptr);
            text->documentLayout();
        }
        ensureCursorVisible();
    });
}

void Editor::deferLayoutOfLargeText(int charsAdded)
{
    // A large text that comes in is laid out on the next turn of the event
    // loop, not at once: the language set right after it (as a window opening
    // a file does) colours it first, and the document is laid out once, with
    // its colours, instead of twice.
    if (charsAdded < largeTextCharacters || document()->pageSize().isNull())
        return;
    if (!layoutDeferred) {
        layoutDeferred = true;
        QTimer::singleShot(0, this, [this] { restoreDeferredLayout(); });
    }
    deferredPageSize = document()->pageSize();
    document()->setPageSize(QSizeF(0, 0));
    // The current-line band's cursor now stands at the end of the new text;
    // replacing the band would lay out everything up to there to repaint it.
    // Without a page size nothing is laid out; the band comes back with the
    // cursor.
    setExtraSelections({});
}

void Editor::restoreDeferredLayout()
{
    const QSizeF pageSize = deferredPageSize;
    deferredPageSize = QSizeF();
    layoutDeferred = false;
    // A resize meanwhile has set the page size already.
    if (!pageSize.isNull() && document()->pageSize().isNull()) {
        document()->setPageSize(pageSize);
        ensureCursorVisible();
        lineNumberArea->update();
    }
}

void Editor::showStatusMessage(const QString& text, int milliseconds)
{
    // The Editor has no status bar of its own: the message goes to the one of
    // the main window it sits in, if that window has one.
    auto* mainWindow = qobject_cast<QMainWindow*>(window());
    if (!mainWindow)
        return;
    if (auto* bar = mainWindow->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
        bar->showMessage(text, milliseconds);
}

void Editor::setDocumentPath(const QString& path)
{
    if (path == documentPath)
        return;
    documentPath = path;
    if (languageIndex != -1)
        lspClient->setDocument(languages().at(languageIndex).name, documentPath,
                               [this] { return toPlainText(); });
}

QString Editor::indentUnit() const
{
    if (languageIndex < 0 || languageIndex >= languages().size())
        return QStringLiteral("    ");
    const LanguageDefinition& language = languages().at(languageIndex);
    if (language.useTabs)
        return QStringLiteral("\t");
    return QString(language.indentWidth, QLatin1Char(' '));
}

int Editor::lineNumberAreaWidth() const
{
    int digits = 1;
    for (int count = qMax(1, document()->blockCount()); count >= 10; count /= 10)
        ++digits;
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 12;
}

void Editor::updateLineNumberAreaWidth()
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
    // The gutter follows its width at once, not only at the next resize.
    updateGutterGeometry();
}

void Editor::updateGutterGeometry()
{
    const QRect contents = contentsRect();
    lineNumberArea->setGeometry(
        QRect(contents.left(), contents.top(), lineNumberAreaWidth(), contents.height()));
}

void Editor::updateTabStopDistance()
{
    const bool hasLanguage = languageIndex >= 0 && languageIndex < languages().size();
    const int width = hasLanguage ? languages().at(languageIndex).indentWidth : 4;
    setTabStopDistance(width * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
}

void Editor::highlightCurrentLine()
{
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(
        QBrush(QColor(isDark(palette()) ? QStringLiteral("#214032") : QStringLiteral("#e3f5e7"))));
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = textCursor();
    selection.cursor.clearSelection();
    setExtraSelections({selection});
}

void Editor::layOutShownText()
{
    // The own layout lays out the text that comes into view before it is
    // painted; blocks above the view's top that get their real heights then
    // would move the text shown below them: the view follows that text.
    auto* own = dynamic_cast<EditorDocumentLayout*>(document()->documentLayout());
    if (!own)
        return;
    const qreal shift = own->layOutShown(verticalScrollBar()->value(), viewport()->height());
    if (!followingShownText)
        followShownText(shift);
}

void Editor::followShownText(qreal shift)
{
    shiftRemainder += shift;
    const int whole = qRound(shiftRemainder);
    if (whole == 0)
        return;
    shiftRemainder -= whole;
    followingShownText = true;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + whole);
    followingShownText = false;
}

QTextBlock Editor::firstBlockAt(int y) const
{
    // The last block whose top is not below y. The own layout finds it in
    // its tree of heights. The toolkit's hit test walks every block before
    // it; with that layout this search starts from the block found last time
    // and probes in growing steps, then halves the range, so it lays out
    // nothing far beyond y either.
    if (auto* own = dynamic_cast<EditorDocumentLayout*>(document()->documentLayout()))
        return own->blockAt(y);

    QTextDocument* text = document();
    QAbstractTextDocumentLayout* layout = text->documentLayout();
    const int count = text->blockCount();
    auto above = [&](int number) {   // the block's top is not below y
        const QRectF bounds = layout->blockBoundingRect(text->findBlockByNumber(number));
        // Only a block without geometry (no page size) has no top; an empty
        // line without wrapping has a place but no width.
        return bounds.isNull() || bounds.top() <= y;
    };
    int low = qBound(0, lastFirstBlock, count - 1);
    int high = low;
    if (above(low)) {
        for (int step = 1; high < count - 1; step *= 2) {
            high = qMin(low + step, count - 1);
            if (!above(high))
                break;
            low = high;
        }
        if (above(high))
            low = high;
    } else {
        for (int step = 1; low > 0; step *= 2) {
            low = qMax(high - step, 0);
            if (above(low))
                break;
            high = low;
        }
    }
    // Now the top of `low` is not below y (or low is 0) and, unless they
    // are equal, the top of `high` is.
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (above(middle))
            low = middle;
        else
            high = middle - 1;
    }
    lastFirstBlock = low;
    return text->findBlockByNumber(low);
}

void Editor::paintLineNumbers(QPaintEvent* event)
{
    const bool dark = isDark(palette());
    const QColor background(dark ? "#263e56" : "#dceeff");
    const QColor numbers(dark ? "#9cc5ed" : "#315574");
    const QColor currentBackground(dark ? "#355878" : "#bfdaf7");
    const QColor currentNumber(dark ? "#ffffff" : "#174675");
    const QColor border(dark ? "#4d7091" : "#a8cbe9");

    QPainter painter(lineNumberArea);
    painter.setFont(font());
    const QRect area = event->rect();
    painter.fillRect(area, background);
    painter.setPen(numbers);

    const int width = lineNumberAreaWidth();
    const int scroll = verticalScrollBar()->value();
    const int fontHeight = fontMetrics().height();
    const int currentBlock = textCursor().blockNumber();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock block = firstBlockAt(scroll); block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        const int top = qRound(bounds.top()) - scroll;
        if (top > area.bottom())
            break;
        const int bottom = qRound(bounds.top() + bounds.height()) - scroll;
        if (!block.isVisible() || bottom < area.top())
            continue;
        if (block.blockNumber() == currentBlock) {
            painter.fillRect(QRect(0, top, width, bottom - top), currentBackground);
            painter.setPen(currentNumber);
        }
        painter.drawText(QRect(0, top, width - 6, fontHeight), Qt::AlignRight,
                         QString::number(block.blockNumber() + 1));
        painter.setPen(numbers);
    }
    painter.setPen(border);
    painter.drawLine(width - 1, area.top(), width - 1, area.bottom());
}

void Editor::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateGutterGeometry();
    if (auto* own = dynamic_cast<EditorDocumentLayout*>(document()->documentLayout()))
        own->setShownHeight(viewport()->height());
}

void Editor::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::ReadOnlyChange && cutLines && !isReadOnly()) {
        // A text cut into display lines is not edited: the cuts would go
        // into the file as line breaks of their own. The owner wanted it
        // editable: once the cuts go, it is.
        readOnlyForCuts = true;
        setReadOnly(true);
        showStatusMessage(cutLinesMessage(), 0);
    } else if (event->type() == QEvent::PaletteChange) {
        highlightCurrentLine();
        lineNumberArea->update();
    } else if (event->type() == QEvent::FontChange) {
        updateLineNumberAreaWidth();
        lineNumberArea->update();
        updateTabStopDistance();
    }
}

void Editor::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        QTextEdit::wheelEvent(event);
        return;
    }
    int delta = event->angleDelta().y();
    if (delta == 0)
        delta = event->pixelDelta().y() * 8;
    const int sum = delta + wheelRemainder;
    wheelRemainder = sum % 120;
    if (sum > 119)
        zoomIn(sum / 120);
    else if (sum < -119)
        zoomOut(-(sum / 120));
    event->accept();
}

void Editor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton
        && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && audioLinkHandler) {
        const QTextCursor cursor = cursorForPosition(event->position().toPoint());
        const QString target = audioTargetAt(cursor.block().text(), cursor.positionInBlock());
        if (!target.isEmpty()) {
            const auto handler = audioLinkHandler;
            handler(target);
            event->accept();
            return;
        }
    }
    QTextEdit::mouseReleaseEvent(event);
}

void Editor::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    QAbstractItemView* popup = completer->popup();

    if (key == Qt::Key_Space && modifiers == Qt::ControlModifier) {
        updateCompletions(true);
        event->accept();
        return;
    }

    if (popup->isVisible()) {
        switch (key) {
        case Qt::Key_Escape:
            popup->hide();
            event->accept();
            return;
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The row the user moved to in the pop-up, else the completer's own.
            const QModelIndex current = popup->currentIndex();
            const QString completion = current.isValid()
                                           ? current.data(completer->completionRole()).toString()
                                           : completer->currentCompletion();
            insertCompletion(completion);
            event->accept();
            return;
        }
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            keyForPopup = true;
            QCoreApplication::sendEvent(popup, event);
            keyForPopup = false;
            event->accept();
            return;
        default:
            break;
        }
    }

    const QTextCursor cursor = textCursor();
    const QString before = cursor.block().text().left(cursor.positionInBlock());

    bool handled = false;
    const auto edit = [&] {
        // Indentation edits go through text cursors, which a read-only
        // editor would not stop: a locked document is left to the base class.
        handled = !isReadOnly() && handleIndentationKey(event, before);
        if (!handled)
            QTextEdit::keyPressEvent(event);
    };
    if (isReadOnly())
        edit();
    else
        editKeepingLineEndings(lineJoinFor(event), edit);
    if (handled)
        return;

    const QString text = event->text();
    const QTextCursor after = textCursor();
    const QString beforeNow = after.block().text().left(after.positionInBlock());
    if (!lspClient->serverProgram().isEmpty()
        && (text == QLatin1String(".") || beforeNow.endsWith(QLatin1String("::"))
            || beforeNow.endsWith(QLatin1String("->")))) {
        updateCompletions(true);
    } else if (key == Qt::Key_Backspace) {
        updateCompletions(false);
    } else if (text.size() != 1) {
        popup->hide();
    } else if (isWordCharacter(text.at(0))) {
        updateCompletions(false);
    } else {
        popup->hide();
    }
}

Editor::LineJoin Editor::selectionJoin() const
{
    // What replaces the selection lands in the line the selection starts in,
    // which then ends where the line it ends in did.
    const QTextCursor cursor = textCursor();
    LineJoin join;
    join.point = cursor.selectionStart();
    join.lastLine = document()->findBlock(cursor.selectionEnd());
    return join;
}

Editor::LineJoin Editor::lineJoinFor(const QKeyEvent* event) const
{
    // The keys with which the toolkit deletes, backwards and forwards.
    const bool backwards = (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))
                           || event->matches(QKeySequence::DeleteStartOfWord);
    const bool forwards = event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord);
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        const QString text = event->text();
        const bool typed = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t'));
        const bool replaces = backwards || forwards || typed || event->matches(QKeySequence::Cut)
                              || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        return replaces ? selectionJoin() : LineJoin();
    }
    LineJoin join;
    join.edge = true;
    const QTextBlock block = cursor.block();
    if (backwards && cursor.atBlockStart() && block.previous().isValid()) {
        join.point = cursor.position() - 1;
        join.lastLine = block;
    } else if (forwards && cursor.atBlockEnd() && block.next().isValid()) {
        join.point = cursor.position();
        join.lastLine = block.next();
    }
    return join;
}

void Editor::editKeepingLineEndings(const LineJoin& join, const std::function<void()>& edit)
{
    // The document joins lines into the first of them, whose ending the
    // joined line would take; but the break that now ends it is the one of
    // the last. Line breaks the edit inserts (a paste, Return over a
    // selection) take the ending Return gives there: that line's own.
    if (!join.lastLine.isValid()) {
        edit();
        return;
    }
    QTextDocument* text = document();
    const QVariant mark = lineEndingMark(join.lastLine);
    const bool selection = textCursor().hasSelection();
    const int blocks = text->blockCount();
    const int characters = text->characterCount();
    QTextCursor step(text);
    step.beginEditBlock();
    edit();
    const QTextCursor after = textCursor();
    // Only an edit that did take the text away: a key the toolkit ignores
    // leaves the selection, Backspace that takes a list's indentation
    // leaves the lines apart, an empty paste changes nothing.
    const bool done = selection ? !after.hasSelection()
                                : (join.edge ? text->blockCount() < blocks : text->characterCount() != characters);
    if (done)
        setLineEndingMark(text->findBlock(join.point), after.block(), mark);
    step.endEditBlock();
}

void Editor::cut()
{
    if (isReadOnly() || !textCursor().hasSelection()) {
        QTextEdit::cut();
        return;
    }
    editKeepingLineEndings(selectionJoin(), [this] { QTextEdit::cut(); });
}

void Editor::contextMenuEvent(QContextMenuEvent* event)
{
    // The toolkit's menu, whose Cut and Delete join lines as the keys do.
    QMenu* menu = createStandardContextMenu(
        event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        const bool cuts = action->objectName() == QLatin1String("edit-cut");
        if (!cuts && action->objectName() != QLatin1String("edit-delete"))
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, cuts] {
            if (cuts) {
                cut();
            } else if (!isReadOnly()) {
                editKeepingLineEndings(selectionJoin(), [this] { textCursor().removeSelectedText(); });
            }
        });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool Editor::handleIndentationKey(QKeyEvent* event, const QString& before)
{
    const int key = event->key();
    const QString text = event->text();
    const QString unit = indentUnit();
    const bool hasLanguage = languageIndex >= 0 && languageIndex < languages().size();
    const IndentStyle style =
        hasLanguage ? languages().at(languageIndex).indentStyle : IndentStyle::Plain;

    if (key == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        QTextCursor cursor = textCursor();
        cursor.insertText(unit);
        setTextCursor(cursor);
        event->accept();
        return true;
    }

    if (key == Qt::Key_Backtab) {
        const QTextBlock block = textCursor().block();
        if (block.text().startsWith(unit)) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + int(unit.size()), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            event->accept();
            return true;
        }
    }

    if ((style == IndentStyle::Braces || style == IndentStyle::Lisp)
        && (text == QLatin1String("}") || text == QLatin1String("]") || text == QLatin1String(")"))
        && !before.isEmpty() && before.trimmed().isEmpty() && before.endsWith(unit)) {
        QTextCursor cursor = textCursor();
        const int position = cursor.position();
        cursor.setPosition(position - int(unit.size()));
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }

    if (style == IndentStyle::Markup && text == QLatin1String("/")
        && before.trimmed() == QLatin1String("<") && before.startsWith(unit)) {
        // Removing the unit in front of the "<" shifts the text cursor with
        // the text, so the "/" still lands right after the "<".
        const QTextBlock block = textCursor().block();
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + int(unit.size()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        insertLineBreak(event, before);
        return true;
    }
    return false;
}

void Editor::insertLineBreak(QKeyEvent* event, const QString& before)
{
    qsizetype leading = 0;
    while (leading < before.size()
           && (before.at(leading) == QLatin1Char(' ') || before.at(leading) == QLatin1Char('\t')))
        ++leading;
    QString indentation = before.left(leading);
    if (languageIndex >= 0 && languageIndex < languages().size()
        && opensLevel(languages().at(languageIndex).indentStyle, before.trimmed()))
        indentation += indentUnit();

    QTextCursor editBlock = textCursor();
    editBlock.beginEditBlock();
    QTextEdit::keyPressEvent(event);
    // With Control or Alt held the base class breaks no line and ignores
    // the key: then there is nothing to indent either.
    if (!indentation.isEmpty() && event->isAccepted()) {
        QTextCursor cursor = textCursor();
        cursor.insertText(indentation);
        setTextCursor(cursor);
    }
    editBlock.endEditBlock();
    completer->popup()->hide();
}

namespace {

// A property that holds its default: zero, false or nothing.
bool holdsDefault(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return !value.toBool();
    case QMetaType::Int:
    case QMetaType::Double:
        return value.toDouble() == 0;
    default:
        return !value.isValid();
    }
}

// Whether the text a paste brings carries formatting: character formats,
// pictures, tables, lists, aligned or spaced paragraphs. The fragment is the
// one the toolkit would insert for the same data.
bool bringsFormatting(const QMimeData* source, bool acceptRichText, QTextDocument* document)
{
    QTextDocumentFragment fragment;
    const QStringList formats = source->formats();
    if (acceptRichText && source->hasFormat(QStringLiteral("application/x-qrichtext")))
        fragment = QTextDocumentFragment::fromHtml(
            QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />")
                + QString::fromUtf8(source->data(QStringLiteral("application/x-qrichtext"))),
            document);
    else if (acceptRichText && source->hasHtml())
        fragment = QTextDocumentFragment::fromHtml(source->html(), document);
    else if (!formats.isEmpty() && formats.first() == QLatin1String("text/markdown"))
        fragment = QTextDocumentFragment::fromMarkdown(QString::fromUtf8(source->data(formats.first())));
    else
        return false;

    QTextDocument probe;
    QTextCursor(&probe).insertFragment(fragment);
    if (!probe.rootFrame()->childFrames().isEmpty())
        return true;
    for (QTextBlock block = probe.begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            return true;
        const QMap<int, QVariant> blockProperties = block.blockFormat().properties();
        for (auto it = blockProperties.cbegin(); it != blockProperties.cend(); ++it) {
            if (!holdsDefault(it.value()))
                return true;
        }
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            if (!it.fragment().charFormat().properties().isEmpty())
                return true;
        }
    }
    return false;
}

// Whether a format sets anything the toolkit shows: the Editor's own marks
// (user properties) are no formatting, nor is a block property at its
// default.
bool showsFormatting(const QTextFormat& format)
{
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (it.key() >= QTextFormat::UserProperty)
            continue;
        if (!format.isBlockFormat() || !holdsDefault(it.value()))
            return true;
    }
    return false;
}

// Whether the text between `from` and `to` carries formatting: character
// formats, pictures, tables, lists, aligned or spaced paragraphs, as a paste
// that brings them (bringsFormatting).
bool holdsFormatting(const QTextDocument* document, int from, int to)
{
    for (const QTextFrame* frame : document->rootFrame()->childFrames()) {
        if (frame->firstPosition() <= to && frame->lastPosition() >= from)
            return true;
    }
    // The formats that show something, by their index. The document's
    // formats include those its lines are laid out with (bold keywords),
    // which no text of it uses; most documents have no other.
    const QList<QTextFormat> formats = document->allFormats();
    QList<bool> shows(formats.size(), false);
    bool any = false;
    for (qsizetype index = 0; index < formats.size(); ++index) {
        const QTextFormat& format = formats.at(index);
        // A list item's block format names its list.
        shows[index] = (format.isCharFormat() || format.isBlockFormat()) && showsFormatting(format);
        any = any || shows.at(index);
    }
    if (!any)
        return false;
    const auto showing = [&shows](int index) { return index >= 0 && index < shows.size() && shows.at(index); };
    const QTextBlock last = document->findBlock(to);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        if (showing(block.blockFormatIndex()))
            return true;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() < to && fragment.position() + fragment.length() > from
                && showing(fragment.charFormatIndex()))
                return true;
        }
        if (block == last)
            break;
    }
    return false;
}

} // namespace

QMimeData* Editor::createMimeDataFromSelection() const
{
    // The toolkit's own data would turn the whole selection into HTML and
    // an OpenDocument text, however large and however plain it is.
    auto* data = new QMimeData;
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return data;
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    if (formattingPossible && holdsFormatting(document(), from, to)) {
        QTextDocumentFragment fragment = selection.selection();
        if (!displayBreaks().isEmpty()) {
            // The rich text too holds the file's lines, not display pieces.
            QTextDocument lines;
            QTextCursor(&lines).insertFragment(fragment);
            joinDisplayBreaks(&lines);
            fragment = QTextDocumentFragment(&lines);
        }
        data->setHtml(fragment.toHtml());
    }
    data->setText(linesBetween(document(), from, to));
    return data;
}

void Editor::insertFromMimeData(const QMimeData* source)
{
    // Formatting that comes in marks the document, so that a save to a
    // plain-text file asks about it instead of dropping it unsaid.
    if (source && !isReadOnly() && !richText && bringsFormatting(source, acceptRichText(), document()))
        richText = true;
    if (!source || isReadOnly()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // Lines longer than a display line that come in are cut as opening a
    // file cuts them, in the same edit (one undo takes the paste and its
    // cuts away), and nothing lays such a line out whole before: the own
    // layout answers with estimates meanwhile.
    const QPointer<EditorDocumentLayout> own =
        dynamic_cast<EditorDocumentLayout*>(document()->documentLayout());
    QTextCursor edit(document());
    edit.beginEditBlock();
    const int from = textCursor().selectionStart();
    const int revision = document()->revision();
    // The lines of the block the text goes into would otherwise still be
    // used to place the cursor in the new text (the toolkit finds a place on
    // a line by shaping the whole block).
    QTextBlock into = document()->findBlock(from);
    into.clearLayout();
    if (own)
        own->setHeld(true);
    // The line the text lands in keeps its ending; the line breaks the text
    // brings take the one Return would give there (display pieces included).
    bool cut = false;
    editKeepingLineEndings(selectionJoin(), [this, source, from, &cut] {
        QTextEdit::insertFromMimeData(source);
        cut = cutLongBlocks(document(), from, textCursor().position());
    });
    if (own)
        own->setHeld(false);
    edit.endEditBlock();
    if (cut)
        ensureCursorVisible();
    // Nothing came in (nothing on the clipboard): the block gets its lines
    // back.
    if (document()->revision() == revision && into.isValid())
        document()->markContentsDirty(into.position(), into.length());
}
