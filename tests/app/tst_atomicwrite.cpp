#include "app/atomicwrite.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

using corvala::test::FullDisk;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every entry of a folder but the full-disk filler, hidden ones included:
// a temporary file left behind would show up here.
QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

class TestAtomicWrite : public QObject
{
    Q_OBJECT

private slots:
    // A write that runs out of room on a real filesystem leaves the old file
    // byte for byte, reports the system's reason and leaves nothing behind.
    void fullDiskKeepsTheOldFile_data()
    {
        corvala::test::addFullDiskColumns();
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("piece"); // 0: the whole data in one call
        const auto tmpfs = FullDisk::Kind::Tmpfs;
        const auto limit = FullDisk::Kind::FileSizeLimit;
        corvala::test::newFullDiskRow("tmpfs full, small file", tmpfs, 0) << 100 << 0;
        corvala::test::newFullDiskRow("tmpfs, room for a part", tmpfs, 8192) << 64 * 1024 << 0;
        corvala::test::newFullDiskRow("tmpfs, room for a part, streamed", tmpfs, 8192) << 64 * 1024 << 1000;
        corvala::test::newFullDiskRow("file size limit", limit, 4096) << 64 * 1024 << 0;
        corvala::test::newFullDiskRow("file size limit, streamed", limit, 4096) << 64 * 1024 << 1000;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, size);
        QFETCH(int, piece);
        CORVALA_FULL_DISK_OF_ROW(disk);

        const QString path = disk.path() + QStringLiteral("/notes.txt");
        const QByteArray old = "the old content, which must survive\n";
        QVERIFY(writeFileAtomically(path, old));
        QVERIFY(disk.fill());

        QString error;
        const QByteArray data = pattern(size);
        bool written = false;
        if (piece == 0) {
            written = writeFileAtomically(path, data, &error);
        } else {
            AtomicFileWriter writer(path);
            QVERIFY(writer.open());
            bool failed = false;
            bool wroteAfterFailure = false;
            for (qsizetype at = 0; at < data.size(); at += piece) {
                if (!writer.write(data.constData() + at, std::min<qsizetype>(piece, data.size() - at)))
                    failed = true;
                else if (failed)
                    wroteAfterFailure = true;
            }
            // Once a write failed, every later one fails too, and so does the commit.
            QVERIFY(failed);
            QVERIFY(!wroteAfterFailure);
            written = writer.commit();
            error = writer.errorString();
        }
        disk.release();
        QVERIFY(!written);
        QCOMPARE(error, disk.noRoomMessage());
        QCOMPARE(readAll(path), old);
        QCOMPARE(entries(disk.path()), QStringList{QStringLiteral("notes.txt")});

        // Once there is room again, the same write goes through.
        QVERIFY2(writeFileAtomically(path, data, &error), qPrintable(error));
        QCOMPARE(readAll(path), data);
    }

    // Only a regular file is ever replaced: a folder or a named pipe at the
    // target stays what it is.
    void refusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("named pipe") << "pipe";
    }
    void refusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("target"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QString error;
        QVERIFY(!writeFileAtomically(path, "data", &error));
        QVERIFY(!error.isEmpty());
        struct stat info{};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(kind == QLatin1String("folder") ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode), true);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("target")});
    }

    // Replacing keeps what the user set up around the file: its permissions,
    // and a symbolic link stays a link to the file it names.
    void replacingKeepsModeAndLinks()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("secret.txt"));
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        QVERIFY(writeFileAtomically(real, "one"));
        QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link(real, link));

        QVERIFY(writeFileAtomically(link, "two"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(readAll(real), QByteArray("two"));
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // A copy is whole or not there: several chunks arrive intact, a source
    // that is no regular file is refused without being read (a pipe would
    // block), and a copy that runs out of room leaves the old destination.
    void copies_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("copied");
        QTest::newRow("regular file of several chunks") << "file" << true;
        QTest::newRow("empty file") << "empty" << true;
        QTest::newRow("missing source") << "missing" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("named pipe") << "pipe" << false;
        QTest::newRow("disk full") << "full" << false;
    }
    void copies()
    {
        QFETCH(QString, source);
        QFETCH(bool, copied);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString to = dir.filePath(QStringLiteral("to"));
        const QByteArray data = pattern(source == QLatin1String("empty") ? 0 : 3 * 1024 * 1024 + 17);
        const QByteArray old = "the old copy";
        QVERIFY(writeFileAtomically(to, old));
        if (source == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(from));
        else if (source == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(from).constData(), 0600), 0);
        else if (source != QLatin1String("missing"))
            QVERIFY(writeFileAtomically(from, data));

        bool result = false;
        if (source == QLatin1String("full")) {
            corvala::test::FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.isActive());
            result = copyFileAtomically(from, to);
        } else {
            result = copyFileAtomically(from, to);
        }
        QCOMPARE(result, copied);
        QCOMPARE(readAll(to), copied ? data : old);
        QCOMPARE(entries(dir.path()).size(), source == QLatin1String("missing") ? 1 : 2);
    }

    void missingFolderIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/notes.txt"));
        QString error;
        QVERIFY(!writeFileAtomically(path, "data", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(path));
    }

    // Turned on, the library's category tells which file could not be written.
    void failuresReachTheLog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/notes.txt"));
        QLoggingCategory::setFilterRules(QStringLiteral("corvala.app.warning=true"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write \".*missing/notes.txt\" :")));
        QVERIFY(!writeFileAtomically(path, "data"));
        QLoggingCategory::setFilterRules(QString());
    }
};

CORVALA_TEST_MAIN(TestAtomicWrite)
#include "tst_atomicwrite.moc"
