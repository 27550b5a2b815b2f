#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QJsonObject;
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
    // Asks for completions at a zero-based line and UTF-16 column of `text`.
    // The callback runs at most once, later, and never when a newer request
    // or document replaces it or the server fails.
    void requestCompletion(const QString& text, int line, int character,
                           std::function<void(QList<LspCompletion>)> callback);
    // Announces a changed text to a ready server.
    void sync(const QString& text);

    // Full path of the server chosen for the document; empty: no server.
    const QString& serverProgram() const { return program; }

    // Limits of the protocol reader.
    static constexpr qint64 maximumBodyBytes = 16 * 1024 * 1024;
    static constexpr int maximumHeaderBytes = 64 * 1024;
    static constexpr int maximumItems = 200;

private:
    friend class TestLspClient;
    friend class TestEditor;
    friend class TestCompletion;

    void send(const QJsonObject& message);
    void notify(const QString& method, const QJsonObject& params);
    void readMessages();
    void receive(const QByteArray& bytes);
    void handleMessage(const QJsonObject& message);
    void chooseServer(const QString& languageName);
    void stopProcess();
    void sendInitialize();

    QProcess* process = nullptr;   // a fresh process for every start
    QByteArray inputBuffer;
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
    int syncKind = 1;
    bool initialized = false;
    bool completionDeferred = false;
    int deferredLine = 0;
    int deferredCharacter = 0;
    std::function<void(QList<LspCompletion>)> completionCallback;
};
