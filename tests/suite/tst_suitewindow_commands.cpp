/*
 * Exercises a SuiteWindow by triggering its named actions and then reading the result back from
 * the page editor, diagram view, font box, menus, clipboard or status bar. The helpers split the
 * text work: one builds a document with mixed formatting, one places the selection, and two read
 * the format of a single character. Tests that open a dialog must queue their answer before
 * triggering the action, because the checks that follow expect the dialog to be finished when
 * trigger() returns. Windows are built inside each test, while the clipboard is shared by the
 * whole process, so tests set it before relying on it.
 */
#include "app/localization.h"
#include "suite/suitewindow.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGraphicsView>
#include <QInputDialog>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// "aaaa" plain, "bbbb" bold, italic and underlined, "cccc" plain.
void fillMixed(QTextEdit* editor)
{
    // Afterwards positions 0-3 are plain, 4-7 are strong and 8-11 are plain; the rows of the
    // toggle test are written against these offsets.
    editor->clear();
    QTextCursor cursor(editor->document());
    QTextCharFormat plain;
    plain.setFontWeight(QFont::Normal);
    QTextCharFormat strong;
    strong.setFontWeight(QFont::Bold);
    strong.setFontItalic(true);
    strong.setFontUnderline(true);
    cursor.insertText(QStringLiteral("aaaa"), plain);
    cursor.insertText(QStringLiteral("bbbb"), strong);
    cursor.insertText(QStringLiteral("cccc"), plain);
}

// The order of the arguments matters: the caret ends at `position`, which may lie before `anchor`.
// select(editor, 12, 6) covers characters 6 to 11 with the caret at 6, while (6, 12) covers the
// same text with the caret at 12.
void select(QTextEdit* editor, int anchor, int position)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // The cursor above is separate from the editor's own, so nothing is selected in the editor
    // until it is handed over.
    editor->setTextCursor(cursor);
}

// The format of the character at `position` (the one after it).
QTextCharFormat formatAt(QTextEdit* editor, int position)
{
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor is moved
    // one past the wanted one. For position 4 it ends at 5 and reports the first "b" of the mixed
    // text. `position` must therefore be that of an existing character.
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

// Gives all three toggles one integer form, so that a single data column can hold the expected
// value: a font weight for bold, and 0 or 1 for italic and underline. A command that is neither
// bold nor italic is read as underline.
int attribute(const QTextCharFormat& format, const QString& command)
{
    if (command == QLatin1String("suiteBoldAction"))
        return format.fontWeight();
    if (command == QLatin1String("suiteItalicAction"))
        return format.fontItalic();
    return format.fontUnderline();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. A failing QVERIFY or QCOMPARE returns from the function it stands in, so
// later steps may rely on earlier checks.
class TestSuiteWindowCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so settings stored by
    // one window do not reach the next.
    void init() { clearSettings(); }

    // Diagram zoom multiplies the current scale instead of setting it: three steps in give 1.15 *
    // 1.15 * 1.15, about 1.52 times the start, and three steps out must bring it back.
    void zoomCompoundsOnDiagrams()
    {
        SuiteWindow w(SuiteMode::Ideaweb, nullptr);
        QGraphicsView* view = w.diagramView();
        // The view may not start at scale 1, so the expected values are relative to this
        // transform.
        const QTransform start = view->transform();
        actionOf(w, "suiteZoomInAction")->trigger();
        QVERIFY(qFuzzyCompare(view->transform().m11(), start.m11() * 1.15));
        QVERIFY(qFuzzyCompare(view->transform().m22(), start.m22() * 1.15));
        actionOf(w, "suiteZoomInAction")->trigger();
        actionOf(w, "suiteZoomInAction")->trigger();
        QVERIFY(qFuzzyCompare(view->transform().m11(), start.m11() * 1.15 * 1.15 * 1.15));
        for (int i = 0; i < 3; ++i)
            actionOf(w, "suiteZoomOutAction")->trigger();
        const QTransform end = view->transform();
        // Repeated scaling up and down leaves rounding errors, hence a tolerance instead of an
        // exact match.
        QVERIFY(qAbs(end.m11() - start.m11()) < 1e-12);
        QVERIFY(qAbs(end.m22() - start.m22()) < 1e-12);
        // Zooming must not bring in shear or rotation, so the off-diagonal terms stay zero.
        QCOMPARE(end.m12(), 0.0);
        QCOMPARE(end.m21(), 0.0);

        // zoom() takes a factor, and the view is back at its starting scale here, so the result is
        // twice the start.
        w.zoom(2.0);
        QVERIFY(qFuzzyCompare(view->transform().m11(), start.m11() * 2.0));
    }

    // Page editors zoom by whole points, and only the direction of the factor counts. zoom(1.5)
    // takes 11 to 12 rather than 16.5, and zoom(0.5) takes 12 to 11 rather than 6.
    void zoomStepsPageEditors()
    {
        SuiteWindow w(SuiteMode::Math, nullptr);
        QTextEdit* editor = w.textEditor();
        QCOMPARE(editor->font().pointSize(), 12);
        actionOf(w, "suiteZoomInAction")->trigger();
        QCOMPARE(editor->font().pointSize(), 13);
        actionOf(w, "suiteZoomOutAction")->trigger();
        actionOf(w, "suiteZoomOutAction")->trigger();
        QCOMPARE(editor->font().pointSize(), 11);
        w.zoom(1.5);
        QCOMPARE(editor->font().pointSize(), 12);
        w.zoom(0.5);
        QCOMPARE(editor->font().pointSize(), 11);
    }

    // The edit menu reads the same in both languages as in the editor window:
    // Undo is not the Cancel of a button.
    void editMenuSpeaksEachLanguage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Italian") << false << QStringList{"Annulla", "Ripeti", "Taglia", "Copia", "Incolla"};
        QTest::newRow("English") << true << QStringList{"Undo", "Redo", "Cut", "Copy", "Paste"};
    }

    // The untranslated texts are the Italian ones, so the Italian row installs no translator.
    void editMenuSpeaksEachLanguage()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, texts);
        CorvTranslator translator;
        if (english)
            QCoreApplication::installTranslator(&translator);
        // The translator is present only while the window is built. The texts are read after its
        // removal, so the actions must have taken their words during construction.
        SuiteWindow w(SuiteMode::Zuzadivovero);
        QCoreApplication::removeTranslator(&translator);
        QStringList shown;
        for (const char* name : {"suiteUndoAction", "suiteRedoAction", "suiteCutAction", "suiteCopyAction",
                                 "suitePasteAction"}) {
            QAction* action = w.findChild<QAction*>(QLatin1String(name));
            QVERIFY2(action, name);
            shown << action->text();
        }
        QCOMPARE(shown, texts);
    }

    // The steps build on one another: copying keeps the selection, so cutting works on the same
    // "beta" and leaves "alfa " with its trailing space for the paste at the start.
    void editCommands()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QTextEdit* editor = w.textEditor();
        editor->setPlainText(QStringLiteral("alfa beta"));
        select(editor, 5, 9);
        actionOf(w, "suiteCopyAction")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("beta"));
        actionOf(w, "suiteCutAction")->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("alfa "));
        editor->moveCursor(QTextCursor::Start);
        actionOf(w, "suitePasteAction")->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("betaalfa "));
        // Undo takes back the paste alone; the earlier cut is a separate step and stays done.
        actionOf(w, "suiteUndoAction")->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("alfa "));
        actionOf(w, "suiteRedoAction")->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("betaalfa "));

        // Diagram tabs have no page editor: the commands leave them alone.
        SuiteWindow diagram(SuiteMode::Ideaweb, nullptr);
        // A known clipboard text reveals a copy or cut that wrongly acts on a diagram tab.
        QApplication::clipboard()->setText(QStringLiteral("appunti"));
        for (const char* name : {"suiteUndoAction", "suiteCutAction", "suitePasteAction", "suiteCopyAction"})
            actionOf(diagram, name)->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("appunti"));
        QCOMPARE(tabsOf(diagram)->tabText(0), QStringLiteral("Senza titolo"));
    }

    // A toggle reads the state at the cursor and applies the opposite to the
    // whole selection.
    void togglesUseTheStateAtTheCursor_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");  // the attribute over the whole selection afterwards

        // The caret at 8 follows the last "b", so the state read is bold and characters 0 to 7 all
        // turn normal, including the "aaaa" that already was.
        QTest::newRow("bold, cursor after bold") << "suiteBoldAction" << 0 << 8 << int(QFont::Normal);
        // Selected backwards, the caret is at 6 with a bold character before it, so 6 to 11 turn
        // normal although the selection ends in plain text.
        QTest::newRow("bold, cursor inside bold") << "suiteBoldAction" << 12 << 6 << int(QFont::Normal);
        QTest::newRow("bold, cursor after plain") << "suiteBoldAction" << 4 << 12 << int(QFont::Bold);
        // No character precedes the caret at 0, so the format of the first one, plain, decides and
        // the whole text turns bold.
        QTest::newRow("bold, cursor at start") << "suiteBoldAction" << 12 << 0 << int(QFont::Bold);
        QTest::newRow("italic, cursor after italic") << "suiteItalicAction" << 2 << 7 << 0;
        // The selection 6 to 9 starts in italic text, but the caret at 10 follows a plain "c", so
        // italic is switched on for all four characters.
        QTest::newRow("italic, cursor after plain") << "suiteItalicAction" << 6 << 10 << 1;
        QTest::newRow("underline, cursor after underline") << "suiteUnderlineAction" << 0 << 8 << 0;
        QTest::newRow("underline, cursor after plain") << "suiteUnderlineAction" << 5 << 12 << 1;
    }

    void togglesUseTheStateAtTheCursor()
    {
        QFETCH(QString, command);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(int, expected);

        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QTextEdit* editor = w.textEditor();
        fillMixed(editor);
        // The values from before the command are kept for every character, since those outside the
        // selection must come out unchanged.
        QList<int> before;
        for (int at = 0; at < 12; ++at)
            before << attribute(formatAt(editor, at), command);
        select(editor, anchor, position);
        actionOf(w, command.toLatin1().constData())->trigger();
        // Rows may select backwards, so the bounds are sorted first; `from` is inside the
        // selection and `to` is just past it.
        const int from = qMin(anchor, position);
        const int to = qMax(anchor, position);
        for (int at = 0; at < 12; ++at)
            QCOMPARE(attribute(formatAt(editor, at), command), at >= from && at < to ? expected : before.at(at));
        QCOMPARE(editor->toPlainText(), QStringLiteral("aaaabbbbcccc"));
    }

    // With nothing selected the toggle changes only the format of the text typed next. The second
    // trigger finds the caret after bold text and switches it off, so "forte" at 0 to 4 is bold
    // and "piano" from 5 is normal.
    void boldWithoutSelectionSetsTheTypingFormat()
    {
        SuiteWindow w(SuiteMode::Math, nullptr);
        QTextEdit* editor = w.textEditor();
        actionOf(w, "suiteBoldAction")->trigger();
        editor->insertPlainText(QStringLiteral("forte"));
        actionOf(w, "suiteBoldAction")->trigger();
        editor->insertPlainText(QStringLiteral("piano"));
        QCOMPARE(formatAt(editor, 0).fontWeight(), int(QFont::Bold));
        QCOMPARE(formatAt(editor, 5).fontWeight(), int(QFont::Normal));
    }

    void alignments_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("alignment");
        QTest::newRow("left") << "suiteAlignLeftAction" << int(Qt::AlignLeft);
        QTest::newRow("centre") << "suiteAlignCenterAction" << int(Qt::AlignHCenter);
        QTest::newRow("right") << "suiteAlignRightAction" << int(Qt::AlignRight);
        QTest::newRow("justify") << "suiteJustifyAction" << int(Qt::AlignJustify);
    }

    void alignments()
    {
        QFETCH(QString, command);
        QFETCH(int, alignment);
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QTextEdit* editor = w.textEditor();
        editor->setPlainText(QStringLiteral("primo\nsecondo\nterzo"));
        // Every paragraph starts with an alignment other than the one asked for.
        const Qt::Alignment other = alignment == Qt::AlignRight ? Qt::AlignLeft : Qt::AlignRight;
        editor->selectAll();
        editor->setAlignment(other);
        // The new cursor drops the selection of the whole text and puts the caret in the middle
        // paragraph, the only one the command may change.
        editor->setTextCursor(QTextCursor(editor->document()->findBlockByNumber(1)));
        actionOf(w, command.toLatin1().constData())->trigger();
        // Only the horizontal bits are compared, so a vertical flag in the block format cannot
        // disturb the result.
        const auto alignmentOf = [editor](int block) {
            return int(editor->document()->findBlockByNumber(block).blockFormat().alignment()
                       & Qt::AlignHorizontal_Mask);
        };
        QCOMPARE(alignmentOf(1), alignment);
        QCOMPARE(alignmentOf(0), int(other));
        QCOMPARE(alignmentOf(2), int(other));
    }

    // Runs the colour dialog twice on the same selection: first cancelled, which must change
    // nothing, then accepted with a colour of its own.
    void textColour()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QTextEdit* editor = w.textEditor();
        editor->setPlainText(QStringLiteral("rosso nero"));
        select(editor, 0, 5);
        const QColor before = formatAt(editor, 0).foreground().color();

        DialogAnswerer answerer;
        QColor offered;
        // The offered colour is copied out while the dialog exists and compared only after the
        // command has returned.
        answerer.answerWith([&offered](QWidget* dialog) {
            auto* colours = qobject_cast<QColorDialog*>(dialog);
            offered = colours->currentColor();
            colours->reject();
        });
        actionOf(w, "suiteTextColorAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().className, QStringLiteral("QColorDialog"));
        QCOMPARE(offered, editor->textColor());
        QCOMPARE(formatAt(editor, 0).foreground().color(), before);
        // setPlainText() leaves the document unmodified, so even a cancelled dialog that reapplied
        // the old colour would show here.
        QVERIFY(!editor->document()->isModified());

        answerer.answerWith([](QWidget* dialog) {
            auto* colours = qobject_cast<QColorDialog*>(dialog);
            colours->setCurrentColor(QColor(0xc0, 0x10, 0x20));
            colours->accept();
        });
        actionOf(w, "suiteTextColorAction")->trigger();
        // The count runs on from the first dialog, so 2 means that one more was opened.
        QCOMPARE(answerer.count(), 2);
        for (int at = 0; at < 5; ++at)
            QCOMPARE(formatAt(editor, at).foreground().color(), QColor(0xc0, 0x10, 0x20));
        // Position 6 is the "n" of "nero", outside the selection of 0 to 4, and must keep its
        // first colour.
        QCOMPARE(formatAt(editor, 6).foreground().color(), before);
    }

    // The font box changes the family only; the size of the text stays.
    void fontBoxKeepsTheSize()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QTextEdit* editor = w.textEditor();
        editor->setPlainText(QStringLiteral("testo"));
        select(editor, 0, 5);
        // Only the size is set in this format, so merging it leaves the family of the text alone.
        QTextCharFormat large;
        large.setFontPointSize(20);
        editor->mergeCurrentCharFormat(large);

        auto* fonts = w.findChild<QFontComboBox*>(QStringLiteral("suiteFontCombo"));
        QVERIFY(fonts);
        QFont other = fonts->currentFont();
        other.setFamily(QStringLiteral("DejaVu Serif"));
        // The box's font gets a size of 7 on purpose: if the whole font were applied instead of
        // its family, the text would lose its 20 points.
        other.setPointSize(7);
        fonts->setCurrentFont(other);
        // The family is read back from the box, so the check follows what the box really holds,
        // whatever was asked for.
        const QString family = fonts->currentFont().family();
        QVERIFY(formatAt(editor, 0).fontFamilies().toStringList().contains(family));
        QCOMPARE(formatAt(editor, 0).fontPointSize(), 20.0);
        QCOMPARE(formatAt(editor, 4).fontPointSize(), 20.0);
    }

    // The font box shows the font of the text at the caret, as it is drawn,
    // from the first document on and on every tab.
    void fontBoxShowsTheFontAtTheCaret_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::newRow("page layout") << SuiteMode::Zuzadivovero;
        QTest::newRow("Math") << SuiteMode::Math;
    }

    void fontBoxShowsTheFontAtTheCaret()
    {
        QFETCH(SuiteMode, mode);
        SuiteWindow w(mode, nullptr);
        auto* fonts = w.findChild<QFontComboBox*>(QStringLiteral("suiteFontCombo"));
        QTextEdit* editor = w.textEditor();
        // QFontInfo gives the family actually used for drawing, which can differ from the one the
        // font asks for.
        const QString pageFamily = QFontInfo(editor->font()).family();
        QCOMPARE(fonts->currentText(), pageFamily);

        // Any installed family other than the page's will do; private ones are skipped because
        // they are meant for the system's own use.
        QString other;
        for (const QString& family : QFontDatabase::families()) {
            if (family != pageFamily && family != fonts->currentText() && !QFontDatabase::isPrivateFamily(family)) {
                other = family;
                break;
            }
        }
        QVERIFY(!other.isEmpty());
        editor->setPlainText(QStringLiteral("uno due"));
        select(editor, 4, 7);
        QTextCharFormat format;
        format.setFontFamilies({other});
        editor->mergeCurrentCharFormat(format);
        // "due" covers 4 to 6 and has the other font. A caret at 5 stands after its "d", while a
        // caret at 1 stands after the "u" of "uno", which keeps the page font.
        select(editor, 5, 5);
        QCOMPARE(fonts->currentText(), other);
        select(editor, 1, 1);
        QCOMPARE(fonts->currentText(), pageFamily);
        // Nothing was applied by showing it.
        QVERIFY(!formatAt(editor, 1).hasProperty(QTextFormat::FontFamilies));

        // Another tab shows its own caret's font.
        select(editor, 5, 5);
        // The new tab becomes the current one. Going back to tab 0 moves no caret, so the box has
        // to follow the change of tab as well as the caret.
        w.newDocument();
        QCOMPARE(fonts->currentText(), pageFamily);
        qobject_cast<QTabWidget*>(w.centralWidget())->setCurrentIndex(0);
        QCOMPARE(fonts->currentText(), other);
    }

    // A font chosen in the box gives the keyboard back to the text: what is
    // typed next goes into the document in that font.
    void typingGoesOnInTheTextAfterAFontIsChosen()
    {
        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        // Keyboard focus is only given in an active window, so this test has to show its window
        // and wait for it.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTextEdit* editor = w.textEditor();
        auto* fonts = w.findChild<QFontComboBox*>(QStringLiteral("suiteFontCombo"));
        fonts->setFocus();
        QTRY_VERIFY(fonts->hasFocus());
        const int other = fonts->currentIndex() == 0 ? 1 : 0;
        const QString family = fonts->itemText(other);
        fonts->setCurrentIndex(other);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user, so the signal is sent by hand.
        emit fonts->activated(other);
        QTRY_VERIFY(editor->hasFocus());
        // The keys go to whichever widget has the focus, not straight to the editor, so text
        // landing in the font box would be noticed.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(fonts->currentText(), family);
        QVERIFY(formatAt(editor, 0).fontFamilies().toStringList().contains(family));
    }

    void formula_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("text");  // the document "ab" afterwards, the cursor was after "a"
        QTest::newRow("formula") << QStringLiteral("x² + y² = r²") << true << QStringLiteral("ax² + y² = r²b");
        QTest::newRow("markup stays text") << QStringLiteral("<b>1</b>") << true << QStringLiteral("a<b>1</b>b");
        QTest::newRow("empty") << QString() << true << QStringLiteral("ab");
        QTest::newRow("cancelled") << QStringLiteral("x") << false << QStringLiteral("ab");
    }

    // Each row places the caret between "a" and "b" and answers the input dialog with the typed
    // text, accepted or cancelled.
    void formula()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(QString, text);

        SuiteWindow w(SuiteMode::Math, nullptr);
        QTextEdit* editor = w.textEditor();
        editor->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor(editor->document());
        cursor.setPosition(1);
        editor->setTextCursor(cursor);
        // Cleared after the setup, so that the flag later tells only whether the formula changed
        // the document.
        editor->document()->setModified(false);

        DialogAnswerer answerer;
        QString label, title, initial;
        answerer.answerWith([&](QWidget* dialog) {
            auto* input = qobject_cast<QInputDialog*>(dialog);
            title = input->windowTitle();
            label = input->labelText();
            initial = input->textValue();
            input->setTextValue(typed);
            if (accept)
                input->accept();
            else
                input->reject();
        });
        actionOf(w, "suiteFormulaAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(title, QStringLiteral("Formula"));
        QCOMPARE(label, QStringLiteral("Espressione matematica (Unicode):"));
        QCOMPARE(initial, QString());
        QCOMPARE(editor->toPlainText(), text);
        // Rows that leave "ab" as it was must also leave the document unmodified, including an
        // empty formula that was accepted.
        QCOMPARE(editor->document()->isModified(), text != QLatin1String("ab"));
        // Typed "<b>1</b>" has to appear as those characters; read as markup, it would bring a
        // bold weight into the HTML.
        QVERIFY(!editor->toHtml().contains(QLatin1String("font-weight:700")));
    }

    void symbols()
    {
        SuiteWindow w(SuiteMode::Math, nullptr);
        auto* symbols = w.findChild<QMenu*>(QStringLiteral("suiteSymbolsMenu"));
        // The entries are triggered in menu order and each inserts at the caret, so the final text
        // checks the symbols and their order together.
        for (QAction* action : symbols->actions())
            action->trigger();
        QCOMPARE(w.textEditor()->toPlainText(), QStringLiteral("\u2211\u222B\u221A\u03C0\u221E\u2264\u2265\u00B1"));
    }

    // A read-only document refuses every command that would change it.
    void readOnlyDocumentsRefuseEdits_data()
    {
        QTest::addColumn<QString>("command");
        for (const char* name : {"suiteUndoAction", "suiteRedoAction", "suiteCutAction", "suitePasteAction",
                                 "suiteBoldAction", "suiteItalicAction", "suiteUnderlineAction",
                                 "suiteAlignCenterAction", "suiteJustifyAction", "suiteTextColorAction",
                                 "suiteFormulaAction", "suiteSymbolAction"})
            QTest::newRow(name) << name;
    }

    // Each command gets something it could change, so that an unchanged document proves a refusal
    // and not merely a lack of work.
    void readOnlyDocumentsRefuseEdits()
    {
        QFETCH(QString, command);
        SuiteWindow w(SuiteMode::Math, nullptr);
        QTextEdit* editor = w.textEditor();
        // setPlainText() leaves no undo history. The insertion and the bold are then two steps,
        // and undoing the bold leaves the first to undo and the second to redo.
        editor->setPlainText(QStringLiteral("uno due"));
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(QStringLiteral(" tre"));
        editor->selectAll();
        editor->setFontWeight(QFont::Bold);
        editor->undo();  // something to undo and something to redo
        QVERIFY(editor->document()->isUndoAvailable() && editor->document()->isRedoAvailable());
        // Cutting, formatting and colouring all need a selection to act on, here "uno".
        select(editor, 0, 3);
        editor->document()->setModified(false);
        const QString before = editor->toHtml();
        QApplication::clipboard()->setText(QStringLiteral("incollato"));
        // Read-only comes last, once the document is prepared. In QTextEdit it stops the user's
        // editing, but calls such as insertPlainText() and mergeCurrentCharFormat() still change
        // the text, so the commands have to check it themselves.
        editor->setReadOnly(true);

        DialogAnswerer answerer;
        // If a dialog did open, it would be accepted with a real change, which the comparison of
        // the HTML would then catch.
        answerer.answerWith([](QWidget* dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
                input->setTextValue(QStringLiteral("x"));
                input->accept();
            } else if (auto* colours = qobject_cast<QColorDialog*>(dialog)) {
                colours->setCurrentColor(Qt::red);
                colours->accept();
            }
        });
        actionOf(w, command.toLatin1().constData())->trigger();
        // Lets events that the command posted run before the document is compared.
        QCoreApplication::processEvents();
        QCOMPARE(editor->toHtml(), before);
        QVERIFY(!editor->document()->isModified());
        // Nothing is asked for that would then be thrown away, and the
        // status bar says why nothing happened.
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Sola lettura attiva · clicca per modificare"));
    }

    // The window starts with one tab, and two more are added. The text goes into the second while
    // it is current, so only that one is marked with " *".
    void windowMenuFollowsTheTabs()
    {
        SuiteWindow w(SuiteMode::Math, nullptr);
        auto* windows = w.findChild<QMenu*>(QStringLiteral("suiteWindowMenu"));
        QTabWidget* tabs = tabsOf(w);
        w.newDocument();
        w.textEditor()->insertPlainText(QStringLiteral("x"));
        w.newDocument();
        tabs->setCurrentIndex(1);

        // The entries are brought up to date when the menu is about to show. It is never opened
        // here, so the signal is emitted before each reading.
        emit windows->aboutToShow();
        QCOMPARE(menuEntries(windows), (QStringList{"Senza titolo", "Senza titolo *", "Senza titolo"}));
        QList<bool> checked;
        for (QAction* action : windows->actions()) {
            QVERIFY(action->isCheckable());
            checked << action->isChecked();
        }
        QCOMPARE(checked, (QList<bool>{false, true, false}));
        windows->actions().at(2)->trigger();
        QCOMPARE(tabs->currentIndex(), 2);

        // The first tab is unmodified and closes. The others move down by one, so the current tab,
        // formerly 2, is now the entry at 1.
        QVERIFY(w.closeTab(0));
        emit windows->aboutToShow();
        QCOMPARE(menuEntries(windows), (QStringList{"Senza titolo *", "Senza titolo"}));
        QCOMPARE(windows->actions().at(1)->isChecked(), true);
        windows->actions().at(0)->trigger();
        QCOMPARE(tabs->currentIndex(), 0);

        // Taking the pages straight out of the tab widget does not go through closeTab(), and so
        // empties the window despite the modified document.
        while (tabs->count() > 0)
            tabs->removeTab(0);
        emit windows->aboutToShow();
        // With no tabs left, the entries of the previous showing must be gone too.
        QVERIFY(windows->actions().isEmpty());
    }

    void aboutBox()
    {
        SuiteWindow w(SuiteMode::Ideaweb, nullptr);
        DialogAnswerer answerer;
        // No answer is queued: the box only has to be recorded, with its title and text, and
        // closed.
        actionOf(w, "suiteAboutAction")->trigger();
        QCOMPARE(answerer.count(), 1);
        // Both the title of the box and the text of the menu entry carry the name of the window's
        // mode.
        QCOMPARE(answerer.last().title, QStringLiteral("Corvala+ Ideaweb"));
        QCOMPARE(answerer.last().text, QStringLiteral("Suite Corvala+ \u00B7 Qt 6"));
        QCOMPARE(actionOf(w, "suiteAboutAction")->text(), QStringLiteral("Informazioni su Corvala+ Ideaweb"));
    }
};

CORVALA_TEST_MAIN(TestSuiteWindowCommands)
#include "tst_suitewindow_commands.moc"
