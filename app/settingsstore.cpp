#include "app/settingsstore.h"

#include "app/applog.h"
#include "app/settingsstore_p.h"

#include "app/messageboxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace {

bool notSavedNoticeGiven = false;

// The name is the one the recent list's lock always had: instances of an
// older build still take turns with this one.
QString changeLockPath()
{
    const QString settingsFile = QSettings().fileName();
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    return settingsFile + QStringLiteral(".recent-lock");
}

} // namespace

SettingsChangeLock::SettingsChangeLock()
    : lock(changeLockPath())
{
    lock.setStaleLockTime(settingsChangeLockStaleMs);
    lock.tryLock(2000);
}

SettingsChangeLock::SettingsChangeLock(int waitMs)
    : lock(changeLockPath())
{
    lock.setStaleLockTime(settingsChangeLockStaleMs);
    // QLockFile's own wait doubles its pauses, up to five seconds: an
    // instance waiting that way falls behind others that keep taking the
    // lock, and runs out of time. Each try breaks a stale lock.
    const QDeadlineTimer deadline(waitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            qCWarning(lcApp) << "settings change lock not had:" << lock.error();
            return;
        }
        QThread::msleep(5);
    }
}

bool syncSettings(QSettings& settings)
{
    settings.sync();
    return settings.status() != QSettings::AccessError;
}

QString settingsNotSavedMessage(const QString& fileName)
{
    return QCoreApplication::translate("SettingsStore",
                                       "Impossibile salvare le impostazioni in %1: il file non è scrivibile o "
                                       "il disco è pieno. Le modifiche andranno perse alla chiusura.")
        .arg(fileName);
}

void reportSettingsNotSaved(const QString& fileName)
{
    qCWarning(lcApp) << "settings not saved:" << fileName;
    if (notSavedNoticeGiven)
        return;
    notSavedNoticeGiven = true;
    QCoreApplication* application = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(application)) {
        qWarning("%s", qPrintable(settingsNotSavedMessage(fileName)));
        return;
    }
    // Deferred: the failure is met deep inside a poll or an open, which a
    // modal box must not interrupt.
    QTimer::singleShot(0, application, [fileName] {
        showMessageBox(QApplication::activeWindow(), QMessageBox::Warning,
                       QCoreApplication::translate("SettingsStore", "Salvataggio fallito"),
                       settingsNotSavedMessage(fileName));
    });
}

void resetSettingsNotSavedNotice()
{
    notSavedNoticeGiven = false;
}
