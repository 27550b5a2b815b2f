/*
 * Checks how audio labels in a text are tied to recordings through a JSON index: numbering, lookup
 * at the caret, resolving, writing, migration of old links and copying on save-as. Tests plant an
 * index, a recording or an obstacle in a fresh temporary folder, call the free functions and read
 * the result back from disk. The index lies beside the document or, when that fails, under the
 * application data folder; the helpers work out both paths apart from the tested code, so a
 * changed layout makes tests fail. Failing writes are provoked with files in place of folders and
 * with full disks.
 */
#include "audio/audiolinks.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Index = QMap<QString, QString>;

// Serves both to plant an index and to state the expected one. Comparing objects leaves key order
// and white space out of the result.
QJsonObject toJson(const Index& index)
{
    QJsonObject object;
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Makes the missing parent folders first. The result of mkpath() is not looked at, because without
// the folder open() fails and the function returns false; a short write returns false too.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so a before and after comparison also
// holds when there was no index at all.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that doesn't parse, or whose top level is not an object, gives an empty object, which then
// differs from any expected index with entries.
QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QString localIndex(const QString& documentPath)
{
    const QFileInfo info(documentPath);
    return info.absolutePath() + QStringLiteral("/recording/") + info.fileName() + QStringLiteral(".links.json");
}

// The hash is taken over the UTF-8 bytes of the absolute path, so documents of the same name in
// different folders get different files.
QString fallbackIndex(const QString& documentPath)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recording/index/")
        + QString::fromLatin1(
               QCryptographicHash::hash(QFileInfo(documentPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256)
                   .toHex())
        + QStringLiteral(".json");
}

// Makes a folder impossible to create by putting a regular file in its place.
void blockFolder(const QString& folder)
{
    // The path may be missing, or be a folder with content; both end as a regular file, with its
    // parents made if needed. Unlike removed write permission, this also stops a process running
    // as root.
    QDir(folder).removeRecursively();
    writeFile(folder, "not a folder");
}

// Entries of a folder, hidden ones included, but the full-disk filler.
QStringList entries(const QString& folder)
{
    // Hidden entries are listed so that a temporary file left by a failed write shows up, whatever
    // its name.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// How many times the file `name` was put in place inside the watched folder:
// an atomic write links its temporary file in as a new file, or renames it
// over the old one.
int renamesOnto(int watch, const QByteArray& name)
{
    int count = 0;
    // The kernel fills the buffer with inotify_event records that are read in place through a cast
    // pointer, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        // The descriptor has to be non-blocking: once the queue is empty read() returns -1 and the
        // count is complete. With a blocking one the loop would wait here for another event.
        if (n <= 0)
            return count;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The name is padded with NULs up to len, so it is compared as a C string and not by
            // length. Events on other names, such as those of temporary files, are not counted.
            if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0 && name == event->name)
                ++count;
            // Records vary in length: the fixed header is followed by len bytes of name, and the
            // next record starts after both.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// The older form of link, which holds its target in the text. This one is relative to the
// document's folder, while legacyB has an absolute file URL; migration turns both into numbered
// labels.
const QString legacyA = QStringLiteral("[Audio: prima](recording/a.wav)");
const QString numbersExhausted = QStringLiteral(
    "Impossibile aggiungere una registrazione: i numeri delle registrazioni di questo documento sono esauriti.");
const QString legacyB = QStringLiteral("[Audio: seconda](file:///tmp/b.wav)");

} // namespace

class TestAudioLinks : public QObject
{
    Q_OBJECT

private:
    // A pointer, so that init() can replace the folder for each row. Destroying the object deletes
    // the folder and what is in it.
    std::unique_ptr<QTemporaryDir> dir;
    QString doc;   // a document in the temporary folder

    // The folder that holds the fallback indexes. Unlike the temporary folder it is the same for
    // all rows, so it has to be emptied between them.
    QString appDataRecording() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recording");
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        doc = dir->filePath(QStringLiteral("notes.txt"));
        // Both removals are needed: blockFolder() may have left a regular file at this path, which
        // removeRecursively() doesn't remove, and QFile::remove() doesn't remove a folder.
        QDir(appDataRecording()).removeRecursively();
        QFile::remove(appDataRecording());
    }
    void cleanup()
    {
        QFile::remove(appDataRecording());
        QDir(appDataRecording()).removeRecursively();
        dir.reset();
    }

    // The result is one more than the largest of three values: the highest label, the highest
    // index key and the count of legacy links. Labels 3 and 7 with two links give 8, not 10; four
    // links without labels give 5.
    void nextRecordingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Index>("index");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QString() << Index() << 1;
        QTest::newRow("labels 3 and 7, two legacy links")
            << "[Registrazione_3] x " + legacyA + " [Registrazione_7] " + legacyB << Index() << 8;
        QTest::newRow("four legacy links") << legacyA + legacyB + legacyA + legacyB << Index() << 5;
        QTest::newRow("zero and leading zero are no labels")
            << QStringLiteral("[Registrazione_0] [Registrazione_07]") << Index() << 1;
        // A number that doesn't fit an int is skipped rather than cut off or treated as an error,
        // so label 2 decides and the result is 3.
        QTest::newRow("label overflowing an int") << QStringLiteral("[Registrazione_99999999999] [Registrazione_2]")
                                                   << Index() << 3;
        QTest::newRow("label at INT_MAX is ignored") << QStringLiteral("[Registrazione_2147483647] [Registrazione_4]")
                                                      << Index() << 5;
        // 2147483646 is the highest number handed out. One label higher and the function refuses,
        // as numbersRunOut() checks.
        QTest::newRow("last usable number") << QStringLiteral("[Registrazione_2147483645]") << Index()
                                             << 2147483646;
        // The key "x" is no number and is passed over; 9 is above label 2, so the result is 10.
        QTest::newRow("index keys above the labels")
            << QStringLiteral("[Registrazione_2]") << Index{{"9", "recording/n.wav"}, {"x", "recording/y.wav"}} << 10;
        QTest::newRow("labels above the index keys")
            << QStringLiteral("[Registrazione_12]") << Index{{"9", "recording/n.wav"}} << 13;
    }
    void nextRecordingNumber()
    {
        QFETCH(QString, text);
        QFETCH(Index, index);
        QFETCH(int, expected);
        // An empty map means that no index file exists, not that an empty one is written.
        if (!index.isEmpty())
            QVERIFY(writeFile(localIndex(doc), QJsonDocument(toJson(index)).toJson()));
        // The slot has the same name and would hide the tested function, so the global one is
        // named with the leading colons.
        QCOMPARE(::nextRecordingNumber(doc, text), expected);
    }

    // The next number would be INT_MAX, which the index ignores: no number is
    // handed out (it would be handed out twice), and the refusal says why.
    void numbersRunOut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Index>("index");
        QTest::newRow("label below INT_MAX") << QStringLiteral("[Registrazione_2147483646]") << Index();
        QTest::newRow("index key below INT_MAX")
            << QStringLiteral("[Registrazione_3]") << Index{{"2147483646", "recording/last.wav"}};
    }
    void numbersRunOut()
    {
        QFETCH(QString, text);
        QFETCH(Index, index);
        if (!index.isEmpty())
            QVERIFY(writeFile(localIndex(doc), QJsonDocument(toJson(index)).toJson()));
        QString error;
        // 0 is the sign of refusal, which can't be mistaken for a number as labels start at 1.
        QCOMPARE(::nextRecordingNumber(doc, text, &error), 0);
        QCOMPARE(error, numbersExhausted);
        // The error pointer is optional; without it the refusal shows only in the 0.
        QCOMPARE(::nextRecordingNumber(doc, text), 0);

        // Migration has no number left for a legacy link either.
        const QByteArray indexBefore = readFile(localIndex(doc));
        QString migrated = text + legacyA;
        // Cleared so that the message compared below must come from the migration and not from the
        // call before.
        error.clear();
        QVERIFY(!migrateLegacyAudioLinks(doc, &migrated, &error));
        QCOMPARE(error, numbersExhausted);
        // A refused migration changes neither the text nor the index. A label without its index
        // entry would lose the link's target.
        QCOMPARE(migrated, text + legacyA);
        QCOMPARE(readFile(localIndex(doc)), indexBefore);
    }

    void targetsUnderTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // The label starts at 2 and is 18 characters long, so it ends at 20. A caret at either
        // edge still touches it; 1 and 21 are outside.
        const QString label = QStringLiteral("ab[Registrazione_12]cd");
        QTest::newRow("before the label") << label << 1 << QString();
        QTest::newRow("at the opening bracket") << label << 2 << "recording-id:12";
        QTest::newRow("inside") << label << 10 << "recording-id:12";
        QTest::newRow("just after the closing bracket") << label << 20 << "recording-id:12";
        QTest::newRow("one past") << label << 21 << QString();
        QTest::newRow("legacy link") << "x " + legacyA << 5 << "recording/a.wav";
        QTest::newRow("legacy file link end") << legacyB << int(legacyB.size()) << "file:///tmp/b.wav";
        // The label is 17 characters long, so position 17 is both its end and the start of the
        // link, and the label is chosen.
        QTest::newRow("label wins where both touch") << "[Registrazione_1]" + legacyA << 17 << "recording-id:1";
        QTest::newRow("legacy link without .wav is none") << QStringLiteral("[Audio: x](recording/a.mp3)") << 3
                                                           << QString();
    }
    void targetsUnderTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QCOMPARE(audioTargetAt(text, position), expected);
    }

    void nearestTarget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        // The label ends 5 characters before the caret, the link starts 5 after.
        const QString tie = "[Registrazione_4]" + QString(10, QLatin1Char(' ')) + legacyA;
        // The label ends at 17 and the link starts at 27, so 22 is 5 from both and the link is
        // chosen. This is the reverse of audioTargetAt(), where the label wins. One step to either
        // side decides by distance: 4 against 6.
        QTest::newRow("tie goes to the legacy link") << tie << 22 << "recording/a.wav";
        QTest::newRow("label closer") << tie << 21 << "recording-id:4";
        QTest::newRow("link closer") << tie << 23 << "recording/a.wav";
        // The first label ends at 17 and the second starts at 23, so the caret at 20 is 3 from
        // both and the earlier one is taken.
        QTest::newRow("earlier of two equal labels")
            << QStringLiteral("[Registrazione_1]      [Registrazione_2]") << 20 << "recording-id:1";
        QTest::newRow("nothing") << QStringLiteral("plain text") << 3 << QString();
    }
    void nearestTarget()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QCOMPARE(nearestAudioTarget(text, position), expected);
    }

    void relativeFiles()
    {
        // The list holds bare names in order of first appearance. The file URL is left out, the
        // second a.wav is dropped as a duplicate, and A.wav counts as another file because case
        // matters.
        const QString text = legacyA + legacyB + QStringLiteral("[Audio: z](recording/c.wav) ") + legacyA
            + QStringLiteral("[Audio: A](recording/A.wav)");
        QCOMPARE(relativeAudioFiles(text),
                 QStringList({QStringLiteral("a.wav"), QStringLiteral("c.wav"), QStringLiteral("A.wav")}));
        QVERIFY(relativeAudioFiles(QStringLiteral("[Registrazione_1]")).isEmpty());
    }

    void resolveTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QString>("expected");   // "%dir" stands for the document's folder
        QTest::newRow("recording file") << "recording/a.wav" << true << "%dir/recording/a.wav";
        // What follows "recording/" has to be one plain file name. Empty names, either kind of
        // slash, "." and ".." give an empty result, so the path can't leave the recording folder.
        QTest::newRow("empty name") << "recording/" << true << QString();
        QTest::newRow("slash in name") << "recording/x/y.wav" << true << QString();
        QTest::newRow("backslash in name") << "recording/x\\y.wav" << true << QString();
        QTest::newRow("dot") << "recording/." << true << QString();
        QTest::newRow("dot dot") << "recording/.." << true << QString();
        QTest::newRow("no document") << "recording/a.wav" << false << QString();
        QTest::newRow("id zero") << "recording-id:0" << true << QString();
        QTest::newRow("id letters") << "recording-id:abc" << true << QString();
        QTest::newRow("id negative") << "recording-id:-2" << true << QString();
        // Resolving only works out the path and doesn't check that the file exists.
        QTest::newRow("id in index, file missing") << "recording-id:2" << true << "%dir/recording/b.wav";
        // An index entry that points to another id is not followed, so entries pointing at each
        // other can't make a loop.
        QTest::newRow("id chained to id") << "recording-id:3" << true << QString();
        QTest::newRow("id absent") << "recording-id:8" << true << QString();
        QTest::newRow("id to file url") << "recording-id:5" << true << "/tmp/five.wav";
        QTest::newRow("file url") << "file:///tmp/x.wav" << true << "/tmp/x.wav";
        QTest::newRow("http url") << "http://127.0.0.1/x.wav" << true << QString();
        QTest::newRow("plain word") << "nothing" << true << QString();
    }
    void resolveTarget()
    {
        QFETCH(QString, target);
        QFETCH(bool, withDocument);
        QFETCH(QString, expected);
        const Index index{{"2", "recording/b.wav"}, {"3", "recording-id:2"}, {"5", "file:///tmp/five.wav"}};
        QVERIFY(writeFile(localIndex(doc), QJsonDocument(toJson(index)).toJson()));
        // The placeholder is filled in here because Qt Test calls the data function before init(),
        // when this row's temporary folder doesn't exist yet.
        expected.replace(QStringLiteral("%dir"), dir->path());
        QCOMPARE(resolveAudioTarget(withDocument ? doc : QString(), target), expected);
    }

    void registerWritesLocalIndex()
    {
        QString error;
        QVERIFY(registerRecordingLink(doc, 1, QStringLiteral("recording/one.wav"), &error));
        // The second call has to read the index back and keep entry 1. It also shows that numbers
        // may have gaps and that the error pointer may be null.
        QVERIFY(registerRecordingLink(doc, 4, QStringLiteral("file:///tmp/four.wav"), nullptr));
        QVERIFY(error.isEmpty());
        const QByteArray bytes = readFile(localIndex(doc));
        // The raw bytes are checked because the comparison of parsed objects can't see
        // indentation.
        QVERIFY(bytes.contains("\n    \"1\": \"recording/one.wav\"")); // indented JSON
        QCOMPARE(readJson(localIndex(doc)), toJson({{"1", "recording/one.wav"}, {"4", "file:///tmp/four.wav"}}));
        // With the local write successful no fallback may appear, since it would take precedence
        // on the next read.
        QVERIFY(!QFile::exists(fallbackIndex(doc)));
        QCOMPARE(resolveAudioTarget(doc, QStringLiteral("recording-id:1")), dir->path() + "/recording/one.wav");
    }

    // These are refused before anything is written. The error stays empty, unlike after a failed
    // save, so a caller can't rely on a message for each false.
    void registerRefusals_data()
    {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("target");
        QTest::newRow("no document") << false << 1 << "recording/a.wav";
        QTest::newRow("number zero") << true << 0 << "recording/a.wav";
        QTest::newRow("negative number") << true << -1 << "recording/a.wav";
        QTest::newRow("unresolvable target") << true << 1 << "recording/../a.wav";
        // An index entry has to name a file. An id is refused here for the same reason that
        // resolving doesn't follow one.
        QTest::newRow("id target") << true << 1 << "recording-id:1";
    }
    void registerRefusals()
    {
        QFETCH(bool, withDocument);
        QFETCH(int, number);
        QFETCH(QString, target);
        QString error;
        QVERIFY(!registerRecordingLink(withDocument ? doc : QString(), number, target, &error));
        QVERIFY(error.isEmpty());
        QVERIFY(!QFile::exists(localIndex(doc)));
    }

    // A document whose folder cannot take the index keeps it under the
    // application data folder, in a file named after its absolute path.
    void fallbackWhenLocalFolderIsBlocked()
    {
        blockFolder(dir->filePath(QStringLiteral("recording")));
        // A second document in the same folder, to show that the shared fallback folder keeps
        // their indexes apart.
        const QString other = dir->filePath(QStringLiteral("other.txt"));
        QString error;
        QVERIFY(registerRecordingLink(doc, 2, QStringLiteral("file:///tmp/two.wav"), &error));
        QVERIFY(registerRecordingLink(other, 1, QStringLiteral("file:///tmp/one.wav"), &error));
        QVERIFY(error.isEmpty());
        QVERIFY(fallbackIndex(doc) != fallbackIndex(other));
        QCOMPARE(readJson(fallbackIndex(doc)), toJson({{"2", "file:///tmp/two.wav"}}));
        QCOMPARE(readJson(fallbackIndex(other)), toJson({{"1", "file:///tmp/one.wav"}}));
        QCOMPARE(resolveAudioTarget(doc, QStringLiteral("recording-id:2")), QStringLiteral("/tmp/two.wav"));
        // Numbering reads the fallback index as well: its highest key is 2 and the text has no
        // labels, so 3 is next.
        QCOMPARE(::nextRecordingNumber(doc, QString()), 3);
    }

    // With both indexes present the fallback is read alone, not merged: number 1 resolves to
    // fallback.wav. The next write that succeeds beside the document starts from those entries, so
    // local.wav is gone afterwards and number 3 is carried over.
    void fallbackWinsUntilNextLocalWrite()
    {
        QVERIFY(writeFile(localIndex(doc), QJsonDocument(toJson({{"1", "recording/local.wav"}})).toJson()));
        QVERIFY(writeFile(fallbackIndex(doc),
                          QJsonDocument(toJson({{"1", "recording/fallback.wav"}, {"3", "recording/three.wav"}}))
                              .toJson()));
        QCOMPARE(resolveAudioTarget(doc, QStringLiteral("recording-id:1")), dir->path() + "/recording/fallback.wav");
        QVERIFY(registerRecordingLink(doc, 4, QStringLiteral("recording/four.wav"), nullptr));
        // The fallback has to go after the local write. Left in place it would still win and hide
        // the new entry 4.
        QVERIFY(!QFile::exists(fallbackIndex(doc)));
        QCOMPARE(readJson(localIndex(doc)), toJson({{"1", "recording/fallback.wav"},
                                                    {"3", "recording/three.wav"},
                                                    {"4", "recording/four.wav"}}));
    }

    void unreadableIndexesCountAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"1\": ");
        QTest::newRow("array") << QByteArray("[\"recording/a.wav\"]");
        // Valid JSON padded with spaces between the entry and the closing brace, so that its size
        // alone makes it unreadable.
        QTest::newRow("over 16 MiB") << QByteArray("{\"1\": \"recording/a.wav\"") + QByteArray(16 * 1024 * 1024, ' ')
                                            + QByteArray("}");
    }
    void unreadableIndexesCountAsAbsent()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(localIndex(doc), content));
        QCOMPARE(resolveAudioTarget(doc, QStringLiteral("recording-id:1")), QString());
        // The local one is used when the fallback is unreadable.
        QVERIFY(writeFile(fallbackIndex(doc), content));
        // The local file gets good content while the fallback stays unreadable, so an unreadable
        // fallback must not hide the local index.
        QVERIFY(writeFile(localIndex(doc), "{\"1\": \"recording/a.wav\"}"));
        QCOMPARE(resolveAudioTarget(doc, QStringLiteral("recording-id:1")), dir->path() + "/recording/a.wav");
    }

    // A named pipe where the index belongs (a folder shared by someone else)
    // is no index; reading must not wait for a writer.
    void pipeInPlaceOfTheIndexIsIgnored()
    {
        const QString pipe = localIndex(doc);
        QVERIFY(QDir().mkpath(QFileInfo(pipe).absolutePath()));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        std::atomic<bool> done{false};
        // A start value that resolving can't return, so the empty result checked at the end must
        // have been set by the reader.
        QString resolved = QStringLiteral("unset");
        // Opening a pipe for reading normally waits for a writer, so the call runs in a thread of
        // its own and the test can go on if it hangs.
        std::thread reader([&] {
            resolved = resolveAudioTarget(doc, QStringLiteral("recording-id:1"));
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 2000)
            QThread::msleep(10);
        // Taken before the reader is released below. Afterwards done would be true in either case
        // and the wait could no longer be told.
        const bool waited = !done;
        if (waited) {
            // Let the blocked reader go: give the pipe a writer, then an end.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            // A non-blocking open for writing fails when nobody has the pipe open for reading, and
            // then there is nobody to release.
            if (fd >= 0) {
                const QByteArray json("{\"1\": \"recording/from-pipe.wav\"}");
                (void)!::write(fd, json.constData(), size_t(json.size()));
                ::close(fd);
            }
        }
        // Joined before the first check, because a failed check returns from the function and
        // destroying a thread that is still joinable ends the program.
        reader.join();
        QVERIFY2(!waited, "reading the index waited on a named pipe");
        QCOMPARE(resolved, QString());
        // The pipe is passed over here too, so only label 2 counts.
        QCOMPARE(::nextRecordingNumber(doc, QStringLiteral("[Registrazione_2]")), 3);
    }

    void nothingWritableIsReported()
    {
        blockFolder(dir->filePath(QStringLiteral("recording")));
        // The second place is blocked as well, so the fallback can't rescue the write and the
        // failure reaches the caller.
        blockFolder(appDataRecording());
        QString error;
        QVERIFY(!registerRecordingLink(doc, 1, QStringLiteral("file:///tmp/a.wav"), &error));
        QCOMPARE(error, QStringLiteral("Impossibile salvare l'indice delle registrazioni per ") + doc);

        QString text = QStringLiteral("see ") + legacyA;
        const QString before = text;
        error.clear();
        QVERIFY(!migrateLegacyAudioLinks(doc, &text, &error));
        // The text may change only once the index is stored; otherwise the labels would point to
        // nothing and the old targets would be lost.
        QCOMPARE(text, before);
        QVERIFY(error.startsWith(QStringLiteral("Impossibile salvare")));
    }

    // A full disk never empties the index: the old one stays byte for byte
    // and the caller hears of the failure.
    void fullDiskKeepsTheIndex_data()
    {
        corvala::test::addFullDiskRows(0, 16);
    }
    void fullDiskKeepsTheIndex()
    {
        CORVALA_FULL_DISK_OF_ROW(disk);
        const QString document = disk.path() + QStringLiteral("/notes.txt");
        // Written while there is still room, so that there is an old index to lose.
        QVERIFY(registerRecordingLink(document, 1, QStringLiteral("recording/a.wav"), nullptr));
        const QByteArray before = readFile(localIndex(document));
        QVERIFY(before.contains("recording/a.wav"));
        // Without this the index could go to the application data folder, and registering would
        // succeed despite the full disk.
        blockFolder(appDataRecording());

        QVERIFY(disk.fill());
        QString error;
        // The result is kept rather than checked at once, so the disk is released before a failed
        // check can leave the function.
        const bool registered = registerRecordingLink(document, 2, QStringLiteral("recording/b.wav"), &error);
        disk.release();
        QVERIFY(!registered);
        QCOMPARE(error, QStringLiteral("Impossibile salvare l'indice delle registrazioni per ") + document);
        QCOMPARE(readFile(localIndex(document)), before);
        // The index has to be the only entry, so a temporary file left by the failed write is
        // caught as well.
        QCOMPARE(entries(disk.path() + QStringLiteral("/recording")),
                 QStringList{QFileInfo(localIndex(document)).fileName()});
    }

    // A recording copied on save-as onto a full disk leaves no partial file
    // that a later save would take for a finished copy.
    void copyOntoAFullDiskLeavesNothingBehind_data()
    {
        corvala::test::addFullDiskRows(8192, 8192);
    }
    void copyOntoAFullDiskLeavesNothingBehind()
    {
        CORVALA_FULL_DISK_OF_ROW(disk);
        const QString source = dir->filePath(QStringLiteral("recording/r1.wav"));
        QVERIFY(writeFile(source, QByteArray(64 * 1024, 'w')));
        QVERIFY(registerRecordingLink(doc, 1, QStringLiteral("recording/r1.wav"), nullptr));
        const QString newDoc = disk.path() + QStringLiteral("/copy.txt");
        // Made while there is room, so that the failure comes from copying the file and not from
        // creating its folder.
        QVERIFY(QDir().mkpath(disk.path() + QStringLiteral("/recording")));

        QVERIFY(disk.fill());
        QString error;
        const bool copied = copyRecordingLinks(doc, newDoc, QStringLiteral("[Registrazione_1]"), &error);
        disk.release();
        QVERIFY(!copied);
        // The message names the file that couldn't be copied, not the new document.
        QCOMPARE(error, QStringLiteral("Impossibile copiare ") + source);
        // Empty means no part of the recording and no index either: the new document gets no entry
        // for a copy that failed.
        QCOMPARE(entries(disk.path() + QStringLiteral("/recording")), QStringList());
    }

    void migration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Index>("existing");
        QTest::addColumn<QString>("migrated");
        QTest::addColumn<Index>("index");
        // Numbers start above the highest label or index key, and the legacy links themselves
        // don't count here: a single link becomes 1, although nextRecordingNumber() would give 2
        // for the same text.
        QTest::newRow("one link, no labels") << "Prima " + legacyA + " dopo." << Index()
                                             << "Prima [Registrazione_1] dopo." << Index{{"1", "recording/a.wav"}};
        // The links are numbered in text order, following label 2, and what stands between them
        // stays as it was.
        QTest::newRow("after the labels")
            << "[Registrazione_2] " + legacyA + legacyB << Index()
            << "[Registrazione_2] [Registrazione_3][Registrazione_4]"
            << Index{{"3", "recording/a.wav"}, {"4", "file:///tmp/b.wav"}};
        QTest::newRow("above the index keys") << legacyA << Index{{"5", "recording/old.wav"}} << "[Registrazione_6]"
                                              << Index{{"5", "recording/old.wav"}, {"6", "recording/a.wav"}};
        QTest::newRow("overflowing label counts as none")
            << "[Registrazione_99999999999]" + legacyA << Index() << "[Registrazione_99999999999][Registrazione_1]"
            << Index{{"1", "recording/a.wav"}};
        // Success with nothing to do: the text stays the same and no index file is made.
        QTest::newRow("no legacy link") << QStringLiteral("[Registrazione_1] testo") << Index()
                                        << QStringLiteral("[Registrazione_1] testo") << Index();
    }
    void migration()
    {
        QFETCH(QString, text);
        QFETCH(Index, existing);
        QFETCH(QString, migrated);
        QFETCH(Index, index);
        if (!existing.isEmpty())
            QVERIFY(writeFile(localIndex(doc), QJsonDocument(toJson(existing)).toJson()));
        QString error;
        QVERIFY(migrateLegacyAudioLinks(doc, &text, &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(text, migrated);
        if (index.isEmpty())
            QVERIFY(!QFile::exists(localIndex(doc)));
        else
            QCOMPARE(readJson(localIndex(doc)), toJson(index));
    }

    // Opening a document with many legacy links writes its index once.
    void migrationWritesTheIndexOnce()
    {
        QString text;
        for (int i = 1; i <= 800; ++i)
            text += QStringLiteral("[Audio: n%1](recording/r%1.wav) ").arg(i);
        // The folder must exist before inotify can watch it, and having it ready keeps its
        // creation out of the watch.
        QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("recording"))));
        // Non-blocking, as renamesOnto() relies on read() failing once the events are used up.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir->filePath(QStringLiteral("recording"))).constData(),
                                    IN_CREATE | IN_MOVED_TO)
                >= 0);
        QString error;
        const bool migrated = migrateLegacyAudioLinks(doc, &text, &error);
        const int writes = renamesOnto(watch, QFileInfo(localIndex(doc)).fileName().toUtf8());
        ::close(watch);
        QVERIFY(migrated);
        // One for all 800 links. Storing the index after each link would count 800 here.
        QCOMPARE(writes, 1);
        const QJsonObject index = readJson(localIndex(doc));
        QCOMPARE(index.size(), 800);
        // The last link got the last number, so the order of the text holds over the whole run and
        // no number was skipped or used twice.
        QCOMPARE(index.value(QStringLiteral("800")).toString(), QStringLiteral("recording/r800.wav"));
        QVERIFY(text.startsWith(QStringLiteral("[Registrazione_1] [Registrazione_2] ")));
        QVERIFY(text.endsWith(QStringLiteral("[Registrazione_800] ")));
    }

    void migrationRefusals()
    {
        QString text = legacyA;
        // A null text and an empty document path are both refused, with a null error pointer
        // accepted in either case.
        QVERIFY(!migrateLegacyAudioLinks(doc, nullptr, nullptr));
        QVERIFY(!migrateLegacyAudioLinks(QString(), &text, nullptr));
        QCOMPARE(text, legacyA);
    }

    // Save-as into another folder copies the recordings that the labels use,
    // never overwrites one already there, and carries file URLs unchanged.
    void copyIntoAnotherFolder()
    {
        QVERIFY(writeFile(dir->filePath(QStringLiteral("recording/r1.wav")), "one"));
        QVERIFY(writeFile(dir->filePath(QStringLiteral("recording/r2.wav")), "two"));
        QVERIFY(writeFile(dir->filePath(QStringLiteral("recording/r3.wav")), "three"));
        QVERIFY(registerRecordingLink(doc, 1, QStringLiteral("recording/r1.wav"), nullptr));
        QVERIFY(registerRecordingLink(doc, 2, QStringLiteral("recording/r2.wav"), nullptr));
        QVERIFY(registerRecordingLink(doc, 3, QStringLiteral("recording/r3.wav"), nullptr));
        QVERIFY(registerRecordingLink(doc, 4, QStringLiteral("file:///tmp/four.wav"), nullptr));
        // An entry whose file was never there. Saving must still succeed and carry the entry,
        // although there is nothing to copy.
        QVERIFY(registerRecordingLink(doc, 5, QStringLiteral("recording/gone.wav"), nullptr));
        const QString newDoc = dir->filePath(QStringLiteral("copy/notes2.txt"));
        // A file of the same name with other content, which tells afterwards whether the copy
        // replaced it.
        QVERIFY(writeFile(dir->filePath(QStringLiteral("copy/recording/r2.wav")), "kept"));

        // Number 3 is left out though the index has it, and 9 is used though the index lacks it.
        // Neither may reach the new index, and 9 is no error.
        const QString text = QStringLiteral("[Registrazione_1] [Registrazione_2] [Registrazione_4] "
                                            "[Registrazione_5] [Registrazione_9]");
        QString error;
        QVERIFY(copyRecordingLinks(doc, newDoc, text, &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(readFile(dir->filePath(QStringLiteral("copy/recording/r1.wav"))), QByteArray("one"));
        QCOMPARE(readFile(dir->filePath(QStringLiteral("copy/recording/r2.wav"))), QByteArray("kept"));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("copy/recording/r3.wav"))));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("copy/recording/gone.wav"))));
        QCOMPARE(readJson(localIndex(newDoc)), toJson({{"1", "recording/r1.wav"},
                                                       {"2", "recording/r2.wav"},
                                                       {"4", "file:///tmp/four.wav"},
                                                       {"5", "recording/gone.wav"}}));
    }

    void copyIntoSameFolderWritesOnlyTheIndex()
    {
        QVERIFY(writeFile(dir->filePath(QStringLiteral("recording/r1.wav")), "one"));
        QVERIFY(registerRecordingLink(doc, 1, QStringLiteral("recording/r1.wav"), nullptr));
        const QString newDoc = dir->filePath(QStringLiteral("renamed.txt"));
        QVERIFY(copyRecordingLinks(doc, newDoc, QStringLiteral("[Registrazione_1]"), nullptr));
        // The three files are r1.wav and the indexes of the two documents. Source and destination
        // are the same file, so a second copy of the recording would show up here.
        QCOMPARE(QDir(dir->filePath(QStringLiteral("recording"))).entryList(QDir::Files).size(), 3);
        QCOMPARE(readJson(localIndex(newDoc)), toJson({{"1", "recording/r1.wav"}}));
    }

    void copyWithNothingToCarry()
    {
        const QString newDoc = dir->filePath(QStringLiteral("copy/n.txt"));
        // No old index at all.
        QVERIFY(copyRecordingLinks(doc, newDoc, QStringLiteral("[Registrazione_1]"), nullptr));
        // An old index that no label uses.
        QVERIFY(registerRecordingLink(doc, 1, QStringLiteral("file:///tmp/a.wav"), nullptr));
        // Still a success. No empty index is written for the new document, just as in the call
        // before, where there was no old index.
        QVERIFY(copyRecordingLinks(doc, newDoc, QStringLiteral("no labels"), nullptr));
        QVERIFY(!QFile::exists(localIndex(newDoc)));
    }

    void copyFailureNamesTheSource()
    {
        QVERIFY(writeFile(dir->filePath(QStringLiteral("recording/r1.wav")), "one"));
        QVERIFY(registerRecordingLink(doc, 1, QStringLiteral("recording/r1.wav"), nullptr));
        const QString newDoc = dir->filePath(QStringLiteral("copy/notes.txt"));
        // This also makes the folder "copy", so only the recording folder under it can't be
        // created.
        blockFolder(dir->filePath(QStringLiteral("copy/recording")));
        QString error;
        QVERIFY(!copyRecordingLinks(doc, newDoc, QStringLiteral("[Registrazione_1]"), &error));
        QCOMPARE(error, QStringLiteral("Impossibile copiare ") + dir->path() + QStringLiteral("/recording/r1.wav"));
        // The recordings are copied before the index is written, so a failed copy leaves no index
        // even in the fallback place, where one could have been stored.
        QVERIFY(!QFile::exists(fallbackIndex(newDoc)));
    }
};

CORVALA_TEST_MAIN(TestAudioLinks)
#include "tst_audiolinks.moc"
