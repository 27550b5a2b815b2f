/*
 * Drives real SuiteWindow instances through Qt Test and checks what a user would see: tab order,
 * sheet geometry, keyboard focus, dialog texts and the bytes written to disk. The tests reach
 * widgets and actions by object name and then click, type or trigger, so renaming an object in the
 * window breaks them. Small helpers fetch the sheet, the tab buttons, the page order and file
 * contents. Answers to file dialogs and message boxes are set up before the call that opens them,
 * since that call returns after the dialog has closed. Settings are shared between tests and are
 * cleared before a test starts.
 */
#include "app/recentfiles.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"
#include "tests/pages/pagefixture.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"
#include "tests/support/writefailures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextFrame>
#include <QToolButton>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// The sheet is taken to be the editor's direct parent, so a new layer between the two would break
// the callers. The result follows the current tab, and is null when that tab has no text editor.
QWidget* sheetOf(SuiteWindow& window)
{
    QTextEdit* editor = window.textEditor();
    return editor ? editor->parentWidget() : nullptr;
}

// The read-only button is itself the tab bar's left widget, so it is cast; the pin and close
// buttons sit inside a container on the right, and findChild looks below a widget, not at the
// widget itself. Null means that the tab has no such control. The index is a position, so look the
// button up again after tabs have moved.
QToolButton* tabControl(SuiteWindow& window, int index, const char* name)
{
    QTabBar* bar = tabsOf(window)->tabBar();
    if (QString::fromLatin1(name) == QLatin1String("impTabReadOnlyButton"))
        return qobject_cast<QToolButton*>(bar->tabButton(index, QTabBar::LeftSide));
    QWidget* right = bar->tabButton(index, QTabBar::RightSide);
    return right ? right->findChild<QToolButton*>(QLatin1String(name)) : nullptr;
}

// Takes a snapshot of the page pointers in tab order. Comparing two snapshots shows that the same
// pages moved, which titles could not show when several tabs are untitled.
QList<QWidget*> tabPages(SuiteWindow& window)
{
    QList<QWidget*> pages;
    for (int i = 0; i < tabsOf(window)->count(); ++i)
        pages << tabsOf(window)->widget(i);
    return pages;
}

// A file that cannot be opened gives the same empty result as an empty file. Callers therefore
// compare with content that is not empty, so a missing file fails the check too.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots. A slot with a _data partner runs once per row, and the columns
// declared there must match the QFETCH names and types in the test.
class TestPageWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before a test function and again before each of its data rows. The check
    // for exactly one recent file after a save depends on it: an entry left by an earlier row
    // would make two.
    void init() { clearSettings(); }

    void pageTabsHoldAPageEditor_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        // One flag stands for three things that come together: the wrap hook, the pin button and
        // the layout menu.
        QTest::addColumn<bool>("controls");
        QTest::newRow("page layout") << SuiteMode::Zuzadivovero << true;
        QTest::newRow("Math") << SuiteMode::Math << false;
    }

    void pageTabsHoldAPageEditor()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(bool, controls);
        SuiteWindow window(mode);
        auto* editor = dynamic_cast<PageEdit*>(window.textEditor());
        QVERIFY(editor);
        QCOMPARE(bool(editor->onSetImageWrap), controls);  // Math tabs leave the hooks empty
        // In the Math row the helper has to return null, so the flag is compared with the
        // existence of the button rather than with its state.
        QCOMPARE(tabControl(window, 0, "impTabPinButton") != nullptr, controls);
        QCOMPARE(window.findChild<QMenu*>(QStringLiteral("impLayoutMenu")) != nullptr, controls);
    }

    // The sheet's white and its border, and the editor's look, stay on the
    // widgets they are for: the footer row and its page number are not
    // boxed, and the editor's scroll bar shows its handle.
    void sheetStylesStayOnTheirWidgets_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::newRow("page layout") << SuiteMode::Zuzadivovero;
        QTest::newRow("Math") << SuiteMode::Math;
    }

    void sheetStylesStayOnTheirWidgets()
    {
        QFETCH(SuiteMode, mode);
        SuiteWindow window(mode);
        window.resize(1100, 780);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit* editor = window.textEditor();
        QStringList lines;
        // Far more lines than a window 780 pixels high can show, so the vertical scroll bar has to
        // appear. The check below keeps trying because the bar is shown and given its range as
        // events are processed.
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("riga %1").arg(i);
        editor->setPlainText(lines.join(QLatin1Char('\n')));
        QScrollBar* bar = editor->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);

        // Drawn like any other scroll bar of the tab.
        auto* reference = new QScrollBar(Qt::Vertical, tabsOf(window)->currentWidget());
        // The handle's length and place follow from range, page step and value, so these and the
        // size are copied first. What can still differ in the pictures is the styling. The
        // reference is a child of the tab page, not of the editor, so a style sheet set on the
        // editor does not reach it, and the page deletes it.
        reference->setRange(bar->minimum(), bar->maximum());
        reference->setPageStep(bar->pageStep());
        reference->setValue(bar->value());
        reference->resize(bar->size());
        reference->show();
        QCOMPARE(bar->grab().toImage(), reference->grab().toImage());

        // The footer row and page number are checked on the page layout alone; the Math row ends
        // with the scroll bar.
        if (mode != SuiteMode::Zuzadivovero)
            return;
        actionOf(window, "impFooterToggle")->trigger();
        actionOf(window, "impPageNumberToggle")->trigger();
        const QColor border(0xca, 0xd5, 0xe2);
        for (const char* name : {"impFooterRow", "impPageNumberLabel"}) {
            auto* widget = window.findChild<QWidget*>(QLatin1String(name));
            QTRY_VERIFY(widget->isVisible());
            // The probes are the middles of the left, right and bottom edges. Pixel coordinates
            // end at width - 1 and height - 1, hence the subtractions.
            const QImage image = widget->grab().toImage();
            for (const QPoint& edge : {QPoint(0, image.height() / 2), QPoint(image.width() - 1, image.height() / 2),
                                       QPoint(image.width() / 2, image.height() - 1)})
                QVERIFY2(image.pixelColor(edge) != border, name);
            // A missing border is not enough: the bottom edge must also show the sheet's white, so
            // another fill colour would fail here.
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 1), QColor(Qt::white));
        }
    }

    // After a paper is chosen the keyboard is back in the page: typing
    // writes text and picks no other paper.
    void typingGoesOnInThePageAfterAPaperIsChosen()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.show();
        // A widget has keyboard focus only in the active window, so waiting for exposure would not
        // be enough for the focus checks below.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* paper = window.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"));
        // The focus is put in the paper box and confirmed first. Otherwise the later check could
        // pass without the focus having moved.
        paper->setFocus();
        QTRY_VERIFY(paper->hasFocus());
        paper->setCurrentIndex(1);
        // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the test
        // sends it by hand to complete the imitation of a real choice.
        emit paper->activated(1);
        QTRY_VERIFY(window.textEditor()->hasFocus());
        // The keys go to whichever widget has the focus, not straight to the editor. Had the focus
        // stayed in the paper box, "a4" would search its list and could turn A3 back into A4,
        // which the last checks would catch.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a4"));
        QCOMPARE(window.textEditor()->toPlainText(), QStringLiteral("a4"));
        QCOMPARE(paper->currentText(), QStringLiteral("A3"));
        QCOMPARE(sheetOf(window)->property("paperFormat").toString(), QStringLiteral("A3"));
    }

    void aClickOnTheSheetFocusesTheText_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        // Index into the points array of the test: 0 is the top edge, 1 the left edge and 2 the
        // bottom edge.
        QTest::addColumn<int>("side");
        QTest::newRow("page, top margin") << SuiteMode::Zuzadivovero << 0;
        QTest::newRow("page, left margin") << SuiteMode::Zuzadivovero << 1;
        QTest::newRow("Math, top margin") << SuiteMode::Math << 0;
        QTest::newRow("Math, bottom margin") << SuiteMode::Math << 2;
    }

    // A click anywhere on the sheet, margins too, gives the keyboard to the
    // text: what the user types next is written.
    void aClickOnTheSheetFocusesTheText()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(int, side);
        SuiteWindow window(mode);
        window.resize(1000, 1300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Starting from the font box makes the click responsible for the change of focus.
        auto* fonts = window.findChild<QComboBox*>(QStringLiteral("suiteFontCombo"));
        fonts->setFocus();
        QTRY_VERIFY(fonts->hasFocus());
        QWidget* sheet = sheetOf(window);
        // The points lie 10 pixels inside an edge. A new page has margins of 78 pixels, so there
        // the top and left points miss the text area and land on the sheet itself.
        const QPoint points[] = {QPoint(sheet->width() / 2, 10), QPoint(10, sheet->height() / 3),
                                 QPoint(sheet->width() / 2, sheet->height() - 10)};
        QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, points[side]);
        QTRY_VERIFY(window.textEditor()->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ciao"));
        QCOMPARE(window.textEditor()->toPlainText(), QStringLiteral("ciao"));
    }

    // The rule under test is that pinned tabs form a group at the left. A newly pinned tab joins
    // the end of that group, and a tab that loses its pin becomes the first one after it.
    void pinnedTabsGatherAtTheLeft()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.newDocument();
        window.newDocument();
        const QList<QWidget*> t = tabPages(window);  // T1, T2, T3
        // T1 is already first, so pinning it changes its button and tooltips but not the order.
        tabControl(window, 0, "impTabPinButton")->click();
        QCOMPARE(tabPages(window), (QList<QWidget*>{t[0], t[1], t[2]}));
        QVERIFY(tabControl(window, 0, "impTabPinButton")->isChecked());
        QCOMPARE(tabControl(window, 0, "impTabPinButton")->toolTip(), QStringLiteral("Rimuovi il pin"));
        QCOMPARE(tabControl(window, 0, "impTabCloseButton")->toolTip(),
                 QStringLiteral("Rimuovi il pin prima di chiudere"));

        // Pinning T3 puts it right after T1 and makes it current.
        tabControl(window, 2, "impTabPinButton")->click();
        // T3 went from index 2 to index 1, the first place after the one pinned tab, and T2 was
        // pushed to the end.
        QCOMPARE(tabPages(window), (QList<QWidget*>{t[0], t[2], t[1]}));
        QCOMPARE(tabsOf(window)->currentWidget(), t[2]);
        // Removing T1's pin moves it after the remaining pinned tab.
        tabControl(window, 0, "impTabPinButton")->click();
        // Index 0 was T1. With its pin gone the group is T3 alone, so T1 lands at index 1, where
        // the next checks look for its buttons.
        QCOMPARE(tabPages(window), (QList<QWidget*>{t[2], t[0], t[1]}));
        QVERIFY(!t[0]->property("tabPinned").toBool());
        QCOMPARE(tabControl(window, 1, "impTabPinButton")->toolTip(), QStringLiteral("Fissa la scheda"));
        QCOMPARE(tabControl(window, 1, "impTabCloseButton")->toolTip(), QStringLiteral("Chiudi documento"));
        // Removing the pin of the only pinned tab moves it to the front.
        tabControl(window, 0, "impTabPinButton")->click();
        QCOMPARE(tabPages(window), (QList<QWidget*>{t[2], t[0], t[1]}));
        // Index 2 is now T2. No tab is pinned at this point, so pinning it brings it to the front
        // and gives T2, T3, T1. The next click, on index 0, therefore hits T2 again and takes its
        // pin away without moving it.
        tabControl(window, 2, "impTabPinButton")->click();
        tabControl(window, 0, "impTabPinButton")->click();
        QCOMPARE(tabPages(window), (QList<QWidget*>{t[1], t[2], t[0]}));
        // The pin state is kept on the page while the button belongs to the tab bar. After all the
        // moves the two must still agree at each position.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(tabControl(window, i, "impTabPinButton")->isChecked(), tabPages(window)[i]->property("tabPinned").toBool());
    }

    void closeButtons()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.newDocument();
        // A QPointer becomes null when its widget is deleted, so it can tell a page that was
        // destroyed from one that was merely taken out of the tab bar.
        QPointer<QWidget> first = tabsOf(window)->widget(0);
        tabControl(window, 0, "impTabPinButton")->click();
        // A pinned tab stays; the status bar says why.
        tabControl(window, 0, "impTabCloseButton")->click();
        QCOMPARE(tabsOf(window)->count(), 2);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Rimuovi il pin dalla scheda prima di chiuderla"));
        // The other tab's button closes its own tab, wherever it stands.
        QPointer<QWidget> second = tabsOf(window)->widget(1);
        tabControl(window, 1, "impTabCloseButton")->click();
        // Retried because the page may be deleted later, from the event loop. No dialog answer is
        // set up, so closing an untouched document must not ask anything.
        QTRY_VERIFY(!second);
        QCOMPARE(tabsOf(window)->count(), 1);
        QCOMPARE(tabsOf(window)->widget(0), first.data());
    }

    void readOnlyTabsRefuseEditing()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit* editor = window.textEditor();
        QWidget* sheet = sheetOf(window);
        auto* header = sheet->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit"));
        auto* footer = sheet->findChild<QLineEdit*>(QStringLiteral("impFooterEdit"));
        QTextCursor cursor(editor->document());
        // "testo " is six characters long, so the image that follows occupies position 6, which is
        // selected further down.
        cursor.insertText(QStringLiteral("testo "));
        insertTestImage(cursor, QStringLiteral("p.png"), testPicture(40, 30, Qt::red));
        // The insertions above have modified the document. Clearing the flag lets the check after
        // the refused commands show that none of them set it again.
        editor->document()->setModified(false);

        QToolButton* button = tabControl(window, 0, "impTabReadOnlyButton");
        QCOMPARE(button->toolTip(), QStringLiteral("Rendi il documento in sola lettura"));
        button->click();
        QVERIFY(tabsOf(window)->widget(0)->property("tabReadOnly").toBool());
        QVERIFY(button->isChecked());
        QCOMPARE(button->toolTip(), QStringLiteral("Sola lettura attiva · clicca per modificare"));
        QVERIFY(editor->isReadOnly() && header->isReadOnly() && footer->isReadOnly());

        // The state before the refused commands, compared once they have all been tried.
        const QString html = editor->document()->toHtml();
        const QSize size = sheet->size();
        // The layout commands, the paper box, the wrap hook and the window's
        // edit and format commands change nothing.
        actionOf(window, "impLandscapeAction")->trigger();
        actionOf(window, "impHeaderToggle")->trigger();
        window.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"))->setCurrentText(QStringLiteral("A3"));
        // The margin entries are found by their visible text, so a changed or translated label
        // would make this loop trigger nothing.
        for (QAction* action : window.findChild<QMenu*>(QStringLiteral("impLayoutMenu"))->findChildren<QAction*>()) {
            if (action->text() == QStringLiteral("Largi"))
                action->trigger();
        }
        auto* pageEdit = dynamic_cast<PageEdit*>(editor);
        QTextCursor image(editor->document());
        // Selects the single character from 6 to 7, which is the image, and calls the hook
        // directly, so the refusal cannot depend on a menu being disabled.
        image.setPosition(6);
        image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        pageEdit->onSetImageWrap(image, 1);
        // With everything selected, bold and cut would have text to change if they were let
        // through.
        editor->selectAll();
        for (const char* name : {"suiteBoldAction", "suitePasteAction", "suiteUndoAction", "suiteCutAction"})
            actionOf(window, name)->trigger();
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Sola lettura attiva · clicca per modificare"));
        // The message is cleared so that the next check proves that the layout command reports the
        // refusal itself, and does not find the text left by the edit commands.
        window.statusBar()->clearMessage();
        actionOf(window, "impLandscapeAction")->trigger();
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Sola lettura attiva · clicca per modificare"));
        // Sent straight to the header field, so the field's own read-only state has to stop the
        // keys, whatever has the focus.
        QTest::keyClicks(header, QStringLiteral("abc"));
        QCOMPARE(editor->document()->toHtml(), html);
        QCOMPARE(sheet->size(), size);
        QCOMPARE(sheet->layout()->contentsMargins(), QMargins(78, 78, 78, 78));
        QVERIFY(!sheet->property("landscape").toBool());
        QVERIFY(!sheet->property("headerVisible").toBool());
        QCOMPARE(header->text(), QString());
        QVERIFY(!editor->document()->isModified());
        // The controls show the page again, not the refused choice.
        QVERIFY(!actionOf(window, "impLandscapeAction")->isChecked());
        QVERIFY(!actionOf(window, "impHeaderToggle")->isChecked());
        QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"))->currentText(), QStringLiteral("A4"));

        button->click();
        QVERIFY(!editor->isReadOnly() && !header->isReadOnly());
        // The same typing that was refused now works, which shows that the read-only state was the
        // cause. It also shows that header text counts as a change to the document.
        QTest::keyClicks(header, QStringLiteral("abc"));
        QCOMPARE(header->text(), QStringLiteral("abc"));
        QVERIFY(editor->document()->isModified());
    }

    void layoutCommandsChangeTheCurrentPage()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        QWidget* sheet = sheetOf(window);
        auto* combo = window.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"));
        QTextDocument* document = window.textEditor()->document();

        actionOf(window, "impLandscapeAction")->trigger();
        // A4 is 210 x 297 mm. At 96 pixels per inch that is 794 x 1123, and landscape swaps the
        // two.
        QCOMPARE(sheet->size(), QSize(1123, 794));
        QVERIFY(document->isModified());
        QCOMPARE(tabsOf(window)->tabText(0), QStringLiteral("Senza titolo *"));
        combo->setCurrentText(QStringLiteral("A3"));
        // A3 is 297 x 420 mm, or 1123 x 1587 pixels upright. Getting 1587 x 1123 shows that a new
        // paper keeps the page's orientation.
        QCOMPARE(sheet->size(), QSize(1587, 1123));
        QCOMPARE(sheet->property("paperFormat").toString(), QStringLiteral("A3"));

        for (QAction* action : window.findChild<QMenu*>(QStringLiteral("impLayoutMenu"))->findChildren<QAction*>()) {
            if (action->text() == QStringLiteral("Normali"))
                action->trigger();
        }
        QCOMPARE(sheet->layout()->contentsMargins(), QMargins(78, 78, 78, 78));
        // The margin is held twice, in the sheet's property and in its layout, and the two must
        // agree.
        QCOMPARE(sheet->property("margin").toInt(), 78);

        actionOf(window, "impPageNumberToggle")->trigger();
        QVERIFY(sheet->property("pageNumbersVisible").toBool());
        // The window is never shown here, so isVisible would be false throughout.
        // isVisibleTo(sheet) asks whether the widget would appear if the sheet did. Page numbers
        // alone bring up the footer row, but not the field for the footer text.
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("impFooterRow"))->isVisibleTo(sheet));
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("impFooterEdit"))->isVisibleTo(sheet));
        QVERIFY(sheet->findChild<QWidget*>(QStringLiteral("impPageNumberLabel"))->isVisibleTo(sheet));
    }

    void controlsFollowTheCurrentTab()
    {
        SuiteWindow window(SuiteMode::Zuzadivovero);
        auto* combo = window.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"));
        QWidget* first = sheetOf(window);
        // The first page gets settings that differ from the defaults, so controls that failed to
        // follow the tab would show it.
        actionOf(window, "impLandscapeAction")->trigger();
        actionOf(window, "impFooterToggle")->trigger();
        combo->setCurrentText(QStringLiteral("A3"));

        window.newDocument();  // made with the box's A3, portrait, nothing shown
        QWidget* second = sheetOf(window);
        // Imitates a page that has no stored format while its real size stays A3. The box and the
        // sheet then disagree on purpose.
        second->setProperty("paperFormat", QString());
        const QSize secondSize = second->size();
        tabsOf(window)->setCurrentIndex(0);
        QCOMPARE(combo->currentText(), QStringLiteral("A3"));
        QVERIFY(actionOf(window, "impLandscapeAction")->isChecked());
        QVERIFY(actionOf(window, "impFooterToggle")->isChecked());
        QVERIFY(!actionOf(window, "impHeaderToggle")->isChecked());

        // A page without a paper format shows A4, and showing it changes no page.
        tabsOf(window)->setCurrentIndex(1);
        QCOMPARE(combo->currentText(), QStringLiteral("A4"));
        QVERIFY(!actionOf(window, "impLandscapeAction")->isChecked());
        QVERIFY(!actionOf(window, "impFooterToggle")->isChecked());
        // The box went from A3 to A4 because of the tab switch. Had that been taken for a user's
        // choice, this page would have been resized, given a format and marked as modified.
        QCOMPARE(second->size(), secondSize);
        QCOMPARE(second->property("paperFormat").toString(), QString());
        QCOMPARE(first->size(), QSize(1587, 1123));
        QVERIFY(!window.textEditor()->document()->isModified());
    }

    void savePathTakesTheFilterSuffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("path");
        // The filter lists two patterns and the first one supplies the suffix.
        QTest::newRow("HTML filter") << "/d/lettera" << "HTML (*.html *.htm)" << "/d/lettera.html";
        QTest::newRow("native filter") << "/d/lettera" << "Corvala+ Zuzadivovero (*.cvl)" << "/d/lettera.cvl";
        QTest::newRow("text filter") << "/d/lettera" << "Testo (*.txt)" << "/d/lettera.txt";
        QTest::newRow("any suffix is kept") << "/d/x.foo" << "HTML (*.html *.htm)" << "/d/x.foo";
        // "*" holds no suffix, so the default passed by the test, cvl, is used.
        QTest::newRow("filter without pattern") << "/d/x" << "Tutti i file (*)" << "/d/x.cvl";
        // The dot belongs to the folder. Looking for a dot in the whole path would find "v/x" and
        // wrongly add nothing.
        QTest::newRow("dotted folder") << "/d.v/x" << "Testo (*.txt)" << "/d.v/x.txt";
    }

    void savePathTakesTheFilterSuffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, filter);
        QFETCH(QString, path);
        QCOMPARE(savePathWithSuffix(chosen, filter, QStringLiteral("cvl")), path);
    }

    void saveAsksForANameAndWrites_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        // Whether the file must begin with PageLayoutMarker. The page layout writes it to .html as
        // well as .cvl, while .txt files and Math documents go without it.
        QTest::addColumn<bool>("header");
        QTest::newRow("layout, HTML filter") << SuiteMode::Zuzadivovero << "lettera" << "HTML (*.html *.htm)"
                                             << "lettera.html" << true;
        QTest::newRow("layout, native filter") << SuiteMode::Zuzadivovero << "lettera" << ""
                                               << "lettera.cvl" << true;
        QTest::newRow("layout, .txt name") << SuiteMode::Zuzadivovero << "nota.txt" << "" << "nota.txt" << false;
        QTest::newRow("Math, native") << SuiteMode::Math << "formula" << "" << "formula.cvx" << false;
    }

    void saveAsksForANameAndWrites()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(bool, header);
        QTemporaryDir dir;
        SuiteWindow window(mode);
        window.textEditor()->setHtml(QStringLiteral("<p>Caro <b>Mario</b></p>"));
        DialogAnswerer answerer;
        FileDialogSeen seen;
        // The answer must be in place before save is called, because save does not return until
        // the dialog is done.
        answerFileDialog(answerer, dir.filePath(typed), filter, &seen);
        QVERIFY(window.save(0, false));
        QCOMPARE(seen.title, QStringLiteral("Salva documento"));
        QCOMPARE(seen.filters.join(";;"), suiteSaveFilter(int(mode)));
        // The dialog has to open with the first filter selected, before the answer picks another
        // one.
        QCOMPARE(seen.selectedFilter, seen.filters.first());
        QCOMPARE(QFileInfo(seen.selectedFiles.value(0)).fileName(),
                 QStringLiteral("Senza titolo.") + suiteDefaultSuffix(int(mode)));

        const QString path = dir.filePath(written);
        const QByteArray bytes = fileBytes(path);
        QCOMPARE(bytes.startsWith(QByteArray(PageLayoutMarker)), header);
        // Plain text drops the formatting, so the whole file can be compared. In the other formats
        // bold may be a <b> tag or, as Qt writes it, a span with font-weight 700, and both are
        // accepted.
        if (written.endsWith(QLatin1String(".txt")))
            QCOMPARE(bytes, QByteArray("Caro Mario"));
        else
            QVERIFY(bytes.contains("<b>Mario</b>") || bytes.contains("font-weight:700;\">Mario"));
        QCOMPARE(window.pathFor(0), path);
        QCOMPARE(tabsOf(window)->tabText(0), written);
        QVERIFY(!window.textEditor()->document()->isModified());
        const QList<RecentFileEntry> recent = recentFileEntries();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.first().application, suiteRecentFileLabel(mode));

        // "Salva" on a named tab writes without a dialog; "Salva con nome..."
        // always asks, suggesting the current path.
        window.textEditor()->insertPlainText(QStringLiteral("altro "));
        QVERIFY(window.save(0, false));
        // Still the one dialog from the first save, so the second save went straight to the known
        // path.
        QCOMPARE(answerer.count(), 1);
        QVERIFY(fileBytes(path).contains("altro"));
        // An empty path stands for a cancelled dialog: save returns false and the tab keeps its
        // path.
        answerFileDialog(answerer, QString(), QString(), &seen);
        QVERIFY(!window.save(0, true));
        // The dialog opens on the current file (the native filter it selects
        // may show another suffix).
        QCOMPARE(QFileInfo(seen.selectedFiles.value(0)).absolutePath(), QFileInfo(path).absolutePath());
        // completeBaseName removes just the last suffix, so "lettera.html" and "lettera.cvl" both
        // give "lettera".
        QCOMPARE(QFileInfo(seen.selectedFiles.value(0)).completeBaseName(), QFileInfo(path).completeBaseName());
        QCOMPARE(window.pathFor(0), path);
    }

    void addedSuffixNeverReplacesAFileUnasked()
    {
        QTemporaryDir dir;
        const QString existing = writeTestFile(dir, "lettera.cvl", "VECCHIO");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.textEditor()->setPlainText(QStringLiteral("nuovo"));
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        // "lettera" itself does not exist, so the name as typed gives no reason for a warning. The
        // clash with lettera.cvl arises once the suffix is added, and the window has to ask about
        // it.
        answerFileDialog(answerer, dir.filePath("lettera"), QString());
        answerBox(answerer, QMessageBox::No, &boxes);
        QVERIFY(!window.save(0, false));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QStringLiteral("lettera.cvl esiste già. Sostituirlo?"));
        QCOMPARE(fileBytes(existing), QByteArray("VECCHIO"));
        // Answering No must leave the tab unnamed. If it kept the path, the next save would write
        // over the old file without a question.
        QCOMPARE(window.pathFor(0), QString());

        answerFileDialog(answerer, dir.filePath("lettera"), QString());
        // The same steps with Yes show that the answer alone decides whether the file is replaced.
        answerBox(answerer, QMessageBox::Yes, &boxes);
        QVERIFY(window.save(0, false));
        QVERIFY(fileBytes(existing).contains("nuovo"));
    }

    void failedSaveKeepsTheTab()
    {
        QTemporaryDir dir;
        // A plain file named "file" is used as a folder in the path below, so the save cannot
        // create its target, whatever rights the user running the test has.
        writeTestFile(dir, "file", "x");
        SuiteWindow window(SuiteMode::Zuzadivovero);
        window.textEditor()->insertPlainText(QStringLiteral("testo"));
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerFileDialog(answerer, dir.filePath("file/doc.cvl"), QString());
        answerBox(answerer, QMessageBox::Ok, &boxes);
        QVERIFY(!window.save(0, false));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(boxes.first().icon, QMessageBox::Warning);
        // The text can contain a path, and plain text format keeps Qt from reading characters in
        // it as markup.
        QCOMPARE(boxes.first().format, Qt::PlainText);
        QVERIFY(!boxes.first().text.isEmpty());
        QCOMPARE(window.pathFor(0), QString());
        QCOMPARE(tabsOf(window)->tabText(0), QStringLiteral("Senza titolo *"));
        QVERIFY(window.textEditor()->document()->isModified());
        // An index without a tab is refused quietly; no dialog answer is left for this call.
        QVERIFY(!window.save(-1, false));
    }

    void saveOnAFullDiskNamesTheFileAndKeepsIt_data()
    {
        // These columns come first, so newFullDiskRow fills them and the mode is streamed after
        // them.
        addFullDiskColumns();
        QTest::addColumn<SuiteMode>("mode");
        for (SuiteMode mode : {SuiteMode::Zuzadivovero, SuiteMode::Math, SuiteMode::Ideaweb}) {
            // The name is kept in a variable because constData points into it and must stay valid
            // during the call below.
            const QByteArray name = suiteApplicationName(mode).toUtf8();
            newFullDiskRow(name.constData(), FullDisk::Kind::FileSizeLimit, 64) << mode;
        }
    }

    // A save that runs out of room names the file and says that the file on
    // disk was kept, beside the system's own words; and so it was.
    void saveOnAFullDiskNamesTheFileAndKeepsIt()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(int, fullDiskKind);
        QFETCH(qint64, fullDiskRoom);
        FullDisk disk(FullDisk::Kind(fullDiskKind), fullDiskRoom);
        if (!disk.isAvailable())
            QSKIP(qPrintable(disk.unavailableReason()));
        const QString suffix = mode == SuiteMode::Zuzadivovero ? QStringLiteral(".cvl")
                               : mode == SuiteMode::Math       ? QStringLiteral(".cvx")
                                                               : QStringLiteral(".cvd");
        const QString path = disk.path() + QStringLiteral("/relazione") + suffix;
        {
            // The old file is written while there is still room, and the end of the block closes
            // it, so its bytes are on disk before the save runs.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("VECCHIO");
        }
        SuiteWindow window(mode);
        // Guards against a mode whose tab has no text editor; such a tab is saved as it was
        // created.
        if (QTextEdit* editor = window.textEditor())
            editor->insertPlainText(QString(4000, QLatin1Char('x')));
        // Giving the page a path makes it a named tab, so save skips the file dialog. The one
        // answer set up is for the error box.
        tabsOf(window)->widget(0)->setProperty("filePath", path);
        DialogAnswerer answerer;
        QList<BoxSeen> boxes;
        answerBox(answerer, QMessageBox::Ok, &boxes);
        // The room is taken last, after the window and its document are ready, so that the save is
        // what meets the limit. It is given back before the checks.
        QVERIFY(disk.fill());
        QVERIFY(!window.save(0, false));
        disk.release();
        QCOMPARE(boxes.size(), 1);
        const QString text = boxes.first().text;
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Il file sul disco è rimasto com'era.")), qPrintable(text));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("VECCHIO"));
    }

    void savedDocumentReopensTheSame()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("relazione.cvl");
        QByteArray saved;
        QMargins margins;
        {
            // The first window lives in its own block and is destroyed before the file is opened
            // again. Just the path, the saved bytes and the margins are carried over, so the rest
            // must come from the file.
            SuiteWindow window(SuiteMode::Zuzadivovero);
            QWidget* sheet = sheetOf(window);
            actionOf(window, "impHeaderToggle")->trigger();
            actionOf(window, "impFooterToggle")->trigger();
            actionOf(window, "impPageNumberToggle")->trigger();
            actionOf(window, "impLandscapeAction")->trigger();
            sheet->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit"))->setText(QStringLiteral("Relazione"));
            sheet->findChild<QLineEdit*>(QStringLiteral("impFooterEdit"))->setText(QStringLiteral("Uso interno"));
            // Read after the header, footer, page numbers and orientation have been set, because
            // the margins to compare are those of the finished page.
            margins = sheet->layout()->contentsMargins();
            QTextEdit* editor = window.textEditor();
            QTextCursor cursor(editor->document());
            cursor.insertText(QStringLiteral("Inizio "));
            insertTestImage(cursor, QStringLiteral("grafico.png"), testPicture(300, 200, QColor(80, 140, 220)));
            cursor.insertText(QStringLiteral(" testo accanto all'immagine."));
            QTextCursor image(editor->document());
            // "Inizio " is seven characters long, so the image is the character from 7 to 8.
            image.setPosition(7);
            image.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            window.setZuzadivoveroImageWrap(image, 2);
            DialogAnswerer answerer;
            answerFileDialog(answerer, path, QString());
            QVERIFY(window.save(0, false));
            saved = fileBytes(path);
        }

        SuiteWindow window(SuiteMode::Zuzadivovero);
        QVERIFY(window.openFile(path));
        // The new window's own empty tab stays at index 0 and the opened file becomes index 1,
        // which the later checks use.
        QCOMPARE(tabsOf(window)->count(), 2);
        QWidget* sheet = sheetOf(window);
        QCOMPARE(sheet->size(), QSize(1123, 794));
        // The text starts where it did: the page's margins are as they were.
        QCOMPARE(sheet->layout()->contentsMargins(), margins);
        QVERIFY(sheet->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit"))->isVisibleTo(sheet));
        QCOMPARE(sheet->findChild<QLineEdit*>(QStringLiteral("impHeaderEdit"))->text(), QStringLiteral("Relazione"));
        QCOMPARE(sheet->findChild<QLineEdit*>(QStringLiteral("impFooterEdit"))->text(), QStringLiteral("Uso interno"));
        QVERIFY(actionOf(window, "impLandscapeAction")->isChecked());
        QVERIFY(actionOf(window, "impHeaderToggle")->isChecked());
        QVERIFY(actionOf(window, "impPageNumberToggle")->isChecked());
        const QList<DocumentImage> images = documentImages(window.textEditor()->document());
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().wrap, 2);
        // The picture is stored in the document as base64 data, so the reopened file does not
        // depend on grafico.png.
        QVERIFY(images.first().name.startsWith(QLatin1String("data:image/png;base64,")));
        QCOMPARE(tabsOf(window)->tabText(1), QStringLiteral("relazione.cvl"));
        QVERIFY(!window.textEditor()->document()->isModified());
        // Typing starts at the beginning, and the reading cannot be undone.
        QCOMPARE(window.textEditor()->textCursor().position(), 0);
        // An undo step here would let the user undo the loading itself and end up with an empty
        // page.
        QVERIFY(!window.textEditor()->document()->isUndoAvailable());
        QCOMPARE(recentFileEntries().first().application, QStringLiteral("Zuzadivovero"));
        // Saving the reopened document writes what was read.
        QVERIFY(window.save(1, false));
        // Compares the files up to the first line break, the line that begins with
        // PageLayoutMarker. The HTML after it is not compared.
        QCOMPARE(fileBytes(path).left(saved.indexOf('\n')), saved.left(saved.indexOf('\n')));
    }

    void openDialogOpensTheChosenFile()
    {
        QTemporaryDir dir;
        const QString path = writeTestFile(dir, "nota.cvx", "<p>x<sup>2</sup></p>");
        SuiteWindow window(SuiteMode::Math);
        DialogAnswerer answerer;
        FileDialogSeen seen;
        answerFileDialog(answerer, path, QString(), &seen);
        // The trigger returns after the dialog has been answered and the file opened, so the
        // checks can follow at once.
        actionOf(window, "suiteOpenAction")->trigger();
        QCOMPARE(seen.title, QStringLiteral("Apri documento"));
        QCOMPARE(seen.filters.join(";;"), suiteOpenFilter(int(SuiteMode::Math)));
        QCOMPARE(tabsOf(window)->count(), 2);
        QCOMPARE(window.pathFor(1), path);
        // toPlainText drops the superscript and keeps its character, so x squared reads as "x2".
        QCOMPARE(window.textEditor()->toPlainText(), QStringLiteral("x2"));
    }
};

// Qt Test finds the slots through the class's meta-object. As the Q_OBJECT class is defined in a
// source file, that code has to be pulled in by the .moc include at the end.
CORVALA_TEST_MAIN(TestPageWindow)
#include "tst_pagewindow.moc"
