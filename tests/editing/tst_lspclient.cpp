/*
 * Tests an LSP client on two levels. Some cases install a helper program as the language server,
 * let the client start it as a real process, and then judge the client by the JSON log written
 * during the run; others feed framed bytes straight into the client or its frame reader, with no
 * process at all. For the first kind the order matters: the script and the links must be in place
 * before setDocument, because that call looks up the server on PATH and starts it. Answers arrive
 * through the Qt event loop, so checks on them wait in QTRY macros. The temporary directory and
 * the changed PATH are shared by the helpers and renewed for every test row.
 */
#include "editing/lspclient.h"

#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>
#include <signal.h>

using Items = QList<LspCompletion>;

// The cases reach into the client's own fields (process, initialized, reader, completionCallback
// and others), so renaming or re-purposing one of those fields means changing the tests here too.
class TestLspClient : public QObject
{
    Q_OBJECT

private:
    // Holds the links to the fake server, its script and its log. It is recreated by init() for
    // each row, so a log never carries messages from an earlier row.
    std::unique_ptr<QTemporaryDir> serverDir;
    // PATH as it was before init() changed it; cleanup() puts it back.
    QByteArray savedPath;

    // One log serves every server started within a row: after a restart the messages of both
    // servers are found in it, which the restart tests count on.
    QString logPath() const { return serverDir->filePath(QStringLiteral("log.jsonl")); }

    // Puts the fake server first on PATH under each of `names`, answering
    // from `script`.
    void installServer(const QStringList& names, QJsonObject script = QJsonObject())
    {
        // The log path travels inside the script, so a test passes only the behaviour it wants and
        // may leave the script out altogether.
        script.insert(QStringLiteral("log"), logPath());
        QFile file(serverDir->filePath(QStringLiteral("fakelsp.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(script).toJson());
        // Closing flushes the script to disk before any link exists and before a client can start
        // the server.
        file.close();
        // The names are links to one and the same program, so only the name by which it is found
        // differs between servers. A missing helper is reported here rather than as a timeout
        // later on.
        const QString fake = corvala::test::helperProgramDir() + QStringLiteral("/fakelsp");
        QVERIFY2(QFile::exists(fake), "the fakelsp helper program is not built");
        for (const QString& name : names)
            QVERIFY(QFile::link(fake, serverDir->filePath(name)));
    }

    // Reads the whole log afresh on each call, one JSON object per line, so it can be polled while
    // the server is still running. A log that does not exist yet gives an empty list, which the
    // tests read as "no server has run".
    QList<QJsonObject> readLog() const
    {
        QList<QJsonObject> messages;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The newline at the end of the log leaves an empty last piece after the split. A line
            // that is only half written does not parse and is added as an empty object; the
            // filters below pass over it because it has none of the keys they look for.
            if (!line.isEmpty())
                messages.append(QJsonDocument::fromJson(line).object());
        }
        return messages;
    }

    // Returns the messages in the order they were logged, so first() is the earliest and last()
    // the one from the latest server. The list may be empty; callers wait until the message must
    // be there before they take first().
    QList<QJsonObject> clientMessages(const QString& method) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& message : readLog()) {
            if (message.value(QStringLiteral("method")).toString() == method)
                found.append(message);
        }
        return found;
    }

    // The client's answers to the server's requests: the messages it sent
    // without a method (a line still being written is no message yet).
    QList<QJsonObject> clientAnswers() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& message : readLog()) {
            if (message.contains(QStringLiteral("jsonrpc")) && !message.contains(QStringLiteral("method")))
                found.append(message);
        }
        return found;
    }

    // Leaves out entries without a method, such as the one holding argv and the client's answers,
    // so that a test can compare the result with an exact sequence.
    QStringList methods() const
    {
        QStringList list;
        for (const QJsonObject& message : readLog()) {
            if (message.contains(QStringLiteral("method")))
                list.append(message.value(QStringLiteral("method")).toString());
        }
        return list;
    }

    // Content-Length counts the bytes of the body only, not the header or the blank line:
    // framed("[1,2]") gives "Content-Length: 5\r\n\r\n[1,2]".
    static QByteArray framed(const QByteArray& body)
    {
        return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    // A client that waits for the completion answer to request id 7, for
    // feeding bytes straight into its reader.
    static void armCompletion(LspClient& client, std::optional<Items>* received)
    {
        // Ids up to 7 count as given out and 8 does not, which lets the tests tell an old id (5 or
        // 6), the awaited one (7) and one never issued (8) apart.
        client.nextRequestId = 8;
        client.completionRequestId = 7;
        // The callback keeps the raw pointer, so the caller's variable must outlive any answer
        // that can still arrive. The optional stays empty until the callback runs, which separates
        // "not called" from "called with an empty list".
        client.completionCallback = [received](Items items) { *received = items; };
    }

private slots:
    // Qt Test runs this before every test function and every data row, so no test depends on what
    // another one installed.
    void init()
    {
        serverDir = std::make_unique<QTemporaryDir>();
        QVERIFY(serverDir->isValid());
        savedPath = qgetenv("PATH");
        // The directory goes in front of the old PATH, so a fake server wins over a real one of
        // the same name on the machine, while other programs can still be found.
        qputenv("PATH", QFile::encodeName(serverDir->path()) + ':' + savedPath);
    }

    // Runs after each row, also when it failed, so the changed PATH never leaks into the next one.
    // Resetting the pointer deletes the directory with its links, script and log.
    void cleanup()
    {
        qputenv("PATH", savedPath);
        serverDir.reset();
    }

    // The `installed` column lists what is put on PATH. An empty `program` means that no server
    // may be started, though a languageId can still be expected, as for Markdown.
    void serverChoice_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("languageId");

        // pylsp is named first in the installed list and still loses, so the choice follows the
        // client's own preference and not the order of installation.
        QTest::newRow("python prefers basedpyright")
            << "Python" << QStringList{"pylsp", "basedpyright-langserver"}
            << "basedpyright-langserver" << QStringList{"--stdio"} << "python";
        QTest::newRow("python falls back to pylsp")
            << "Python" << QStringList{"pylsp", "jedi-language-server"} << "pylsp" << QStringList{}
            << "python";
        // The languageId is not just the language name in lower case: Zsh is sent as
        // "shellscript", C++ as "cpp" and JSON5 as "json".
        QTest::newRow("zsh") << "Zsh" << QStringList{"bash-language-server"}
                             << "bash-language-server" << QStringList{"start"} << "shellscript";
        QTest::newRow("c++") << "C++" << QStringList{"clangd"} << "clangd"
                             << QStringList{"--background-index"} << "cpp";
        QTest::newRow("objective-c") << "Objective-C" << QStringList{"clangd"} << "clangd"
                                     << QStringList{"--background-index"} << "objective-c";
        QTest::newRow("typescript") << "TypeScript" << QStringList{"typescript-language-server"}
                                    << "typescript-language-server" << QStringList{"--stdio"}
                                    << "typescript";
        QTest::newRow("json5") << "JSON5" << QStringList{"vscode-json-language-server"}
                               << "vscode-json-language-server" << QStringList{"--stdio"}
                               << "json";
        QTest::newRow("go") << "Go" << QStringList{"gopls"} << "gopls" << QStringList{"serve"}
                            << "go";
        // pylsp is on PATH in this row and the next two, so an empty program shows that the
        // language has no server, not that none was found.
        QTest::newRow("markdown has no row") << "Markdown" << QStringList{"pylsp"} << ""
                                             << QStringList{} << "markdown";
        QTest::newRow("plain text") << "" << QStringList{"pylsp"} << "" << QStringList{} << "";
        QTest::newRow("names are case-sensitive")
            << "python" << QStringList{"pylsp"} << "" << QStringList{} << "python";
    }

    // Checks the choice twice: in the client's fields right after setDocument, and in the log,
    // where the running server has recorded the arguments it was really given.
    void serverChoice()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, languageId);
        installServer(installed);

        LspClient client;
        client.setDocument(language, QString(), QStringLiteral("text"));
        QCOMPARE(client.languageId, languageId);
        if (program.isEmpty()) {
            QVERIFY(client.serverProgram().isEmpty());
            QVERIFY(client.process == nullptr);
            // A server started by mistake would need a moment to write its log, so the test waits
            // before it takes the empty log as proof that nothing ran.
            QTest::qWait(100);
            QVERIFY(readLog().isEmpty());
            return;
        }
        QCOMPARE(client.serverProgram(), serverDir->filePath(program));
        QCOMPARE(client.arguments, arguments);
        // The server really runs with those arguments.
        QTRY_VERIFY_WITH_TIMEOUT(!readLog().isEmpty(), 10000);
        // The first element is the program itself, as the full path of the link, followed by the
        // arguments. For gopls that is the link's path and then "serve".
        QJsonArray expectedArgv{serverDir->filePath(program)};
        for (const QString& argument : arguments)
            expectedArgv.append(argument);
        QCOMPARE(readLog().first().value(QStringLiteral("argv")).toArray(), expectedArgv);
    }

    // A completion asked for before the server answered initialize waits for
    // it, then goes out after "initialized" and didOpen with the latest text.
    void requestBeforeInitialization()
    {
        // The delay of 200 ms keeps the answer to initialize back, so that the completion is
        // certainly asked for while the client is still uninitialized.
        QJsonObject script;
        script.insert("initialize", QJsonObject{{"delayMs", 200}});
        script.insert("completions",
                      QJsonArray{QJsonObject{{"result", QJsonArray{QJsonObject{{"label", "alpha"}}}}}});
        installServer({"pylsp"}, script);

        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QStringLiteral("old text"));
        std::optional<Items> received;
        // Position 1, 2 lies in the second line, after "te". The text differs from the one given
        // to setDocument, so the didOpen message shows which of the two was used.
        client.requestCompletion(QStringLiteral("latest\ntext"), 1, 2,
                                 [&received](Items items) { received = items; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        QCOMPARE(received->size(), 1);
        QCOMPARE(received->first().label, QStringLiteral("alpha"));

        // The exact list also rules out a didChange: the newer text goes out in didOpen itself,
        // not as "old text" followed by a correction.
        QCOMPARE(methods(), (QStringList{"initialize", "initialized", "textDocument/didOpen",
                                         "textDocument/completion"}));
        const QJsonObject initialize = clientMessages("initialize").first();
        const QJsonObject params = initialize.value("params").toObject();
        QCOMPARE(initialize.value("jsonrpc").toString(), QStringLiteral("2.0"));
        QCOMPARE(params.value("processId").toInteger(), QCoreApplication::applicationPid());
        // isNull() is false for a missing key, so this asks for a rootUri that is present and
        // null, the value for a document without a folder.
        QVERIFY(params.value("rootUri").isNull());
        const QJsonObject item = params.value("capabilities")
                                     .toObject()
                                     .value("textDocument")
                                     .toObject()
                                     .value("completion")
                                     .toObject()
                                     .value("completionItem")
                                     .toObject();
        QCOMPARE(item.value("snippetSupport"), QJsonValue(true));
        QCOMPARE(item.value("documentationFormat").toArray(),
                 (QJsonArray{"plaintext", "markdown"}));
        QCOMPARE(params.value("clientInfo").toObject(),
                 (QJsonObject{{"name", "Corvala+"}, {"version", "0.1"}}));

        const QJsonObject document =
            clientMessages("textDocument/didOpen").first().value("params").toObject().value(
                "textDocument").toObject();
        QCOMPARE(document.value("text").toString(), QStringLiteral("latest\ntext"));
        // Versions start at 1 with didOpen; syncRange() expects 2 after the first change.
        QCOMPARE(document.value("version").toInt(), 1);
        QCOMPARE(document.value("languageId").toString(), QStringLiteral("python"));
        // An unsaved document is named by a temporary path that is never written.
        const QString file = QUrl(document.value("uri").toString()).toLocalFile();
        // absolutePath() drops the file name, so this compares only the directory with the
        // system's temporary one.
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(QDir::tempPath()).absolutePath());
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("corvala-")));
        QVERIFY(file.endsWith(QStringLiteral(".py")));
        // The URI needs a plausible name with the suffix of the language, but the text reaches the
        // server in didOpen, so no file has to exist.
        QVERIFY(!QFile::exists(file));

        const QJsonObject completion = clientMessages("textDocument/completion").first();
        // The ids come from one rising counter, so an answer to initialize cannot be confused with
        // one to a completion.
        QVERIFY(completion.value("id").toInt() > initialize.value("id").toInt());
        const QJsonObject completionParams = completion.value("params").toObject();
        QCOMPARE(completionParams.value("position").toObject(),
                 (QJsonObject{{"line", 1}, {"character", 2}}));
        // The server matches a completion to an open document by its URI, so the temporary name
        // must stay the same from didOpen onwards.
        QCOMPARE(completionParams.value("textDocument").toObject().value("uri"),
                 document.value("uri"));
        QCOMPARE(completionParams.value("context").toObject(), (QJsonObject{{"triggerKind", 1}}));
    }

    // For a document with a path, rootUri is the directory that holds the file and the document
    // URI is the file itself. The file is never created here, so the URIs come from the path
    // alone.
    void savedDocumentUris()
    {
        installServer({"pylsp"});
        QTemporaryDir project;
        const QString path = project.filePath(QStringLiteral("main.py"));
        LspClient client;
        client.setDocument(QStringLiteral("Python"), path, QStringLiteral("x = 1"));
        QTRY_VERIFY_WITH_TIMEOUT(!clientMessages("textDocument/didOpen").isEmpty(), 10000);
        QCOMPARE(clientMessages("initialize").first().value("params").toObject().value("rootUri").toString(),
                 QUrl::fromLocalFile(project.path()).toString());
        QCOMPARE(clientMessages("textDocument/didOpen").first().value("params").toObject()
                     .value("textDocument").toObject().value("uri").toString(),
                 QUrl::fromLocalFile(path).toString());
    }

    // The two rows cover the two places where a first request can be overtaken: still held back
    // inside the client, or already sent and waiting for its answer.
    void onlyLastCallbackRuns_data()
    {
        QTest::addColumn<bool>("beforeInitialization");
        QTest::newRow("parked") << true;
        QTest::newRow("outstanding") << false;
    }

    // Two requests in a row: only the second callback ever runs, and the
    // answer to the first is not taken for the second.
    void onlyLastCallbackRuns()
    {
        QFETCH(bool, beforeInitialization);
        QJsonObject script;
        // The script answers completions in the order they arrive, so the label tells which
        // request on the wire was answered. The first answer is late by 150 ms, so the second
        // request is out before it comes.
        script.insert("completions",
                      QJsonArray{QJsonObject{{"delayMs", 150},
                                             {"result", QJsonArray{QJsonObject{{"label", "first"}}}}},
                                 QJsonObject{{"result", QJsonArray{QJsonObject{{"label", "second"}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        // Without this wait both requests are made before the event loop can deliver the answer to
        // initialize, so the client has to hold them back.
        if (!beforeInitialization)
            QTRY_VERIFY_WITH_TIMEOUT(client.initialized, 10000);
        int firstCalls = 0;
        QList<Items> secondCalls;
        client.requestCompletion(QStringLiteral("a"), 0, 1, [&](Items) { ++firstCalls; });
        client.requestCompletion(QStringLiteral("ab"), 0, 2,
                                 [&](Items items) { secondCalls.append(items); });
        // The server answers in order: the answer to the first request, if
        // any, was read before the one that reaches the second callback.
        QTRY_COMPARE_WITH_TIMEOUT(secondCalls.size(), 1, 10000);
        QCOMPARE(firstCalls, 0);
        QCOMPARE(secondCalls.size(), 1);
        // When parked, the second request replaces the first and is the only one sent, so it
        // receives the first scripted answer, "first". When both were sent, the answer to the
        // first is discarded and the callback gets "second".
        const QString expected = beforeInitialization ? QStringLiteral("first")
                                                      : QStringLiteral("second");
        // Parked requests collapse into one; outstanding ones both go out.
        QCOMPARE(clientMessages("textDocument/completion").size(), beforeInitialization ? 1 : 2);
        QCOMPARE(secondCalls.first().first().label, expected);
    }

    // In LSP, textDocumentSync is either a number or an object whose "change" holds that number; 2
    // stands for incremental sync. Only then may a change carry a range. An object without
    // "change" is treated like a server that did not ask for incremental sync.
    void syncRange_data()
    {
        QTest::addColumn<QJsonValue>("textDocumentSync");
        QTest::addColumn<bool>("withRange");
        QTest::newRow("incremental number") << QJsonValue(2) << true;
        QTest::newRow("incremental object") << QJsonValue(QJsonObject{{"change", 2}}) << true;
        QTest::newRow("full") << QJsonValue(1) << false;
        QTest::newRow("none") << QJsonValue(0) << false;
        QTest::newRow("object without change") << QJsonValue(QJsonObject{{"openClose", true}})
                                               << false;
    }

    // The document is opened with "ab\ncd" and then changed to "x" by a completion request. The
    // second request has the same text, so one didChange must be logged for two completions.
    void syncRange()
    {
        QFETCH(QJsonValue, textDocumentSync);
        QFETCH(bool, withRange);
        QJsonObject script;
        script.insert("initialize",
                      QJsonObject{{"result", QJsonObject{{"capabilities",
                                                          QJsonObject{{"textDocumentSync",
                                                                       textDocumentSync}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QStringLiteral("ab\ncd"));
        QTRY_VERIFY_WITH_TIMEOUT(client.initialized, 10000);
        bool called = false;
        client.requestCompletion(QStringLiteral("x"), 0, 1, [&](Items) { called = true; });
        // The same text again is not announced a second time.
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);
        // The flag is cleared so that the next wait can only end through the second request's own
        // callback.
        called = false;
        client.requestCompletion(QStringLiteral("x"), 0, 1, [&](Items) { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(called, 10000);

        const QList<QJsonObject> changes = clientMessages("textDocument/didChange");
        QCOMPARE(changes.size(), 1);
        const QJsonObject params = changes.first().value("params").toObject();
        // didOpen used version 1, so the one change carries 2. A repeated announcement of the same
        // text would show up as a second didChange.
        QCOMPARE(params.value("textDocument").toObject().value("version").toInt(), 2);
        const QJsonArray contentChanges = params.value("contentChanges").toArray();
        QCOMPARE(contentChanges.size(), 1);
        QJsonObject expected{{"text", "x"}};
        if (withRange) {
            expected.insert("range", QJsonObject{{"start", QJsonObject{{"line", 0}, {"character", 0}}},
                                                 {"end", QJsonObject{{"line", 1}, {"character", 2}}}});
            expected.insert("rangeLength", 5);
        }
        QCOMPARE(contentChanges.first().toObject(), expected);
        // The change must go out directly before the first completion; otherwise the server would
        // work out the position in the old text.
        QCOMPARE(methods().indexOf("textDocument/didChange") + 1,
                 methods().indexOf("textDocument/completion"));
    }

    // The column values are words of the fake server's script that choose how it writes its
    // answer. The last two rows put a bad frame before the good one.
    void frames_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::newRow("one write") << "";
        QTest::newRow("three pieces") << "split";
        QTest::newRow("two messages in one write") << "merged";
        QTest::newRow("lower-case header") << "lowercase";
        QTest::newRow("header without length, then a good frame") << "badHeader";
        QTest::newRow("length over the limit, then a good frame") << "hugeLength";
    }

    // Framing over a real pipe, with the reads the server's writes give.
    void frames()
    {
        QFETCH(QString, frames);
        // A bad frame must come in a read of its own (the whole buffer is
        // dropped): the server writes the good frame only once the gate
        // exists, and the gate is made after the client has read.
        const QString gate = serverDir->filePath(QStringLiteral("gate"));
        QJsonObject script;
        script.insert("completions",
                      QJsonArray{QJsonObject{{"frames", frames},
                                             {"gate", gate},
                                             {"result", QJsonArray{QJsonObject{{"label", "alpha"}},
                                                                   QJsonObject{{"label", "beta"}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(client.initialized, 10000);
        // Made only after initialization, so the read that brought the answer to initialize is not
        // counted. In the bad-frame rows the first read it sees is therefore one caused by the
        // completion.
        QSignalSpy reads(client.process, &QProcess::readyReadStandardOutput);
        std::optional<Items> received;
        client.requestCompletion(QString(), 0, 0, [&](Items items) { received = items; });
        if (frames == QLatin1String("badHeader") || frames == QLatin1String("hugeLength")) {
            QTRY_VERIFY_WITH_TIMEOUT(!reads.isEmpty(), 10000);
            QVERIFY(!received.has_value());
            // The bad frame must be gone from the buffer before the good one arrives; bytes left
            // over would be read as part of the next header.
            QVERIFY(client.reader.buffered().isEmpty());
        }
        // Opening for writing creates the empty file, and its existence is all that matters. The
        // temporary QFile closes it again at the end of the statement.
        QFile(gate).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        QCOMPARE(received->size(), 2);
        QCOMPARE(received->at(1).label, QStringLiteral("beta"));
        QVERIFY(client.reader.buffered().isEmpty());
    }

    // Each row gives the chunks as they arrive, the bodies that must come out in order, and the
    // number of bytes still buffered at the end. A leftOver of 0 means consumed or dropped; a
    // larger one means the reader is still waiting.
    void readerLimits_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("bodies");
        QTest::addColumn<qsizetype>("leftOver");

        // This body is 50 bytes long and its header block 22, so one good frame takes 72 bytes.
        const QByteArray goodBody = R"({"jsonrpc":"2.0","id":7,"result":[{"label":"x1"}]})";
        const QByteArray good = framed(goodBody);
        QList<QByteArray> bytewise;
        for (char c : good)
            bytewise.append(QByteArray(1, c));
        QTest::newRow("byte by byte") << bytewise << QList<QByteArray>{goodBody} << qsizetype(0);
        // The first length, 3, is overruled by the second, which is also written in lower case.
        // Had 3 been used, the body would be cut after three bytes.
        QTest::newRow("other headers and the last length wins")
            << QList<QByteArray>{"Content-Type: x\r\nContent-Length: 3\r\ncontent-length: "
                                 + QByteArray::number(goodBody.size()) + "\r\n\r\n" + goodBody}
            << QList<QByteArray>{goodBody} << qsizetype(0);
        // The good frame comes as a chunk of its own and so survives. In the next row it shares
        // the chunk with the bad header and is lost with it, because the buffer is dropped as a
        // whole.
        QTest::newRow("negative length drops the buffer")
            << QList<QByteArray>{"Content-Length: -5\r\n\r\n{}", good}
            << QList<QByteArray>{goodBody} << qsizetype(0);
        // 16 MiB is 16 * 1024 * 1024 = 16777216 bytes, so this length is one byte over the limit,
        // and the row after it sits exactly on the limit and is still accepted.
        QTest::newRow("length above 16 MiB drops the buffer")
            << QList<QByteArray>{"Content-Length: 16777217\r\n\r\n" + good} << QList<QByteArray>{}
            << qsizetype(0);
        QTest::newRow("length of exactly 16 MiB waits for the body")
            << QList<QByteArray>{"Content-Length: 16777216\r\n\r\n{"} << QList<QByteArray>{}
            << qsizetype(QByteArray("Content-Length: 16777216\r\n\r\n{").size());
        // The reader only cuts frames and does not look at the JSON. Bodies that are no object are
        // sorted out later by the client, as clientSkipsBodiesThatAreNoObject() checks.
        QTest::newRow("array body comes out as it is")
            << QList<QByteArray>{framed("[1,2]") + good} << QList<QByteArray>{"[1,2]", goodBody}
            << qsizetype(0);
        QTest::newRow("broken body comes out as it is")
            << QList<QByteArray>{framed("{\"id\":"), good}
            << QList<QByteArray>{"{\"id\":", goodBody} << qsizetype(0);
        // "Content-Length: 10\r\n" has 20 bytes and "X: " has 3, which gives the 23 added to 60 *
        // 1024. The sum of 61463 stays below 65536, so the reader goes on waiting for the blank
        // line.
        QTest::newRow("a header block without end is kept up to 64 KiB")
            << QList<QByteArray>{"Content-Length: 10\r\nX: " + QByteArray(60 * 1024, 'a')}
            << QList<QByteArray>{} << qsizetype(60 * 1024 + 23);
        // With the three bytes of "X: " the block is 65539 bytes, just over 65536, and is dropped;
        // the good frame in the next chunk then starts on an empty buffer.
        QTest::newRow("a header block without end is dropped beyond 64 KiB")
            << QList<QByteArray>{"X: " + QByteArray(64 * 1024, 'a'), good}
            << QList<QByteArray>{goodBody} << qsizetype(0);
        // A length declared too long: the next header inside the body shows
        // the frame can never be whole; reading goes on at that header.
        QTest::newRow("length too long, next frame in the same read")
            << QList<QByteArray>{"Content-Length: 16000000\r\n\r\n{\"id\":3}" + good + good}
            << QList<QByteArray>{goodBody, goodBody} << qsizetype(0);
        // The 8 bytes of the short body plus one good frame of 72 never add up to the declared
        // 900, so waiting would hang. The new header is also split after "Content-L", so the
        // reader has to recognise it once the rest has arrived.
        QTest::newRow("length too long, next frame in a later read, header cut")
            << QList<QByteArray>{"Content-Length: 900\r\n\r\n{\"id\":3}", good.left(9),
                                 good.mid(9)}
            << QList<QByteArray>{goodBody} << qsizetype(0);
        // The counterpart to the two rows above: here the declared length is right and the body
        // complete, so text that resembles a header inside it must not make the reader cut the
        // body.
        QTest::newRow("a pretty body with a header-like key is whole")
            << QList<QByteArray>{framed("{\r\n\"content-length: 5\": 1\r\n}")}
            << QList<QByteArray>{"{\r\n\"content-length: 5\": 1\r\n}"} << qsizetype(0);
    }

    // The framing alone, on bytes.
    void readerLimits()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, bodies);
        QFETCH(qsizetype, leftOver);
        LspFrameReader reader;
        QList<QByteArray> received;
        for (const QByteArray& chunk : chunks) {
            reader.append(chunk);
            // One chunk can complete several frames or none, so next() is called until it returns
            // nothing before the next chunk is added.
            while (std::optional<QByteArray> body = reader.next())
                received.append(*body);
        }
        QCOMPARE(received, bodies);
        QCOMPARE(reader.buffered().size(), leftOver);
    }

    // Bodies that are no JSON object are dropped; the message after them
    // still reaches the client.
    void clientSkipsBodiesThatAreNoObject()
    {
        // No document is set, so there is no process; receive() takes the bytes as if they had
        // come from a server.
        LspClient client;
        std::optional<Items> received;
        armCompletion(client, &received);
        client.receive(framed("[1,2]") + framed("{\"id\":"));
        QVERIFY(!received.has_value());
        client.receive(framed(R"({"jsonrpc":"2.0","id":7,"result":[{"label":"x1"}]})"));
        QVERIFY(received.has_value());
        QCOMPARE(received->first().label, QStringLiteral("x1"));
    }

    // An expected item is written as one string in the order given beside the column. An item with
    // only a label shows the defaults: "a1|a1||1|0|" has the label as insert text, no detail, kind
    // 1, no snippet and no filter text.
    void itemMapping_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QStringList>("expected");   // label|insertText|detail|kind|snippet|filterText

        QTest::newRow("array") << QByteArray(R"([{"label":"a1"}])")
                               << QStringList{"a1|a1||1|0|"};
        QTest::newRow("object with items") << QByteArray(R"({"isIncomplete":false,"items":[{"label":"a1"}]})")
                                           << QStringList{"a1|a1||1|0|"};
        QTest::newRow("null") << QByteArray("null") << QStringList{};
        QTest::newRow("textEdit beats insertText")
            << QByteArray(R"([{"label":"f","insertText":"g","textEdit":{"newText":"h","range":{}}}])")
            << QStringList{"f|h||1|0|"};
        // The raw string uses the delimiter j because the text contains a closing parenthesis
        // followed by a quote, which would end a plain R"( literal too early. The filterText row
        // needs it for the same reason.
        QTest::newRow("insertText and snippet")
            << QByteArray(R"j([{"label":"f","insertText":"f($1)","insertTextFormat":2,"kind":3}])j")
            << QStringList{"f|f($1)||3|1|"};
        // The kind is the string "x" here, not a number, and falls back to 1 like a missing one.
        QTest::newRow("detail from labelDetails")
            << QByteArray(R"([{"label":"f","labelDetails":{"description":"int"},"kind":"x"}])")
            << QStringList{"f|f|int|1|0|"};
        QTest::newRow("detail wins over labelDetails")
            << QByteArray(R"([{"label":"f","detail":"d","labelDetails":{"description":"int"}}])")
            << QStringList{"f|f|d|1|0|"};
        QTest::newRow("filterText")
            << QByteArray(R"j([{"label":" push_back(x)","filterText":"push_back"}])j")
            << QStringList{" push_back(x)| push_back(x)||1|0|push_back"};
        // An item needs a label that is not empty to be kept. The second item has an insertText
        // but no label and is dropped too; the items after a dropped one are still read.
        QTest::newRow("empty and missing labels dropped")
            << QByteArray(R"([{"label":""},{"insertText":"x"},{"label":"k"}])")
            << QStringList{"k|k||1|0|"};
    }

    void itemMapping()
    {
        QFETCH(QByteArray, result);
        QFETCH(QStringList, expected);
        // The result is wrapped into a full answer, so the row passes through the same message
        // parser as real traffic.
        const LspMessage message =
            parseLspMessage(R"({"jsonrpc":"2.0","id":7,"result":)" + result + "}");
        QVERIFY(message.valid);
        // The parser may already have turned the result into items; if not, they are made from the
        // result in the parsed object. Either way must give the same list.
        const Items received = message.hasItems
                                   ? message.items
                                   : completionsFromResult(message.object.value("result"),
                                                           LspClient::maximumItems);
        // The snippet flag becomes 0 or 1 through QString::number. Joining the fields into one
        // string makes a failure show the whole item.
        QStringList actual;
        for (const LspCompletion& item : received) {
            actual.append(QStringList{item.label, item.insertText, item.detail,
                                      QString::number(item.kind), QString::number(item.snippet),
                                      item.filterText}
                              .join('|'));
        }
        QCOMPARE(actual, expected);
    }

    // The id is raw JSON text, so that forms such as 7.0 or "7" in quotes reach the parser exactly
    // as written. 7.0 is accepted because JSON does not separate integers from other numbers.
    void onlyIssuedIdsAnswer_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<bool>("answers");
        QTest::newRow("the request's id") << QByteArray("7") << true;
        QTest::newRow("the same id written as 7.0") << QByteArray("7.0") << true;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("fraction") << QByteArray("7.5") << false;
        QTest::newRow("string") << QByteArray("\"7\"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("negative") << QByteArray("-7") << false;
        QTest::newRow("not issued yet") << QByteArray("8") << false;
        // 4294967303 is 2^32 + 7: cut down to 32 bits it would become 7 and wrongly match, so the
        // range must be checked before the conversion.
        QTest::newRow("far beyond int") << QByteArray("4294967303") << false;
    }

    // Only an integer id the client gave out answers a request.
    void onlyIssuedIdsAnswer()
    {
        QFETCH(QByteArray, id);
        QFETCH(bool, answers);
        LspClient client;
        std::optional<Items> received;
        armCompletion(client, &received);
        client.receive(framed(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":[{"label":"x1"}]})"));
        QCOMPARE(received.has_value(), answers);
    }

    // Before initialization nothing is outstanding: a stray answer with id 0
    // or a fraction is not taken for the parked completion.
    void strayAnswerBeforeInitialization()
    {
        LspClient client;
        std::optional<Items> received;
        // No server was started, so the request stays parked and no id has been given out for it.
        client.requestCompletion(QStringLiteral("x"), 0, 0, [&](Items items) { received = items; });
        QVERIFY(client.completionDeferred);
        client.receive(framed(R"({"jsonrpc":"2.0","id":0,"result":[{"label":"stray"}]})"));
        // 0.5 would turn into 0 if it were simply cut to an integer, so the fraction has to be
        // refused before any comparison.
        client.receive(framed(R"({"jsonrpc":"2.0","id":0.5,"result":[{"label":"stray"}]})"));
        // This has the form of an answer to initialize, but no initialize was sent, so the client
        // must not count itself as initialized.
        client.receive(framed(R"({"jsonrpc":"2.0","id":0,"result":{"capabilities":{}}})"));
        QVERIFY(!received.has_value());
        QVERIFY(!client.initialized);
        // The parked request must survive the stray messages, so that it can still go out later.
        QVERIFY(client.completionCallback);
    }

    // A server that answers initialize twice gets "initialized" and the
    // document once.
    void initializeHandledOnce()
    {
        QJsonObject script;
        script.insert("initialize", QJsonObject{{"twice", true}});
        script.insert("completions",
                      QJsonArray{QJsonObject{{"result", QJsonArray{QJsonObject{{"label", "alpha"}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QStringLiteral("text"));
        std::optional<Items> received;
        client.requestCompletion(QStringLiteral("text"), 0, 1, [&](Items items) { received = items; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        // The duplicate was read before the completion answer.
        QCOMPARE(methods(), (QStringList{"initialize", "initialized", "textDocument/didOpen",
                                         "textDocument/completion"}));
    }

    // A server that stops reading: the client stops it once the waiting
    // bytes pass the limit, tells why, and starts a fresh server at the next
    // request.
    void stalledServerIsReplaced()
    {
        const QString marker = serverDir->filePath(QStringLiteral("stalled"));
        QJsonObject script;
        // The stall must happen only once: the first server has to stop reading, while the one
        // started later must answer. The marker's path lies in the row's own directory, so it
        // starts out absent.
        script.insert("initialize", QJsonObject{{"stallOnce", marker}});
        script.insert("completions",
                      QJsonArray{QJsonObject{{"result", QJsonArray{QJsonObject{{"label", "alpha"}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        // Lowered so that a few texts are enough to pass it.
        client.sendQueueLimit = 256 * 1024;
        QStringList problems;
        client.problemHandler = [&](const QString& text) { problems.append(text); };
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(client.initialized, 10000);
        // The flood begins only once the marker is there; before that the server might still be
        // reading and drain the queue.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
        QProcess* stalled = client.process;
        // Taken now because the client gives up this process during the loop, and the pid is
        // needed afterwards to see whether it has ended.
        const qint64 pid = stalled->processId();
        int calls = 0;
        for (int i = 0; i < 40 && client.process; ++i) {
            // Neighbouring texts use different letters, so each request brings a changed text of
            // 100 KiB to send. Forty of them make about 4 MB, far more than the limit, and the
            // loop ends as soon as the client has let go of the process.
            const QString text = QString(100 * 1024, QLatin1Char('a' + i % 26));
            client.requestCompletion(text, 0, 0, [&](Items) { ++calls; });
            // The queue may pass 256 KiB by the message that goes over the limit, but not grow on:
            // one more text of 100 KiB still fits below 512 KiB.
            QCOMPARE(client.process == nullptr || client.process->bytesToWrite() <= 512 * 1024,
                     true);
        }
        QVERIFY(client.process == nullptr);
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().contains(QStringLiteral("pylsp")), qPrintable(problems.first()));
        // Signal 0 sends nothing and only checks that the process exists; -1 means it is gone. The
        // check is repeated because the end may come a little after the client has dropped the
        // process.
        QTRY_COMPARE_WITH_TIMEOUT(::kill(pid_t(pid), 0), -1, 5000);
        // The requests of the stopped server are dropped without an answer, not answered with an
        // empty list.
        QCOMPARE(calls, 0);

        std::optional<Items> received;
        client.requestCompletion(QStringLiteral("fresh"), 0, 1,
                                 [&](Items items) { received = items; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        QCOMPARE(received->first().label, QStringLiteral("alpha"));
        // Both servers write to the same log, so two initialize messages prove a second start. The
        // last didOpen must hold the text of the new request, not one from the flood.
        QCOMPARE(clientMessages("initialize").size(), 2);
        QCOMPARE(clientMessages("textDocument/didOpen").last().value("params").toObject()
                     .value("textDocument").toObject().value("text").toString(),
                 QStringLiteral("fresh"));
    }

    // A server that ends: the user is told, with the last line it wrote to
    // standard error.
    void serverExitIsReported()
    {
        QJsonObject script;
        script.insert("initialize",
                      QJsonObject{{"exit", QJsonObject{{"stderr", "starting\nfatal: index broken\n"},
                                                       {"code", 3}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        QStringList problems;
        client.problemHandler = [&](const QString& text) { problems.append(text); };
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, 10000);
        QVERIFY2(problems.first().contains(QStringLiteral("pylsp")), qPrintable(problems.first()));
        // Only the last line goes into the message, and the newline after it does not count as an
        // empty last line. The kept tail still holds both lines.
        QVERIFY2(problems.first().endsWith(QStringLiteral(": fatal: index broken")),
                 qPrintable(problems.first()));
        QVERIFY(client.stderrTail.contains("starting\nfatal: index broken"));
    }

    // The standard error kept is the last few KiB.
    void stderrTailIsBounded()
    {
        LspClient client;
        // 100 lines of 101 bytes make 10100 bytes, more than is kept. The letter changes from line
        // to line, so the check below can tell that the oldest bytes were dropped: the last line
        // has 99 % 26 = 21, the letter v.
        for (int i = 0; i < 100; ++i)
            client.keepStderr(QByteArray(100, char('a' + i % 26)) + '\n');
        QCOMPARE(client.stderrTail.size(), LspClient::stderrTailBytes);
        QVERIFY(client.stderrTail.endsWith(QByteArray(100, char('a' + 99 % 26)) + '\n'));
    }

    // The two rows get past the size limit in different ways: by many small items, where the item
    // limit applies as well, and by a single item of 4 MiB.
    void largeAnswers_data()
    {
        QTest::addColumn<int>("labelBytes");
        QTest::addColumn<int>("itemCount");
        QTest::newRow("many items") << 16 << 60000;
        QTest::newRow("one huge label") << 4 * 1024 * 1024 << 1;
    }

    // A large answer is parsed off the GUI thread; a small message after it
    // waits for it, so the order stays.
    void largeAnswers()
    {
        QFETCH(int, labelBytes);
        QFETCH(int, itemCount);
        QByteArray items;
        for (int i = 0; i < itemCount; ++i) {
            if (i)
                items += ',';
            items += "{\"label\":\"" + QByteArray(labelBytes, 'w') + QByteArray::number(i) + "\"}";
        }
        const QByteArray large = framed(R"({"jsonrpc":"2.0","id":6,"result":[)" + items + "]}");
        // Guards the test itself: below this size the answer would be parsed at once and the
        // background path would not be tested.
        QVERIFY(large.size() > LspClient::backgroundParseBytes);

        LspClient client;
        std::optional<Items> received;
        armCompletion(client, &received);
        // The large answer has id 6, so the client is set to wait for that one instead of the 7
        // from armCompletion().
        client.completionRequestId = 6;
        // The stale small answer (id 5) must not be handled before the large one.
        client.receive(large + framed(R"({"jsonrpc":"2.0","id":5,"result":[]})"));
        // receive() must return before the large answer has been handled; the result comes only
        // once the event loop runs in the wait below.
        QVERIFY(!received.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 20000);
        QCOMPARE(received->size(), qMin(itemCount, LspClient::maximumItems));
        // The item's number is appended to the label, and the first one is 0, which adds one byte.
        QCOMPARE(received->first().label.size(), labelBytes + 1);
        // The small message was queued behind the large one, so the queue must be empty and the
        // parse flag cleared once both are done.
        QTRY_VERIFY(client.pendingBodies.isEmpty() && !client.parsing);
    }

    // A parse still running when the server is replaced is not delivered to
    // the new one's request.
    void largeAnswerOfOldServerIsDropped()
    {
        LspClient client;
        std::optional<Items> received;
        armCompletion(client, &received);
        // The label alone is as large as the threshold, so with the JSON around it the body is
        // sure to be parsed in the background.
        const QByteArray label(LspClient::backgroundParseBytes, 'w');
        client.receive(framed("{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":[{\"label\":\"" + label + "\"}]}"));
        QVERIFY(client.parsing);
        // With no language there is no new server, but the call still has to break the link to the
        // old one.
        client.setDocument(QString(), QString(), QString());
        // The same id 7 is awaited again on purpose: the ids match, so only the knowledge that the
        // parse belongs to an earlier server can keep its result out.
        armCompletion(client, &received);
        // Gives the running parse time to finish and report back, so the checks below see its end
        // and not just a state in which it has yet to arrive.
        QTest::qWait(300);
        QVERIFY(!received.has_value());
        QVERIFY(!client.parsing);
    }

    void errorAnswerGivesEmptyList()
    {
        LspClient client;
        std::optional<Items> received;
        armCompletion(client, &received);
        // 6 was given out but is no longer awaited, so its answer is ignored and the request for 7
        // stays open.
        client.receive(framed(R"({"jsonrpc":"2.0","id":6,"result":[{"label":"old"}]})"));
        QVERIFY(!received.has_value());
        // An error still ends the request: the callback runs with an empty list, so the caller is
        // not left waiting.
        client.receive(framed(R"({"jsonrpc":"2.0","id":7,"error":{"code":1,"message":"no"}})"));
        QVERIFY(received.has_value());
        QVERIFY(received->isEmpty());
    }

    void itemLimit()
    {
        QJsonObject script;
        script.insert("completions", QJsonArray{QJsonObject{{"generateItems", 250}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        std::optional<Items> received;
        client.requestCompletion(QString(), 0, 0, [&](Items items) { received = items; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        // Of the 250 items the first 200 are kept. Counting starts at 0, so the last one is
        // item199.
        QCOMPARE(received->size(), 200);
        QCOMPARE(received->last().label, QStringLiteral("item199"));
    }

    // A configuration request must be answered with one entry per item asked for, here three
    // nulls; the progress request gets a single null.
    void serverRequests_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QJsonValue>("expectedResult");
        QTest::newRow("configuration with three items")
            << QJsonObject{{"method", "workspace/configuration"},
                           {"params", QJsonObject{{"items", QJsonArray{QJsonObject{}, QJsonObject{},
                                                                       QJsonObject{}}}}}}
            << QJsonValue(QJsonArray{QJsonValue::Null, QJsonValue::Null, QJsonValue::Null});
        QTest::newRow("progress token") << QJsonObject{{"method", "window/workDoneProgress/create"},
                                                       {"params", QJsonObject{{"token", "t"}}}}
                                        << QJsonValue(QJsonValue::Null);
    }

    // The server asks something with the very id of the pending completion:
    // it gets its answer and the completion still comes through.
    void serverRequests()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QJsonValue, expectedResult);
        QJsonObject script;
        script.insert("completions",
                      QJsonArray{QJsonObject{{"requestFirst", request},
                                             {"result", QJsonArray{QJsonObject{{"label", "alpha"}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        std::optional<Items> received;
        client.requestCompletion(QString(), 0, 0, [&](Items items) { received = items; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        QCOMPARE(received->size(), 1);

        // Ids of client and server are counted separately in JSON-RPC, so equal numbers are legal.
        // What tells a request from an answer is the method, and the client must look at that
        // before it compares ids.
        const QList<QJsonObject> log = readLog();
        const QJsonObject completion = clientMessages("textDocument/completion").first();
        const QJsonObject answer = log.last();
        QVERIFY(!answer.contains("method"));
        QCOMPARE(answer.value("id"), completion.value("id"));
        QCOMPARE(answer.value("result"), expectedResult);
        // JSON-RPC requires the result key in a successful answer even when its value is null.
        QVERIFY(answer.contains("result"));
    }

    void notificationsGetNoAnswer()
    {
        installServer({"pylsp"});
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(client.initialized, 10000);
        // No id, so this is a notification and must stay unanswered. The next message has an id
        // and is a request, which gets a null result.
        client.receive(framed(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{}})"));
        client.receive(framed(R"({"jsonrpc":"2.0","id":3,"method":"client/registerCapability","params":{}})"));
        // The server may still be logging what the client sent at start-up;
        // only answers count. An answer to the notification would have been
        // written before the one to the request, so it would be in the log
        // by the time that one is.
        QTRY_VERIFY_WITH_TIMEOUT(!clientAnswers().isEmpty(), 10000);
        const QList<QJsonObject> answers = clientAnswers();
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first().value("id").toInt(), 3);
        QVERIFY(answers.first().contains("result"));
        QVERIFY(answers.first().value("result").isNull());
    }

    // Every start gets its own process; the old one's end cannot touch the
    // request made for the new one.
    void restartUsesFreshProcess()
    {
        QJsonObject script;
        script.insert("completions",
                      QJsonArray{QJsonObject{{"result", QJsonArray{QJsonObject{{"label", "alpha"}}}}}});
        installServer({"pylsp"}, script);
        LspClient client;
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(client.initialized, 10000);
        QProcess* first = client.process;
        // The language is the same, yet setDocument still replaces the process and starts over
        // with an uninitialized client.
        client.setDocument(QStringLiteral("Python"), QString(), QStringLiteral("second"));
        QVERIFY(client.process != first);
        QVERIFY(!client.initialized);
        std::optional<Items> received;
        client.requestCompletion(QStringLiteral("second"), 0, 0,
                                 [&](Items items) { received = items; });
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 10000);
        QCOMPARE(clientMessages("initialize").size(), 2);
        // Request ids keep rising across servers.
        QVERIFY(clientMessages("initialize").at(1).value("id").toInt()
                > clientMessages("initialize").at(0).value("id").toInt());
    }

    void failedStartDropsCallback()
    {
        installServer({"pylsp"});
        // The link has to go first: opening it for writing would follow it and overwrite the
        // helper program itself.
        QFile::remove(serverDir->filePath("pylsp"));
        QFile broken(serverDir->filePath("pylsp"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a program");
        broken.close();
        // The execute bit makes the file count as a program in the PATH search, so the failure
        // comes from the start and not from the lookup.
        broken.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        LspClient client;
        QStringList problems;
        client.problemHandler = [&](const QString& text) { problems.append(text); };
        client.setDocument(QStringLiteral("Python"), QString(), QString());
        bool called = false;
        client.requestCompletion(QString(), 0, 0, [&](Items) { called = true; });
        // The request is given up without calling back, and the reason reaches the user through
        // the problem handler instead, once. The expected text is Italian, so a change to the
        // wording has to be made here too.
        QTRY_VERIFY_WITH_TIMEOUT(!client.completionCallback, 10000);
        QVERIFY(!called);
        QTRY_COMPARE_WITH_TIMEOUT(problems.size(), 1, 10000);
        QVERIFY2(problems.first().startsWith(QStringLiteral("Impossibile avviare il server di "
                                                            "linguaggio pylsp")),
                 qPrintable(problems.first()));
    }

    void destructionKillsServer()
    {
        installServer({"pylsp"});
        auto client = std::make_unique<LspClient>();
        client->setDocument(QStringLiteral("Python"), QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(client->initialized, 10000);
        // Read before the client is destroyed, since the process object goes with it.
        const qint64 pid = client->process->processId();
        QVERIFY(pid > 0);
        client.reset();
        // Checked at once and without a wait: an ended child still answers signal 0 until its
        // parent has collected it, so the destructor must both stop the server and wait for its
        // end.
        QCOMPARE(::kill(pid_t(pid), 0), -1);
        // The server is ended without the LSP shutdown and exit messages, so the destructor does
        // not depend on it still reading.
        QVERIFY(!methods().contains("shutdown"));
        QVERIFY(!methods().contains("exit"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after the
// class definition, or the program would not link.
CORVALA_TEST_MAIN(TestLspClient)
#include "tst_lspclient.moc"
