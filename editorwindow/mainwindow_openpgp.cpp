// OpenPGP encryption, decryption and keys through the gpg program.
#include "editorwindow/mainwindow.h"

#include "editorwindow/editorwindowlog.h"

#include "app/messageboxes.h"
#include "app/settingsstore.h"
#include "editing/editor.h"
#include "editorwindow/documentfiles.h"
#include "editorwindow/gpgcolons.h"
#include "editorwindow/openpgp_p.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace editorwindow {

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    // Provides a static tr() that looks texts up under MainWindow, so free functions such as
    // runGpg share the translations of the window's own methods.
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

// Both tests are needed: a folder that may be entered also counts as executable, and only isFile
// rules it out.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// Tries the stored choice, then gpg and gpg2 on the PATH, then the caller's fallback paths and
// last a gpg beside the application. The first hit wins, and an empty string means none was found,
// which callers must test for.
QString gpgExecutablePath(const QStringList& fallbackPaths)
{
    const QString stored = QSettings().value(QStringLiteral("openpgp/gpgExecutable")).toString();
    // A stored path whose file has been removed or is no longer executable is passed over, and the
    // search goes on as if nothing were stored.
    if (!stored.isEmpty() && isExecutableFile(stored))
        return stored;
    for (const char* name : {"gpg", "gpg2"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    QStringList fixed = fallbackPaths;
    fixed << QCoreApplication::applicationDirPath() + QStringLiteral("/gpg");
    for (const QString& path : std::as_const(fixed)) {
        if (isExecutableFile(path))
            return path;
    }
    return QString();
}

// Runs gpg to its end and returns its output, error text and exit code. It blocks the caller but
// spins a local event loop, so the window repaints and the user can cancel. Other events run
// meanwhile too, and a tab may close during the call: callers keep the editor in a QPointer and
// test it again afterwards.
GpgResult runGpg(QWidget* parent, const QString& program, const QStringList& arguments, const QByteArray& input,
                 const QString& label, int timeoutMs)
{
    // Marks the top-level window while gpg runs. The destructor removes the mark on every return
    // path, and the QPointer covers a window destroyed while the event loop was running.
    struct WindowMark
    {
        QPointer<QWidget> window;
        explicit WindowMark(QWidget* w) : window(w)
        {
            if (window)
                window->setProperty(kGpgRunningProperty, true);
        }
        ~WindowMark()
        {
            if (window)
                window->setProperty(kGpgRunningProperty, QVariant());
        }
    } mark(parent ? parent->window() : nullptr);

    GpgResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Keeps gpg's messages out of standard output, which callers use as document text or as a key
    // listing.
    process.setProcessChannelMode(QProcess::SeparateChannels);

    // Minimum and maximum are both 0, which shows a busy indicator, since gpg's progress is not
    // known.
    QProgressDialog progress(label, Texts::tr("Annulla"), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("OpenPGP"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    // Automatic reset acts when the value reaches the maximum, which is 0 here. Switched off, the
    // dialog stays until it is cancelled or close is called below.
    progress.setAutoReset(false);
    progress.setMinimumDuration(400);
    // Starts the 400 ms count; without a value the dialog waits its default 4 s.
    progress.setValue(0);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // Records that a signal has already arrived. quit has no effect on a loop that is not yet
    // running, so the flag is what keeps exec from being entered too late.
    bool ended = false;
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // A process that fails to start emits this signal and not finished, so both have to end the
    // wait.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&] {
        ended = true;
        loop.quit();
    });
    // Cancelling only sets the flag and kills the process; the loop then ends through the
    // process's own signals. The connection is kept so that it can be cut before the dialog
    // closes.
    const QMetaObject::Connection cancel = QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        result.canceled = true;
        process.kill();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Set before the kill and kept afterwards: gpg's own error text is read only when
        // errorText is still empty.
        result.errorText = Texts::tr("L'operazione OpenPGP ha superato il tempo massimo.");
        process.kill();
    });

    process.start(QIODevice::ReadWrite);
    // Waits up to 4 seconds for the start. On failure nothing has been written to gpg, and the
    // caller gets the reason in errorText.
    if (!process.waitForStarted(4000)) {
        QObject::disconnect(cancel);
        result.errorText = process.errorString();
        qCWarning(lcEditorWindow) << "gpg did not start:" << program << result.errorText;
        // A process still starting after the wait is killed and given a second to end, so that it
        // is not left running when QProcess is destroyed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        return result;
    }

    process.write(input);
    // The channel closes once the pending input has been written, and gpg then sees the end of its
    // input. With empty input it sees the end at once and does not wait for more.
    process.closeWriteChannel();
    // The time allowed counts from here, so the wait for the start is not part of it.
    timer.start(timeoutMs);
    // A process that has already ended quit the loop before it ran: do not
    // wait for the time-out then.
    if (!ended && process.state() != QProcess::NotRunning)
        loop.exec();
    // An error signal can end the loop before the process has gone, so it gets up to a second to
    // finish before its output and exit code are read.
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(1000);
    timer.stop();
    // Closing a QProgressDialog emits canceled. Were the connection still in place, close below
    // would mark a finished run as cancelled.
    QObject::disconnect(cancel);
    progress.close();

    result.output = process.readAllStandardOutput();
    if (result.errorText.isEmpty())
        result.errorText = QString::fromUtf8(process.readAllStandardError()).trimmed();
    result.exitCode = process.exitCode();
    // A killed or crashed process could report code 0, which callers would take for success. It
    // becomes -1 instead.
    if (process.exitStatus() == QProcess::CrashExit && result.exitCode == 0)
        result.exitCode = -1;
    // The full argument list goes to the log, so passwords must be passed through input and not as
    // arguments. A cancelled run is not logged, and long error texts are cut to their last 4096
    // characters.
    if (result.exitCode != 0 && !result.canceled)
        qCWarning(lcEditorWindow).noquote() << "gpg" << arguments.join(QLatin1Char(' ')) << "ended with code"
                                            << result.exitCode << "\n" << result.errorText.right(4096);
    return result;
}

// Picks the folder for temporary documents: the user's runtime folder if it passes the checks
// below, otherwise the general temporary folder.
QString openPgpTemporaryFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat info;
        const QByteArray native = QFile::encodeName(runtime);
        // lstat does not follow a link, so a symbolic link is refused, as is a folder of another
        // user. No permission may be granted to group or others: mode 0700 passes, while 0750 has
        // group bits set and falls through to the temporary folder.
        if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
            return runtime;
    }
    // QDir::tempPath() is empty when TMPDIR names a missing folder.
    const QString temporary = QDir::tempPath();
    return temporary.isEmpty() ? QStringLiteral("/tmp") : temporary;
}

// Hands the content to gpg in a temporary file, which leaves standard input free for a password.
// Decryption with a typed password depends on this.
GpgResult runGpgWithInputFile(QWidget* parent, const QString& program, QStringList arguments,
                              const QByteArray& fileContent, const QString& label, const QByteArray& input,
                              int timeoutMs)
{
    QTemporaryFile file(openPgpTemporaryFolder() + QStringLiteral("/corvala-openpgp-XXXXXX"));
    file.setAutoRemove(true);
    // The steps stop at the first failure, and access is limited to the owner before any content
    // is written. A short write counts as failure, and flush is needed because gpg reads the file
    // by name while it is still open here.
    const bool prepared = file.open()
                          && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                          && file.write(fileContent) == fileContent.size() && file.flush();
    if (!prepared) {
        GpgResult failure;
        failure.errorText =
            Texts::tr("Impossibile preparare il documento temporaneo per GnuPG: %1").arg(file.errorString());
        return failure;
    }
    // The file name goes last, so the caller's arguments must end where gpg expects its input
    // file. The list was taken by value, so the caller's own copy does not change.
    arguments << file.fileName();
    GpgResult result = runGpg(parent, program, arguments, input, label, timeoutMs);
    // The file itself is removed when the object goes out of scope, which is after gpg has ended.
    file.close();
    return result;
}

// Judges by gpg's error text whether it failed for want of a password prompt. The match ignores
// case and accepts any one of the words: "Inappropriate ioctl for device" matches through "ioctl".
// The last entry is Italian because gpg translates its messages.
bool gpgNeedsTypedPassword(const QString& errorText)
{
    for (const char* word : {"ioctl", "pinentry", "passphrase", "decifratura della chiave pubblica fallita"}) {
        if (errorText.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace editorwindow

using namespace editorwindow;

namespace {

// Serves both directions: an encryption result must begin with it, and a document must begin with
// it, after leading blanks, to be decrypted.
const char kArmorHeader[] = "-----BEGIN PGP MESSAGE-----";

// Public key files are a few KiB; anything past this is not one.
constexpr qint64 kMaxKeyFileBytes = 16 * 1024 * 1024;

// The document's text as gpg should see it: lines ended by "\n", with
// no-break spaces and line separators kept as they are.
QString documentText(const QTextDocument* document)
{
    return documentFileText(document, LineEnding::Lf);
}

// Replaces the editor's text with gpg's result, which the user still has to
// save.
void replaceDocumentText(Editor* editor, const QByteArray& output)
{
    // The output is read as UTF-8, and bytes that do not form valid UTF-8 become replacement
    // characters.
    editor->setPlainText(QString::fromUtf8(output));
    // Has to follow setPlainText, which leaves the document marked as unmodified.
    editor->document()->setModified(true);
}

// Overwrites a password copy before it is released.
void wipe(QByteArray& bytes)
{
    // clear alone would release the memory with its content intact. The array should be the sole
    // holder of its data: on shared data, fill would detach and overwrite a new copy instead.
    bytes.fill('\0');
    bytes.clear();
}

// The same for text, used on the typed password once its UTF-8 form has been made.
void wipe(QString& text)
{
    text.fill(QChar(0));
    text.clear();
}

} // namespace

// Stores the chosen program only after it has been run and has identified itself.
// gpgExecutablePath reads the setting on each call, so the choice applies from the next command
// on.
void MainWindow::selectGpgExecutable()
{
    const QString current = gpgExecutablePath(gpgFallbackPaths);
    const QString path = QFileDialog::getOpenFileName(dialogParent(), tr("Seleziona GnuPG"),
                                                      current.isEmpty() ? QDir::homePath() : current,
                                                      tr("Tutti i file (*)"));
    if (path.isEmpty())
        return;

    QProcess check;
    check.start(path, {QStringLiteral("--version")});
    // These waits block without an event loop, for at most 3 seconds to start and 5 to finish. The
    // second is skipped if the first fails.
    bool valid = check.waitForStarted(3000) && check.waitForFinished(5000);
    // The exit code has a meaning only after a normal end, so it is tested last. The output must
    // begin with "gpg", which turns away other programs that also accept --version.
    valid = valid && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0
            && check.readAllStandardOutput().startsWith("gpg");
    // A program that did not answer in time is still running and is stopped before the message box
    // opens.
    if (check.state() != QProcess::NotRunning) {
        check.kill();
        check.waitForFinished(1000);
    }
    if (!valid) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("OpenPGP"),
                       tr("Il file selezionato non è un eseguibile GnuPG valido."));
        return;
    }

    QSettings settings;
    settings.setValue(QStringLiteral("openpgp/gpgExecutable"), path);
    // The success message is shown only if the setting could be stored; otherwise the user learns
    // which settings file failed.
    if (!syncSettings(settings)) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("OpenPGP"),
                       settingsNotSavedMessage(settings.fileName()));
        return;
    }
    statusBar()->showMessage(tr("GnuPG configurato: %1").arg(path), 5000);
}

void MainWindow::encryptCurrentDocument()
{
    // The result goes to the document the command started from, whatever
    // tab is current when gpg is done.
    const QPointer<Editor> editor = currentEditor();
    // A second pass happens only after a key was created or imported, and it repeats all checks
    // and lists the keys again. Every other path returns.
    for (;;) {
        // Tested on each pass, because the tab may have been closed while a dialog or gpg was
        // running.
        if (!editor) {
            statusBar()->showMessage(tr("Apri un documento da crittografare."), 4000);
            return;
        }
        if (editor->isReadOnly()) {
            showMessageBox(dialogParent(), QMessageBox::Information, tr("OpenPGP"),
                           tr("Disattiva la sola lettura della scheda prima di crittografare il documento."));
            return;
        }
        const QString gpg = gpgExecutablePath(gpgFallbackPaths);
        if (gpg.isEmpty()) {
            showMessageBox(dialogParent(), QMessageBox::Warning, tr("GnuPG non trovato"),
                           tr("Installa GnuPG (Gpg4win su Windows, GnuPG su Linux o GPG Suite/Homebrew su macOS), "
                              "oppure scegli l'eseguibile da Strumenti → OpenPGP."));
            return;
        }

        // Asks for the colon-separated listing, which is meant for programs, and --batch keeps gpg
        // from asking questions that nobody could answer here.
        const GpgResult listing =
            runGpg(this, gpg, {QStringLiteral("--batch"), QStringLiteral("--with-colons"), QStringLiteral("--list-keys")},
                   QByteArray(), tr("Caricamento chiavi pubbliche..."), gpgTimeoutMs);
        if (listing.canceled)
            return;
        if (listing.exitCode != 0) {
            showMessageBox(dialogParent(), QMessageBox::Critical, tr("OpenPGP"),
                           tr("Impossibile leggere le chiavi pubbliche.\n\n%1").arg(listing.errorText));
            return;
        }
        const QList<PublicKey> keys = parseGpgPublicKeys(listing.output);

        if (keys.isEmpty()) {
            QMessageBox box(QMessageBox::Information, tr("Nessuna chiave pubblica"),
                            tr("Il portachiavi OpenPGP è vuoto. Crea una coppia di chiavi oppure importa la chiave "
                               "pubblica del destinatario."),
                            QMessageBox::NoButton, dialogParent());
            QPushButton* create = box.addButton(tr("Crea chiave"), QMessageBox::AcceptRole);
            QPushButton* import = box.addButton(tr("Importa chiave"), QMessageBox::ActionRole);
            box.addButton(QMessageBox::Cancel);
            box.exec();
            // Stays false if the user cancels or if creating or importing fails, and the command
            // then ends without a further message.
            bool keyAdded = false;
            if (box.clickedButton() == create)
                keyAdded = createPgpKeyPair();
            else if (box.clickedButton() == import)
                keyAdded = importPgpKey();
            if (keyAdded)
                continue;
            return;
        }

        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("pgpRecipientDialog"));
        dialog.setWindowTitle(tr("Crittografa documento con OpenPGP"));
        dialog.resize(620, 190);
        auto* layout = new QVBoxLayout(&dialog);
        auto* intro = new QLabel(
            tr("Scegli il destinatario. Solo chi possiede la chiave privata corrispondente potrà leggere il "
               "documento."),
            &dialog);
        intro->setWordWrap(true);
        intro->setTextFormat(Qt::PlainText);
        layout->addWidget(intro);
        auto* recipients = new QComboBox(&dialog);
        recipients->setObjectName(QStringLiteral("pgpRecipient"));
        for (const PublicKey& key : keys) {
            const QString identity = key.userId.isEmpty() ? tr("Chiave senza identità") : key.userId;
            // The list shows the identity and key ID, while the fingerprint travels as item data.
            // gpg later gets the fingerprint, so two keys with the same identity cannot be
            // confused.
            recipients->addItem(QStringLiteral("%1  ·  %2").arg(identity, key.keyId), key.fingerprint);
        }
        recipients->setCurrentIndex(0);
        layout->addWidget(recipients);
        auto* note = new QLabel(tr("Il risultato sarà salvato nel documento come messaggio OpenPGP ASCII Armor."),
                                &dialog);
        note->setStyleSheet(QStringLiteral("color:#526b85;"));
        note->setWordWrap(true);
        layout->addWidget(note);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
        QPushButton* confirm = buttons->addButton(tr("Crittografa"), QDialogButtonBox::AcceptRole);
        confirm->setObjectName(QStringLiteral("pgpConfirmEncrypt"));
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        // exec runs an event loop, so the editor may be gone even though the user confirmed.
        if (dialog.exec() != QDialog::Accepted || !editor)
            return;

        const QString fingerprint = recipients->currentData().toString();
        const QString recipient = recipients->currentText();
        const QByteArray plain = documentText(editor->document()).toUtf8();
        // "--output -" sends the message to standard output, where runGpg collects it. In batch
        // mode gpg cannot ask about a key without established trust and would refuse it, so the
        // trust model accepts the recipient the user picked.
        const GpgResult result = runGpgWithInputFile(
            this, gpg,
            {QStringLiteral("--batch"), QStringLiteral("--yes"), QStringLiteral("--armor"), QStringLiteral("--output"),
             QStringLiteral("-"), QStringLiteral("--trust-model"), QStringLiteral("always"),
             QStringLiteral("--encrypt"), QStringLiteral("--recipient"), fingerprint},
            plain, tr("Crittografia OpenPGP in corso..."), QByteArray(), gpgTimeoutMs);
        if (result.canceled)
            return;
        // Exit code 0 alone is not enough: the text is replaced only if the output really begins
        // as an armored message. Otherwise the document stays as it was and an error is shown.
        if (result.exitCode == 0 && result.output.startsWith(kArmorHeader)) {
            if (!editor)
                return;
            replaceDocumentText(editor, result.output);
            statusBar()->showMessage(tr("Documento crittografato per %1").arg(recipient), 6000);
            return;
        }
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Crittografia non riuscita"),
                       result.errorText.isEmpty() ? tr("GnuPG non ha prodotto un messaggio valido.")
                                                  : result.errorText);
        return;
    }
}

// Tries first without a password, so that gpg's agent can use one it remembers or ask with its own
// prompt. Only if the error text points to a missing prompt does the window ask and run gpg again.
// The text is replaced after a successful run alone.
void MainWindow::decryptCurrentDocument()
{
    const QPointer<Editor> editor = currentEditor();
    if (!editor) {
        statusBar()->showMessage(tr("Apri un documento OpenPGP da decrittografare."), 4000);
        return;
    }
    if (editor->isReadOnly()) {
        showMessageBox(dialogParent(), QMessageBox::Information, tr("OpenPGP"),
                       tr("Disattiva la sola lettura della scheda prima di decrittografare il documento."));
        return;
    }
    const QString text = documentText(editor->document());
    // Trimming serves only this test, so blank lines before the header do not matter.
    if (!text.trimmed().startsWith(QLatin1String(kArmorHeader))) {
        showMessageBox(dialogParent(), QMessageBox::Information, tr("OpenPGP"),
                       tr("Il documento attivo non contiene un messaggio OpenPGP ASCII Armor."));
        return;
    }
    const QString gpg = gpgExecutablePath(gpgFallbackPaths);
    if (gpg.isEmpty()) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("GnuPG non trovato"),
                       tr("Configura GnuPG da Strumenti → OpenPGP → Seleziona eseguibile GnuPG."));
        return;
    }

    // gpg receives the text as it stands, blank lines around the message included.
    const QByteArray message = text.toUtf8();
    const QString label = tr("Decrittografia OpenPGP in corso...");
    GpgResult result = runGpgWithInputFile(
        this, gpg,
        {QStringLiteral("--batch"), QStringLiteral("--yes"), QStringLiteral("--output"), QStringLiteral("-"),
         QStringLiteral("--decrypt")},
        message, label, QByteArray(), gpgTimeoutMs);
    if (result.canceled)
        return;

    // Other failures, such as a missing private key whose error matches none of the words, skip
    // the prompt and go to the error message.
    if (result.exitCode != 0 && gpgNeedsTypedPassword(result.errorText)) {
        bool accepted = false;
        QString password = QInputDialog::getText(this, tr("Password chiave OpenPGP"),
                                                 tr("Inserisci la password della chiave privata:"),
                                                 QLineEdit::Password, QString(), &accepted);
        if (!accepted)
            return;
        // gpg reads the password as one line, and the newline ends it.
        QByteArray secret = password.toUtf8() + '\n';
        wipe(password);
        // The loopback mode makes gpg take the password from descriptor 0, its standard input,
        // instead of opening a prompt. As that channel is taken, the message has to come from the
        // temporary file.
        result = runGpgWithInputFile(
            this, gpg,
            {QStringLiteral("--batch"), QStringLiteral("--yes"), QStringLiteral("--pinentry-mode"),
             QStringLiteral("loopback"), QStringLiteral("--passphrase-fd"), QStringLiteral("0"),
             QStringLiteral("--output"), QStringLiteral("-"), QStringLiteral("--decrypt")},
            message, label, secret, gpgTimeoutMs);
        // Overwritten before the cancel check, so that the early return does not skip it.
        wipe(secret);
        if (result.canceled)
            return;
    }

    // Decrypted text has no header to test, so the exit code alone decides, and an empty result
    // counts as success.
    if (result.exitCode == 0) {
        if (!editor)
            return;
        replaceDocumentText(editor, result.output);
        statusBar()->showMessage(tr("Documento decrittografato con la chiave privata disponibile"), 6000);
        return;
    }
    // After a second attempt, result holds that attempt's error, so the user sees the latest one.
    showMessageBox(dialogParent(), QMessageBox::Critical, tr("Decrittografia non riuscita"),
                   result.errorText.isEmpty() ? tr("La chiave privata necessaria non è disponibile.")
                                              : result.errorText);
}

// Returns true only when gpg has made the key. encryptCurrentDocument relies on this to decide
// whether to list the keys again.
bool MainWindow::createPgpKeyPair()
{
    const QString gpg = gpgExecutablePath(gpgFallbackPaths);
    if (gpg.isEmpty()) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("GnuPG non trovato"),
                       tr("Installa o configura GnuPG prima di creare una chiave."));
        return false;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("pgpCreateKeyDialog"));
    dialog.setWindowTitle(tr("Crea coppia di chiavi OpenPGP"));
    dialog.resize(540, 280);
    auto* grid = new QGridLayout(&dialog);
    // The field and its label belong to the dialog. The returned pointer is valid as long as the
    // dialog, which lasts until the method returns.
    const auto addField = [&](int row, const QString& label, const char* objectName, bool secret) {
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName(QString::fromLatin1(objectName));
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        grid->addWidget(new QLabel(label, &dialog), row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    QLineEdit* name = addField(0, tr("Nome:"), "pgpKeyName", false);
    QLineEdit* email = addField(1, tr("E-mail:"), "pgpKeyEmail", false);
    QLineEdit* password = addField(2, tr("Password della chiave:"), "pgpKeyPassword", true);
    QLineEdit* repeated = addField(3, tr("Ripeti password:"), "pgpKeyPasswordConfirmation", true);
    auto* note = new QLabel(
        tr("La chiave privata rimane nel portachiavi GnuPG locale. Conserva la password in un luogo sicuro."),
        &dialog);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color:#526b85;"));
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(note, 4, 0, 1, 2);
    // Extra height goes below the note, not between the fields.
    grid->setRowStretch(4, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Crea chiave"));
    grid->addWidget(buttons, 5, 0, 1, 2);

    // OK closes the dialog only once the input is valid.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // The name is counted without surrounding blanks, so " A " has length 1 and is refused.
        // The address only has to contain an @.
        if (name->text().trimmed().size() < 2 || !email->text().contains(QLatin1Char('@'))) {
            showMessageBox(&dialog, QMessageBox::Information, tr("Dati incompleti"),
                           tr("Inserisci un nome e un indirizzo e-mail valido."));
            return;
        }
        // The password is not trimmed, so blanks count towards the 8 characters and must be
        // repeated exactly.
        if (password->text().size() < 8 || password->text() != repeated->text()) {
            showMessageBox(&dialog, QMessageBox::Information, tr("Password non valida"),
                           tr("Usa almeno 8 caratteri e verifica che le due password coincidano."));
            return;
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    const QString userId = QStringLiteral("%1 <%2>").arg(name->text().trimmed(), email->text().trimmed());
    QByteArray secret = password->text().toUtf8() + '\n';
    // The dialog object outlives the run of gpg, so the fields are emptied now and do not hold the
    // password meanwhile.
    password->clear();
    repeated->clear();

    // After the user ID come the algorithm and the usage, both left to gpg's defaults, and the
    // expiry, where 0 means that the key does not expire. No input file is needed, so runGpg is
    // called directly with the password on standard input.
    const GpgResult result = runGpg(
        this, gpg,
        {QStringLiteral("--batch"), QStringLiteral("--yes"), QStringLiteral("--pinentry-mode"),
         QStringLiteral("loopback"), QStringLiteral("--passphrase-fd"), QStringLiteral("0"),
         QStringLiteral("--quick-generate-key"), userId, QStringLiteral("default"), QStringLiteral("default"),
         QStringLiteral("0")},
        secret, tr("Creazione della coppia di chiavi OpenPGP..."), gpgTimeoutMs);
    // Done before the result is examined, so the overwrite happens for success, failure and
    // cancelling alike.
    wipe(secret);
    if (result.canceled)
        return false;
    if (result.exitCode != 0) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Creazione chiave non riuscita"), result.errorText);
        return false;
    }
    showMessageBox(dialogParent(), QMessageBox::Information, tr("Chiave OpenPGP creata"),
                   tr("La coppia di chiavi per %1 è stata creata correttamente.").arg(userId));
    return true;
}

// Reads the file here and passes its bytes to gpg. It returns true only if gpg reports success,
// which lets encryptCurrentDocument continue with the new key.
bool MainWindow::importPgpKey()
{
    const QString gpg = gpgExecutablePath(gpgFallbackPaths);
    if (gpg.isEmpty()) {
        showMessageBox(dialogParent(), QMessageBox::Warning, tr("GnuPG non trovato"),
                       tr("Installa o configura GnuPG prima di importare una chiave."));
        return false;
    }
    const QString path = QFileDialog::getOpenFileName(dialogParent(), tr("Importa chiave pubblica OpenPGP"),
                                                      QDir::homePath(),
                                                      tr("Chiavi OpenPGP (*.asc *.pgp *.gpg);;Tutti i file (*)"));
    if (path.isEmpty())
        return false;

    // A key file is small and regular: a device or a pipe would be read
    // without end.
    const QFileInfo info(path);
    // A missing file is let through on purpose, so that open below fails and supplies the system's
    // reason.
    if (info.exists() && !info.isFile()) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Importazione non riuscita"),
                       tr("%1 non è un file normale.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Importazione non riuscita"), file.errorString());
        return false;
    }
    // Reads one byte more than allowed, so that an oversized file can be told from one of exactly
    // the limit: 16777216 bytes pass, while 16777217 fail the size test below.
    const QByteArray keyData = file.read(kMaxKeyFileBytes + 1);
    // A failed read can still return part of the data, so the error state is tested before the
    // bytes are used.
    if (file.error() != QFileDevice::NoError) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Importazione non riuscita"), file.errorString());
        return false;
    }
    if (keyData.size() > kMaxKeyFileBytes) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Importazione non riuscita"),
                       tr("Il file %1 è troppo grande per una chiave OpenPGP.").arg(QDir::toNativeSeparators(path)));
        return false;
    }

    // Without a file name, --import reads standard input, so the key needs no temporary file.
    const GpgResult result =
        runGpg(this, gpg, {QStringLiteral("--batch"), QStringLiteral("--yes"), QStringLiteral("--import")}, keyData,
               tr("Importazione della chiave OpenPGP..."), gpgTimeoutMs);
    if (result.canceled)
        return false;
    if (result.exitCode != 0) {
        showMessageBox(dialogParent(), QMessageBox::Critical, tr("Importazione non riuscita"), result.errorText);
        return false;
    }
    showMessageBox(dialogParent(), QMessageBox::Information, tr("Chiave importata"),
                   tr("La chiave OpenPGP è stata importata correttamente."));
    return true;
}
