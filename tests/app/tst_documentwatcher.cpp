// The watcher of open documents' files: what another program does to a file
// (rewrite in place, replace by rename, delete, touch) and how it is told.
#include "app/atomicwrite.h"
#include "app/documentwatcher.h"
#include "tests/support/secondwriter.h"
#include "tests/support/testenvironment.h"

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DiskWrite;
using corvala::test::writeAsOtherProgram;

Q_DECLARE_METATYPE(DiskChange)

namespace {

struct Report
{
    QObject* document = nullptr;
    DiskChange change = DiskChange::None;
    bool overModal = false;  // a modal dialog was open when it came
};

// A document whose file is watched, and everything the watcher told.
struct Watched
{
    explicit Watched(DocumentFileWatcher& watcher)
    {
        watcher.setHandler([this](QObject* document, DiskChange change) {
            reports.append({document, change, QApplication::activeModalWidget() != nullptr});
        });
    }
    QList<Report> reports;
    int count(QObject* document) const
    {
        return int(std::count_if(reports.cbegin(), reports.cend(),
                                 [document](const Report& report) { return report.document == document; }));
    }
};

// Writes a file whose times lie an hour back, as a file opened long after it
// was written has them: any later write gives it other times.
QString oldFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = corvala::test::writeTestFile(dir, name, bytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
        qFatal("cannot date the fixture back");
    return path;
}

} // namespace

class TestDocumentWatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<DiskChange>(); }

    void changeIsToldOnceAndWatchingGoesOn_data();
    void changeIsToldOnceAndWatchingGoesOn();
    void sameContentIsNoChange_data();
    void sameContentIsNoChange();
    void burstIsOneReport();
    void noReportWhileModalDialogIsOpen();
    void changeOnDiskBeforeSave_data();
    void changeOnDiskBeforeSave();
    void keptStateIsNotToldAgain();
};

void TestDocumentWatcher::changeIsToldOnceAndWatchingGoesOn_data()
{
    QTest::addColumn<DiskWrite>("how");
    QTest::addColumn<DiskChange>("expected");
    QTest::newRow("rewrite in place") << DiskWrite::InPlace << DiskChange::Modified;
    QTest::newRow("replace by rename") << DiskWrite::AtomicReplace << DiskChange::Modified;
    QTest::newRow("delete") << DiskWrite::Remove << DiskChange::Removed;
}

// Each change is told once; after it (a replaced file has a new inode, a
// removed one comes back) the next change is told too.
void TestDocumentWatcher::changeIsToldOnceAndWatchingGoesOn()
{
    QFETCH(DiskWrite, how);
    QFETCH(DiskChange, expected);
    QTemporaryDir dir;
    const QString path = oldFile(dir, QStringLiteral("doc.txt"), "first\n");
    DocumentFileWatcher watcher;
    Watched seen(watcher);
    QObject document;
    watcher.track(&document, path, "first\n");

    QVERIFY(writeAsOtherProgram(path, how, "second version\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.reports.size(), 1, 15000);
    QCOMPARE(seen.reports.first().document, &document);
    QCOMPARE(seen.reports.first().change, expected);

    // The owner keeps its version (no reload): the same state is not told
    // again, a further change is.
    QVERIFY(writeAsOtherProgram(path, DiskWrite::InPlace, "third version, longer\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.reports.size(), 2, 15000);
    QCOMPARE(seen.reports.at(1).change, DiskChange::Modified);

    // After the owner read the file again, a replace is seen on the new file.
    watcher.track(&document, path, "third version, longer\n");
    QVERIFY(writeAsOtherProgram(path, DiskWrite::AtomicReplace, "fourth\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.reports.size(), 3, 15000);
    QCOMPARE(seen.reports.at(2).change, DiskChange::Modified);
    QCOMPARE(watcher.changeOnDisk(&document), DiskChange::Modified);
}

void TestDocumentWatcher::sameContentIsNoChange_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("touch") << QStringLiteral("touch");
    QTest::newRow("same bytes written again") << QStringLiteral("same bytes");
    QTest::newRow("own atomic save") << QStringLiteral("own save");
}

// A touch, another program writing the very same bytes, and the owner's own
// atomic save (tracked again with what it wrote) are no change. A second
// document in the same folder, changed afterwards, shows that the notices
// were looked at.
void TestDocumentWatcher::sameContentIsNoChange()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = oldFile(dir, QStringLiteral("doc.txt"), "content\n");
    const QString other = oldFile(dir, QStringLiteral("other.txt"), "other\n");
    DocumentFileWatcher watcher;
    Watched seen(watcher);
    QObject document;
    QObject witness;
    watcher.track(&document, path, "content\n");
    watcher.track(&witness, other, "other\n");

    if (kind == QLatin1String("touch")) {
        QVERIFY(writeAsOtherProgram(path, DiskWrite::Touch));
    } else if (kind == QLatin1String("same bytes")) {
        QVERIFY(writeAsOtherProgram(path, DiskWrite::InPlace, "content\n"));
    } else {
        QString error;
        QVERIFY2(writeFileAtomically(path, "saved by its owner\n", &error), qPrintable(error));
        watcher.track(&document, path, "saved by its owner\n");
    }
    corvala::test::waitPast(watcher.longestWaitMs);
    QVERIFY(writeAsOtherProgram(other, DiskWrite::InPlace, "changed\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.count(&witness), 1, 15000);
    corvala::test::waitPast(watcher.longestWaitMs);
    QCOMPARE(seen.count(&document), 0);
    QCOMPARE(watcher.changeOnDisk(&document), DiskChange::None);

    // Still watched: a real change afterwards is told.
    QVERIFY(writeAsOtherProgram(path, DiskWrite::AtomicReplace, "changed by another\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.count(&document), 1, 15000);
}

// A writer that saves in many steps in a row is told as one change.
void TestDocumentWatcher::burstIsOneReport()
{
    QTemporaryDir dir;
    const QString path = oldFile(dir, QStringLiteral("doc.txt"), "start\n");
    DocumentFileWatcher watcher;
    // Generous for a busy machine: the whole burst falls into one look.
    watcher.settleMs = 1500;
    watcher.longestWaitMs = 10000;
    Watched seen(watcher);
    QObject document;
    watcher.track(&document, path, "start\n");

    QVERIFY(corvala::test::burstAsOtherProgram(path, 40, "step of a long save"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.reports.size(), 1, 20000);
    corvala::test::waitPast(watcher.settleMs);
    QCOMPARE(seen.reports.size(), 1);
    QCOMPARE(seen.reports.first().change, DiskChange::Modified);
}

// While a modal dialog is open nothing is told; once it closes, the change is.
void TestDocumentWatcher::noReportWhileModalDialogIsOpen()
{
    QTemporaryDir dir;
    const QString path = oldFile(dir, QStringLiteral("doc.txt"), "start\n");
    DocumentFileWatcher watcher;
    Watched seen(watcher);
    QObject document;
    watcher.track(&document, path, "start\n");

    QDialog question;
    question.setModal(true);
    question.show();
    QTRY_VERIFY(QApplication::activeModalWidget() == &question);
    QVERIFY(writeAsOtherProgram(path, DiskWrite::AtomicReplace, "changed meanwhile\n"));
    corvala::test::waitPast(watcher.longestWaitMs * 2);
    QCOMPARE(seen.reports.size(), 0);
    question.close();
    QTRY_COMPARE_WITH_TIMEOUT(seen.reports.size(), 1, 15000);
    QVERIFY(!seen.reports.first().overModal);
}

void TestDocumentWatcher::changeOnDiskBeforeSave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DiskChange>("expected");
    QTest::newRow("untouched") << QString() << DiskChange::None;
    QTest::newRow("touched") << QStringLiteral("touch") << DiskChange::None;
    QTest::newRow("rewritten, same size") << QStringLiteral("same size") << DiskChange::Modified;
    QTest::newRow("rewritten, longer") << QStringLiteral("longer") << DiskChange::Modified;
    QTest::newRow("replaced, same bytes") << QStringLiteral("replaced same") << DiskChange::None;
    QTest::newRow("replaced") << QStringLiteral("replaced") << DiskChange::Modified;
    QTest::newRow("deleted") << QStringLiteral("deleted") << DiskChange::Removed;
    QTest::newRow("a folder in its place") << QStringLiteral("folder") << DiskChange::Modified;
}

// Right before a save, without waiting for any notice: the file is compared
// with the version the document holds.
void TestDocumentWatcher::changeOnDiskBeforeSave()
{
    QFETCH(QString, kind);
    QFETCH(DiskChange, expected);
    QTemporaryDir dir;
    const QString path = oldFile(dir, QStringLiteral("doc.txt"), "AAAA\n");
    DocumentFileWatcher watcher;
    QObject document;
    watcher.track(&document, path, "AAAA\n");

    if (kind == QLatin1String("touch"))
        QVERIFY(writeAsOtherProgram(path, DiskWrite::Touch));
    else if (kind == QLatin1String("same size"))
        QVERIFY(writeAsOtherProgram(path, DiskWrite::InPlace, "BBBB\n"));
    else if (kind == QLatin1String("longer"))
        QVERIFY(writeAsOtherProgram(path, DiskWrite::InPlace, "AAAA and more\n"));
    else if (kind == QLatin1String("replaced same"))
        QVERIFY(writeAsOtherProgram(path, DiskWrite::AtomicReplace, "AAAA\n"));
    else if (kind == QLatin1String("replaced"))
        QVERIFY(writeAsOtherProgram(path, DiskWrite::AtomicReplace, "CCCC\n"));
    else if (kind == QLatin1String("deleted"))
        QVERIFY(writeAsOtherProgram(path, DiskWrite::Remove));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QFile::remove(path) && QDir().mkdir(path));
    QCOMPARE(watcher.changeOnDisk(&document), expected);
}

// A change the owner chose to keep its own version over is not told again,
// also when the folder reports other files; an untracked or destroyed
// document is never told.
void TestDocumentWatcher::keptStateIsNotToldAgain()
{
    QTemporaryDir dir;
    const QString path = oldFile(dir, QStringLiteral("doc.txt"), "mine\n");
    const QString other = oldFile(dir, QStringLiteral("other.txt"), "other\n");
    DocumentFileWatcher watcher;
    Watched seen(watcher);
    QObject document;
    auto* gone = new QObject;
    QObject witness;
    watcher.track(&document, path, "mine\n");
    watcher.track(gone, other, "other\n");
    watcher.track(&witness, other, "other\n");
    delete gone;
    QVERIFY(!watcher.isTracked(gone));

    QVERIFY(writeAsOtherProgram(path, DiskWrite::InPlace, "theirs, longer\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.count(&document), 1, 15000);
    QVERIFY(writeAsOtherProgram(other, DiskWrite::AtomicReplace, "other changed\n"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.count(&witness), 1, 15000);
    corvala::test::waitPast(watcher.longestWaitMs);
    QCOMPARE(seen.count(&document), 1);
    QCOMPARE(seen.reports.size(), 2);
    // The owner still holds its version: a save would be asked about.
    QCOMPARE(watcher.changeOnDisk(&document), DiskChange::Modified);
}

CORVALA_TEST_MAIN(TestDocumentWatcher)
#include "tst_documentwatcher.moc"
