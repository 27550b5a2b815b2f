// Drive file operations against the loopback stand-in: listing, downloading
// into the cache folder and uploading (create, then update).

#include "tests/cloud/cloudtestsupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>

using cloudtest::fileKey;
using cloudtest::settingsString;

// Drives the Google Drive client through its public calls against an in-process fake server and
// checks what callbacks, signals, settings and the cache folder show afterwards. A test sets the
// fake's file list or queues a canned reply, starts an operation, and lets a helper spin the event
// loop until the outcome arrives as a plain value. The fixture and the temporary folder are shared
// by the whole run, so init() resets the fixture, stores a connected account and empties the cache
// folder before each test row. Limits and time-outs are lowered inside a test before the transfer
// they concern.
Q_DECLARE_METATYPE(FakeGoogleServer::Reply)
Q_DECLARE_METATYPE(QList<FakeGoogleServer::DriveFile>)

namespace {

FakeGoogleServer::DriveFile driveFile(const QString& id, const QString& name, const QByteArray& data,
                                      const QString& mimeType = QStringLiteral("application/octet-stream"))
{
    FakeGoogleServer::DriveFile file;
    file.id = id;
    file.name = name;
    file.data = data;
    file.mimeType = mimeType;
    return file;
}

// A status of 0 is the tables' mark for "queue nothing": the tests check for it before calling
// queueReply(), so such a row gets the fake's own answer.
FakeGoogleServer::Reply canned(int status, const QByteArray& body)
{
    FakeGoogleServer::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// A file that cannot be opened yields a marker text, not an empty array, so a missing file cannot
// pass for an empty one in a comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The boundary the client is expected to try first. One test compares the upload's header and body
// with it byte for byte, another plants it in the data to force a different choice, so it has to
// change together with the client's.
const QByteArray boundary = "pytxjmf_pjlqa_rphvmyaa";

} // namespace

// Files to upload are written into `dir`, which lasts as long as the test object, while downloads
// land in the cache folder. The private helpers turn the client's asynchronous calls into blocking
// ones; the slots ending in _data fill the table for the test of the same name.
class TestGoogleDriveFiles : public QObject
{
    Q_OBJECT

private:
    cloudtest::CloudFixture f;
    QTemporaryDir dir;

    // `called` tells a wait that ran out from an empty listing, since both leave the list and the
    // error empty.
    struct Listing
    {
        bool called = false;
        QList<GoogleDriveFile> files;
        QString error;
    };

    Listing list()
    {
        Listing result;
        int calls = 0;
        f.client->listFiles([&](const QList<GoogleDriveFile>& files, const QString& error) {
            ++calls;
            result.files = files;
            result.error = error;
        });
        // The condition is tested before any waiting, so a callback made from inside listFiles()
        // counts as well. Ten seconds is far above the 300 ms idle time-out some rows set, so the
        // client's own time-out is what ends those.
        result.called = QTest::qWaitFor([&] { return calls > 0; }, 10000);
        // One more turn of the event loop lets a second callback queued right behind the first be
        // counted below.
        QTest::qWait(0);
        // A repeated callback is turned into an error text, so a test that compares the error
        // notices it without a check of its own.
        if (calls > 1)
            result.error = QStringLiteral("callback called %1 times").arg(calls);
        return result;
    }

    // A failed download is expected to give an empty path together with an error, a finished one
    // the path of the cache file and no error.
    struct Download
    {
        bool called = false;
        QString path;
        QString error;
    };

    Download download(const GoogleDriveFile& file)
    {
        Download result;
        int calls = 0;
        // The callback writes into locals of this helper, which blocks until it has run once.
        // Tests that must act in the middle of a transfer therefore call downloadFile()
        // themselves.
        f.client->downloadFile(file, [&](const QString& path, const QString& error) {
            ++calls;
            result.path = path;
            result.error = error;
        });
        result.called = QTest::qWaitFor([&] { return calls > 0; }, 10000);
        if (calls > 1)
            result.error = QStringLiteral("callback called %1 times").arg(calls);
        return result;
    }

    // Uploads and returns the outcome message.
    QString upload(const QString& path)
    {
        // The spy has to exist before uploadFile() is called, because a refusal may be signalled
        // before that call returns.
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        f.client->uploadFile(path);
        // QSignalSpy::wait() only notices emissions that come after it starts, so an outcome
        // already recorded has to be looked for first; otherwise an immediate refusal would cost
        // the full ten seconds and read as "no outcome".
        if (finished.isEmpty() && !finished.wait(10000))
            return QStringLiteral("no outcome");
        // The signal carries a success flag at 0 and the message at 1. The flag is dropped here; a
        // test that needs it spies on the signal itself.
        return finished.first().at(1).toString();
    }

    // Stands for an entry taken from a listing. The size keeps its default, and the tests about
    // sizes and deadlines set it themselves.
    GoogleDriveFile listed(const QString& id, const QString& name)
    {
        GoogleDriveFile file;
        file.id = id;
        file.name = name;
        return file;
    }

    // Builds the path where the client is expected to put its downloads. The tests compare it with
    // the path the callback returns, so both sides have to agree on the folder name.
    static QString cacheFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/GoogleDriveCache");
    }

private slots:
    void initTestCase()
    {
        cloudtest::CloudFixture::setUpProcess();
        // A failure in initTestCase() makes Qt Test skip all the tests, which suits a run with no
        // folder to write its local files into.
        QVERIFY(dir.isValid());
    }

    void init()
    {
        f.reset();
        f.storeConnectedAccount();
        // Several tests compare the complete content of the cache folder, so a file left by an
        // earlier row would make them fail.
        QDir(cacheFolder()).removeRecursively();
    }

    void listsTheDrivesOwnFiles_data()
    {
        QTest::addColumn<QList<FakeGoogleServer::DriveFile>>("stored");
        QTest::addColumn<FakeGoogleServer::Reply>("reply");  // status 0: the stand-in lists `stored`
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("error");

        using DriveFiles = QList<FakeGoogleServer::DriveFile>;
        // An entry that comes without a size still has to be listed; its size is expected to read
        // 0.
        FakeGoogleServer::DriveFile noSize = driveFile(QStringLiteral("id-b"), QStringLiteral("b.cvl"), "bb");
        noSize.sendSize = false;
        const FakeGoogleServer::Reply own = canned(0, QByteArray());
        const QString invalid = QStringLiteral("Google Drive: risposta non valida del server.");

        // Five files are stored and three come back: the two with a vnd.google-apps type are
        // dropped, one from the middle and one from the end, and the rest keep their order. The
        // sizes are the data lengths 10 and 2048, with 0 for the entry sent without one.
        QTest::newRow("native documents left out, order kept")
            << DriveFiles{driveFile(QStringLiteral("id-a"), QStringLiteral("a.txt"), "0123456789"),
                          driveFile(QStringLiteral("id-doc"), QStringLiteral("Piano"), "",
                                    QStringLiteral("application/vnd.google-apps.document")),
                          noSize,
                          driveFile(QStringLiteral("id-c"), QStringLiteral("c.bin"), QByteArray(2048, 'c')),
                          driveFile(QStringLiteral("id-x"), QStringLiteral("Foglio"), "",
                                    QStringLiteral("application/vnd.google-apps.spreadsheet"))}
            << own << QStringList{"a.txt", "b.cvl", "c.bin"} << QList<qint64>{10, 0, 2048} << QString();
        QTest::newRow("only native documents")
            << DriveFiles{driveFile(QStringLiteral("id-doc"), QStringLiteral("Piano"), "",
                                    QStringLiteral("application/vnd.google-apps.document"))}
            << own << QStringList() << QList<qint64>() << QString();
        // An object with no "files" member counts as an empty Drive, not as an error. A member
        // that is present with the wrong type is treated differently, as a later row shows.
        QTest::newRow("empty Drive without the member")
            << DriveFiles{} << canned(200, "{}") << QStringList() << QList<qint64>() << QString();
        // A size that cannot be used costs only the size, not the entry: the number 12, "-5" and
        // "12kb" all become 0. The last one, 99999999999, does not fit in 32 bits and so checks
        // that the value is read as a 64-bit number.
        QTest::newRow("sizes that are not decimal text")
            << DriveFiles{} << canned(200, "{\"files\":[{\"id\":\"a\",\"name\":\"n1\",\"size\":12},"
                                           "{\"id\":\"b\",\"name\":\"n2\",\"size\":\"-5\"},"
                                           "{\"id\":\"c\",\"name\":\"n3\",\"size\":\"12kb\"},"
                                           "{\"id\":\"d\",\"name\":\"n4\",\"size\":\"99999999999\"}]}")
            << QStringList{"n1", "n2", "n3", "n4"} << QList<qint64>{0, 0, 0, 99999999999} << QString();
        // Elements that are not objects, an object without an id and one whose id is a number are
        // left out one by one, and the listing still succeeds with the single usable entry.
        QTest::newRow("entries that cannot be opened")
            << DriveFiles{} << canned(200, "{\"files\":[1,\"x\",null,[],{\"name\":\"no id\"},{\"id\":7},"
                                           "{\"id\":\"ok\",\"name\":\"kept.txt\",\"size\":\"3\"}]}")
            << QStringList{"kept.txt"} << QList<qint64>{3} << QString();
        // The listing reports a fixed text chosen by the HTTP status; the "Backend Error" in the
        // body is not passed on to the user.
        QTest::newRow("server error") << DriveFiles{} << canned(500, "{\"error\":{\"message\":\"Backend Error\"}}")
                                      << QStringList() << QList<qint64>()
                                      << "Google Drive: il server ha avuto un problema: riprova più tardi (errore HTTP 500).";
        QTest::newRow("not JSON") << DriveFiles{} << canned(200, "<html>") << QStringList() << QList<qint64>() << invalid;
        QTest::newRow("cut short") << DriveFiles{} << canned(200, "{\"files\":[{\"id\":\"a\"") << QStringList()
                                   << QList<qint64>() << invalid;
        // Unlike an absent member, one of the wrong type makes the whole reply invalid.
        QTest::newRow("files not a list") << DriveFiles{} << canned(200, "{\"files\":{\"id\":\"a\"}}") << QStringList()
                                          << QList<qint64>() << invalid;
        QTest::newRow("a list, not an object") << DriveFiles{} << canned(200, "[{\"id\":\"a\"}]") << QStringList()
                                               << QList<qint64>() << invalid;
        // The body is well-formed JSON with an empty list, padded with 9 << 20 = 9437184 blanks,
        // so its size is the only thing that can make it fail.
        QTest::newRow("oversized") << DriveFiles{}
                                   << canned(200, "{\"files\":[],\"pad\":\"" + QByteArray(9 << 20, ' ') + "\"}")
                                   << QStringList() << QList<qint64>() << "La risposta del server è troppo grande.";
        // The reply is held back for 3000 ms while the test sets the idle time-out to 300 ms, so
        // the client gives up long before the answer comes.
        FakeGoogleServer::Reply slow = canned(200, "{\"files\":[]}");
        slow.delayMs = 3000;
        QTest::newRow("no answer") << DriveFiles{} << slow << QStringList() << QList<qint64>()
                                   << "Il server non risponde.";
    }

    void listsTheDrivesOwnFiles()
    {
        QFETCH(QList<FakeGoogleServer::DriveFile>, stored);
        QFETCH(FakeGoogleServer::Reply, reply);
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, error);

        // The time-out is shortened for the delayed reply alone, so the other rows cannot fail
        // merely because the machine is slow.
        if (reply.delayMs > 0)
            googledrive::timeouts().replyIdleMs = 300;  // the silent server's row
        f.fake->files = stored;
        // With status 0 nothing is queued and the fake builds the listing from `stored`.
        if (reply.status != 0)
            f.fake->queueReply(QStringLiteral("list"), reply);
        const Listing result = list();
        QVERIFY(result.called);
        if (error.startsWith(QLatin1String("network:"))) {
            QVERIFY2(result.error.contains(error.mid(8)), qPrintable(result.error));
        } else {
            QCOMPARE(result.error, error);
        }
        QStringList gotNames;
        QList<qint64> gotSizes;
        // Names and sizes are gathered in the order received, so the two comparisons check the
        // order as well as the values.
        for (const GoogleDriveFile& file : result.files) {
            gotNames << file.name;
            gotSizes << file.size;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotSizes, sizes);
        // Only the first row has files that come from the fake's own listing, so the fixed id and
        // time can be checked here. The time is expected to arrive as the text the server sent.
        if (!result.files.isEmpty() && reply.status == 0) {
            QCOMPARE(result.files.first().id, QStringLiteral("id-a"));
            QCOMPARE(result.files.first().modifiedTime, QStringLiteral("2024-03-05T10:20:30.000Z"));
        }
        // The fake keeps its own list of problems. It has to be empty even when the client's
        // result looks right, and its entries become the failure text.
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
    }

    void downloadsIntoTheCacheFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cacheName");
        // The cache name is the first 12 characters of the id, an underscore and the part of the
        // name after the last slash: "1AbCdEfGhIjK" + "_" + "2024.txt".
        QTest::newRow("name with a folder") << "1AbCdEfGhIjKlMnOpQrStUv" << "report/2024.txt" << "1AbCdEfGhIjK_2024.txt";
        // The id has eight characters, fewer than the 12 that are kept, so it is used whole.
        QTest::newRow("short id used whole") << "ab-_1234" << "nota.cvl" << "ab-_1234_nota.cvl";
        QTest::newRow("empty name") << "0123456789abcdef" << "" << "0123456789ab_Documento";
        // Nothing is left after the last slash, so the same fallback name applies as for an empty
        // one.
        QTest::newRow("name ending in a slash") << "0123456789abcdef" << "cartella/" << "0123456789ab_Documento";
        // The line feed and the NUL are each replaced by an underscore, so no control character
        // reaches the file system.
        QTest::newRow("control characters") << "0123456789abcdef" << QStringLiteral("a\nb") + QChar(0) + "c.txt"
                                            << "0123456789ab_a_b_c.txt";
        // Behind the id prefix, ".." is part of an ordinary file name and no longer means the
        // parent folder, so it is kept as it is.
        QTest::newRow("dots") << "0123456789abcdef" << ".." << "0123456789ab_..";
    }

    void downloadsIntoTheCacheFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, cacheName);

        // The length is given because the data holds a NUL, at which a plain C string would end: 5
        // + 2 + 1 + 7 = 15 bytes. The CR LF has to reach the disk unchanged too.
        const QByteArray data("first\r\n\0version", 15);
        f.fake->files = {driveFile(id, name, data)};
        QSignalSpy started(f.client, &GoogleDriveClient::operationStarted);
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);

        const Download first = download(listed(id, name));
        QVERIFY(first.called);
        QCOMPARE(first.error, QString());
        const QString expectedPath = cacheFolder() + QLatin1Char('/') + cacheName;
        QCOMPARE(first.path, expectedPath);
        QCOMPARE(readFile(expectedPath), data);
        // The folder must hold this one file and nothing else. Hidden files are listed as well, so
        // a temporary file left behind would show.
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{cacheName});
        // The Drive id is remembered under the cache file's path. An upload of a path with a
        // stored id updates that Drive file, so without this entry saving the cached copy would
        // create a second one.
        QCOMPARE(settingsString(fileKey(expectedPath, QStringLiteral("id"))), id);
        QCOMPARE(started.size(), 1);
        // The messages carry the name as Drive gave it, folder part included, and not the cache
        // name.
        QCOMPARE(started.first().first().toString(), QStringLiteral("Download di %1 da Google Drive…").arg(name));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("%1 aperto da Google Drive.").arg(name));

        // Again, after the Drive file changed: the cached copy is replaced.
        f.fake->file(id)->data = "second";
        const Download again = download(listed(id, name));
        QCOMPARE(again.path, expectedPath);
        QCOMPARE(readFile(expectedPath), QByteArray("second"));
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{cacheName});
        QCOMPARE(settingsString(fileKey(expectedPath, QStringLiteral("id"))), id);
    }

    void largeDownloadArrivesWhole()
    {
        FakeGoogleServer::DriveFile big = driveFile(QStringLiteral("bigfile123456"), QStringLiteral("big.bin"), {});
        // 5 MiB and 123 bytes, 5243003 in all: the content arrives over many reads and does not
        // end on a round size, so a lost last piece would show. The expected bytes are generated
        // again for the comparison.
        big.generatedSize = 5 * 1024 * 1024 + 123;
        f.fake->files = {big};
        const Download result = download(listed(big.id, big.name));
        QCOMPARE(result.error, QString());
        QCOMPARE(readFile(result.path), FakeGoogleServer::generatedBytes(0, big.generatedSize));
    }

    void failedDownloadKeepsTheCachedCopy_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<FakeGoogleServer::Reply>("reply");  // status 0: the stand-in's own answer
        QTest::addColumn<QString>("error");                   // "network:" + part of the text
        // Tells whether the second download may reach the server at all. A malformed id has to be
        // refused before any request is made.
        QTest::addColumn<bool>("requested");

        const FakeGoogleServer::Reply own = canned(0, QByteArray());
        const QString badId = QStringLiteral("Google Drive: identificativo del file non valido.");
        FakeGoogleServer::Reply cut = canned(200, "partial");
        cut.cutShort = true;
        FakeGoogleServer::Reply slow = canned(200, "late");
        slow.delayMs = 3000;
        // The fake holds only "cached1", so it answers 404 for this id by itself.
        QTest::newRow("deleted on Drive") << "gone123" << own
                                          << "Google Drive: il file non si trova più su Google Drive (errore HTTP 404)."
                                          << true;
        QTest::newRow("server error") << "cached1" << canned(500, "{\"error\":{\"message\":\"Backend Error\"}}")
                                      << "Google Drive: il server ha avuto un problema: riprova più tardi (errore HTTP 500)."
                                      << true;
        QTest::newRow("connection lost midway")
            << "cached1" << cut << "Google Drive: il server ha chiuso la connessione prima di completare la risposta."
            << true;
        QTest::newRow("no answer") << "cached1" << slow << "Il server non risponde." << true;
        // The id goes into the cache name as well as the address. This one is exactly 12
        // characters long, so the shortened prefix would still hold the whole climbing path.
        QTest::newRow("id climbing out of the cache") << "../../escape" << own << badId << false;
        QTest::newRow("id with a slash") << "a/b" << own << badId << false;
        QTest::newRow("id with a blank") << "a b" << own << badId << false;
        // Placed in the address unchecked, the question mark would start a query and alter the
        // request.
        QTest::newRow("id with a query") << "a?alt=json" << own << badId << false;
        QTest::newRow("empty id") << "" << own << badId << false;
    }

    void failedDownloadKeepsTheCachedCopy()
    {
        QFETCH(QString, id);
        QFETCH(FakeGoogleServer::Reply, reply);
        QFETCH(QString, error);
        QFETCH(bool, requested);

        if (reply.delayMs > 0)
            googledrive::timeouts().replyIdleMs = 300;  // the silent server's row
        // An earlier download of the same Drive file is in the cache.
        f.fake->files = {driveFile(QStringLiteral("cached1"), QStringLiteral("nota.txt"), "good copy")};
        // The good copy has to be fetched before the failing reply is queued, or that reply would
        // answer this download.
        const Download earlier = download(listed(QStringLiteral("cached1"), QStringLiteral("nota.txt")));
        QCOMPARE(earlier.error, QString());
        // Forgets the first download's requests, so that the later check on `requested` sees only
        // those of the second.
        f.fake->requests.clear();
        if (reply.status != 0)
            f.fake->queueReply(QStringLiteral("download"), reply);

        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        const Download result = download(listed(id, QStringLiteral("nota.txt")));
        QVERIFY(result.called);
        QCOMPARE(result.path, QString());
        if (error.startsWith(QLatin1String("network:")))
            QVERIFY2(!result.error.isEmpty() && result.error.contains(error.mid(8)), qPrintable(result.error));
        else
            QCOMPARE(result.error, error);
        // A failed download is reported through its callback alone. operationFinished is left for
        // downloads that succeed and for uploads, so listeners do not hear of the failure twice.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(!f.fake->requests.isEmpty(), requested);
        QCOMPARE(readFile(earlier.path), QByteArray("good copy"));
        // The earlier file is still the only one in the folder, so a failed attempt leaves no
        // partial file beside it.
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(earlier.path).fileName()});
    }

    void downloadStopsBeyondTheListedSize_data()
    {
        // A listed size is itself the limit; the cap for unlisted files applies only when the size
        // is 0. In the first row the cap is 1048576, yet the download has to stop at 10.
        QTest::addColumn<qint64>("listedSize");   // as the listing gave it; 0: none
        QTest::addColumn<QByteArray>("data");     // what the server sends, unless endless
        QTest::addColumn<bool>("endless");
        QTest::addColumn<qint64>("unlistedLimit");
        QTest::addColumn<qint64>("expectedLimit");  // 0: the download succeeds

        const QByteArray ten("0123456789");
        QTest::newRow("endless body, listed at 10 bytes") << qint64(10) << ten << true << qint64(1 << 20) << qint64(10);
        QTest::newRow("endless body, no size listed") << qint64(0) << ten << true << qint64(1 << 20) << qint64(1 << 20);
        QTest::newRow("longer body than listed") << qint64(10) << QByteArray(5000, 'x') << false << qint64(1 << 20)
                                                 << qint64(10);
        // The eleventh byte is already too much. Together with the row for exactly 10 bytes, this
        // fixes the limit as inclusive.
        QTest::newRow("one byte over the listed size") << qint64(10) << ten + "!" << false << qint64(1 << 20) << qint64(10);
        // 3000 bytes against a cap of 2048, with no listed size, so the cap is the figure the
        // message names.
        QTest::newRow("over the cap, no size listed") << qint64(0) << QByteArray(3000, 'y') << false << qint64(2048)
                                                      << qint64(2048);
        QTest::newRow("exactly the listed size") << qint64(10) << ten << false << qint64(1 << 20) << qint64(0);
        QTest::newRow("exactly the cap, no size listed") << qint64(0) << QByteArray(2048, 'z') << false << qint64(2048)
                                                         << qint64(0);
    }

    void downloadStopsBeyondTheListedSize()
    {
        QFETCH(qint64, listedSize);
        QFETCH(QByteArray, data);
        QFETCH(bool, endless);
        QFETCH(qint64, unlistedLimit);
        QFETCH(qint64, expectedLimit);

        // Set before both downloads. The earlier copy is nine bytes long, below both caps used in
        // the table, so it always gets through.
        googledrive::downloadLimits().unlistedBytes = unlistedLimit;
        const QString id = QStringLiteral("sized1234567890");
        f.fake->files = {driveFile(id, QStringLiteral("foto.jpg"), "good copy")};
        const Download earlier = download(listed(id, QStringLiteral("foto.jpg")));
        QCOMPARE(earlier.error, QString());

        // The replacement keeps the id and the name, so it maps to the same cache file as the
        // earlier copy. That is what lets the test see whether the good copy survives.
        FakeGoogleServer::DriveFile served = driveFile(id, QStringLiteral("foto.jpg"), data);
        served.endless = endless;
        f.fake->files = {served};
        GoogleDriveFile file = listed(id, QStringLiteral("foto.jpg"));
        file.size = listedSize;
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        const Download result = download(file);
        QVERIFY(result.called);
        // Rows at exactly the limit must deliver the new data and end here; what follows concerns
        // the rows that are stopped.
        if (expectedLimit == 0) {
            QCOMPARE(result.error, QString());
            QCOMPARE(readFile(result.path), data);
            return;
        }
        // The message names the limit that applied, whether listed size or cap, so the comparison
        // also proves which of the two was used.
        QCOMPARE(result.path, QString());
        QCOMPARE(result.error, QStringLiteral("Google Drive: foto.jpg supera la dimensione attesa (%1 byte); il download "
                                              "è stato interrotto e il file parziale eliminato.")
                                   .arg(expectedLimit));
        QCOMPARE(finished.count(), 0);
        // The earlier copy is whole and no partial file is left beside it.
        QCOMPARE(readFile(earlier.path), QByteArray("good copy"));
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(earlier.path).fileName()});
        // Checked without polling: once the callback has been made, the transfer must already be
        // over. An endless body would otherwise go on arriving in the background.
        QCOMPARE(cloudtest::runningReplies(f.client), 0);
    }

    void incompleteDownloadKeepsTheCachedCopy_data()
    {
        QTest::addColumn<FakeGoogleServer::Reply>("reply");
        QTest::addColumn<qint64>("listedSize");  // 0: none listed
        QTest::addColumn<QString>("error");

        const QByteArray half("01234");
        // Half of ten bytes arrives, hence "5 byte su 10". The text needs a listed size to compare
        // with, so rows without one expect the message about the closed connection.
        const QString shortOfTen = QStringLiteral("Google Drive: il download di foto.jpg si è interrotto a 5 byte su 10; "
                                                  "la copia già scaricata, se c'è, è stata mantenuta.");
        const QString closed =
            QStringLiteral("Google Drive: il server ha chiuso la connessione prima di completare la risposta.");
        // Without an announced length, HTTP treats the closing of the connection as the normal end
        // of the body, so only the listed size can reveal that bytes are absent.
        FakeGoogleServer::Reply noLength = canned(200, half);
        noLength.closeWithoutLength = true;
        // A chunked body ends with a last chunk of size zero. Without it the transfer itself is
        // known to be incomplete, so the same error is expected with and without a listed size.
        FakeGoogleServer::Reply chunked = canned(200, half);
        chunked.chunkedCut = true;
        FakeGoogleServer::Reply announcedMore = canned(200, half);
        announcedMore.cutShort = true;
        QTest::newRow("closed without a length, short of the listed size") << noLength << qint64(10) << shortOfTen;
        QTest::newRow("chunked body without its last chunk") << chunked << qint64(10) << closed;
        QTest::newRow("chunked body without its last chunk, none listed") << chunked << qint64(0) << closed;
        // The HTTP reply is complete and correct in itself, five bytes announced and five sent; it
        // fails only against the listed ten.
        QTest::newRow("honest length, short of the listed size") << canned(200, half) << qint64(10) << shortOfTen;
        QTest::newRow("closed before the announced length, none listed") << announcedMore << qint64(0) << closed;
        // An empty reply to a file listed at ten bytes must not replace the good copy with an
        // empty file.
        QTest::newRow("empty body for a listed file") << canned(200, QByteArray()) << qint64(10)
                                                      << QStringLiteral("Google Drive: il download di foto.jpg si è "
                                                                        "interrotto a 0 byte su 10; la copia già "
                                                                        "scaricata, se c'è, è stata mantenuta.");
    }

    void incompleteDownloadKeepsTheCachedCopy()
    {
        QFETCH(FakeGoogleServer::Reply, reply);
        QFETCH(qint64, listedSize);
        QFETCH(QString, error);

        const QString id = QStringLiteral("partial12345678");
        f.fake->files = {driveFile(id, QStringLiteral("foto.jpg"), "0123456789")};
        GoogleDriveFile file = listed(id, QStringLiteral("foto.jpg"));
        // The first download is listed at its true length, ten bytes, and succeeds. Only
        // afterwards is the failing reply queued and the size changed to the row's value.
        file.size = 10;
        const Download earlier = download(file);
        QCOMPARE(earlier.error, QString());

        f.fake->queueReply(QStringLiteral("download"), reply);
        file.size = listedSize;
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        const Download result = download(file);
        QVERIFY(result.called);
        QCOMPARE(result.path, QString());
        QCOMPARE(result.error, error);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(readFile(earlier.path), QByteArray("0123456789"));
        // The three filters together also show hidden and special entries, so no leftover of the
        // broken transfer can escape the comparison.
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(earlier.path).fileName()});
    }

    void tricklingDownloadEndsByItsDeadline_data()
    {
        QTest::addColumn<int>("bytes");
        // The time allowed is expected to grow with the listed size. At 40 ms a byte, 1000 bytes
        // need about 40 seconds, far more than the 300 ms base plus the moment that 1 MiB a second
        // grants them.
        QTest::addColumn<qint64>("bytesPerSecond");  // the slowest speed still waited for
        QTest::addColumn<bool>("completes");

        // A byte every 40 ms keeps the idle time-out from ever firing.
        QTest::newRow("slower than the slowest speed waited for") << 1000 << qint64(1 << 20) << false;
        // Eight bytes take about 320 ms, already more than the 300 ms base, so the row passes only
        // if the size adds time: at one byte a second that is eight seconds more.
        QTest::newRow("slow but within its deadline") << 8 << qint64(1) << true;
    }

    void tricklingDownloadEndsByItsDeadline()
    {
        QFETCH(int, bytes);
        QFETCH(qint64, bytesPerSecond);
        QFETCH(bool, completes);

        // Both values are set before the first download as well; its nine bytes are sent at once
        // and do not come near the deadline.
        googledrive::timeouts().downloadBaseMs = 300;
        googledrive::timeouts().downloadMinBytesPerSecond = bytesPerSecond;
        const QString id = QStringLiteral("trickle1234567");
        const QByteArray data(bytes, 't');
        f.fake->files = {driveFile(id, QStringLiteral("lento.bin"), "good copy")};
        const Download earlier = download(listed(id, QStringLiteral("lento.bin")));
        QCOMPARE(earlier.error, QString());

        FakeGoogleServer::Reply trickle = canned(200, data);
        trickle.trickleMs = 40;
        f.fake->queueReply(QStringLiteral("download"), trickle);
        GoogleDriveFile file = listed(id, QStringLiteral("lento.bin"));
        // The listed size equals what is sent, so neither the size limit nor the check for a short
        // body can end the transfer; the deadline is left as the only cause.
        file.size = bytes;
        const Download result = download(file);
        QVERIFY2(result.called, "the download never ended");
        if (completes) {
            QCOMPARE(result.error, QString());
            QCOMPARE(readFile(result.path), data);
            return;
        }
        QCOMPARE(result.path, QString());
        QCOMPARE(result.error, QStringLiteral("Google Drive: il download di lento.bin è troppo lento ed è stato "
                                              "interrotto; la copia già scaricata, se c'è, è stata mantenuta."));
        QCOMPARE(readFile(earlier.path), QByteArray("good copy"));
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(earlier.path).fileName()});
        // Polled, so the reply may take a few turns of the event loop to end after the callback
        // has been made.
        QTRY_COMPARE(cloudtest::runningReplies(f.client), 0);
    }

    void cancelledDownloadKeepsTheCachedCopy()
    {
        const QString id = QStringLiteral("cancel12345678");
        f.fake->files = {driveFile(id, QStringLiteral("grande.bin"), "good copy")};
        const Download earlier = download(listed(id, QStringLiteral("grande.bin")));
        QCOMPARE(earlier.error, QString());

        // 2000 bytes at 20 ms a step keep the transfer going long enough to be cancelled in the
        // middle.
        FakeGoogleServer::Reply trickle = canned(200, QByteArray(2000, 'g'));
        trickle.trickleMs = 20;
        f.fake->queueReply(QStringLiteral("download"), trickle);
        GoogleDriveFile file = listed(id, QStringLiteral("grande.bin"));
        file.size = 2000;
        QList<QPair<qint64, qint64>> progress;
        // The path starts with a text that is not empty, so finding it empty later proves that the
        // callback set it.
        QString path = QStringLiteral("pending"), error;
        int calls = 0;
        // downloadFile() is called directly because the download() helper returns only at the end,
        // and cancelling needs the ticket while the transfer is running.
        const quint64 ticket = f.client->downloadFile(
            file,
            [&](const QString& p, const QString& e) {
                ++calls;
                path = p;
                error = e;
            },
            [&](qint64 received, qint64 total) { progress.append({received, total}); });
        // Two reports are needed to see that the received count grows; their arrival also proves
        // that the cancellation comes in mid-transfer.
        QTRY_VERIFY(progress.size() >= 2);
        QCOMPARE(progress.last().second, qint64(2000));
        QVERIFY(progress.last().first > progress.first().first);
        // No outcome may have been reported yet, or the cancellation below would test nothing.
        QCOMPARE(calls, 0);
        f.client->cancelDownload(ticket);
        // Cancelling still has to end in exactly one callback, so the caller can always clean up
        // there. It is polled because it need not come from inside cancelDownload().
        QTRY_COMPARE(calls, 1);
        QCOMPARE(path, QString());
        QCOMPARE(error, GoogleDriveClient::cancelledDownloadText());
        QCOMPARE(readFile(earlier.path), QByteArray("good copy"));
        QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(earlier.path).fileName()});
        QTRY_COMPARE(cloudtest::runningReplies(f.client), 0);
        f.client->cancelDownload(ticket);  // once ended, nothing happens
        // Gives a callback queued by the second cancellation the chance to run before the count is
        // checked again.
        QTest::qWait(0);
        QCOMPARE(calls, 1);
    }

    void longDriveNamesAreShortenedForTheCache_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");  // what the cache file must end with

        QTest::newRow("ASCII") << QString(300, QLatin1Char('a')) + QStringLiteral(".txt") << ".txt";
        // The limit is measured in bytes, not characters: this name has 204 characters, but U+00E8
        // takes two bytes in UTF-8, which makes 404.
        QTest::newRow("two bytes a character") << QString(200, QChar(0x00e8)) + QStringLiteral(".cvl") << ".cvl";
        // Each of these takes four bytes in UTF-8 and two QChars. A cut by QChar count could split
        // a pair, which the isValidUtf16() check in the test would notice.
        QTest::newRow("characters outside the basic plane")
            << QString::fromUcs4(std::u32string(100, U'\U0001F600').c_str()) + QStringLiteral(".cvd") << ".cvd";
        // The extension alone exceeds the limit, so it cannot be kept whole. The empty expected
        // text matches any ending and leaves the length and prefix checks to decide.
        QTest::newRow("an extension too long to keep") << QStringLiteral("a.") + QString(300, QLatin1Char('x')) << "";
    }

    void longDriveNamesAreShortenedForTheCache()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);

        const int limit = googledrive::cacheNameLimit();
        // 255 is the usual limit for one name on common file systems. The lower bound leaves room
        // for the 12 characters of the id, the underscore and some of the name.
        QVERIFY(limit >= 32 && limit <= 255);
        const QString id = QStringLiteral("longname123456");
        f.fake->files = {driveFile(id, name, "lungo")};
        const Download result = download(listed(id, name));
        QCOMPARE(result.error, QString());
        QCOMPARE(readFile(result.path), QByteArray("lungo"));
        const QString cached = QFileInfo(result.path).fileName();
        // encodeName() gives the bytes the file system will see, which is what the limit counts.
        QVERIFY(QFile::encodeName(cached).size() <= limit);
        QVERIFY(cached.startsWith(QStringLiteral("longname1234_")));
        QVERIFY2(cached.endsWith(extension), qPrintable(cached));
        QVERIFY(cached.isValidUtf16());

        // A second name alike in its first few hundred characters gets a file of its own.
        const QString other = name.left(name.size() / 2) + QStringLiteral("Z") + name.mid(name.size() / 2 + 1);
        // One character in the middle is changed, so length, beginning and extension stay alike.
        // The name is computed directly, without a download, since only the mapping matters here.
        const QString otherCached = googledrive::cacheFileName(id, other, limit);
        // If the two names came out equal, one document's cached copy would overwrite the other's.
        QVERIFY(otherCached != cached);
        QVERIFY(QFile::encodeName(otherCached).size() <= limit);
        // Names that fit are left as they were.
        QCOMPARE(googledrive::cacheFileName(id, QStringLiteral("breve.txt"), limit), QStringLiteral("longname1234_breve.txt"));
    }

    void driveRequestsFollowOnlySameOriginRedirects_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("sameOrigin");

        QTest::newRow("listing to another origin") << "list" << false;
        QTest::newRow("download to another origin") << "download" << false;
        QTest::newRow("listing to the same origin") << "list" << true;
    }

    void driveRequestsFollowOnlySameOriginRedirects()
    {
        QFETCH(QString, route);
        QFETCH(bool, sameOrigin);

        // A second server listens on a port of its own, and a different port is enough to make a
        // different origin.
        FakeGoogleServer elsewhere;
        QVERIFY(elsewhere.start());
        const QString id = QStringLiteral("moved1234567");
        f.fake->files = {driveFile(id, QStringLiteral("nota.txt"), "contents")};
        // The other server could answer the request in full. If the redirect were followed, the
        // call would succeed, so an error can only mean that it was refused.
        elsewhere.files = f.fake->files;
        // Repeats the path and query of the request being redirected, so that either server would
        // see a request it knows.
        const QString path = route == QLatin1String("list")
            ? QStringLiteral("/drive/v3/files?q=trashed%20%3D%20false&orderBy=modifiedTime%20desc&pageSize=100"
                             "&fields=files(id,name,modifiedTime,size,mimeType)")
            : QStringLiteral("/drive/v3/files/") + id + QStringLiteral("?alt=media");
        FakeGoogleServer::Reply redirect;
        // 307 asks for the same method to be repeated at the new address.
        redirect.status = 307;
        redirect.location = ((sameOrigin ? f.fake->base() : elsewhere.base()).toString() + path).toUtf8();
        f.fake->queueReply(route, redirect);

        QString error;
        if (route == QLatin1String("list")) {
            const Listing result = list();
            QVERIFY(result.called);
            error = result.error;
            if (sameOrigin) {
                QCOMPARE(error, QString());
                QCOMPARE(result.files.size(), 1);
                // Two requests, the redirected one and its repetition, prove that the redirect was
                // really followed and not answered some other way.
                QCOMPARE(f.fake->requestsTo(QStringLiteral("list")).size(), 2);
            }
        } else {
            const Download result = download(listed(id, QStringLiteral("nota.txt")));
            QVERIFY(result.called);
            QCOMPARE(result.path, QString());
            error = result.error;
            // The body of the redirect itself must not end up as a cached file either.
            QCOMPARE(QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        if (!sameOrigin)
            QVERIFY2(!error.isEmpty(), "a redirect to another origin is refused");
        QTest::qWait(200);  // room for a redirected request to arrive, were one sent
        QCOMPARE(elsewhere.requests.size(), 0);
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
    }

    void downloadOverAFolderIsRefused()
    {
        f.fake->files = {driveFile(QStringLiteral("folder12345678"), QStringLiteral("x.txt"), "data")};
        // Exactly the path the download would use: the first 12 characters of the id, an
        // underscore and the name. A folder now occupies it.
        const QString target = cacheFolder() + QStringLiteral("/folder123456_x.txt");
        QVERIFY(QDir().mkpath(target));
        const Download result = download(listed(QStringLiteral("folder12345678"), QStringLiteral("x.txt")));
        QCOMPARE(result.path, QString());
        QVERIFY(!result.error.isEmpty());
        QVERIFY(QFileInfo(target).isDir());

        // The cache folder's name taken by a file: refused the same way.
        QVERIFY(QDir(cacheFolder()).removeRecursively());
        // With a plain file under the cache folder's name, the folder cannot be created.
        QFile blocker(cacheFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("keep") == 4);
        blocker.close();
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        const Download blocked = download(listed(QStringLiteral("folder12345678"), QStringLiteral("x.txt")));
        QCOMPARE(blocked.path, QString());
        QVERIFY(!blocked.error.isEmpty());
        // The file in the way belongs to someone else as far as the client knows, so it has to
        // keep its content.
        QCOMPARE(readFile(cacheFolder()), QByteArray("keep"));
        QCOMPARE(finished.count(), 0);
        // init() removes the cache folder only when it is a folder. This file would stay and block
        // the downloads of the tests that follow.
        QFile::remove(cacheFolder());
    }

    void operationsNeedAnAccount()
    {
        // Undoes the account that init() stored.
        f.client->disconnectAccount();
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        QCOMPARE(list().error, QStringLiteral("Collega prima un account Google Drive."));
        QCOMPARE(download(listed(QStringLiteral("abc"), QStringLiteral("a"))).error,
                 QStringLiteral("Collega prima un account Google Drive."));
        // Listing and download report the absent account through their callbacks only, while the
        // upload below, which has no callback, reports it by signal.
        QCOMPARE(finished.count(), 0);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("local.txt"), "x");
        QCOMPARE(upload(path), QStringLiteral("Collega prima un account Google Drive."));
        // The account is checked before anything is sent, so the server must not have seen a
        // single request.
        QVERIFY(f.fake->requests.isEmpty());
    }

    void failedRenewalIsTheUploadsReason()
    {
        f.fake->refreshToken = QStringLiteral("another");  // the stored one is refused
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("local.txt"), "x");
        // The upload() helper would return only the text; here the success flag and the number of
        // signals matter too.
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        f.client->uploadFile(path);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Google Drive: Token has been expired or revoked."));
        // The access token could not be renewed, so the upload itself must not have been
        // attempted.
        QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 0);
        // Leaves time for a second report, which could follow if both the failed renewal and the
        // abandoned upload announced an outcome.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
    }

    void firstUploadCreatesLaterUploadsUpdate()
    {
        // Holds what a careless transfer would damage: line ends, a line that begins like a
        // delimiter, a NUL and a byte that is not valid UTF-8. `sizeof` minus 1 counts past the
        // NUL and leaves out the terminator.
        static const char firstBytes[] = "line one\r\n--not the boundary\r\n\0\xff end";
        const QByteArray first(firstBytes, sizeof firstBytes - 1);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("notes.cvl"), first);
        QSignalSpy started(f.client, &GoogleDriveClient::operationStarted);

        QCOMPARE(upload(path), QStringLiteral("notes.cvl salvato su Google Drive."));
        QCOMPARE(started.last().first().toString(), QStringLiteral("Caricamento di notes.cvl su Google Drive…"));
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
        const QList<FakeGoogleServer::Request> created = f.fake->requestsTo(QStringLiteral("upload"));
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().headers.value("content-type"), "multipart/related; boundary=" + boundary);
        QCOMPARE(created.first().headers.value("authorization"), "Bearer " + f.fake->currentAccessToken().toUtf8());
        // The first upload sends two parts, the name as JSON and then the raw data, each opened by
        // the delimiter and the whole closed by it with two more dashes. The comparison is byte
        // for byte, so even a changed header order or line end fails.
        QCOMPARE(created.first().body,
                 "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"name\":\"notes.cvl\"}"
                 "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + first
                 + "\r\n--" + boundary + "--\r\n");
        QCOMPARE(f.fake->files.size(), 1);
        const QString id = f.fake->files.first().id;
        // Id and version are stored under the local path; the stored id is what makes the next
        // upload an update.
        QCOMPARE(settingsString(fileKey(path, QStringLiteral("id"))), id);
        QCOMPARE(settingsString(fileKey(path, QStringLiteral("version"))), QStringLiteral("1"));

        const QByteArray second("second version", 14);
        corvala::test::writeTestFile(dir, QStringLiteral("notes.cvl"), second);
        QCOMPARE(upload(path), QStringLiteral("notes.cvl salvato su Google Drive."));
        // The second upload goes to the address of the known id, and its body is the bare content
        // without the multipart wrapping, as the name is not sent again.
        const QList<FakeGoogleServer::Request> updated = f.fake->requestsTo(QStringLiteral("patch"));
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first().path, QStringLiteral("/upload/drive/v3/files/") + id);
        QCOMPARE(updated.first().body, second);
        // Still one file on Drive: the update replaced the content and did not add a copy.
        QCOMPARE(f.fake->files.size(), 1);
        QCOMPARE(f.fake->files.first().data, second);
        QCOMPARE(settingsString(fileKey(path, QStringLiteral("id"))), id);
        QCOMPARE(settingsString(fileKey(path, QStringLiteral("version"))), QStringLiteral("2"));
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
    }

    void dataHoldingTheBoundaryGetsAnotherOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("closing delimiter in the data")
            << "a.txt" << QByteArray("head\r\n--" + boundary + "--\r\ntail");
        // The filler and the four bytes of "\r\n--" put the start of the boundary at offset
        // 4194303, one byte before the 4 MiB mark. A search that looks at each chunk alone would
        // miss it there.
        QTest::newRow("boundary across the scan's chunks")
            << "b.bin" << QByteArray(4 * 1024 * 1024 - 5, 'z') + "\r\n--" + boundary + "\r\nmore";
        // The name travels in the JSON part of the same body, so it has to be searched for the
        // boundary as well as the data.
        QTest::newRow("boundary in the file name") << QString::fromLatin1(boundary) + ".txt" << QByteArray("plain");
    }

    void dataHoldingTheBoundaryGetsAnotherOne()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        const QString path = corvala::test::writeTestFile(dir, name, data);
        QCOMPARE(upload(path), name + QStringLiteral(" salvato su Google Drive."));
        QVERIFY2(f.fake->problems.isEmpty(), qPrintable(f.fake->problems.join('\n')));
        const FakeGoogleServer::Request sent = f.fake->requestsTo(QStringLiteral("upload")).first();
        QVERIFY(sent.headers.value("content-type") != "multipart/related; boundary=" + boundary);
        // The fake has to recover the exact data and name from the body, which proves that the
        // replacement boundary does not occur in either of them.
        QCOMPARE(f.fake->files.first().data, data);
        QCOMPARE(f.fake->files.first().name, name);
    }

    void deletedDriveFileKeepsFailing()
    {
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("kept.txt"), "v1");
        QCOMPARE(upload(path), QStringLiteral("kept.txt salvato su Google Drive."));
        const QString id = f.fake->files.first().id;
        f.fake->files.clear();  // deleted on Drive
        // Two attempts are needed: the first failure must not drop the stored id, or the second
        // would quietly create a new file. The counts below confirm two updates and the one
        // original creation.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(upload(path), QStringLiteral("Google Drive: File not found: %1.").arg(id));
            QCOMPARE(settingsString(fileKey(path, QStringLiteral("id"))), id);
        }
        QCOMPARE(f.fake->requestsTo(QStringLiteral("patch")).size(), 2);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 1);
    }

    void uploadRefusals()
    {
        QCOMPARE(upload(QString()), QStringLiteral("Salva prima il documento sul computer."));
        QCOMPARE(upload(dir.filePath(QStringLiteral("missing.txt"))), QStringLiteral("Salva prima il documento sul computer."));
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        // A folder exists but cannot be read as a document, so it gets a different message from a
        // path where nothing is found.
        QCOMPARE(upload(folder), QStringLiteral("Impossibile leggere %1.").arg(folder));
        // A pipe nobody writes to would block a plain open.
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(upload(fifo), QStringLiteral("Impossibile leggere %1.").arg(fifo));
        // A stored id that is not an id is not put into the address.
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("odd.txt"), "x");
        // Written straight into the settings, under the key the upload reads, because the client
        // itself would not store such an id.
        QSettings().setValue(fileKey(path, QStringLiteral("id")), QStringLiteral("../../drive/v3/files"));
        QCOMPARE(upload(path), QStringLiteral("Google Drive: identificativo del file non valido."));
        QVERIFY(f.fake->requestsTo(QStringLiteral("upload")).isEmpty());
        QVERIFY(f.fake->requestsTo(QStringLiteral("patch")).isEmpty());
    }

    void linkAndRealPathShareOneDriveFile()
    {
        const QString real = corvala::test::writeTestFile(dir, QStringLiteral("real.txt"), "one");
        // The path takes a detour through "sub/.." and ends in a symbolic link, so its text
        // differs from the real path in two ways.
        const QString link = dir.filePath(QStringLiteral("sub/../link.txt"));
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("link.txt"))));
        // The folder has to exist, or the system could not resolve the ".." after it.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
        QCOMPARE(upload(real), QStringLiteral("real.txt salvato su Google Drive."));
        QCOMPARE(upload(link), QStringLiteral("link.txt salvato su Google Drive."));
        // One creation and one update: both paths led to the same stored id. Keyed by the path as
        // typed, the second upload would have created another Drive file.
        QCOMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 1);
        QCOMPARE(f.fake->requestsTo(QStringLiteral("patch")).size(), 1);
        QCOMPARE(f.fake->files.size(), 1);
    }

    void linkIsKeptUnderThePathAsItWasWhenSent()
    {
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("moving.txt"), "x");
        // The key is worked out while the file still exists, since it follows the resolved path
        // and a removed file can no longer be resolved.
        const QString key = fileKey(path, QStringLiteral("id"));
        FakeGoogleServer::Reply late = canned(200, "{\"id\":\"late42\",\"version\":\"1\"}");
        late.delayMs = 300;
        f.fake->queueReply(QStringLiteral("upload"), late);
        QSignalSpy finished(f.client, &GoogleDriveClient::operationFinished);
        f.client->uploadFile(path);
        // Waits until the fake has received the upload, so the removal falls between the request
        // and its reply, which is held back for 300 ms.
        QTRY_COMPARE(f.fake->requestsTo(QStringLiteral("upload")).size(), 1);
        QVERIFY(QFile::remove(path));  // gone while the reply is on its way
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().at(1).toString(), QStringLiteral("moving.txt salvato su Google Drive."));
        QCOMPARE(settingsString(key), QStringLiteral("late42"));
        // The key that would result from hashing an empty path, which is what resolving the
        // removed file would give. Nothing may be stored there, or unrelated files could come to
        // share one Drive id.
        const QString emptyPathKey = QStringLiteral("cloud/google/files/")
            + QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex())
            + QStringLiteral("/id");
        QVERIFY(!QSettings().contains(emptyPathKey));
    }

    void uploadReplies_data()
    {
        QTest::addColumn<FakeGoogleServer::Reply>("reply");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Google Drive: risposta non valida del server.");
        // When the error body carries a message text, the upload passes it on to the user.
        QTest::newRow("service's message") << canned(403, "{\"error\":{\"code\":403,\"message\":\"The user's Drive storage quota has been exceeded.\"}}")
                                           << "Google Drive: The user's Drive storage quota has been exceeded.";
        // An error body that is not JSON falls back to the fixed text for the status.
        QTest::newRow("error page") << canned(502, "<html>Bad Gateway</html>")
                                    << "Google Drive: il server ha avuto un problema: riprova più tardi (errore HTTP 502).";
        QTest::newRow("not JSON") << canned(200, "uploaded!") << invalid;
        QTest::newRow("no id") << canned(200, "{\"name\":\"x\"}") << invalid;
        QTest::newRow("id not text") << canned(200, "{\"id\":42}") << invalid;
        // The server's id is checked as strictly as a stored one, because it would become part of
        // later addresses.
        QTest::newRow("id that is no id") << canned(200, "{\"id\":\"../../x\"}") << invalid;
        // The body is valid JSON, but its message is a list, so the fallback text for the status
        // is used here too.
        QTest::newRow("error message not text") << canned(400, "{\"error\":{\"message\":[1]}}")
                                                << "Google Drive: il server ha rifiutato la richiesta (errore HTTP 400).";
        // The id in this reply is usable; only the size of the body, over 9 MiB, makes it fail.
        QTest::newRow("oversized") << canned(200, "{\"id\":\"a\",\"p\":\"" + QByteArray(9 << 20, 'p') + "\"}")
                                   << "Google Drive: La risposta del server è troppo grande.";
    }

    void uploadReplies()
    {
        QFETCH(FakeGoogleServer::Reply, reply);
        QFETCH(QString, message);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("reply.txt"), "x");
        f.fake->queueReply(QStringLiteral("upload"), reply);
        const QString outcome = upload(path);
        if (message.startsWith(QLatin1String("network:")))
            QVERIFY2(outcome.startsWith(QLatin1String("Google Drive: ")) && outcome.contains(message.mid(8)), qPrintable(outcome));
        else
            QCOMPARE(outcome, message);
        // No failed reply may leave an id behind, or the next upload of this path would try to
        // update a file that was never confirmed.
        QVERIFY(!QSettings().contains(fileKey(path, QStringLiteral("id"))));
    }

    void refusedTokenIsRenewedAndTheUploadSentAgain()
    {
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("again.txt"), QByteArray(300000, 'a'));
        // The listing makes the client obtain an access token first. Without it the upload would
        // begin by fetching a fresh one and never meet a refusal.
        QCOMPARE(list().error, QString());  // a token in use
        f.fake->revokeAccessToken();
        QCOMPARE(upload(path), QStringLiteral("again.txt salvato su Google Drive."));
        const QList<FakeGoogleServer::Request> uploads = f.fake->requestsTo(QStringLiteral("upload"));
        // One refused attempt and one repeated with the renewed token; the caller sees only the
        // successful outcome.
        QCOMPARE(uploads.size(), 2);
        // The repeated request has to carry the whole body again from the start, not just what the
        // first attempt had left unsent.
        QCOMPARE(uploads.last().bodySize, uploads.first().bodySize);
        QCOMPARE(f.fake->files.first().data, QByteArray(300000, 'a'));
    }
};

// The test class is declared in a source file and not in a header, so moc's output for it has to
// be included below, where the class is already known.
CORVALA_TEST_MAIN(TestGoogleDriveFiles)
#include "tst_googledrivefiles.moc"
