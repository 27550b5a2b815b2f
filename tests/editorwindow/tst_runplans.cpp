// The run plans, the run folder and the console writer, without a window.
#include "editing/language.h"
#include "editorwindow/runconsole.h"
#include "editorwindow/runplans.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace editorwindow;

namespace {

// The paths of the plan fixture: a folder and a file name with blanks and
// two dots, and arguments of which one holds a blank.
RunPaths fixturePaths()
{
    // The last argument holds a blank on purpose: a plan that joined its arguments into one string
    // and split them again would give three words instead of two.
    return runPathsFor(QStringLiteral("/home/u s/prog.v2.x"), QStringLiteral("/tmp/run folder"),
                       {QStringLiteral("a"), QStringLiteral("b c")});
}

// A command-line template of the table below made concrete: words separated
// by blanks; $source, $dir, $out, $run and $name are the fixture's paths, and
// $args its two arguments.
QStringList commandLine(const QString& pattern)
{
    // Turns a readable template into the exact list a plan must hold. An empty pattern gives an
    // empty list, because empty parts are skipped, and that is what the interpreter rows expect as
    // their compile arguments.
    const RunPaths paths = fixturePaths();
    QStringList out;
    for (QString word : pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Handled before the replacements because it stands for several list entries, not for text
        // inside one. "$source $args" gives three entries: "/home/u s/prog.v2.x", "a" and "b c".
        // It is recognised only as a whole word.
        if (word == QLatin1String("$args")) {
            out << paths.args;
            continue;
        }
        // The pattern is split before the paths go in, so their blanks never split a word:
        // "-o$out" becomes the single argument "-o/tmp/run folder/prog.v2". The replacements run
        // one after the other over the same word, which works because no path of the fixture holds
        // a "$".
        word.replace(QLatin1String("$source"), paths.source)
            .replace(QLatin1String("$dir"), paths.dir)
            .replace(QLatin1String("$out"), paths.out)
            .replace(QLatin1String("$run"), paths.runFolder)
            .replace(QLatin1String("$name"), paths.name);
        out << word;
    }
    return out;
}

// The permission bits of the path itself, with a symbolic link not followed. A path that can't be
// examined gives 0, so comparing the value before and after a call also shows that a missing entry
// stayed missing.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace

// Qt Test runs the private slots as tests. One whose name ends in _data runs before its namesake
// and fills the table, and the namesake then runs once for each row. Q_OBJECT in a .cpp file needs
// the generated .moc included at the end.
class TestRunPlans : public QObject
{
    Q_OBJECT

private slots:
    void derivesThePathsOfARun()
    {
        const RunPaths paths = fixturePaths();
        QCOMPARE(paths.source, QStringLiteral("/home/u s/prog.v2.x"));
        QCOMPARE(paths.dir, QStringLiteral("/home/u s"));
        // Only the last suffix is dropped: "prog.v2.x" gives "prog.v2", not "prog". The output
        // path below is the run folder plus this name, so nothing is built next to the source.
        QCOMPARE(paths.name, QStringLiteral("prog.v2"));
        QCOMPARE(paths.out, QStringLiteral("/tmp/run folder/prog.v2"));
        // A relative path is made absolute against the working folder.
        QCOMPARE(runPathsFor(QStringLiteral("x.c"), QStringLiteral("/r"), {}).source, QDir::current().filePath("x.c"));
    }

    void plansEveryLanguage_data()
    {
        // The column order is a contract with the two lambdas below: their values are streamed in
        // this order, and QFETCH finds them by column name and type.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("toolId");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("compile");  // empty for interpreters
        QTest::addColumn<QString>("run");      // arguments of the run phase

        // Rows of languages that run straight from the source. The empty compile column makes the
        // test expect no compile phase, no compile arguments and an empty run program.
        const auto interpreter = [](const char* language, const char* id, const char* display,
                                    const QStringList& candidates, const char* run) {
            QTest::newRow(language) << QString::fromUtf8(language) << QString::fromUtf8(id)
                                    << QString::fromUtf8(display) << candidates << QString()
                                    << QString::fromUtf8(run);
        };
        interpreter("Python", "python", "Python", {"python3", "python"}, "$source $args");
        interpreter("JavaScript", "node", "Node.js", {"node"}, "$source $args");
        interpreter("TypeScript", "ts-node", "ts-node", {"ts-node", "tsx"}, "$source $args");
        interpreter("Ruby", "ruby", "Ruby", {"ruby"}, "$source $args");
        interpreter("PHP", "php", "PHP", {"php"}, "$source $args");
        interpreter("Perl", "perl", "Perl", {"perl"}, "$source $args");
        interpreter("Lua", "lua", "Lua", {"lua", "lua5.4", "lua5.3"}, "$source $args");
        interpreter("R", "rscript", "R", {"Rscript"}, "$source $args");
        interpreter("Julia", "julia", "Julia", {"julia"}, "$source $args");
        interpreter("Dart", "dart", "Dart SDK", {"dart"}, "$source $args");
        interpreter("Swift", "swift", "Swift", {"swift"}, "$source $args");
        interpreter("Bash", "bash", "Bash", {"bash"}, "$source $args");
        interpreter("Shell", "sh", "Shell POSIX", {"sh"}, "$source $args");
        interpreter("Zsh", "zsh", "Zsh", {"zsh"}, "$source $args");
        interpreter("Fish", "fish", "Fish", {"fish"}, "$source $args");
        interpreter("PowerShell", "pwsh", "PowerShell", {"pwsh", "powershell"}, "$source $args");
        interpreter("Tcl", "tclsh", "Tcl", {"tclsh"}, "$source $args");
        interpreter("Groovy", "groovy", "Groovy", {"groovy"}, "$source $args");
        interpreter("Haskell", "runhaskell", "GHC", {"runhaskell", "runghc"}, "$source $args");
        interpreter("Elixir", "elixir", "Elixir", {"elixir"}, "$source $args");
        interpreter("Clojure", "clojure", "Clojure", {"clojure"}, "$source $args");
        // Words before $source belong to the tool and must stay ahead of the file; the user's
        // arguments come last. Here the list is "fsi", the source, "a", "b c".
        interpreter("F#", "dotnet", ".NET SDK", {"dotnet"}, "fsi $source $args");
        interpreter("Scala", "scala", "Scala", {"scala"}, "$source $args");
        interpreter("CoffeeScript", "coffee", "CoffeeScript", {"coffee"}, "$source $args");
        interpreter("Lisp", "sbcl", "SBCL", {"sbcl"}, "--script $source $args");
        interpreter("Scheme", "guile", "GNU Guile", {"guile"}, "-s $source $args");
        interpreter("Octave", "octave", "GNU Octave", {"octave"}, "-qf $source $args");
        interpreter("Prolog", "swipl", "SWI-Prolog", {"swipl"}, "-s $source $args");
        interpreter("Forth", "gforth", "Gforth", {"gforth"}, "$source $args");
        interpreter("Raku", "raku", "Raku", {"raku"}, "$source $args");
        interpreter("Escript", "escript", "Erlang/OTP", {"escript"}, "$source $args");
        interpreter("AWK", "awk", "AWK", {"awk", "gawk"}, "-f $source $args");
        interpreter("Go", "go", "Go", {"go"}, "run $source $args");
        interpreter("Makefile", "make", "Make", {"make", "gmake"}, "-f $source $args");
        interpreter("CMake", "cmake", "CMake", {"cmake"}, "-P $source $args");
        // The only row that passes the folder of the source, "/home/u s", in place of the source
        // file.
        interpreter("Arduino Files", "arduino-cli", "Arduino CLI", {"arduino-cli"}, "compile $dir $args");

        // Rows of languages that are built first. The run column is the same for all of them: the
        // built file is itself the program, so its arguments are just the user's.
        const auto compiler = [](const char* language, const char* id, const char* display,
                                 const QStringList& candidates, const char* compile) {
            QTest::newRow(language) << QString::fromUtf8(language) << QString::fromUtf8(id)
                                    << QString::fromUtf8(display) << candidates << QString::fromUtf8(compile)
                                    << QStringLiteral("$args");
        };
        compiler("C", "c", "Clang/GCC", {"clang", "gcc"}, "$source -o $out");
        compiler("C++", "cpp", "Clang++/G++", {"clang++", "g++"}, "$source -std=c++17 -o $out");
        compiler("Ada", "ada", "GNAT", {"gnatmake"}, "$source -o $out");
        compiler("Fortran", "fortran", "GFortran", {"gfortran"}, "$source -o $out");
        // Shares its tool id, name and candidates with the row above. Rows are told apart by
        // language, so a tool id may occur more than once in the table.
        compiler("Fortran fixed form", "fortran", "GFortran", {"gfortran"}, "$source -o $out");
        compiler("D", "d", "LDC/DMD", {"ldc2", "dmd"}, "$source -of=$out");
        compiler("COBOL", "cobol", "GnuCOBOL", {"cobc"}, "-x $source -o $out");
        // The option and its path form one argument, without a blank, so the expected list has two
        // entries: "-o/tmp/run folder/prog.v2" and the source. Order counts too, since whole lists
        // are compared.
        compiler("Pascal", "pascal", "Free Pascal", {"fpc"}, "-o$out $source");
        compiler("Nim", "nim", "Nim", {"nim"}, "c -o:$out $source");
        compiler("Crystal", "crystal", "Crystal", {"crystal"}, "build $source -o $out");
        compiler("Rust", "rust", "Rust", {"rustc"}, "$source -o $out");
        compiler("Zig", "zig", "Zig", {"zig"}, "build-exe $source -femit-bin=$out");
    }

    void plansEveryLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, toolId);
        QFETCH(QString, displayName);
        QFETCH(QStringList, candidates);
        QFETCH(QString, compile);
        QFETCH(QString, run);

        // A plan is looked up by language name, so a name spelt differently from the catalogue's
        // would never be reached from a real file.
        QVERIFY2(findLanguage(language) >= 0, qPrintable(language + " is not in the catalogue"));
        // None of the languages in this table may need the resolver. It returns a plausible path
        // instead of an empty one, and the flag catches a call even if the plan ignores the
        // answer.
        bool resolverAsked = false;
        const Plan plan = runPlan(language, fixturePaths(), [&](const QString&, const QStringList&) {
            resolverAsked = true;
            return QStringLiteral("/usr/bin/none");
        });
        QVERIFY(!resolverAsked);
        QCOMPARE(plan.toolId, toolId);
        QCOMPARE(plan.displayName, displayName);
        QCOMPARE(plan.candidates, candidates);
        QVERIFY(plan.downloadUrl.isValid());
        QCOMPARE(plan.downloadUrl.scheme(), QStringLiteral("https"));
        QCOMPARE(plan.compileFirst, !compile.isEmpty());
        QCOMPARE(plan.compileArguments, commandLine(compile));
        QCOMPARE(plan.runArguments, commandLine(run));
        // For an interpreter the plan leaves the run program empty and only lists candidates; for
        // a compiler it is the file that the compile arguments name as output.
        QCOMPARE(plan.runProgram, compile.isEmpty() ? QString() : fixturePaths().out);
    }

    void javaCompilesClassesAndRunsThemWithTheResolvedRuntime_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("runtime found") << QStringLiteral("/opt/jdk/bin/java");
        // A runtime that isn't found must still give a full plan. Only the run program is then
        // empty; every other expectation is the same as in the first row.
        QTest::newRow("runtime missing") << QString();
    }

    void javaCompilesClassesAndRunsThemWithTheResolvedRuntime()
    {
        QFETCH(QString, runtime);
        // Each call adds the tool id and then its candidates to one flat list. Exactly {"java",
        // "java"} therefore means a single call, for the tool "java" with the one candidate
        // "java"; a second call would make the list longer.
        QStringList asked;
        const Plan plan = runPlan(QStringLiteral("Java"), fixturePaths(),
                                  [&](const QString& toolId, const QStringList& candidates) {
                                      asked << toolId << candidates;
                                      return runtime;
                                  });
        QCOMPARE(asked, (QStringList{"java", "java"}));
        QCOMPARE(plan.toolId, QStringLiteral("javac"));
        QCOMPARE(plan.displayName, QStringLiteral("JDK"));
        QCOMPARE(plan.candidates, QStringList{"javac"});
        QVERIFY(plan.compileFirst);
        // The compiler writes its classes into the run folder, and the run phase below uses that
        // same folder as class path. The two must agree, or the runtime would not find the class.
        QCOMPARE(plan.compileArguments, commandLine("-d $run $source"));
        QCOMPARE(plan.runProgram, runtime);
        // The runtime gets a class name, not a file: the list is "-cp", "/tmp/run folder",
        // "prog.v2", "a", "b c". The name comes from the source file without its last suffix.
        QCOMPARE(plan.runArguments, commandLine("-cp $run $name $args"));
        QVERIFY(plan.downloadUrl.isValid());
    }

    void namesEveryPlannedLanguageOnceAndOnlyThose()
    {
        const QStringList planned = runPlanLanguages();
        // 36 interpreter rows and 12 compiler rows in the table above, plus Java with its own
        // test. A language added to the plans needs a new row there and a new number here.
        QCOMPARE(planned.size(), 49);
        // A set drops duplicates, so equal sizes mean that no name is listed twice.
        QCOMPARE(QSet<QString>(planned.begin(), planned.end()).size(), planned.size());
        const auto none = [](const QString&, const QStringList&) { return QString(); };
        for (const LanguageDefinition& language : languages()) {
            const Plan plan = runPlan(language.name, fixturePaths(), none);
            // An empty tool id means "no plan". Comparing the two booleans checks both directions:
            // a listed language without a plan fails, and so does a planned language missing from
            // the list.
            QVERIFY2(planned.contains(language.name) == !plan.toolId.isEmpty(), qPrintable(language.name));
            // A language is either run or handed to the default application; one that claimed both
            // would leave the choice to the order in which the caller asks.
            if (planned.contains(language.name))
                QVERIFY2(!opensWithDefaultApplication(language.name), qPrintable(language.name));
        }
        // Names must match exactly. "python" differs from a planned name only in case and "C "
        // only by a trailing blank, and neither may get a plan; nor may the empty name.
        for (const char* name : {"Batch", "Kotlin", "python", "C ", ""})
            QVERIFY2(runPlan(QString::fromUtf8(name), fixturePaths(), none).toolId.isEmpty(), name);
    }

    void sharesOnePageForTheTwoShells()
    {
        const auto none = [](const QString&, const QStringList&) { return QString(); };
        // The table test checks only that each address is valid and uses https, so the equality of
        // these two has to be checked here.
        QCOMPARE(runPlan("Bash", fixturePaths(), none).downloadUrl, runPlan("Shell", fixturePaths(), none).downloadUrl);
    }

    void opensMarkupWithTheDefaultApplication()
    {
        for (const char* name : {"HTML", "SVG", "XML"}) {
            QVERIFY(opensWithDefaultApplication(QString::fromLatin1(name)));
            QVERIFY(findLanguage(QString::fromLatin1(name)) >= 0);
        }
        // The match is exact here too: "HTML" is accepted above, but its lower-case form is not.
        QVERIFY(!opensWithDefaultApplication(QStringLiteral("html")));
        QVERIFY(!opensWithDefaultApplication(QStringLiteral("Markdown")));
    }

    void keepsPathsWholeInsideJoinedArguments()
    {
        // A "$" or "-o" inside a path is part of the path.
        const RunPaths paths = runPathsFor(QStringLiteral("/src/$out -o x/$source.pas"), QStringLiteral("/r"), {});
        const auto none = [](const QString&, const QStringList&) { return QString(); };
        const Plan pascal = runPlan(QStringLiteral("Pascal"), paths, none);
        QCOMPARE(pascal.compileArguments,
                 (QStringList{QStringLiteral("-o/r/$source"), QStringLiteral("/src/$out -o x/$source.pas")}));
    }

    void runFolderIsPerUser()
    {
        // Checked from the end backwards: "run", then a parent that carries the effective user id,
        // then the temporary folder. The id in the name keeps two users of one machine from
        // sharing a folder.
        const QString folder = defaultRunFolder();
        QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("run"));
        QCOMPARE(QFileInfo(QFileInfo(folder).absolutePath()).fileName(),
                 QStringLiteral("DaziverOvaz-%1").arg(::geteuid()));
        QCOMPARE(QFileInfo(QFileInfo(folder).absolutePath()).absolutePath(), QDir(QDir::tempPath()).absolutePath());
    }

    void preparesOnlyAPrivateRunFolder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        // Only a part of the expected message; it is looked at only in rows where the folder is
        // refused.
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing: created") << "none" << true << QString();
        QTest::newRow("ours, not writable by others") << "ours-0755" << true << QString();
        QTest::newRow("run folder of another user") << "run-foreign" << false << "appartiene a un altro utente";
        QTest::newRow("parent of another user") << "parent-foreign" << false << "appartiene a un altro utente";
        QTest::newRow("run folder writable by all") << "run-0777" << false << "scrivibile da altri";
        QTest::newRow("parent writable by the group") << "parent-0770" << false << "scrivibile da altri";
        QTest::newRow("run folder is a link") << "run-link" << false << "non è una cartella";
        QTest::newRow("parent is a file") << "parent-file" << false << "non è una cartella";
    }

    void preparesOnlyAPrivateRunFolder()
    {
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);

        QTemporaryDir tmp;
        const QString parent = tmp.filePath(QStringLiteral("DaziverOvaz-%1").arg(::geteuid()));
        const QString run = parent + QStringLiteral("/run");
        // Mode 0700 has no group or other bits for a usual umask to clear. Wider modes are set
        // afterwards with chmod, which ignores the umask, so each row gets exactly the mode it
        // names.
        const auto makePrivate = [&](const QString& path) { QVERIFY(::mkdir(QFile::encodeName(path), 0700) == 0); };
        // Must differ from the user running the test, or the "foreign" folder would be our own and
        // rightly accepted.
        const uid_t someoneElse = ::geteuid() == 65534 ? 65533 : 65534;

        if (setup == QLatin1String("ours-0755")) {
            makePrivate(parent);
            makePrivate(run);
            QVERIFY(::chmod(QFile::encodeName(run), 0755) == 0);
        } else if (setup == QLatin1String("run-foreign") || setup == QLatin1String("parent-foreign")) {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            makePrivate(parent);
            makePrivate(run);
            // Only one of the two folders changes hands, so each row shows that this level is
            // checked by itself.
            const QString target = setup == QLatin1String("run-foreign") ? run : parent;
            QVERIFY(::chown(QFile::encodeName(target), someoneElse, someoneElse) == 0);
        } else if (setup == QLatin1String("run-0777")) {
            makePrivate(parent);
            makePrivate(run);
            QVERIFY(::chmod(QFile::encodeName(run), 0777) == 0);
        } else if (setup == QLatin1String("parent-0770")) {
            // The run folder is deliberately not made here. Its mode stays 0 before and after,
            // which shows that a bad parent is refused before anything is created inside it.
            makePrivate(parent);
            QVERIFY(::chmod(QFile::encodeName(parent), 0770) == 0);
        } else if (setup == QLatin1String("run-link")) {
            makePrivate(parent);
            // The link leads to a private folder of our own, so following it would find nothing to
            // object to. Only a check of the entry itself can refuse this row.
            const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
            makePrivate(elsewhere);
            QVERIFY(QFile::link(elsewhere, run));
        } else if (setup == QLatin1String("parent-file")) {
            corvala::test::writeTestFile(tmp, QFileInfo(parent).fileName(), "x");
        }
        // Taken after the setup and just before the call, so that a refusal can be compared with
        // the state it found. In the "none" row both are 0.
        const mode_t parentBefore = modeOf(parent);
        const mode_t runBefore = modeOf(run);

        QString error;
        QCOMPARE(prepareRunFolder(run, &error), accepted);
        if (accepted) {
            QVERIFY(error.isEmpty());
            QVERIFY(QFileInfo(run).isDir());
            // Exact modes are required only for folders the call created itself. A folder that
            // already existed with 0755 has only to be accepted.
            if (setup == QLatin1String("none")) {
                QCOMPARE(modeOf(parent), mode_t(0700));
                QCOMPARE(modeOf(run), mode_t(0700));
            }
        } else {
            QVERIFY2(error.contains(reason), qPrintable(error));
            // The message has to name the place as well as the reason, so the user can tell which
            // folder to look at.
            QVERIFY2(error.contains(QDir::toNativeSeparators(tmp.path())), qPrintable(error));
            // Nothing was changed or created.
            QCOMPARE(modeOf(parent), parentBefore);
            QCOMPARE(modeOf(run), runBefore);
        }
    }

    void batchesEndAtLineBreaksWithoutSplittingCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("limit");
        // An index into the text, not a length: from 2 with a limit of 4, the batch ends at 6.
        QTest::addColumn<int>("end");
        QTest::newRow("all of a short text") << "abc\nde" << 0 << 100 << 6;
        // The limit of 8 covers indexes 0 to 7, and the last break in there is at 5, so the batch
        // ends after it at 6. The rest, "efgh", waits for the next batch.
        QTest::newRow("after the last break inside the limit") << "ab\ncd\nefgh" << 0 << 8 << 6;
        QTest::newRow("a break right at the limit") << "abc\ndef" << 0 << 4 << 4;
        QTest::newRow("no break: at the limit") << "abcdefgh" << 0 << 5 << 5;
        QTest::newRow("from an offset") << "abcdefgh\nij" << 2 << 4 << 6;
        // The pair takes up indexes 3 and 4, so an end at 4 would cut it in half; the end moves
        // back to 3. The CR LF row below moves back from 4 to 3 in the same way.
        QTest::newRow("not inside a surrogate pair") << QStringLiteral("abc\U0001F600de") << 0 << 4 << 3;
        QTest::newRow("not between CR and LF") << "abc\r\nde" << 0 << 4 << 3;
        // Moving back would give an empty batch here, and a caller looping over batches would
        // never finish. Going forward past the limit to 2 is the one case where a batch is longer
        // than asked.
        QTest::newRow("a pair longer than the limit still moves on") << QStringLiteral("\U0001F600x") << 0 << 1 << 2;
    }

    void batchesEndAtLineBreaksWithoutSplittingCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, limit);
        QFETCH(int, end);
        QCOMPARE(int(consoleBatchEnd(text, from, limit)), end);
    }

    void decodesEachChannelOnItsOwn()
    {
        QPlainTextEdit console;
        auto* writer = new RunConsoleWriter(&console);
        // "è" is C3 A8; its bytes come in two reads with the other channel
        // in between.
        writer->write(RunConsoleWriter::Channel::Output, "caff\xC3");
        // Leaves the first two of the three bytes of "€" waiting while the other channel still
        // waits for the rest of "è". With one shared decoder, "[" would follow C3 directly and
        // both characters would be lost.
        writer->write(RunConsoleWriter::Channel::Error, "[err \xE2\x82");
        writer->write(RunConsoleWriter::Channel::Output, "\xA8 ");
        writer->write(RunConsoleWriter::Channel::Error, "\xAC]");
        // Insertion happens later, from the event loop, so the comparison is repeated while events
        // are processed, until it holds or times out.
        QTRY_COMPARE(console.toPlainText(), QStringLiteral("caff[err è €]"));
    }

    void showsAnUnfinishedCharacterAtTheEndOfAStream()
    {
        QPlainTextEdit console;
        auto* writer = new RunConsoleWriter(&console);
        writer->write(RunConsoleWriter::Channel::Output, "ok\xE2\x82");
        // The two waiting bytes can't be completed any more and become one replacement character.
        // It has to come out before the next paragraph is queued, or it would appear after "fine".
        writer->endOfStreams();
        writer->appendParagraph(QStringLiteral("fine"));
        // The decoders start afresh: a lone continuation byte is an error too.
        writer->write(RunConsoleWriter::Channel::Output, "\xAC");
        QTRY_COMPARE(console.toPlainText(), QStringLiteral("ok\uFFFD\nfine\uFFFD"));
    }

    void breaksOverlongLines_data()
    {
        QTest::addColumn<QString>("text");
        // How many characters the line already holds in the pane before this text is added.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short line unchanged") << "abc\nde" << 0 << 4 << "abc\nde";
        // A break is put in only when another character follows a full line, so text of exactly
        // the maximum length gets none at its end.
        QTest::newRow("exactly the longest") << "abcd" << 0 << 4 << "abcd";
        QTest::newRow("one long line") << "abcdefghij" << 0 << 4 << "abcd\nefgh\nij";
        // With 3 of 4 places taken only "a" still fits; "bcde" fills the next line and "f" starts
        // another.
        QTest::newRow("the line already shown counts") << "abcdef" << 3 << 4 << "a\nbcde\nf";
        QTest::newRow("a line break starts afresh") << "ab\ncdefg" << 3 << 4 << "a\nb\ncdef\ng";
        // The pair counts as two, so it fills a line of 2 by itself.
        QTest::newRow("a surrogate pair stays whole") << QStringLiteral("ab\U0001F600c") << 0 << 2
                                                      << QStringLiteral("ab\n\U0001F600\nc");
        // The line is full after "abc" and CR counts as one more character. The break goes before
        // the CR, since one between CR and LF would tear a single line end apart.
        QTest::newRow("CR and LF stay together") << "abc\r\nd" << 0 << 3 << "abc\n\r\nd";
    }

    void breaksOverlongLines()
    {
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(int, maxLength);
        QFETCH(QString, shown);
        QCOMPARE(breakLongLines(text, column, maxLength), shown);
    }

    // Output without line breaks goes on in a new line of the pane once its
    // line is full, also when it comes in several pieces.
    void theConsoleShowsNoOverlongLine()
    {
        QPlainTextEdit console;
        auto* writer = new RunConsoleWriter(&console);
        writer->maxLineLength = 4;
        // The trailing break leaves an empty last line, so the output that follows starts at
        // column 0.
        writer->appendParagraph(QStringLiteral("x\n"));
        writer->write(RunConsoleWriter::Channel::Output, "abc");
        // Waits until "abc" is in the pane, so the next piece really meets a line of length 3.
        // From "defghi", "d" fills that line, "efgh" the next, and "i" is left over.
        QTRY_COMPARE(writer->pendingSize(), 0);
        writer->write(RunConsoleWriter::Channel::Output, "defghi");
        QTRY_COMPARE(console.toPlainText(), QStringLiteral("x\nabcd\nefgh\ni"));
    }

    void appendsParagraphsAsTheConsoleWould()
    {
        // The writer's paragraphs equal QPlainTextEdit::appendPlainText, in
        // the order they were queued among the output.
        QPlainTextEdit expected;
        expected.appendPlainText(QStringLiteral("Esecuzione di x...\n"));
        expected.insertPlainText(QStringLiteral("out 1\nout 2"));
        expected.appendPlainText(QStringLiteral("\n[processo terminato · codice 0]"));
        expected.appendPlainText(QStringLiteral("\n[esecuzione interrotta]"));

        QPlainTextEdit console;
        auto* writer = new RunConsoleWriter(&console);
        writer->appendParagraph(QStringLiteral("Esecuzione di x...\n"));
        writer->write(RunConsoleWriter::Channel::Output, "out 1\nout ");
        // Continues the unfinished line of the other channel, giving "out 2": both channels share
        // one queue and a change of channel adds no break.
        writer->write(RunConsoleWriter::Channel::Error, "2");
        writer->appendParagraph(QStringLiteral("\n[processo terminato · codice 0]"));
        writer->appendParagraph(QStringLiteral("\n[esecuzione interrotta]"));
        QTRY_COMPARE(console.toPlainText(), expected.toPlainText());
        // Plain text shows line separators inside a block and block ends alike as "\n", so equal
        // text alone would not prove an equal number of blocks.
        QCOMPARE(console.document()->blockCount(), expected.document()->blockCount());
    }

    // The pane keeps only the last part of the output: at most the line and
    // character limits, the notice of dropped output first, then the end of
    // the output from the start of a line, no character split.
    void keepsOnlyTheLastPartOfTheOutput_data()
    {
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("maxCharacters");
        QTest::addColumn<QString>("line");      // each line: its number, then this
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("oneByOne");     // each read inserted before the next comes
        QTest::addColumn<bool>("dropped");
        // The pane's lines: the output's, an empty one after its last line
        // break, and the closing paragraph.
        QTest::newRow("within the limits") << 20 << 1000 << "" << 10 << true << false;
        // 18 lines of output, the empty one and the closing paragraph make exactly 20, so nothing
        // may be dropped yet.
        QTest::newRow("exactly the line limit") << 20 << 1000 << "" << 18 << false << false;
        QTest::newRow("lines beyond, read by read") << 20 << 1000 << "" << 50 << true << true;
        QTest::newRow("lines beyond, in one read") << 20 << 1000 << "" << 50 << false << true;
        QTest::newRow("characters beyond, read by read") << 1000 << 300 << " abcdefghij" << 200 << true << true;
        QTest::newRow("queue beyond the limit") << 1000 << 300 << " abcdefghij" << 2000 << false << true;
        QTest::newRow("CR LF lines, queue beyond") << 1000 << 300 << " crlf\r" << 2000 << false << true;
        QTest::newRow("pairs, queue beyond") << 1000 << 301 << " \U0001F600\U0001F600" << 2000 << false << true;
        QTest::newRow("lines longer than the pane's") << 1000 << 300 << QString(5000, u'x') << 3 << false << true;
    }

    void keepsOnlyTheLastPartOfTheOutput()
    {
        QFETCH(int, maxLines);
        QFETCH(int, maxCharacters);
        QFETCH(QString, line);
        QFETCH(int, lines);
        QFETCH(bool, oneByOne);
        QFETCH(bool, dropped);
        const QString notice = RunConsoleWriter::droppedOutputNotice();
        QPlainTextEdit console;
        auto* writer = new RunConsoleWriter(&console);
        writer->maxLines = maxLines;
        // The pane's limit covers the notice as well. Adding its length and its line break leaves
        // the row's number for the output and the closing paragraph.
        writer->maxCharacters = maxCharacters + notice.size() + 1;
        writer->maxBatch = 64;
        writer->maxLineLength = 100;
        QString output;
        for (int i = 0; i < lines; ++i) {
            const QString text = QString::number(i) + line + QLatin1Char('\n');
            output += text;
            writer->write(RunConsoleWriter::Channel::Output, text.toUtf8());
            // Waiting for an empty queue makes the limits apply to text already in the pane.
            // Without the wait, all writes of this loop are queued before the event loop runs.
            if (oneByOne)
                QTRY_COMPARE(writer->pendingSize(), qsizetype(0));
        }
        writer->appendParagraph(QStringLiteral("[fine]"));
        QTRY_COMPARE(writer->pendingSize(), qsizetype(0));
        // The pane takes "\r\n" for one line break.
        output.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

        QTextDocument* document = console.document();
        QVERIFY(document->blockCount() <= maxLines);
        QVERIFY(document->characterCount() <= writer->maxCharacters);
        const QString shown = console.toPlainText();
        QVERIFY2(shown.endsWith(QStringLiteral("\n[fine]")), qPrintable(shown.right(100)));
        // Compared with the flag rather than just required, so a notice shown when nothing was
        // dropped fails too.
        QCOMPARE(document->firstBlock().text() == notice, dropped);
        QString kept = shown.chopped(int(QStringLiteral("\n[fine]").size()));
        if (dropped)
            kept = kept.mid(notice.size() + 1);
        // Long lines are shown broken: compare without the breaks put in.
        const bool broken = line.size() >= writer->maxLineLength;
        const QString tail = broken ? QString(kept).remove(QLatin1Char('\n')) : kept;
        const QString whole = broken ? QString(output).remove(QLatin1Char('\n')) : output;
        // What is kept must be an unbroken end of the output; a gap in the middle or a changed
        // order would fail here.
        QVERIFY2(whole.endsWith(tail), qPrintable(kept.left(100)));
        QVERIFY(!tail.isEmpty());
        if (dropped && !broken) {
            // From the start of a line, and not much less than the limit.
            QCOMPARE(output.at(output.size() - kept.size() - 1), QLatin1Char('\n'));
            const int longest = int(QString::number(lines).size() + line.size() + 1);
            // The closing "\n[fine]" is 7 characters and the document counts one more at its end:
            // 8. The notice, the empty line and the closing line make the 3. Two lines of slack
            // allow for cutting at a line start. For 200 lines with a limit of 300: longest is 3 +
            // 11 + 1 = 15, so at least 292 - 30 = 262 must remain.
            const int leastKept = qMin(maxCharacters - 8, (maxLines - 3) * longest) - 2 * longest;
            QVERIFY2(kept.size() >= leastKept, qPrintable(QString::number(kept.size())));
        } else if (!dropped) {
            QCOMPARE(kept, output);
        }
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QChar c = shown.at(i);
            // A high half must be followed at once by its low half, which the increment then
            // skips; a low half met by itself means a pair was cut.
            if (c.isHighSurrogate())
                QVERIFY(i + 1 < shown.size() && shown.at(++i).isLowSurrogate());
            else
                QVERIFY(!c.isLowSurrogate());
        }
    }

    void insertsOneBoundedBatchPerTurn()
    {
        QPlainTextEdit console;
        auto* writer = new RunConsoleWriter(&console);
        writer->maxBatch = 1000;
        QList<int> insertions;
        // Connected before the first write so that each change to the document is counted. The
        // third argument is the number of characters added.
        connect(console.document(), &QTextDocument::contentsChange, this,
                [&](int, int, int added) { insertions << added; });

        // 2000 reads of 5 characters: 10000 characters in 10 insertions,
        // never one per read.
        QString expected;
        for (int i = 0; i < 2000; ++i) {
            // The remainder keeps the number to one digit, so each line has exactly 5 characters.
            // 1000 is a multiple of 5, so each batch can end at a line break and still be full.
            const QByteArray line = QByteArray::number(i % 10) + "abc\n";
            writer->write(RunConsoleWriter::Channel::Output, line);
            expected += QString::fromLatin1(line);
        }
        // Writing only queues: until the event loop runs, nothing has reached the document, even
        // after far more than one batch.
        QVERIFY(console.document()->isEmpty());
        QTRY_COMPARE(writer->pendingSize(), qsizetype(0));
        QCOMPARE(console.toPlainText(), expected);
        QCOMPARE(insertions.size(), 10);
        for (int added : std::as_const(insertions))
            QVERIFY(added <= 1000);
    }
};

CORVALA_TEST_MAIN(TestRunPlans)
#include "tst_runplans.moc"
