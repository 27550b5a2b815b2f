#pragma once

// Another program that changes a file a window has open: a shell started
// for each change and run to its end.

#include <QByteArray>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvala::test {

enum class DiskWrite {
    InPlace,        // truncates the file and writes the new bytes into it (same inode)
    AtomicReplace,  // writes a new file beside it and renames it over the path
    Remove,         // deletes it
    Touch,          // only sets its times to now
};

inline QString diskWriteScript(DiskWrite how)
{
    switch (how) {
    case DiskWrite::InPlace: return QStringLiteral("cat > \"$1\"");
    case DiskWrite::AtomicReplace: return QStringLiteral("cat > \"$1.new$$\" && mv -f \"$1.new$$\" \"$1\"");
    case DiskWrite::Remove: return QStringLiteral("rm -f \"$1\"");
    case DiskWrite::Touch: return QStringLiteral("touch \"$1\"");
    }
    return QString();
}

// Changes `path` as another program would; `bytes` are the new content. True
// when the shell succeeded.
inline bool writeAsOtherProgram(const QString& path, DiskWrite how, const QByteArray& bytes = QByteArray())
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), diskWriteScript(how), QStringLiteral("sh"), path});
    if (!shell.waitForStarted(30000))
        return false;
    shell.write(bytes);
    shell.closeWriteChannel();
    return shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// The same, many times in a row within one program: a writer that saves in
// several steps.
inline bool burstAsOtherProgram(const QString& path, int times, const QByteArray& bytes)
{
    QProcess shell;
    const QString script = QStringLiteral("i=0; while [ $i -lt %1 ]; do printf '%s' \"$2\" > \"$1\"; i=$((i+1)); done")
                               .arg(times);
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), script, QStringLiteral("sh"), path, QString::fromUtf8(bytes)});
    return shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

} // namespace corvala::test

Q_DECLARE_METATYPE(corvala::test::DiskWrite)
