/*
 * Turns a language name and the paths of one run into the command lines that compile and run it.
 * runPathsFor() derives the paths, and runPlan() looks the language up in a constant table, fills
 * in the placeholders and orders the arguments by the row's shape; Java has a branch of its own.
 * Building a plan starts no process, and a language without a plan gives a default Plan. Compile
 * plans put their results in the run folder, so prepareRunFolder() has to succeed before such a
 * command starts; it is the one function here that changes the file system.
 */
#include "editorwindow/runplans.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace editorwindow {

namespace {

// How a plan's command line is made from the run's paths.
enum class Shape {
    // Rows of this shape leave `arguments` empty, and runPlan() would ignore any words put there.
    SourceThenArgs,   // interpreter: tool source args
    PrefixedSource,   // interpreter: tool <prefix...> source args
    DirThenArgs,      // interpreter: tool <prefix...> dir args
    Compiler,         // compile with the listed arguments, then run out args
};

// One row of the plan table. In the argument lists "$source" and "$out"
// stand for the run's paths; "-of=$out" and the like join a flag to a path in
// one argument.
struct PlanRow
{
    // Compared whole and with case, so "C" does not match "C++".
    const char* languages;   // one name, or several separated by "|"
    const char* toolId;
    const char* displayName;
    const char* candidates;  // separated by blanks
    const char* url;
    Shape shape;
    // A single argument cannot contain a blank here, because words() splits at each one. Blanks in
    // a path do no harm, since the path is put in after the split.
    const char* arguments;   // prefix or compile arguments, separated by blanks
};

// The first row that holds a name wins, and the row order is also the order of runPlanLanguages().
// A row named "Java" would never be reached through runPlan(), which handles that name before it
// searches the table.
const PlanRow kPlans[] = {
    // Interpreters.
    {"Python", "python", "Python", "python3 python", "https://www.python.org/downloads/", Shape::SourceThenArgs, ""},
    {"JavaScript", "node", "Node.js", "node", "https://nodejs.org/en/download", Shape::SourceThenArgs, ""},
    {"TypeScript", "ts-node", "ts-node", "ts-node tsx", "https://typestrong.org/ts-node/docs/installation",
     Shape::SourceThenArgs, ""},
    {"Ruby", "ruby", "Ruby", "ruby", "https://www.ruby-lang.org/en/downloads/", Shape::SourceThenArgs, ""},
    {"PHP", "php", "PHP", "php", "https://www.php.net/downloads", Shape::SourceThenArgs, ""},
    {"Perl", "perl", "Perl", "perl", "https://www.perl.org/get.html", Shape::SourceThenArgs, ""},
    {"Lua", "lua", "Lua", "lua lua5.4 lua5.3", "https://www.lua.org/download.html", Shape::SourceThenArgs, ""},
    {"R", "rscript", "R", "Rscript", "https://cran.r-project.org/", Shape::SourceThenArgs, ""},
    {"Julia", "julia", "Julia", "julia", "https://julialang.org/downloads/", Shape::SourceThenArgs, ""},
    {"Dart", "dart", "Dart SDK", "dart", "https://dart.dev/get-dart", Shape::SourceThenArgs, ""},
    {"Swift", "swift", "Swift", "swift", "https://www.swift.org/install/", Shape::SourceThenArgs, ""},
    {"Bash", "bash", "Bash", "bash", "https://www.gnu.org/software/bash/", Shape::SourceThenArgs, ""},
    {"Shell", "sh", "Shell POSIX", "sh", "https://www.gnu.org/software/bash/", Shape::SourceThenArgs, ""},
    {"Zsh", "zsh", "Zsh", "zsh", "https://www.zsh.org/", Shape::SourceThenArgs, ""},
    {"Fish", "fish", "Fish", "fish", "https://fishshell.com/", Shape::SourceThenArgs, ""},
    {"PowerShell", "pwsh", "PowerShell", "pwsh powershell",
     "https://learn.microsoft.com/powershell/scripting/install/installing-powershell", Shape::SourceThenArgs, ""},
    {"Tcl", "tclsh", "Tcl", "tclsh", "https://www.tcl-lang.org/software/tcltk/", Shape::SourceThenArgs, ""},
    {"Groovy", "groovy", "Groovy", "groovy", "https://groovy.apache.org/download.html", Shape::SourceThenArgs, ""},
    {"Haskell", "runhaskell", "GHC", "runhaskell runghc", "https://www.haskell.org/downloads/",
     Shape::SourceThenArgs, ""},
    {"Elixir", "elixir", "Elixir", "elixir", "https://elixir-lang.org/install.html", Shape::SourceThenArgs, ""},
    {"Clojure", "clojure", "Clojure", "clojure", "https://clojure.org/guides/install_clojure",
     Shape::SourceThenArgs, ""},
    {"F#", "dotnet", ".NET SDK", "dotnet", "https://dotnet.microsoft.com/download", Shape::PrefixedSource, "fsi"},
    {"Scala", "scala", "Scala", "scala", "https://www.scala-lang.org/download/", Shape::SourceThenArgs, ""},
    {"CoffeeScript", "coffee", "CoffeeScript", "coffee", "https://coffeescript.org/#installation",
     Shape::SourceThenArgs, ""},
    {"Lisp", "sbcl", "SBCL", "sbcl", "https://www.sbcl.org/platform-table.html", Shape::PrefixedSource, "--script"},
    {"Scheme", "guile", "GNU Guile", "guile", "https://www.gnu.org/software/guile/download/",
     Shape::PrefixedSource, "-s"},
    {"Octave", "octave", "GNU Octave", "octave", "https://octave.org/download", Shape::PrefixedSource, "-qf"},
    {"Prolog", "swipl", "SWI-Prolog", "swipl", "https://www.swi-prolog.org/download/stable",
     Shape::PrefixedSource, "-s"},
    {"Forth", "gforth", "Gforth", "gforth", "https://gforth.org/", Shape::SourceThenArgs, ""},
    {"Raku", "raku", "Raku", "raku", "https://rakudo.org/downloads", Shape::SourceThenArgs, ""},
    {"Escript", "escript", "Erlang/OTP", "escript", "https://www.erlang.org/downloads", Shape::SourceThenArgs, ""},
    // The file is the program: without "-f" awk would take its path for program text.
    {"AWK", "awk", "AWK", "awk gawk", "https://www.gnu.org/software/gawk/", Shape::PrefixedSource, "-f"},
    {"Go", "go", "Go", "go", "https://go.dev/dl/", Shape::PrefixedSource, "run"},
    {"Makefile", "make", "Make", "make gmake", "https://www.gnu.org/software/make/", Shape::PrefixedSource, "-f"},
    {"CMake", "cmake", "CMake", "cmake", "https://cmake.org/download/", Shape::PrefixedSource, "-P"},
    {"Arduino Files", "arduino-cli", "Arduino CLI", "arduino-cli",
     "https://arduino.github.io/arduino-cli/latest/installation/", Shape::DirThenArgs, "compile"},
    // Compilers: the program is built at $out, then run with the user's arguments.
    {"C", "c", "Clang/GCC", "clang gcc", "https://gcc.gnu.org/install/binaries.html", Shape::Compiler,
     "$source -o $out"},
    {"C++", "cpp", "Clang++/G++", "clang++ g++", "https://gcc.gnu.org/install/binaries.html", Shape::Compiler,
     "$source -std=c++17 -o $out"},
    {"Ada", "ada", "GNAT", "gnatmake", "https://www.gnu.org/software/gnat/", Shape::Compiler, "$source -o $out"},
    {"Fortran|Fortran fixed form", "fortran", "GFortran", "gfortran", "https://gcc.gnu.org/wiki/GFortranBinaries",
     Shape::Compiler, "$source -o $out"},
    {"D", "d", "LDC/DMD", "ldc2 dmd", "https://dlang.org/download.html", Shape::Compiler, "$source -of=$out"},
    {"COBOL", "cobol", "GnuCOBOL", "cobc", "https://gnucobol.sourceforge.io/", Shape::Compiler,
     "-x $source -o $out"},
    {"Pascal", "pascal", "Free Pascal", "fpc", "https://www.freepascal.org/download.html", Shape::Compiler,
     "-o$out $source"},
    {"Nim", "nim", "Nim", "nim", "https://nim-lang.org/install.html", Shape::Compiler, "c -o:$out $source"},
    {"Crystal", "crystal", "Crystal", "crystal", "https://crystal-lang.org/install/", Shape::Compiler,
     "build $source -o $out"},
    {"Rust", "rust", "Rust", "rustc", "https://www.rust-lang.org/tools/install", Shape::Compiler,
     "$source -o $out"},
    {"Zig", "zig", "Zig", "zig", "https://ziglang.org/download/", Shape::Compiler,
     "build-exe $source -femit-bin=$out"},
};

// The "Java" plan is set field by field: javac builds class files into the
// run folder, the runtime "java" runs the class named after the file.
const char kJavaUrl[] = "https://jdk.java.net/";

QStringList words(const char* text)
{
    // Skipping empty parts makes an empty text give an empty list. Without it the list would hold
    // one empty string, which would reach the tool as an argument.
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// One argument of the table with its placeholder, if any, replaced by a path.
// The path goes in whole and is not scanned again, so neither a blank nor a
// "$" inside it changes the command line.
QString expand(const QString& argument, const RunPaths& paths)
{
    const std::pair<QLatin1String, const QString*> placeholders[] = {
        {QLatin1String("$source"), &paths.source},
        {QLatin1String("$out"), &paths.out},
    };
    for (const auto& [key, value] : placeholders) {
        const qsizetype at = argument.indexOf(key);
        // Returns at the first placeholder found, so an argument can hold only one. With the
        // output path "/tmp/r/my app", "-of=$out" becomes the single argument "-of=/tmp/r/my app".
        if (at >= 0)
            return argument.left(at) + *value + argument.mid(at + key.size());
    }
    return argument;
}

// The result points into the constant table, so it stays valid and nobody frees it; it is null
// when no row has the name. "Fortran" and "Fortran fixed form" lead to the same row.
const PlanRow* findRow(const QString& language)
{
    for (const PlanRow& row : kPlans) {
        const QStringList names = QString::fromUtf8(row.languages).split(QLatin1Char('|'));
        if (names.contains(language))
            return &row;
    }
    return nullptr;
}

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

// Creates one level of the run folder owner-only when it is missing, then
// checks what is there without following a link.
bool ensurePrivateFolder(const QString& path, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // mkdir() makes one level only, so the folder above must already exist. EEXIST is not a
    // failure yet: it is also reported for a plain file or a link, and the checks below decide
    // whether what is there can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        *error = Texts::tr("Impossibile creare la cartella di esecuzione %1: %2")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info;
    // lstat() describes a link itself, not its target, so a link to a folder is refused here as
    // well.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = Texts::tr("La cartella di esecuzione %1 non è una cartella.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The effective user is compared, the same id that defaultRunFolder() puts in the folder's
    // name.
    if (info.st_uid != ::geteuid()) {
        *error = Texts::tr("La cartella di esecuzione %1 appartiene a un altro utente.")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Only write permission for the group or others is refused: 0755 passes, 0775 does not. The
    // mode of an existing folder is left as it is.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = Texts::tr("La cartella di esecuzione %1 è scrivibile da altri utenti.")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace

RunPaths runPathsFor(const QString& filePath, const QString& runFolder, const QStringList& args)
{
    const QFileInfo info(filePath);
    RunPaths paths;
    paths.source = info.absoluteFilePath();
    paths.dir = info.absolutePath();
    // Only the last suffix goes: "/src/app.test.c" gives the name "app.test" and the folder
    // "/src", and with the run folder "/tmp/r" the output path is "/tmp/r/app.test". A relative
    // file path is resolved against the current directory.
    paths.name = info.completeBaseName();
    paths.runFolder = runFolder;
    paths.out = QDir(runFolder).filePath(paths.name);
    paths.args = args;
    return paths;
}

Plan runPlan(const QString& language, const RunPaths& paths, const RunToolResolver& resolveTool)
{
    Plan plan;
    // Java does not fit the Compiler shape: what it builds is not a program that can be started by
    // its path, so the run phase needs a second tool, the runtime.
    if (language == QLatin1String("Java")) {
        plan.toolId = QStringLiteral("javac");
        plan.displayName = QStringLiteral("JDK");
        plan.candidates = QStringList{QStringLiteral("javac")};
        plan.downloadUrl = QUrl(QString::fromLatin1(kJavaUrl));
        plan.compileFirst = true;
        // The folder given to "-d" must be the one given to "-cp" below, or the runtime would not
        // find the classes. "/src/Main.java" with the run folder "/tmp/r" is compiled with "-d
        // /tmp/r /src/Main.java" and run with "-cp /tmp/r Main".
        plan.compileArguments = QStringList{QStringLiteral("-d"), paths.runFolder, paths.source};
        // Calling an empty std::function throws, so without a resolver the run program is left
        // empty. It is also empty when the resolver finds no runtime, so test it before starting
        // the run phase.
        plan.runProgram = resolveTool ? resolveTool(QStringLiteral("java"), QStringList{QStringLiteral("java")})
                                      : QString();
        plan.runArguments = QStringList{QStringLiteral("-cp"), paths.runFolder, paths.name} + paths.args;
        return plan;
    }

    const PlanRow* row = findRow(language);
    if (!row)
        return plan;
    plan.toolId = QString::fromUtf8(row->toolId);
    plan.displayName = QString::fromUtf8(row->displayName);
    plan.candidates = words(row->candidates);
    plan.downloadUrl = QUrl(QString::fromUtf8(row->url));
    // Each word of the table stays one argument after its placeholder is filled in. The list is a
    // prefix for the interpreter shapes and the whole compile command for the Compiler shape.
    QStringList listed;
    for (const QString& word : words(row->arguments))
        listed << expand(word, paths);

    // The three interpreter shapes leave runProgram empty and compileFirst false: their run
    // arguments are meant for the tool named by toolId itself. A new Shape needs a case here,
    // otherwise its plan would come back without any arguments.
    switch (row->shape) {
    case Shape::SourceThenArgs:
        plan.runArguments = QStringList{paths.source} + paths.args;
        break;
    case Shape::PrefixedSource:
        // For AWK, the file "/src/a.awk" and the user argument "x" give "-f /src/a.awk x". The
        // prefix must stay directly before the source, since flags such as "-f" take the next
        // argument as their file.
        plan.runArguments = listed + QStringList{paths.source} + paths.args;
        break;
    case Shape::DirThenArgs:
        // The tool gets the folder that holds the document, not the document: a file in
        // "/src/blink" gives "compile /src/blink", followed by the user's arguments.
        plan.runArguments = listed + QStringList{paths.dir} + paths.args;
        break;
    case Shape::Compiler:
        plan.compileFirst = true;
        // The user's arguments are kept out of the compile command and go to the built program
        // only. For C, "/src/app.c" with the run folder "/tmp/r" is compiled with "/src/app.c -o
        // /tmp/r/app", and then "/tmp/r/app" is run.
        plan.compileArguments = listed;
        plan.runProgram = paths.out;
        plan.runArguments = paths.args;
        break;
    }
    return plan;
}

QStringList runPlanLanguages()
{
    QStringList names;
    for (const PlanRow& row : kPlans)
        names << QString::fromUtf8(row.languages).split(QLatin1Char('|'));
    // Java has no row in the table, so it is added by hand and comes last. This has to stay in
    // step with the branch in runPlan().
    names << QStringLiteral("Java");
    return names;
}

bool opensWithDefaultApplication(const QString& language)
{
    // None of these names has a row in the table, so runPlan() would give them an empty plan. The
    // comparison is exact, as in findRow().
    return language == QLatin1String("HTML") || language == QLatin1String("SVG")
           || language == QLatin1String("XML");
}

QString defaultRunFolder()
{
    // QDir::tempPath() is empty when TMPDIR names a missing folder.
    const QString temporary = QDir::tempPath();
    // The user id keeps users who share one temporary folder apart; for id 1000 the path ends in
    // "-1000/run". The two levels match what prepareRunFolder() creates: the run folder and its
    // parent, nothing above them.
    return QDir(temporary.isEmpty() ? QStringLiteral("/tmp") : temporary)
        .filePath(QStringLiteral("DaziverOvaz-%1/run").arg(static_cast<qulonglong>(::geteuid())));
}

bool prepareRunFolder(const QString& runFolder, QString* error)
{
    QString reason;
    // The path must not end in a slash, or absolutePath() would return the run folder itself
    // instead of its parent.
    const QString parent = QFileInfo(runFolder).absolutePath();
    // The parent comes first because the run folder is created inside it, and because whoever can
    // write to the parent could replace the run folder. When the parent is refused, the second
    // call is skipped, so nothing is created in it and `reason` tells of the first failure.
    const bool ok = ensurePrivateFolder(parent, &reason) && ensurePrivateFolder(runFolder, &reason);
    // `error` may be null, and it is left untouched on success.
    if (!ok && error)
        *error = reason;
    return ok;
}

} // namespace editorwindow
