/*
 * Keeps, for each open document, the file version it holds and reports when the disk departs from
 * it. Notices of the file system only set flags on the entries and start the settle timer;
 * deliver() later compares the flagged entries with the disk, renews their watches and calls the
 * handler. The tracking calls meet in trackHash(), which sets the version to compare with, and
 * changeOnDisk() uses the same comparison before a save. A handler may alter the entries while
 * deliver() is still going through them.
 */
#include "app/documentwatcher.h"

#include "app/applog.h"
#include "app/messageboxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <sys/stat.h>

namespace {

// Content beyond this size is not read to tell a touched file from a changed
// one: no document of the suite is that large.
constexpr qint64 largestComparedFile = qint64(512) * 1024 * 1024;

// The hash of a regular file's content; empty when it cannot be read whole.
QByteArray fileHash(const QString& path, qint64 expectedSize)
{
    // A file above the limit has no hash, so compare() takes a touched one of equal size as
    // modified.
    if (expectedSize > largestComparedFile)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    // The loop reads once past the expected end to notice growth: with 5 bytes expected and 8
    // found, total is 8 and the result is empty. An expected size of 0 still gives the hash of no
    // bytes.
    while (total <= expectedSize) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        total += chunk.size();
        hash.addData(chunk);
    }
    if (file.error() != QFileDevice::NoError || total != expectedSize)
        return QByteArray();
    return hash.result();
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

bool FileIdentity::operator==(const FileIdentity& other) const
{
    // Two missing files compare equal, as both hold the default values; deliver() relies on this
    // to report a removal once.
    return exists == other.exists && regular == other.regular && size == other.size
           && modifiedNs == other.modifiedNs && changedNs == other.changedNs && inode == other.inode
           && device == other.device;
}

QByteArray documentContentHash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

FileIdentity fileIdentity(const QString& path)
{
    FileIdentity identity;
    struct stat info;
    // Whatever makes stat fail, the default identity comes back, so a file that cannot be reached
    // looks like a deleted one.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return identity;
    identity.exists = true;
    identity.regular = S_ISREG(info.st_mode);
    identity.size = qint64(info.st_size);
    // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005.
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity.inode = quint64(info.st_ino);
    identity.device = quint64(info.st_dev);
    return identity;
}

DocumentFileWatcher::DocumentFileWatcher(QObject* parent)
    : QObject(parent), watcher(new QFileSystemWatcher(this))
{
    settle.setSingleShot(true);
    connect(&settle, &QTimer::timeout, this, [this] { deliver(); });
    connect(watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { fileNotice(path); });
    connect(watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString& folder) { folderNotice(folder); });
}

DocumentFileWatcher::~DocumentFileWatcher()
{
    // The entries are destroyed before the QObject base drops its connections; cut here, none can
    // call untrack() on a table that is gone.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        disconnect(it->destroyed);
}

void DocumentFileWatcher::setHandler(Handler newHandler)
{
    handler = std::move(newHandler);
}

void DocumentFileWatcher::track(QObject* document, const QString& path, const QByteArray& bytes)
{
    trackHash(document, path, fileIdentity(path), documentContentHash(bytes));
}

void DocumentFileWatcher::trackRead(QObject* document, const QString& path, const FileIdentity& identity,
                                    const QByteArray& hash)
{
    trackHash(document, path, identity, hash);
}

void DocumentFileWatcher::trackFile(QObject* document, const QString& path)
{
    // The identity first: should the file change while it is read, the next
    // look sees another identity and compares again.
    const FileIdentity identity = fileIdentity(path);
    // Something that is no regular file is not read; compare() calls it modified without needing a
    // hash.
    trackHash(document, path, identity, identity.regular ? fileHash(path, identity.size) : QByteArray());
}

void DocumentFileWatcher::trackHash(QObject* document, const QString& path, const FileIdentity& identity,
                                    const QByteArray& hash)
{
    if (!document)
        return;
    const QString absolute = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    auto it = entries.find(document);
    // The new path is stored before release() runs, because release() searches the entries to see
    // whether the old path is still in use.
    if (it != entries.end() && it->path != absolute) {
        const QString old = it->path;
        it->path = absolute;
        release(old);
    }
    // An empty path means that the document has no file any more, which ends its tracking.
    if (absolute.isEmpty()) {
        untrack(document);
        return;
    }
    // Only a new entry connects to destroyed, so tracking a document again after each save adds no
    // second connection.
    if (it == entries.end()) {
        Entry entry;
        entry.path = absolute;
        entry.destroyed = connect(document, &QObject::destroyed, this, [this, document] { untrack(document); });
        it = entries.insert(document, entry);
    }
    it->known = identity;
    it->knownHash = hash;
    // A new version to compare with makes earlier notices and reports void. A late notice of the
    // document's own save sets `touched` again, and the hash then shows that nothing changed.
    it->hasReported = false;
    it->touched = false;
    it->looked = false;
    arm(*it);
}

void DocumentFileWatcher::untrack(QObject* document)
{
    auto it = entries.find(document);
    if (it == entries.end())
        return;
    disconnect(it->destroyed);
    // The path is copied because erase() destroys the entry, and the entry goes first so that
    // release() does not count it as a user.
    const QString path = it->path;
    entries.erase(it);
    release(path);
}

bool DocumentFileWatcher::isTracked(QObject* document) const
{
    return entries.contains(document);
}

QString DocumentFileWatcher::trackedPath(QObject* document) const
{
    const auto it = entries.constFind(document);
    return it == entries.constEnd() ? QString() : it->path;
}

DiskChange DocumentFileWatcher::changeOnDisk(QObject* document)
{
    auto it = entries.find(document);
    if (it == entries.end())
        return DiskChange::None;
    FileIdentity now;
    // The flags are read but not cleared, so a pending notice still reaches deliver().
    return compare(*it, it->touched, &now);
}

// Tests run from cheap to costly, and the content is read only when the size is equal. If a
// 100-byte file only gets new times, its hash matches and the result is None; at 101 bytes it is
// Modified without being read. `touched` means that an equal identity alone is not believed.
DiskChange DocumentFileWatcher::compare(Entry& entry, bool touched, FileIdentity* now)
{
    *now = fileIdentity(entry.path);
    if (!now->exists)
        return DiskChange::Removed;
    // A pipe or a folder in the file's place is not opened to be read.
    if (!now->regular)
        return DiskChange::Modified;
    if (*now == entry.known && !touched)
        return DiskChange::None;
    if (now->size != entry.known.size)
        return DiskChange::Modified;
    // Same size: a touch, the document's own save seen late, a program that
    // wrote the same bytes again, or a rewrite within one tick of the clock.
    // The content tells.
    const QByteArray hash = fileHash(entry.path, now->size);
    // An empty hash proves nothing and counts as a change. On a match the new identity is stored,
    // so the next untouched look need not read the file again.
    if (!hash.isEmpty() && hash == entry.knownHash) {
        entry.known = *now;
        return DiskChange::None;
    }
    return DiskChange::Modified;
}

void DocumentFileWatcher::arm(const Entry& entry)
{
    // A replaced file keeps the old watch on the old file: watch anew.
    if (watcher->files().contains(entry.path))
        watcher->removePath(entry.path);
    // A missing file cannot be watched; the watch on its folder tells when it comes back.
    if (QFileInfo::exists(entry.path))
        watcher->addPath(entry.path);
    const QString folder = folderOf(entry.path);
    if (!watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        watcher->addPath(folder);
}

// Drops only watches that no remaining entry needs: with a.txt and b.txt open from one folder,
// releasing a.txt ends its own watch but keeps the folder's. Callers change `entries` first.
void DocumentFileWatcher::release(const QString& path)
{
    const QString folder = folderOf(path);
    bool pathUsed = false;
    bool folderUsed = false;
    for (const Entry& entry : std::as_const(entries)) {
        pathUsed = pathUsed || entry.path == path;
        folderUsed = folderUsed || folderOf(entry.path) == folder;
    }
    if (!pathUsed && watcher->files().contains(path))
        watcher->removePath(path);
    if (!folderUsed && watcher->directories().contains(folder))
        watcher->removePath(folder);
}

void DocumentFileWatcher::fileNotice(const QString& path)
{
    bool ours = false;
    // The search goes on after a match, since several documents may hold the same path.
    for (Entry& entry : entries) {
        if (entry.path == path) {
            entry.touched = true;
            ours = true;
        }
    }
    if (ours)
        schedule();
}

void DocumentFileWatcher::folderNotice(const QString& folder)
{
    bool ours = false;
    for (Entry& entry : entries) {
        if (folderOf(entry.path) == folder) {
            // The notice may concern another file in the folder, so `touched` stays as it is and
            // compare() can accept an equal identity without reading the content.
            entry.looked = true;
            ours = true;
        }
    }
    if (ours)
        schedule();
}

void DocumentFileWatcher::schedule()
{
    if (!firstNotice.isValid())
        firstNotice.start();
    // Each notice restarts the timer, but never beyond the longest wait since the first one. With
    // 200 and 1000 ms, a notice at 0 waits 200, one at 900 waits 100, and one past 1000 waits 0.
    const qint64 left = qMax<qint64>(0, longestWaitMs - firstNotice.elapsed());
    settle.start(int(qMin<qint64>(settleMs, left)));
}

void DocumentFileWatcher::deliver()
{
    // A handler's dialog runs its own event loop, in which the timer may fire again. The flags
    // stay set, and the end of the outer call schedules them.
    if (delivering)
        return;
    // Never a question on top of another one, nor under an open menu: look
    // again once they are closed.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        // schedule() would not do here: once the longest wait has passed it gives 0 ms, and the
        // timer would fire without pause while the dialog is open.
        settle.start(settleMs);
        return;
    }
    firstNotice.invalidate();
    delivering = true;
    const QPointer<DocumentFileWatcher> alive(this);
    // The keys are copied and each is looked up again, because a handler may add or remove
    // entries, which would break a direct iteration.
    const QList<QObject*> documents = entries.keys();
    for (QObject* document : documents) {
        auto it = entries.find(document);
        if (it == entries.end() || !(it->touched || it->looked))
            continue;
        const bool touched = it->touched;
        // Cleared before the handler runs, so that a flag found at the end stands for a newer
        // notice.
        it->touched = false;
        it->looked = false;
        FileIdentity now;
        const DiskChange change = compare(*it, touched, &now);
        arm(*it);
        if (change == DiskChange::None) {
            // The held content is back, so the last report is forgotten. A file deleted, restored
            // and deleted again is thus reported twice, although both missing states compare
            // equal.
            it->hasReported = false;
            continue;
        }
        // Each state of the disk is told once: a question answered with
        // "keep my edits" is not asked again until the file changes again.
        if (it->hasReported && it->reported == now)
            continue;
        // Stored before the call, since the handler may track the document again or drop it; `it`
        // must not be used afterwards.
        it->hasReported = true;
        it->reported = now;
        qCInfo(lcApp) << "file changed on disk:" << it->path << (change == DiskChange::Removed ? "removed" : "modified");
        if (handler) {
            // The copy keeps the running function alive should the handler be replaced or the
            // watcher destroyed during the call.
            const Handler call = handler;
            call(document, change);
            // With the watcher gone no member may be touched, not even `delivering`.
            if (!alive)
                return;
        }
    }
    delivering = false;
    // Notices that came while a handler's question was open.
    for (const Entry& entry : std::as_const(entries)) {
        if (entry.touched || entry.looked) {
            schedule();
            break;
        }
    }
}

namespace {

// Gives the free functions below a tr() whose translation context is DocumentFileWatcher.
struct WatchTexts
{
    Q_DECLARE_TR_FUNCTIONS(DocumentFileWatcher)
};

} // namespace

bool mayWriteOverDiskChanges(DocumentFileWatcher* watcher, QObject* document, const QString& target,
                             QWidget* parent, const QString& title)
{
    // Tracked paths are absolute, so the target is made absolute before comparing. Saving under
    // another name passes without a look at the disk.
    if (!watcher || !watcher->isTracked(document)
        || watcher->trackedPath(document) != QFileInfo(target).absoluteFilePath())
        return true;
    switch (watcher->changeOnDisk(document)) {
    case DiskChange::None:
        return true;
    case DiskChange::Modified:
        return askYesNo(parent, title,
                        WatchTexts::tr("Il file %1 è stato modificato da un altro programma dopo l'ultima lettura. "
                                       "Sovrascriverlo con questo documento?")
                            .arg(target));
    case DiskChange::Removed:
        return askYesNo(
            parent, title,
            WatchTexts::tr("Il file %1 è stato eliminato da un altro programma. Ricrearlo con questo documento?")
                .arg(target));
    }
    return false;
}

void tellFileRemoved(QWidget* parent, const QString& path)
{
    showMessageBox(parent, QMessageBox::Warning, WatchTexts::tr("File eliminato"),
                   WatchTexts::tr("Il file %1 è stato eliminato o spostato da un altro programma. Il documento resta "
                                  "aperto; salvandolo ti verrà chiesto se ricrearlo.")
                       .arg(path));
}

bool askReloadOverChanges(QWidget* parent, const QString& path)
{
    QMessageBox box(QMessageBox::Question, WatchTexts::tr("File modificato"),
                    WatchTexts::tr("Il file %1 è stato modificato da un altro programma, ma il documento ha modifiche "
                                   "non salvate. Ricaricare il file perdendo le modifiche, o mantenere le modifiche?")
                        .arg(path),
                    QMessageBox::NoButton, parent);
    // Keeps a file name that contains markup from being shown as rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton* reload = box.addButton(WatchTexts::tr("Ricarica e perdi le modifiche"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(WatchTexts::tr("Mantieni le modifiche"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    // Escape and closing the box count as keeping, so only a press of the reload button gives
    // true.
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == reload;
}
