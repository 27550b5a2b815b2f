#include "editorwindow/runconsole.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace editorwindow {

qsizetype consoleBatchEnd(const QString& text, qsizetype from, qsizetype limit)
{
    limit = qMax<qsizetype>(limit, 1);
    if (text.size() - from <= limit)
        return text.size();
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'), from + limit - 1);
    if (lastBreak >= from)
        return lastBreak + 1;
    qsizetype end = from + limit;
    const QChar before = text.at(end - 1);
    const bool splitsPair = before.isHighSurrogate() && text.at(end).isLowSurrogate();
    const bool splitsBreak = before == QLatin1Char('\r') && text.at(end) == QLatin1Char('\n');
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
    queue(decoders[int(channel)].decode(bytes));
}

void RunConsoleWriter::appendParagraph(const QString& text)
{
    const bool emptyPane = console && console->document()->isEmpty() && pendingSize() == 0;
    queue(emptyPane ? text : QLatin1Char('\n') + text);
}

void RunConsoleWriter::endOfStreams()
{
    for (ChannelDecoder& decoder : decoders) {
        if (decoder.holdsPartialCharacter())
            queue(QString(QChar::ReplacementCharacter));
        decoder.resetState();
    }
}

void RunConsoleWriter::queue(const QString& text)
{
    if (text.isEmpty())
        return;
    pending += text;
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
    const qsizetype column = console->document()->lastBlock().length() - 1;
    console->moveCursor(QTextCursor::End);
    console->insertPlainText(breakLongLines(batch, column, maxLineLength));
    if (pendingSize() > 0)
        batchTimer.start();
}

} // namespace editorwindow
