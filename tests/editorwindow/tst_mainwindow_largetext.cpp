// Large files and long pasted lines in the text editor window: a large file
// opens with a progress dialog while the window keeps running, and can be
// cancelled without leaving anything behind; a pasted line too long to lay
// out is cut as an opened one, saved whole, and Undo takes it back.
#include "app/recentfiles.h"
#include "editing/displaylines.h"
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>

using corvala::test::DialogAnswerer;

namespace {

// A text of about `size` bytes: code lines with their own endings (mostly
// LF, some CRLF and a lone CR), a line longer than a display line, and text
// beyond ASCII.
QByteArray mixedText(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 64 * 1024);
    for (int i = 0; out.size() < size; ++i) {
        out += QStringLiteral("static int città%1(int x) { return x * %1; } // è").arg(i).toUtf8();
        out += i % 97 == 5 ? "\r\n" : i % 211 == 7 ? "\r" : "\n";
        if (i == 300)
            out += QByteArray(longLineCharacters * 2 + 17, 'q') + "\n";
    }
    return out;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList blockTexts(const QTextDocument* document)
{
    QStringList texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

QTabWidget* tabsOf(MainWindow& window)
{
    return qobject_cast<QTabWidget*>(window.centralWidget());
}

QAction* actionNamed(MainWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Watches the window while a file opens: counts turns of the event loop
// and calls `onProgress` with the progress dialog whenever one shows.
class OpeningWatch : public QObject
{
public:
    OpeningWatch(MainWindow* window, std::function<void(QProgressDialog*)> onProgress = {})
        : window(window)
        , onProgress(std::move(onProgress))
    {
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, this, [this] {
            ++turns;
            for (QProgressDialog* dialog : this->window->findChildren<QProgressDialog*>()) {
                if (!dialog->isVisible())
                    continue;
                progressShown = true;
                if (this->onProgress)
                    this->onProgress(dialog);
            }
        });
        timer.start();
    }

    MainWindow* window;
    std::function<void(QProgressDialog*)> onProgress;
    QTimer timer;
    int turns = 0;
    bool progressShown = false;
};

} // namespace

class TestMainWindowLargeText : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void init() { corvala::test::clearSettings(); }

    // A file over the threshold opens as any file does (the same pieces,
    // the same lock, an unchanged save writes its bytes without a
    // question), while a progress dialog showed and the event loop ran.
    void largeFileOpensWithProgress()
    {
        const QByteArray bytes = mixedText(3 * Editor::loadStepCharacters);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("large.c"), bytes);
        MainWindow reference(nullptr, true);
        DialogAnswerer answerer;
        QVERIFY(reference.openFile(path));
        QVERIFY(reference.currentEditor()->hasCutLines());

        MainWindow w(nullptr, true);
        w.progressFileBytes = 64 * 1024;
        w.show();
        OpeningWatch watch(&w);
        QVERIFY(w.openFile(path));
        QVERIFY(watch.progressShown);
        QVERIFY2(watch.turns >= 3, qPrintable(QString::number(watch.turns)));
        QTRY_VERIFY(w.findChildren<QProgressDialog*>().isEmpty()
                    || !w.findChildren<QProgressDialog*>().first()->isVisible());

        Editor* editor = w.currentEditor();
        QVERIFY(editor);
        QCOMPARE(tabsOf(w)->count(), 1);
        QCOMPARE(blockTexts(editor->document()), blockTexts(reference.currentEditor()->document()));
        QCOMPARE(editor->hasCutLines(), true);
        QCOMPARE(editor->isReadOnly(), true);
        QVERIFY(!editor->document()->isModified());
        QCOMPARE(editor->document()->availableUndoSteps(), 0);
        QVERIFY(recentFiles().contains(path));

        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(fileBytes(path), bytes);
    }

    void cancelLeavesNoTab_data()
    {
        QTest::addColumn<bool>("whileComingIn");
        QTest::newRow("as soon as the dialog shows") << false;
        QTest::newRow("while the text comes in") << true;
    }

    // Cancelled, the file leaves no tab and no entry in the recent list,
    // the other tabs keep their unsaved text, and it opens again afterwards.
    void cancelLeavesNoTab()
    {
        QFETCH(bool, whileComingIn);
        const QString path = corvala::test::writeTestFile(
            dir, QStringLiteral("cancelled.c"), mixedText(3 * Editor::loadStepCharacters));
        MainWindow w(nullptr, true);
        w.progressFileBytes = 64 * 1024;
        w.show();
        DialogAnswerer answerer;
        w.newDocument();
        QTest::keyClicks(w.currentEditor(), QStringLiteral("unsaved words"));
        const QStringList recent = recentFiles();

        bool cancelled = false;
        OpeningWatch watch(&w, [&](QProgressDialog* dialog) {
            if (cancelled || (whileComingIn && (dialog->maximum() == 0 || dialog->value() == 0)))
                return;
            cancelled = true;
            dialog->cancel();
        });
        QVERIFY(!w.openFile(path));
        QVERIFY(cancelled);
        QCOMPARE(tabsOf(w)->count(), 1);
        QCOMPARE(w.currentEditor()->toPlainText(), QStringLiteral("unsaved words"));
        QVERIFY(w.currentEditor()->document()->isModified());
        QCOMPARE(recentFiles(), recent);
        QCOMPARE(answerer.count(), 0);

        watch.onProgress = nullptr;
        QVERIFY(w.openFile(path));
        QCOMPARE(tabsOf(w)->count(), 2);
    }

    void largeFileThatCannotOpen_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size");          // made sparse to this size when larger
        QTest::addColumn<QString>("title");        // of the box that says why
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("namesTheFile");
        const QByteArray text = mixedText(200 * 1024);
        QTest::newRow("a program")
            << QByteArray(text).replace(1000, 4, QByteArray("\0\0\x01\x02", 4)) << qint64(0)
            << QStringLiteral("File binario") << true << true;
        // UTF-16 by its byte-order mark, cut after an odd byte.
        QByteArray utf16("\xff\xfe");
        utf16 += QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(text).utf16()),
                            QString::fromUtf8(text).size() * 2);
        utf16.chop(1);
        QTest::newRow("truncated UTF-16") << utf16 << qint64(0) << QStringLiteral("Errore di codifica")
                                          << false << false;
        QTest::newRow("larger than the editor takes") << text << qint64(300) * 1024 * 1024
                                                      << QStringLiteral("Apertura fallita") << false << false;
    }

    // Through the worker, the large path gives the answers of the small one:
    // a message box, no tab for what cannot open, nothing else touched.
    void largeFileThatCannotOpen()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, title);
        QFETCH(bool, opens);
        QFETCH(bool, namesTheFile);
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("odd.txt"), bytes);
        if (size > 0) {
            QFile file(path);
            QVERIFY(file.resize(size));
        }
        MainWindow w(nullptr, true);
        w.progressFileBytes = 64 * 1024;
        w.show();
        DialogAnswerer answerer;
        QCOMPARE(w.openFile(path), opens);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, title);
        if (namesTheFile)
            QVERIFY2(answerer.last().text.contains(path), qPrintable(answerer.last().text));
        QCOMPARE(tabsOf(w)->count(), opens ? 1 : 0);
        if (opens)
            QVERIFY(w.currentEditor()->isReadOnly());
    }

    // A pasted line too long to lay out is cut: the tab turns read-only
    // with the message, a save writes the line whole, and Undo (from the
    // window) takes the paste back and unlocks the tab.
    void pastedLongLineIsSavedWholeAndUndone()
    {
        const QByteArray bytes("int a;\nint b;\n");
        const QString path = corvala::test::writeTestFile(dir, QStringLiteral("paste.c"), bytes);
        MainWindow w(nullptr, true);
        w.show();
        DialogAnswerer answerer;
        QVERIFY(w.openFile(path));
        Editor* editor = w.currentEditor();
        QTextCursor cursor(editor->document()->findBlockByNumber(1));
        editor->setTextCursor(cursor);
        const QByteArray line(25000, 'j');
        QApplication::clipboard()->setText(QString::fromLatin1(line) + QStringLiteral("\n"));
        QAction* paste = actionNamed(w, QStringLiteral("&Incolla"));
        QVERIFY(paste);
        paste->trigger();
        QVERIFY(editor->hasCutLines());
        QVERIFY(editor->isReadOnly());
        QVERIFY(w.statusBar()->currentMessage().contains(QString::number(longLineCharacters)));
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() - 1 <= longLineCharacters);

        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(fileBytes(path), QByteArray("int a;\n") + line + QByteArray("\nint b;\n"));

        QAction* undo = actionNamed(w, QStringLiteral("&Annulla"));
        QVERIFY(undo);
        undo->trigger();
        QVERIFY(!editor->hasCutLines());
        QVERIFY(!editor->isReadOnly());
        QCOMPARE(editor->toPlainText(), QStringLiteral("int a;\nint b;\n"));
        QVERIFY(w.saveDocument(0, false));
        QCOMPARE(fileBytes(path), bytes);
        QCOMPARE(answerer.count(), 0);

        // A tab locked by the user keeps its lock: Undo does nothing there.
        paste->trigger();
        QVERIFY(editor->hasCutLines());
        w.toggleTabReadOnly(editor);
        undo->trigger();
        QVERIFY(editor->hasCutLines());
    }
};

CORVALA_TEST_MAIN(TestMainWindowLargeText)
#include "tst_mainwindow_largetext.moc"
