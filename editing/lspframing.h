#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Numbers of the Language Server Protocol that the client uses.
namespace lsp {

// How a server wants document changes (TextDocumentSyncKind).
enum class TextSyncKind : int { None = 0, Full = 1, Incremental = 2 };

// Why a completion was asked for (CompletionTriggerKind).
enum class CompletionTriggerKind : int {
    Invoked = 1,
    TriggerCharacter = 2,
    TriggerForIncompleteCompletions = 3,
};

// Error codes of JSON-RPC and of the protocol (ErrorCodes).
enum class ErrorCode : int {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerNotInitialized = -32002,
    UnknownErrorCode = -32001,
    RequestFailed = -32803,
    ServerCancelled = -32802,
    ContentModified = -32801,
    RequestCancelled = -32800,
};

// The insert text format of a completion item (InsertTextFormat).
enum class InsertTextFormat : int { PlainText = 1, Snippet = 2 };

// Completion item kinds that are callable (CompletionItemKind).
enum class CompletionItemKind : int { Text = 1, Method = 2, Function = 3 };

} // namespace lsp

// Content-Length framing of JSON-RPC messages over a byte stream. It works on
// bytes only: what arrives is appended, whole message bodies come out.
//
// A header without a usable length, or with one above the body limit, drops
// everything buffered. A frame whose body would run into the header of the
// next message (its length was declared too long) can never be a JSON body:
// it is dropped and reading goes on at that header, so one bad frame does not
// swallow the messages after it.
class LspFrameReader
{
public:
    static constexpr qint64 maximumBodyBytes = 16 * 1024 * 1024;
    static constexpr qsizetype maximumHeaderBytes = 64 * 1024;

    void append(const QByteArray& bytes);
    // The next complete message body, if one has arrived.
    std::optional<QByteArray> next();
    void clear();

    // Bytes received and not yet handed out.
    const QByteArray& buffered() const { return buffer; }
    // Frames dropped because the next header arrived inside their body.
    int droppedFrames() const { return dropped; }

private:
    // Position of a header that starts inside [from, to) of the buffer, or -1.
    qsizetype embeddedHeader(qsizetype from, qsizetype to) const;

    QByteArray buffer;
    // How far the pending body has been searched for a header already.
    qsizetype searchedTo = 0;
    int dropped = 0;
};

// One framed message: the header and the body.
QByteArray lspFrame(const QByteArray& body);
