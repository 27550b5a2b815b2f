/*
 * Drives the page-layout window as a user would, through menu actions, mouse clicks and the
 * editor's callbacks, and checks how pictures, charts and videos enter, change and leave a
 * document. A dialog blocks the call that opens it, so the tests give their answers to a
 * DialogAnswerer first and trigger the command afterwards; when one command opens two windows, the
 * answers are given in the order in which the windows appear. Results are read back from the
 * document's image formats, frames and plain text. The tests share a temporary folder and a
 * catcher for https addresses, and settings are cleared before each run.
 */
#include "pages/imageeditdialog.h"
#include "pages/pagechart.h"
#include "pages/pageedit.h"
#include "pages/pageedit_images.h"
#include "pages/pagelayoutfile.h"
#include "pages/pagevideo.h"
#include "suite/suitewindow.h"
#include "tests/suite/pagecommandtest.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/urlcatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QMediaPlayer>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// The page-layout window with its first tab shown.
struct PageWindow
{
    SuiteWindow window{SuiteMode::Zuzadivovero};

    // Stops the whole program when the window does not appear. A QVERIFY here would only return
    // from the constructor, and the test would go on to click and measure in a window that has no
    // valid geometry.
    PageWindow()
    {
        window.resize(1200, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not shown");
    }

    PageEdit* editor() { return pageEditorOf(window); }
    QTextDocument* document() { return editor()->document(); }
};

// Answers the next dialog with `handler` when it is a dialog named `name`;
// anything else is closed and noted as wrong.
void answerDialogNamed(DialogAnswerer& answerer, const QString& name, std::function<void(QDialog*)> handler,
                       QString* wrong = nullptr)
{
    // The lambda copies `name`, `handler` and the pointer because it runs after this function has
    // returned. Whatever the handler captured by reference, and the string behind `wrong`, must
    // still be alive when the dialog opens.
    answerer.answerWith([name, handler, wrong](QWidget* widget) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // The name check is what entitles the handlers to static_cast the dialog to its concrete
        // class.
        if (!dialog || dialog->objectName() != name) {
            if (wrong)
                *wrong = widget->objectName() + QLatin1Char('/') + widget->windowTitle();
            // Closing the unexpected window lets the blocked command return. The handler has not
            // run then, so the test fails on its own checks instead of hanging.
            widget->close();
            return;
        }
        handler(dialog);
    });
}

QString writeJpeg(const QTemporaryDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.filePath(name);
    // The format is given explicitly, so the suffix of `name` does not decide it. The function
    // returns a value, which rules out QVERIFY; qFatal reports the failed write instead.
    if (!image.save(path, "JPEG", 95))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// Qt Test runs the private slots in order of declaration: initTestCase and cleanupTestCase once
// around them all, init before each test function and again before each data row.
class TestPageMediaWindow : public QObject
{
    Q_OBJECT

private:
    // Shared by the test functions and deleted with the object, so files written here need
    // distinct names.
    QTemporaryDir dir;
    UrlCatcher catcher;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Sends https addresses to the catcher's `open` slot, so playing an online video leaves a
        // record to compare and starts no browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }

    // Unregisters the catcher while it still exists; QDesktopServices keeps only a pointer to it.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init()
    {
        clearSettings();
        // Without this, addresses opened by an earlier test would break the exact comparisons with
        // `opened`.
        catcher.opened.clear();
    }

    void pageTabsReachTheMediaCommands()
    {
        SuiteWindow page(SuiteMode::Zuzadivovero);
        PageEdit* editor = pageEditorOf(page);
        // The editor reaches the window's media commands through these callbacks. They must be set
        // for a page tab and empty for a Math tab, which has no such commands to offer.
        QVERIFY(editor->onEditImage && editor->onMoveImage && editor->onPlayVideo && editor->onSetImageWrap);
        SuiteWindow math(SuiteMode::Math);
        PageEdit* mathEditor = pageEditorOf(math);
        QVERIFY(!mathEditor->onEditImage && !mathEditor->onMoveImage && !mathEditor->onPlayVideo);
    }

    void insertingAPictureFile()
    {
        PageWindow w;
        setParagraphs(w.editor(), {QStringLiteral("Foto:")});
        w.editor()->moveCursor(QTextCursor::End);
        const QString photo = writeJpeg(dir, QStringLiteral("gita.jpg"), testPicture(120, 80, Qt::darkGreen));

        DialogAnswerer answerer;
        FileDialogSeen seen;
        answerFileDialog(answerer, photo, QString(), &seen);
        TRIGGER(w.window, "impInsertImageAction");
        QCOMPARE(seen.title, QStringLiteral("Inserisci immagine"));
        QVERIFY(seen.filters.join(';').contains(QStringLiteral("*.webp")));
        const QTextImageFormat format = imageFormat(w.document(), 0);
        // The picture is stored under the bare file name, without its folder, and the next check
        // shows that its pixels keep their full 120 by 80 size.
        QCOMPARE(format.name(), QStringLiteral("gita.jpg"));
        QCOMPARE(pageImagePixels(w.document(), format).size(), QSize(120, 80));
        QVERIFY(w.document()->isModified());

        // A cancelled dialog inserts nothing; a damaged file says why, as
        // plain text, and inserts nothing.
        answerFileDialog(answerer, QString(), QString());
        TRIGGER(w.window, "impInsertImageAction");
        // The PNG signature is intact, so the file looks like a picture until its content is read.
        // The 17 bytes are 8 of signature, 8 of text and the literal's closing null. The tag in
        // the file name would be taken as markup if the message were shown as rich text.
        const QString damaged = writeTestFile(dir, QStringLiteral("<b>rotta.png"), QByteArray("\x89PNG\r\n\x1a\n garbage", 17));
        answerFileDialog(answerer, damaged, QString());
        QList<BoxSeen> boxes;
        // Given second because the message box appears only after the file dialog has returned the
        // damaged file.
        answerBox(answerer, QMessageBox::Ok, &boxes);
        TRIGGER(w.window, "impInsertImageAction");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).title, QStringLiteral("Immagine"));
        QVERIFY(!boxes.at(0).text.isEmpty());
        QCOMPARE(boxes.at(0).format, Qt::PlainText);
        // An inline picture counts as one object replacement character in the plain text. The
        // count stays at 1, for gita.jpg, after the cancelled and the failed attempt.
        QCOMPARE(w.editor()->toPlainText().count(QChar::ObjectReplacementCharacter), 1);

        // What the image reader says, in English, is not what the user reads.
        const QString text = writeTestFile(dir, QStringLiteral("nota.png"), QByteArray("solo testo\n"));
        answerFileDialog(answerer, text, QString());
        answerBox(answerer, QMessageBox::Ok, &boxes);
        TRIGGER(w.window, "impInsertImageAction");
        // `boxes` keeps the message from the damaged file, so the new one is the second entry.
        QCOMPARE(boxes.size(), 2);
        // `text` is the path of the file, not its content; the message must quote it in full.
        QCOMPARE(boxes.at(1).text, QStringLiteral("%1 non è un'immagine in un formato che Corvala+ sa leggere.").arg(text));
        QCOMPARE(w.editor()->toPlainText().count(QChar::ObjectReplacementCharacter), 1);
    }

    void editingThroughTheDialog()
    {
        PageWindow w;
        setParagraphs(w.editor(), {QStringLiteral("ab")});
        QTextCursor cursor(w.document());
        // Position 1 lies between the two letters, so the document becomes a, picture, b, and the
        // picture stays at position 1 for the rest of the test.
        cursor.setPosition(1);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(300, 200, Qt::red));
        QTextCursor image = imageCursor(w.document(), 0);
        QTextImageFormat shown = image.charFormat().toImageFormat();
        // Shows the 300 by 200 pixels at half size, so that the size on the page and the size of
        // the pixels can be told apart when the dialog reports one of them.
        shown.setWidth(150);
        shown.setHeight(100);
        image.setCharFormat(shown);

        // No picture at the caret: the status bar says what to select.
        selectRange(w.editor(), 0, 0);
        w.editor()->moveCursor(QTextCursor::End);
        // The caret ends up behind the added word, with no picture on either side of it.
        w.editor()->textCursor().insertText(QStringLiteral(" coda"));
        TRIGGER(w.window, "impEditImageAction");
        QCOMPARE(w.window.statusBar()->currentMessage(), QStringLiteral("Seleziona un'immagine nel documento"));

        // From the menu, with the caret beside the picture: the dialog opens
        // at the size shown on the page; turned a quarter and accepted, the
        // picture is replaced.
        selectRange(w.editor(), 1, 1);
        DialogAnswerer answerer;
        QSize offered;
        // Both values start out wrong, an invalid size and true, so the checks below fail if the
        // handler did not run.
        bool cropMode = true;
        answerDialogNamed(answerer, QStringLiteral("impImageEditDialog"), [&](QDialog* dialog) {
            auto* edit = static_cast<ImageEditDialog*>(dialog);
            offered = edit->imageSize();
            cropMode = edit->isCropMode();
            // A quarter turn swaps the sides: 150 by 100 on the page becomes 100 by 150.
            edit->setAngle(90);
            edit->accept();
        });
        TRIGGER(w.window, "impEditImageAction");
        QCOMPARE(offered, QSize(150, 100));
        QVERIFY(!cropMode);
        QTextImageFormat format = imageFormat(w.document(), 0);
        // The turned picture gets a new generated name in place of foto.png. That name also serves
        // below to show that a cancelled crop replaced nothing.
        QVERIFY(format.name().startsWith(QStringLiteral("corv-image-")));
        QCOMPARE(QSizeF(format.width(), format.height()), QSizeF(100, 150));

        // "Ritaglia..." opens it in crop mode; cancelling changes nothing.
        selectRange(w.editor(), 1, 1);
        answerDialogNamed(answerer, QStringLiteral("impImageEditDialog"), [&](QDialog* dialog) {
            // `cropMode` is false at this point, as just verified, so only the handler can make it
            // true.
            cropMode = static_cast<ImageEditDialog*>(dialog)->isCropMode();
            dialog->reject();
        });
        TRIGGER(w.window, "impCropImageMenuAction");
        QVERIFY(cropMode);
        QCOMPARE(imageFormat(w.document(), 0).name(), format.name());

        // A double click on the picture opens the same dialog.
        QString wrong;
        bool opened = false;
        answerDialogNamed(answerer, QStringLiteral("impImageEditDialog"), [&](QDialog* dialog) {
            opened = true;
            dialog->reject();
        }, &wrong);
        QTextCursor at(w.document());
        at.setPosition(1);
        const QRect rect = w.editor()->cursorRect(at);
        // The caret rectangle at position 1 marks the picture's left edge. Thirty pixels further
        // right is well inside a picture that is now 100 wide.
        QTest::mouseDClick(w.editor()->viewport(), Qt::LeftButton, {}, rect.center() + QPoint(30, 0));
        // Waits for the dialog to open and, on failure, prints the name and title of the window
        // that came up instead.
        QTRY_VERIFY2(opened, qPrintable(wrong));
    }

    void pixelsThatCannotBeFoundAreReported()
    {
        PageWindow w;
        QTextImageFormat lost;
        // The name points to a file that is not written, so the document holds a picture format
        // with a size but no pixels to load.
        lost.setName(dir.filePath(QStringLiteral("sparita.png")));
        lost.setWidth(40);
        lost.setHeight(30);
        w.editor()->textCursor().insertImage(lost);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerBox(answerer, QMessageBox::Ok, &boxes);
        w.window.editZuzadivoveroImage(imageCursor(w.document(), 0), false);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).title, QStringLiteral("Immagine"));
        QCOMPARE(boxes.at(0).text, QStringLiteral("Impossibile leggere l'immagine selezionata."));
    }

    void readOnlyTabsRefuseEveryMediaCommand()
    {
        PageWindow w;
        setParagraphs(w.editor(), {QStringLiteral("ab")});
        QTextCursor cursor(w.document());
        cursor.setPosition(1);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(60, 40, Qt::red));
        // The flag is cleared and the HTML taken after the setup and before the tab is locked, so
        // any later difference comes from a refused command that acted after all.
        w.document()->setModified(false);
        const QString html = w.document()->toHtml();
        QToolButton* readOnly = qobject_cast<QToolButton*>(tabsOf(w.window)->tabBar()->tabButton(0, QTabBar::LeftSide));
        QVERIFY(readOnly);
        readOnly->click();
        QVERIFY(w.editor()->isReadOnly());

        DialogAnswerer answerer;
        // Puts the caret beside the picture. Otherwise the edit, crop and wrap commands could do
        // nothing simply for want of a picture.
        selectRange(w.editor(), 1, 1);
        for (const char* action : {"impInsertImageAction", "impInsertChartAction", "impInsertLocalVideoAction",
                                   "impInsertYouTubeVideoAction", "impEditImageAction", "impCropImageMenuAction",
                                   "impWrapLeftAction"}) {
            TRIGGER(w.window, action);
        }
        // These calls go past the menu actions, so disabling the actions would not be enough: the
        // window's methods must refuse as well. The video address is one that an editable tab
        // accepts.
        w.window.moveZuzadivoveroImage(imageCursor(w.document(), 0), QPoint(200, 10));
        w.window.editZuzadivoveroImage(imageCursor(w.document(), 0), false);
        w.window.insertZuzadivoveroVideo(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"), true);
        // Gives a dialog that is opened from the event loop time to show up before the count is
        // taken.
        QTest::qWait(50);
        QCOMPARE(answerer.count(), 0);  // no dialog was even offered
        QCOMPARE(w.document()->toHtml(), html);
        QVERIFY(!w.document()->isModified());
    }

    void movingThroughTheEditorHook()
    {
        PageWindow w;
        setParagraphs(w.editor(), {QStringLiteral("Uno"), QStringLiteral("Due"), QStringLiteral("Tre")});
        QTextCursor cursor(w.document());
        cursor.setPosition(2);
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(80, 60, Qt::red));
        const int width = w.editor()->viewport()->width();
        // The drop point is 60 pixels from the right edge of the view, near enough to that side
        // for the picture to float right.
        w.editor()->onMoveImage(imageCursor(w.document(), 0), QPoint(width - 60, 30));
        // The picture is looked up again because the move takes it out of the paragraph and into a
        // floating frame of its own.
        QTextFrame* frame = imageCursor(w.document(), 0).currentFrame();
        QVERIFY(frame && frame != w.document()->rootFrame());
        QCOMPARE(frame->frameFormat().position(), QTextFrameFormat::FloatRight);
        QVERIFY(w.document()->isModified());
    }

    void insertingCharts()
    {
        PageWindow w;
        setParagraphs(w.editor(), {QStringLiteral("Vendite")});
        w.editor()->moveCursor(QTextCursor::End);
        DialogAnswerer answerer;
        answerDialogNamed(answerer, QStringLiteral("impChartDialog"), [](QDialog* dialog) { dialog->reject(); });
        TRIGGER(w.window, "impInsertChartAction");
        QTRY_COMPARE(answerer.count(), 1);
        QCOMPARE(w.editor()->toPlainText(), QStringLiteral("Vendite"));

        answerDialogNamed(answerer, QStringLiteral("impChartDialog"), [](QDialog* dialog) {
            // The spaces around the title must be gone from the alternative text, which reads
            // "Grafico: Trimestre".
            dialog->findChild<QLineEdit*>(QStringLiteral("impChartTitle"))->setText(QStringLiteral("  Trimestre  "));
            QTableWidget* table = dialog->findChild<QTableWidget*>(QStringLiteral("impChartData"));
            // Qt's number parsing accepts "inf" as infinity, and the next cell uses a decimal
            // comma. The chart must still be inserted with a sensible size.
            table->item(0, 1)->setText(QStringLiteral("inf"));
            table->item(1, 1)->setText(QStringLiteral("12,5"));
            dialog->accept();
        });
        TRIGGER(w.window, "impInsertChartAction");
        const QTextImageFormat format = imageFormat(w.document(), 0);
        QVERIFY(isChartImage(format));
        QCOMPARE(format.stringProperty(QTextFormat::ImageAltText), QStringLiteral("Grafico: Trimestre"));
        // The window's page is A4 with margins of 78: the chart is as wide
        // as the text column, in the proportions of a full chart.
        QVERIFY(format.width() <= w.editor()->viewport()->width() - 2 * w.document()->documentMargin());
        QVERIFY(format.width() > 560);
        // 428.4 / 630 is 0.68, so a chart 600 wide is 408 high. Both sides are floating-point
        // numbers, hence the tolerance.
        QVERIFY(qAbs(format.height() / format.width() - 428.4 / 630) < 1e-6);
        QVERIFY(w.document()->isModified());
    }

    void videosThroughTheMenus()
    {
        PageWindow w;
        DialogAnswerer answerer;
        // The content is no film, yet the insertion must succeed: only playing the video needs a
        // readable file.
        const QString clip = writeTestFile(dir, QStringLiteral("filmato.webm"), QByteArray("not really a film"));
        FileDialogSeen seen;
        answerFileDialog(answerer, clip, QString(), &seen);
        TRIGGER(w.window, "impInsertLocalVideoAction");
        QCOMPARE(seen.title, QStringLiteral("Inserisci video"));
        // value(1) gives an empty string when there is no second filter, so the comparison fails
        // without reading past the end of the list.
        QCOMPARE(seen.filters.value(1), QStringLiteral("Tutti i file (*)"));
        // A video sits in the document as a picture whose anchor carries the link; resolving the
        // link must lead back to the chosen file.
        QCOMPARE(resolveVideoLink(imageFormat(w.document(), 0).anchorHref(), QString()).path, clip);

        // A bad address is refused with a message; a good one is inserted.
        InputSeen input;
        // The video id is well formed and only the host is wrong, so the refusal must come from
        // checking the host.
        answerInput(answerer, QStringLiteral("https://example.com/watch?v=dQw4w9WgXcQ"), &input);
        QList<BoxSeen> boxes;
        answerBox(answerer, QMessageBox::Ok, &boxes);
        TRIGGER(w.window, "impInsertYouTubeVideoAction");
        QCOMPARE(input.title, QStringLiteral("Video YouTube"));
        QCOMPARE(input.label, QStringLiteral("Indirizzo del video:"));
        QCOMPARE(input.initial.toString(), QString());
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).title, QStringLiteral("Video YouTube"));
        QCOMPARE(boxes.at(0).text, QStringLiteral("Inserisci un indirizzo YouTube valido."));
        // Just the local video from above; the refused address added nothing.
        QCOMPARE(w.editor()->toPlainText().count(QChar::ObjectReplacementCharacter), 1);

        answerInput(answerer, QStringLiteral("  https://youtu.be/dQw4w9WgXcQ  "));
        TRIGGER(w.window, "impInsertYouTubeVideoAction");
        // The surrounding spaces and the form of the address are dropped and only the id is kept.
        // Playing it then builds the full watch address from that id, although a short one was
        // typed.
        QCOMPARE(imageFormat(w.document(), 1).anchorHref(), QStringLiteral("corv-video:youtube:dQw4w9WgXcQ"));

        // Playing the online one opens its watch page in the browser.
        w.editor()->onPlayVideo(imageFormat(w.document(), 1).anchorHref());
        QCOMPARE(catcher.opened, QList<QUrl>({QUrl(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"))}));
    }

    void playingLinksThatLeadNowhere_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("text");
        // The window in this test holds no saved document, so a relative video path is looked up
        // in the current directory, and the message shows the resulting absolute path.
        const QString missing = QDir::cleanPath(QDir::currentPath() + QStringLiteral("/assente-xyz.mp4"));
        QTest::newRow("missing file") << localVideoLink(QStringLiteral("assente-xyz.mp4"))
                                      << QStringLiteral("File video non trovato: %1").arg(missing);
        // The folder exists, but a video must be a file, so it is reported in the same way as a
        // missing one.
        QTest::newRow("folder") << localVideoLink(QDir::tempPath())
                                << QStringLiteral("File video non trovato: %1").arg(QDir::tempPath());
        // The extra "=" spoils an otherwise well-formed link, which must be called invalid and not
        // be reported as a missing file.
        QTest::newRow("stray Base64") << localVideoLink(QStringLiteral("/a.mp4")) + QLatin1Char('=')
                                      << QStringLiteral("Collegamento video non valido.");
        QTest::newRow("bad online id") << QStringLiteral("corv-video:youtube:<script>")
                                       << QStringLiteral("Collegamento video non valido.");
        // An empty text stands for no message at all: a link that is not a video link is ignored.
        QTest::newRow("not a video link") << QStringLiteral("https://example.com/") << QString();
    }
    void playingLinksThatLeadNowhere()
    {
        QFETCH(QString, link);
        QFETCH(QString, text);
        SuiteWindow window(SuiteMode::Zuzadivovero);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        // Given for every row, even the one that expects no box, so that an unexpected box is
        // counted and does not block the test.
        answerBox(answerer, QMessageBox::Ok, &boxes);
        window.playZuzadivoveroVideo(link);
        QTest::qWait(30);
        QCOMPARE(boxes.size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty()) {
            QCOMPARE(boxes.at(0).title, QStringLiteral("Video"));
            QCOMPARE(boxes.at(0).text, text);
        }
        // None of these links may reach the browser, neither the malformed online id nor the
        // ordinary web address.
        QVERIFY(catcher.opened.isEmpty());
    }

    void everythingSurvivesSaveAndReopen()
    {
        // A folder of its own, because saving also creates a media folder beside the document.
        QTemporaryDir here;
        QString photo;
        QString film;
        QString path = here.filePath(QStringLiteral("relazione.cvl"));
        QTextFrameFormat wrapped;
        {
            PageWindow w;
            setParagraphs(w.editor(), {QStringLiteral("Il nostro viaggio, con una foto a sinistra del testo e un "
                                                      "grafico delle spese."),
                                       QStringLiteral("Fine.")});
            w.editor()->moveCursor(QTextCursor::Start);
            photo = writeJpeg(here, QStringLiteral("viaggio.jpg"), testPicture(400, 300, QColor(30, 120, 200)));
            DialogAnswerer answerer;
            answerFileDialog(answerer, photo, QString());
            TRIGGER(w.window, "impInsertImageAction");
            selectRange(w.editor(), 0, 0);
            TRIGGER(w.window, "impWrapLeftAction");
            QTextFrame* frame = imageCursor(w.document(), 0).currentFrame();
            QVERIFY(frame && frame != w.document()->rootFrame());
            w.editor()->onMoveImage(imageCursor(w.document(), 0), QPoint(40, 20));
            // Read after the move, through a fresh lookup, since these are the final margins,
            // width and side that the reopened document must reproduce.
            wrapped = imageCursor(w.document(), 0).currentFrame()->frameFormat();

            // The chart and the film follow the text, which fixes the order used after reopening:
            // photo 0, chart 1, film 2.
            w.editor()->moveCursor(QTextCursor::End);
            answerDialogNamed(answerer, QStringLiteral("impChartDialog"), [](QDialog* dialog) { dialog->accept(); });
            TRIGGER(w.window, "impInsertChartAction");
            film = makeTestVideo(here, QStringLiteral("gita.ogv"));
            w.window.insertZuzadivoveroVideo(film, false);
            QCOMPARE(w.editor()->toPlainText().count(QChar::ObjectReplacementCharacter), 3);

            // The save asks for a file name, so the answer has to be in place before save is
            // called.
            answerFileDialog(answerer, path, QString());
            QVERIFY(w.window.save(0, true));
        }

        PageWindow reopened;
        QVERIFY(reopened.window.openFile(path));
        QTextDocument* document = reopened.document();
        const QList<DocumentImage> images = documentImages(document);
        QCOMPARE(images.size(), 3);
        QCOMPARE(images.at(0).wrap, int(wrapped.position()));
        QVERIFY(images.at(0).frame);
        const QTextFrameFormat frame = images.at(0).frame->frameFormat();
        QCOMPARE(frame.leftMargin(), wrapped.leftMargin());
        QCOMPARE(frame.topMargin(), wrapped.topMargin());
        QCOMPARE(frame.rightMargin(), wrapped.rightMargin());
        QCOMPARE(frame.width(), wrapped.width());
        QVERIFY(isChartImage(imageFormat(document, 1)));

        // The film was copied beside the document and its link follows it.
        const VideoLinkTarget target = resolveVideoLink(imageFormat(document, 2).anchorHref(), path);
        QCOMPARE(int(target.kind), int(VideoLinkTarget::Local));
        QCOMPARE(QFileInfo(target.path).absolutePath(), here.filePath(QStringLiteral("relazione_media")));
        QVERIFY(QFileInfo(target.path).isFile());

        // Double click on the poster: the player plays the copied film and
        // reads its length.
        DialogAnswerer answerer;
        // Stays at -1 if the player does not open or gives up, which the range check below turns
        // into a failure.
        qint64 duration = -1;
        bool available = true;
        answerer.answerWith([&](QWidget* widget) {
            auto* player = dynamic_cast<VideoPlayerDialog*>(widget);
            if (!player) {
                widget->close();
                return;
            }
            available = player->player()->isAvailable();
            // The length is known only once the file has been loaded in the background, so it is
            // polled for. As a child of the dialog, the timer goes away with it.
            auto* poll = new QTimer(player);
            // `player` is captured by value because it is a local of the outer handler, which
            // returns before the timer fires. The variables taken by reference belong to the test
            // function, which is still waiting in the double click.
            connect(poll, &QTimer::timeout, player, [&, player] {
                // An error or a missing back end also ends the wait, so the dialog closes at once
                // instead of running into the time limit.
                if (player->player()->duration() > 0 || player->player()->error() != QMediaPlayer::NoError
                    || !available) {
                    duration = player->player()->duration();
                    player->accept();
                }
            });
            poll->start(20);
            // Upper limit of 15 seconds, so a player that reports neither a length nor an error
            // cannot block the test.
            QTimer::singleShot(15000, player, &QDialog::reject);
        });
        QTextCursor at(document);
        at.setPosition(images.at(2).position);
        reopened.editor()->setTextCursor(at);
        // Scrolls first, because cursorRect gives viewport coordinates and the click must land in
        // the visible part.
        reopened.editor()->ensureCursorVisible();
        const QRect poster = reopened.editor()->cursorRect(at);
        QTest::mouseDClick(reopened.editor()->viewport(), Qt::LeftButton, {}, poster.center() + QPoint(100, 0));
        // Checked without waiting: the double click returns only after the player dialog has been
        // closed.
        QCOMPARE(answerer.count(), 1);
        if (!available)
            QSKIP("No media back end could start here; the film was not played.");
        // Accepts a length within 100 ms of two seconds, since the length a back end reports need
        // not be exact.
        QVERIFY2(duration >= 1900 && duration <= 2100, qPrintable(QString::number(duration)));

        // The chart can be selected and resized again.
        QTextCursor chart(document);
        chart.setPosition(images.at(1).position);
        reopened.editor()->setTextCursor(chart);
        reopened.editor()->ensureCursorVisible();
        const QRect chartStart = reopened.editor()->cursorRect(chart);
        // A single click, 100 pixels to the right of the chart's left edge, must select it. That
        // works only if the reopened picture is still recognised as a chart.
        QTest::mouseClick(reopened.editor()->viewport(), Qt::LeftButton, {}, chartStart.center() + QPoint(100, 0));
        QVERIFY(!reopened.editor()->selectedChart.isNull());
        QVERIFY(!reopened.editor()->chartRect().isEmpty());
    }
};

// The .moc file included after this line holds the meta-object code that Q_OBJECT needs for a
// class declared in a .cpp file.
CORVALA_TEST_MAIN(TestPageMediaWindow)
#include "tst_pagemediawindow.moc"
