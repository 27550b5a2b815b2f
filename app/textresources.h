#pragma once

// The one way the suite's text documents (pages, Math, diagram text boxes
// and labels) read the resources their text names. A text may name any
// path: only regular files are read, and not beyond a size limit, so a pipe
// cannot block the window nor a device fill the memory. Relative names
// resolve against the document's folder (its base URL), never against the
// program's working folder.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>


// A resource file is never read beyond this size.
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

// Whether the toolkit reads the resource itself: data URIs and the
// program's own resources ("qrc:").
bool isBuiltInResource(const QUrl& name);

// A resource of `type` (a QTextDocument::ResourceType) for the document: a
// picture as an image (the missing-picture sign when it cannot be read),
// anything else as the file's bytes. Null for a built-in resource, which the
// toolkit reads itself.
QVariant loadTextResource(const QTextDocument* document, int type, const QUrl& name);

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
