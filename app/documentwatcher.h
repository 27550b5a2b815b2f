#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QFileSystemWatcher;

// One version of a file as the file system tells it apart from another: a
// rewrite in place changes the size or the times, a replace by rename the
// inode.
struct FileIdentity
{
    bool exists = false;
    bool regular = false;
    qint64 size = -1;
    qint64 modifiedNs = 0;  // last change of the content
    qint64 changedNs = 0;   // last change of the content or the attributes
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of `path` now (the file itself, not a link to it).
FileIdentity fileIdentity(const QString& path);

// The digest by which the watcher tells two contents apart; safe on any
// thread (a large file's is worked out off the GUI thread).
QByteArray documentContentHash(const QByteArray& bytes);

// How the file of an open document stands against the version it holds.
enum class DiskChange {
    None,      // the same content
    Modified,  // other content, or something that is no regular file any more
    Removed,   // gone
};

// Watches the files of a window's open documents for other programs that
// change, replace or remove them.
//
// A document is tracked with the bytes it was just read from or written to;
// that version is the one every later change is measured against. Notices of
// the file system are collected and looked at together once they settle, so
// a writer's burst becomes one report, and never while a modal dialog or a
// popup is open: the handler may ask its own question without stacking it on
// another one. The handler is told once for each new state of the disk; the
// document's own saves, tracked again with what they wrote, are no change.
//
// Watches are lost when a file is replaced or removed; each look re-arms them
// on the file the path names now, and the folder is watched too, so that a
// file that comes back is seen. Because notices can still be missed,
// changeOnDisk() compares the file with the version held right before a save.
class DocumentFileWatcher : public QObject
{
public:
    using Handler = std::function<void(QObject* document, DiskChange change)>;

    explicit DocumentFileWatcher(QObject* parent = nullptr);
    ~DocumentFileWatcher() override;

    void setHandler(Handler handler);

    // The document now holds `bytes`, just read from or written to `path`.
    // A document that is destroyed is forgotten by itself.
    void track(QObject* document, const QString& path, const QByteArray& bytes);
    // The same when the bytes are not at hand: the file is read back.
    void trackFile(QObject* document, const QString& path);
    // The same with the identity the file had before it was read and the
    // documentContentHash() of what was read.
    void trackRead(QObject* document, const QString& path, const FileIdentity& identity,
                   const QByteArray& hash);
    void untrack(QObject* document);
    bool isTracked(QObject* document) const;
    QString trackedPath(QObject* document) const;

    // How the file on disk differs from the version the document holds,
    // looked at now.
    DiskChange changeOnDisk(QObject* document);

    // How long notices wait for more before they are looked at, and the
    // longest a stream of them may put the look off.
    int settleMs = 200;
    int longestWaitMs = 1000;

private:
    struct Entry
    {
        QString path;
        FileIdentity known;       // the version the document holds
        QByteArray knownHash;     // of its content
        FileIdentity reported;    // the state of the disk the handler was last told about
        bool hasReported = false;
        bool touched = false;     // the file itself was reported changed
        bool looked = false;      // its folder was reported changed
        QMetaObject::Connection destroyed;
    };

    void trackHash(QObject* document, const QString& path, const FileIdentity& identity, const QByteArray& hash);
    DiskChange compare(Entry& entry, bool touched, FileIdentity* now);
    void arm(const Entry& entry);
    void release(const QString& path);
    void fileNotice(const QString& path);
    void folderNotice(const QString& folder);
    void schedule();
    void deliver();

    QFileSystemWatcher* watcher = nullptr;
    QHash<QObject*, Entry> entries;
    Handler handler;
    QTimer settle;
    QElapsedTimer firstNotice;
    bool delivering = false;
};

class QWidget;

// The questions and notices both document windows give about their files.

// Before a save over `target`: true when it may go ahead, which is at once
// when the file is as `document` last read or wrote it (or is not tracked
// there), else when the user agrees to overwrite the changed file or to
// create the deleted one again.
bool mayWriteOverDiskChanges(DocumentFileWatcher* watcher, QObject* document, const QString& target,
                             QWidget* parent, const QString& title);

// Tells, in a warning, that `path` was deleted or moved while open.
void tellFileRemoved(QWidget* parent, const QString& path);

// Asks whether to reload `path`, changed on disk, over the document's
// unsaved changes; true for reload. Keeping the changes is the default.
bool askReloadOverChanges(QWidget* parent, const QString& path);
