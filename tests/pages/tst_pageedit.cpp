/*
 * Drives the page editor as a user would, with pasted clipboard data, synthetic mouse, wheel and
 * key events and context menu commands, then checks the document, the caret and the hooks that
 * were called. A test builds its own page, fills it through a text cursor, turns document
 * positions into viewport points and sends its events there. Where the outcome is not visible in
 * the text, the test reads the editor's state, such as the selected chart or the pending image
 * move. One URL catcher is shared by the whole run: it stands in for the desktop and is emptied
 * before each test row.
 */
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"
#include "pages/pagelayoutsheet.h"
#include "tests/pages/pagefixture.h"
#include "tests/support/nestedhtml.h"
#include "tests/support/testenvironment.h"
#include "tests/support/urlcatcher.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QtTest/QtTest>

using corvala::test::PageFixture;
using corvala::test::insertTestImage;
using corvala::test::insertTestVideoPoster;
using corvala::test::testPicture;

using corvala::test::UrlCatcher;

namespace {

// Schemes the rows expect to be refused are listed beside the permitted ones. If the editor hands
// over a refused link, the catcher records it and the comparison fails, where otherwise a desktop
// program would start.
const QStringList CaughtSchemes = {"http", "https", "mailto", "file", "javascript", "ftp", "smb", "corv-video"};

// A page whose window is really on screen. The tests that aim the mouse need it, because they take
// their points from the laid-out text and send events to the viewport. Tests that work on the
// document alone use the plain fixture and skip the wait.
struct ShownPage : PageFixture
{
    // Pass false for a page without the layout commands; the context menu test uses that to get
    // the standard menu.
    explicit ShownPage(bool layoutMode = true) : PageFixture(layoutMode)
    {
        // Showing is asynchronous, so the constructor waits for the exposure before any test reads
        // a rectangle. A failure ends the program with qFatal, since a QVERIFY in here would leave
        // the constructor and let the test go on with a page that is not shown.
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get()))
            qFatal("page not shown");
    }

    // In a scroll area the mouse goes to the viewport, not to the editor around it. cursorRect
    // also answers in viewport coordinates, so points from pointAt need no conversion.
    QWidget* viewport() const { return editor->viewport(); }

    // The middle of the character at `position`, in viewport coordinates.
    QPoint pointAt(int position) const
    {
        // Averages the caret places on both sides of the character: carets at x = 10 and x = 18
        // give 14. Position + 1 must exist and be on the same line, because the height is taken
        // from the first rectangle alone. On a picture the result is its horizontal middle.
        QTextCursor before(document());
        before.setPosition(position);
        QTextCursor after(document());
        after.setPosition(position + 1);
        const QRect r1 = editor->cursorRect(before);
        const QRect r2 = editor->cursorRect(after);
        return QPoint((r1.left() + r2.left()) / 2, r1.center().y());
    }

    // An index into the plain text serves as a document position, because Qt gives one character
    // for each position: a picture is an object replacement character and a paragraph end a
    // newline. Absent text gives -1.
    int positionOf(const QString& text) const { return editor->toPlainText().indexOf(text); }

    // Selects the picture with the given zero-based index, counted in document order.
    QTextCursor imageCursor(int index) const
    {
        // Counts object replacement characters, and the counter rises on those alone because the
        // test for the character comes first. In "ab", two pictures, "cd", index 1 skips position
        // 2 and selects from 3 to 4. The selection runs forward, so charFormat on the cursor
        // describes the picture.
        QTextCursor cursor(document());
        int seen = -1;
        const QString text = editor->toPlainText();
        for (int i = 0; i < text.size(); ++i) {
            if (text.at(i) == QChar::ObjectReplacementCharacter && ++seen == index) {
                cursor.setPosition(i);
                cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
                return cursor;
            }
        }
        // Fewer pictures than asked for give a null cursor, which callers can tell by isNull.
        return QTextCursor();
    }

    // Ctrl is the default, but the link rows also pass Meta or no modifier at all, to show which
    // clicks follow a link.
    void ctrlClick(const QPoint& point, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, point);
    }
};

// The picture is 200 by 100, and the chart tests rely on these numbers: the rectangle is 200 wide,
// undo must return to 200 by 100, and a refused resize must leave 200.
void insertChart(QTextCursor& cursor, const QString& name = QStringLiteral("corv-chart-1.png"))
{
    insertTestImage(cursor, name, testPicture(200, 100, QColor(240, 240, 255)));
}

// Flattens a menu so that order and separators can be compared in one go. A submenu shows up by
// its title alone; its entries need a second call on the submenu.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

// Searches depth first and checks an entry's own title before going into its submenu, so a submenu
// title such as "Contorno testo" finds the entry that opens it. The text must match exactly.
// Callers use the result without a check, so they ask for entries that must be there.
QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction* inner = actionNamed(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. initTestCase and cleanupTestCase frame the whole
// run, and init comes before each row.
class TestPageEdit : public QObject
{
    Q_OBJECT

private:
    // The desktop handlers hold a pointer to this object, so it lives as long as the test class
    // and not inside one test.
    UrlCatcher catcher;

private slots:
    // HTML pasted from another program may nest to any depth: what lays out
    // quickly keeps its tables and lists, deeper nesting comes in as plain
    // text, and neither freezes nor crashes.
    void pastedHtmlNestedTooDeeplyComesInAsText_data()
    {
        // The kind of nesting travels through the table as an int and is cast back to Nesting in
        // the test. The last column says whether tables or lists must survive the paste.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("fits");
        for (const corvala::test::NestingCase& c : corvala::test::pasteNestingCases())
            QTest::newRow(c.name.constData()) << int(c.kind) << c.depth << c.fits;
    }

    void pastedHtmlNestedTooDeeplyComesInAsText()
    {
        QFETCH(int, kind);
        QFETCH(int, depth);
        QFETCH(bool, fits);
        // The plain fixture is enough here: grab lays out and paints the sheet without a window on
        // screen.
        PageFixture page;
        // A fixed size gives the layout the same width to work with in every row.
        page.sheet->resize(700, 900);
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto* mime = new QMimeData;
        mime->setHtml(corvala::test::nestedHtml(corvala::test::Nesting(kind), depth));
        // The plain text form holds the word looked for later, so a paste that falls back to plain
        // text still passes that check.
        mime->setText(QStringLiteral("testo"));
        QGuiApplication::clipboard()->setMimeData(mime);
        // The time covers the paste and the drawing together. Deep nesting costs its time in the
        // layout, and part of that may be put off until something is painted.
        QElapsedTimer timer;
        timer.start();
        page.editor->paste();
        page.sheet->grab();
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(page.editor->toPlainText().contains(QStringLiteral("testo")));
        // Checked in both directions: nesting that fits must keep its structure, and nesting that
        // is too deep must have lost it.
        QCOMPARE(corvala::test::hasTablesOrLists(page.document()), fits);
        // The clipboard outlives the test, so it is emptied to keep this data away from the next
        // one.
        QGuiApplication::clipboard()->clear();
    }

    // Pasted HTML crafted to read otherwise in a scan of its own than in the
    // toolkit's reader comes in as plain text (or keeps its structure where
    // it lays out), as Qt's rich text too; neither crashes nor freezes.
    void pastedHostileHtmlIsInsertedSafely_data()
    {
        // Qt's own text control takes application/x-qrichtext ahead of text/html, so the same
        // markup has two ways into the document. Every case is therefore pasted once under each
        // format.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("html");
        for (const corvala::test::HostileHtml& c : corvala::test::hostileHtmlCases()) {
            QTest::newRow(("HTML, " + c.name).constData()) << "text/html" << c.html;
            QTest::newRow(("Qt rich text, " + c.name).constData()) << "application/x-qrichtext" << c.html;
        }
    }

    void pastedHostileHtmlIsInsertedSafely()
    {
        QFETCH(QString, format);
        QFETCH(QString, html);
        PageFixture page;
        page.sheet->resize(700, 900);
        auto* mime = new QMimeData;
        // Raw bytes under the row's format, not setHtml, which would store them as text/html in
        // both variants.
        mime->setData(format, html.toUtf8());
        mime->setText(QStringLiteral("testo"));
        QGuiApplication::clipboard()->setMimeData(mime);
        QElapsedTimer timer;
        timer.start();
        page.editor->paste();
        page.sheet->grab();
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        // There is no column for kept structure here, since a case may keep it or come in as text.
        // The word has to arrive either way.
        QVERIFY(page.editor->toPlainText().contains(QStringLiteral("testo")));
        QGuiApplication::clipboard()->clear();
    }

    // What is pasted lands where the caret is, replacing the selection, and
    // undoes in one step.
    void pasteReplacesTheSelectionAndUndoesAtOnce()
    {
        PageFixture page;
        page.editor->setPlainText(QStringLiteral("uno due tre"));
        QTextCursor cursor = page.editor->textCursor();
        // In "uno due tre" the positions 4 to 7 hold "due", with the caret at the end of the
        // selection.
        cursor.setPosition(4);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        page.editor->setTextCursor(cursor);
        auto* mime = new QMimeData;
        // No plain text is offered, so the word and its weight must both come from the HTML.
        mime->setHtml(QStringLiteral("<b>quattro</b>"));
        QGuiApplication::clipboard()->setMimeData(mime);
        page.editor->paste();
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("uno quattro tre"));
        // The paste starts at 4 and "quattro" has 7 letters, so the caret ends at 11, just after
        // the new word.
        QCOMPARE(page.editor->textCursor().position(), 11);
        QTextCursor bold(page.document());
        // charFormat describes the character before the cursor, so position 6 asks about the "u"
        // at 5, well inside the pasted word.
        bold.setPosition(6);
        QVERIFY(bold.charFormat().fontWeight() >= QFont::Bold);
        // A single undo must take back both the removal of "due" and the insertion. If they were
        // two steps, the text here would still miss a word.
        page.document()->undo();
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("uno due tre"));
        QGuiApplication::clipboard()->clear();
    }

    // QDesktopServices finds the handler by the name of its slot, given as a string, so renaming
    // open in the catcher would not fail at compile time. The registration holds for the whole
    // process.
    void initTestCase()
    {
        for (const QString& scheme : CaughtSchemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }

    // Takes back the registrations from the same list that made them, so a scheme added to
    // CaughtSchemes is covered in both places.
    void cleanupTestCase()
    {
        for (const QString& scheme : CaughtSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // The link test compares the complete list of opened URLs, so what an earlier row opened must
    // be gone first.
    void init() { catcher.opened.clear(); }

    void selectedImageAt_data()
    {
        // Anchor and position are kept apart because they are not interchangeable: the position is
        // the end that moves, and rows with a selection run backward from the anchor.
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("found");  // start of the selected image, -1 none
        // Text: "ab" image1 image2 "cd": positions a0 b1 I2 I3 c4 d5.
        QTest::newRow("caret before an image") << 2 << 2 << 2;
        // With the caret at 4 there is a letter after it and the second picture before it, so the
        // one at 3 is found.
        QTest::newRow("caret after an image") << 4 << 4 << 3;
        // The caret at 3 touches both pictures, at 2 and at 3. The one that follows wins.
        QTest::newRow("images on both sides: the one after") << 3 << 3 << 3;
        QTest::newRow("selection on an image") << 3 << 2 << 2;
        QTest::newRow("caret between letters") << 1 << 1 << -1;
        QTest::newRow("caret at the start") << 0 << 0 << -1;
        QTest::newRow("caret at the end") << 6 << 6 << -1;
        // The selection runs from 6 back to 4 and holds just "cd". The position is 4, and the
        // picture right before it, at 3, is found although it is not selected.
        QTest::newRow("selection of text, image before its end") << 6 << 4 << 3;
    }

    void selectedImageAt()
    {
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, found);
        PageFixture page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("ab"));
        insertTestImage(cursor, QStringLiteral("one.png"), testPicture(10, 10, Qt::red));
        insertTestImage(cursor, QStringLiteral("two.png"), testPicture(10, 10, Qt::blue));
        cursor.insertText(QStringLiteral("cd"));

        // With equal numbers the second call selects nothing and leaves a plain caret, so one pair
        // of calls serves both kinds of row.
        QTextCursor probe(page.document());
        probe.setPosition(anchor);
        probe.setPosition(position, QTextCursor::KeepAnchor);
        // The leading colons are needed: inside the class the plain name means this test slot,
        // which hides the free function.
        const QTextCursor image = ::selectedImageAt(probe);
        if (found < 0) {
            QVERIFY(image.isNull());
            return;
        }
        // The result must cover exactly one character, whatever the probe had selected.
        QCOMPARE(image.selectionStart(), found);
        QCOMPARE(image.selectionEnd(), found + 1);
        // charFormat looks at the character before the position. For the picture at 2 that is the
        // letter "b" unless the result is selected forward, so this check also fixes the
        // direction.
        QVERIFY(image.charFormat().isImageFormat());
    }

    void ctrlClickFollowsLinks_data()
    {
        // Three columns name the possible receivers of a link: audio hook, video hook and desktop.
        // An empty string means the receiver must not be called.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("clickOn");
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("audio");   // expected audio hook argument
        QTest::addColumn<QString>("video");   // expected video hook argument
        QTest::addColumn<QString>("opened");  // expected URL handed to the desktop
        QTest::addColumn<QString>("caretAt"); // text the caret must stand before, empty: anywhere

        const int ctrl = int(Qt::ControlModifier);
        // The label is ordinary text without an anchor. Its number ends up in the hook's argument:
        // "[Registrazione_3]" becomes "recording-id:3".
        const QString label = QStringLiteral("<p>Nota [Registrazione_3] fine</p>");
        QTest::newRow("recording label, hook set") << label << "istrazione_3" << true << ctrl << "recording-id:3" << ""
                                                   << "" << "";
        // Meta follows a link just as Ctrl does.
        QTest::newRow("recording label, Meta") << label << "Registr" << true << int(Qt::MetaModifier)
                                               << "recording-id:3" << "" << "" << "";
        // Without the audio hook the click has no effect on any receiver; the label is not turned
        // into a URL for the desktop.
        QTest::newRow("recording label without hook") << label << "istrazione_3" << false << ctrl << "" << "" << ""
                                                      << "";
        QTest::newRow("recording label, plain click") << label << "istrazione_3" << true << 0 << "" << "" << "" << "";
        const QString web = QStringLiteral("<p>Vedi <a href=\"https://example.org/a?b=1\">il sito</a> ora</p>");
        QTest::newRow("https link") << web << "l sit" << true << ctrl << "" << "" << "https://example.org/a?b=1" << "";
        QTest::newRow("https link, plain click") << web << "l sit" << true << 0 << "" << "" << "" << "";
        // Runs without hooks to show that web links go to the desktop on their own.
        QTest::newRow("http link") << "<p><a href=\"http://example.org\">qui</a></p>" << "qu" << false << ctrl << ""
                                   << "" << "http://example.org" << "";
        QTest::newRow("mailto link") << "<p><a href=\"mailto:a@b.it\">scrivi</a></p>" << "criv" << true << ctrl << ""
                                     << "" << "mailto:a@b.it" << "";
        // Targets that must not be followed even with Ctrl held and both hooks set. The row is
        // named after its link, so a failure shows at once which one got through.
        for (const char* href : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x",
                                 "smb://server/share", "relative/page.html"}) {
            QTest::newRow(href) << QStringLiteral("<p><a href=\"%1\">apri</a></p>").arg(QLatin1String(href)) << "pr"
                                << true << ctrl << "" << "" << "" << "";
        }
        // The first link has a matching named anchor in the third paragraph, the second has none.
        const QString bookmarks = QStringLiteral(
            "<p><a href=\"#capitolo\">vai</a> e <a href=\"#nessuno\">altro</a></p><p>testo</p>"
            "<p><a name=\"capitolo\"></a>Capitolo due</p>");
        QTest::newRow("bookmark link") << bookmarks << "va" << true << ctrl << "" << "" << "" << "Capitolo due";
        // The click lands on the "t" of "altro", so the caret goes just before or just after that
        // letter. The place of "tro" is the first of the two, and the test allows a distance of
        // one.
        QTest::newRow("unknown bookmark acts as a click") << bookmarks << "ltr" << true << ctrl << "" << "" << ""
                                                          << "tro";
        QTest::newRow("video link") << "<p><a href=\"corv-video:youtube:abcdefghijk\">video</a></p>" << "ide" << true
                                    << ctrl << "" << "corv-video:youtube:abcdefghijk" << "" << "";
        // corv-video is among the caught schemes, so an attempt to open the link on the desktop
        // would be recorded and fail the row.
        QTest::newRow("video link without hook opens nothing")
            << "<p><a href=\"corv-video:youtube:abcdefghijk\">video</a></p>" << "ide" << false << ctrl << "" << ""
            << "" << "";
    }

    void ctrlClickFollowsLinks()
    {
        QFETCH(QString, html);
        QFETCH(QString, clickOn);
        QFETCH(bool, hooks);
        QFETCH(int, modifiers);
        QFETCH(QString, audio);
        QFETCH(QString, video);
        QFETCH(QString, opened);
        QFETCH(QString, caretAt);

        ShownPage page;
        page.editor->setHtml(html);
        QStringList audioCalls, videoCalls;
        if (hooks) {
            page.editor->onOpenAudioLink = [&](const QString& target) { audioCalls << target; };
            page.editor->onPlayVideo = [&](const QString& link) { videoCalls << link; };
        }
        // Adding one does two things: it moves the click off the first letter into the middle of
        // the link, and it turns the -1 of a missing text into 0, which the next check rejects.
        const int at = page.positionOf(clickOn) + 1;
        QVERIFY(at > 0);
        page.ctrlClick(page.pointAt(at), Qt::KeyboardModifiers(modifiers));

        // All three receivers are compared on every row, each with at most one expected call. A
        // link that reaches two of them, or one of them twice, fails.
        QCOMPARE(audioCalls, audio.isEmpty() ? QStringList() : QStringList{audio});
        QCOMPARE(videoCalls, video.isEmpty() ? QStringList() : QStringList{video});
        QCOMPARE(catcher.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        // A bookmark moves the caret to its place; a click on a name that is no
        // bookmark leaves the caret where the click put it.
        if (!caretAt.isEmpty())
            QVERIFY(qAbs(page.editor->textCursor().position() - page.positionOf(caretAt)) <= 1);
    }

    void chartIsSelectedAndResizedByItsHandles()
    {
        ShownPage page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("Prima "));
        insertChart(cursor);
        cursor.insertText(QStringLiteral(" dopo"));
        // Filling the page marked it as modified. The flag is reset so that finding it set later
        // proves the drag did it.
        page.document()->setModified(false);
        QTextCursor caret(page.document());
        // The caret is parked inside "Prima", away from the chart, so that a click which moves it
        // would show.
        caret.setPosition(2);
        page.editor->setTextCursor(caret);

        const QTextCursor chart = page.imageCursor(0);
        // The caret rectangle in front of the chart gives its left edge on screen.
        const QRect onScreen = [&] {
            QTextCursor a(page.document());
            a.setPosition(chart.selectionStart());
            return page.editor->cursorRect(a);
        }();
        // Forty pixels from the left edge of a chart 200 wide is inside the picture and away from
        // its corners, so the click selects and does not start a resize.
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, onScreen.center() + QPoint(40, 0));
        QVERIFY(!page.editor->selectedChart.isNull());
        QCOMPARE(page.editor->selectedChart.selectionStart(), chart.selectionStart());
        QCOMPARE(page.editor->textCursor().position(), 2);  // the caret did not move
        // The width is exactly the picture's, but the height may be larger than its 100, which is
        // why it is only bounded from below.
        const QRect rect = page.editor->chartRect();
        QCOMPARE(rect.width(), 200);
        QVERIFY(rect.height() >= 100);

        // Drag the bottom-right handle far to the right: the width stops at 2000.
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, rect.bottomRight() + QPoint(3, 2));
        // The press was 3 px right of and 2 px below the corner, so a handle can be caught
        // slightly outside the picture. Handle 2 is the bottom-right one, and the anchor is the
        // opposite corner, which stays fixed during the drag.
        QVERIFY(page.editor->resizingChart);
        QCOMPARE(page.editor->resizeHandle, 2);
        QCOMPARE(page.editor->resizeAnchor, rect.topLeft());
        // The event is built by hand to carry the left button as held, which is what makes a move
        // a drag, and a point far outside the window.
        QMouseEvent far(QEvent::MouseMove, QPointF(rect.left() + 5000, rect.bottom()), page.viewport()->mapToGlobal(QPointF(rect.left() + 5000, rect.bottom())),
                        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.viewport(), &far);
        QTextImageFormat format = page.editor->selectedChart.charFormat().toImageFormat();
        QCOMPARE(format.width(), 2000.0);
        // The proportions come from the rectangle on screen and not from the picture's 200 by 100.
        // If the rectangle were 104 high, the height here would be 1040 and not 1000.
        QCOMPARE(format.height(), 2000.0 * rect.height() / rect.width());
        // The name is unchanged, so resizing touches the shown size alone and keeps the same
        // pixels.
        QCOMPARE(format.name(), QStringLiteral("corv-chart-1.png"));
        QVERIFY(page.document()->isModified());

        // Onto the anchor: 80 wide and at least 48 high.
        QMouseEvent onto(QEvent::MouseMove, QPointF(rect.topLeft()), page.viewport()->mapToGlobal(QPointF(rect.topLeft())),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // A drag onto the anchor asks for no width at all, so the lower limit of 80 applies. At
        // the picture's proportions that would give a height of 40, which is raised to 48; the
        // proportions give way at this end.
        QApplication::sendEvent(page.viewport(), &onto);
        format = page.editor->selectedChart.charFormat().toImageFormat();
        QCOMPARE(format.width(), 80.0);
        QCOMPARE(format.height(), 48.0);
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, rect.topLeft());
        QVERIFY(!page.editor->resizingChart);
        QCOMPARE(page.editor->resizeHandle, -1);
        QVERIFY(!page.editor->selectedChart.isNull());  // still selected after the drag
        // Changing the size twice must not have left a second copy of the picture behind.
        QCOMPARE(page.editor->toPlainText().count(QChar::ObjectReplacementCharacter), 1);

        // The whole drag is one undo step.
        page.editor->undo();
        // The picture is looked up afresh, so the check reads the document itself and does not
        // depend on what the selection points to after an undo.
        format = page.imageCursor(0).charFormat().toImageFormat();
        QCOMPARE(format.width(), 200.0);
        QCOMPARE(format.height(), 100.0);

        // A click elsewhere drops the selection.
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.pointAt(page.positionOf("dopo")));
        QVERIFY(page.editor->selectedChart.isNull());
    }

    void deletedChartIsForgotten()
    {
        ShownPage page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("x "));
        insertChart(cursor);
        cursor.insertText(QStringLiteral(" y"));
        // The selection is set directly, which leaves the click handling out of this test.
        page.editor->selectedChart = page.imageCursor(0);
        // The rectangle is taken while the chart still exists, because the press below has to land
        // where its corner used to be.
        const QRect rect = page.editor->chartRect();
        QVERIFY(!rect.isEmpty());

        // The deletion goes through another cursor. Qt then collapses the editor's chart cursor,
        // which is left without a picture in it.
        QTextCursor remove = page.imageCursor(0);
        remove.removeSelectedText();
        // A press where the handle was, then a drag: nothing is inserted.
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, rect.bottomRight());
        QMouseEvent move(QEvent::MouseMove, QPointF(rect.bottomRight() + QPoint(50, 0)),
                         page.viewport()->mapToGlobal(QPointF(rect.bottomRight() + QPoint(50, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.viewport(), &move);
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, rect.bottomRight());
        // Painting has to cope with the vanished chart too, so a repaint is forced before the
        // state is checked.
        page.viewport()->repaint();
        QVERIFY(page.editor->selectedChart.isNull());
        // One space from either side of the chart remains, hence the two spaces. Any picture put
        // back by the drag would add a character here.
        QCOMPARE(page.editor->toPlainText(), QStringLiteral("x  y"));
    }

    void imageMoveIsArmedDraggedAndCancelled()
    {
        ShownPage page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("Testo prima "));
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(60, 40, Qt::green));
        cursor.insertText(QStringLiteral(" e testo dopo"));
        // Records the place of the picture and the drop point. This hook does not touch the
        // document, so the picture is still in its old place when the move is armed for the last
        // time.
        QList<QPair<int, QPoint>> moves;
        page.editor->onEditImage = [](const QTextCursor&, bool) {};
        page.editor->onMoveImage = [&](const QTextCursor& image, const QPoint& point) {
            moves.append({image.selectionStart(), point});
        };

        // Escape with nothing pending goes to the text edit as usual.
        QKeyEvent plainEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(page.editor, &plainEscape);
        // A new key event counts as accepted, so finding it refused shows that the editor passed
        // it on.
        QVERIFY(!plainEscape.isAccepted());

        const int imageAt = page.imageCursor(0).selectionStart();
        // Starts a move through the menu command, found by object name and triggered without
        // opening the menu. The menu is destroyed when the lambda ends, so the pending move has to
        // live in the editor.
        const auto arm = [&] {
            std::unique_ptr<QMenu> menu(page.editor->createPageContextMenu(page.pointAt(imageAt)));
            QAction* move = menu->findChild<QAction*>(QStringLiteral("impMoveImageAction"));
            QVERIFY(move);
            move->trigger();
        };
        arm();
        QCOMPARE(page.editor->moveImageCursor.selectionStart(), imageAt);

        // Escape cancels the pending move.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(page.editor, &escape);
        QVERIFY(escape.isAccepted());
        QVERIFY(page.editor->moveImageCursor.isNull());

        // Arm again, press on the image, drag, release: the hook gets the image and the drop point.
        arm();
        // The same press without a pending move would not start a drag: the command arms it and
        // the press on the picture begins it.
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, page.pointAt(imageAt));
        QVERIFY(page.editor->draggingImage);
        const QPoint drop = page.pointAt(page.positionOf("dopo"));
        QMouseEvent drag(QEvent::MouseMove, QPointF(drop), page.viewport()->mapToGlobal(QPointF(drop)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.viewport(), &drag);
        QCOMPARE(page.editor->dragPoint, drop);
        // Paints once in the middle of the drag, so that the drawing of that state is exercised as
        // well.
        page.viewport()->repaint();
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, drop);
        // One drag gives one call, with the place of the picture before the move and the exact
        // point of release.
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.first().first, imageAt);
        QCOMPARE(moves.first().second, drop);
        QVERIFY(!page.editor->draggingImage);
        QVERIFY(page.editor->moveImageCursor.isNull());

        // A pending move whose image was deleted is no move.
        arm();
        QTextCursor remove = page.imageCursor(0);
        remove.removeSelectedText();
        QKeyEvent late(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(page.editor, &late);
        // With its picture gone the move no longer counts as pending, so Escape is passed on. The
        // leftover cursor is cleared all the same.
        QVERIFY(!late.isAccepted());
        QVERIFY(page.editor->moveImageCursor.isNull());
    }

    void ctrlWheelZooms_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("change");  // sign of the font size change
        // Qt counts wheel turns in eighths of a degree, so 120 is one notch of an ordinary mouse
        // wheel.
        QTest::newRow("ctrl, up") << 120 << int(Qt::ControlModifier) << 1;
        QTest::newRow("ctrl, down") << -120 << int(Qt::ControlModifier) << -1;
        // An event without vertical movement counts as a step down, the same as a negative one.
        QTest::newRow("ctrl, no vertical delta") << 0 << int(Qt::ControlModifier) << -1;
        QTest::newRow("no ctrl") << 120 << 0 << 0;
    }

    void ctrlWheelZooms()
    {
        QFETCH(int, delta);
        QFETCH(int, modifiers);
        QFETCH(int, change);
        ShownPage page;
        const qreal before = page.editor->font().pointSizeF();
        const QPointF at(20, 20);
        QWheelEvent wheel(at, page.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
        QApplication::sendEvent(page.viewport(), &wheel);
        const qreal after = page.editor->font().pointSizeF();
        // Reduces the change to its sign, so the size of a zoom step may vary without breaking the
        // test.
        QCOMPARE(after > before ? 1 : after < before ? -1 : 0, change);
    }

    void contextMenuOffersImageCommands()
    {
        ShownPage page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("a "));
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(30, 30, Qt::red));
        cursor.insertText(QStringLiteral(" b "));
        insertTestVideoPoster(cursor, QStringLiteral("corv-video-poster-1.png"),
                              QStringLiteral("corv-video:youtube:abcdefghijk"));
        cursor.insertText(QStringLiteral(" fine"));

        // The hooks note what they are given, so the test can tell which command reached which
        // picture and with which argument.
        QList<QPair<int, int>> wraps;
        QList<QPair<int, bool>> edits;
        QStringList videos;
        page.editor->onEditImage = [&](const QTextCursor& image, bool crop) { edits.append({image.selectionStart(), crop}); };
        page.editor->onSetImageWrap = [&](const QTextCursor& image, int mode) { wraps.append({image.selectionStart(), mode}); };
        page.editor->onPlayVideo = [&](const QString& link) { videos << link; };

        const int photo = page.imageCursor(0).selectionStart();
        // The caller owns the returned menu. It is never opened: its commands are triggered
        // directly.
        std::unique_ptr<QMenu> menu(page.editor->createPageContextMenu(page.pointAt(photo)));
        QStringList texts = menuTexts(menu.get());
        QCOMPARE(texts.mid(0, 5), QStringList({"Contorno testo", "Sposta", "Modifica immagine...",
                                               "Ritaglia immagine...", "|"}));
        QVERIFY(texts.size() > 5);  // the standard entries follow
        QCOMPARE(menuTexts(menu->actions().first()->menu()),
                 QStringList({"In linea con il testo", "Immagine a sinistra, testo a destra",
                              "Immagine a destra, testo a sinistra"}));
        // The entries are triggered in menu order and must pass the modes 0, 1 and 2, so their
        // order in the submenu and their modes are checked together.
        for (QAction* wrap : menu->actions().first()->menu()->actions())
            wrap->trigger();
        QCOMPARE(wraps, (QList<QPair<int, int>>{{photo, 0}, {photo, 1}, {photo, 2}}));
        actionNamed(menu.get(), "Modifica immagine...")->trigger();
        actionNamed(menu.get(), "Ritaglia immagine...")->trigger();
        // Both commands end in the same hook and differ in its second argument, which is true for
        // cropping.
        QCOMPARE(edits, (QList<QPair<int, bool>>{{photo, false}, {photo, true}}));

        // A video poster adds "Riproduci video" before the separator.
        const int video = page.imageCursor(1).selectionStart();
        menu.reset(page.editor->createPageContextMenu(page.pointAt(video)));
        QCOMPARE(menuTexts(menu.get()).mid(0, 6),
                 QStringList({"Contorno testo", "Sposta", "Modifica immagine...", "Ritaglia immagine...",
                              "Riproduci video", "|"}));
        actionNamed(menu.get(), "Riproduci video")->trigger();
        QCOMPARE(videos, QStringList{"corv-video:youtube:abcdefghijk"});

        // Read-only: the commands that change the document are refused.
        page.editor->setReadOnly(true);
        menu.reset(page.editor->createPageContextMenu(page.pointAt(photo)));
        for (const char* text : {"Sposta", "Modifica immagine...", "Ritaglia immagine...", "Contorno testo"})
            QVERIFY2(!actionNamed(menu.get(), text)->isEnabled(), text);
        wraps.clear();
        edits.clear();
        // The entry sits inside a greyed-out submenu, but a trigger from code does not go through
        // that title. The refusal must therefore hold for the entry itself.
        actionNamed(menu.get(), "Immagine a destra, testo a sinistra")->trigger();
        actionNamed(menu.get(), "Modifica immagine...")->trigger();
        actionNamed(menu.get(), "Sposta")->trigger();
        QVERIFY(wraps.isEmpty() && edits.isEmpty());
        QVERIFY(page.editor->moveImageCursor.isNull());

        // Without the image hooks (Math) the menu is the standard one.
        menu.reset();
        ShownPage math(false);
        QTextCursor mathCursor(math.document());
        insertTestImage(mathCursor, QStringLiteral("f.png"), testPicture(30, 30, Qt::red));
        // The point lies on a picture, so the missing commands are due to the kind of page and not
        // to the place of the click.
        std::unique_ptr<QMenu> standard(math.editor->createPageContextMenu(math.pointAt(0)));
        QVERIFY(!menuTexts(standard.get()).isEmpty());
        QVERIFY(!menuTexts(standard.get()).contains(QStringLiteral("Sposta")));
        QVERIFY(!menuTexts(standard.get()).contains(QStringLiteral("Contorno testo")));
    }

    void doubleClickPlaysOrEdits()
    {
        ShownPage page;
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("parola "));
        insertTestImage(cursor, QStringLiteral("foto.png"), testPicture(30, 30, Qt::red));
        cursor.insertText(QStringLiteral(" "));
        insertTestVideoPoster(cursor, QStringLiteral("poster.png"), QStringLiteral("corv-video:local:L3Q"));

        QStringList calls;
        page.editor->onEditImage = [&](const QTextCursor& image, bool crop) {
            calls << QStringLiteral("edit %1 %2").arg(image.selectionStart()).arg(crop);
        };
        page.editor->onPlayVideo = [&](const QString& link) { calls << QStringLiteral("play ") + link; };
        // "parola " has 7 characters, so the photo is at 7 and the poster, after one more space,
        // at 9.
        const int photo = page.imageCursor(0).selectionStart();
        const int video = page.imageCursor(1).selectionStart();
        QTest::mouseDClick(page.viewport(), Qt::LeftButton, {}, page.pointAt(photo));
        QTest::mouseDClick(page.viewport(), Qt::LeftButton, {}, page.pointAt(video));
        // The photo goes to the edit hook with cropping off, written as 0, and the poster goes to
        // the player although the edit hook is set too.
        QCOMPARE(calls, QStringList({QStringLiteral("edit %1 0").arg(photo), "play corv-video:local:L3Q"}));

        page.editor->setReadOnly(true);
        calls.clear();
        QTest::mouseDClick(page.viewport(), Qt::LeftButton, {}, page.pointAt(photo));
        QVERIFY(calls.isEmpty());

        // Without hooks a double click selects the word.
        page.editor->setReadOnly(false);
        page.editor->onEditImage = nullptr;
        page.editor->onPlayVideo = nullptr;
        // Position 2 is a letter in the middle of "parola", so the whole word must be selected
        // around it.
        QTest::mouseDClick(page.viewport(), Qt::LeftButton, {}, page.pointAt(2));
        QCOMPARE(page.editor->textCursor().selectedText(), QStringLiteral("parola"));
    }

    void readOnlyRefusesChartResize()
    {
        ShownPage page;
        QTextCursor cursor(page.document());
        insertChart(cursor);
        page.editor->setReadOnly(true);
        page.document()->setModified(false);
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, page.pointAt(0));
        QVERIFY(page.editor->selectedChart.isNull());
        // Even a chart selected before the tab became read-only is not resized.
        page.editor->selectedChart = page.imageCursor(0);
        const QRect rect = page.editor->chartRect();
        QTest::mousePress(page.viewport(), Qt::LeftButton, {}, rect.bottomRight());
        QVERIFY(!page.editor->resizingChart);
        QTest::mouseRelease(page.viewport(), Qt::LeftButton, {}, rect.bottomRight());
        QVERIFY(!page.document()->isModified());
        QCOMPARE(page.imageCursor(0).charFormat().toImageFormat().width(), 200.0);
    }

    void wrapGivesTheImageAFrameWithinTheLimit_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        // The limit is 60 percent of the page width less 78 on either side: (794 - 156) * 0.6 =
        // 382.8. The gap of 12 is on the side facing the text, which for a picture on the left is
        // its right.
        QTest::newRow("2000 px on A4, left") << 794 << 2000 << 1 << 382.8 << 0.0 << 12.0;
        QTest::newRow("small image, right") << 794 << 120 << 2 << 120.0 << 12.0 << 0.0;
        // Here the same sum gives (300 - 156) * 0.6 = 86.4, below the minimum, so the frame is 100
        // wide.
        QTest::newRow("narrow page: at least 100") << 300 << 400 << 1 << 100.0 << 0.0 << 12.0;
    }

    void wrapGivesTheImageAFrameWithinTheLimit()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, imageWidth);
        QFETCH(int, mode);
        QFETCH(double, width);
        QFETCH(double, left);
        QFETCH(double, right);
        PageFixture page;
        page.sheet->setFixedWidth(pageWidth);
        QTextCursor cursor(page.document());
        cursor.insertText(QStringLiteral("a"));
        const QImage picture = testPicture(imageWidth, imageWidth / 2, Qt::red);
        // The resource is stored under the name the picture format uses; that name is how the
        // layout finds the pixels.
        page.document()->addResource(QTextDocument::ImageResource, QUrl("p.png"), picture);
        QTextImageFormat natural;  // natural size: the pixels decide
        natural.setName(QStringLiteral("p.png"));
        cursor.insertImage(natural);
        cursor.insertText(QStringLiteral("b"));
        page.document()->setModified(false);

        QTextCursor image(page.document());
        image.setPosition(1);
        image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QTextFrame* frame = wrapPageImage(page.editor, image, mode);
        QVERIFY(frame);
        const QTextFrameFormat format = frame->frameFormat();
        // The wrap mode is the same number as the frame's position in Qt: 0 in the flow, 1
        // floating left, 2 floating right.
        QCOMPARE(int(format.position()), mode);
        QCOMPARE(format.width().rawValue(), width);
        QCOMPARE(format.leftMargin(), left);
        QCOMPARE(format.rightMargin(), right);
        const DocumentImage wrapped = documentImages(page.document()).first();
        QCOMPARE(wrapped.frame, frame);
        QCOMPARE(wrapped.wrap, mode);
        QVERIFY(page.document()->isModified());

        // Back to inline: the frame stays, in flow, without side margins.
        QTextCursor again(page.document());
        // The position is read from the list of images and not assumed to be 1 still, because a
        // frame puts boundary characters of its own into the document.
        again.setPosition(wrapped.position);
        again.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        // The existing frame is changed and returned; a second frame around the first would give
        // another pointer.
        QCOMPARE(wrapPageImage(page.editor, again, 0), frame);
        QCOMPARE(int(frame->frameFormat().position()), 0);
        QCOMPARE(frame->frameFormat().leftMargin() + frame->frameFormat().rightMargin(), 0.0);
    }
};

// A class with Q_OBJECT in a .cpp file needs its moc output included after the definition, or the
// program does not link.
CORVALA_TEST_MAIN(TestPageEdit)
#include "tst_pageedit.moc"
