#pragma once

// How the text editor window runs gpg: finding the program, one run behind a
// busy dialog with cancel and time-out, and the temporary file that carries a
// document to gpg. Reached by the tests; the commands live in
// mainwindow_openpgp.cpp.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

namespace editorwindow {

// What one gpg run produced.
struct GpgResult
{
    QByteArray output;   // everything gpg wrote to standard output
    QString errorText;   // the start failure, the time-out, or gpg's standard error (trimmed)
    int exitCode = -1;   // -1 when gpg never started
    bool canceled = false;
};

constexpr int kGpgTimeoutMs = 120000;

// Set on the parent's window while runGpg waits for gpg. Such a window must
// not close: destroyed inside the wait, it would take the busy dialog and
// the command that waits with it.
constexpr char kGpgRunningProperty[] = "openPgpRunning";

// The gpg program to use: the setting "openpgp/gpgExecutable" when it names
// an executable file, else "gpg" or "gpg2" on the search path, else the
// first executable of `fallbackPaths` and then the application's own folder's
// "gpg"; empty when there is none. Looked up afresh on every call.
QString gpgExecutablePath(const QStringList& fallbackPaths);

// Runs gpg with `input` on its standard input while a window-modal busy
// dialog (shown after 400 ms) offers to cancel. The process is killed on
// cancel or after `timeoutMs`.
GpgResult runGpg(QWidget* parent, const QString& program, const QStringList& arguments, const QByteArray& input,
                 const QString& label, int timeoutMs = kGpgTimeoutMs);

// Writes `fileContent` to an owner-only temporary file, appends its path to
// the arguments and runs gpg; the file is removed before returning. gpg is
// not run when the file cannot be prepared.
GpgResult runGpgWithInputFile(QWidget* parent, const QString& program, QStringList arguments,
                              const QByteArray& fileContent, const QString& label, const QByteArray& input,
                              int timeoutMs = kGpgTimeoutMs);

// Where the temporary file goes: the user's runtime folder when it is a
// private folder of this user (not a link, no access for others), else the
// temporary folder.
QString openPgpTemporaryFolder();

// gpg could not ask for the key's password itself and the window must ask:
// its error text mentions, in any case, "ioctl", "pinentry", "passphrase" or
// the Italian "decifratura della chiave pubblica fallita".
bool gpgNeedsTypedPassword(const QString& errorText);

} // namespace editorwindow
