#include "editing/lspframing.h"

#include "editing/editinglog.h"

#include <QList>

#include <cstring>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithCaseless(const char* data, qsizetype size, const char* word)
{
    const qsizetype length = qsizetype(std::strlen(word));
    if (size < length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        char c = data[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

} // namespace

QByteArray lspFrame(const QByteArray& body)
{
    QByteArray frame = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    frame += body;
    return frame;
}

void LspFrameReader::append(const QByteArray& bytes)
{
    buffer.append(bytes);
}

void LspFrameReader::clear()
{
    buffer.clear();
    searchedTo = 0;
}

qsizetype LspFrameReader::embeddedHeader(qsizetype from, qsizetype to) const
{
    // "Content-Length: <digits>" followed by a raw line break cannot stand in
    // a JSON text: outside a string the word is no JSON, inside one a raw
    // line break is not allowed. So it is the header of the next message.
    const char* data = buffer.constData();
    static const char word[] = "content-length:";
    const qsizetype wordLength = qsizetype(sizeof(word) - 1);
    for (qsizetype at = buffer.indexOf('\n', from); at >= 0 && at < to;
         at = buffer.indexOf('\n', at + 1)) {
        // A line "Content-Length: n\r\n" ends at `at`; find its start.
        qsizetype end = at;
        if (end == 0 || data[end - 1] != '\r')
            continue;
        --end;
        while (end > from && (data[end - 1] == ' ' || data[end - 1] == '\t'))
            --end;
        qsizetype digits = end;
        while (digits > from && isDigit(data[digits - 1]))
            --digits;
        if (digits == end)
            continue;
        qsizetype colon = digits;
        while (colon > from && (data[colon - 1] == ' ' || data[colon - 1] == '\t'))
            --colon;
        const qsizetype start = colon - wordLength;
        if (start < from)
            continue;
        if (startsWithCaseless(data + start, wordLength, word))
            return start;
    }
    return -1;
}

std::optional<QByteArray> LspFrameReader::next()
{
    for (;;) {
        const qsizetype separator = buffer.indexOf("\r\n\r\n");
        if (separator < 0) {
            // A header that never ends would let the buffer grow without bound.
            if (buffer.size() > maximumHeaderBytes) {
                qCWarning(lcEditing) << "language server: header block without end dropped";
                clear();
            }
            return std::nullopt;
        }
        qint64 length = -1;
        const QList<QByteArray> lines = buffer.left(separator).split('\n');
        for (const QByteArray& rawLine : lines) {
            const QByteArray line = rawLine.trimmed().toLower();
            if (!line.startsWith("content-length:"))
                continue;
            bool ok = false;
            length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong(&ok);
            if (!ok)
                length = 0;
        }
        if (length < 0 || length > maximumBodyBytes) {
            qCWarning(lcEditing) << "language server: frame without a usable length dropped";
            clear();
            return std::nullopt;
        }
        const qsizetype bodyStart = separator + 4;
        const qsizetype bodyEnd = bodyStart + qsizetype(length);
        const qsizetype available = qMin(bodyEnd, buffer.size());
        // Search only what has not been searched for this frame yet; the few
        // bytes before it may hold the start of a header cut by a read.
        const qsizetype from = qMax(bodyStart, searchedTo - 64);
        const qsizetype header = embeddedHeader(from, available);
        if (header >= 0) {
            qCWarning(lcEditing) << "language server: frame of" << length
                                 << "bytes cut short by the next header, dropped";
            ++dropped;
            buffer.remove(0, header);
            searchedTo = 0;
            continue;
        }
        if (buffer.size() < bodyEnd) {
            searchedTo = available;
            return std::nullopt;
        }
        QByteArray body = buffer.mid(bodyStart, length);
        buffer.remove(0, bodyEnd);
        searchedTo = 0;
        return body;
    }
}
