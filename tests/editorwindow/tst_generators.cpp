// The hash and password generators: digests against the system's sha256sum
// and sha512sum, chunked and failing reads, the password rules, and both
// dialogs driven through the window's "Strumenti" menu.
#include "editorwindow/filehash.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/passwordgenerator.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QSet>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/stat.h>

using corvala::test::DialogAnswerer;
using namespace editorwindow;

// Lets PasswordOptions travel through the QVariant-based test columns and QFETCH. The macro has to
// stand at global scope, hence the qualified name and its place before the unnamed namespace.
Q_DECLARE_METATYPE(editorwindow::PasswordOptions)

namespace {

// Typed as qint64 so that it compares directly with byte counts such as `bytesRead` and with the
// entries of the requested-size list.
constexpr qint64 MiB = 1024 * 1024;

// Deterministic bytes that differ in every chunk.
QByteArray pseudoRandomBytes(qint64 size, quint32 seed)
{
    // The same seed gives the same bytes on each run, so a failing row can be repeated.
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills whole 32-bit words only; the loop below must write the rest, as the buffer starts
    // uninitialized. For 3 MiB + 13 bytes that is 786435 words and one single byte.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qint64 i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

// The lower-case hex digest the system's tool prints for `path`.
QString peerDigest(const QString& tool, const QString& path)
{
    QProcess process;
    process.start(tool, {path});
    // A tool that does not start, takes over a minute or exits with an error yields a message
    // instead of a digest, so the caller's comparison fails and shows the reason.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(tool, QString::fromLocal8Bit(process.readAllStandardError()));
    // The tool prints the digest, spaces and then the path; the part before the first space is the
    // digest.
    return QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

// A device of `size` bytes that records how much each read asked for and
// can fail after a number of reads.
class RecordingDevice : public QIODevice
{
public:
    // A negative `failAfterReads` means reads do not fail, 0 fails the first one, and 1 lets one
    // read through and fails the second.
    RecordingDevice(QByteArray content, int failAfterReads)
        : content(std::move(content)), failAfterReads(failAfterReads)
    {
    }

    // The size passed to each readData call in order, including the call that finds the end and
    // the ones that fail.
    QList<qint64> requested;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        requested.append(maxSize);
        // The current read is already in the list, so the size counts it: with a limit of 1 the
        // first call compares 1 > 1 and passes, the second compares 2 > 1 and fails.
        if (failAfterReads >= 0 && requested.size() > failAfterReads) {
            setErrorString(QStringLiteral("settore illeggibile"));
            return -1;
        }
        // Once the content is used up the remainder is 0, so nothing is copied and the call
        // returns 0 bytes.
        const qint64 n = qMin(maxSize, qint64(content.size()) - position);
        memcpy(data, content.constData() + position, size_t(n));
        position += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray content;
    // Moved forward by readData alone. A seek on the device does not change it, so an instance
    // serves for one pass from front to back.
    qint64 position = 0;
    int failAfterReads;
};

// Returns null when the child is missing or has another type. The warning names it, because the
// dialog tests check their pointers together in one QVERIFY that could not tell which one failed.
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no child %s", name);
    return widget;
}

} // namespace

class TestGenerators : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole class. The tests keep apart by file name, while the rows of the
    // digest test reuse "vector.bin" one after another.
    QTemporaryDir dir;

    // The callers read their results straight after this call, so it relies on trigger() returning
    // only once the dialog has closed. A failing QVERIFY leaves just this helper, not the test
    // that called it; the `ran` check there then ends the test.
    static void openFromMenu(MainWindow& window, const char* actionName)
    {
        QAction* action = window.findChild<QAction*>(QString::fromLatin1(actionName));
        QVERIFY(action);
        action->trigger();
    }

private slots:
    // Qt Test calls this before each test function and each data row, so settings stored by one do
    // not reach the next.
    void init() { corvala::test::clearSettings(); }

    // ---- Digests -------------------------------------------------------

    void digestsMatchTheSystemTools_data()
    {
        // The rows cover no data, less than one chunk, an exact multiple of the chunk size and a
        // multiple with a short rest, which are the cases where a chunked read loop can go wrong.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        QTest::newRow("3 MiB") << pseudoRandomBytes(3 * MiB, 7);
        QTest::newRow("3 MiB and a partial chunk") << pseudoRandomBytes(3 * MiB + 13, 8);
    }

    void digestsMatchTheSystemTools()
    {
        QFETCH(QByteArray, content);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("vector.bin"), content);
        // A hex digit holds four bits, so SHA-256 needs 64 of them and SHA-512 needs 128.
        const struct {
            HashAlgorithm algorithm;
            const char* tool;
            int hexLength;
        } cases[] = {{HashAlgorithm::Sha256, "sha256sum", 64}, {HashAlgorithm::Sha512, "sha512sum", 128}};
        for (const auto& c : cases) {
            const QString expected = peerDigest(QString::fromLatin1(c.tool), path);
            // Checked first, so that an error message from peerDigest is normally caught here
            // before it is taken for a digest.
            QCOMPARE(expected.size(), c.hexLength);
            const FileHashResult file = hashFile(path, c.algorithm);
            QCOMPARE(file.status, FileHashResult::Done);
            QCOMPARE(file.bytesRead, qint64(content.size()));
            QCOMPARE(QString::fromLatin1(file.digest.toHex()), expected);
            // Hashing the same bytes in memory must agree with the file path through hashFile,
            // which lets later tests use hashBytes as their reference.
            QCOMPARE(QString::fromLatin1(hashBytes(c.algorithm, content).toHex()), expected);
        }
    }

    void readsInChunksOfOneMebibyte()
    {
        // Two and a half chunks: the reads deliver 1 MiB, 1 MiB, 0.5 MiB and then nothing,
        // although the size asked for stays 1 MiB.
        const QByteArray content = pseudoRandomBytes(2 * MiB + MiB / 2, 3);
        RecordingDevice device(content, -1);
        // Unbuffered matters here: with QIODevice's own buffer in between, the recorded sizes
        // could be those of the buffer and not the ones hashDevice asked for.
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        const FileHashResult result = hashDevice(device, HashAlgorithm::Sha256);
        QCOMPARE(result.status, FileHashResult::Done);
        QCOMPARE(result.digest, hashBytes(HashAlgorithm::Sha256, content));
        // Three reads with data, one that finds the end; none asks for more.
        QCOMPARE(device.requested, (QList<qint64>{MiB, MiB, MiB, MiB}));
    }

    void aFailedReadIsReported()
    {
        // The first read delivers 1 MiB and the second fails. The result must keep that byte count
        // and the device's error text, but no digest, since a digest of part of the data could be
        // mistaken for the real one.
        RecordingDevice device(pseudoRandomBytes(3 * MiB, 4), 1);
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        const FileHashResult result = hashDevice(device, HashAlgorithm::Sha512);
        QCOMPARE(result.status, FileHashResult::ReadFailed);
        QCOMPARE(result.errorString, QStringLiteral("settore illeggibile"));
        QCOMPARE(result.bytesRead, MiB);
        QVERIFY(result.digest.isEmpty());
    }

    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        // mkfifo fails if the name already exists, so a leftover pipe is removed first.
        QFile::remove(fifo);
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Nobody writes to this pipe, so an ordinary blocking open for reading would hang. The
        // next row has no end of data. Both must be turned down before any reading starts.
        QTest::newRow("named pipe") << fifo << QStringLiteral("Non è un file regolare");
        QTest::newRow("endless device") << QStringLiteral("/dev/zero") << QStringLiteral("Non è un file regolare");
        QTest::newRow("folder") << dir.path() << QStringLiteral("Non è un file regolare");
        // An empty error column means that the expected text is whatever QFile itself reports for
        // this path.
        QTest::newRow("missing") << dir.filePath(QStringLiteral("absent.bin")) << QString();
        QTest::newRow("empty path") << QString() << QString();
    }

    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        const FileHashResult result = hashFile(path, HashAlgorithm::Sha256);
        QCOMPARE(result.status, FileHashResult::OpenFailed);
        QVERIFY(result.digest.isEmpty());
        if (error.isEmpty()) {
            // The toolkit's own text for the failed open.
            QFile file(path);
            // Taking the text from a second failed open keeps system wording, which can vary with
            // the language, out of the test.
            QVERIFY(!file.open(QIODevice::ReadOnly));
            QCOMPARE(result.errorString, file.errorString());
        } else {
            QCOMPARE(result.errorString, error);
        }
    }

    // ---- Password rules ------------------------------------------------

    void groupsAndAmbiguousCharacters()
    {
        // The flags stand in the order lower case, upper case, digits, symbols, exclusion of
        // ambiguous characters. The groups come back in that same order, which the checks by index
        // below depend on.
        const QStringList all = passwordGroups(PasswordOptions{true, true, true, true, false});
        QCOMPARE(all, (QStringList{QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
                                   QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), QStringLiteral("0123456789"),
                                   QStringLiteral("!@#$%^&*()-_=+[]{};:,.?/\\~`")}));
        // Default options have the four groups and the exclusion switched on.
        const QStringList filtered = passwordGroups(PasswordOptions{});
        QCOMPARE(filtered.size(), 4);
        QCOMPARE(filtered.at(0), QStringLiteral("abcdefghijkmnpqrstuvwxyz"));
        QCOMPARE(filtered.at(1), QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ"));
        QCOMPARE(filtered.at(2), QStringLiteral("23456789"));
        QCOMPARE(filtered.at(3), all.at(3));
        QCOMPARE(passwordPool(PasswordOptions{}).size(), 83);
        // Groups that are switched off are absent from the list, not present as empty strings, so
        // no choice at all gives an empty list.
        QCOMPARE(passwordGroups(PasswordOptions{false, false, false, false, true}), QStringList());
    }

    void entropyAndStrength_data()
    {
        QTest::addColumn<PasswordOptions>("row");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("pool");
        QTest::addColumn<QString>("bits");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("word");
        // The rows fit bits = length × log2(pool) and percent = bits / 128, rounded and capped at
        // 100. Here 20 × log2(83) is 127.5 bits, and 127.5 / 128 is 99.6, shown as 100.
        QTest::newRow("defaults") << PasswordOptions{true, true, true, true, true} << 20 << 83 << "127.5" << 100
                                  << "Molto forte";
        // Eight digits remain after the exclusion, worth 3 bits each: 8 × 3 = 24 bits, and 24 /
        // 128 = 18.75, rounded to 19.
        QTest::newRow("8 digits, exclusion") << PasswordOptions{false, false, true, false, true} << 8 << 8 << "24.0"
                                             << 19 << "Debole";
        QTest::newRow("8 of all, exclusion") << PasswordOptions{true, true, true, true, true} << 8 << 83 << "51.0"
                                             << 40 << "Discreta";
        QTest::newRow("12 of all, no exclusion") << PasswordOptions{true, true, true, true, false} << 12 << 89
                                                 << "77.7" << 61 << "Forte";
        // An empty pool must give 0 bits, although the logarithm of 0 is not finite.
        QTest::newRow("nothing chosen") << PasswordOptions{false, false, false, false, true} << 20 << 0 << "0.0" << 0
                                        << "Debole";
        // The symbol group holds no ambiguous character, so this row and the next expect the same
        // numbers with and without the exclusion.
        QTest::newRow("symbols, exclusion") << PasswordOptions{false, false, false, true, true} << 16 << 27
                                            << "76.1" << 59 << "Forte";
        QTest::newRow("symbols, no exclusion") << PasswordOptions{false, false, false, true, false} << 16 << 27
                                               << "76.1" << 59 << "Forte";
        // About 470 percent before the cap, so this row shows that the value stops at 100.
        QTest::newRow("upper, 128") << PasswordOptions{false, true, false, false, false} << 128 << 26 << "601.7"
                                    << 100 << "Molto forte";
    }

    void entropyAndStrength()
    {
        QFETCH(PasswordOptions, row);
        QFETCH(int, length);
        QFETCH(int, pool);
        QFETCH(QString, bits);
        QFETCH(int, percent);
        QFETCH(QString, word);
        const QString characters = passwordPool(row);
        QCOMPARE(characters.size(), pool);
        const double entropy = passwordEntropyBits(length, int(characters.size()));
        // Compared as text with one decimal, the form the dialog shows, which also keeps tiny
        // floating-point differences out of the result.
        QCOMPARE(QString::number(entropy, 'f', 1), bits);
        QCOMPARE(passwordStrengthPercent(entropy), percent);
        QCOMPARE(QString::fromUtf8(passwordStrengthWord(entropy)), word);
    }

    void ratingBoundaries_data()
    {
        QTest::addColumn<double>("bits");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("percent");
        // The limits 50, 70 and 100 belong to the higher word. This row and the next share 39
        // percent but differ in the word, so the word has to come from the bits and not from the
        // rounded percentage.
        QTest::newRow("just below 50") << 49.99 << "Debole" << 39;
        QTest::newRow("50") << 50.0 << "Discreta" << 39;
        QTest::newRow("70") << 70.0 << "Forte" << 55;
        QTest::newRow("just below 100") << 99.99 << "Forte" << 78;
        QTest::newRow("100") << 100.0 << "Molto forte" << 78;
        // 0.64 / 128 is half a percent, which must become 1 and not 0.
        QTest::newRow("half rounds up") << 0.64 << "Debole" << 1;
        // A pool of one character leaves no choice, and log2(1) is 0, so even 128 characters are
        // worth 0 bits.
        QTest::newRow("one pool character") << passwordEntropyBits(128, 1) << "Debole" << 0;
    }

    void ratingBoundaries()
    {
        QFETCH(double, bits);
        QFETCH(QString, word);
        QFETCH(int, percent);
        QCOMPARE(QString::fromUtf8(passwordStrengthWord(bits)), word);
        QCOMPARE(passwordStrengthPercent(bits), percent);
    }

    void generatedPasswordsFollowTheRules_data()
    {
        QTest::addColumn<PasswordOptions>("row");
        QTest::addColumn<int>("length");
        QTest::newRow("all groups, exclusion, 8") << PasswordOptions{true, true, true, true, true} << 8;
        QTest::newRow("all groups, no exclusion, 20") << PasswordOptions{true, true, true, true, false} << 20;
        QTest::newRow("digits and symbols, 128") << PasswordOptions{false, false, true, true, true} << 128;
        QTest::newRow("upper only, 8") << PasswordOptions{false, true, false, false, true} << 8;
    }

    void generatedPasswordsFollowTheRules()
    {
        QFETCH(PasswordOptions, row);
        QFETCH(int, length);
        const PasswordOptions options = row;
        const QStringList groups = passwordGroups(options);
        const QString pool = groups.join(QString());
        // The system generator is a shared global object that Qt owns; the reference only borrows
        // it.
        QRandomGenerator64& generator = *QRandomGenerator64::system();
        // The values are random, so many rounds are needed for a broken rule to show. Eight
        // characters drawn from the pool of 83 with no further rule would lack a digit in about 44
        // percent of cases, (75/83)^8, which 500 rounds would hardly miss.
        for (int round = 0; round < 500; ++round) {
            const QString password = generatePassword(groups, length, generator);
            QCOMPARE(password.size(), length);
            for (const QString& group : groups) {
                // One character of the group anywhere in the password is enough.
                bool found = false;
                for (QChar c : group)
                    found = found || password.contains(c);
                QVERIFY2(found, qPrintable(QStringLiteral("%1 lacks a character of %2").arg(password, group)));
            }
            for (QChar c : password)
                QVERIFY2(pool.contains(c), qPrintable(password));
            // Tested against the list of ambiguous characters itself. The pool check above would
            // accept such a character if passwordGroups had let it through, because the pool is
            // built from the same groups.
            if (options.excludeAmbiguous) {
                for (QChar c : ambiguousPasswordCharacters())
                    QVERIFY2(!password.contains(c), qPrintable(password));
            }
        }
    }

    void everyCharacterAndPlaceIsReached()
    {
        // Every pool character turns up, the last of each group included,
        // and the group picks do not stay in front.
        const QStringList groups = passwordGroups(PasswordOptions{});
        const QString pool = groups.join(QString());
        QRandomGenerator64& generator = *QRandomGenerator64::system();
        QSet<QChar> seen;
        QSet<QChar> firstCharacters;
        for (int round = 0; round < 400; ++round) {
            // 400 rounds of 128 characters make 51200 draws, roughly 600 for each of the 83 pool
            // characters, so a character that does not turn up is practically out of reach of the
            // generator.
            const QString password = generatePassword(groups, 128, generator);
            for (QChar c : password)
                seen.insert(c);
            // A short password is used here because the four group picks make up half of it.
            firstCharacters.insert(generatePassword(groups, 8, generator).at(0));
        }
        // The set holds distinct characters and the groups share none, so equal sizes mean full
        // coverage.
        QCOMPARE(seen.size(), pool.size());
        // With the four group picks left in place, the first character would
        // always be a lower-case letter.
        bool nonLowerFirst = false;
        for (QChar c : firstCharacters)
            nonLowerFirst = nonLowerFirst || !groups.at(0).contains(c);
        QVERIFY(nonLowerFirst);
    }

    // ---- The dialogs ---------------------------------------------------

    void hashDialog()
    {
        const QByteArray fileContent = pseudoRandomBytes(3 * MiB, 11);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("chosen.bin"), fileContent);
        // The expected digest comes from the system tool and is ready before the dialog opens.
        const QString expectedFileDigest = peerDigest(QStringLiteral("sha256sum"), path);

        MainWindow window(nullptr, false);
        DialogAnswerer answerer;
        // Set as the last step of the handler. A failed check inside the lambda returns from the
        // lambda only, so this flag tells the test whether all the steps were reached.
        bool ran = false;
        answerer.answerWith([&](QWidget* dialog) {
            // Closes the dialog however the handler ends, a failed check included. Without it the
            // dialog would stay open and the menu action that started it would not return.
            const auto finish = qScopeGuard([dialog] { static_cast<QDialog*>(dialog)->reject(); });
            QCOMPARE(dialog->objectName(), QStringLiteral("hashGeneratorDialog"));
            auto* algorithm = child<QComboBox>(dialog, "hashAlgorithm");
            auto* tabs = child<QTabWidget>(dialog, "hashInputTabs");
            auto* text = child<QPlainTextEdit>(dialog, "hashTextInput");
            auto* filePath = child<QLineEdit>(dialog, "hashFilePath");
            auto* result = child<QLineEdit>(dialog, "hashResult");
            auto* status = child<QLabel>(dialog, "hashStatus");
            auto* calculate = child<QPushButton>(dialog, "hashCalculateAction");
            auto* copy = child<QPushButton>(dialog, "hashCopyAction");
            auto* browse = child<QPushButton>(dialog, "hashBrowseAction");
            QVERIFY(algorithm && tabs && text && filePath && result && status && calculate && copy && browse);
            QCOMPARE(algorithm->currentText(), QStringLiteral("SHA-256"));
            // Nothing has been calculated yet, so there is nothing to copy.
            QVERIFY(!copy->isEnabled());

            // An empty text is the empty message.
            calculate->click();
            QCOMPARE(result->text(), QString::fromLatin1(hashBytes(HashAlgorithm::Sha256, {}).toHex()));
            QCOMPARE(status->text(), QStringLiteral("Elaborati 0 byte di testo"));
            QVERIFY(copy->isEnabled());

            // Text beyond ASCII is hashed as UTF-8.
            const QString typed = QStringLiteral("perché €");
            text->setPlainText(typed);
            calculate->click();
            QCOMPARE(result->text(), QString::fromLatin1(hashBytes(HashAlgorithm::Sha256, typed.toUtf8()).toHex()));
            // The count is in bytes, not characters: the eight characters take 11 bytes, as é
            // needs two and € needs three in UTF-8.
            QCOMPARE(status->text(), QStringLiteral("Elaborati 11 byte di testo"));

            // No live update: a new algorithm waits for "Calcola".
            const QString before = result->text();
            // Index 1 is SHA-512 and index 0 is SHA-256, as the digests compared after each
            // calculation show.
            algorithm->setCurrentIndex(1);
            text->setPlainText(QStringLiteral("altro"));
            QCOMPARE(result->text(), before);
            calculate->click();
            QCOMPARE(result->text(),
                     QString::fromLatin1(hashBytes(HashAlgorithm::Sha512, QByteArrayLiteral("altro")).toHex()));
            QCOMPARE(result->text().size(), 128);

            copy->click();
            QCOMPARE(QApplication::clipboard()->text(), result->text());
            QCOMPARE(status->text(), QStringLiteral("Hash copiato negli appunti"));

            // The file tab: chosen through the file chooser, not hashed
            // until "Calcola".
            tabs->setCurrentIndex(1);
            algorithm->setCurrentIndex(0);
            // Has to be set before the click: the chooser opens and is answered within it, and the
            // next line already reads the chosen path.
            answerer.answerWith([&](QWidget* chooser) {
                QCOMPARE(chooser->windowTitle(), QStringLiteral("Seleziona file"));
                QVERIFY(corvala::test::chooseFileIn(chooser, path));
            });
            browse->click();
            QCOMPARE(filePath->text(), path);
            // Still the 128 digits of the SHA-512 text hash: neither the tab, the algorithm nor
            // the new path has touched the result.
            QVERIFY(result->text().size() == 128);
            calculate->click();
            QCOMPARE(result->text(), expectedFileDigest);
            // 3 × 1048576 = 3145728, the whole file.
            QCOMPARE(status->text(), QStringLiteral("Elaborati 3145728 byte dal file"));

            // A chooser that is cancelled keeps the path.
            answerer.answerWith([](QWidget* chooser) { static_cast<QDialog*>(chooser)->reject(); });
            browse->click();
            QCOMPARE(filePath->text(), path);

            // Failures empty the result and disable "Copia".
            const struct {
                QString path;
                QString status;
            } failures[] = {
                {QString(), QStringLiteral("Impossibile leggere il file: ") + [] {
                     // An open without a file name produces the expected wording, so it need not
                     // be written out here.
                     QFile none;
                     none.open(QIODevice::ReadOnly);
                     return none.errorString();
                 }()},
                {dir.path(), QStringLiteral("Impossibile leggere il file: Non è un file regolare")},
            };
            for (const auto& failure : failures) {
                // Each round starts with a good calculation, so that the result is filled and
                // "Copia" enabled before the failure has to clear both. The path is put back at
                // the end of the loop for the next round.
                calculate->click();
                QVERIFY(copy->isEnabled());
                filePath->setText(failure.path);
                calculate->click();
                QCOMPARE(status->text(), failure.status);
                QVERIFY(result->text().isEmpty());
                QVERIFY(!copy->isEnabled());
                filePath->setText(path);
            }
            ran = true;
        });
        openFromMenu(window, "hashGeneratorAction");
        QVERIFY(ran);
        // The hash dialog itself and the two file choosers; any further message box would raise
        // the count.
        QCOMPARE(answerer.count(), 3);
        // Destroyed when the call returns.
        QVERIFY(!window.findChild<QDialog*>(QStringLiteral("hashGeneratorDialog")));
    }

    void passwordDialog()
    {
        MainWindow window(nullptr, false);
        DialogAnswerer answerer;
        bool ran = false;
        answerer.answerWith([&](QWidget* dialog) {
            // As in the hash dialog test, the dialog is closed even when a check below fails.
            const auto finish = qScopeGuard([dialog] { static_cast<QDialog*>(dialog)->reject(); });
            QCOMPARE(dialog->objectName(), QStringLiteral("passwordGeneratorDialog"));
            auto* length = child<QSpinBox>(dialog, "passwordLength");
            auto* count = child<QSpinBox>(dialog, "passwordCount");
            auto* lower = child<QCheckBox>(dialog, "passwordLowercase");
            auto* upper = child<QCheckBox>(dialog, "passwordUppercase");
            auto* digits = child<QCheckBox>(dialog, "passwordNumbers");
            auto* symbols = child<QCheckBox>(dialog, "passwordSymbols");
            auto* exclude = child<QCheckBox>(dialog, "passwordExcludeAmbiguous");
            auto* strength = child<QProgressBar>(dialog, "passwordStrength");
            auto* entropy = child<QLabel>(dialog, "passwordEntropy");
            auto* result = child<QPlainTextEdit>(dialog, "passwordResult");
            auto* status = child<QLabel>(dialog, "passwordStatus");
            auto* generate = child<QPushButton>(dialog, "passwordGenerateAction");
            auto* copy = child<QPushButton>(dialog, "passwordCopyAction");
            QVERIFY(length && count && lower && upper && digits && symbols && exclude && strength && entropy && result
                    && status && generate && copy);

            // Opens with one password already made from the defaults.
            QCOMPARE(result->toPlainText().size(), 20);
            QVERIFY(copy->isEnabled());
            QCOMPARE(status->text(), QStringLiteral("Generate 1 password con casualità del sistema"));
            QCOMPARE(entropy->text(), QStringLiteral("Entropia stimata: 127.5 bit"));
            QCOMPARE(strength->value(), 100);
            QCOMPARE(strength->text(), QStringLiteral("Molto forte · 100%"));

            // The length re-evaluates; the count does not change the estimate.
            length->setValue(8);
            // 8 × log2(83) gives 51.0 bits, and 51 / 128 rounds to 40 percent. The labels follow
            // the spin box without a new password being generated.
            QCOMPARE(entropy->text(), QStringLiteral("Entropia stimata: 51.0 bit"));
            QCOMPARE(strength->text(), QStringLiteral("Discreta · 40%"));
            count->setValue(5);
            QCOMPARE(entropy->text(), QStringLiteral("Entropia stimata: 51.0 bit"));

            // No group: "Genera" disabled, nothing to copy after a forced run.
            for (QCheckBox* box : {lower, upper, digits, symbols})
                box->setChecked(false);
            // With the four groups off the pool is empty, and the estimate drops to zero at once.
            QVERIFY(!generate->isEnabled());
            QCOMPARE(entropy->text(), QStringLiteral("Entropia stimata: 0.0 bit"));
            QCOMPARE(strength->value(), 0);
            QCOMPARE(strength->text(), QStringLiteral("Debole · 0%"));

            // Only digits with the exclusion: 8 characters.
            digits->setChecked(true);
            QVERIFY(generate->isEnabled());
            // The length is still 8 and the exclusion is still on, so this is 8 × 3 bits.
            QCOMPARE(entropy->text(), QStringLiteral("Entropia stimata: 24.0 bit"));
            QCOMPARE(strength->text(), QStringLiteral("Debole · 19%"));
            generate->click();
            // One password per line. The five lines come from the count set earlier, which stayed
            // in place while the groups were switched.
            const QStringList digitPasswords = result->toPlainText().split(QLatin1Char('\n'));
            QCOMPARE(digitPasswords.size(), 5);
            for (const QString& password : digitPasswords) {
                QCOMPARE(password.size(), 8);
                // 0 and 1 count as ambiguous, so only 2 to 9 may appear.
                QVERIFY2(QRegularExpression(QStringLiteral("^[2-9]{8}$")).match(password).hasMatch(),
                         qPrintable(password));
            }

            // The largest batch.
            for (QCheckBox* box : {lower, upper, symbols})
                box->setChecked(true);
            length->setValue(128);
            count->setValue(20);
            generate->click();
            const QString all = result->toPlainText();
            // A line break at the end would be copied along and would make the split below return
            // 21 entries, the last one empty.
            QVERIFY(!all.endsWith(QLatin1Char('\n')));
            const QStringList passwords = all.split(QLatin1Char('\n'));
            QCOMPARE(passwords.size(), 20);
            for (const QString& password : passwords)
                QCOMPARE(password.size(), 128);
            QCOMPARE(status->text(), QStringLiteral("Generate 20 password con casualità del sistema"));

            copy->click();
            // The whole batch goes to the clipboard exactly as displayed, line breaks included.
            QCOMPARE(QApplication::clipboard()->text(), all);
            QCOMPARE(status->text(), QStringLiteral("Password copiate negli appunti"));
            ran = true;
        });
        openFromMenu(window, "passwordGeneratorAction");
        QVERIFY(ran);
        // Only the password dialog itself appeared; generating and copying raised no message box.
        QCOMPARE(answerer.count(), 1);
    }
};

CORVALA_TEST_MAIN(TestGenerators)
#include "tst_generators.moc"
