// The photo viewer's batch commands, slideshow, printing and file
// management, driven through the window's commands and dialogs.
#include "app/recentfiles.h"
#include "photo/corvistawindow.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/urlcatcher.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGraphicsView>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>

using corvala::test::DialogAnswerer;
using photofixture::readAll;
using photofixture::writeImage;

namespace {

using Answer = std::function<void(QWidget*)>;

// The lookup goes by object name. A missing action fails the test, but QVERIFY2 returns only from
// this helper, so the caller carries on. The checks that follow each call expect the command and
// its dialogs to be over when this returns, so answers must be queued before it is called.
void trigger(CorvistaWindow& w, const char* action)
{
    QAction* a = w.findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY2(a, action);
    a->trigger();
}

// Answers every dialog of a command by its title, whatever order they come
// in: message boxes without an answer of their own get OK (or No), anything
// else is rejected.
void answerByTitle(DialogAnswerer& answerer, const QMap<QString, Answer>& answers)
{
    // The map is captured by value: callers pass a temporary, which is gone by the time the first
    // dialog shows.
    const Answer dispatch = [answers](QWidget* dialog) {
        const auto found = answers.constFind(dialog->windowTitle());
        // Titles must match exactly, and an entry is not used up, so one entry answers every
        // dialog with its title. In the batch tests, the question and the closing box both arrive
        // as "Batch".
        if (found != answers.constEnd()) {
            (*found)(dialog);
            return;
        }
        // A message box without an entry must carry OK or No. button() gives null for a button the
        // box lacks, so a box with neither would make the click below dereference null.
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            (ok ? ok : box->button(QMessageBox::No))->click();
            return;
        }
        // Whatever is left is taken to be a QDialog without a check. Tests use this to cancel a
        // step: leaving a chooser's title out of the map rejects that chooser.
        static_cast<QDialog*>(dialog)->reject();
    };
    // The same dispatcher is queued once per expected dialog, with room to spare. The longest run
    // here is five: files, destination, format, metadata question and closing box.
    for (int i = 0; i < 12; ++i)
        answerer.answerWith(dispatch);
}

// Chooses several files of one folder in a file chooser.
Answer chooseFiles(const QString& folder, const QStringList& names)
{
    // The returned answer runs later, inside the command's dialog, so it keeps its own copies of
    // the folder and names.
    return [folder, names](QWidget* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(chooser);
        // The folder is set first because the names typed below are bare and are resolved against
        // the chooser's current directory.
        chooser->setDirectory(folder);
        QStringList quoted;
        // Several files go into the single name field as quoted names parted by spaces, for
        // example "a.png" "b.jpg". The quotes also keep a name that contains a space in one piece.
        for (const QString& name : names)
            quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
        QVERIFY(corvala::test::chooseFileIn(dialog, quoted.join(QLatin1Char(' '))));
    };
}

// Makes an answer that presses one given button. The box must have that button, since the result
// of button() is used unchecked; a dialog that is no message box fails the test instead.
Answer clickButton(QMessageBox::StandardButton button)
{
    return [button](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        box->button(button)->click();
    };
}

// Lists everything in a folder, hidden and system entries and sub-folders included, so that a
// stray temporary file shows up in the comparisons. The sort makes the result independent of the
// file system's order. A folder that does not exist gives an empty list, the same as an empty one.
QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Searches all dialogs seen so far, not just the last. The class name is compared too, so a file
// chooser or input dialog with the same title does not count.
bool hasBox(const DialogAnswerer& answerer, const QString& title)
{
    for (const DialogAnswerer::Seen& seen : answerer.seen()) {
        if (seen.className == QStringLiteral("QMessageBox") && seen.title == title)
            return true;
    }
    return false;
}

// Runs an external tool and returns its standard output. A tool that is not installed, a run over
// 60 seconds and a non-zero exit code all give an empty array, so callers have to check for
// expected text rather than for an error.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(program), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

// Each private slot is one test, run once per row where a _data slot of the same name exists. A
// test builds its files in its own temporary folder, queues answers for the dialogs to come,
// triggers window actions by object name, then checks the files on disk, the dialogs seen and the
// window's state. The answers have to be queued first because the commands open their dialogs
// while trigger() is still running.
class TestCorvistaManage : public QObject
{
    Q_OBJECT

private:
    // Creates the folder with any missing parents and accepts one that already exists. The result
    // of mkpath is not checked, so a failure shows only when a file is written there.
    QString makeFolder(const QTemporaryDir& dir, const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // A folder holding a.png, b.png and c.png, of three sizes.
    QStringList threeImages(const QTemporaryDir& dir)
    {
        // The paths are returned in name order, the order in which the window lists the folder, so
        // tests can use images.at(i) as the image at position i.
        const QString folder = makeFolder(dir, QStringLiteral("three"));
        return {writeImage(folder + QStringLiteral("/a.png"), QSize(10, 10), Qt::red),
                writeImage(folder + QStringLiteral("/b.png"), QSize(20, 10), Qt::green),
                writeImage(folder + QStringLiteral("/c.png"), QSize(30, 10), Qt::blue)};
    }

private slots:
    // Qt Test calls this before every test and every data row, so each starts with no recent
    // files. The exact checks on the recent files depend on that.
    void init() { corvala::test::clearSettings(); }

    // Conversion: the chosen files are written in the chosen format, an
    // unreadable one is named in the closing box; the window's own image,
    // folder and recent files stay as they were.
    void batchConversion()
    {
        QTemporaryDir dir;
        // The sources and the output have separate folders so that entries(out) shows exactly what
        // the batch wrote.
        const QString in = makeFolder(dir, QStringLiteral("in"));
        const QString out = makeFolder(dir, QStringLiteral("out"));
        writeImage(in + QStringLiteral("/a.png"), QSize(40, 30), Qt::red);
        writeImage(in + QStringLiteral("/b.jpg"), QSize(20, 30), Qt::blue, "JPEG");
        // An image suffix over plain text: the file can be chosen like the others but fails when
        // it is decoded.
        corvala::test::writeTestFile(dir, QStringLiteral("in/broken.jpg"), "not an image");
        // This image lies beside the "in" and "out" folders, not in them, so the window's listing
        // holds just this one file and any relisting by the batch would be noticed.
        const QString shown = writeImage(dir.filePath(QStringLiteral("shown.png")), QSize(8, 8), Qt::gray);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(shown));
        // Taken after the file is opened, so that the later comparison covers only what the batch
        // itself adds.
        const QList<RecentFileEntry> recent = recentFileEntries();

        {
            // The block ends this answerer's life before the one for the second run is created;
            // the two are never alive together.
            DialogAnswerer answerer;
            answerByTitle(answerer, {
                {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"a.png", "b.jpg", "broken.jpg"})},
                {QStringLiteral("Cartella di destinazione"), DialogAnswerer::chooseFile(out)},
                {QStringLiteral("Converti formato"),
                 [](QWidget* dialog) {
                     // The checks run inside the open dialog, the only moment at which the offered
                     // formats and the preselected one can be read.
                     auto* input = qobject_cast<QInputDialog*>(dialog);
                     QVERIFY(input);
                     QCOMPARE(input->labelText(), QStringLiteral("Formato:"));
                     QCOMPARE(input->comboBoxItems(), QStringList({"jpg", "png", "webp", "bmp", "tiff"}));
                     QCOMPARE(input->textValue(), QStringLiteral("jpg"));
                     QVERIFY(!input->isComboBoxEditable());
                     input->setTextValue(QStringLiteral("webp"));
                     input->accept();
                 }},
            });
            trigger(w, "imageBatchConvertAction");
            QCOMPARE(entries(out), QStringList({"a.webp", "b.webp"}));
            QCOMPARE(QImageReader(out + QStringLiteral("/a.webp")).size(), QSize(40, 30));
            // The reader goes by the contents as well as the suffix, so a JPEG merely given a
            // .webp name would not pass as webp.
            QCOMPARE(QImageReader(out + QStringLiteral("/b.webp")).format(), QByteArray("webp"));
            const DialogAnswerer::Seen last = answerer.last();
            QCOMPARE(last.title, QStringLiteral("Batch"));
            QCOMPARE(last.icon, QMessageBox::Warning);
            QVERIFY2(last.text.startsWith(QStringLiteral("2 file su 3 scritti.\n\n1 file non sono stati scritti:\n"))
                         && last.text.contains(QStringLiteral("broken.jpg")),
                     qPrintable(last.text));
        }
        // The window must come through the batch untouched: same image, same listing, no edit mark
        // and no new recent file, although the batch read three other files.
        QCOMPARE(t.currentPath(), shown);
        QCOMPARE(t.folderFiles(), QStringList{shown});
        QVERIFY(!t.modified());
        QCOMPARE(recentFileEntries().size(), recent.size());
        QCOMPARE(recentFileEntries().first().path, recent.first().path);

        // Again into the same folder: the outputs exist, and "No" keeps them.
        const QByteArray before = readAll(out + QStringLiteral("/a.webp"));
        DialogAnswerer again;
        answerByTitle(again, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"a.png", "b.jpg"})},
            {QStringLiteral("Cartella di destinazione"), DialogAnswerer::chooseFile(out)},
            {QStringLiteral("Converti formato"),
             [](QWidget* dialog) {
                 static_cast<QInputDialog*>(dialog)->setTextValue(QStringLiteral("webp"));
                 static_cast<QInputDialog*>(dialog)->accept();
             }},
            {QStringLiteral("Batch"), clickButton(QMessageBox::No)},
        });
        // Removing b.webp leaves one of the two outputs in place. The question must therefore
        // count 1 existing file, not 2.
        QFile::remove(out + QStringLiteral("/b.webp"));
        trigger(w, "imageBatchConvertAction");
        // Two choosers, the format input and the question make four. A fifth would be a closing
        // box, which must not follow a No.
        QCOMPARE(again.count(), 4);
        QCOMPARE(again.last().icon, QMessageBox::Question);
        QVERIFY(again.last().text.startsWith(QStringLiteral("1 file")));
        // No stops the whole batch, not just the overwriting: b.webp, which was in nobody's way,
        // is not written either.
        QCOMPARE(entries(out), QStringList{"a.webp"});
        QCOMPARE(readAll(out + QStringLiteral("/a.webp")), before);
    }

    // Outputs that cannot carry their sources' metadata (a camera photo
    // converted to BMP) are asked about once the batch is done: Yes writes
    // them without it, No leaves them unwritten and named in the closing box.
    void batchAsksBeforeDroppingMetadata_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void batchAsksBeforeDroppingMetadata()
    {
        QFETCH(bool, agree);
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        const QString out = makeFolder(dir, QStringLiteral("out"));
        const QString tagged = writeImage(in + QStringLiteral("/camera.jpg"), QSize(40, 30), Qt::red, "JPEG");
        // The photo gets one Exif and one XMP field, so the message has two kinds of metadata to
        // name. Without -overwrite_original the tool would leave a backup copy beside the photo.
        run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                         QStringLiteral("-Make=Corvala Optics"), QStringLiteral("-XMP-dc:Title=Duomo"),
                                         tagged});
        // Reading the field back proves that the tagging worked, since the result of the call
        // above is dropped. A missing exiftool stops the test here instead of further on with a
        // puzzling message.
        QVERIFY(run(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-EXIF:Make"), tagged})
                    .startsWith("Corvala Optics"));
        // This file has no metadata to lose, so it has to be converted without a question,
        // whatever the answer for the photo is.
        writeImage(in + QStringLiteral("/plain.png"), QSize(20, 30), Qt::blue);
        CorvistaWindow w;
        DialogAnswerer answerer;
        QStringList questions;
        answerByTitle(answerer, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"camera.jpg", "plain.png"})},
            {QStringLiteral("Cartella di destinazione"), DialogAnswerer::chooseFile(out)},
            {QStringLiteral("Converti formato"),
             [](QWidget* dialog) {
                 static_cast<QInputDialog*>(dialog)->setTextValue(QStringLiteral("bmp"));
                 static_cast<QInputDialog*>(dialog)->accept();
             }},
            {QStringLiteral("Batch"),
             [agree, &questions](QWidget* dialog) {
                 auto* box = qobject_cast<QMessageBox*>(dialog);
                 QVERIFY(box);
                 // The metadata question and the closing box share the title "Batch". Only the
                 // question has a Yes button, so a box without one is taken as the closing box and
                 // gets OK.
                 if (!box->button(QMessageBox::Yes)) {
                     box->button(QMessageBox::Ok)->click();
                     return;
                 }
                 questions.append(box->text());
                 box->button(agree ? QMessageBox::Yes : QMessageBox::No)->click();
             }},
        });
        trigger(w, "imageBatchConvertAction");
        // Comparing the whole list checks both the wording and that the question came exactly
        // once, naming the photo alone.
        QCOMPARE(questions,
                 QStringList{"1 file hanno metadati che le copie non possono conservare: salvare senza metadati?\n\n"
                             "camera.jpg: I metadati di camera.jpg non si possono conservare: Exif, XMP."});
        const DialogAnswerer::Seen last = answerer.last();
        QCOMPARE(last.title, QStringLiteral("Batch"));
        if (agree) {
            QCOMPARE(entries(out), QStringList({"camera.bmp", "plain.bmp"}));
            QCOMPARE(QImageReader(out + QStringLiteral("/camera.bmp")).size(), QSize(40, 30));
            QCOMPARE(last.icon, QMessageBox::Information);
            QCOMPARE(last.text, QStringLiteral("Conversione completata."));
        } else {
            // After a No the photo counts as a file that was not written, so the closing box turns
            // from information to a warning with 1 of 2 files.
            QCOMPARE(entries(out), QStringList{"plain.bmp"});
            QCOMPARE(last.icon, QMessageBox::Warning);
            QCOMPARE(last.text, QStringLiteral("1 file su 2 scritti.\n\n1 file non sono stati scritti:\ncamera.jpg: "
                                               "I metadati di camera.jpg non si possono conservare: Exif, XMP."));
        }
    }

    // A batch that wrote nothing is headed so, never as completed.
    void batchThatWritesNothingSaysSo_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("conversion") << "imageBatchConvertAction";
        QTest::newRow("resizing") << "imageBatchResizeAction";
    }

    void batchThatWritesNothingSaysSo()
    {
        QFETCH(QString, action);
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        const QString out = makeFolder(dir, QStringLiteral("out"));
        // Two ways to be undecodable, bytes that are no image and a file of zero length, so both
        // have to be listed with their names.
        corvala::test::writeTestFile(dir, QStringLiteral("in/broken.jpg"), "not an image");
        corvala::test::writeTestFile(dir, QStringLiteral("in/empty.png"), QByteArray());
        CorvistaWindow w;
        DialogAnswerer answerer;
        // The map serves both data rows. The conversion asks for a format and the resizing for a
        // width, and the entry that does not apply is never looked up.
        answerByTitle(answerer, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"broken.jpg", "empty.png"})},
            {QStringLiteral("Cartella di destinazione"), DialogAnswerer::chooseFile(out)},
            {QStringLiteral("Converti formato"),
             [](QWidget* dialog) { static_cast<QInputDialog*>(dialog)->accept(); }},
            {QStringLiteral("Ridimensiona"), [](QWidget* dialog) { static_cast<QInputDialog*>(dialog)->accept(); }},
        });
        // The array from toLatin1() lives until the end of this statement, which is long enough
        // because trigger() does not keep the pointer.
        trigger(w, action.toLatin1().constData());
        QCOMPARE(entries(out), QStringList());
        const DialogAnswerer::Seen last = answerer.last();
        QCOMPARE(last.title, QStringLiteral("Batch"));
        QCOMPARE(last.icon, QMessageBox::Warning);
        QVERIFY2(last.text.startsWith(QStringLiteral("Nessun file è stato scritto.\n\n2 file non sono stati scritti:\n")),
                 qPrintable(last.text));
        QVERIFY2(last.text.contains(QStringLiteral("broken.jpg: ")) && last.text.contains(QStringLiteral("empty.png: ")),
                 qPrintable(last.text));
    }

    // Sources chosen, then the destination chooser cancelled: nothing is
    // written and no box follows.
    void cancelledDestinationWritesNothing()
    {
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        writeImage(in + QStringLiteral("/a.png"), QSize(40, 30), Qt::red);
        CorvistaWindow w;
        for (const char* action : {"imageBatchConvertAction", "imageBatchResizeAction"}) {
            DialogAnswerer answerer;
            // The destination chooser has no entry, so the dispatcher rejects it, which is the
            // cancelling under test. The same happens to a format input, should one come first.
            answerByTitle(answerer, {
                {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"a.png"})},
                {QStringLiteral("Ridimensiona"),
                 [](QWidget* dialog) { static_cast<QInputDialog*>(dialog)->accept(); }},
            });
            trigger(w, action);
            // The destination chooser being the last dialog seen proves that no closing box or
            // further question came after it.
            QVERIFY(answerer.last().title == QStringLiteral("Cartella di destinazione"));
            QCOMPARE(entries(in), QStringList{"a.png"});
        }
        // No files chosen: nothing more is asked.
        DialogAnswerer answerer;
        // No answer is queued here: the file chooser is expected to end without a choice, and the
        // count of one shows that no save dialog follows.
        trigger(w, "imageContactSheetAction");
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Seleziona immagini"));
    }

    void batchResize()
    {
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        const QString out = makeFolder(dir, QStringLiteral("out"));
        writeImage(in + QStringLiteral("/wide.png"), QSize(400, 300), Qt::red);
        writeImage(in + QStringLiteral("/small.jpg"), QSize(20, 10), Qt::blue, "JPEG");
        CorvistaWindow w;
        DialogAnswerer answerer;
        answerByTitle(answerer, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"wide.png", "small.jpg"})},
            {QStringLiteral("Ridimensiona"),
             [](QWidget* dialog) {
                 auto* input = qobject_cast<QInputDialog*>(dialog);
                 QVERIFY(input);
                 QCOMPARE(input->labelText(), QStringLiteral("Larghezza massima (px):"));
                 QCOMPARE(input->intValue(), 1920);
                 QCOMPARE(input->intMinimum(), 32);
                 QCOMPARE(input->intMaximum(), 50000);
                 // A width that lies between those of the two images, 400 and 20 pixels, so one
                 // has to shrink and the other shows what happens to a narrower image.
                 input->setIntValue(100);
                 input->accept();
             }},
            {QStringLiteral("Cartella di destinazione"), DialogAnswerer::chooseFile(out)},
        });
        trigger(w, "imageBatchResizeAction");
        QCOMPARE(entries(out), QStringList({"small.jpg", "wide.png"}));
        // The height follows the width in proportion: 400 x 300 at width 100 gives 300 * 100 / 400
        // = 75.
        QCOMPARE(QImageReader(out + QStringLiteral("/wide.png")).size(), QSize(100, 75));
        // The narrower image is scaled up to the same width: 20 x 10 becomes 100 x 50.
        QCOMPARE(QImageReader(out + QStringLiteral("/small.jpg")).size(), QSize(100, 50));
        // Resizing keeps each file's own name and format, so the JPEG stays a JPEG although its
        // neighbour is a PNG.
        QCOMPARE(QImageReader(out + QStringLiteral("/small.jpg")).format(), QByteArray("jpeg"));
        QCOMPARE(answerer.last().title, QStringLiteral("Batch"));
        QCOMPARE(answerer.last().text, QStringLiteral("Ridimensionamento completato."));
        QCOMPARE(answerer.last().icon, QMessageBox::Information);
    }

    // The progress dialog's Cancel stops the batch: what was written is
    // whole, no temporary file is left, and no closing box claims success.
    void cancelFromTheProgressDialog()
    {
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        const QString out = makeFolder(dir, QStringLiteral("out"));
        // Noise, so that every file takes a while to decode and encode.
        QImage noise(1600, 1200, QImage::Format_RGB32);
        // The fixed seed makes the same noise on every run.
        QRandomGenerator random(5);
        // An RGB32 pixel takes four bytes, so one row is filled as width() 32-bit values. Going
        // through scanLine() keeps each row at its proper start in memory.
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
        const QString first = in + QStringLiteral("/p00.jpg");
        QVERIFY(noise.save(first, "JPEG", 90));
        QStringList names = {QStringLiteral("p00.jpg")};
        // The noise is encoded once and copied 23 times, which is much quicker than encoding 24
        // images. The two-digit numbers, p00 to p23, keep the names sorted.
        for (int i = 1; i < 24; ++i) {
            names.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(QFile::copy(first, in + QLatin1Char('/') + names.last()));
        }
        CorvistaWindow w;
        DialogAnswerer answerer;
        answerByTitle(answerer, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, names)},
            {QStringLiteral("Cartella di destinazione"), DialogAnswerer::chooseFile(out)},
            {QStringLiteral("Converti formato"), [](QWidget* dialog) { static_cast<QInputDialog*>(dialog)->accept(); }},
        });
        // Cancel as soon as the progress dialog shows, as a user would.
        QTimer canceller;
        // The batch runs inside trigger(), so the cancelling has to come from a timer that fires
        // while the batch processes events. It polls because the progress dialog may not exist
        // yet, or exist without being shown; those ticks do nothing.
        connect(&canceller, &QTimer::timeout, &w, [&w] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("imageBatchProgress"));
            if (!progress || !progress->isVisible())
                return;
            // The button is found by type, which relies on Cancel being the dialog's only push
            // button; its text is checked before the click.
            auto* cancel = progress->findChild<QPushButton*>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("Annulla"));
            cancel->click();
        });
        canceller.start(10);
        trigger(w, "imageBatchConvertAction");
        canceller.stop();
        // Cancelling is reported in the status bar alone, so no box titled "Batch" may appear at
        // any point.
        QVERIFY(!hasBox(answerer, QStringLiteral("Batch")));
        QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Batch annullato")),
                 qPrintable(w.statusBar()->currentMessage()));
        const QStringList written = entries(out);
        // How many files were done before the click depends on the machine, so the test asks only
        // for fewer than 24; none at all is accepted too.
        QVERIFY2(written.size() < names.size(), qPrintable(QString::number(written.size())));
        for (const QString& name : written) {
            // The format input was accepted with jpg preselected, so outputs carry the names of
            // their sources. A left-over temporary file, even a hidden one, would have another
            // name and fail here.
            QVERIFY2(names.contains(name), qPrintable(name));
            // Decoding the file, rather than looking at its size or header, shows that the picture
            // can really be read.
            QVERIFY2(!QImage(out + QLatin1Char('/') + name).isNull(), qPrintable(name));
        }
    }

    // The contact sheet is saved where the chooser says, with no message; a
    // sheet too tall for JPEG is refused with the reason.
    void contactSheet()
    {
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        QStringList names;
        for (int i = 0; i < 5; ++i) {
            names.append(QStringLiteral("s%1.png").arg(i));
            writeImage(in + QLatin1Char('/') + names.last(), QSize(30 + i, 20), Qt::red);
        }
        const QString target = dir.filePath(QStringLiteral("sheet.png"));
        CorvistaWindow w;
        DialogAnswerer answerer;
        answerByTitle(answerer, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, names)},
            {QStringLiteral("Salva provino"),
             [target](QWidget* dialog) {
                 auto* chooser = qobject_cast<QFileDialog*>(dialog);
                 QVERIFY(chooser);
                 auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 QCOMPARE(name->text(), QStringLiteral("contact-sheet.jpg"));
                 QCOMPARE(chooser->nameFilters(), QStringList({"JPEG (*.jpg)", "PNG (*.png)"}));
                 // The typed path ends in .png although the proposed name was a .jpg. The format
                 // check below shows that the suffix of the chosen name decides.
                 name->setText(target);
                 // QFileDialog declares accept() as protected, so it is called through the QDialog
                 // base, where it is public. Being virtual, it still runs the file dialog's
                 // version.
                 static_cast<QDialog*>(chooser)->accept();
             }},
        });
        trigger(w, "imageContactSheetAction");
        QImageReader reader(target);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QSize(1200, 460));
        // The save chooser is still the last dialog seen, so a successful save raised no message
        // after it.
        QCOMPARE(answerer.last().title, QStringLiteral("Salva provino"));
        QVERIFY(!hasBox(answerer, QStringLiteral("Salvataggio fallito")));
    }

    // A sheet that cannot be written in the chosen format is reported, and
    // nothing is left behind.
    void contactSheetFailureIsReported()
    {
        QTemporaryDir dir;
        const QString in = makeFolder(dir, QStringLiteral("in"));
        writeImage(in + QStringLiteral("/a.png"), QSize(30, 20), Qt::red);
        // No image format goes by this suffix, so the writing has to fail although the folder
        // itself is writable.
        const QString target = dir.filePath(QStringLiteral("sheet.xyz"));
        CorvistaWindow w;
        DialogAnswerer answerer;
        answerByTitle(answerer, {
            {QStringLiteral("Seleziona immagini"), chooseFiles(in, {"a.png"})},
            {QStringLiteral("Salva provino"), DialogAnswerer::chooseFile(target)},
        });
        trigger(w, "imageContactSheetAction");
        QVERIFY(hasBox(answerer, QStringLiteral("Salvataggio fallito")));
        QVERIFY(!answerer.last().text.isEmpty());
        // Only the source folder may remain: neither the target nor a partly written temporary
        // file, hidden or not.
        QCOMPARE(entries(dir.path()), QStringList{"in"});
    }

    void slideshowNeedsAFolder()
    {
        CorvistaWindow w;
        DialogAnswerer answerer;
        trigger(w, "imageSlideshowAction");
        // Gives a dialog that was merely posted to the event loop the chance to appear before the
        // count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 0);
        QVERIFY(!w.findChild<QTimer*>(QStringLiteral("imageSlideshowTimer"))->isActive());
        QVERIFY(!w.isFullScreen());
    }

    // The slideshow goes full screen and walks the folder, wrapping; a
    // question about unsaved edits holds it without another box piling on
    // top; toggling it off leaves full screen.
    void slideshow()
    {
        QTemporaryDir dir;
        const QStringList images = threeImages(dir);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        w.show();
        // Starting on the middle image makes the walk go b, c and then a, so both a plain step and
        // the wrap from last to first are seen.
        QVERIFY(w.openFile(images.at(1)));
        auto* timer = w.findChild<QTimer*>(QStringLiteral("imageSlideshowTimer"));

        DialogAnswerer answerer;
        // First the interval dialog is cancelled: the timer must stay off. This goes through the
        // tool bar action, the later start through the menu one, so both are covered.
        answerer.answerWith([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        trigger(w, "imageToolSlideshow");
        QCOMPARE(answerer.count(), 1);
        QVERIFY(!timer->isActive());

        answerer.answerWith([](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            QCOMPARE(input->windowTitle(), QStringLiteral("Presentazione"));
            QCOMPARE(input->labelText(), QStringLiteral("Secondi per immagine:"));
            QCOMPARE(input->intValue(), 4);
            QCOMPARE(input->intMinimum(), 1);
            QCOMPARE(input->intMaximum(), 60);
            input->setIntValue(3);
            input->accept();
        });
        trigger(w, "imageSlideshowAction");
        QVERIFY(timer->isActive());
        // The 3 seconds entered above, in the milliseconds QTimer works with.
        QCOMPARE(timer->interval(), 3000);
        QVERIFY(w.isFullScreen());

        timer->setInterval(20); // the test need not wait seconds
        QTRY_COMPARE(t.currentPath(), images.at(2));
        QTRY_COMPARE(t.currentPath(), images.at(0)); // from the last to the first

        // Edited: the next step asks, and the ticks during the question do
        // not ask again.
        timer->stop();
        // The timer was stopped just before so that no tick can move to another image between
        // taking this copy and putting the edited one back.
        QImage edited = t.currentImage();
        edited.fill(Qt::white);
        t.setImage(edited, true);
        answerer.answerWith([](QWidget* dialog) {
            // 300 ms at an interval of 20 ms is the fifteen ticks. They fire because qWait keeps
            // processing events while the question is open.
            QTest::qWait(300); // some fifteen ticks go by
            qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Discard)->click();
        });
        timer->start();
        // Image a was showing when the edit was made, so after Discard the held step goes on to b.
        QTRY_COMPARE(t.currentPath(), images.at(1));
        QTest::qWait(100);
        // The cancelled input, the accepted input and a single question make three. A tick that
        // asked again would raise the number.
        QCOMPARE(answerer.count(), 3);
        QCOMPARE(answerer.last().title, QStringLiteral("Modifiche non salvate"));

        // The same action ends a running slideshow, and without asking for an interval: the count
        // stays at three.
        trigger(w, "imageSlideshowAction");
        QVERIFY(!timer->isActive());
        QVERIFY(!w.isFullScreen());
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Presentazione terminata"));
        QCOMPARE(answerer.count(), 3);
    }

    // Printing goes through the print dialog; the page holds the image,
    // once; a cancelled dialog prints nothing.
    void printing()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
        CorvistaWindow w;
        DialogAnswerer answerer;
        trigger(w, "imagePrintAction"); // no image: no dialog
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 0);

        QVERIFY(w.openFile(writeImage(dir.filePath(QStringLiteral("p.png")), QSize(100, 100), Qt::black)));
        // The first print dialog is cancelled, and the second one below is redirected to a PDF, so
        // no real printer is involved.
        answerer.answerWith([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        trigger(w, "imageToolPrint");
        QCOMPARE(answerer.count(), 1);
        QVERIFY(!QFile::exists(pdf));

        answerer.answerWith([pdf](QWidget* dialog) {
            auto* print = qobject_cast<QPrintDialog*>(dialog);
            QVERIFY(print);
            // The settings go to the dialog's own printer object before it is accepted, which is
            // how the command comes to print into the PDF file.
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(pdf);
            print->printer()->setPageSize(QPageSize(QPageSize::A4));
            print->done(QDialog::Accepted);
        });
        trigger(w, "imagePrintAction");
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().className, QStringLiteral("QPrintDialog"));
        // Needs pdfinfo, and below pdfimages, on the machine. run() returns nothing when a tool is
        // missing, and the check then fails.
        QVERIFY(QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf})).contains(QStringLiteral("Pages:           1")));
        const QStringList rows = QString::fromUtf8(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // pdfimages prints a header line, a line of dashes and one line per image, so three lines
        // mean exactly one image in the document.
        QCOMPARE(rows.size(), 3);
        // The first three columns are page, number and type; the next two are width and height.
        // 100 by 100 shows that the image was embedded at its own pixel size, not as a rendering
        // of the page.
        QCOMPARE(rows.at(2).simplified().split(QLatin1Char(' ')).mid(3, 2), QStringList({"100", "100"}));
    }

    void renameRefusals_data()
    {
        QTest::addColumn<QString>("answer"); // empty: the input is cancelled
        QTest::newRow("name of another file") << "b.png";
        QTest::newRow("into a sub-folder") << "sub/a.png";
        QTest::newRow("up a folder") << "../a.png";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("cancelled") << "";
    }

    // A refused rename changes nothing and says nothing.
    void renameRefusals()
    {
        QFETCH(QString, answer);
        QTemporaryDir dir;
        const QStringList images = threeImages(dir);
        // The sub-folder has to exist, or the move to sub/a.png would fail by itself and prove
        // nothing about the refusal.
        QDir().mkpath(dir.filePath(QStringLiteral("three/sub")));
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(images.at(0)));
        // Taken after the sub-folder is made, so it is part of the expected entries.
        const QStringList before = entries(dir.filePath(QStringLiteral("three")));
        DialogAnswerer answerer;
        answerer.answerWith([answer](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            QVERIFY(input);
            QCOMPARE(input->textValue(), QStringLiteral("a.png"));
            if (answer.isEmpty()) {
                input->reject();
                return;
            }
            input->setTextValue(answer);
            input->accept();
        });
        trigger(w, "imageRenameAction");
        QCoreApplication::processEvents();
        // A count of one, after pending events were handled, means that no error box followed the
        // name input.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Rinomina"));
        QCOMPARE(answerer.last().text, QStringLiteral("Nuovo nome:"));
        QCOMPARE(entries(dir.filePath(QStringLiteral("three"))), before);
        // The listing of the parent shows the sub-folder only as one entry, so its contents need a
        // check of their own.
        QVERIFY(QDir(dir.filePath(QStringLiteral("three/sub"))).isEmpty());
        QCOMPARE(t.currentPath(), images.at(0));
        QCOMPARE(w.windowTitle(), QStringLiteral("a.png — Corvista+"));
    }

    // A rename keeps the image and its edits, shows the new name in the
    // title, panels and film strip, and leaves the recent files alone.
    void renameKeepsTheImage()
    {
        QTemporaryDir dir;
        const QStringList images = threeImages(dir);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(images.at(0)));
        // Turning the image leaves an unsaved edit, which the rename has to carry over: it must
        // ask nothing about it and keep the asterisk in the title.
        trigger(w, "imageRotateRightAction");
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) {
            static_cast<QInputDialog*>(dialog)->setTextValue(QStringLiteral("z renamed.png"));
            static_cast<QInputDialog*>(dialog)->accept();
        });
        trigger(w, "imageRenameAction");
        const QString renamed = dir.filePath(QStringLiteral("three/z renamed.png"));
        QVERIFY(QFile::exists(renamed));
        QVERIFY(!QFile::exists(images.at(0)));
        QCOMPARE(t.currentPath(), renamed);
        QVERIFY(t.modified());
        QCOMPARE(w.windowTitle(), QStringLiteral("z renamed.png * — Corvista+"));
        // The new name begins with z, so the file moves from first to last place. The listing must
        // be in order again, not merely have its first entry replaced.
        QCOMPARE(t.folderFiles(), QStringList({images.at(1), images.at(2), renamed}));
        QCOMPARE(t.filmstrip()->currentItem()->text(), QStringLiteral("z renamed.png"));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("imageProperties"))->text().startsWith(QStringLiteral("Nome: z renamed.png\n")));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("imageFileName"))->text(), QStringLiteral("z renamed.png"));
        for (const RecentFileEntry& entry : recentFileEntries())
            QVERIFY(!entry.path.endsWith(QStringLiteral("z renamed.png")));
    }

    // Deleting moves the file to the trash, drops it from the recent files,
    // and shows the image that followed it, or the new last; after the only
    // image the window is empty.
    void deleting()
    {
        QTemporaryDir dir;
        const QStringList images = threeImages(dir);
        // The checks below expect the desktop trash layout under the user's data folder: the file
        // itself in files/ and a .trashinfo record of the same name in info/.
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(images.at(2)));

        DialogAnswerer answerer;
        answerer.answer(QMessageBox::No);
        trigger(w, "imageDeleteAction");
        QCOMPARE(answerer.last().title, QStringLiteral("Elimina file"));
        QCOMPARE(answerer.last().text, QStringLiteral("Spostare questa immagine nel cestino?"));
        QVERIFY(QFile::exists(images.at(2)));

        // The last of three, edited: no question about the edits, the new last shows.
        trigger(w, "imageFlipHorizontalAction");
        answerer.answer(QMessageBox::Yes);
        trigger(w, "imageDeleteAction");
        // One question for the refused deletion and one for this one. The flip above left an
        // unsaved edit, and a question about it would make three.
        QCOMPARE(answerer.count(), 2);
        QVERIFY(!QFile::exists(images.at(2)));
        QVERIFY(QFile::exists(trash + QStringLiteral("/files/c.png")));
        QVERIFY(QFile::exists(trash + QStringLiteral("/info/c.png.trashinfo")));
        QCOMPARE(t.currentPath(), images.at(1));
        // The edit mark belonged to the deleted image and must not pass to the one shown in its
        // place.
        QVERIFY(!t.modified());
        QCOMPARE(t.folderFiles(), images.mid(0, 2));
        for (const RecentFileEntry& entry : recentFileEntries())
            QVERIFY(!entry.path.endsWith(QStringLiteral("/c.png")));

        // The first: the new first shows.
        QVERIFY(w.openFile(images.at(0)));
        answerer.answer(QMessageBox::Yes);
        trigger(w, "imageDeleteAction");
        // With a gone, b takes its position as the image that followed it. When c was deleted
        // nothing followed, so the new last one was shown, which is also b.
        QCOMPARE(t.currentPath(), images.at(1));
        QCOMPARE(t.folderFiles(), QStringList{images.at(1)});
        QCOMPARE(t.filmstrip()->count(), 1);

        // The only one: nothing is shown, named or listed.
        answerer.answer(QMessageBox::Yes);
        trigger(w, "imageDeleteAction");
        // One No and three Yes answers, with no other dialog in between.
        QCOMPARE(answerer.count(), 4);
        QVERIFY(QFile::exists(trash + QStringLiteral("/files/b.png")));
        QVERIFY(t.currentImage().isNull());
        QVERIFY(t.currentPath().isEmpty());
        QVERIFY(t.folderFiles().isEmpty());
        QCOMPARE(t.filmstrip()->count(), 0);
        QCOMPARE(w.windowTitle(), QStringLiteral("Corvista+"));
        QVERIFY(w.findChild<QGraphicsView*>(QStringLiteral("imageView"))->scene()->items().isEmpty());
        QVERIFY(w.findChild<HistogramWidget*>(QStringLiteral("imageHistogram"))->image.isNull());
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("imageProperties"))->text().isEmpty());
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("imageFileName"))->text().isEmpty());
        // All three images that were shown have been deleted, and init() had emptied the list, so
        // no entry can be left.
        QVERIFY(recentFileEntries().isEmpty());

        // With nothing shown, the file commands do nothing.
        for (const char* action : {"imageDeleteAction", "imageRenameAction", "imageRevealAction"})
            trigger(w, action);
        // Lets any posted dialog appear, so that an unchanged count of four really means that the
        // three commands stayed silent.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 4);
    }

    void revealShowsTheFolder()
    {
        QTemporaryDir dir;
        const QStringList images = threeImages(dir);
        corvala::test::UrlCatcher catcher;
        // Sends file URLs to the catcher's open slot instead of the desktop, so no file manager
        // starts and the URL can be inspected.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        CorvistaWindow w;
        trigger(w, "imageRevealAction");
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(w.openFile(images.at(1)));
        trigger(w, "imageRevealAction");
        // The handler applies to the whole process, so it is taken away before the comparison,
        // which would leave the function at once if it failed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // One request, for the folder that holds the image and not for the image itself. The
        // earlier trigger with nothing shown must have added none.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("three")))});
    }
};

CORVALA_TEST_MAIN(TestCorvistaManage)
#include "tst_corvista_manage.moc"
