#pragma once

// Carries a running program's output into its console pane.
//
// Each output channel has its own stateful decoder, so a character whose
// bytes arrive in two reads, or between reads of the other channel, comes out
// whole. The text reaches the pane in batches: whatever arrived during one
// turn of the event loop is inserted at the next turn in one piece, at most
// one insertion per turn and at most `maxBatch` characters each, so a
// program that prints without end neither floods the pane with small edits
// nor freezes the window with one huge one.
//
// The pane keeps the last part of the output only, as a terminal keeps its
// scroll-back: at most `maxLines` lines and `maxCharacters` characters. Once
// earlier output is dropped, the first line says so. Queued text that the
// pane would drop at once is dropped before it is inserted, so a program
// that prints without end holds neither the pane nor the queue beyond the
// limit.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

class QPlainTextEdit;

namespace editorwindow {

class RunConsoleWriter : public QObject
{
    Q_OBJECT
public:
    enum class Channel { Output = 0, Error = 1 };

    // Becomes a child of the console and writes into it.
    explicit RunConsoleWriter(QPlainTextEdit* console);
    ~RunConsoleWriter() override;

    // Queues a chunk read from one channel.
    void write(Channel channel, const QByteArray& bytes);
    // Queues `text` as a paragraph of its own after everything queued before
    // (as QPlainTextEdit::appendPlainText would add it).
    void appendParagraph(const QString& text);
    // The streams of one process ended: a character left unfinished on a
    // channel is shown as U+FFFD and both decoders start afresh.
    void endOfStreams();
    // Characters queued and not yet in the pane.
    qsizetype pendingSize() const { return pending.size() - consumed; }

    // Largest insertion made in one turn of the event loop, in characters.
    qsizetype maxBatch = 256 * 1024;
    // Longest line shown: a longer one goes on in the next line. The pane
    // lays out a whole line again at every insertion into it, and the cost
    // grows faster than the line: a program that prints without a line
    // break would freeze the window longer and longer.
    qsizetype maxLineLength = 4096;
    // Most lines and characters the pane holds, the line that tells of
    // dropped output counted in.
    qsizetype maxLines = 100000;
    qsizetype maxCharacters = 16 * 1024 * 1024;

    // The first line of a pane that dropped earlier output.
    static QString droppedOutputNotice();

private:
    // The stateful UTF-8 (local 8-bit) decoder of one channel; it tells
    // whether it holds the first bytes of a character.
    struct ChannelDecoder : QStringDecoder
    {
        ChannelDecoder() : QStringDecoder(QStringDecoder::System) {}
        bool holdsPartialCharacter() const { return state.remainingChars > 0; }
    };

    void queue(const QString& text);
    void insertBatch();
    // Drops the oldest lines of the pane beyond the limits, below the notice.
    void keepWithinLimits();

    QPointer<QPlainTextEdit> console;
    ChannelDecoder decoders[2];
    QString pending;
    qsizetype consumed = 0;
    QTimer batchTimer;
    // The pane's first line is the notice of dropped output.
    bool noticeShown = false;
    // Queued text was dropped: what the pane holds is older still, and goes
    // before the next insertion.
    bool paneOutdated = false;
};

// Where a batch of at most `limit` characters of `text` (from `from`) ends:
// after the last line break inside the limit when there is one, else at the
// limit, moved back so that neither a surrogate pair nor "\r\n" is split.
qsizetype consoleBatchEnd(const QString& text, qsizetype from, qsizetype limit);

// `text` with a line break put in wherever a line, already `column`
// characters long before it, would pass `maxLength` characters; a surrogate
// pair and "\r\n" stay whole.
QString breakLongLines(const QString& text, qsizetype column, qsizetype maxLength);

} // namespace editorwindow
