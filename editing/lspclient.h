#pragma once

#include "editing/lspframing.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QJsonValue;
class QProcess;

// One completion item of a language server, as the editor uses it.
struct LspCompletion
{
    QString label;
    QString insertText;      // the label when the server gives nothing else
    QString detail;
    int kind = 1;            // CompletionItemKind
    bool snippet = false;    // insertText uses snippet syntax
    QString filterText;      // the word the item is matched by; empty: the label
};

// One message of a server, parsed. A response whose result holds completion
// items has them converted already (at most LspClient::maximumItems), and
// the result itself is left out of `object`.
struct LspMessage
{
    bool valid = false;           // the body was a JSON object
    QJsonObject object;
    bool hasItems = false;        // `items` holds the converted result
    QList<LspCompletion> items;
};

// Parses one message body; safe to call on any thread.
LspMessage parseLspMessage(const QByteArray& body);
// The completion items of a completion result (an array, or an object with
// "items"), in the server's order, without empty labels, at most `limit`.
QList<LspCompletion> completionsFromResult(const QJsonValue& result, int limit);

// Language-server client of one document: starts the server chosen for the
// document's language and asks it for completions over JSON-RPC on the
// server's standard input and output.
class LspClient : public QObject
{
public:
    explicit LspClient(QObject* parent = nullptr);
    ~LspClient() override;

    // Switches to a document: stops any running server and starts the one of
    // the language (empty name: plain text, no server).
    void setDocument(const QString& languageName, const QString& path, const QString& text);
    // The same, with the text asked for only when there is a server to read
    // it (a long document is not copied for nothing).
    void setDocument(const QString& languageName, const QString& path,
                     const std::function<QString()>& text);
    // Asks for completions at a zero-based line and UTF-16 column of `text`.
    // The callback runs at most once, later, and never when a newer request
    // or document replaces it or the server fails.
    void requestCompletion(const QString& text, int line, int character,
                           std::function<void(QList<LspCompletion>)> callback);
    // Announces a changed text to a ready server.
    void sync(const QString& text);

    // Full path of the server chosen for the document; empty: no server.
    const QString& serverProgram() const { return program; }

    // Called with a message for the user when the server cannot start, ends
    // or stops reading (completion from the server then stops).
    std::function<void(const QString&)> problemHandler;

    static constexpr int maximumItems = 200;
    // Bodies from this size on are parsed off the GUI thread.
    static constexpr qsizetype backgroundParseBytes = 256 * 1024;
    // How much of the server's standard error is kept for the log.
    static constexpr qsizetype stderrTailBytes = 4096;
    // Bytes that may wait for a server that does not read its input; above
    // this the server is stopped and a fresh one starts at the next request.
    qint64 sendQueueLimit = 32 * 1024 * 1024;

private:
    friend class TestLspClient;
    friend class TestEditor;
    friend class TestCompletion;

    void send(const QJsonObject& message);
    void notify(const QString& method, const QJsonObject& params);
    void readMessages();
    void receive(const QByteArray& bytes);
    void parsePending();
    void handleMessage(const LspMessage& message);
    void handleInitializeResult(const QJsonValue& result);
    std::optional<int> issuedId(const QJsonValue& id) const;
    void chooseServer(const QString& languageName);
    void stopProcess();
    void sendInitialize();
    void keepStderr(const QByteArray& bytes);
    void reportProblem(const QString& message, const QString& why);

    QProcess* process = nullptr;   // a fresh process for every start
    LspFrameReader reader;
    QQueue<QByteArray> pendingBodies;   // waiting for the background parse
    bool parsing = false;               // a body is being parsed off the GUI thread
    int connection = 0;                 // raised at every start: older parses are dropped
    QByteArray stderrTail;
    QString languageName;               // as given to setDocument, for a restart
    QString documentPath;
    bool restartOnNextRequest = false;  // the server was stopped for not reading
    QString program;
    QStringList arguments;
    QString languageId;
    QString documentUri;
    QString rootUri;
    QString documentText;
    int documentVersion = 1;
    int nextRequestId = 1;
    int initializeRequestId = 0;
    int completionRequestId = 0;
    lsp::TextSyncKind syncKind = lsp::TextSyncKind::Full;
    bool initialized = false;
    bool completionDeferred = false;
    int deferredLine = 0;
    int deferredCharacter = 0;
    std::function<void(QList<LspCompletion>)> completionCallback;
};
