/*
 * Runs a language server as a child process and exchanges JSON-RPC messages with it over its
 * standard input and output. setDocument() clears what the last document left, picks a program and
 * starts it; the answer to `initialize` then opens the document, and from there
 * requestCompletion() sends changed text before it asks. Output passes through the reader into
 * pendingBodies and reaches handleMessage() in order of arrival. The counter `connection` ties a
 * background parse to the server it came from, and one completion callback at most is held at a
 * time.
 */
#include "editing/lspclient.h"

#include "editing/editinglog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

// One way to serve a language: a bare program name, which chooseServer() looks up among the
// installed executables, and the arguments it is started with.
struct ServerOption
{
    const char* program;
    QStringList arguments;
};

// Languages that share the same servers. `names` and `languageIds` run in parallel, so a name
// added in the middle of one list needs its id at the same place in the other.
struct ServerRow
{
    QStringList names;
    QStringList languageIds;   // one per name; empty: the lower-cased name
    QList<ServerOption> candidates;
};

// The order of candidates is the order of preference: for Python, pylsp is taken only when neither
// basedpyright-langserver nor pyright-langserver is found.
const QList<ServerRow>& serverTable()
{
    static const QList<ServerRow> table = {
        {{"C", "C++", "Objective-C"}, {"c", "cpp", "objective-c"},
         {{"clangd", {"--background-index"}}}},
        {{"Swift"}, {"swift"}, {{"sourcekit-lsp", {}}}},
        {{"Python"}, {"python"},
         {{"basedpyright-langserver", {"--stdio"}},
          {"pyright-langserver", {"--stdio"}},
          {"pylsp", {}},
          {"jedi-language-server", {}}}},
        {{"JavaScript", "TypeScript"}, {"javascript", "typescript"},
         {{"typescript-language-server", {"--stdio"}}}},
        {{"Rust"}, {"rust"}, {{"rust-analyzer", {}}}},
        {{"Go"}, {"go"}, {{"gopls", {"serve"}}}},
        {{"Lua"}, {"lua"}, {{"lua-language-server", {}}}},
        {{"Bash", "Shell", "Zsh"}, {"shellscript", "shellscript", "shellscript"},
         {{"bash-language-server", {"start"}}}},
        {{"HTML"}, {"html"}, {{"vscode-html-language-server", {"--stdio"}}}},
        {{"CSS"}, {"css"}, {{"vscode-css-language-server", {"--stdio"}}}},
        {{"JSON", "JSON5"}, {"json", "json"}, {{"vscode-json-language-server", {"--stdio"}}}},
        {{"YAML"}, {"yaml"}, {{"yaml-language-server", {"--stdio"}}}},
    };
    return table;
}

// Gives the invented file name of an unsaved document a fitting ending. Ids that already serve as
// an extension, such as "cpp" or "go", come back unchanged.
QString extensionForLanguageId(const QString& id)
{
    if (id == QLatin1String("objective-c"))
        return QStringLiteral("m");
    if (id == QLatin1String("javascript"))
        return QStringLiteral("js");
    if (id == QLatin1String("typescript"))
        return QStringLiteral("ts");
    if (id == QLatin1String("shellscript"))
        return QStringLiteral("sh");
    if (id == QLatin1String("python"))
        return QStringLiteral("py");
    if (id == QLatin1String("rust"))
        return QStringLiteral("rs");
    return id;
}

// Unlike a conversion, this turns a number, null or missing value into an empty string, which the
// callers then treat as absent.
QString stringOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Tolerates missing or wrongly typed fields, each of which gets a fallback; an item without a
// label comes out with an empty one, and completionsFromResult() drops it.
LspCompletion completionFromItem(const QJsonObject& item)
{
    LspCompletion completion;
    completion.label = stringOf(item.value(QLatin1String("label")));
    const QJsonValue textEdit = item.value(QLatin1String("textEdit"));
    const QJsonValue insertText = item.value(QLatin1String("insertText"));
    // The text to insert is taken from the most specific source present: the edit's newText, then
    // insertText, then the label. The range of the edit is not kept.
    if (textEdit.isObject() && textEdit.toObject().value(QLatin1String("newText")).isString())
        completion.insertText = textEdit.toObject().value(QLatin1String("newText")).toString();
    else if (insertText.isString())
        completion.insertText = insertText.toString();
    else
        completion.insertText = completion.label;
    completion.detail = stringOf(item.value(QLatin1String("detail")));
    const QJsonValue labelDetails = item.value(QLatin1String("labelDetails"));
    if (completion.detail.isEmpty() && labelDetails.isObject())
        completion.detail = stringOf(labelDetails.toObject().value(QLatin1String("description")));
    const QJsonValue kind = item.value(QLatin1String("kind"));
    completion.kind = kind.isDouble() ? kind.toInt() : int(lsp::CompletionItemKind::Text);
    // A missing insertTextFormat reads as 0, which is not the snippet format, so the text counts
    // as plain.
    completion.snippet = item.value(QLatin1String("insertTextFormat")).toInt()
                         == int(lsp::InsertTextFormat::Snippet);
    completion.filterText = stringOf(item.value(QLatin1String("filterText")));
    return completion;
}

// For the log: a code outside the list is given as its digits, so nothing is lost for codes a
// server defines itself.
QString errorName(int code)
{
    switch (lsp::ErrorCode(code)) {
    case lsp::ErrorCode::ParseError: return QStringLiteral("ParseError");
    case lsp::ErrorCode::InvalidRequest: return QStringLiteral("InvalidRequest");
    case lsp::ErrorCode::MethodNotFound: return QStringLiteral("MethodNotFound");
    case lsp::ErrorCode::InvalidParams: return QStringLiteral("InvalidParams");
    case lsp::ErrorCode::InternalError: return QStringLiteral("InternalError");
    case lsp::ErrorCode::ServerNotInitialized: return QStringLiteral("ServerNotInitialized");
    case lsp::ErrorCode::UnknownErrorCode: return QStringLiteral("UnknownErrorCode");
    case lsp::ErrorCode::RequestFailed: return QStringLiteral("RequestFailed");
    case lsp::ErrorCode::ServerCancelled: return QStringLiteral("ServerCancelled");
    case lsp::ErrorCode::ContentModified: return QStringLiteral("ContentModified");
    case lsp::ErrorCode::RequestCancelled: return QStringLiteral("RequestCancelled");
    }
    return QString::number(code);
}

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(LspClient)
};

// The last non-empty line of a server's standard error, for a message.
QString lastLine(const QByteArray& bytes)
{
    // Trimming before the split removes closing newlines, so "a\nb\n" gives "b" and not an empty
    // last piece. The cut at 200 characters keeps the message short.
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    return QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last().trimmed()).left(200);
}

} // namespace

// Accepts both shapes a completion answer may have, a bare array or an object with `items`; null
// or anything else becomes an empty list. Items without a label do not count towards the limit.
QList<LspCompletion> completionsFromResult(const QJsonValue& result, int limit)
{
    const QJsonValue list =
        result.isObject() ? result.toObject().value(QLatin1String("items")) : result;
    const QJsonArray items = list.toArray();
    QList<LspCompletion> completions;
    for (const QJsonValue& item : items) {
        if (completions.size() >= limit)
            break;
        LspCompletion completion = completionFromItem(item.toObject());
        if (!completion.label.isEmpty())
            completions.append(completion);
    }
    return completions;
}

// Works on its argument alone and touches no client state, because parsePending() may run it on a
// worker thread. Unreadable JSON, or JSON that is not an object, leaves `valid` unset and
// handleMessage() ignores it.
LspMessage parseLspMessage(const QByteArray& body)
{
    LspMessage message;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return message;
    message.valid = true;
    message.object = document.object();
    // A response with a list of items: convert it here, so that a large
    // answer parsed off the GUI thread comes back small.
    if (!message.object.contains(QLatin1String("method"))) {
        // The request an answer belongs to is not known here, so the shape decides. The result of
        // `initialize` is an object without an `items` array and therefore stays in the message
        // for handleInitializeResult().
        const QJsonValue result = message.object.value(QLatin1String("result"));
        if (result.isArray()
            || (result.isObject() && result.toObject().value(QLatin1String("items")).isArray())) {
            message.items = completionsFromResult(result, LspClient::maximumItems);
            message.hasItems = true;
            message.object.remove(QLatin1String("result"));
        }
    }
    return message;
}

LspClient::LspClient(QObject* parent)
    : QObject(parent)
{
}

LspClient::~LspClient()
{
    // A callback still waiting is dropped without being called.
    stopProcess();
    completionCallback = nullptr;
}

// Does nothing without a process, so it can be called in any state. It blocks the caller for up to
// 250 ms while the killed process ends.
void LspClient::stopProcess()
{
    if (!process)
        return;
    QProcess* old = process;
    process = nullptr;
    // The old process must not reach this client any more: its late error or
    // output would otherwise be taken for the next server's.
    old->disconnect(this);
    disconnect(old, nullptr, this, nullptr);
    if (old->state() != QProcess::NotRunning) {
        old->kill();
        old->waitForFinished(250);
    }
    // Deletion is put off because this can run inside a signal of the same process: readMessages()
    // may lead to send(), which stops a server that does not read.
    old->deleteLater();
}

// Expects `program` and `arguments` to be empty on entry, since it sets them only on success; an
// empty `program` afterwards tells setDocument() that there is no server. The name must match the
// table's spelling exactly, including case.
void LspClient::chooseServer(const QString& languageName)
{
    languageId = languageName.toLower();
    for (const ServerRow& row : serverTable()) {
        const int at = row.names.indexOf(languageName);
        if (at < 0)
            continue;
        // The lower-cased name set above remains when the row has no id at this position.
        languageId = row.languageIds.value(at, languageId);
        for (const ServerOption& option : row.candidates) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(option.program));
            if (!found.isEmpty()) {
                program = found;
                arguments = option.arguments;
                return;
            }
        }
        // A language is looked for in the first row that names it; with none of its candidates
        // installed the search ends here.
        return;
    }
}

void LspClient::setDocument(const QString& languageName, const QString& path, const QString& text)
{
    // Capturing by reference is enough because the function is called, if at all, before
    // setDocument() returns.
    setDocument(languageName, path, [&text] { return text; });
}

// Starts over for a new document, also when requestCompletion() needs a fresh server for the same
// one. The server is usable only later, once it has answered `initialize`; until then
// `initialized` is false and a completion request is deferred.
void LspClient::setDocument(const QString& languageName, const QString& path,
                            const std::function<QString()>& text)
{
    completionCallback = nullptr;
    stopProcess();
    reader.clear();
    pendingBodies.clear();
    // A parse still running for the old server sees the changed number and discards its result.
    // `parsing` is reset along with it, or the new server's messages would wait for a parse that
    // no longer reports back.
    ++connection;
    parsing = false;
    stderrTail.clear();
    restartOnNextRequest = false;
    program.clear();
    arguments.clear();
    documentVersion = 1;
    initialized = false;
    completionDeferred = false;
    // Id 0 means no request, as issued ids start at 1. nextRequestId is not reset, so ids go on
    // counting across servers.
    completionRequestId = 0;
    initializeRequestId = 0;
    syncKind = lsp::TextSyncKind::Full;
    documentText.clear();
    this->languageName = languageName;
    documentPath = path;

    chooseServer(languageName);
    if (program.isEmpty())
        return;
    // The text is asked for only once a server is found, which spares building it for languages
    // that have none.
    documentText = text();

    // An unsaved document still needs a URI to be addressed by, so it gets a unique path in the
    // temporary directory. No file is written there, and rootUri stays empty.
    QString fileName = path;
    if (fileName.isEmpty()) {
        fileName = QDir::tempPath() + QStringLiteral("/corvala-")
                   + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.')
                   + extensionForLanguageId(languageId);
    }
    documentUri = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString();
    rootUri = path.isEmpty() ? QString()
                             : QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString();

    process = new QProcess(this);
    QProcess* started = process;
    connect(process, &QProcess::readyReadStandardOutput, this, &LspClient::readMessages);
    connect(process, &QProcess::readyReadStandardError, this,
            [this, started] { keepStderr(started->readAllStandardError()); });
    connect(process, &QProcess::errorOccurred, this, [this, started](QProcess::ProcessError error) {
        completionCallback = nullptr;
        // A process that fails to start emits no `finished`, so it is reported here; a crash does
        // emit it and is reported below, which avoids telling the user twice.
        if (error == QProcess::FailedToStart)
            reportProblem(Texts::tr("Impossibile avviare il server di linguaggio %1"),
                          started->errorString());
    });
    connect(process, &QProcess::finished, this,
            [this, started](int exitCode, QProcess::ExitStatus status) {
                // What is left on standard error is collected first, because reportProblem() takes
                // its last line for the message.
                keepStderr(started->readAllStandardError());
                reportProblem(Texts::tr("Il server di linguaggio %1 si è chiuso"),
                              status == QProcess::CrashExit
                                  ? QStringLiteral("crashed")
                                  : QStringLiteral("exit code %1").arg(exitCode));
            });
    // Connected before start(), so the signal cannot be missed.
    connect(process, &QProcess::started, this, &LspClient::sendInitialize,
            Qt::SingleShotConnection);
    qCDebug(lcEditing) << "language server: starting" << program << arguments;
    process->start(program, arguments, QIODevice::ReadWrite);
}

// Keeps only the newest stderrTailBytes bytes, so a talkative server does not make the buffer grow
// without end.
void LspClient::keepStderr(const QByteArray& bytes)
{
    stderrTail += bytes;
    if (stderrTail.size() > stderrTailBytes)
        stderrTail = stderrTail.right(stderrTailBytes);
}

// The log gets the whole tail and the reason, the handler a short text. With `program`
// "/usr/bin/gopls" and a tail ending in "no module", the message has "gopls" for its %1 and ends
// in ": no module".
void LspClient::reportProblem(const QString& message, const QString& why)
{
    const QString name = QFileInfo(program).fileName();
    qCWarning(lcEditing).noquote() << "language server" << program << "stopped:" << why
                                   << "\n--- last standard error ---\n"
                                   << QString::fromUtf8(stderrTail);
    QString text = message.arg(name);
    const QString line = lastLine(stderrTail);
    if (!line.isEmpty())
        text += QStringLiteral(": ") + line;
    if (problemHandler)
        problemHandler(text);
}

// Opens the handshake; the id is remembered so that handleMessage() can tell this answer from a
// completion. The document itself is sent only after the answer.
void LspClient::sendInitialize()
{
    if (!process || process->state() != QProcess::Running || program.isEmpty())
        return;
    initializeRequestId = nextRequestId++;

    QJsonObject completionItem;
    // With this declared, servers may answer with snippets, which completionFromItem() marks so
    // that they are not taken for plain text.
    completionItem.insert(QStringLiteral("snippetSupport"), true);
    completionItem.insert(QStringLiteral("documentationFormat"),
                          QJsonArray{QStringLiteral("plaintext"), QStringLiteral("markdown")});
    const QJsonObject capabilities{
        {QStringLiteral("textDocument"),
         QJsonObject{{QStringLiteral("completion"),
                      QJsonObject{{QStringLiteral("completionItem"), completionItem}}}}}};
    QJsonObject params;
    params.insert(QStringLiteral("processId"), QCoreApplication::applicationPid());
    // The protocol expects an explicit null when there is no root folder, as for an unsaved
    // document.
    params.insert(QStringLiteral("rootUri"),
                  rootUri.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(rootUri));
    params.insert(QStringLiteral("capabilities"), capabilities);
    params.insert(QStringLiteral("clientInfo"),
                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Corvala+")},
                              {QStringLiteral("version"), QStringLiteral("0.1")}});
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), initializeRequestId},
                     {QStringLiteral("method"), QStringLiteral("initialize")},
                     {QStringLiteral("params"), params}});
}

// Messages are dropped silently while no process is running. A call can also stop the server and
// clear the callback, so callers must not rely on either afterwards.
void LspClient::send(const QJsonObject& message)
{
    if (!process || process->state() != QProcess::Running)
        return;
    const QByteArray frame = lspFrame(QJsonDocument(message).toJson(QJsonDocument::Compact));
    const qint64 queued = process->bytesToWrite();
    // The test for queued bytes lets a single frame above the limit through when nothing is
    // waiting; only a backlog counts as a server that does not read.
    if (queued > 0 && queued + frame.size() > sendQueueLimit) {
        // The server does not read what it gets: rather than holding ever
        // more copies of the text, stop it; the next request starts a new one.
        keepStderr(process->readAllStandardError());
        reportProblem(Texts::tr("Il server di linguaggio %1 non legge più i messaggi e viene "
                                 "fermato; riparte alla prossima modifica"),
                      QStringLiteral("%1 bytes waiting to be written").arg(queued));
        stopProcess();
        completionCallback = nullptr;
        initialized = false;
        restartOnNextRequest = true;
        return;
    }
    process->write(frame);
}

// Carries no id, which in JSON-RPC marks a message that gets no answer.
void LspClient::notify(const QString& method, const QJsonObject& params)
{
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("method"), method},
                     {QStringLiteral("params"), params}});
}

void LspClient::readMessages()
{
    if (process)
        receive(process->readAllStandardOutput());
}

// Bytes arrive in arbitrary pieces: one read can end in the middle of a message or hold several.
// The reader keeps the unfinished rest, and complete bodies are queued before the first is
// handled.
void LspClient::receive(const QByteArray& bytes)
{
    reader.append(bytes);
    while (std::optional<QByteArray> body = reader.next())
        pendingBodies.enqueue(*body);
    parsePending();
}

// Both conditions are tested again on each round, because handling a message can run a callback,
// and one that calls setDocument() empties the queue.
void LspClient::parsePending()
{
    // Messages are handled in the order they came; a large one is parsed off
    // the GUI thread and the ones after it wait for it.
    while (!parsing && !pendingBodies.isEmpty()) {
        const QByteArray body = pendingBodies.dequeue();
        if (body.size() < backgroundParseBytes) {
            handleMessage(parseLspMessage(body));
            continue;
        }
        parsing = true;
        auto* watcher = new QFutureWatcher<LspMessage>(this);
        // Remembered by value, to compare with the member when the parse is done.
        const int started = connection;
        connect(watcher, &QFutureWatcher<LspMessage>::finished, this, [this, watcher, started] {
            watcher->deleteLater();
            // Returns without touching `parsing`, which by now belongs to the new connection and
            // may stand for a parse of its own.
            if (started != connection)
                return;
            parsing = false;
            handleMessage(watcher->result());
            // Takes up the messages that queued behind the large one.
            parsePending();
        });
        // Set after the connection, so that a parse that ends quickly is still noticed.
        watcher->setFuture(QtConcurrent::run(parseLspMessage, body));
    }
}

std::optional<int> LspClient::issuedId(const QJsonValue& id) const
{
    // Ids are integers from 1 on; only those already given out can answer.
    if (!id.isDouble())
        return std::nullopt;
    // Compared as a double before the conversion, so a huge number cannot overflow the int. With
    // nextRequestId at 5, the id 3 is accepted, while 0, 2.5, 5 and the string "3" are not.
    const double value = id.toDouble();
    if (value != std::floor(value) || value < 1 || value >= double(nextRequestId))
        return std::nullopt;
    return int(value);
}

// Sorts a message into three kinds: an answer to one of our requests, a request of the server,
// which gets a reply, and a notification, which is ignored.
void LspClient::handleMessage(const LspMessage& parsed)
{
    if (!parsed.valid)
        return;
    const QJsonObject& message = parsed.object;
    const bool hasMethod = message.contains(QLatin1String("method"));

    // A message that names a method is a request or a notification of the
    // server, whatever its id: it is never the answer to one of ours.
    if (!hasMethod) {
        const std::optional<int> id = issuedId(message.value(QLatin1String("id")));
        if (!id)
            return;
        const QJsonValue error = message.value(QLatin1String("error"));
        // An error is logged and the code goes on: a failed completion has no result, so its
        // callback receives an empty list instead of waiting. A failed `initialize` leaves the
        // client uninitialized.
        if (error.isObject()) {
            qCInfo(lcEditing).noquote()
                << "language server: request" << *id << "failed:"
                << errorName(error.toObject().value(QLatin1String("code")).toInt())
                << error.toObject().value(QLatin1String("message")).toString();
        }
        if (*id == initializeRequestId && !initialized
            && message.contains(QLatin1String("result"))) {
            handleInitializeResult(message.value(QLatin1String("result")));
            return;
        }
        // Only the latest request matches, so a late answer to an earlier one is dropped and
        // cannot show completions for old text.
        if (*id == completionRequestId && completionCallback) {
            const QList<LspCompletion> completions =
                parsed.hasItems
                    ? parsed.items
                    : completionsFromResult(message.value(QLatin1String("result")), maximumItems);
            // Moved out and cleared before the call, so that the callback may itself request a
            // completion without having its new callback wiped afterwards.
            auto callback = std::move(completionCallback);
            completionCallback = nullptr;
            callback(completions);
        }
        return;
    }

    if (message.contains(QLatin1String("id"))) {
        // A server may wait for the answer to its request, so unknown methods get a null result
        // too. `workspace/configuration` expects one value per item asked for: three items give
        // [null, null, null].
        QJsonValue result(QJsonValue::Null);
        if (message.value(QLatin1String("method")).toString()
            == QLatin1String("workspace/configuration")) {
            const QJsonArray requested = message.value(QLatin1String("params"))
                                             .toObject()
                                             .value(QLatin1String("items"))
                                             .toArray();
            QJsonArray nulls;
            for (qsizetype i = 0; i < requested.size(); ++i)
                nulls.append(QJsonValue(QJsonValue::Null));
            result = nulls;
        }
        send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                         {QStringLiteral("id"), message.value(QLatin1String("id"))},
                         {QStringLiteral("result"), result}});
    }
}

// Completes the handshake. The order matters: `initialized` goes out first, then the document is
// opened, and only then can changes or completions refer to it.
void LspClient::handleInitializeResult(const QJsonValue& result)
{
    const QJsonValue sync =
        result.toObject().value(QLatin1String("capabilities")).toObject().value(
            QLatin1String("textDocumentSync"));
    // The server may give the sync kind as a plain number or as `change` within an object. If the
    // field is missing, the full sync set by setDocument() stays.
    if (sync.isDouble())
        syncKind = lsp::TextSyncKind(sync.toInt());
    else if (sync.isObject())
        syncKind = lsp::TextSyncKind(sync.toObject().value(QLatin1String("change")).toInt(1));
    // Must be true before the deferred request below is repeated, or that request would be
    // deferred again.
    initialized = true;
    notify(QStringLiteral("initialized"), QJsonObject());
    notify(QStringLiteral("textDocument/didOpen"),
           QJsonObject{{QStringLiteral("textDocument"),
                        QJsonObject{{QStringLiteral("uri"), documentUri},
                                    {QStringLiteral("languageId"), languageId},
                                    {QStringLiteral("version"), documentVersion},
                                    {QStringLiteral("text"), documentText}}}});
    // The text of the deferred request was stored in documentText and has just been sent with
    // didOpen, so sync() finds no difference and the request follows directly.
    if (completionDeferred) {
        completionDeferred = false;
        auto callback = std::move(completionCallback);
        completionCallback = nullptr;
        requestCompletion(documentText, deferredLine, deferredCharacter, std::move(callback));
    }
}

// Brings the server's copy up to `text`. documentText mirrors what the server holds, which is why
// equal text needs no message.
void LspClient::sync(const QString& text)
{
    if (!initialized || text == documentText)
        return;
    QJsonObject change{{QStringLiteral("text"), text}};
    if (syncKind == lsp::TextSyncKind::Incremental) {
        const int lines = int(documentText.count(QLatin1Char('\n')));
        const int lastLineStart = int(documentText.lastIndexOf(QLatin1Char('\n'))) + 1;
        const QJsonObject start{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 0}};
        const QJsonObject end{{QStringLiteral("line"), lines},
                              {QStringLiteral("character"), int(documentText.size()) - lastLineStart}};
        change.insert(QStringLiteral("range"),
                      QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}});
        change.insert(QStringLiteral("rangeLength"), int(documentText.size()));
    }
    // Replaced only now, since the range above must describe the old text.
    documentText = text;
    ++documentVersion;
    notify(QStringLiteral("textDocument/didChange"),
           QJsonObject{{QStringLiteral("textDocument"),
                        QJsonObject{{QStringLiteral("uri"), documentUri},
                                    {QStringLiteral("version"), documentVersion}}},
                       {QStringLiteral("contentChanges"), QJsonArray{change}}});
}

// Line and character go out unchanged as a protocol position, which counts from 0. A new call
// replaces the callback of an unanswered one, which is then not called.
void LspClient::requestCompletion(const QString& text, int line, int character,
                                  std::function<void(QList<LspCompletion>)> callback)
{
    if (restartOnNextRequest) {
        // The last server was stopped for not reading: start a fresh one
        // with the text as it is now.
        setDocument(languageName, documentPath, text);
    }
    completionCallback = std::move(callback);
    // Until the handshake is done, only the newest text and position are kept;
    // handleInitializeResult() repeats the request with them.
    if (!initialized) {
        documentText = text;
        completionDeferred = true;
        deferredLine = line;
        deferredCharacter = character;
        return;
    }
    // Sent first, so that the position refers to the text the server has by then.
    sync(text);
    completionRequestId = nextRequestId++;
    const QJsonObject params{
        {QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), documentUri}}},
        {QStringLiteral("position"),
         QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), character}}},
        {QStringLiteral("context"),
         QJsonObject{{QStringLiteral("triggerKind"), int(lsp::CompletionTriggerKind::Invoked)}}}};
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), completionRequestId},
                     {QStringLiteral("method"), QStringLiteral("textDocument/completion")},
                     {QStringLiteral("params"), params}});
}
