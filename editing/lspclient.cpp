#include "editing/lspclient.h"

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

namespace {

struct ServerOption
{
    const char* program;
    QStringList arguments;
};

struct ServerRow
{
    QStringList names;
    QStringList languageIds;   // one per name; empty: the lower-cased name
    QList<ServerOption> candidates;
};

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

QString stringOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

LspCompletion completionFromItem(const QJsonObject& item)
{
    LspCompletion completion;
    completion.label = stringOf(item.value(QLatin1String("label")));
    const QJsonValue textEdit = item.value(QLatin1String("textEdit"));
    const QJsonValue insertText = item.value(QLatin1String("insertText"));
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
    completion.kind = kind.isDouble() ? kind.toInt() : 1;
    completion.snippet = item.value(QLatin1String("insertTextFormat")).toInt() == 2;
    completion.filterText = stringOf(item.value(QLatin1String("filterText")));
    return completion;
}

} // namespace

LspClient::LspClient(QObject* parent)
    : QObject(parent)
{
}

LspClient::~LspClient()
{
    stopProcess();
    completionCallback = nullptr;
}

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
    old->deleteLater();
}

void LspClient::chooseServer(const QString& languageName)
{
    languageId = languageName.toLower();
    for (const ServerRow& row : serverTable()) {
        const int at = row.names.indexOf(languageName);
        if (at < 0)
            continue;
        languageId = row.languageIds.value(at, languageId);
        for (const ServerOption& option : row.candidates) {
            const QString found = QStandardPaths::findExecutable(QString::fromLatin1(option.program));
            if (!found.isEmpty()) {
                program = found;
                arguments = option.arguments;
                return;
            }
        }
        return;
    }
}

void LspClient::setDocument(const QString& languageName, const QString& path, const QString& text)
{
    completionCallback = nullptr;
    stopProcess();
    inputBuffer.clear();
    program.clear();
    arguments.clear();
    documentVersion = 1;
    initialized = false;
    completionDeferred = false;
    completionRequestId = 0;
    syncKind = 1;
    documentText = text;

    chooseServer(languageName);
    if (program.isEmpty())
        return;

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
            [started] { started->readAllStandardError(); });
    connect(process, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError) { completionCallback = nullptr; });
    connect(process, &QProcess::started, this, &LspClient::sendInitialize,
            Qt::SingleShotConnection);
    process->start(program, arguments, QIODevice::ReadWrite);
}

void LspClient::sendInitialize()
{
    if (!process || process->state() != QProcess::Running || program.isEmpty())
        return;
    initializeRequestId = nextRequestId++;

    QJsonObject completionItem;
    completionItem.insert(QStringLiteral("snippetSupport"), true);
    completionItem.insert(QStringLiteral("documentationFormat"),
                          QJsonArray{QStringLiteral("plaintext"), QStringLiteral("markdown")});
    const QJsonObject capabilities{
        {QStringLiteral("textDocument"),
         QJsonObject{{QStringLiteral("completion"),
                      QJsonObject{{QStringLiteral("completionItem"), completionItem}}}}}};
    QJsonObject params;
    params.insert(QStringLiteral("processId"), QCoreApplication::applicationPid());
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

void LspClient::send(const QJsonObject& message)
{
    if (!process || process->state() != QProcess::Running)
        return;
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    frame += body;
    process->write(frame);
}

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

void LspClient::receive(const QByteArray& bytes)
{
    inputBuffer.append(bytes);
    for (;;) {
        const qsizetype separator = inputBuffer.indexOf("\r\n\r\n");
        if (separator < 0) {
            // A header that never ends would let the buffer grow without bound.
            if (inputBuffer.size() > maximumHeaderBytes)
                inputBuffer.clear();
            return;
        }
        qint64 length = -1;
        const QList<QByteArray> lines = inputBuffer.left(separator).split('\n');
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
            inputBuffer.clear();
            return;
        }
        const qsizetype bodyStart = separator + 4;
        if (inputBuffer.size() < bodyStart + length)
            return;
        const QByteArray body = inputBuffer.mid(bodyStart, length);
        inputBuffer.remove(0, bodyStart + length);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            handleMessage(document.object());
    }
}

void LspClient::handleMessage(const QJsonObject& message)
{
    const QJsonValue idValue = message.value(QLatin1String("id"));
    const int id = idValue.isDouble() ? idValue.toInt() : -1;
    const bool hasMethod = message.contains(QLatin1String("method"));

    // A message that names a method is a request or a notification of the
    // server, whatever its id: it is never the answer to one of ours.
    if (!hasMethod && id == initializeRequestId && message.contains(QLatin1String("result"))) {
        const QJsonValue sync = message.value(QLatin1String("result"))
                                    .toObject()
                                    .value(QLatin1String("capabilities"))
                                    .toObject()
                                    .value(QLatin1String("textDocumentSync"));
        if (sync.isDouble())
            syncKind = sync.toInt();
        else if (sync.isObject())
            syncKind = sync.toObject().value(QLatin1String("change")).toInt(1);
        initialized = true;
        notify(QStringLiteral("initialized"), QJsonObject());
        notify(QStringLiteral("textDocument/didOpen"),
               QJsonObject{{QStringLiteral("textDocument"),
                            QJsonObject{{QStringLiteral("uri"), documentUri},
                                        {QStringLiteral("languageId"), languageId},
                                        {QStringLiteral("version"), documentVersion},
                                        {QStringLiteral("text"), documentText}}}});
        if (completionDeferred) {
            completionDeferred = false;
            auto callback = std::move(completionCallback);
            completionCallback = nullptr;
            requestCompletion(documentText, deferredLine, deferredCharacter, std::move(callback));
        }
        return;
    }

    if (!hasMethod && id == completionRequestId && completionCallback) {
        QJsonValue result = message.value(QLatin1String("result"));
        if (result.isObject())
            result = result.toObject().value(QLatin1String("items"));
        const QJsonArray items = result.toArray();
        QList<LspCompletion> completions;
        for (const QJsonValue& item : items) {
            if (completions.size() >= maximumItems)
                break;
            LspCompletion completion = completionFromItem(item.toObject());
            if (!completion.label.isEmpty())
                completions.append(completion);
        }
        auto callback = std::move(completionCallback);
        completionCallback = nullptr;
        callback(completions);
        return;
    }

    if (hasMethod && message.contains(QLatin1String("id"))) {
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

void LspClient::sync(const QString& text)
{
    if (!initialized || text == documentText)
        return;
    QJsonObject change{{QStringLiteral("text"), text}};
    if (syncKind == 2) {
        const int lines = int(documentText.count(QLatin1Char('\n')));
        const int lastLineStart = int(documentText.lastIndexOf(QLatin1Char('\n'))) + 1;
        const QJsonObject start{{QStringLiteral("line"), 0}, {QStringLiteral("character"), 0}};
        const QJsonObject end{{QStringLiteral("line"), lines},
                              {QStringLiteral("character"), int(documentText.size()) - lastLineStart}};
        change.insert(QStringLiteral("range"),
                      QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}});
        change.insert(QStringLiteral("rangeLength"), int(documentText.size()));
    }
    documentText = text;
    ++documentVersion;
    notify(QStringLiteral("textDocument/didChange"),
           QJsonObject{{QStringLiteral("textDocument"),
                        QJsonObject{{QStringLiteral("uri"), documentUri},
                                    {QStringLiteral("version"), documentVersion}}},
                       {QStringLiteral("contentChanges"), QJsonArray{change}}});
}

void LspClient::requestCompletion(const QString& text, int line, int character,
                                  std::function<void(QList<LspCompletion>)> callback)
{
    completionCallback = std::move(callback);
    if (!initialized) {
        documentText = text;
        completionDeferred = true;
        deferredLine = line;
        deferredCharacter = character;
        return;
    }
    sync(text);
    completionRequestId = nextRequestId++;
    const QJsonObject params{
        {QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), documentUri}}},
        {QStringLiteral("position"),
         QJsonObject{{QStringLiteral("line"), line}, {QStringLiteral("character"), character}}},
        {QStringLiteral("context"), QJsonObject{{QStringLiteral("triggerKind"), 1}}}};
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), completionRequestId},
                     {QStringLiteral("method"), QStringLiteral("textDocument/completion")},
                     {QStringLiteral("params"), params}});
}
