// Running the current document through its compiler or interpreter.
#include "editorwindow/mainwindow.h"

#include "editorwindow/editorwindowlog.h"

#include "app/messageboxes.h"
#include "app/settingsstore.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/runconsole.h"
#include "editorwindow/runplans.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace editorwindow;

namespace {

// Dynamic properties of a run's process: the plan's second phase travels with
// it into the finished handler.
const char kCompilePhase[] = "compilePhase";
// Stored for each run, but read back only when a compile phase has succeeded, to start the built
// program in the same QProcess.
const char kRunProgram[] = "runProgram";
const char kRunArguments[] = "runArguments";
// Set once the user stopped the run or closed its console: a compile phase
// that ends then starts nothing more.
const char kRunAbandoned[] = "runAbandoned";

// A directory is refused even though its execute bit may be set. An empty path also gives false,
// so callers can pass a setting that was never stored.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The program runs in a process group of its own (see startRunProcess), so
// its children, a script's commands or the program that "go run" builds, are
// reached too. Until the child has made its group, only the child itself is.
void signalProgramGroup(QProcess* process, int signal)
{
    // The id is 0 while no child exists. It must not reach kill: a target of 0 addresses the
    // caller's own process group, which would signal the editor itself.
    const qint64 pid = process->processId();
    if (pid <= 0)
        return;
    // A negative target means a whole group: for pid 4200, kill(-4200) reaches each process in
    // group 4200. The call fails while that group does not exist, and the signal then goes to pid
    // 4200 alone.
    if (::kill(-static_cast<pid_t>(pid), signal) != 0)
        ::kill(static_cast<pid_t>(pid), signal);
}

// Relies on the writer being a direct child of the console, as runCurrentDocument creates it. A
// null console, left behind when a run's dialog closes, gives null, so callers must test the
// result.
RunConsoleWriter* consoleWriter(QPlainTextEdit* console)
{
    return console ? console->findChild<RunConsoleWriter*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Stores one setting and checks that it reached the settings file.
bool storeRunSetting(QWidget* parent, const QString& key, const QString& value)
{
    QSettings settings;
    // This changes only the cached settings; the sync that follows is what shows whether the value
    // could be written.
    settings.setValue(key, value);
    if (syncSettings(settings))
        return true;
    showMessageBox(parent, QMessageBox::Warning, QMainWindow::tr("Esegui"),
                   settingsNotSavedMessage(settings.fileName()));
    return false;
}

} // namespace

// Checks everything that can refuse a run, then builds the console dialog and starts the process.
// It returns without waiting for the program: output, the second phase of a compiled language and
// the end of the run are handled by the connections made here.
void MainWindow::runCurrentDocument(bool askArguments)
{
    // 1. The current document.
    QPointer<Editor> editor = currentEditor();
    const int index = tabs->currentIndex();
    if (!editor || index < 0)
        return;

    const auto refuseWithoutLanguage = [this] {
        showMessageBox(dialogParent(), QMessageBox::Information, tr("Esegui"),
                       tr("Seleziona un linguaggio di programmazione prima di eseguire."));
    };

    // 2. A language is needed to pick a plan.
    if (editor->languageIndex < 0) {
        refuseWithoutLanguage();
        return;
    }

    // 3. One program per window.
    if (runProcess && runProcess->state() != QProcess::NotRunning) {
        showMessageBox(dialogParent(), QMessageBox::Information, tr("Esegui"),
                       tr("Un programma è già in esecuzione. Interrompilo prima di avviarne un altro."));
        return;
    }

    // 4. The program runs from its file: write pending changes first.
    const bool unsaved = documentPath(index).isEmpty() || editor->document()->isModified()
                         || editor->encodingChanged;
    // A save that returns false ends the run, so an outdated file is not executed. A changed
    // encoding counts as unsaved even when the text is unmodified.
    if (unsaved && !saveDocument(index, false))
        return;
    // The save can run dialogs, and the tab may be closed meanwhile; the QPointer is null then.
    if (!editor)
        return;
    // Looked up again from the editor, because the index taken before the save may no longer be
    // its own.
    const int savedIndex = tabs->indexOf(editor);
    const QString filePath = documentPath(savedIndex);
    if (filePath.isEmpty())
        return;

    // 5. The save may have detected another language.
    if (editor->languageIndex < 0 || editor->languageIndex >= languages().size()) {
        refuseWithoutLanguage();
        return;
    }
    const QString language = languages().at(editor->languageIndex).name;

    // 6-7. The program's arguments: asked for, or the line accepted last.
    if (askArguments) {
        bool accepted = false;
        const QString line = QInputDialog::getText(this, tr("Argomenti del programma"),
                                                   tr("Argomenti da passare al programma:"), QLineEdit::Normal,
                                                   lastRunArguments, &accepted);
        // Cancelling gives up the run and keeps the earlier line; accepting an empty line clears
        // it.
        if (!accepted)
            return;
        lastRunArguments = line;
    }
    // Splits at spaces and honours double quotes: the line one "two three" gives two arguments,
    // one and two three. No shell takes part, so characters such as * and $ reach the program
    // unchanged.
    const QStringList args = QProcess::splitCommand(lastRunArguments);

    // 8. Documents that a browser shows.
    if (opensWithDefaultApplication(language)) {
        // The path is made absolute because a relative one would give a relative URL. No process
        // or console is created on this branch, and the program arguments are not used.
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()));
        statusBar()->showMessage(tr("Documento aperto nel browser"), 3000);
        return;
    }

    // 9-10. The plan.
    const QString runFolder = defaultRunFolder();
    QString runFolderProblem;
    // The result is only remembered here. A plan that does not compile can still run without this
    // folder, so a failure matters only once compileFirst is known.
    const bool runFolderReady = prepareRunFolder(runFolder, &runFolderProblem);
    const RunPaths paths = runPathsFor(filePath, runFolder, args);
    // The callback lets the plan look up tools by the same rule as this method: the stored path
    // first, then the search path.
    const Plan plan = runPlan(language, paths, [this](const QString& toolId, const QStringList& candidates) {
        return resolveRunTool(toolId, candidates);
    });
    if (plan.toolId.isEmpty()) {
        showMessageBox(dialogParent(), QMessageBox::Information, tr("Esegui"),
                       tr("L'esecuzione automatica non è ancora configurata per %1. Puoi selezionare manualmente "
                          "un eseguibile dal menu Esegui.")
                           .arg(language));
        return;
    }

    // 11-13. The tool: the language's own executable, else the plan's search.
    QString tool = QSettings().value(QStringLiteral("runner/languages/") + language).toString();
    // A stored executable that was since removed or lost its permission does not block the run;
    // the search falls back to the tool's own setting and then to the candidates.
    if (tool.isEmpty() || !isExecutableFile(tool))
        tool = resolveRunTool(plan.toolId, plan.candidates);
    if (tool.isEmpty()) {
        // An executable chosen in this dialog is stored for later; the current run ends here and
        // has to be started again.
        showMissingRunTool(plan.toolId, plan.displayName, plan.downloadUrl);
        return;
    }
    // Java needs a second tool besides the one just resolved: an empty runProgram means that the
    // plan has no runtime to start.
    if (language == QLatin1String("Java") && plan.runProgram.isEmpty()) {
        showMissingRunTool(QStringLiteral("java"), QStringLiteral("Java Runtime"), plan.downloadUrl);
        return;
    }

    // A compiled program is written to the run folder and started from there:
    // the folder must be this user's alone.
    if (plan.compileFirst && !runFolderReady) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("Esegui"), runFolderProblem);
        return;
    }

    // 14. The console and the process, a child of the console.
    auto* dialog = new QDialog(this);
    // Closing the console destroys the dialog with the process and writer it owns, hence the
    // guarded pointers in the handlers that belong to the window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Output esecuzione · %1").arg(QFileInfo(paths.source).fileName()));
    dialog->resize(820, 440);
    auto* layout = new QVBoxLayout(dialog);
    auto* console = new QPlainTextEdit(dialog);
    console->setObjectName(QStringLiteral("runOutputConsole"));
    console->setReadOnly(true);
    console->setLineWrapMode(QPlainTextEdit::NoWrap);
    console->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Output only grows: an undo history would keep a second copy of it.
    console->document()->setUndoRedoEnabled(false);
    layout->addWidget(console);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* stopButton = buttons->addButton(tr("Interrompi"), QDialogButtonBox::ActionRole);
    stopButton->setObjectName(QStringLiteral("runStopButton"));
    // No default button: Return pressed in the console must neither stop the
    // program nor close its output.
    for (QAbstractButton* button : buttons->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
    }
    layout->addWidget(buttons);
    // Must be a child of the console, since stopRunningProgram finds it again through
    // consoleWriter.
    auto* writer = new RunConsoleWriter(console);

    auto* process = new QProcess(dialog);
    process->setWorkingDirectory(paths.dir);
    // Keeps the two streams apart, so that each reaches the writer under its own channel.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child before the program is executed. It makes the child leader of a group whose
    // id equals its pid, the id that signalProgramGroup negates. The modifier stays set on the
    // QProcess, so the program started after a compile gets its own group too.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Stays set after the program ends, until its console closes or another run replaces it. A
    // non-null pointer therefore does not mean a running program; the state has to be tested as
    // well.
    runProcess = process;
    runConsole = console;

    // 15. Connections.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::close);
    const QPointer<QProcess> thisRun(process);
    connect(stopButton, &QPushButton::clicked, this, [this, thisRun] {
        // A console stops its own program, never a later run's.
        if (thisRun && runProcess == thisRun)
            stopRunningProgram();
        else
            statusBar()->showMessage(tr("Nessun programma in esecuzione"), 2500);
    });
    connect(dialog, &QDialog::finished, this, [this, thisRun] {
        if (!thisRun)
            return;
        // Set before the kill, because the wait below can deliver the finished signal: a compiler
        // that ended with code 0 just then would otherwise launch its program from a closing
        // console.
        thisRun->setProperty(kRunAbandoned, true);
        if (thisRun->state() != QProcess::NotRunning) {
            signalProgramGroup(thisRun, SIGKILL);
            thisRun->kill();
            // Waits at most a second for the end, so that the process is normally no longer
            // running when the dialog destroys it.
            thisRun->waitForFinished(1000);
        }
        // The console of an ended run can stay open beside a newer one; closing it must not clear
        // the newer run's pointers.
        if (runProcess == thisRun) {
            runProcess = nullptr;
            runConsole = nullptr;
        }
    });
    connect(process, &QProcess::readyReadStandardOutput, dialog, [process, writer] {
        writer->write(RunConsoleWriter::Channel::Output, process->readAllStandardOutput());
    });
    connect(process, &QProcess::readyReadStandardError, dialog, [process, writer] {
        writer->write(RunConsoleWriter::Channel::Error, process->readAllStandardError());
    });
    connect(process, &QProcess::errorOccurred, dialog, [this, process, writer] {
        qCWarning(lcEditorWindow) << "run:" << process->program() << process->errorString();
        writer->appendParagraph(QLatin1Char('\n') + tr("[errore di avvio del processo]"));
    });
    connect(process, &QProcess::finished, dialog,
            [this, process, writer, stopButton](int exitCode, QProcess::ExitStatus exitStatus) {
                // Reads what is still buffered first, so that the program's last output stands
                // above the closing line.
                writer->write(RunConsoleWriter::Channel::Output, process->readAllStandardOutput());
                writer->write(RunConsoleWriter::Channel::Error, process->readAllStandardError());
                writer->endOfStreams();
                // This handler serves both phases. A plan without a compile step comes through
                // once and ends here; a compiled one comes first with the flag set, then again
                // with it cleared.
                if (!process->property(kCompilePhase).toBool()) {
                    writer->appendParagraph(QLatin1Char('\n') + tr("[processo terminato · codice %1]").arg(exitCode));
                    stopButton->setEnabled(false);
                    return;
                }
                // Cleared before the second start, so that the next finish counts as the end of
                // the program.
                process->setProperty(kCompilePhase, false);
                // The exit code means something only after a normal exit, so a crashed compiler
                // counts as failed whatever its code.
                const bool compiled = exitStatus == QProcess::NormalExit && exitCode == 0;
                if (compiled && !process->property(kRunAbandoned).toBool()) {
                    writer->appendParagraph(QLatin1Char('\n') + tr("[compilazione completata · avvio programma]") + QLatin1Char('\n'));
                    // Reusing the object keeps its connections, working directory and Stop button
                    // valid for the second phase.
                    process->start(process->property(kRunProgram).toString(),
                                   process->property(kRunArguments).toStringList(), QIODevice::ReadWrite);
                    return;
                }
                if (!compiled)
                    writer->appendParagraph(QLatin1Char('\n') + tr("[compilazione fallita · codice %1]").arg(exitCode));
                // Reached when the compile failed or the run was abandoned. Abandoning a compile
                // that had succeeded adds no failure line.
                stopButton->setEnabled(false);
            });

    // 16-19. Start.
    process->setProperty(kCompilePhase, plan.compileFirst);
    // The properties are set before start, because the finished handler depends on them.
    process->setProperty(kRunProgram, plan.runProgram);
    process->setProperty(kRunArguments, plan.runArguments);
    console->appendPlainText((plan.compileFirst ? tr("Compilazione di %1...") : tr("Esecuzione di %1..."))
                                 .arg(paths.source)
                             + QLatin1Char('\n'));
    dialog->show();
    // With a compile step the tool is the compiler and runProgram waits for the second phase;
    // otherwise the tool itself runs with runArguments. A failed start is reported through
    // errorOccurred, not by this call.
    process->start(tool, plan.compileFirst ? plan.compileArguments : plan.runArguments, QIODevice::ReadWrite);
    statusBar()->showMessage(tr("Programma avviato"), 2500);
}

void MainWindow::stopRunningProgram()
{
    // Guarded because handlers run inside the wait below and the process could be gone when it
    // returns.
    const QPointer<QProcess> process = runProcess;
    if (!process || process->state() == QProcess::NotRunning) {
        statusBar()->showMessage(tr("Nessun programma in esecuzione"), 2500);
        return;
    }
    process->setProperty(kRunAbandoned, true);
    signalProgramGroup(process, SIGTERM);
    if (!process->waitForFinished(1200) && process) {
        signalProgramGroup(process, SIGKILL);
        process->kill();
    }
    // If the program ended during the wait, its exit line is already in the console and this one
    // follows it; after a SIGKILL this line comes first and the exit line later, once the event
    // loop reports the end.
    if (RunConsoleWriter* writer = consoleWriter(runConsole))
        writer->appendParagraph(QLatin1Char('\n') + tr("[esecuzione interrotta]"));
}

// Has to be called while the window's children still exist, since it works on the process owned by
// the console dialog. It sends SIGKILL at once, without the SIGTERM grace period of
// stopRunningProgram.
void MainWindow::endRunWithTheWindow()
{
    const QPointer<QProcess> process = runProcess;
    if (!process)
        return;
    // Its console is destroyed before it, and a process destroyed while
    // running reports its end: no handler may write to the console then.
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    if (process->state() != QProcess::NotRunning) {
        signalProgramGroup(process, SIGKILL);
        process->kill();
        process->waitForFinished(1000);
    }
    runProcess = nullptr;
    runConsole = nullptr;
}

// Returns the first usable executable, or an empty string when nothing is found, which callers
// treat as a missing tool.
QString MainWindow::resolveRunTool(const QString& toolId, const QStringList& candidates) const
{
    // Keyed by tool, so one choice serves each language whose plan names this toolId; the
    // runner/languages/ keys apply to a single language.
    const QString stored = QSettings().value(QStringLiteral("runner/tools/") + toolId).toString();
    if (!stored.isEmpty() && isExecutableFile(stored))
        return stored;
    // The order of the candidates is their preference: with python3 before python, python is tried
    // only if python3 is not found.
    for (const QString& candidate : candidates) {
        const QString found = QStandardPaths::findExecutable(candidate);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

void MainWindow::showMissingRunTool(const QString& toolId, const QString& displayName, const QUrl& downloadUrl)
{
    QMessageBox box(QMessageBox::Information, tr("Compilatore o interprete non trovato"),
                    tr("Corvala+ non ha trovato %1 nel sistema.").arg(displayName), QMessageBox::NoButton,
                    dialogParent());
    // Keeps the inserted display name from being interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(
        tr("Puoi aprire la pagina ufficiale per scaricarlo oppure selezionare un eseguibile già installato."));
    QPushButton* download = box.addButton(tr("Scarica %1").arg(displayName), QMessageBox::ActionRole);
    QPushButton* choose = box.addButton(tr("Seleziona eseguibile..."), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();

    // Cancel and Escape match neither button, so they change nothing.
    if (box.clickedButton() == download) {
        QDesktopServices::openUrl(downloadUrl);
    } else if (box.clickedButton() == choose) {
        // Stored as chosen; an unusable path is skipped when tools are resolved.
        const QString path = QFileDialog::getOpenFileName(dialogParent(), tr("Seleziona %1").arg(displayName));
        // An empty path means that the file dialog was cancelled, and the earlier setting stays.
        // storeRunSetting shows its own warning on failure, so its result is not needed here.
        if (!path.isEmpty())
            storeRunSetting(dialogParent(), QStringLiteral("runner/tools/") + toolId, path);
    }
}

void MainWindow::chooseRunTool()
{
    // Gives null when there is no current tab or when its page is not an Editor.
    auto* editor = dynamic_cast<Editor*>(tabs->currentWidget());
    if (!editor || editor->languageIndex < 0 || editor->languageIndex >= languages().size()) {
        showMessageBox(dialogParent(), QMessageBox::Information, tr("Esegui"),
                       tr("Seleziona prima il linguaggio del documento."));
        return;
    }
    const QString language = languages().at(editor->languageIndex).name;
    const QString path = QFileDialog::getOpenFileName(
        dialogParent(), tr("Seleziona compilatore o interprete per %1").arg(language));
    // Stored under the language's name, which runCurrentDocument consults before any tool setting.
    // The path is not checked here; one that is not executable is passed over at the next run.
    if (!path.isEmpty())
        storeRunSetting(dialogParent(), QStringLiteral("runner/languages/") + language, path);
}
