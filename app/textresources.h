#pragma once

// The one way the suite's text documents (pages, Math, diagram text boxes
// and labels) read the resources their text names. A text may name any
// path: only regular files are read, and not beyond a size limit, so a pipe
// cannot block the window nor a device fill the memory. Relative names
// resolve against the document's folder (its base URL), never against the
// program's working folder. Pictures written into the text as data URIs
// pass the same limits and checks as picture files.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>


// A resource file is never read beyond this size, nor a data URI decoded.
constexpr qint64 MaximumResourceFileBytes = qint64(256) * 1024 * 1024;

// The bytes of a regular file no larger than MaximumResourceFileBytes; empty
// for anything else (a pipe, a device, a folder, a missing file).
QByteArray readRegularFile(const QString& path);

// What a document shows for a picture it cannot read; never taken for the
// picture's own pixels.
QImage missingPicture();
bool isMissingPicture(const QImage& image);

// The local file a document's resource name stands for: resolved against
// the document's base URL; empty when it names none (a relative name in a
// document without a folder, a web address).
QString localResourcePath(const QTextDocument* document, const QUrl& name);

// Whether the toolkit reads the resource itself: the program's own
// resources ("qrc:").
bool isBuiltInResource(const QUrl& name);

// Whether `name` is a data URI, whose text carries the resource itself.
bool isDataUri(const QUrl& name);

// The bytes a data URI carries ("data:[type][;base64],data"), given as the
// text a document holds: Base64, or percent-encoded. False, with nothing
// decoded, for a URI that is malformed or carries more than `limit` bytes:
// they are counted on the text before a byte is decoded, and decoded in
// one piece, straight from the text.
bool decodeDataUri(QStringView uri, QByteArray* bytes, qint64 limit = MaximumResourceFileBytes);

// The picture of a data URI, under the checks of a picture file: the size
// limit, fitting PNG chunks and the pixel limit (imageFromData,
// app/pngguard.h). Null when it is refused or does not decode.
QImage dataUriPicture(QStringView uri);

// A resource of `type` (a QTextDocument::ResourceType) for the document: a
// picture as an image (the missing-picture sign when it cannot be read),
// anything else as the file's bytes. Each distinct picture of the document's
// data URIs is decoded once, however many times and in whichever spelling
// the text holds it. Null for a built-in resource, which the toolkit reads
// itself.
QVariant loadTextResource(QTextDocument* document, int type, const QUrl& name);

// Makes `document`'s layout measure and draw the pictures of its data URIs
// without going over their text again: the toolkit's own handler copied and
// parsed a picture's whole name each time a line holding it was laid out or
// painted, which made a document of large data URIs take minutes and
// gigabytes. Each such picture is drawn by the toolkit under a short name of
// its content, read once through loadTextResource. The document's text and
// its pictures' names stay as they are. Every text document of the suite
// gets it (page editors and TextResourceDocument).
void installPictureHandler(QTextDocument* document);

// A text document that reads its resources through loadTextResource, for
// a text that no page editor holds (a diagram's text boxes and labels). A
// plain document reads any file its text names, and a resource provider is
// asked only after that.
class TextResourceDocument : public QTextDocument
{
public:
    explicit TextResourceDocument(QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};
