/*
 * Checks the recent-files list from both ends: what its functions return, and what a separate
 * QSettings object or the raw settings file shows afterwards. A test first creates real files in a
 * temporary folder, then fills the list either by calling rememberRecentFile or by planting raw
 * values with writeStore, and finally reads it back. Reading is not passive here: recentFiles and
 * recentFileEntries also write a cleaned list back, so many tests check the store right after a
 * read. Two settings keys carry the list, and their paths are expected to match in content and
 * order. The settings are shared by the whole process, so they are cleared before and after each
 * test. The last test covers the path suggested for saving a new document.
 */
#include "app/recentfiles.h"
#include "app/savepaths.h"
#include "app/settingsstore_p.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <sys/types.h>

using corvala::test::DialogAnswerer;
using corvala::test::SettingsFolder;

namespace {

// Holds a list of maps, one per file, while the older key below holds only a list of paths without
// labels.
const QString entriesKey = QStringLiteral("recentFileEntries");
const QString legacyKey = QStringLiteral("recentFiles");

// Builds one element in the stored shape. storedEntries reads the same two names, so a renamed key
// must change in both places.
QVariantMap entryMap(const QString& path, const QString& application)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("application"), application}};
}

QStringList pathsOf(const QList<RecentFileEntry>& entries)
{
    QStringList paths;
    for (const RecentFileEntry& entry : entries)
        paths.append(entry.path);
    return paths;
}

QStringList labelsOf(const QList<RecentFileEntry>& entries)
{
    QStringList labels;
    for (const RecentFileEntry& entry : entries)
        labels.append(entry.application);
    return labels;
}

// Plants raw values behind the back of the recent-files functions. An invalid QVariant leaves its
// key as it was and does not remove it, so a test that needs a key to be absent has to clear the
// settings first.
void writeStore(const QVariant& entries, const QVariant& legacy = QVariant())
{
    QSettings settings;
    if (entries.isValid())
        settings.setValue(entriesKey, entries);
    if (legacy.isValid())
        settings.setValue(legacyKey, legacy);
    // Pushes the values out to the settings file at once instead of leaving them pending in
    // memory.
    settings.sync();
}

// What the store holds right now, as another reader would see it.
QList<RecentFileEntry> storedEntries()
{
    // Conversions are lenient on purpose of comparison: a value that is no list gives no entries,
    // but a list element that is no map still gives an entry with an empty path. Leftover rubbish
    // therefore shows up as a difference instead of disappearing.
    QList<RecentFileEntry> entries;
    const QVariantList list = QSettings().value(entriesKey).toList();
    for (const QVariant& element : list) {
        const QVariantMap map = element.toMap();
        entries.append({map.value(QStringLiteral("path")).toString(),
                        map.value(QStringLiteral("application")).toString()});
    }
    return entries;
}

// toStringList also turns a plain string into a one-element list, which matters because the INI
// form keeps a list of one string as a plain string.
QStringList storedLegacy()
{
    return QSettings().value(legacyKey).toStringList();
}

// Gives the bytes on disk, so even a rewrite with equal values can be noticed. A file that cannot
// be opened gives an empty array, which is why callers first check for text they expect before
// comparing two readings.
QByteArray settingsFileContent()
{
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRecentFiles : public QObject
{
    Q_OBJECT

private:
    // Replaced for every test and data row, so no file or link survives from one to the next. It
    // is null while the _data functions run, because Qt Test calls those before init.
    std::unique_ptr<QTemporaryDir> dir;

    // Creates the file together with its parent folders and returns the canonical path. The list
    // stores resolved paths, and the temporary folder may itself lie behind a symbolic link, so
    // expectations built from dir->filePath alone could differ from what is stored. Failure ends
    // the program through qFatal, since QVERIFY needs a function that returns nothing.
    QString makeFile(const QString& name, const QByteArray& content = QByteArrayLiteral("text"))
    {
        const QString path = dir->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return QFileInfo(path).canonicalFilePath();
    }

    // Compares order as well as content. A failed QCOMPARE returns from this helper only: the test
    // is marked as failed, but its remaining lines still run.
    void checkKeysAgree()
    {
        QCOMPARE(storedLegacy(), pathsOf(storedEntries()));
    }

private slots:
    void init()
    {
        corvala::test::clearSettings();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup()
    {
        dir.reset();
        corvala::test::clearSettings();
    }

    void rememberPutsNewestFirstAndKeepsOneEntryPerFile()
    {
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.txt"));
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        rememberRecentFile(b, QStringLiteral("Corvala+"));
        // Recording a again moves it to the front and replaces its label. The list goes from b, a
        // to a, b and stays at two entries.
        rememberRecentFile(a, QStringLiteral("Math"));

        const QList<RecentFileEntry> entries = recentFileEntries();
        QCOMPARE(pathsOf(entries), (QStringList{a, b}));
        QCOMPARE(labelsOf(entries), (QStringList{QStringLiteral("Math"), QStringLiteral("Corvala+")}));
        QCOMPARE(recentFiles(), (QStringList{a, b}));
        QCOMPARE(pathsOf(storedEntries()), (QStringList{a, b}));
        checkKeysAgree();
    }

    void pathsAreNormalised()
    {
        // One file is recorded under four spellings: through a link, with dot segments, relative
        // to the current folder, and by its canonical path. Only one entry may remain, carrying
        // the label of the last call.
        const QString target = makeFile(QStringLiteral("docs/target.txt"));
        const QString link = dir->filePath(QStringLiteral("link.txt"));
        QVERIFY(QFile::link(target, link));

        rememberRecentFile(link, QStringLiteral("Corvala+"));
        rememberRecentFile(dir->filePath(QStringLiteral("docs/../docs/./target.txt")), QStringLiteral("Corvala+"));
        const QString oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->filePath(QStringLiteral("docs"))));
        rememberRecentFile(QStringLiteral("target.txt"), QStringLiteral("Math"));
        // The current folder belongs to the whole process, so it is put back before the test goes
        // on.
        QVERIFY(QDir::setCurrent(oldCurrent));
        rememberRecentFile(target, QStringLiteral("Ideaweb"));

        const QList<RecentFileEntry> entries = recentFileEntries();
        QCOMPARE(pathsOf(entries), QStringList{target});
        QCOMPARE(entries.first().application, QStringLiteral("Ideaweb"));

        // A store written with the link is merged with the target on reading.
        writeStore(QVariantList{entryMap(link, QStringLiteral("Math")), entryMap(target, QStringLiteral("Ideaweb"))});
        QCOMPARE(pathsOf(recentFileEntries()), QStringList{target});
        // Both stored entries resolve to the same file, and the first one wins: the link's label
        // Math stays and the later Ideaweb is dropped.
        QCOMPARE(recentFileEntries().first().application, QStringLiteral("Math"));
    }

    void pathsDifferingInCaseAreTwoEntries()
    {
        const QString lower = makeFile(QStringLiteral("file.txt"));
        const QString upper = makeFile(QStringLiteral("FILE.txt"));
        if (QFileInfo(lower).canonicalFilePath() == QFileInfo(upper).canonicalFilePath())
            QSKIP("the temporary folder is on a case-insensitive file system");
        rememberRecentFile(lower, QStringLiteral("Corvala+"));
        rememberRecentFile(upper, QStringLiteral("Corvala+"));
        QCOMPARE(recentFiles(), (QStringList{upper, lower}));
    }

    void listIsCappedAtTen()
    {
        QStringList files;
        for (int i = 0; i < 12; ++i)
            files.append(makeFile(QStringLiteral("f%1.txt").arg(i)));

        // Eleven files go in, f0 to f10. The last call pushes out the oldest, f0, which leaves f10
        // down to f1.
        for (int i = 0; i < 11; ++i)
            rememberRecentFile(files.at(i), QStringLiteral("Corvala+"));
        QStringList expected;
        for (int i = 10; i >= 1; --i)
            expected.append(files.at(i));
        QCOMPARE(recentFiles(), expected);
        checkKeysAgree();

        // Written by other means: 12 valid entries with missing files and a
        // duplicate among them; the first 10 valid distinct ones survive.
        QVariantList stored;
        // The planted order is gone, f0, f1, f2, f3, f1 again, gone2, then f4 to f11, fifteen
        // elements in all. Missing files and duplicates must be dropped before counting to ten:
        // cutting to ten first would leave only f0 to f6.
        stored.append(entryMap(dir->filePath(QStringLiteral("gone.txt")), QStringLiteral("Corvala+")));
        for (int i = 0; i < 12; ++i) {
            stored.append(entryMap(files.at(i), QStringLiteral("Corvala+")));
            if (i == 3) {
                stored.append(entryMap(files.at(1), QStringLiteral("Math")));
                stored.append(entryMap(dir->filePath(QStringLiteral("gone2.txt")), QStringLiteral("Math")));
            }
        }
        writeStore(stored);
        QCOMPARE(recentFiles(), files.mid(0, 10));
        // Nothing was recorded since the store was planted, so it is the read on the line above
        // that wrote the shortened list back.
        QCOMPARE(pathsOf(storedEntries()), files.mid(0, 10));
        checkKeysAgree();
    }

    void vanishedFilesAreDroppedAtTheNextRead()
    {
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.txt"));
        const QString c = makeFile(QStringLiteral("c.txt"));
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        rememberRecentFile(b, QStringLiteral("Corvala+"));
        rememberRecentFile(c, QStringLiteral("Corvala+"));
        QVERIFY(QFile::remove(b));
        // A folder now stands where a file was: not a regular file either.
        QVERIFY(QFile::remove(a));
        QVERIFY(QDir().mkdir(a));

        // The vanished entries leave the result and, through the same read, both stored keys.
        QCOMPARE(recentFiles(), QStringList{c});
        QCOMPARE(pathsOf(storedEntries()), QStringList{c});
        checkKeysAgree();
    }

    void missingEntriesEmptyTheStoreWithoutConsultingTheOlderKey()
    {
        // This file exists and would be a valid result, so an empty list proves that the older key
        // was not used. The planted entries do have paths, and that alone makes the newer key
        // count as in use, even though none of those files exists.
        const QString legacyFile = makeFile(QStringLiteral("legacy.txt"));
        writeStore(QVariantList{entryMap(dir->filePath(QStringLiteral("gone.txt")), QStringLiteral("Corvala+")),
                                entryMap(dir->filePath(QStringLiteral("gone.pdf")), QStringLiteral("Zuzadivovero"))},
                   QStringList{legacyFile});

        QVERIFY(recentFileEntries().isEmpty());
        QVERIFY(storedEntries().isEmpty());
        QVERIFY(storedLegacy().isEmpty());
    }

    void olderKeyIsReadOnlyWhenNoEntryHasAPath_data()
    {
        QTest::addColumn<QVariant>("entries");
        QTest::addColumn<bool>("migrated");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("empty list") << QVariant(QVariantList{}) << true;
        // A path that is empty and a map with no path at all are treated alike: neither counts as
        // an entry, so the older key is still read.
        QTest::newRow("only empty paths")
            << QVariant(QVariantList{entryMap(QString(), QStringLiteral("Math")), QVariantMap{}}) << true;
        QTest::newRow("not a list") << QVariant(QStringLiteral("garbage")) << true;
        // The real value needs the path of an existing file, and the temporary folder does not
        // exist yet when the rows are built.
        QTest::newRow("one valid entry") << QVariant() << false;  // filled in below
    }

    void olderKeyIsReadOnlyWhenNoEntryHasAPath()
    {
        QFETCH(QVariant, entries);
        QFETCH(bool, migrated);
        const QString photo = makeFile(QStringLiteral("Photo.JPG"));
        const QString text = makeFile(QStringLiteral("notes.txt"));
        const QString current = makeFile(QStringLiteral("current.txt"));
        if (!migrated)
            entries = QVariantList{entryMap(current, QStringLiteral("Math"))};
        // The older list holds a missing file and names the photo twice, so migration has to
        // filter it the same way: photo, gone, text, photo becomes photo, text.
        writeStore(entries, QStringList{photo, dir->filePath(QStringLiteral("gone.txt")), text, photo});

        const QList<RecentFileEntry> result = recentFileEntries();
        if (migrated) {
            QCOMPARE(pathsOf(result), (QStringList{photo, text}));
            // The older key carries no labels, so these come from the file names: the .JPG goes to
            // the image viewer and the .txt to the text editor.
            QCOMPARE(labelsOf(result), (QStringList{QStringLiteral("Corvista+"), QStringLiteral("Corvala+")}));
        } else {
            QCOMPARE(pathsOf(result), QStringList{current});
            QCOMPARE(labelsOf(result), QStringList{QStringLiteral("Math")});
        }
        // The read wrote the current key, so the older one is no longer needed.
        QCOMPARE(pathsOf(storedEntries()), pathsOf(result));
        QCOMPARE(labelsOf(storedEntries()), labelsOf(result));
        checkKeysAgree();
    }

    void untrustedStoreContentIsSkipped()
    {
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.pdf"));
        const QString c = makeFile(QStringLiteral("c.png"));
        QVariantMap numericPath;
        numericPath.insert(QStringLiteral("path"), 42);
        QVariantMap listLabel = entryMap(b, QString());
        // QVariant converts a list of one string to that string, so a loose read would accept this
        // label as Math. The result must instead hold the label inferred from the .pdf suffix, as
        // if none had been stored.
        listLabel.insert(QStringLiteral("application"), QStringList{QStringLiteral("Math")});
        QVariantMap extraKey = entryMap(c, QStringLiteral("Corvista+"));
        // An unknown key does not disqualify an entry, but it does not survive the rewrite either:
        // the cleaned store holds just path and application.
        extraKey.insert(QStringLiteral("size"), 12);
        QVariantMap listPath;
        listPath.insert(QStringLiteral("path"), QStringList{a});
        const QVariantList stored{
            QStringLiteral("not a map"), 7, QVariantList{a}, numericPath, listPath,
            QVariantMap{{QStringLiteral("application"), QStringLiteral("Math")}},
            entryMap(a, QStringLiteral("Corvala+")), listLabel, extraKey};
        // The older key gets a plain number here. It must not disturb the read, and afterwards it
        // has to hold the three valid paths.
        writeStore(stored, 12345);

        const QList<RecentFileEntry> result = recentFileEntries();
        QCOMPARE(pathsOf(result), (QStringList{a, b, c}));
        QCOMPARE(labelsOf(result),
                 (QStringList{QStringLiteral("Corvala+"), QStringLiteral("Zuzadivovero"), QStringLiteral("Corvista+")}));
        // The store is cleaned to plain entries.
        QCOMPARE(QSettings().value(entriesKey).toList(),
                 (QVariantList{entryMap(a, QStringLiteral("Corvala+")), entryMap(b, QStringLiteral("Zuzadivovero")),
                               entryMap(c, QStringLiteral("Corvista+"))}));
        checkKeysAgree();

        // An older key holding something other than strings adds nothing.
        writeStore(QVariantList{}, QVariantList{42, QVariantMap{}, a});
        // The number and the empty map are skipped and the one real path is kept, so a bad element
        // does not void the whole older list.
        QCOMPARE(recentFiles(), QStringList{a});
    }

    void hugeStoredListIsCutBeforeItIsWalked()
    {
        const QString valid = makeFile(QStringLiteral("valid.txt"));
        const QString late = makeFile(QStringLiteral("late.txt"));
        QVariantList stored;
        stored.append(entryMap(valid, QStringLiteral("Corvala+")));
        for (int i = 0; i < 20000; ++i)
            stored.append(entryMap(dir->filePath(QStringLiteral("missing-%1.txt").arg(i)), QStringLiteral("Corvala+")));
        // This file exists and stands behind 20000 missing ones. A walk over the whole list would
        // return it as the second entry, so its absence from the result shows that the list was
        // cut before reaching it.
        stored.append(entryMap(late, QStringLiteral("Corvala+")));
        writeStore(stored);

        QCOMPARE(recentFiles(), QStringList{valid});
        QCOMPARE(QSettings().value(entriesKey).toList().size(), 1);
    }

    void labelIsInferredWhenNoneIsGiven_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("label");
        // Carries the marker that separates a page layout from ordinary HTML. The rows below vary
        // the name and the marker separately.
        const QByteArray layout = QByteArrayLiteral("<!--CORVALA_LAYOUT:{\"pages\":1}-->\n<html></html>");
        const QString viewer = QStringLiteral("Corvista+");
        const QString editor = QStringLiteral("Corvala+");
        const QString pages = QStringLiteral("Zuzadivovero");
        QTest::newRow("upper-case image suffix") << "Photo.JPG" << QByteArray("x") << viewer;
        QTest::newRow("tiff") << "scan.Tiff" << QByteArray("x") << viewer;
        QTest::newRow("avif") << "pic.avif" << QByteArray("x") << viewer;
        // Only the last suffix counts, so an image suffix in the middle of the name has no effect.
        QTest::newRow("image name, other suffix") << "photo.jpg.txt" << QByteArray("x") << editor;
        // The double suffix is what matters here: the same content under plan.json, in the next
        // row, belongs to the text editor.
        QTest::newRow("diagram") << "plan.ideaweb.json" << QByteArray("{}") << "Ideaweb";
        QTest::newRow("plain json") << "plan.json" << QByteArray("{}") << editor;
        // The content starts with the layout marker, which for page.html gives a different label.
        // Expecting Math shows that the .math.html name takes precedence over the content.
        QTest::newRow("math") << "notes.math.html" << layout << "Math";
        QTest::newRow("pdf") << "book.pdf" << QByteArray("%PDF") << pages;
        QTest::newRow("layout html") << "page.html" << layout << pages;
        QTest::newRow("layout htm, upper-case") << "PAGE.HTM" << layout << pages;
        QTest::newRow("plain html") << "index.html" << QByteArray("<html><body></body></html>") << editor;
        QTest::newRow("plain htm") << "old.htm" << QByteArray("<p>hi</p>") << editor;
        QTest::newRow("empty html") << "empty.html" << QByteArray() << editor;
        // The marker has to be complete. This one stops before the colon, and the two rows after
        // it show that its case must match and that it must stand at the very first byte.
        QTest::newRow("cut-off header") << "short.html" << QByteArray("<!--CORVALA_LAYOUT") << editor;
        QTest::newRow("header in lower case") << "lower.html" << QByteArray("<!--corvala_layout:{}") << editor;
        QTest::newRow("header after a blank") << "blank.html" << QByteArray(" <!--CORVALA_LAYOUT:{}") << editor;
        QTest::newRow("source file") << "main.cpp" << QByteArray("int main() {}") << editor;
        QTest::newRow("no suffix") << "Makefile" << QByteArray("all:") << editor;
    }

    void labelIsInferredWhenNoneIsGiven()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, label);
        const QString path = makeFile(name, content);

        rememberRecentFile(path, QString());
        QList<RecentFileEntry> entries = recentFileEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().application, label);
        // The inferred label is what gets stored, not the empty one that was passed in.
        QCOMPARE(storedEntries().first().application, label);

        // A stored entry with an empty label, and the older key, infer the same.
        writeStore(QVariantList{entryMap(path, QString())});
        QCOMPARE(recentFileEntries().first().application, label);
        // The entries key now holds this path, and writeStore would leave it there, so without
        // clearing the older key would never be consulted.
        corvala::test::clearSettings();
        writeStore(QVariant(), QStringList{path});
        QCOMPARE(recentFileEntries().first().application, label);
    }

    void unreadableHtmlIsGivenToTheTextEditor()
    {
        const QString path = makeFile(QStringLiteral("locked.html"), QByteArrayLiteral("<!--CORVALA_LAYOUT:{}"));
        // Takes away the right to read while the file stays a regular, existing one. The probe
        // below is needed because a privileged user can read it regardless of these bits.
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        rememberRecentFile(path, QString());
        // The file does hold the layout marker, but it cannot be seen. The entry is still
        // recorded, with the label used for ordinary text.
        QCOMPARE(recentFileEntries().first().application, QStringLiteral("Corvala+"));
    }

    void specialFilesAreNeitherRecordedNorOpened()
    {
        // Opening a FIFO for reading blocks until a writer comes; the store
        // must never try, whatever name the FIFO has.
        const QString fifo = dir->filePath(QStringLiteral("pipe.html"));
        // The .html suffix and the empty label together make this the demanding case, since an
        // HTML file's label depends on its content. If the FIFO were opened, the test would hang
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString text = makeFile(QStringLiteral("a.txt"));

        rememberRecentFile(fifo, QString());
        QVERIFY(recentFiles().isEmpty());

        // The same FIFO now arrives through the older key, and further down through the entries
        // key, so recording and both ways of reading are covered.
        writeStore(QVariant(), QStringList{fifo, text});
        QCOMPARE(recentFiles(), QStringList{text});

        writeStore(QVariantList{entryMap(fifo, QString()), entryMap(text, QString())});
        QCOMPARE(recentFiles(), QStringList{text});
    }

    void rememberIgnoresWhatIsNotAFile_data()
    {
        // Rows hold bare names, because the temporary folder they belong to is only created in
        // init.
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        QTest::newRow("missing") << QStringLiteral("missing.txt");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("dangling link") << QStringLiteral("dangling");
    }

    void rememberIgnoresWhatIsNotAFile()
    {
        QFETCH(QString, path);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
        // The target is never created. A link can be made without it, but it leads to no file.
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("nowhere.txt")), dir->filePath(QStringLiteral("dangling"))));
        const QString kept = makeFile(QStringLiteral("kept.txt"));
        rememberRecentFile(kept, QStringLiteral("Math"));

        // The empty path is passed on unchanged: joined with the folder it would name the folder
        // itself and repeat another row.
        rememberRecentFile(path.isEmpty() ? path : dir->filePath(path), QStringLiteral("Corvala+"));
        QCOMPARE(pathsOf(storedEntries()), QStringList{kept});
        QCOMPARE(labelsOf(storedEntries()), QStringList{QStringLiteral("Math")});
    }

    void forgetRemovesTheNormalisedPath()
    {
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.txt"));
        const QString link = dir->filePath(QStringLiteral("link-to-a"));
        QVERIFY(QFile::link(a, link));
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        rememberRecentFile(b, QStringLiteral("Corvala+"));

        forgetRecentFile(dir->filePath(QStringLiteral("unknown.txt")));
        QCOMPARE(recentFiles(), (QStringList{b, a}));
        // The link is resolved before the search, so it removes the entry of the file it points
        // to, although the link's own path was never listed.
        forgetRecentFile(link);
        QCOMPARE(recentFiles(), QStringList{b});
        QCOMPARE(pathsOf(storedEntries()), QStringList{b});
        checkKeysAgree();

        // Forgetting a file that is already gone also cleans the rest.
        QVERIFY(QFile::remove(b));
        forgetRecentFile(b);
        QVERIFY(storedEntries().isEmpty());
        QVERIFY(storedLegacy().isEmpty());
    }

    void unchangedListIsNotWrittenAgain()
    {
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.png"));
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        rememberRecentFile(b, QString());
        // Flushes what is still pending, so that a delayed write cannot remove the marker added
        // next.
        QSettings().sync();

        // A marker that the settings writer would drop on any rewrite.
        const QString fileName = QSettings().fileName();
        {
            // Written around QSettings. A semicolon starts a comment in the INI form, so the line
            // changes no value, yet a rewrite by QSettings would not keep it.
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::Append));
            file.write("; untouched\n");
        }
        const QByteArray before = settingsFileContent();
        // Guards the comparison further down: two failed readings would both be empty and would
        // count as equal.
        QVERIFY(before.contains("; untouched"));

        QCOMPARE(recentFileEntries().size(), 2);
        QCOMPARE(recentFiles(), (QStringList{b, a}));
        // The label was inferred from .png as Corvista+ and b already stands first, so this call
        // asks for exactly the state that is stored.
        rememberRecentFile(b, QStringLiteral("Corvista+"));  // same place, same label
        forgetRecentFile(dir->filePath(QStringLiteral("never-listed.txt")));
        QSettings().sync();
        QCOMPARE(settingsFileContent(), before);

        // A one-entry list, whose paths the INI form keeps as a plain
        // string, is recognised as unchanged too.
        forgetRecentFile(a);
        QSettings().sync();
        QVERIFY(!settingsFileContent().contains("; untouched"));
        {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::Append));
            file.write("; untouched\n");
        }
        const QByteArray single = settingsFileContent();
        QCOMPARE(recentFiles(), QStringList{b});
        QSettings().sync();
        QCOMPARE(settingsFileContent(), single);

        // A real change is written.
        QVERIFY(QFile::remove(b));
        QVERIFY(recentFiles().isEmpty());
        QSettings().sync();
        QVERIFY(!settingsFileContent().contains("; untouched"));
        QVERIFY(storedEntries().isEmpty());
    }

    // Two running instances that record files at the same moment keep each
    // other's entries.
    void twoInstancesKeepEachOthersEntries()
    {
        const QString writer = corvala::test::helperProgramDir() + QStringLiteral("/corvala_recent_writer");
        QStringList first;
        QStringList second;
        // Five files from each side add up to ten, exactly the cap. None can be pushed out by the
        // limit, so a missing path means a lost update.
        for (int i = 0; i < 5; ++i) {
            first.append(makeFile(QStringLiteral("first-%1.txt").arg(i)));
            second.append(makeFile(QStringLiteral("second-%1.txt").arg(i)));
        }
        QStringList all = first + second;
        // The order depends on how the two processes interleave, so both sides of the comparison
        // are sorted.
        all.sort();
        // A lost update needs the two to meet inside one read-modify-write;
        // several rounds make that near certain without the lock.
        for (int round = 0; round < 6; ++round) {
            corvala::test::clearSettings();
            // Each round needs a new name, because the gate file of the previous round still
            // exists.
            const QString gate = dir->filePath(QStringLiteral("gate-%1").arg(round));
            QProcess a;
            QProcess b;
            a.start(writer, QStringList{gate} + first);
            b.start(writer, QStringList{gate} + second);
            // Output from both programs is awaited before the gate file is created, so both are up
            // and running at that moment and start-up time does not keep them apart.
            QVERIFY(a.waitForReadyRead(10000));
            QVERIFY(b.waitForReadyRead(10000));
            makeFile(QFileInfo(gate).fileName());
            QVERIFY(a.waitForFinished(20000));
            QVERIFY(b.waitForFinished(20000));
            QCOMPARE(a.exitCode(), 0);
            QCOMPARE(b.exitCode(), 0);
            QStringList stored = pathsOf(storedEntries());
            stored.sort();
            QCOMPARE(stored, all);
        }
    }

    // A list that cannot reach the settings file (a full disk) is told to
    // the user once, not at every poll; the file on disk stays whole.
    void unsavedListIsToldOnce_data()
    {
        corvala::test::addFullDiskRows(0, 16);
    }
    void unsavedListIsToldOnce()
    {
        CORVALA_FULL_DISK_OF_ROW(disk);
        // Moves the settings onto the small disk. It is declared after disk, so it is destroyed
        // first, while the disk still exists.
        const SettingsFolder redirected(disk.path());
        // The once-only state outlives a single test row, and each row expects a dialog of its
        // own.
        resetSettingsNotSavedNotice();
        const QString a = makeFile(QStringLiteral("a.txt"));
        const QString b = makeFile(QStringLiteral("b.txt"));
        // Recorded while there is still room, so that a complete file exists whose bytes can be
        // compared after the failed writes.
        rememberRecentFile(a, QStringLiteral("Corvala+"));
        const QString fileName = QSettings().fileName();
        QVERIFY(fileName.startsWith(disk.path()));
        const QByteArray before = fileContent(fileName);
        QVERIFY(before.contains("a.txt"));

        DialogAnswerer answerer;
        QVERIFY(disk.fill());
        rememberRecentFile(b, QStringLiteral("Corvala+"));
        // A second failure right after the first: together they may lead to one dialog only.
        forgetRecentFile(a);
        // Compared while the disk is still full. The failed writes must leave the earlier file
        // byte for byte, neither emptied nor cut short.
        QCOMPARE(fileContent(fileName), before);
        disk.release();
        QVERIFY(answerer.waitForDialogs(1));
        QCOMPARE(answerer.last().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(answerer.last().text, QStringLiteral("Impossibile salvare le impostazioni in %1: il file non è "
                                                      "scrivibile o il disco è pieno. Le modifiche andranno perse "
                                                      "alla chiusura.")
                                           .arg(fileName));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);

        // Later failures of the same run ask nothing more.
        QVERIFY(disk.fill());
        rememberRecentFile(b, QStringLiteral("Corvala+"));
        disk.release();
        // Asks for a second dialog and expects the wait to run out.
        QVERIFY(!answerer.waitForDialogs(2, 300));
    }

    void initialSavePathPrefersTheDocumentsFolder()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!documents.isEmpty());
        // Has to come before the next lines, which delete this folder with everything in it. The
        // check keeps that from reaching the real documents folder.
        QVERIFY2(documents.startsWith(corvala::test::sandboxRoot()), qPrintable(documents));
        QDir(documents).removeRecursively();
        QFile::remove(documents);
        const QString home = QDir::homePath();

        QCOMPARE(initialDocumentSavePath(false), home + QStringLiteral("/Untitled.txt"));
        QCOMPARE(initialDocumentSavePath(true), home + QStringLiteral("/Untitled.html"));

        // A file in place of the folder does not count.
        QFile blocker(documents);
        // An empty file takes the folder's name, so a mere check for existence would wrongly
        // accept it.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(initialDocumentSavePath(false), home + QStringLiteral("/Untitled.txt"));
        QVERIFY(QFile::remove(documents));

        QVERIFY(QDir().mkpath(documents));
        QCOMPARE(initialDocumentSavePath(false), documents + QStringLiteral("/Untitled.txt"));
        QCOMPARE(initialDocumentSavePath(true), documents + QStringLiteral("/Untitled.html"));
        // Asking for the path only computes it; no document is created on the way.
        QVERIFY(!QFileInfo::exists(documents + QStringLiteral("/Untitled.html")));
        QVERIFY(QDir(documents).removeRecursively());
    }
};

CORVALA_TEST_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
