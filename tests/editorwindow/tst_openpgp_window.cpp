// OpenPGP in the text editor window with the real gpg and a keyring of the
// test's own: creating a key, encrypting, decrypting through the password
// prompt, importing; a slow stand-in only for the time-out and the cancel.
#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "editorwindow/openpgp_p.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using corvala::test::DialogAnswerer;
using namespace editorwindow;

namespace {

// The user ID gpg forms from the name and e-mail typed in the key dialog. Later tests recognise
// the key by it.
const QString kAda = QStringLiteral("Ada Lovelace <ada@example.com>");
// Protects Ada's private key: the test that creates the key and the one that decrypts must use the
// same value.
const QString kPassword = QStringLiteral("cavallo batteria 9");

// Cancels whatever dialog comes up, as the user would with Escape.
DialogAnswerer::Handler reject()
{
    return [](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); };
}

// Fills the key-pair dialog and presses "Crea chiave"; an invalid input
// leaves the dialog open, which is then cancelled.
DialogAnswerer::Handler fillKeyDialog(const QString& name, const QString& email, const QString& password,
                                      const QString& repeated)
{
    // The values are captured by copy because the handler runs later, when the dialog opens, long
    // after this function has returned.
    return [=](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("pgpCreateKeyDialog"));
        dialog->findChild<QLineEdit*>(QStringLiteral("pgpKeyName"))->setText(name);
        dialog->findChild<QLineEdit*>(QStringLiteral("pgpKeyEmail"))->setText(email);
        dialog->findChild<QLineEdit*>(QStringLiteral("pgpKeyPassword"))->setText(password);
        dialog->findChild<QLineEdit*>(QStringLiteral("pgpKeyPasswordConfirmation"))->setText(repeated);
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->text(), QStringLiteral("Crea chiave"));
        // The click runs the dialog's own validation before it returns. Valid input has closed the
        // dialog by then; otherwise it is still visible and must be rejected, or the command that
        // opened it would go on waiting.
        ok->click();
        if (dialog->isVisible())
            qobject_cast<QDialog*>(dialog)->reject();
    };
}

// The optional callback runs while the prompt is open and before the password is given, so a test
// can change the window's state in the middle of a command.
DialogAnswerer::Handler typePassword(const QString& password, std::function<void()> before = {})
{
    return [=](QWidget* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        QVERIFY(input);
        // The password must not be readable on the screen while it is typed.
        QCOMPARE(input->textEchoMode(), QLineEdit::Password);
        if (before)
            before();
        input->setTextValue(password);
        input->accept();
    };
}

// The document's text as stored, no-break spaces included.
QString textOf(Editor* editor)
{
    // toPlainText() would turn no-break spaces into ordinary ones and hide a loss. The raw text
    // keeps them but separates paragraphs with U+2029, which is turned back into a newline here.
    return editor->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// gpgconf reaches the agent of the keyring named by GNUPGHOME, and is itself found through PATH.
// Both variables must be right before the call.
void killAgent()
{
    QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
}

} // namespace

// Qt Test runs the slots in the order they are declared, and some depend on it:
// emptyKeyringOffersAKeyPairThenEncrypts creates Ada's key and the encrypted text that the
// decryption and import tests use later. Keep that order when moving or adding tests.
class TestMainWindowOpenPgp : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // gpg-agent may put its sockets in this folder, and the path of a Unix socket has to fit in
    // roughly a hundred bytes. A short template under /tmp keeps it within that.
    QTemporaryDir home{QStringLiteral("/tmp/cvgpg-XXXXXX")};
    // A second keyring that plays the other person: Bob's private key exists only here.
    QTemporaryDir otherHome{QStringLiteral("/tmp/cvgpg-XXXXXX")};
    // The search path as the test program got it. Tests that replace PATH do not restore it
    // themselves; init() does so before the next one.
    QByteArray originalPath;
    // Accents, an empty line, a no-break space and a missing final newline: each would show if the
    // trip through gpg changed the text.
    const QString plainText = QStringLiteral("Cara Ada,\nè tutto a posto\u00A0ok.\n\nfine");
    // Empty until the key pair test has run, so tests that read it check for that first instead of
    // failing in a confusing way when run alone.
    QString armored;  // plainText encrypted for Ada

    static QTabWidget* tabs(MainWindow& w) { return w.tabs; }
    static QString status(MainWindow& w) { return w.statusBar()->currentMessage(); }

    Editor* addText(MainWindow& w, const QString& text)
    {
        const int index = w.addDocument(QString(), text, false, TextEncoding::Utf8);
        // The cast gives null if the new tab does not hold a text editor.
        return dynamic_cast<Editor*>(w.tabs->widget(index));
    }

    QString writeProgram(const QString& name, const QByteArray& script)
    {
        return corvala::test::writeTestProgram(dir, name, script);
    }

    // The search path is a folder holding only these programs.
    void searchPathWith(const QString& name, const QStringList& programs)
    {
        // The programs only need to exist and be executable, since the search looks for them
        // without judging what they do. PATH is replaced as a whole, so an installed gpg cannot be
        // found by accident.
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        for (const QString& program : programs)
            writeProgram(name + QLatin1Char('/') + program, "#!/bin/sh\nexit 0\n");
        qputenv("PATH", QFile::encodeName(folder));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid() && otherHome.isValid());
        // gpg warns about a home folder that others can access, and the warning would mix with the
        // error text the tests compare.
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set in the test's own environment, from which every gpg started by the window inherits
        // it. The user's real keyring stays out of play.
        qputenv("GNUPGHOME", QFile::encodeName(home.path()));
        originalPath = qgetenv("PATH");
    }

    void cleanupTestCase()
    {
        // The last test may have left a replaced PATH, with which gpgconf would not be found.
        qputenv("PATH", originalPath);
        // An agent outlives the gpg that started it. Each keyring can have one, so both are
        // stopped before the folders are removed.
        killAgent();
        qputenv("GNUPGHOME", QFile::encodeName(otherHome.path()));
        killAgent();
    }

    void init()
    {
        // A gpg program stored by the previous test would otherwise be used in place of the real
        // one.
        corvala::test::clearSettings();
        qputenv("PATH", originalPath);
        // One test points this at a folder that does not exist; the next must get Ada's keyring
        // back.
        qputenv("GNUPGHOME", QFile::encodeName(home.path()));
    }

    // The expected order is the stored program, then gpg and gpg2 on the search path, then the
    // fixed places, and an empty result when nothing fits. Each candidate must be executable to
    // count.
    void findsGpgInOrder_data()
    {
        QTest::addColumn<QStringList>("onPath");
        QTest::addColumn<QString>("stored");      // "@x": the program x of the fixture
        QTest::addColumn<QStringList>("fallback");  // likewise
        QTest::addColumn<QString>("expected");     // "path:x" for x on the search path
        QTest::newRow("stored executable") << QStringList{"gpg"} << "@my-gpg" << QStringList{} << "@my-gpg";
        // Two choices in one row: the stored file is passed over because it cannot run, and of the
        // two names on the path gpg comes before gpg2.
        QTest::newRow("stored file not executable") << QStringList{"gpg", "gpg2"} << "@plain" << QStringList{} << "path:gpg";
        QTest::newRow("gpg2 when there is no gpg") << QStringList{"gpg2"} << QString() << QStringList{} << "path:gpg2";
        // The first fixed place exists but is not executable, so the search must go on to the
        // second instead of giving up.
        QTest::newRow("fixed places") << QStringList{} << QString() << QStringList{"@plain", "@my-gpg"} << "@my-gpg";
        QTest::newRow("none") << QStringList{} << "/nowhere/gpg" << QStringList{"@plain", "/nowhere/gpg"} << QString();
    }

    void findsGpgInOrder()
    {
        QFETCH(QStringList, onPath);
        QFETCH(QString, stored);
        QFETCH(QStringList, fallback);
        QFETCH(QString, expected);
        // Each row gets a folder named after it, such as bin-stored-executable. With a shared one,
        // programs left by an earlier row would still be found.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        writeProgram(QStringLiteral("my-gpg"), "#!/bin/sh\n");
        corvala::test::writeTestFile(dir, QStringLiteral("plain"), "#!/bin/sh\n");
        // "@my-gpg" becomes the file my-gpg in the test's folder. Anything else stays as it is,
        // which includes the "path:" form handled further down.
        const auto resolve = [&](const QString& value) {
            return value.startsWith(QLatin1Char('@')) ? dir.filePath(value.mid(1)) : value;
        };
        // An empty value is not written, so those rows run with no setting at all.
        if (!stored.isEmpty())
            QSettings().setValue(QStringLiteral("openpgp/gpgExecutable"), resolve(stored));
        QStringList fixed;
        for (const QString& path : std::as_const(fallback))
            fixed << resolve(path);
        searchPathWith(QStringLiteral("bin-") + tag, onPath);

        QString want = resolve(expected);
        // "path:gpg2" loses its five-character prefix and becomes gpg2 in this row's folder.
        if (expected.startsWith(QLatin1String("path:")))
            want = dir.filePath(QStringLiteral("bin-") + tag + QLatin1Char('/') + expected.mid(5));
        QCOMPARE(gpgExecutablePath(fixed), want);
    }

    void runsOneProgramAndReportsWhatItDid_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("errorText");  // "*" for any non-empty text
        QTest::addColumn<int>("exitCode");       // 1000 for any non-zero code
        // The shell copies its input to the output, so the same column serves as input and
        // expected output. The spaces around "gpg: no" are there to be trimmed, and exit code 3
        // must come through unchanged.
        QTest::newRow("standard input in, both outputs apart")
            << "/bin/sh" << QStringList{"-c", "cat; echo '  gpg: no  ' >&2; exit 3"} << 20000 << QByteArray("in è\n")
            << "gpg: no" << 3;
        // A program that never ran has no exit code of its own; -1 stands for that, with the
        // reason in the error text.
        QTest::newRow("cannot start") << "/nowhere/gpg" << QStringList{} << 20000 << QByteArray() << "*" << -1;
        // How a killed process ends is not fixed, so only a non-zero code is required here.
        QTest::newRow("time-out") << "/bin/sleep" << QStringList{"30"} << 300 << QByteArray()
                                  << "L'operazione OpenPGP ha superato il tempo massimo." << 1000;
        // It ends before the loop would start: no waiting for the time-out.
        QTest::newRow("ends at once") << "/bin/true" << QStringList{} << 60000 << QByteArray() << "" << 0;
    }

    void runsOneProgramAndReportsWhatItDid()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, timeoutMs);
        QFETCH(QByteArray, output);
        QFETCH(QString, errorText);
        QFETCH(int, exitCode);
        QWidget parent;
        QElapsedTimer timer;
        timer.start();
        // Passes the expected output as the input: only the shell row sends it back, the other
        // programs print nothing.
        const GpgResult result = runGpg(&parent, program, arguments, output, QStringLiteral("Prova..."), timeoutMs);
        // Well below the 30 seconds of the sleeping program and the 60 second limit of the last
        // row, so a run that waited for either would fail here.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.output, program == QLatin1String("/bin/sh") ? output : QByteArray());
        if (errorText == QLatin1String("*"))
            QVERIFY(!result.errorText.isEmpty());
        else
            QCOMPARE(result.errorText, errorText);
        if (exitCode == 1000)
            QVERIFY(result.exitCode != 0);
        else
            QCOMPARE(result.exitCode, exitCode);
        QVERIFY(!result.canceled);
    }

    void cancelsFromTheBusyDialog()
    {
        QWidget parent;
        // Becomes null by itself when the dialog is deleted, which is how the end of the test
        // knows that it is gone.
        QPointer<QProgressDialog> seen;
        QElapsedTimer timer;
        qint64 shownAfter = -1;
        // runGpg() does not return until the run is over. The timer fires from the event loop
        // inside it, and that is the only chance to press the button.
        QTimer finder;
        finder.setInterval(20);
        connect(&finder, &QTimer::timeout, this, [&] {
            auto* progress = parent.findChild<QProgressDialog*>();
            // The dialog may already exist while still hidden, so finding it is not enough to call
            // it shown.
            if (!progress || !progress->isVisible())
                return;
            // Stops first, so that the time is taken and the button pressed just once.
            finder.stop();
            shownAfter = timer.elapsed();
            seen = progress;
            QCOMPARE(progress->windowTitle(), QStringLiteral("OpenPGP"));
            QCOMPARE(progress->labelText(), QStringLiteral("Attendere..."));
            QCOMPARE(progress->windowModality(), Qt::WindowModal);
            QCOMPARE(progress->findChild<QPushButton*>()->text(), QStringLiteral("Annulla"));
            progress->findChild<QPushButton*>()->click();
        });
        finder.start();
        timer.start();
        const GpgResult result =
            runGpg(&parent, QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}, QStringLiteral("Attendere..."));
        // Shown once the run has lasted 400 ms (a coarse timer may fire up to
        // 5 % early), not at once and not after the toolkit's default 4 s.
        QVERIFY2(shownAfter >= 360 && shownAfter < 2000, qPrintable(QString::number(shownAfter)));
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(result.canceled);
        // A cancelled run must not be mistaken for one that ran out of time, since both end by
        // stopping the program.
        QVERIFY(result.errorText != QStringLiteral("L'operazione OpenPGP ha superato il tempo massimo."));
        QVERIFY(!seen);  // gone with its run
    }

    // Only a real folder that is the user's own and closed to others may hold the document; in the
    // other cases the general temporary folder is used.
    void keepsTheDocumentInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtime");  // "private", "open", "link", "foreign", "unset"
        QTest::addColumn<bool>("used");
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("runtime folder others can read") << "open" << false;
        QTest::newRow("runtime folder is a link") << "link" << false;
        QTest::newRow("runtime folder of another user") << "foreign" << false;
        QTest::newRow("no runtime folder") << "unset" << false;
    }

    void keepsTheDocumentInAPrivateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, used);
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("rt"));
        // Starts from a folder that would be accepted, and each case below spoils one property of
        // it.
        QVERIFY(::mkdir(QFile::encodeName(folder), 0700) == 0);
        QString named = folder;
        if (runtime == QLatin1String("open")) {
            // chmod sets the mode exactly, whereas the mode given to mkdir is reduced by the
            // process's umask.
            QVERIFY(::chmod(QFile::encodeName(folder), 0755) == 0);
        } else if (runtime == QLatin1String("link")) {
            // The link leads to the good private folder, so being a link is the only reason left
            // to refuse it.
            named = tmp.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(folder, named));
        } else if (runtime == QLatin1String("foreign")) {
            // Only root can give a folder away. Other users skip this row and still run the rest.
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            QVERIFY(::chown(QFile::encodeName(folder), 65534, 65534) == 0);
        }
        if (runtime == QLatin1String("unset"))
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(named));
        const QString chosen = openPgpTemporaryFolder();
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and later tests would inherit the changed value.
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(chosen, used ? named : QDir::tempPath());
    }

    void passesTheDocumentInAnOwnerOnlyFileThatIsRemoved()
    {
        // The program reports the file's mode and content, as gpg reads it.
        QWidget parent;
        // The path of the input file is added after the arguments given here. For "sh -c" the word
        // after the script is $0, so the script can report the mode and content on its output and
        // the path on its error output.
        const GpgResult result = runGpgWithInputFile(
            &parent, QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("stat -c %a \"$0\"; cat \"$0\"; echo \"$0\" >&2")},
            "riservato è", QStringLiteral("Prova..."), QByteArray());
        QCOMPARE(result.exitCode, 0);
        // The first line is the mode printed by stat, readable and writable by the owner only. The
        // content follows byte for byte, with no newline added.
        QCOMPARE(result.output, QByteArray("600\nriservato è"));
        QVERIFY2(result.errorText.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/corvala-openpgp-"),
                 qPrintable(result.errorText));
        // The error text is the path the script printed, so this looks for the very file the
        // program read.
        QVERIFY(!QFileInfo::exists(result.errorText));
    }

    void runsNothingWhenTheFileCannotBePrepared()
    {
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        // With no runtime folder the choice falls on the temporary one, which the next step makes
        // unusable.
        qunsetenv("XDG_RUNTIME_DIR");
        // A temporary "folder" that is a file: nothing can be created in it.
        qputenv("TMPDIR", QFile::encodeName(corvala::test::writeTestFile(dir, QStringLiteral("not-a-folder"), "x")));
        // The program to run is touch, which would create this file: its absence at the end proves
        // that nothing was started.
        const QString marker = dir.filePath(QStringLiteral("ran"));
        QWidget parent;
        const GpgResult result = runGpgWithInputFile(&parent, QStringLiteral("/usr/bin/touch"), {marker}, "x",
                                                     QStringLiteral("Prova..."), QByteArray());
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // qgetenv() gives an empty array for a variable that was not set, so an empty value is
        // restored by removing it.
        if (savedTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
        QCOMPARE(result.exitCode, -1);
        QVERIFY(!result.canceled);
        QVERIFY2(result.errorText.startsWith(QStringLiteral("Impossibile preparare il documento temporaneo per GnuPG: ")),
                 qPrintable(result.errorText));
        // The fixed beginning is 57 characters long. More than 60 therefore means that some reason
        // follows it.
        QVERIFY(result.errorText.size() > 60);  // with the file's own reason
        QVERIFY(!QFileInfo::exists(marker));
    }

    void everyCommandNeedsGpg_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("encrypt") << "encrypt"
                                 << "Installa GnuPG (Gpg4win su Windows, GnuPG su Linux o GPG Suite/Homebrew su macOS), "
                                    "oppure scegli l'eseguibile da Strumenti → OpenPGP.";
        QTest::newRow("decrypt") << "decrypt" << "Configura GnuPG da Strumenti → OpenPGP → Seleziona eseguibile GnuPG.";
        QTest::newRow("create") << "create" << "Installa o configura GnuPG prima di creare una chiave.";
        QTest::newRow("import") << "import" << "Installa o configura GnuPG prima di importare una chiave.";
    }

    void everyCommandNeedsGpg()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        searchPathWith(QStringLiteral("bin-none"), {});
        MainWindow w(nullptr, true);
        // Without this a gpg installed in one of the fixed places would still be found, although
        // the search path is empty.
        w.gpgFallbackPaths.clear();
        // The text looks like an encrypted message, so that decrypting gets past its check of the
        // document and reaches the search for gpg.
        addText(w, QStringLiteral("-----BEGIN PGP MESSAGE-----\nx\n"));
        DialogAnswerer answerer;
        // Encrypting and decrypting return nothing here. For them the value stays false and the
        // check below holds by itself.
        bool result = false;
        if (command == QLatin1String("encrypt"))
            w.encryptCurrentDocument();
        else if (command == QLatin1String("decrypt"))
            w.decryptCurrentDocument();
        else if (command == QLatin1String("create"))
            result = w.createPgpKeyPair();
        else
            result = w.importPgpKey();
        QVERIFY(!result);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("GnuPG non trovato"));
        QCOMPARE(answerer.last().text, message);
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
    }

    void refusesWhatItCannotWorkOn()
    {
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        // With no document open there is nothing to warn about in a dialog: both commands only
        // write to the status bar, and the dialog count stays at zero.
        w.encryptCurrentDocument();
        QCOMPARE(status(w), QStringLiteral("Apri un documento da crittografare."));
        w.decryptCurrentDocument();
        QCOMPARE(status(w), QStringLiteral("Apri un documento OpenPGP da decrittografare."));
        QCOMPARE(answerer.count(), 0);

        Editor* editor = addText(w, QStringLiteral("\n  testo qualsiasi"));
        w.decryptCurrentDocument();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().text, QStringLiteral("Il documento attivo non contiene un messaggio OpenPGP ASCII Armor."));

        w.toggleTabReadOnly(editor);
        w.encryptCurrentDocument();
        QCOMPARE(answerer.last().text,
                 QStringLiteral("Disattiva la sola lettura della scheda prima di crittografare il documento."));
        // The text is still no OpenPGP message, yet the answer is about the read-only tab: that
        // check comes before the one on the content.
        w.decryptCurrentDocument();
        QCOMPARE(answerer.last().text,
                 QStringLiteral("Disattiva la sola lettura della scheda prima di decrittografare il documento."));
        QCOMPARE(answerer.count(), 3);
        QCOMPARE(textOf(editor), QStringLiteral("\n  testo qualsiasi"));
    }

    void keyPairDialogStaysOpenUntilTheInputIsValid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<QString>("title");
        // Five characters as typed but one after trimming, so the length has to be checked on the
        // trimmed name.
        QTest::newRow("one-character name") << "  A  " << "a@x" << "12345678" << "12345678" << "Dati incompleti";
        QTest::newRow("e-mail without at sign") << "Ada" << "ada.example.com" << "12345678" << "12345678"
                                                << "Dati incompleti";
        // Both fields agree, which leaves the length of seven, one below the minimum, as the only
        // fault.
        QTest::newRow("seven characters") << "Ada" << "a@x" << "1234567" << "1234567" << "Password non valida";
        QTest::newRow("repetition differs") << "Ada" << "a@x" << "12345678" << "12345679" << "Password non valida";
    }

    void keyPairDialogStaysOpenUntilTheInputIsValid()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, repeated);
        QFETCH(QString, title);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        answerer.answerWith(fillKeyDialog(name, email, password, repeated));
        // The handler cancels the dialog once the warning has been answered, so no key is created
        // and the call returns false.
        QVERIFY(!w.createPgpKeyPair());
        // First the key dialog, then the warning shown over it.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Crea coppia di chiavi OpenPGP"));
        QCOMPARE(answerer.seen().at(1).title, title);
        QCOMPARE(answerer.seen().at(1).text, title == QLatin1String("Dati incompleti")
                                                 ? QStringLiteral("Inserisci un nome e un indirizzo e-mail valido.")
                                                 : QStringLiteral("Usa almeno 8 caratteri e verifica che le due "
                                                                  "password coincidano."));
    }

    void listingFailureIsReported()
    {
        // gpg does not create a home folder given this way, so listing the keys fails with a
        // message of its own.
        qputenv("GNUPGHOME", QFile::encodeName(dir.filePath(QStringLiteral("no-keyring-here"))));
        MainWindow w(nullptr, true);
        Editor* editor = addText(w, plainText);
        DialogAnswerer answerer;
        w.encryptCurrentDocument();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("OpenPGP"));
        QCOMPARE(answerer.last().icon, QMessageBox::Critical);
        QVERIFY2(answerer.last().text.startsWith(QStringLiteral("Impossibile leggere le chiavi pubbliche.\n\ngpg: ")),
                 qPrintable(answerer.last().text));
        QCOMPARE(textOf(editor), plainText);
    }

    void emptyKeyringOffersAKeyPairThenEncrypts()
    {
        MainWindow w(nullptr, true);
        Editor* editor = addText(w, plainText);
        // Cleared so that the flag checked at the end can only come from the encryption.
        editor->document()->setModified(false);
        DialogAnswerer answerer;
        // The answers are used in the order they are queued, one per dialog: the offer to create a
        // key, the key form, the confirmation and the choice of recipient.
        answerer.answerWith(DialogAnswerer::clickButton(QStringLiteral("Crea chiave")));
        // The spaces around the name and the address must be trimmed before gpg gets them; the
        // user ID is later compared without them.
        answerer.answerWith(fillKeyDialog(QStringLiteral("  Ada Lovelace "), QStringLiteral(" ada@example.com "),
                                          kPassword, kPassword));
        answerer.answer(QMessageBox::Ok);
        QString offered;
        answerer.answerWith([&](QWidget* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("pgpRecipientDialog"));
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("pgpRecipient"));
            QCOMPARE(combo->count(), 1);
            offered = combo->itemText(0);
            dialog->findChild<QPushButton*>(QStringLiteral("pgpConfirmEncrypt"))->click();
        });
        w.encryptCurrentDocument();

        QCOMPARE(answerer.count(), 4);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Nessuna chiave pubblica"));
        QCOMPARE(answerer.seen().at(0).text,
                 QStringLiteral("Il portachiavi OpenPGP è vuoto. Crea una coppia di chiavi oppure importa la chiave "
                                "pubblica del destinatario."));
        QCOMPARE(answerer.seen().at(2).title, QStringLiteral("Chiave OpenPGP creata"));
        QCOMPARE(answerer.seen().at(2).text,
                 QStringLiteral("La coppia di chiavi per %1 è stata creata correttamente.").arg(kAda));
        QCOMPARE(answerer.seen().at(3).title, QStringLiteral("Crittografa documento con OpenPGP"));
        // The entry ends with the 16 hexadecimal digits of the key ID, which differ at each run
        // and can only be checked by their form.
        QVERIFY2(QRegularExpression(QStringLiteral("^Ada Lovelace <ada@example.com>  ·  [0-9A-F]{16}$"))
                     .match(offered)
                     .hasMatch(),
                 qPrintable(offered));

        // Kept for the decryption tests that follow.
        armored = textOf(editor);
        QVERIFY2(armored.startsWith(QStringLiteral("-----BEGIN PGP MESSAGE-----\n")), qPrintable(armored));
        QVERIFY(armored.trimmed().endsWith(QStringLiteral("-----END PGP MESSAGE-----")));
        QVERIFY(editor->document()->isModified());
        // Undo would bring the plain text back into a document that is supposed to be encrypted.
        QVERIFY(!editor->document()->isUndoAvailable());
        QCOMPARE(status(w), QStringLiteral("Documento crittografato per %1").arg(offered));
    }

    void decryptsWithTheTypedPasswordIntoItsOwnDocument()
    {
        QVERIFY(!armored.isEmpty());
        // The agent remembers the password of a new key: without it, gpg
        // cannot ask by itself and the window must.
        killAgent();
        MainWindow w(nullptr, true);
        // Empty lines before the message must not keep it from being recognised.
        Editor* message = addText(w, QStringLiteral("\n\n") + armored);
        Editor* other = addText(w, QStringLiteral("altro"));
        // Both commands act on the current tab, and the last one added would otherwise be it.
        w.tabs->setCurrentWidget(message);
        DialogAnswerer answerer;
        // Another tab becomes current while the password is asked.
        answerer.answerWith(typePassword(kPassword, [&] { w.tabs->setCurrentWidget(other); }));
        w.decryptCurrentDocument();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Password chiave OpenPGP"));
        QCOMPARE(answerer.last().text, QStringLiteral("Inserisci la password della chiave privata:"));
        // The plain text arrives in the tab that was current when the command started, not in the
        // one that is current when it ends.
        QCOMPARE(textOf(message), plainText);
        QVERIFY(message->document()->isModified());
        QCOMPARE(textOf(other), QStringLiteral("altro"));
        QCOMPARE(status(w), QStringLiteral("Documento decrittografato con la chiave privata disponibile"));
    }

    void aWrongOrCancelledPasswordChangesNothing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("wrong password") << false;
        QTest::newRow("prompt cancelled") << true;
    }

    void aWrongOrCancelledPasswordChangesNothing()
    {
        QFETCH(bool, cancel);
        QVERIFY(!armored.isEmpty());
        // Otherwise an agent that still remembers the password would decrypt without asking, and
        // there would be no prompt to answer.
        killAgent();
        MainWindow w(nullptr, true);
        Editor* editor = addText(w, armored);
        // Typing a space and deleting it leaves the text as it was but gives the document an undo
        // history. Its survival shows that a failed run never touched the document.
        editor->insertPlainText(QStringLiteral(" "));
        editor->textCursor().deletePreviousChar();
        QVERIFY(editor->document()->isUndoAvailable());
        editor->document()->setModified(false);
        DialogAnswerer answerer;
        answerer.answerWith(cancel ? reject() : typePassword(QStringLiteral("non è questa")));
        w.decryptCurrentDocument();
        if (cancel) {
            // Cancelling is the user's own choice, so the prompt is the only dialog and no error
            // follows.
            QCOMPARE(answerer.count(), 1);
        } else {
            // The prompt and then the error: a wrong password is reported and not asked for again.
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(answerer.last().title, QStringLiteral("Decrittografia non riuscita"));
            QCOMPARE(answerer.last().icon, QMessageBox::Critical);
            QVERIFY2(answerer.last().text.contains(QStringLiteral("Bad passphrase")), qPrintable(answerer.last().text));
        }
        QCOMPARE(textOf(editor), armored);
        QVERIFY(!editor->document()->isModified());
        QVERIFY(editor->document()->isUndoAvailable());
    }

    void importsAnExportedKeyAndOffersIt()
    {
        // Bob's key comes from another keyring, exported armored.
        QProcess gpg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Changes the keyring for this process alone; the window goes on using Ada's.
        env.insert(QStringLiteral("GNUPGHOME"), otherHome.path());
        gpg.setProcessEnvironment(env);
        // The empty passphrase, with loopback mode, creates a key without a password, so neither
        // this call nor the decryption at the end needs a prompt. The final 0 means that the key
        // does not expire.
        gpg.start(QStringLiteral("gpg"), {"--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-generate-key",
                                          "Bob Bianchi <bob@example.com>", "future-default", "default", "0"});
        QVERIFY(gpg.waitForFinished(60000));
        QCOMPARE(gpg.exitCode(), 0);
        gpg.start(QStringLiteral("gpg"), {"--batch", "--armor", "--export", "bob@example.com"});
        QVERIFY(gpg.waitForFinished(30000));
        const QByteArray exported = gpg.readAllStandardOutput();
        QVERIFY(exported.startsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));
        const QString keyFile = corvala::test::writeTestFile(dir, QStringLiteral("bob.asc"), exported);

        MainWindow w(nullptr, true);
        Editor* editor = addText(w, QStringLiteral("per Bob"));
        Editor* other = addText(w, QStringLiteral("resta così"));
        w.tabs->setCurrentWidget(editor);
        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(keyFile));
        QVERIFY(w.importPgpKey());
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Importa chiave pubblica OpenPGP"));
        QCOMPARE(answerer.last().title, QStringLiteral("Chiave importata"));
        QCOMPARE(answerer.last().text, QStringLiteral("La chiave OpenPGP è stata importata correttamente."));

        // Both keys are offered in the listing's order; the result goes to the
        // tab the command started from.
        answerer.clear();
        QStringList offered;
        answerer.answerWith([&](QWidget* dialog) {
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("pgpRecipient"));
            for (int i = 0; i < combo->count(); ++i)
                offered << combo->itemText(i);
            QCOMPARE(combo->currentIndex(), 0);
            // Ada's key was created first in this keyring, which puts Bob at index 1. Picking the
            // entry that is not preselected proves that the choice is respected.
            combo->setCurrentIndex(1);
            w.tabs->setCurrentWidget(other);
            dialog->findChild<QPushButton*>(QStringLiteral("pgpConfirmEncrypt"))->click();
        });
        w.encryptCurrentDocument();
        QCOMPARE(offered.size(), 2);
        QVERIFY(offered.at(0).startsWith(kAda));
        QVERIFY(offered.at(1).startsWith(QStringLiteral("Bob Bianchi <bob@example.com>  ·  ")));
        QVERIFY(textOf(editor).startsWith(QStringLiteral("-----BEGIN PGP MESSAGE-----")));
        QCOMPARE(textOf(other), QStringLiteral("resta così"));

        // Only Bob's keyring can read it.
        QProcess check;
        check.setProcessEnvironment(env);
        check.start(QStringLiteral("gpg"), {"--batch", "--decrypt"});
        check.write(textOf(editor).toUtf8());
        // gpg reads its input to the end. Until the channel is closed it would wait for more, and
        // the wait below would run out.
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        // Bob's private key is in the other keyring only, so getting the text back proves that it
        // was encrypted for him and not for Ada.
        QCOMPARE(check.readAllStandardOutput(), QByteArray("per Bob"));
    }

    void refusesBadKeyFiles_data()
    {
        QTest::addColumn<QString>("file");  // a fixture name, or a path from "/"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");  // part of the message; "*" for gpg's own text
        QTest::newRow("empty") << "empty.asc" << QByteArray() << "*";
        // The length of 16 is needed because the data contains zero bytes, at which a plain C
        // string would end.
        QTest::newRow("noise") << "noise.asc" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "*";
        QTest::newRow("armored key cut short")
            << "cut.asc" << QByteArray("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmDMEZ0p4ShYJKwYBBAHaRw8BAQdA\n") << "*";
        // Reading this device never comes to an end, so the file's type has to be checked before
        // its content is read.
        QTest::newRow("a device") << "/dev/zero" << QByteArray() << "non è un file normale";
        // The file is 17,825,792 bytes long. The refusal must come from the window, in its own
        // words, and not from gpg.
        QTest::newRow("oversized") << "huge.asc" << QByteArray(17 * 1024 * 1024, 'A') << "troppo grande";
    }

    void refusesBadKeyFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // An absolute path is used as it stands. Any other name is first created with the row's
        // content.
        const QString path =
            file.startsWith(QLatin1Char('/')) ? file : corvala::test::writeTestFile(dir, file, content);
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(path));
        QVERIFY(!w.importPgpKey());
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Importazione non riuscita"));
        QCOMPARE(answerer.last().icon, QMessageBox::Critical);
        // Content that only gpg can judge is refused in its words. A file the window refuses by
        // itself gets the window's reason.
        if (reason == QLatin1String("*"))
            QVERIFY2(answerer.last().text.startsWith(QStringLiteral("gpg: ")), qPrintable(answerer.last().text));
        else
            QVERIFY2(answerer.last().text.contains(reason), qPrintable(answerer.last().text));
    }

    void aSlowGpgTimesOut_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("listing the keys")
            << "encrypt" << "OpenPGP"
            << "Impossibile leggere le chiavi pubbliche.\n\nL'operazione OpenPGP ha superato il tempo massimo.";
        QTest::newRow("decrypting") << "decrypt" << "Decrittografia non riuscita"
                                    << "L'operazione OpenPGP ha superato il tempo massimo.";
        QTest::newRow("importing") << "import" << "Importazione non riuscita"
                                   << "L'operazione OpenPGP ha superato il tempo massimo.";
    }

    void aSlowGpgTimesOut()
    {
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(QString, message);
        // With exec the shell turns into the sleep, so stopping the process stops the sleep as
        // well and leaves no child behind.
        const QString slow = writeProgram(QStringLiteral("slow-gpg"), "#!/bin/sh\nexec sleep 30\n");
        QSettings().setValue(QStringLiteral("openpgp/gpgExecutable"), slow);
        MainWindow w(nullptr, true);
        // Replaces the normal limit of this window only, which keeps the test short.
        w.gpgTimeoutMs = 500;
        const QString text = QStringLiteral("-----BEGIN PGP MESSAGE-----\nabc\n-----END PGP MESSAGE-----\n");
        Editor* editor = addText(w, text);
        DialogAnswerer answerer;
        // Importing asks for a file before it runs gpg, so that dialog needs an answer in advance.
        if (command == QLatin1String("import"))
            answerer.answerWith(DialogAnswerer::chooseFile(corvala::test::writeTestFile(dir, QStringLiteral("k.asc"), "key")));
        QElapsedTimer timer;
        timer.start();
        if (command == QLatin1String("encrypt"))
            w.encryptCurrentDocument();
        else if (command == QLatin1String("decrypt"))
            w.decryptCurrentDocument();
        else
            QVERIFY(!w.importPgpKey());
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(answerer.last().title, title);
        QCOMPARE(answerer.last().text, message);
        // A run that timed out must leave the document as it was.
        QCOMPARE(textOf(editor), text);
    }

    void cancellingARunningGpgSaysNothing()
    {
        const QString slow = writeProgram(QStringLiteral("slow-gpg"), "#!/bin/sh\nexec sleep 30\n");
        QSettings().setValue(QStringLiteral("openpgp/gpgExecutable"), slow);
        MainWindow w(nullptr, true);
        Editor* editor = addText(w, QStringLiteral("-----BEGIN PGP MESSAGE-----\nabc\n"));
        editor->document()->setModified(false);
        QTimer canceller;
        canceller.setInterval(20);
        // The command below blocks, so the button is pressed from its inner event loop. The timer
        // starts before the dialog exists and simply finds nothing until then.
        connect(&canceller, &QTimer::timeout, this, [&] {
            auto* progress = w.findChild<QProgressDialog*>();
            if (progress && progress->isVisible()) {
                QCOMPARE(progress->labelText(), QStringLiteral("Decrittografia OpenPGP in corso..."));
                progress->findChild<QPushButton*>()->click();
            }
        });
        canceller.start();
        DialogAnswerer answerer;
        w.decryptCurrentDocument();
        // Not even an error dialog: the user already knows that the run was cancelled.
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(textOf(editor), QStringLiteral("-----BEGIN PGP MESSAGE-----\nabc\n"));
        QVERIFY(!editor->document()->isModified());
    }

    // A window asked to close while gpg runs for it (before or after the
    // busy dialog shows) stays until the run is over, then closes normally.
    void closingTheWindowWaitsForGpg_data()
    {
        // The busy dialog appears after about 400 ms, so 100 and 700 lie on either side of that
        // moment. Both are well before the end of the run at 1500 ms.
        QTest::addColumn<int>("closeAfterMs");
        QTest::newRow("before the busy dialog") << 100;
        QTest::newRow("under the busy dialog") << 700;
    }

    void closingTheWindowWaitsForGpg()
    {
        QFETCH(int, closeAfterMs);
        const QString slow = writeProgram(QStringLiteral("slow-gpg"), "#!/bin/sh\nsleep 1.5\nexit 2\n");
        QSettings().setValue(QStringLiteral("openpgp/gpgExecutable"), slow);
        // Created with new because closing deletes it, which must not happen to a window on the
        // stack.
        auto* w = new MainWindow(nullptr, true);
        w->setAttribute(Qt::WA_DeleteOnClose);
        const QPointer<MainWindow> window(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString text = QStringLiteral("-----BEGIN PGP MESSAGE-----\nabc\n");
        Editor* editor = addText(*w, text);
        editor->document()->setModified(false);
        // Starts as true so that the check below also fails if the close request was never made.
        bool closed = true;
        // The window is the timer's context, so the call is dropped if the window should be gone
        // by then.
        QTimer::singleShot(closeAfterMs, w, [w, &closed] { closed = w->close(); });
        DialogAnswerer answerer;
        w->decryptCurrentDocument();
        QVERIFY(!closed);
        // The window was asked to close in the middle of the command and must still exist when the
        // command returns to it.
        QVERIFY(window);
        QCOMPARE(answerer.count(), 1);   // gpg's failure is still told
        QCOMPARE(textOf(editor), text);
        QVERIFY(w->close());
        // Deletion on close is put off to the event loop, so the check is repeated while events
        // are processed.
        QTRY_VERIFY(!window);
    }

    void choosesTheGpgProgram_data()
    {
        QTest::addColumn<QString>("program");  // "@x": the fixture x
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the real gpg") << "/usr/bin/gpg" << true;
        // This program succeeds and prints its arguments back, so a good exit code alone must not
        // be enough.
        QTest::newRow("a program that is not gpg") << "/bin/echo" << false;
        QTest::newRow("a program that fails") << "@fails" << false;
        QTest::newRow("a file that cannot run") << "@text" << false;
    }

    void choosesTheGpgProgram()
    {
        QFETCH(QString, program);
        QFETCH(bool, accepted);
        // The reverse case: the output looks like gpg's, but the exit code is 1. Both have to be
        // right.
        writeProgram(QStringLiteral("fails"), "#!/bin/sh\necho 'gpg (GnuPG) 2.2'\nexit 1\n");
        corvala::test::writeTestFile(dir, QStringLiteral("text"), "gpg\n");
        if (program.startsWith(QLatin1Char('@')))
            program = dir.filePath(program.mid(1));
        // A setting from before, to show that a refused choice does not overwrite it.
        QSettings().setValue(QStringLiteral("openpgp/gpgExecutable"), QStringLiteral("/before"));
        MainWindow w(nullptr, true);
        DialogAnswerer answerer;
        answerer.answerWith(DialogAnswerer::chooseFile(program));
        // Goes through the menu action, so its connection to the command is tested as well.
        w.findChild<QAction*>(QStringLiteral("selectGpgExecutableAction"))->trigger();
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Seleziona GnuPG"));
        const QString stored = QSettings().value(QStringLiteral("openpgp/gpgExecutable")).toString();
        if (accepted) {
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(stored, program);
            QCOMPARE(status(w), QStringLiteral("GnuPG configurato: %1").arg(program));
        } else {
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(answerer.last().title, QStringLiteral("OpenPGP"));
            QCOMPARE(answerer.last().text, QStringLiteral("Il file selezionato non è un eseguibile GnuPG valido."));
            QCOMPARE(stored, QStringLiteral("/before"));
        }
    }
};

CORVALA_TEST_MAIN(TestMainWindowOpenPgp)
#include "tst_openpgp_window.moc"
