/*
 * Exercises completion in the Editor, from finding candidates to inserting the chosen one. Each
 * test gets a new, shown Editor and an empty temporary folder that comes first on PATH. Tests of
 * local words set a text and a cursor, call updateCompletions and read the pop-up's rows, or put
 * an entry straight into completionEntries and call showCompletions or insertCompletion. Server
 * tests first put a scripted server into that folder under the name pylsp, then select Python,
 * type keys, wait for entries with score 100 and read the requests back from the server's log.
 */
#include "editing/editor.h"

#include "editing/language.h"
#include "editing/lspclient.h"

#include "app/localization.h"
#include "tests/editing/markedtext.h"
#include "tests/support/testenvironment.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>

#include <memory>

namespace {

// Stands between label and detail in the text of a row: four spaces, a middle dot, four spaces.
// Rows without a detail have no separator either.
const QString separator = QStringLiteral("    \u00b7    ");

// The document words completion offers, found the plain way: the whole
// plain text scanned with the identifier pattern. Maps the case-folded word
// to the word and its score (70 function, 50 symbol); the first of equal
// score wins, a higher score replaces.
QMap<QString, QPair<QString, int>> referenceWords(const QString& text, const QStringList& keywords)
{
    // Keywords are compared case-folded, so "WHILE" in a Python text is left out just as "while"
    // is.
    QSet<QString> skipped;
    for (const QString& keyword : keywords)
        skipped.insert(keyword.toCaseFolded());
    // A "#!" line is skipped only when a line break ends it. A text that is nothing but such a
    // line keeps skipBefore at 0 and is scanned whole.
    qsizetype skipBefore = 0;
    if (text.startsWith(QLatin1String("#!")) && text.contains(QLatin1Char('\n')))
        skipBefore = text.indexOf(QLatin1Char('\n'));
    // The leading \b needs a word character on one side, and "$" is not one. In " $abc" the match
    // therefore starts at the "a" and gives "abc".
    static const QRegularExpression identifier(QStringLiteral("\\b[A-Za-z_$][A-Za-z0-9_$]*\\b"));
    QMap<QString, QPair<QString, int>> words;
    // Counts occurrences, not different words, and only those that pass the shebang and keyword
    // checks below. The scan ends once 20000 have been counted.
    int handed = 0;
    QRegularExpressionMatchIterator it = identifier.globalMatch(text);
    while (it.hasNext() && handed < 20000) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < skipBefore || skipped.contains(match.captured().toCaseFolded()))
            continue;
        ++handed;
        // Looks past blanks for a "(" but stops at the line break: "fa (1)" scores 70, while "fb",
        // a line break and "(2)" score 50.
        qsizetype next = match.capturedEnd();
        while (next < text.size() && text.at(next) != QLatin1Char('\n') && text.at(next).isSpace())
            ++next;
        const int score = next < text.size() && text.at(next) == QLatin1Char('(') ? 70 : 50;
        const QString key = match.captured().toCaseFolded();
        // The strict comparison keeps the first spelling among equals: "Zeta zeta ZETA" leaves
        // "Zeta". A later "zeta(" would replace it, because 70 is more than 50.
        if (!words.contains(key) || words.value(key).second < score)
            words.insert(key, {match.captured(), score});
    }
    return words;
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Editor> editor;
    // The folder at the front of PATH; it holds the fake server, its script, its log and the gate
    // file.
    std::unique_ptr<QTemporaryDir> serverDir;
    // PATH as it was before init(), put back by cleanup() so that no test sees the folder of an
    // earlier one.
    QByteArray savedPath;

    QAbstractItemView* popup() const { return editor->completer->popup(); }

    // The texts of the pop-up's rows from top to bottom, each with its separator and detail where
    // it has one, so a comparison checks order and wording together.
    QStringList rows() const
    {
        QStringList list;
        for (int row = 0; row < editor->completionModel->rowCount(); ++row)
            list.append(editor->completionModel->item(row)->text());
        return list;
    }

    QString logPath() const { return serverDir->filePath(QStringLiteral("log.jsonl")); }

    // Writes the script and links the fake server next to it as pylsp. The server looks for
    // fakelsp.json in the folder of the path it was started under, so both must be in the same
    // folder. Tests call this before they select the language, so that the program is there when a
    // server is looked for.
    void installFakeServer(const QJsonArray& completions)
    {
        QFile file(serverDir->filePath(QStringLiteral("fakelsp.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"log", logPath()}, {"completions", completions}})
                       .toJson());
        file.close();
        QVERIFY(QFile::link(corvala::test::helperProgramDir() + QStringLiteral("/fakelsp"),
                            serverDir->filePath(QStringLiteral("pylsp"))));
    }

    // Reads the log anew at each call, so it can be polled while the server runs. A log that does
    // not exist yet gives an empty list. The argv line, other messages and a line that is not
    // complete JSON have no matching method and drop out.
    QList<QJsonObject> completionRequests() const
    {
        QList<QJsonObject> found;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            if (message.value("method").toString() == QLatin1String("textDocument/completion"))
                found.append(message);
        }
        return found;
    }

    // Server entries carry the score 100, above document functions (70) and document symbols (50),
    // so the score alone tells whether an answer has arrived.
    bool hasServerEntry() const
    {
        for (const Editor::CompletionEntry& entry : std::as_const(editor->completionEntries)) {
            if (entry.score == 100)
                return true;
        }
        return false;
    }

    // Sends one key click per character without running the event loop in between, so timers
    // cannot fire before the last key. The characters must be Latin-1, since toLatin1() gives 0
    // for others.
    void typeText(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(editor.get(), c.toLatin1());
    }

private slots:
    void init()
    {
        serverDir = std::make_unique<QTemporaryDir>();
        savedPath = qgetenv("PATH");
        // The folder goes in front of the saved PATH, so a pylsp placed there is found before an
        // installed one. This comes before the Editor is made, so it never sees the old PATH.
        qputenv("PATH", QFile::encodeName(serverDir->path()) + ':' + savedPath);
        editor = std::make_unique<Editor>();
        editor->resize(600, 400);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        editor->setFocus();
    }

    // The Editor goes first, while PATH and the folder with the server's script and log are still
    // as it knew them. The folder is deleted last.
    void cleanup()
    {
        editor.reset();
        qputenv("PATH", savedPath);
        serverDir.reset();
    }

    // Each row gives a text with its cursor, whether completion is asked for explicitly, and the
    // complete list expected. The details are the Italian source texts, as no translator is
    // installed here.
    void localCandidates_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("explicitRequest");
        QTest::addColumn<QStringList>("expected");
        const QString keyword = separator + "Parola chiave";
        const QString builtin = separator + "Funzione o simbolo standard";
        const QString symbol = separator + "Simbolo nel documento";
        const QString function = separator + "Funzione nel documento";

        // Without an explicit request one letter is too short, although "import_me" would match;
        // the rows below with a single letter and an explicit request do list words.
        QTest::newRow("one letter shows nothing")
            << "Python" << "import_me = 1\ni|" << false << QStringList{};
        QTest::newRow("two letters of a keyword")
            << "Python" << "x = 1\nim|" << false << QStringList{"import" + keyword};
        QTest::newRow("explicit request with one letter")
            << "Python" << "x = 1\nw|" << true
            << QStringList{"while" + keyword, "with" + keyword};
        // Without a language even an explicit request offers nothing, not even the document's own
        // "alpha" and "alpine".
        QTest::newRow("no language") << "" << "alpha alpine\nal|" << true << QStringList{};
        QTest::newRow("word equal to the prefix is not offered")
            << "Python" << "zab = zabc\nzab|" << false << QStringList{"zabc" + symbol};
        QTest::newRow("case variants collapse, first kept")
            << "Python" << "Zeta zeta ZETA\nze|" << false << QStringList{"Zeta" + symbol};
        // The word is both a built-in and a document function. It gives one row, and the detail
        // shows that the document's entry is the one kept.
        QTest::newRow("document function beats built-in")
            << "Python" << "print (x)\npr|" << false << QStringList{"print" + function};
        // "WHILE" equals a keyword when case is ignored, so it is no document word; the keyword
        // itself is still listed, below the symbol.
        QTest::newRow("keywords are not document words")
            << "Python" << "while_x = 1\nWHILE\nwh|" << false
            << QStringList{"while_x" + symbol, "while" + keyword};
        // "env" occurs only in the first line and must not show up. The row after this one has no
        // line break, and there "env" is offered.
        QTest::newRow("shebang line skipped")
            << "Python" << "#!/usr/bin/env python3\nenv_value = 1\nen|" << false
            << QStringList{"env_value" + symbol, "enumerate" + builtin};
        QTest::newRow("one-line shebang text is scanned whole")
            << "Python" << "#!/usr/bin/env envy en|" << false
            << QStringList{"env" + symbol, "envy" + symbol, "enumerate" + builtin};
        // Shows the whole ranking: document function, document symbol, built-in, keyword.
        // "finally" sorts before "float" by name but comes after it because keywords rank lower.
        QTest::newRow("function needs the parenthesis on its line")
            << "Python" << "fa (1)\nfb\n(2)\nf|" << true
            << QStringList{"fa" + function, "fb" + symbol, "False" + builtin, "float" + builtin,
                           "finally" + keyword,
                           "for" + keyword, "from" + keyword};
        // "sb" comes first in the text, yet "Sa" is listed first: within one score the label
        // decides, not the place in the document.
        QTest::newRow("order: score, then label ignoring case")
            << "Python" << "sb(1) Sa(2) sc = 1\ns|" << true
            << QStringList{"Sa" + function, "sb" + function, "sc" + symbol, "self" + builtin,
                           "set" + builtin, "sorted" + builtin, "str" + builtin, "sum" + builtin,
                           "super" + builtin};
        QTest::newRow("digits, underscores and a word after a dollar")
            << "Python" << "$abc ab1 ab_2\nab|" << false
            << QStringList{"ab1" + symbol, "ab_2" + symbol, "abc" + symbol};
    }

    void localCandidates()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(bool, explicitRequest);
        QFETCH(QStringList, expected);
        // An empty name means no language, which setLanguage takes as index -1; a named language
        // that is not found skips the row instead of testing without one.
        const int index = language.isEmpty() ? -1 : findLanguage(language);
        if (!language.isEmpty() && index < 0)
            QSKIP("language not in the catalogue");
        editor->setLanguage(index, false);
        setMarkedText(*editor, text);
        // Remembered to check that a call which offers nothing, because the prefix is too short,
        // leaves the generation number alone. The row without a language is exempt from that
        // check.
        const int generation = editor->completionGeneration;
        editor->updateCompletions(explicitRequest);
        QCOMPARE(rows(), expected);
        QCOMPARE(popup()->isVisible(), !expected.isEmpty());
        if (expected.isEmpty() && !language.isEmpty())
            QCOMPARE(editor->completionGeneration, generation);
    }

    // Goes through real key events instead of calling updateCompletions, so it also covers when
    // typing opens and closes the pop-up.
    void keywordIconAndTyping()
    {
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        editor->setPlainText(QStringLiteral("x = 1\n"));
        editor->moveCursor(QTextCursor::End);
        typeText(QStringLiteral("i"));
        QVERIFY(!popup()->isVisible());
        typeText(QStringLiteral("m"));
        QTRY_VERIFY_WITH_TIMEOUT(popup()->isVisible(), 5000);
        QCOMPARE(rows(), QStringList{"import" + separator + "Parola chiave"});
        // One pixel inside the icon must have the keyword colour, and the corner must be
        // transparent, so the icon is a shape and not a filled square.
        const QImage icon = editor->completionModel->item(0)->icon().pixmap(20, 20).toImage();
        QCOMPARE(icon.pixelColor(4, 10), QColor("#8252b5"));
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        // A character that is not part of a word closes the pop-up.
        typeText(QStringLiteral(" "));
        QVERIFY(!popup()->isVisible());
        // Ctrl+Space right after a space lists everything.
        QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
        // The prefix is empty after the space, so nothing is filtered out and the whole list for
        // the language appears.
        QVERIFY(popup()->isVisible());
        QVERIFY(rows().size() > 20);
    }

    // Two limits apply one after the other: at most 20000 words of the document are collected, and
    // at most 80 of the matching entries become rows.
    void rowCapAndScanCap()
    {
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        QStringList words;
        for (int i = 0; i < 50; ++i)
            words.append(QStringLiteral("if"));   // keywords do not count
        // The numbers are padded to five digits, so the order by label is the order by number and
        // the 80 rows run from zq00000 to zq00079.
        for (int i = 0; i < 20000; ++i)
            words.append(QStringLiteral("zq%1").arg(i, 5, 10, QLatin1Char('0')));
        // This is the 20001st word that counts. Had the 50 keywords been counted as well, zq19999
        // would be missing too, which the end of the test rules out.
        words.append(QStringLiteral("zqlast"));
        editor->setPlainText(words.join(' ') + QStringLiteral("\nzq"));
        editor->moveCursor(QTextCursor::End);
        editor->updateCompletions(false);
        QCOMPARE(editor->completionModel->rowCount(), 80);
        QCOMPARE(rows().first(), "zq00000" + separator + "Simbolo nel documento");
        QCOMPARE(rows().last(), "zq00079" + separator + "Simbolo nel documento");
        // The entries hold far more than the rows: the cap of 80 concerns the display only, so a
        // longer prefix can still reach the rest.
        QVERIFY(editor->completionEntries.contains(QStringLiteral("zq19999")));
        QVERIFY(!editor->completionEntries.contains(QStringLiteral("zqlast")));
    }

    // Each row replaces `removed` characters at `position` by `inserted`, then may change the
    // language. Positions count from 0 in the whole text, line breaks included.
    void documentWordsFollowEdits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("languageAfter");

        const QString code = QStringLiteral(
            "def alpha(x):\n    beta = gamma (x)\n    return beta\nclass Delta:\n    pass\n");
        // Position 6 lies between "al" and "pha", so the edit leaves "alzzpha" and the old word
        // must disappear.
        QTest::newRow("letters typed into a word") << code << 6 << 0 << "zz" << "";
        QTest::newRow("a line break splits a word") << code << 22 << 0 << "\n" << "";
        // Position 13 is the line break after "def alpha(x):"; removing it merges two blocks,
        // whose words must all stay.
        QTest::newRow("two lines joined") << code << 13 << 1 << "" << "";
        QTest::newRow("parenthesis removed") << code << 32 << 1 << "" << "";
        // Position 31 is just before the "(" that follows "gamma". The word itself is untouched
        // but is no longer followed by "(" on its line, so its score drops from 70 to 50.
        QTest::newRow("parenthesis moved to the next line") << code << 31 << 0 << "\n" << "";
        QTest::newRow("shebang line added") << code << 0 << 0 << "#!/usr/bin/env python3 shebangword\n"
                                            << "";
        // Without its "#!" the first line is ordinary text, so "bin", "sh" and "firstword" become
        // words although none of them changed.
        QTest::newRow("shebang line removed")
            << "#!/bin/sh firstword\nsecond third\n" << 0 << 2 << "" << "";
        // The separator stays inside the block but reads as a line break in the plain text. The
        // shebang line therefore ends after "#!/bin/sh", and "kept" and "firstword" behind it
        // count as words.
        QTest::newRow("line separator in a shebang line")
            << "#!/bin/sh firstword\nsecond\n" << 9 << 0 << QString(QChar::LineSeparator) + "kept("
            << "";
        // Position 40 is after the "r" of "return", so the pasted lines also split that keyword
        // into the words "r" and "eturn". Of "Eta eta ETA" only the first spelling is kept.
        QTest::newRow("lines pasted") << code << 40 << 0
                                      << "\nepsilon(zeta)\nEta eta ETA\n    theta\n" << "";
        QTest::newRow("whole text replaced") << code << 0 << int(code.size()) << "only these words"
                                             << "";
        // No text is edited here. "begin" and "end" are words in Python but keywords in Ruby, so
        // the language change alone must drop them.
        QTest::newRow("language changed: other keywords")
            << QStringLiteral("def class begin end alpha(\n") << 0 << 0 << "" << "Ruby";
    }

    // The document words are kept per block and found again only where the
    // text changed: the result equals a scan of the whole text.
    void documentWordsFollowEdits()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        QFETCH(QString, languageAfter);
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        editor->setPlainText(text);
        editor->moveCursor(QTextCursor::End);
        // Collects the words once before the edit. Without this call the later one would start
        // from nothing and would not show whether kept words are brought up to date.
        editor->updateCompletions(true);

        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        cursor.setPosition(position + removed, QTextCursor::KeepAnchor);
        cursor.insertText(inserted);
        if (!languageAfter.isEmpty())
            editor->setLanguage(findLanguage(languageAfter), false);
        // A new last line gives an empty prefix, so all words are offered. With "only these words"
        // the cursor would otherwise stand behind "words" and filter out the others.
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("\n"));
        editor->setTextCursor(end);
        editor->updateCompletions(true);

        QMap<QString, QPair<QString, int>> offered;
        for (auto it = editor->completionEntries.cbegin(); it != editor->completionEntries.cend(); ++it) {
            // Only entries found in the document have these two scores; built-ins and keywords are
            // left out, as the reference does not know them.
            if (it->score == 50 || it->score == 70)
                offered.insert(it.key(), {it->label, it->score});
        }
        // Taken after the edit, so a row that changes the language is compared with the keywords
        // of the new one.
        const QStringList keywords = languages().at(editor->languageIndex).keywords;
        QCOMPARE(offered, referenceWords(editor->toPlainText(), keywords));
        // Two empty maps would be equal as well; this makes sure that something was compared.
        QVERIFY(!offered.isEmpty());
    }

    // A huge label is cut in the pop-up; choosing it inserts all of it.
    void hugeLabelIsCutForDisplay()
    {
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        setMarkedText(*editor, QStringLiteral("x = al|"));
        Editor::CompletionEntry entry;
        // 100002 characters. The row shows the first 120 and an ellipsis, while the entry keeps
        // the full text for the insertion.
        entry.label = QStringLiteral("al") + QString(100000, QLatin1Char('x'));
        entry.insertText = entry.label;
        entry.detail = QStringLiteral("server");
        entry.score = 100;
        // Entries are keyed by the case-folded word. As no search has run, this is the only entry,
        // and the row list below can be compared whole.
        editor->completionEntries.insert(entry.label.toCaseFolded(), entry);
        editor->showCompletions(QStringLiteral("al"));
        QCOMPARE(rows(), QStringList{entry.label.left(120) + QChar(0x2026) + separator + "server"});
        QVERIFY(popup()->isVisible());
        // 600 is the width init() gives the Editor, so a long label must not make the pop-up wider
        // than that.
        QVERIFY(popup()->width() <= 600);
        QTest::keyClick(editor.get(), Qt::Key_Return);
        QCOMPARE(editor->toPlainText(), QStringLiteral("x = ") + entry.label);
    }

    // A language server that cannot start is named in the status bar of the
    // window the Editor sits in.
    void serverProblemInStatusBar()
    {
        QFile broken(serverDir->filePath(QStringLiteral("pylsp")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a program");
        broken.close();
        // The execute permission lets the file be found as a program, while its content keeps it
        // from running; so it is the start that fails, not the search.
        broken.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                              | QFileDevice::ExeOwner);
        QMainWindow window;
        // The first call creates the status bar, so it exists before the Editor has anything to
        // report.
        window.statusBar();
        auto* inWindow = new Editor(&window);
        window.setCentralWidget(inWindow);
        window.show();
        inWindow->setLanguage(findLanguage(QStringLiteral("Python")), false);
        // The message is waited for, since the failed start may be reported only once the event
        // loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(!window.statusBar()->currentMessage().isEmpty(), 10000);
        QVERIFY2(window.statusBar()->currentMessage().startsWith(
                     QStringLiteral("Impossibile avviare il server di linguaggio pylsp")),
                 qPrintable(window.statusBar()->currentMessage()));
    }

    // `choice` is handed to insertCompletion as it stands, and the "|" in `expected` shows where
    // the cursor must end up.
    void insertion_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("expected");
        // The candidate counts as a function because of the "(" after its first use. The new call
        // gets a pair of parentheses with the cursor between them.
        QTest::newRow("function gets parentheses")
            << "Python" << "alpha (1)\nal|" << "alpha" << "alpha (1)\nalpha(|)";
        QTest::newRow("symbol") << "Python" << "beta\n(2)\nbe|" << "beta" << "beta\n(2)\nbeta|";
        // The letters right of the cursor belong to the word as well: "gamxx" is replaced as a
        // whole, and " + 1" stays.
        QTest::newRow("whole word replaced")
            << "Python" << "gamma_value = 1\nga|mxx + 1" << "gamma_value"
            << "gamma_value = 1\ngamma_value| + 1";
        QTest::newRow("callable built-in") << "Python" << "pr|" << "print" << "print(|)";
        // The choice only serves to look up the entry; what goes into the text is the entry's own
        // spelling.
        QTest::newRow("case-folded lookup") << "Python" << "PR|" << "PRINT" << "print(|)";
        // In shell languages a command is called without parentheses, so the built-ins of these
        // three are inserted bare.
        QTest::newRow("no parentheses in bash") << "Bash" << "ec|" << "echo" << "echo|";
        QTest::newRow("no parentheses in zsh") << "Zsh" << "gr|" << "grep" << "grep|";
        QTest::newRow("no parentheses in shell") << "Shell" << "se|" << "sed" << "sed|";
        // No entry has this name, so the choice itself replaces the prefix, without parentheses.
        QTest::newRow("unknown choice") << "Python" << "x = ze|" << "zeta" << "x = zeta|";
    }

    void insertion()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, choice);
        QFETCH(QString, expected);
        editor->setLanguage(findLanguage(language), false);
        setMarkedText(*editor, text);
        // Fills the entries that insertCompletion looks the choice up in, and opens the pop-up
        // that must be closed afterwards.
        editor->updateCompletions(true);
        editor->insertCompletion(choice);
        QCOMPARE(markedText(*editor), expected);
        QVERIFY(!popup()->isVisible());
    }

    // A snippet's placeholders are replaced by their defaults and the cursor goes to number 1.
    // With `snippet` false the text is inserted literally.
    void snippets_data()
    {
        QTest::addColumn<QString>("insertText");
        QTest::addColumn<bool>("snippet");
        QTest::addColumn<bool>("function");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two placeholders with defaults")
            << "fn(${1:x}, ${2:y})" << true << true << "v = fn(|x, y)";
        QTest::newRow("bare placeholder") << "fn($1)" << true << true << "v = fn(|)";
        // The number decides, not the place: "b" comes earlier but has number 2. Of the two
        // placeholders numbered 1 the first gets the cursor, and the second keeps its own default
        // "c".
        QTest::newRow("first numbered one wins")
            << "fn(${2:b}, ${1:a}, ${1:c})" << true << false << "v = fn(b, |a, c)";
        QTest::newRow("braced without default and a final stop")
            << "fn(${1})$0" << true << false << "v = fn(|)";
        // $0 leaves no text behind and does not take the cursor, which goes to the end, after the
        // closing parenthesis.
        QTest::newRow("no placeholder one") << "fn($0)" << true << true << "v = fn()|";
        // The text already brings its "(", so being a function adds no further parentheses.
        QTest::newRow("function ending in a parenthesis") << "fn(" << false << true << "v = fn(|";
        QTest::newRow("plain text with dollars") << "fn$1" << false << false << "v = fn$1|";
    }

    void snippets()
    {
        QFETCH(QString, insertText);
        QFETCH(bool, snippet);
        QFETCH(bool, function);
        QFETCH(QString, expected);
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        setMarkedText(*editor, QStringLiteral("v = f|"));
        Editor::CompletionEntry entry;
        entry.label = QStringLiteral("fn");
        entry.insertText = insertText;
        entry.snippet = snippet;
        entry.isFunction = function;
        entry.score = 100;
        // Placed there by hand, so insertCompletion meets exactly this mix of flags without a
        // server.
        editor->completionEntries.insert(QStringLiteral("fn"), entry);
        editor->insertCompletion(QStringLiteral("fn"));
        QCOMPARE(markedText(*editor), expected);
    }

    // The details go through the interface translator; the keyword icon
    // still follows the translated keyword detail.
    void englishDetails()
    {
        CorvTranslator translator;
        QCoreApplication::installTranslator(&translator);
        // Removes the translator also when a failed check returns early. Being declared after the
        // translator, the guard runs before that is destroyed, and later tests get the Italian
        // texts again.
        auto removeTranslator =
            qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        setMarkedText(*editor, QStringLiteral("frame(1) fret = 1\nf|"));
        editor->updateCompletions(true);
        QCOMPARE(rows().at(0), "frame" + separator + "Function in the document");
        QCOMPARE(rows().at(1), "fret" + separator + "Symbol in the document");
        int keywordRow = -1;
        for (int row = 0; row < rows().size(); ++row) {
            // The blanks are the start of the separator, so this finds the row of "for" itself and
            // not a longer word beginning with it.
            if (rows().at(row).startsWith(QStringLiteral("for    ")))
                keywordRow = row;
        }
        // The document's two words take rows 0 and 1, so a keyword comes later; -1, for not found,
        // fails here too.
        QVERIFY(keywordRow > 1);
        QVERIFY(!rows().at(keywordRow).contains(QStringLiteral("Parola chiave")));
        const QImage icon =
            editor->completionModel->item(keywordRow)->icon().pixmap(20, 20).toImage();
        QCOMPARE(icon.pixelColor(4, 10), QColor("#8252b5"));
    }

    void detailIsCut()
    {
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        setMarkedText(*editor, QStringLiteral("lo|"));
        Editor::CompletionEntry entry;
        entry.label = QStringLiteral("longname");
        // 72 characters, of which 70 are shown: the 69 "d" and the "X". Unlike a cut label, a cut
        // detail gets no ellipsis.
        entry.detail = QString(69, QLatin1Char('d')) + QStringLiteral("XYZ");
        entry.score = 100;
        editor->completionEntries.insert(QStringLiteral("longname"), entry);
        editor->showCompletions(QStringLiteral("lo"));
        QCOMPARE(rows(), QStringList{"longname" + separator + QString(69, QLatin1Char('d')) + "X"});
        const QImage icon = editor->completionModel->item(0)->icon().pixmap(20, 20).toImage();
        QCOMPARE(icon.pixelColor(4, 10), QColor("#278d79"));
    }

    // Server items come after the delay, rank first, replace local entries
    // and are matched by their filter text.
    void serverItems()
    {
        // Each item tests one rule. "al" equals the prefix and is dropped; " alpine(int n)" loses
        // its leading blank; "alphabet" replaces the document's function; "zzz" stays because its
        // filter text starts with "al"; "alfalfa" goes because its filter text does not.
        installFakeServer(QJsonArray{QJsonObject{
            {"result",
             QJsonArray{QJsonObject{{"label", "alphaServer"}, {"kind", 3}, {"detail", "from server"}},
                        QJsonObject{{"label", "al"}},
                        QJsonObject{{"label", " alpine(int n)"}, {"filterText", "alpine"},
                                    {"insertText", "alpine(${1:n})"}, {"insertTextFormat", 2},
                                    {"kind", 3}},
                        QJsonObject{{"label", "alphabet"}, {"kind", 6}},
                        QJsonObject{{"label", "zzz"}, {"filterText", "alzzz"}},
                        QJsonObject{{"label", "alfalfa"}, {"filterText", "other"}}}}}});
        editor->serverCompletionDelayMs = 50;
        editor->setPlainText(QStringLiteral("alphabet(1)\n"));
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        QVERIFY(!editor->lspClient->serverProgram().isEmpty());
        editor->moveCursor(QTextCursor::End);
        typeText(QStringLiteral("al"));
        // The local words are there at once, before the server has been asked.
        QCOMPARE(rows().first(), "alphabet" + separator + "Funzione nel documento");
        QTRY_VERIFY_WITH_TIMEOUT(hasServerEntry(), 10000);
        // "alphabet" precedes "alphaServer" because case is ignored: "b" comes before "s", whereas
        // a plain comparison would put the capital "S" first. "all" is a built-in and stays below
        // the server's items.
        QCOMPARE(rows(), (QStringList{"alphabet", "alphaServer" + separator + "from server",
                                      "alpine(int n)", "zzz",
                                      "all" + separator + "Funzione o simbolo standard"}));
        // The row shows the decorated label, so it also carries the key of its entry, by which the
        // choice finds the snippet.
        QCOMPARE(editor->completionModel->item(2)->data(Qt::UserRole).toString(),
                 QStringLiteral("alpine"));
        QCOMPARE(completionRequests().size(), 1);
        const QJsonObject position =
            completionRequests().first().value("params").toObject().value("position").toObject();
        // Lines and characters count from 0: "al" stands in the second line, and the cursor is
        // behind its two characters.
        QCOMPARE(position, (QJsonObject{{"line", 1}, {"character", 2}}));

        // Choosing the decorated item through the pop-up expands its snippet.
        popup()->setCurrentIndex(editor->completer->completionModel()->index(2, 0));
        QTest::keyClick(popup(), Qt::Key_Return);
        QCOMPARE(markedText(*editor), QStringLiteral("alphabet(1)\nalpine(|n)"));
    }

    // The server gets the cursor as a line and column of the text it is
    // sent, also after a line separator (Shift+Return) inside the block.
    void serverPositionAfterLineSeparator()
    {
        installFakeServer(QJsonArray{QJsonObject{{"result", QJsonArray{}}}});
        editor->serverCompletionDelayMs = 0;
        editor->setPlainText(QStringLiteral("alpha = 1\n"));
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        editor->moveCursor(QTextCursor::End);
        typeText(QStringLiteral("x"));
        QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ShiftModifier);
        typeText(QStringLiteral("al"));
        QCOMPARE(editor->textCursor().blockNumber(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(completionRequests().size(), 1, 10000);
        const QJsonObject params = completionRequests().first().value("params").toObject();
        QCOMPARE(params.value("position").toObject(), (QJsonObject{{"line", 2}, {"character", 2}}));
    }

    // Typing on during the wait cancels the request; an answer that comes
    // after the cursor moved is dropped.
    void staleServerAnswers()
    {
        const QString gate = serverDir->filePath(QStringLiteral("gate"));
        // The answers are used in order: the first request is answered at once, the second only
        // when the gate file appears.
        installFakeServer(QJsonArray{
            QJsonObject{{"result", QJsonArray{QJsonObject{{"label", "alphaServer"}}}}},
            QJsonObject{{"gate", gate}, {"result", QJsonArray{QJsonObject{{"label", "alphaServer"}}}}}});
        editor->serverCompletionDelayMs = 50;
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        // The handshake is over before the first key, so a request does not have to wait for it.
        QTRY_VERIFY_WITH_TIMEOUT(editor->lspClient->initialized, 10000);

        // No event is processed between the keys: the timer of "al" can only
        // fire after "p" was typed.
        typeText(QStringLiteral("al"));
        typeText(QStringLiteral("p"));
        QTRY_VERIFY_WITH_TIMEOUT(hasServerEntry(), 10000);
        // One request, with the cursor behind the third letter: the wait begun at "al" was
        // cancelled and not merely followed by a second one.
        QCOMPARE(completionRequests().size(), 1);
        QCOMPARE(completionRequests().first().value("params").toObject().value("position")
                     .toObject().value("character").toInt(),
                 3);

        // The second answer waits for the gate, opened once the cursor moved.
        typeText(QStringLiteral("h"));
        // The next key drops the server's earlier entries at once; only a new answer can bring
        // some back.
        QVERIFY(!hasServerEntry());
        QTRY_COMPARE_WITH_TIMEOUT(completionRequests().size(), 2, 10000);
        // A stored callback means that a request is pending, so the cursor moves below while the
        // answer is still held back.
        QVERIFY(editor->lspClient->completionCallback);
        QTest::keyClick(editor.get(), Qt::Key_Left);
        // Opening the file for writing creates it, and its existence is all the server waits for.
        QFile(gate).open(QIODevice::WriteOnly);
        // Once the callback is gone the request is finished, so the missing server entries are
        // then a result and not just a matter of time. Moving the cursor must not send a third
        // request either.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->lspClient->completionCallback, 10000);
        QVERIFY(!hasServerEntry());
        QCOMPARE(completionRequests().size(), 2);
    }

    // Real servers: member completions from clangd after "v." and with a
    // typed prefix, whose labels only match through their filter text.
    void clangdMemberCompletion()
    {
        const QString clangd = QStandardPaths::findExecutable(QStringLiteral("clangd"));
        if (clangd.isEmpty())
            QSKIP("clangd is not installed");
        QTemporaryDir project;
        const QString path = project.filePath(QStringLiteral("main.cpp"));
        editor->setDocumentPath(path);
        setMarkedText(*editor, QStringLiteral("#include <vector>\n\nint main()\n{\n"
                                              "    std::vector<int> v;\n    v|\n}\n"));
        editor->setLanguage(findLanguage(QStringLiteral("C++")), false);
        QCOMPARE(editor->lspClient->serverProgram(), clangd);

        QTest::keyClick(editor.get(), '.');
        // "push_back" is also a local built-in word; the server's ranks higher.
        // Until clangd has parsed the headers it answers from plain
        // identifiers, so ask again (Ctrl+Space) until members come.
        QDeadlineTimer deadline(20000);
        // value() gives a default entry while the word is missing, and the local built-in has a
        // lower score, so the loop goes on until the server's own entry is there or 20 seconds are
        // over.
        while (editor->completionEntries.value(QStringLiteral("push_back")).score != 100
               && !deadline.hasExpired()) {
            QTest::keyClick(editor.get(), Qt::Key_Space, Qt::ControlModifier);
            (void)QTest::qWaitFor(
                [this] { return editor->completionEntries.value(QStringLiteral("push_back")).score == 100; },
                1000);
        }
        QCOMPARE(editor->completionEntries.value(QStringLiteral("push_back")).score, 100);
        QCOMPARE(editor->completionEntries.value(QStringLiteral("capacity")).score, 100);

        typeText(QStringLiteral("pu"));
        // Both conditions are needed: "push_back" alone could be the local built-in, and a server
        // entry alone could be another word.
        QTRY_VERIFY_WITH_TIMEOUT(hasServerEntry()
                                     && editor->completionEntries.contains(QStringLiteral("push_back")),
                                 20000);
        const Editor::CompletionEntry entry = editor->completionEntries.value(QStringLiteral("push_back"));
        QCOMPARE(entry.score, 100);
        QVERIFY2(entry.label.startsWith(QStringLiteral("push_back")), qPrintable(entry.label));
        // It was offered after the dot, but it does not start with "pu", so the longer prefix must
        // have removed it.
        QVERIFY(!editor->completionEntries.contains(QStringLiteral("capacity")));
        editor->insertCompletion(QStringLiteral("push_back"));
        // Only the beginning is compared, since what stands between the parentheses depends on the
        // server's snippet.
        QVERIFY2(editor->textCursor().block().text().startsWith(QStringLiteral("    v.push_back(")),
                 qPrintable(editor->textCursor().block().text()));
    }

    void pylspCompletion()
    {
        const QString pylsp = QStandardPaths::findExecutable(QStringLiteral("pylsp"));
        if (pylsp.isEmpty())
            QSKIP("pylsp is not installed");
        QTemporaryDir project;
        editor->setDocumentPath(project.filePath(QStringLiteral("script.py")));
        setMarkedText(*editor, QStringLiteral("import os\n\nos|\n"));
        editor->setLanguage(findLanguage(QStringLiteral("Python")), false);
        if (!editor->lspClient->serverProgram().endsWith(QStringLiteral("pylsp")))
            QSKIP("another Python language server comes first on PATH");

        QTest::keyClick(editor.get(), '.');
        QTRY_VERIFY_WITH_TIMEOUT(hasServerEntry(), 20000);
        typeText(QStringLiteral("getc"));
        // Looks at server entries only and compares the beginning of the label, which may go on
        // with a signature.
        auto serverOffers = [this](const QString& word) {
            for (const Editor::CompletionEntry& entry : std::as_const(editor->completionEntries)) {
                if (entry.score == 100 && entry.label.startsWith(word))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(serverOffers(QStringLiteral("getcwd")), 20000);
        // A member of os as well, but it does not match "getc"; this shows that the list was
        // narrowed to the prefix.
        QVERIFY(!serverOffers(QStringLiteral("path")));
    }
};

// The class has Q_OBJECT and is declared in a source file, so the moc output is included after it,
// where the class is already known.
CORVALA_TEST_MAIN(TestCompletion)
#include "tst_completion.moc"
