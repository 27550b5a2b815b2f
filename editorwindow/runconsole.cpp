#include "editorwindow/runconsole.h"

#include <QPlainTextEdit>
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
    console->moveCursor(QTextCursor::End);
    console->insertPlainText(batch);
    if (pendingSize() > 0)
        batchTimer.start();
}

} // namespace editorwindow
