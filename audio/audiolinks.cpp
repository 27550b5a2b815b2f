/*
 * Connects the recording labels and audio links in a document's text with audio files. Two regular
 * expressions find them; a label becomes a target with a number, which the document's JSON index
 * maps to a name in the recording folder or to a file URL, and this is then turned into a path.
 * The index lives beside the document or, when it cannot be written there, in the application's
 * data folder. Nothing is cached: each operation reads the index from disk, and a change writes it
 * back whole.
 */
#include "audio/audiolinks.h"

#include "app/atomicwrite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace {

// An index larger than this is not a link index: it is treated as unreadable.
constexpr qint64 maximumIndexBytes = 16 * 1024 * 1024;

// A target with this prefix holds a number to look up in the index; one with the folder prefix
// names a file in the folder beside the document.
const QString idPrefix = QStringLiteral("recording-id:");
const QString folderPrefix = QStringLiteral("recording/");

const QRegularExpression& recordingLabel()
{
    // Leading zeros do not match, so the captured digits are spelled exactly like the
    // QString::number() keys of the index: "[Registrazione_7]" is a label, "[Registrazione_07]" is
    // not.
    static const QRegularExpression expression(QStringLiteral("\\[Registrazione_([1-9][0-9]*)\\]"));
    return expression;
}

const QRegularExpression& audioLink()
{
    // Capture 1 is the target alone: a plain name directly inside recording/, or a file URL
    // without white space or a closing parenthesis.
    static const QRegularExpression expression(QStringLiteral(
        "\\[Audio: [^\\]]+\\]\\(((?:recording/[A-Za-z0-9_.-]+\\.wav)|(?:file://[^\\s)]+\\.wav))\\)"));
    return expression;
}

// A recording number below INT_MAX, or 0 for anything else (too large, not a
// number, not positive).
qint64 usableNumber(const QString& digits)
{
    bool ok = false;
    // Parsing in 64 bits lets a number such as 2147483647 be read whole and then refused; one too
    // long even for 64 bits clears `ok`.
    const qlonglong value = digits.toLongLong(&ok, 10);
    if (!ok || value <= 0 || value >= INT_MAX)
        return 0;
    return value;
}

qint64 largestLabelNumber(const QString& text)
{
    qint64 largest = 0;
    QRegularExpressionMatchIterator it = recordingLabel().globalMatch(text);
    while (it.hasNext())
        largest = std::max(largest, usableNumber(it.next().captured(1)));
    return largest;
}

// "/docs/a.txt" gives "/docs/recording/a.txt.links.json". The extension stays in the name, so
// a.txt and a.md in one folder have separate indexes.
QString localIndexPath(const QString& documentPath)
{
    const QFileInfo info(documentPath);
    return info.absolutePath() + QStringLiteral("/recording/") + info.fileName() + QStringLiteral(".links.json");
}

// The hash of the absolute path names the file, so documents with the same name in different
// folders do not share an index. The result is empty when there is no data folder, and the read
// and write helpers refuse an empty path.
QString fallbackIndexPath(const QString& documentPath)
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataFolder.isEmpty())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(QFileInfo(documentPath).absoluteFilePath().toUtf8(),
                                                       QCryptographicHash::Sha256);
    return dataFolder + QStringLiteral("/recording/index/") + QString::fromLatin1(digest.toHex())
        + QStringLiteral(".json");
}

// `object` is assigned only on success, so a failed attempt leaves the caller's value as it was.
bool readIndexFile(const QString& path, QJsonObject* object)
{
    // Only a regular file can be an index: opening a named pipe placed there
    // would wait for a writer for ever.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > maximumIndexBytes)
        return false;
    // The file may grow after the size check, so the read is bounded too; the one extra byte is
    // enough to tell that the limit was passed.
    const QByteArray content = file.read(maximumIndexBytes + 1);
    if (content.size() > maximumIndexBytes)
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

// The fallback is asked first: it is written when the place beside the document refuses the index,
// and is then newer than a local file left there. When neither can be read, the index is empty.
QJsonObject readIndex(const QString& documentPath)
{
    if (documentPath.isEmpty())
        return QJsonObject();
    QJsonObject object;
    if (readIndexFile(fallbackIndexPath(documentPath), &object))
        return object;
    if (readIndexFile(localIndexPath(documentPath), &object))
        return object;
    return QJsonObject();
}

bool writeIndexFile(const QString& path, const QByteArray& bytes)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return writeFileAtomically(path, bytes);
}

bool writeIndex(const QString& documentPath, const QJsonObject& object, QString* error)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (writeIndexFile(localIndexPath(documentPath), bytes)) {
        // The next readIndex() would prefer an old fallback to the file just written, so it has to
        // go.
        const QString fallback = fallbackIndexPath(documentPath);
        if (!fallback.isEmpty())
            QFile::remove(fallback);
        return true;
    }
    if (writeIndexFile(fallbackIndexPath(documentPath), bytes))
        return true;
    if (error)
        *error = QCoreApplication::translate("AudioLinks", "Impossibile salvare l'indice delle registrazioni per %1").arg(documentPath);
    return false;
}

// Keys that are not usable numbers count as 0 and cannot raise the result.
qint64 largestIndexNumber(const QJsonObject& index)
{
    qint64 largest = 0;
    for (auto it = index.constBegin(); it != index.constEnd(); ++it)
        largest = std::max(largest, usableNumber(it.key()));
    return largest;
}

// The message of a document whose recording numbers are used up.
QString numbersExhausted()
{
    return QCoreApplication::translate("AudioLinks", "Impossibile aggiungere una registrazione: i numeri delle "
                                                     "registrazioni di questo documento sono esauriti.");
}

// The number after `largest`, or 0 (with the reason) when it would reach the
// range that the index ignores.
int numberAfter(qint64 largest, QString* error)
{
    // With 2147483645 as the largest, the next number is 2147483646, the last that usableNumber()
    // accepts; after that one the result is 0. The sum is made in 64 bits and cannot overflow.
    if (largest + 1 >= INT_MAX) {
        if (error)
            *error = numbersExhausted();
        return 0;
    }
    return int(largest + 1);
}

// Characters between the position and the match, 0 inside it and at both edges. For a match from
// 10 to 30, position 4 gives 6 and position 35 gives 5.
qint64 distanceTo(const QRegularExpressionMatch& match, int position)
{
    const qint64 start = match.capturedStart(0);
    const qint64 end = match.capturedEnd(0);
    if (position < start)
        return start - position;
    if (position > end)
        return position - end;
    return 0;
}

} // namespace

int nextRecordingNumber(const QString& documentPath, const QString& text, QString* error)
{
    // Old links carry no number, so their count takes part in the maximum: three links and a
    // highest label of 2 give 4.
    qint64 legacyLinks = 0;
    QRegularExpressionMatchIterator it = audioLink().globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++legacyLinks;
    }
    // The index keeps numbers whose labels were deleted from the text: they
    // are never handed out again.
    const qint64 largest = std::max({largestLabelNumber(text), legacyLinks,
                                     largestIndexNumber(readIndex(documentPath))});
    return numberAfter(largest, error);
}

// Both edges count as a hit, so a cursor directly before or after the brackets still finds the
// target. Where two labels touch, the earlier one wins. The result is empty when nothing lies at
// the position.
QString audioTargetAt(const QString& text, int position)
{
    QRegularExpressionMatchIterator labels = recordingLabel().globalMatch(text);
    while (labels.hasNext()) {
        const QRegularExpressionMatch match = labels.next();
        if (match.capturedStart(0) <= position && position <= match.capturedEnd(0))
            return idPrefix + match.captured(1);
    }
    QRegularExpressionMatchIterator links = audioLink().globalMatch(text);
    while (links.hasNext()) {
        const QRegularExpressionMatch match = links.next();
        if (match.capturedStart(0) <= position && position <= match.capturedEnd(0))
            return match.captured(1);
    }
    return QString();
}

// Links are measured first and only a strictly smaller distance replaces the result. On a tie a
// link therefore wins over a label, and the earlier of two links or two labels wins over the
// later.
QString nearestAudioTarget(const QString& text, int position)
{
    QString result;
    qint64 best = INT_MAX;
    QRegularExpressionMatchIterator links = audioLink().globalMatch(text);
    while (links.hasNext()) {
        const QRegularExpressionMatch match = links.next();
        const qint64 distance = distanceTo(match, position);
        if (distance < best) {
            best = distance;
            result = match.captured(1);
        }
    }
    QRegularExpressionMatchIterator labels = recordingLabel().globalMatch(text);
    while (labels.hasNext()) {
        const QRegularExpressionMatch match = labels.next();
        const qint64 distance = distanceTo(match, position);
        if (distance < best) {
            best = distance;
            result = idPrefix + match.captured(1);
        }
    }
    return result;
}

// Names come without the folder prefix, once each, in the order of their first appearance. Links
// with file URLs are left out, and labels are not followed because no index is read here.
QStringList relativeAudioFiles(const QString& text)
{
    QStringList files;
    QRegularExpressionMatchIterator links = audioLink().globalMatch(text);
    while (links.hasNext()) {
        const QString target = links.next().captured(1);
        if (!target.startsWith(folderPrefix))
            continue;
        const QString name = target.mid(folderPrefix.size());
        if (!files.contains(name))
            files.append(name);
    }
    return files;
}

// Gives a local path, or an empty string for a target that is refused. Whether the file exists is
// not checked, so callers have to do that themselves.
QString resolveAudioTarget(const QString& documentPath, const QString& target)
{
    if (target.startsWith(idPrefix)) {
        bool ok = false;
        const int number = target.mid(idPrefix.size()).toInt(&ok, 10);
        if (!ok || number <= 0)
            return QString();
        const QString value = readIndex(documentPath).value(QString::number(number)).toString();
        // An index value may not lead to another number. This limits the recursion below to one
        // step, even if entries point at each other.
        if (value.isEmpty() || value.startsWith(idPrefix))
            return QString();
        return resolveAudioTarget(documentPath, value);
    }
    if (target.startsWith(folderPrefix)) {
        const QString name = target.mid(folderPrefix.size());
        // The name must be a direct child of the recording folder: "recording/../a.wav" contains a
        // slash and gives an empty result. Index values need this check because they did not have
        // to match the link expression.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name == QLatin1String(".") || name == QLatin1String("..") || documentPath.isEmpty())
            return QString();
        return QFileInfo(documentPath).absolutePath() + QStringLiteral("/recording/") + name;
    }
    const QUrl url(target, QUrl::TolerantMode);
    if (url.scheme() != QLatin1String("file") || !url.isLocalFile())
        return QString();
    return url.toLocalFile();
}

// Replaces an entry that already has this number. `error` is filled only when the index cannot be
// written; refused arguments return false without a message.
bool registerRecordingLink(const QString& documentPath, int number, const QString& target, QString* error)
{
    if (documentPath.isEmpty() || number <= 0 || resolveAudioTarget(documentPath, target).isEmpty())
        return false;
    QJsonObject index = readIndex(documentPath);
    index.insert(QString::number(number), target);
    return writeIndex(documentPath, index, error);
}

// Replaces each audio link with a newly numbered label and enters its target in the index. With 4
// as the highest number, "a [Audio: x](recording/x.wav) b" becomes "a [Registrazione_5] b". A
// single link that cannot be resolved or numbered ends the whole migration, with text and stored
// index unchanged.
bool migrateLegacyAudioLinks(const QString& documentPath, QString* text, QString* error)
{
    if (!text || documentPath.isEmpty())
        return false;
    QRegularExpressionMatchIterator links = audioLink().globalMatch(*text);
    if (!links.hasNext())
        return true;

    // New labels go above every number in use, in the text and in the index.
    // All links are entered into the index first and it is written once:
    // a document with thousands of links must not rewrite it per link.
    QJsonObject index = readIndex(documentPath);
    qint64 largest = std::max(largestLabelNumber(*text), largestIndexNumber(index));
    QString migrated;
    // End of the last replaced link; the text from here to the next link is carried over
    // unchanged.
    qsizetype previousEnd = 0;
    while (links.hasNext()) {
        const QRegularExpressionMatch match = links.next();
        const int number = numberAfter(largest, error);
        if (number == 0)
            return false;
        const QString target = match.captured(1);
        if (resolveAudioTarget(documentPath, target).isEmpty())
            return false;
        index.insert(QString::number(number), target);
        migrated += QStringView(*text).mid(previousEnd, match.capturedStart(0) - previousEnd);
        migrated += QStringLiteral("[Registrazione_%1]").arg(number);
        largest = number;
        previousEnd = match.capturedEnd(0);
    }
    // The index is written before the caller's text changes. If writing fails, the text keeps its
    // links and holds no label without an entry.
    if (!writeIndex(documentPath, index, error))
        return false;
    migrated += QStringView(*text).mid(previousEnd);
    *text = migrated;
    return true;
}

// Carries the entries behind the labels in `text` over to another document path. The numbers stay
// the same, so the text needs no change. Having nothing to carry over counts as success and writes
// no index.
bool copyRecordingLinks(const QString& oldDocumentPath, const QString& newDocumentPath, const QString& text,
                        QString* error)
{
    const QJsonObject oldIndex = readIndex(oldDocumentPath);
    if (oldIndex.isEmpty())
        return true;

    QJsonObject newIndex;
    QRegularExpressionMatchIterator labels = recordingLabel().globalMatch(text);
    while (labels.hasNext()) {
        const QString key = labels.next().captured(1);
        const QString value = oldIndex.value(key).toString();
        if (value.isEmpty())
            continue;
        // A relative value means a file beside the document, so the file has to follow to the new
        // folder. A file URL does not depend on the document's place and is only entered.
        if (value.startsWith(folderPrefix)) {
            const QString source = resolveAudioTarget(oldDocumentPath, value);
            const QString destination = resolveAudioTarget(newDocumentPath, value);
            // Two documents in one folder share the file, so there is nothing to copy. A missing
            // source is no failure either: its entry is still carried over.
            if (source != destination && QFileInfo(source).isFile()) {
                const bool folderMade = QDir().mkpath(QFileInfo(destination).absolutePath());
                // A file already at the destination is kept as it is, which also covers a label
                // that occurs twice in the text.
                if (!folderMade || (!QFileInfo::exists(destination) && !copyFileAtomically(source, destination))) {
                    if (error)
                        *error = QCoreApplication::translate("AudioLinks", "Impossibile copiare %1").arg(source);
                    return false;
                }
            }
        }
        newIndex.insert(key, value);
    }
    if (newIndex.isEmpty())
        return true;
    return writeIndex(newDocumentPath, newIndex, error);
}
