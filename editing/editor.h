#pragma once

#include "editing/textencoding.h"

#include <QHash>
#include <QSizeF>
#include <QString>
#include <QTextBlock>
#include <QTextEdit>

#include <functional>

class QCompleter;
class QStandardItemModel;
class DocumentColouring;
class LspClient;
class LineNumberArea;

// The text widget of one document tab: line-number gutter, current-line band,
// indentation by language, zoom, recording-label clicks and completion.
class Editor : public QTextEdit
{
public:
    // One completion candidate.
    struct CompletionEntry
    {
        QString label;          // the word shown
        QString insertText;     // the text to insert
        QString detail;         // description shown after the label
        int score = 0;          // rank of the source, higher first
        bool isFunction = false;
        bool snippet = false;   // insertText holds snippet placeholders
        QString filterText;     // the word matched and inserted by; empty: the label
    };

    explicit Editor(QWidget* parent = nullptr);
    ~Editor() override;

    // Told how many characters of how many are in while a long text comes
    // in; returns false to stop.
    using LoadProgress = std::function<bool(qsizetype done, qsizetype total)>;

    // Replaces the text, as QTextEdit::setPlainText() does. A line longer
    // than longLineCharacters (displaylines.h) is shown cut into display
    // lines; the document then stays read-only, and the status bar says so.
    // A later text without such lines takes away only that lock: an editor
    // that was read-only before its text was cut stays read-only. (Locking
    // an editor whose text is cut changes nothing it can see: whoever does
    // so locks it again after the next text.)
    // With `progress`, a text longer than loadStepCharacters comes in in
    // steps of that size, with a call between them (which may run the event
    // loop); false when it stopped the text half-way.
    bool setPlainText(const QString& text, const LoadProgress& progress = {});
    static constexpr qsizetype loadStepCharacters = 256 * 1024;
    // The text was cut into display lines: it cannot be edited.
    bool hasCutLines() const { return cutLines; }
    // The cuts came with a paste into an editable document: undoing it (or
    // redoing) is the one edit left, and it makes the document editable
    // again.
    bool hasCutLinesFromPaste() const { return cutLines && cutByPaste; }
    // Why a text cut into display lines is read-only, for the status bar.
    QString cutLinesMessage() const;

    // Places in the text's own lines: a line shown cut into display lines
    // is one line, and the display breaks are no characters of it.
    struct TextPlace
    {
        int line = 0;       // from 0
        int column = 0;     // from 0, within the line
        int position = 0;   // from 0, within the whole text
    };
    TextPlace textPlace(int position) const;
    int textLineCount() const;
    // Characters of the text, line breaks included.
    int textLength() const;

    // Runs the language's steps: colours, language server, tab stop. A
    // detected language (byUser false) that is the current one already
    // changes nothing (a save detects it again); the user's choice always
    // runs them, so choosing the current language again colours the text
    // anew and starts its server again.
    void setLanguage(int index, bool byUser);
    void setDocumentPath(const QString& path);

    QString indentUnit() const;
    int lineNumberAreaWidth() const;
    void updateLineNumberAreaWidth();
    void highlightCurrentLine();
    void paintLineNumbers(QPaintEvent* event);

    // Cuts the selection as QTextEdit::cut() does; lines it joins keep
    // their endings, as with the keys that delete (see lineendingmarks.h).
    void cut();

    // Completion.
    QString completionPrefix() const;
    void updateCompletions(bool explicitRequest);
    void showCompletions(const QString& prefix);
    void insertCompletion(const QString& text);

    // Called with the audio target of a Ctrl/Meta-clicked recording label.
    std::function<void(const QString&)> audioLinkHandler;
    // The document carries character formatting (set by the window, and by
    // a paste that brings formatting).
    bool richText = false;
    // The document's file encoding and whether a conversion is unsaved.
    TextEncoding encoding = TextEncoding::Utf8;
    bool encodingChanged = false;
    // Index into languages(), -1 for plain text; written by setLanguage().
    int languageIndex = -1;
    // Second argument of the last setLanguage() call.
    bool languageChosenByUser = false;

    // Delay before the language server is asked for completions.
    int serverCompletionDelayMs = 120;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    // Copy, Cut and a drag give the selection's lines as plain text, the
    // file's lines where long ones are shown cut; rich text only when the
    // selection holds formatting.
    QMimeData* createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Keys typed while the completion pop-up is open (see editor_completion.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TestEditor;
    friend class TestCompletion;
    friend class TestColouring;

    // An edit that replaces text from `point` on and may join the line
    // there with the lines below it, down to `lastLine`.
    struct LineJoin
    {
        int point = -1;
        QTextBlock lastLine;   // invalid: the edit joins no lines
        bool edge = false;     // a deleting key at a line's start or end, no selection
    };
    LineJoin lineJoinFor(const QKeyEvent* event) const;
    LineJoin selectionJoin() const;
    void editKeepingLineEndings(const LineJoin& join, const std::function<void()>& edit);

    void updateTabStopDistance();
    void rehighlightWholeDocument(int index);
    void colourShownBlocks();
    void redrawColouredBlocks(int first, int last);
    void followDisplayBreaks(int from, int charsRemoved, int charsAdded);
    bool fillInSteps(const QString& text, const LoadProgress& progress);
    const QList<int>& displayBreaks() const;
    void deferLayoutOfLargeText(int charsAdded);
    void connectLayout();
    void chooseLayout(int from, int charsAdded);
    void restoreDeferredLayout();
    void updateGutterGeometry();
    QTextBlock firstBlockAt(int y) const;
    void layOutShownText();
    void followShownText(qreal shift);
    bool handleIndentationKey(QKeyEvent* event, const QString& before);
    void insertLineBreak(QKeyEvent* event, const QString& before);
    void addCompletion(const CompletionEntry& entry, const QString& prefix);
    void collectDocumentWords(const QString& prefix, const QStringList& keywords);
    void forgetBlockWords(int from, int charsAdded);
    void showStatusMessage(const QString& text, int milliseconds = 8000);

    QCompleter* completer = nullptr;
    QStandardItemModel* completionModel = nullptr;
    LspClient* lspClient = nullptr;
    QHash<QString, CompletionEntry> completionEntries;
    QString documentPath;
    int completionGeneration = 0;
    // A key the editor hands on to the pop-up, which is to keep it.
    bool keyForPopup = false;
    LineNumberArea* lineNumberArea = nullptr;
    int wheelRemainder = 0;
    mutable int lastFirstBlock = 0;   // first block in the gutter at the last paint
    DocumentColouring* colouring = nullptr;
    bool cutLines = false;   // the text holds display breaks
    bool cutByPaste = false;   // made by a paste into the document
    bool readOnlyForCuts = false;   // the cuts alone keep the editor read-only
    // The blocks that continue a cut line (displayBreakBlocks), while known.
    mutable QList<int> displayBreakNumbers;
    mutable bool displayBreaksKnown = false;
    // Page size of a large text whose layout waits for the event loop.
    QSizeF deferredPageSize;
    bool layoutDeferred = false;
    QMetaObject::Connection layoutSizeConnection;
    bool layoutSwitchPending = false;
    bool painting = false;   // inside paintEvent()
    bool followingShownText = false;   // scrolling with the text laid out in view
    qreal shiftRemainder = 0;
    bool plainTextArriving = false;   // inside setPlainText(): a new text, all plain
    // An edit since the last plain text may have brought formatting (what
    // Copy gives depends on it; a plain document needs no look).
    bool formattingPossible = false;
    bool toolkitLayoutChosen = false;   // the text needed the toolkit's layout
    // From this size on, a text that comes in is laid out on the next turn.
    static constexpr int largeTextCharacters = 200000;
};
