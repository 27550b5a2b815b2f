// A stand-in language server for the protocol tests. It speaks the
// Content-Length framing on standard input and output, logs every message it
// receives (one compact JSON object per line) and answers from a script.
//
// The script is "fakelsp.json" in the folder of the path it was started
// under (the tests link it there under a real server's name):
//   "log": file that receives {"argv": [...]} and then every message
//   "initialize": {"result": <value>} or {"error": true}, "delayMs": n,
//       "twice": true (the answer is sent two times), "stallOnce": a file
//       path (when it does not exist yet: make it and never read again),
//       "exit": {"stderr": text, "code": n} (write text to standard error,
//       then end with that code)
//   "completions": a list of answers to successive completion requests (the
//       last one repeats): {"result": <value>, "generateItems": n,
//       "delayMs": n, "error": true, "frames": "split" | "merged" |
//       "lowercase" | "badHeader" | "hugeLength",
//       "requestFirst": {"method": ..., "params": ...} sent first with the
//       completion's own id; its answer is read before the completion is
//       answered, "gate": a file whose appearance the answer waits for (with
//       "badHeader" and "hugeLength": the good frame after the bad one)}

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

QFile logFile;

void logLine(const QJsonObject& object)
{
    if (!logFile.isOpen())
        return;
    logFile.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n");
    logFile.flush();
}

// Reads one framed message; false at the end of the input.
bool readMessage(QJsonObject* message)
{
    long length = -1;
    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n')
            line.push_back(char(c));
        if (c == EOF)
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        if (line.rfind("Content-Length:", 0) == 0)
            length = std::strtol(line.c_str() + 15, nullptr, 10);
    }
    if (length < 0)
        return false;
    QByteArray body(length, '\0');
    if (std::fread(body.data(), 1, size_t(length), stdin) != size_t(length))
        return false;
    *message = QJsonDocument::fromJson(body).object();
    return true;
}

void writeRaw(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QByteArray frame(const QJsonObject& message, const char* headerName = "Content-Length")
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    return QByteArray(headerName) + ": " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Waits until `path` exists (at most 20 s); without a path, sleeps `fallbackMs`.
void waitForGate(const QString& path, int fallbackMs)
{
    if (path.isEmpty()) {
        QThread::msleep(fallbackMs);
        return;
    }
    for (int i = 0; i < 4000 && !QFile::exists(path); ++i)
        QThread::msleep(5);
}

void sendFramed(const QJsonObject& message, const QString& mode, const QString& gate = QString())
{
    if (mode == QLatin1String("split")) {
        const QByteArray bytes = frame(message);
        const qsizetype third = bytes.size() / 3;
        // Cut inside the header and inside the body.
        writeRaw(bytes.left(8));
        QThread::msleep(60);
        writeRaw(bytes.mid(8, third));
        QThread::msleep(60);
        writeRaw(bytes.mid(8 + third));
    } else if (mode == QLatin1String("merged")) {
        const QJsonObject notice{{"jsonrpc", "2.0"},
                                 {"method", "window/logMessage"},
                                 {"params", QJsonObject{{"type", 3}, {"message", "ready"}}}};
        writeRaw(frame(notice) + frame(message));
    } else if (mode == QLatin1String("lowercase")) {
        writeRaw(frame(message, "content-length"));
    } else if (mode == QLatin1String("badHeader")) {
        writeRaw("X-Nothing: 1\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":[]}");
        waitForGate(gate, 250);
        writeRaw(frame(message));
    } else if (mode == QLatin1String("hugeLength")) {
        writeRaw("Content-Length: 16777217\r\n\r\n{}");
        waitForGate(gate, 250);
        writeRaw(frame(message));
    } else {
        writeRaw(frame(message));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    QFile scriptFile(folder + QStringLiteral("/fakelsp.json"));
    QJsonObject script;
    if (scriptFile.open(QIODevice::ReadOnly))
        script = QJsonDocument::fromJson(scriptFile.readAll()).object();
    const QString logPath = script.value(QStringLiteral("log")).toString();
    if (!logPath.isEmpty()) {
        logFile.setFileName(logPath);
        logFile.open(QIODevice::Append);
    }
    QJsonArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    logLine(QJsonObject{{"argv", arguments}});

    const QJsonArray completions = script.value(QStringLiteral("completions")).toArray();
    int completionCount = 0;
    QJsonObject message;
    while (readMessage(&message)) {
        logLine(message);
        const QString method = message.value(QStringLiteral("method")).toString();
        const QJsonValue id = message.value(QStringLiteral("id"));
        if (method == QLatin1String("initialize")) {
            const QJsonObject answer = script.value(QStringLiteral("initialize")).toObject();
            QThread::msleep(answer.value(QStringLiteral("delayMs")).toInt());
            QJsonObject reply{{"jsonrpc", "2.0"}, {"id", id}};
            if (answer.value(QStringLiteral("error")).toBool()) {
                reply.insert("error", QJsonObject{{"code", -32603}, {"message", "refused"}});
            } else {
                reply.insert("result",
                             answer.contains(QStringLiteral("result"))
                                 ? answer.value(QStringLiteral("result"))
                                 : QJsonValue(QJsonObject{
                                     {"capabilities", QJsonObject{{"textDocumentSync", 1}}}}));
            }
            sendFramed(reply, QString());
            if (answer.value(QStringLiteral("twice")).toBool())
                sendFramed(reply, QString());
            const QString stall = answer.value(QStringLiteral("stallOnce")).toString();
            if (!stall.isEmpty() && !QFile::exists(stall)) {
                QFile marker(stall);
                marker.open(QIODevice::WriteOnly);
                marker.close();
                for (;;)
                    QThread::msleep(1000);
            }
            if (answer.contains(QStringLiteral("exit"))) {
                const QJsonObject exit = answer.value(QStringLiteral("exit")).toObject();
                const QByteArray text = exit.value(QStringLiteral("stderr")).toString().toUtf8();
                std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
                std::fflush(stderr);
                return exit.value(QStringLiteral("code")).toInt();
            }
        } else if (method == QLatin1String("textDocument/completion")) {
            const QJsonObject answer =
                completions.isEmpty()
                    ? QJsonObject()
                    : completions.at(qMin<qsizetype>(completionCount, completions.size() - 1))
                          .toObject();
            ++completionCount;
            if (answer.contains(QStringLiteral("requestFirst"))) {
                QJsonObject request = answer.value(QStringLiteral("requestFirst")).toObject();
                request.insert("jsonrpc", "2.0");
                request.insert("id", id);
                sendFramed(request, QString());
                QJsonObject reply;
                if (readMessage(&reply))
                    logLine(reply);
            }
            const QString frames = answer.value(QStringLiteral("frames")).toString();
            const QString gate = answer.value(QStringLiteral("gate")).toString();
            const bool gateBetweenFrames =
                frames == QLatin1String("badHeader") || frames == QLatin1String("hugeLength");
            if (!gate.isEmpty() && !gateBetweenFrames)
                waitForGate(gate, 0);
            QThread::msleep(answer.value(QStringLiteral("delayMs")).toInt());
            QJsonObject reply{{"jsonrpc", "2.0"}, {"id", id}};
            if (answer.value(QStringLiteral("error")).toBool()) {
                reply.insert("error", QJsonObject{{"code", -32603}, {"message", "failed"}});
            } else if (answer.contains(QStringLiteral("generateItems"))) {
                QJsonArray items;
                const int count = answer.value(QStringLiteral("generateItems")).toInt();
                for (int i = 0; i < count; ++i)
                    items.append(QJsonObject{{"label", QStringLiteral("item%1").arg(i)}});
                reply.insert("result", items);
            } else {
                reply.insert("result", answer.value(QStringLiteral("result")));
            }
            sendFramed(reply, frames, gateBetweenFrames ? gate : QString());
        }
    }
    return 0;
}
