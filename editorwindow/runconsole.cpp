/*
 * Moves decoded process output into a text pane through one shared queue. Text from write(),
 * appendParagraph() and endOfStreams() goes through queue() into `pending`, which starts a timer;
 * each timeout runs insertBatch(), which inserts a piece, trims the pane and starts the timer
 * again while text is left. `consumed` marks how much of `pending` the pane already holds, so code
 * that removes text from the front of `pending` must reset it. endOfStreams() belongs after the
 * last write() of one process and before the first of the next.
 */
#include "editorwindow/runconsole.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace editorwindow {

qsizetype consoleBatchEnd(const QString& text, qsizetype from, qsizetype limit)
{
    // At least one character per batch, or insertBatch() would start its timer again without
    // advancing.
    limit = qMax<qsizetype>(limit, 1);
    if (text.size() - from <= limit)
        return text.size();
    // The backward search can run past `from` into text already consumed, hence the test that
    // follows. For "ab\ncdef" with from 0 and limit 4 it finds index 2, and the batch ends at 3.
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'), from + limit - 1);
    if (lastBreak >= from)
        return lastBreak + 1;
    qsizetype end = from + limit;
    const QChar before = text.at(end - 1);
    const bool splitsPair = before.isHighSurrogate() && text.at(end).isLowSurrogate();
    const bool splitsBreak = before == QLatin1Char('\r') && text.at(end) == QLatin1Char('\n');
    // With a batch of one character, stepping back would leave it empty, so it then takes one
    // character more than the limit.
    if (splitsPair || splitsBreak)
        end = end - 1 > from ? end - 1 : end + 1;
    return end;
}

QString breakLongLines(const QString& text, qsizetype column, qsizetype maxLength)
{
    maxLength = qMax<qsizetype>(maxLength, 2);
    QString out;
    out.reserve(text.size() + text.size() / maxLength + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += c;
            column = 0;
            continue;
        }
        // A line break never comes before "\n", so "\r\n" stays whole.
        if (column >= maxLength && !c.isLowSurrogate()) {
            // With column 3 and maxLength 4, "abcde" becomes "a\nbcde".
            out += QLatin1Char('\n');
            column = 0;
        }
        out += c;
        ++column;
    }
    return out;
}

RunConsoleWriter::RunConsoleWriter(QPlainTextEdit* console)
    : QObject(console)
    , console(console)
{
    batchTimer.setSingleShot(true);
    batchTimer.setInterval(0);
    connect(&batchTimer, &QTimer::timeout, this, &RunConsoleWriter::insertBatch);
}

RunConsoleWriter::~RunConsoleWriter() = default;

void RunConsoleWriter::write(Channel channel, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // The channel's value is the index of its decoder. A chunk that ends inside a character may
    // decode to nothing, which queue() ignores.
    queue(decoders[int(channel)].decode(bytes));
}

void RunConsoleWriter::appendParagraph(const QString& text)
{
    // The pane can be empty while text still waits in the queue, so both are checked before the
    // leading line break is left out.
    const bool emptyPane = console && console->document()->isEmpty() && pendingSize() == 0;
    queue(emptyPane ? text : QLatin1Char('\n') + text);
}

void RunConsoleWriter::endOfStreams()
{
    for (ChannelDecoder& decoder : decoders) {
        if (decoder.holdsPartialCharacter())
            queue(QString(QChar::ReplacementCharacter));
        // Bytes left over from this process must not join the first bytes of the next one.
        decoder.resetState();
    }
}

QString RunConsoleWriter::droppedOutputNotice()
{
    return tr("[output precedente scartato: la console conserva solo l'ultima parte]");
}

void RunConsoleWriter::queue(const QString& text)
{
    if (text.isEmpty())
        return;
    pending += text;
    // More is queued than the pane keeps: everything before the last
    // `maxCharacters` would be dropped right after its insertion. Drop it
    // now, from the start of a line, once a quarter more has come in, so
    // the queue is not moved at every read.
    const qsizetype limit = qMax<qsizetype>(maxCharacters, 1);
    // With the default limit of 16777216 characters, trimming starts above 20971520.
    if (pendingSize() > limit + limit / 4) {
        qsizetype from = pending.size() - limit;
        const qsizetype lineStart = pending.indexOf(QLatin1Char('\n'), from);
        // A line start is used only when it is near and has text after it; otherwise the cut falls
        // inside the line.
        if (lineStart >= 0 && lineStart - from < maxLineLength && lineStart + 1 < pending.size())
            from = lineStart + 1;
        else if (pending.at(from).isLowSurrogate()
                 || (pending.at(from) == QLatin1Char('\n') && pending.at(from - 1) == QLatin1Char('\r')))
            ++from;
        pending.remove(0, from);
        consumed = 0;
        paneOutdated = true;
    }
    if (!batchTimer.isActive())
        batchTimer.start();
}

void RunConsoleWriter::insertBatch()
{
    if (!console) {
        pending.clear();
        consumed = 0;
        return;
    }
    const qsizetype end = consoleBatchEnd(pending, consumed, maxBatch);
    const QString batch = pending.mid(consumed, end - consumed);
    consumed = end;
    // Drop what was written once it is most of the buffer, so the buffer
    // neither grows without end nor is moved on every batch.
    if (consumed == pending.size()) {
        pending.clear();
        consumed = 0;
    } else if (consumed > pending.size() / 2) {
        pending.remove(0, consumed);
        consumed = 0;
    }
    if (paneOutdated) {
        paneOutdated = false;
        // This must come before the column is measured, because it replaces the last block.
        console->setPlainText(droppedOutputNotice() + QLatin1Char('\n'));
        noticeShown = true;
    }
    // length() counts the block separator too. The last line may go on from the previous batch, so
    // its length counts towards the limit.
    const qsizetype column = console->document()->lastBlock().length() - 1;
    // insertPlainText() writes at the pane's cursor, which the user may have moved or used to
    // select text.
    console->moveCursor(QTextCursor::End);
    console->insertPlainText(breakLongLines(batch, column, maxLineLength));
    keepWithinLimits();
    if (pendingSize() > 0)
        batchTimer.start();
}

void RunConsoleWriter::keepWithinLimits()
{
    QTextDocument* document = console->document();
    const int blocks = document->blockCount();
    const int characters = document->characterCount();
    const qsizetype lineLimit = qMax<qsizetype>(maxLines, 2);
    if (blocks <= lineLimit && characters <= maxCharacters)
        return;
    // The first block kept: after it and the notice, at most `lineLimit`
    // blocks and `maxCharacters` characters are left.
    const QString notice = droppedOutputNotice();
    // With 12 blocks and a limit of 10, first is 3: blocks 3 to 11 and the notice make 10.
    qsizetype first = blocks - lineLimit + 1;
    const qsizetype cut = characters + notice.size() + 1 - maxCharacters;
    if (cut > 0) {
        const QTextBlock at = document->findBlock(int(qMin<qsizetype>(cut, characters - 1)));
        first = qMax<qsizetype>(first, at.position() < cut ? at.blockNumber() + 1 : at.blockNumber());
    }
    // The last block is kept even when it alone is over the limit, and a notice already shown is
    // never counted as old output.
    first = qBound(qsizetype(noticeShown ? 1 : 0), first, qsizetype(blocks - 1));
    const QTextBlock keep = document->findBlockByNumber(int(first));
    QTextCursor cursor(document);
    if (noticeShown) {
        cursor.setPosition(document->firstBlock().next().position());
        cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        cursor.setPosition(keep.position(), QTextCursor::KeepAnchor);
        cursor.insertText(notice + QLatin1Char('\n'));
        noticeShown = true;
    }
}

} // namespace editorwindow
