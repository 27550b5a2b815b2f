/*
 * Checks the video support of a page from the text of an address to a running player. The first
 * tests take addresses and links apart without any page, the next ones compare poster images pixel
 * by pixel, and then posters are inserted into a document and their links resolved again. The last
 * two open the player dialog on files, and skip themselves where no media back end is available.
 * Test files go into one temporary directory shared by the whole class, so their names must not
 * clash.
 */
#include "pages/pagelayoutfile.h"
#include "pages/pagevideo.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/support/testenvironment.h"

#include <QAudioOutput>
#include <QDir>
#include <QFontMetrics>
#include <QMediaPlayer>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoWidget>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// Takes raw bytes rather than a QString, so a row can encode a path that is not valid text. The
// encoding is the URL alphabet without padding, which leaves the bytes themselves as the only
// thing wrong with such a link.
QString localLinkOfBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(LocalVideoPrefix)
         + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

class TestPageVideo : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    // QtTest runs this once before the other tests and runs none of them if it fails, so they can
    // use the directory without checking it again.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void youTubeAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("id");
        const QString id = QStringLiteral("dQw4w9WgXcQ");
        // An id has exactly 11 characters: letters, digits, dash or underscore. In the rows below
        // an empty expected id means that the address is refused.
        QTest::newRow("watch page") << "https://www.youtube.com/watch?v=dQw4w9WgXcQ" << id;
        QTest::newRow("watch page, more query items") << "https://www.youtube.com/watch?list=PL1&v=dQw4w9WgXcQ&t=42s" << id;
        QTest::newRow("bare host, no scheme") << "youtube.com/watch?v=dQw4w9WgXcQ" << id;
        QTest::newRow("mobile host") << "https://m.youtube.com/watch?v=dQw4w9WgXcQ" << id;
        // The host is compared without regard to case and blanks at the ends are dropped. The path
        // is stricter: "/Watch" and "/watch/" are both refused further down.
        QTest::newRow("host in capitals, blanks around") << "  HTTPS://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ \n" << id;
        QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ" << id;
        QTest::newRow("short link with a further segment") << "https://youtu.be/dQw4w9WgXcQ/altro" << id;
        QTest::newRow("short link, web-server prefix") << "www.youtu.be/dQw4w9WgXcQ?t=3" << id;
        QTest::newRow("shorts") << "https://www.youtube.com/shorts/dQw4w9WgXcQ" << id;
        QTest::newRow("embed") << "https://www.youtube.com/embed/dQw4w9WgXcQ?autoplay=1" << id;
        QTest::newRow("dash and underscore") << "https://youtu.be/a-b_c-d_e-f" << "a-b_c-d_e-f";
        QTest::newRow("watch with a trailing slash") << "https://www.youtube.com/watch/?v=dQw4w9WgXcQ" << "";
        QTest::newRow("watch in capitals") << "https://www.youtube.com/Watch?v=dQw4w9WgXcQ" << "";
        QTest::newRow("bare id, read as a host") << "dQw4w9WgXcQ" << "";
        QTest::newRow("id too short") << "https://youtu.be/dQw4w9WgXc" << "";
        QTest::newRow("id too long") << "https://youtu.be/dQw4w9WgXcQQ" << "";
        // %2B stands for '+', so the decoded id has the right length of 11 and only the character
        // rules it out.
        QTest::newRow("id with a forbidden character") << "https://www.youtube.com/watch?v=dQw4w9WgX%2BQ" << "";
        QTest::newRow("watch without v") << "https://www.youtube.com/watch?w=dQw4w9WgXcQ" << "";
        QTest::newRow("channel page") << "https://www.youtube.com/channel/dQw4w9WgXcQ" << "";
        QTest::newRow("other host") << "https://example.com/watch?v=dQw4w9WgXcQ" << "";
        // The whole host has to match; beginning with "youtube.com" is not enough.
        QTest::newRow("look-alike host") << "https://youtube.com.example.org/watch?v=dQw4w9WgXcQ" << "";
        QTest::newRow("empty") << "" << "";
    }
    void youTubeAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, id);
        QCOMPARE(youTubeVideoId(address), id);
    }

    // The inverse of youTubeVideoId(): the address built here is the one in the "watch page" row
    // above, which gives the same id back.
    void watchPageOfAnId()
    {
        QCOMPARE(youTubeWatchUrl(QStringLiteral("dQw4w9WgXcQ")),
                 QUrl(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ")));
    }

    void videoLinksResolveStrictly_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("documentPath");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("result");  // id or path
        const QString cwd = QDir::currentPath();
        // QtTest checks the type of each streamed value against its column, so the enumerators are
        // turned into int before they go into the rows.
        const int online = VideoLinkTarget::Online;
        const int local = VideoLinkTarget::Local;
        const int malformed = VideoLinkTarget::Malformed;
        const int other = VideoLinkTarget::Other;
        QTest::newRow("online") << "corv-video:youtube:dQw4w9WgXcQ" << "" << online << "dQw4w9WgXcQ";
        QTest::newRow("online, id too short") << "corv-video:youtube:dQw4w9W" << "" << malformed << "";
        QTest::newRow("online, id with a slash") << "corv-video:youtube:dQw4w9WgX/Q" << "" << malformed << "";
        QTest::newRow("online, empty id") << "corv-video:youtube:" << "" << malformed << "";
        // An absolute path ignores the folder of the document, and the accented letter has to
        // survive encoding and decoding.
        QTest::newRow("absolute, non-ASCII") << localVideoLink("/home/anna/vacanze è.mp4") << "/doc/x.cvl" << local
                                             << "/home/anna/vacanze è.mp4";
        QTest::newRow("relative, saved document") << localVideoLink("x_media/clip.webm") << "/doc/x.cvl" << local
                                                  << "/doc/x_media/clip.webm";
        // The document's folder is /doc/sub, so ".." leads to /doc. The result is expected already
        // tidied, with no ".." left in it.
        QTest::newRow("relative upwards") << localVideoLink("../clip.webm") << "/doc/sub/x.cvl" << local
                                          << "/doc/clip.webm";
        // An untitled document has no folder, so the current directory of the process takes its
        // place.
        QTest::newRow("relative, untitled document") << localVideoLink("clip.webm") << "" << local
                                                     << cwd + "/clip.webm";
        // The path has 6 bytes, which fill 8 characters exactly, so even standard Base64 would add
        // no '=' here. Links have one accepted spelling and anything added to it makes them
        // malformed.
        QTest::newRow("padding") << localVideoLink("/a.mp4") + "=" << "" << malformed << "";
        QTest::newRow("standard alphabet") << "corv-video:local:L2Evdi8+" << "" << malformed << "";
        QTest::newRow("blank inside") << "corv-video:local:L2Ev ZC5tcDQ" << "" << malformed << "";
        QTest::newRow("line feed at the end") << localVideoLink("/a.mp4") + "\n" << "" << malformed << "";
        // Eight characters plus one leaves a single character over. It carries 6 bits, too few for
        // a byte.
        QTest::newRow("one stray character") << localVideoLink("/a.mp4") + "Q" << "" << malformed << "";
        // Three characters carry 18 bits, but two bytes use only 16. F has the value 5, binary
        // 000101, so one of the two spare bits is set and the encoder would never write this text.
        QTest::newRow("bits past the end") << "corv-video:local:L2F" << "" << malformed << "";
        QTest::newRow("empty path") << "corv-video:local:" << "" << malformed << "";
        // The length is given because a QByteArray built from a plain literal would end at the NUL
        // and hold just "/a".
        QTest::newRow("NUL in the path") << localLinkOfBytes(QByteArray("/a\0b.mp4", 8)) << "" << malformed << "";
        QTest::newRow("not UTF-8") << localLinkOfBytes("/v\xe8\xff.mp4") << "" << malformed << "";
        // Whatever begins with "corv-video:" but cannot be read counts as Malformed, while links
        // of another sort, such as the two at the end, are Other.
        QTest::newRow("unknown video kind") << "corv-video:vimeo:12345" << "" << malformed << "";
        QTest::newRow("prefix in capitals") << "corv-video:LOCAL:L2EubXA0" << "" << malformed << "";
        QTest::newRow("web link") << "https://example.com/a.mp4" << "" << other << "";
        QTest::newRow("bookmark") << "#capitolo" << "" << other << "";
    }
    void videoLinksResolveStrictly()
    {
        QFETCH(QString, link);
        QFETCH(QString, documentPath);
        QFETCH(int, kind);
        QFETCH(QString, result);
        const VideoLinkTarget target = resolveVideoLink(link, documentPath);
        QCOMPARE(int(target.kind), kind);
        // For every kind but Online the path is compared, so a malformed or foreign link must also
        // leave the path empty.
        QCOMPARE(kind == VideoLinkTarget::Online ? target.id : target.path, result);
    }

    void posterShowsTheTitle()
    {
        const QImage poster = videoPoster(QStringLiteral("gita.mp4"));
        QCOMPARE(poster.size(), QSize(480, 270));
        QCOMPARE(qAlpha(poster.pixel(0, 0)), 0);                          // transparent outside the card
        // The disc is only required to be very light, whereas the triangle must match its colour
        // exactly. That needs a point well inside it, where antialiasing blends nothing in.
        QVERIFY(QColor(poster.pixel(240, 90)).lightness() > 220);         // the play disc...
        QCOMPARE(QColor(poster.pixel(245, 116)), QColor("#234b7c"));      // ...and its triangle
        QVERIFY(QColor(poster.pixel(30, 30)).blue() > QColor(poster.pixel(30, 30)).red());
        // The title is drawn: the band under the button differs from an empty poster's.
        const QImage empty = videoPoster(QString());
        QVERIFY(poster.copy(20, 185, 440, 35) != empty.copy(20, 185, 440, 35));
        QCOMPARE(poster.copy(20, 225, 440, 24), empty.copy(20, 225, 440, 24));  // the same hint on both
    }

    void longTitlesAreShortenedInTheMiddle()
    {
        // The name has to be too wide for 430 pixels at this font; the check for the ellipsis
        // below makes sure that it was really shortened.
        const QString name = QStringLiteral("Riunione_annuale_del_consiglio_di_amministrazione_e_dei_soci_2024_finale.mp4");
        QFont font;
        font.setPixelSize(20);
        font.setWeight(QFont::Weight(700));
        const QString shown = QFontMetrics(font).elidedText(name, Qt::ElideMiddle, 430);
        QVERIFY(shown.startsWith(QStringLiteral("Riunione")));
        QVERIFY(shown.endsWith(QStringLiteral(".mp4")));
        QVERIFY(shown.contains(QChar(0x2026)));
        // The poster draws exactly that line.
        QImage expected = videoPoster(QString());
        {
            // Images are compared pixel by pixel, so font, antialiasing, colour and rectangle must
            // all equal those of videoPoster(). A QRect made from two points includes both, giving
            // 440 by 35 pixels, the title band of the test above. The inner block ends the painter
            // before the comparison.
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRect(QPoint(20, 185), QPoint(459, 219)), Qt::AlignCenter, shown);
        }
        QCOMPARE(videoPoster(name), expected);
    }

    void insertingVideos()
    {
        PageFixture page;
        page.editor->setPlainText(QStringLiteral("ab"));
        QTextCursor caret(page.document());
        caret.setPosition(1);
        page.editor->setTextCursor(caret);

        // The last argument tells how to read the text: false for a file, true for an online
        // address. Both refusals must leave the page as it was.
        QCOMPARE(insertPageVideo(page.editor, dir.filePath(QStringLiteral("assente.mp4")), false),
                 VideoInsertResult::MissingFile);
        QCOMPARE(insertPageVideo(page.editor, QStringLiteral("https://example.com/v"), true),
                 VideoInsertResult::InvalidAddress);
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("ab"));

        // Five bytes of text are enough for a clip here, since inserting needs the file to exist
        // but not to be playable.
        const QString clip = corvala::test::writeTestFile(dir, QStringLiteral("gita al mare.webm"), "video");
        QCOMPARE(insertPageVideo(page.editor, clip, false), VideoInsertResult::Inserted);
        QCOMPARE(insertPageVideo(page.editor, QStringLiteral("youtu.be/dQw4w9WgXcQ"), true), VideoInsertResult::Inserted);
        // The caret started at 1, between the letters, and each poster counts as one character: 1
        // + 1 + 1 = 3.
        QCOMPARE(page.editor->textCursor().position(), 3);

        for (int i = 0; i < 2; ++i) {
            const QTextImageFormat format = imageFormat(page.document(), i);
            QVERIFY(format.name().startsWith(QStringLiteral("corv-video-poster-")));
            // The prefix has 18 characters, so a name is 58 long. The document looks its images up
            // by name, so two posters sharing one would also share a picture; the names are
            // compared for that below.
            QCOMPARE(format.name().size(), int(qstrlen("corv-video-poster-")) + 36 + 4);
            // The poster is shown smaller than it is stored: 480 x 270 scaled by 5/6 gives 400 x
            // 225.
            QCOMPARE(QSizeF(format.width(), format.height()), QSizeF(400, 225));
            QVERIFY(format.isAnchor());
            QCOMPARE(page.document()->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>().size(),
                     QSize(480, 270));
        }
        const VideoLinkTarget local = resolveVideoLink(imageFormat(page.document(), 0).anchorHref(), QString());
        QCOMPARE(int(local.kind), int(VideoLinkTarget::Local));
        QCOMPARE(local.path, QFileInfo(clip).absoluteFilePath());
        QCOMPARE(imageFormat(page.document(), 1).anchorHref(), QStringLiteral("corv-video:youtube:dQw4w9WgXcQ"));
        QVERIFY(imageFormat(page.document(), 0).name() != imageFormat(page.document(), 1).name());

        // A relative path is stored absolute.
        const QString previous = QDir::currentPath();
        // The relative name can be found only while this directory is current. It is restored
        // before the link is resolved against a document elsewhere, so a link stored as relative
        // would lead to /altrove and fail the comparison.
        QDir::setCurrent(dir.path());
        QCOMPARE(insertPageVideo(page.editor, QStringLiteral("gita al mare.webm"), false), VideoInsertResult::Inserted);
        QDir::setCurrent(previous);
        QCOMPARE(resolveVideoLink(imageFormat(page.document(), 2).anchorHref(), QStringLiteral("/altrove/doc.cvl")).path,
                 QFileInfo(clip).absoluteFilePath());
    }

    // On an empty page there is no earlier text whose format the typing could take up; after a
    // word there is.
    void typingAfterAPosterMakesNoLink_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("empty page") << QString();
        QTest::newRow("after a word") << QStringLiteral("Guarda ");
    }

    // Words typed after a video poster are plain text: no link to the video
    // on the screen nor in the saved file.
    void typingAfterAPosterMakesNoLink()
    {
        QFETCH(QString, before);
        ShownSheet page;
        page.editor->setPlainText(before);
        page.editor->moveCursor(QTextCursor::End);
        QCOMPARE(insertPageVideo(page.editor, QStringLiteral("https://youtu.be/dQw4w9WgXcQ"), true),
                 VideoInsertResult::Inserted);
        QTest::keyClicks(page.editor, QStringLiteral("dopo"));
        QTest::keyClick(page.editor, Qt::Key_Return);
        QTest::keyClicks(page.editor, QStringLiteral("titolo"));
        const QString text = page.editor->toPlainText();
        QCOMPARE(text, before + QChar::ObjectReplacementCharacter + QStringLiteral("dopo\ntitolo"));
        // Starts just behind the poster. With "Guarda " the poster is character 7 and the loop
        // begins at 8.
        for (int at = before.size() + 1; at < text.size(); ++at) {
            QTextCursor cursor(page.document());
            // charFormat() describes the character before the cursor, hence the + 1 to examine the
            // one at "at". At the start of a line that holds text it describes the character after
            // the cursor instead, so the line break is covered by the first letter of "titolo".
            cursor.setPosition(at + 1);
            QVERIFY2(!cursor.charFormat().isAnchor(), qPrintable(QString::number(at)));
            QVERIFY(!cursor.charFormat().isImageFormat());
        }
        // Asks the view itself what lies a little to the left of the caret, where the last word
        // was typed.
        QVERIFY(page.editor->anchorAt(page.editor->cursorRect().center() - QPoint(10, 0)).isEmpty());
        // The poster itself still opens the video.
        QTextCursor poster(page.document());
        poster.setPosition(before.size() + 1);
        QVERIFY(poster.charFormat().anchorHref().startsWith(QStringLiteral("corv-video:")));

        const QString html = page.document()->toHtml();
        // The two checks belong together: one rules out a second link, the other rules out the
        // poster's own link stretching over the words behind it.
        QCOMPARE(html.count(QStringLiteral("<a ")), 1);
        QVERIFY(html.indexOf(QStringLiteral("</a>")) < html.indexOf(QStringLiteral("dopo")));
    }

    void playerDialogPlaysARealVideo()
    {
        const QString path = corvala::test::makeTestVideo(dir, QStringLiteral("prova video.ogv"));

        VideoPlayerDialog dialog(path);
        if (!dialog.player()->isAvailable())
            QSKIP("No media back end could start here; the player dialog cannot be exercised.");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("prova video.ogv"));
        QCOMPARE(dialog.size(), QSize(900, 560));
        QCOMPARE(dialog.player()->source(), QUrl::fromLocalFile(path));
        QCOMPARE(dialog.player()->audioOutput(), dialog.audioOutput());
        QCOMPARE(dialog.player()->videoOutput(), dialog.videoWidget());
        QCOMPARE(dialog.audioOutput()->volume(), 0.8f);
        auto* volume = dialog.findChild<QSlider*>(QStringLiteral("impVideoVolume"));
        QVERIFY(volume);
        QCOMPARE(volume->value(), 80);
        // The slider runs in percent and the audio output from 0 to 1, so 30 becomes 0.3, as 80
        // was 0.8 at the start.
        volume->setValue(30);
        QCOMPARE(dialog.audioOutput()->volume(), 0.3f);

        // Run it as the window does: it plays from the start; once the film
        // has run a little the dialog is closed, and the player stops.
        qint64 duration = 0;
        qint64 position = 0;
        QTimer poll;
        // exec() blocks until the dialog closes, so the film is watched from a timer that runs
        // inside its event loop. An error rejects the dialog at once; progress is recorded and
        // then accepts it.
        connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (dialog.player()->error() != QMediaPlayer::NoError) {
                dialog.reject();
                return;
            }
            if (dialog.player()->duration() > 0 && dialog.player()->position() > 0) {
                // Both values are copied before the dialog closes, because stopping the player
                // sets its position back to 0.
                duration = dialog.player()->duration();
                position = dialog.player()->position();
                dialog.accept();
            }
        });
        poll.start(20);
        // Ends the wait if the film neither starts nor reports an error. Nothing has been recorded
        // then, so the check of the duration fails with 0.
        QTimer::singleShot(15000, &dialog, &QDialog::reject);
        dialog.exec();
        poll.stop();
        QVERIFY2(dialog.player()->error() == QMediaPlayer::NoError, qPrintable(dialog.player()->errorString()));
        QVERIFY2(duration >= 1900 && duration <= 2100, qPrintable(QString::number(duration)));  // 30 frames at 15/s
        QVERIFY(position > 0);
        QCOMPARE(dialog.player()->playbackState(), QMediaPlayer::StoppedState);

        // "Riproduci / Pausa" toggles between playing and paused.
        auto* playPause = dialog.findChild<QPushButton*>(QStringLiteral("impVideoPlayPause"));
        QVERIFY(playPause);
        // Starts from the stopped state confirmed above, so the first click has to play and the
        // second to pause.
        playPause->click();
        QCOMPARE(dialog.player()->playbackState(), QMediaPlayer::PlayingState);
        playPause->click();
        QCOMPARE(dialog.player()->playbackState(), QMediaPlayer::PausedState);
        dialog.findChild<QPushButton*>(QStringLiteral("impVideoStop"))->click();
        QCOMPARE(dialog.player()->playbackState(), QMediaPlayer::StoppedState);
    }

    void undecodableMediaOpensAnEmptyPlayer()
    {
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("rotto.mp4"), QByteArray(4096, 'x'));
        VideoPlayerDialog dialog(path);
        if (!dialog.player()->isAvailable())
            QSKIP("No media back end could start here.");
        dialog.player()->play();
        // Loading goes on in the background and a failure may show up as a media status or as an
        // error, so either one ends the wait, which lasts at most ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.player()->mediaStatus() == QMediaPlayer::InvalidMedia
                                     || dialog.player()->error() != QMediaPlayer::NoError,
                                 10000);
        QCOMPARE(dialog.player()->duration(), 0);
    }
};

CORVALA_TEST_MAIN(TestPageVideo)
#include "tst_pagevideo.moc"
