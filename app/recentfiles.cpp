#include "app/recentfiles.h"

#include "app/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace {

constexpr int maxRecentFiles = 10;

// The store is shared with other running instances and could hold anything;
// a list longer than this is cut before any of its paths is looked at, so a
// damaged store cannot make a poll walk thousands of missing files.
constexpr int maxStoredCandidates = 256;

const QString entriesKey = QStringLiteral("recentFileEntries");
const QString legacyKey = QStringLiteral("recentFiles");
const QString pathField = QStringLiteral("path");
const QString applicationField = QStringLiteral("application");

QString normalizedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

const QStringList& imageSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".png"),
        QStringLiteral(".webp"), QStringLiteral(".bmp"),  QStringLiteral(".gif"),
        QStringLiteral(".tif"),  QStringLiteral(".tiff"), QStringLiteral(".heic"),
        QStringLiteral(".heif"), QStringLiteral(".avif"),
    };
    return suffixes;
}

bool startsWithLayoutHeader(const QString& path)
{
    // Only regular files are opened: opening a FIFO or a device that happens
    // to carry an HTML name would block the GUI thread.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QByteArray header = QByteArrayLiteral("<!--CORVALA_LAYOUT:");
    return file.peek(64).startsWith(header);
}

QString inferredApplication(const QString& path)
{
    const QString lower = path.toLower();
    for (const QString& suffix : imageSuffixes()) {
        if (lower.endsWith(suffix))
            return QStringLiteral("Corvista+");
    }
    if (lower.endsWith(QLatin1String(".ideaweb.json")))
        return QStringLiteral("Ideaweb");
    if (lower.endsWith(QLatin1String(".math.html")))
        return QStringLiteral("Math");
    if (lower.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("Zuzadivovero");
    if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm")))
        return startsWithLayoutHeader(path) ? QStringLiteral("Zuzadivovero") : QStringLiteral("Corvala+");
    return QStringLiteral("Corvala+");
}

// A value of the store counts as text only when it is text; numbers, lists
// and other types written by a damaged or foreign store are ignored.
QString storedString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The stored list of the current key, element by element; anything that is
// not a list holds no entry.
QVariantList storedList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

// The older key holds a string list; the INI back end hands a one-element
// list back as a plain string.
QStringList storedStrings(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString:
        return {value.toString()};
    case QMetaType::QVariantList: {
        QStringList strings;
        for (const QVariant& element : value.toList())
            strings.append(storedString(element));
        return strings;
    }
    default:
        return {};
    }
}

struct Candidate
{
    QString path;
    QString application;
    bool legacy = false;  // label still to be inferred from the stored string
};

QList<Candidate> storedCandidates(const QVariant& entries, const QVariant& legacy)
{
    QList<Candidate> candidates;
    const QVariantList list = storedList(entries);
    for (qsizetype i = 0; i < list.size() && i < maxStoredCandidates; ++i) {
        if (list.at(i).typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = list.at(i).toMap();
        const QString path = storedString(map.value(pathField));
        if (path.isEmpty())
            continue;
        candidates.append({path, storedString(map.value(applicationField)), false});
    }
    if (!candidates.isEmpty())
        return candidates;

    const QStringList paths = storedStrings(legacy);
    for (qsizetype i = 0; i < paths.size() && i < maxStoredCandidates; ++i)
        candidates.append({paths.at(i), QString(), true});
    return candidates;
}

QList<RecentFileEntry> cleanedEntries(const QList<Candidate>& candidates)
{
    QList<RecentFileEntry> result;
    QStringList seen;
    for (const Candidate& candidate : candidates) {
        const QString normalized = normalizedPath(candidate.path);
        if (!QFileInfo(normalized).isFile() || seen.contains(normalized))
            continue;
        QString application = candidate.application;
        if (candidate.legacy)
            application = inferredApplication(candidate.path);
        if (application.isEmpty())
            application = inferredApplication(normalized);
        result.append({normalized, application});
        seen.append(normalized);
        if (result.size() >= maxRecentFiles)
            break;
    }
    return result;
}

QVariantList entriesValue(const QList<RecentFileEntry>& entries)
{
    QVariantList list;
    for (const RecentFileEntry& entry : entries) {
        QVariantMap map;
        map.insert(pathField, entry.path);
        map.insert(applicationField, entry.application);
        list.append(map);
    }
    return list;
}

QStringList pathsOf(const QList<RecentFileEntry>& entries)
{
    QStringList paths;
    for (const RecentFileEntry& entry : entries)
        paths.append(entry.path);
    return paths;
}

bool isAbsent(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

// True when the stored value of the current key already is exactly `entries`.
bool storedEntriesMatch(const QVariant& stored, const QList<RecentFileEntry>& entries)
{
    if (isAbsent(stored))
        return entries.isEmpty();
    if (stored.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = storedList(stored);
    if (list.size() != entries.size())
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariant& element = list.at(i);
        if (element.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap map = element.toMap();
        if (map.size() != 2 || storedString(map.value(pathField)) != entries.at(i).path
            || storedString(map.value(applicationField)) != entries.at(i).application)
            return false;
    }
    return true;
}

bool storedPathsMatch(const QVariant& stored, const QStringList& paths)
{
    if (isAbsent(stored))
        return paths.isEmpty();
    switch (stored.typeId()) {
    case QMetaType::QStringList:
    case QMetaType::QString:
        return storedStrings(stored) == paths;
    case QMetaType::QVariantList: {
        const QVariantList list = stored.toList();
        if (list.size() != paths.size())
            return false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).typeId() != QMetaType::QString || list.at(i).toString() != paths.at(i))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// Writes both keys, but only when what is stored differs from `entries`: the
// launcher reads the list several times a second and an unchanged list must
// not rewrite the whole settings file each time. A write that does not reach
// the file is told to the user (once per run).
bool isStored(const QSettings& settings, const QList<RecentFileEntry>& entries)
{
    return storedEntriesMatch(settings.value(entriesKey), entries)
           && storedPathsMatch(settings.value(legacyKey), pathsOf(entries));
}

void storeEntries(QSettings& settings, const QList<RecentFileEntry>& entries)
{
    if (isStored(settings, entries))
        return;
    settings.setValue(entriesKey, entriesValue(entries));
    settings.setValue(legacyKey, pathsOf(entries));
    if (!syncSettings(settings))
        reportSettingsNotSaved(settings.fileName());
}

QList<RecentFileEntry> readAndClean(const QSettings& settings)
{
    return cleanedEntries(storedCandidates(settings.value(entriesKey), settings.value(legacyKey)));
}

void removePath(QList<RecentFileEntry>& entries, const QString& path)
{
    entries.removeIf([&path](const RecentFileEntry& entry) { return entry.path == path; });
}

} // namespace

QList<RecentFileEntry> recentFileEntries()
{
    // The launcher's poll: most of the time the stored list is already
    // clean, and is only read.
    {
        const QSettings settings;
        const QList<RecentFileEntry> entries = readAndClean(settings);
        if (isStored(settings, entries))
            return entries;
    }
    const SettingsChangeLock lock;
    QSettings settings;
    const QList<RecentFileEntry> entries = readAndClean(settings);
    storeEntries(settings, entries);
    return entries;
}

QStringList recentFiles()
{
    return pathsOf(recentFileEntries());
}

void rememberRecentFile(const QString& path, const QString& application)
{
    if (path.isEmpty())
        return;
    const QString normalized = normalizedPath(path);
    if (!QFileInfo(normalized).isFile())
        return;

    const SettingsChangeLock lock;
    QSettings settings;
    QList<RecentFileEntry> entries = readAndClean(settings);
    removePath(entries, normalized);
    entries.prepend({normalized, application.isEmpty() ? inferredApplication(normalized) : application});
    while (entries.size() > maxRecentFiles)
        entries.removeLast();
    storeEntries(settings, entries);
}

void forgetRecentFile(const QString& path)
{
    const QString normalized = normalizedPath(path);
    const SettingsChangeLock lock;
    QSettings settings;
    QList<RecentFileEntry> entries = readAndClean(settings);
    removePath(entries, normalized);
    storeEntries(settings, entries);
}
