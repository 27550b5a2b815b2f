// Reading the resources that the suite's text documents name.
#include "app/textresources.h"

#include "app/pngguard.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>

namespace {

const char MissingPictureKey[] = "corvala-missing-picture";

} // namespace

QByteArray readRegularFile(const QString& path)
{
    if (path.isEmpty())
        return QByteArray();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaximumResourceFileBytes)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(MaximumResourceFileBytes);
}

bool isMissingPicture(const QImage& image)
{
    return !image.text(QString::fromLatin1(MissingPictureKey)).isEmpty();
}

QImage missingPicture()
{
    // The toolkit's own sign for a picture it cannot show, where it has one.
    QImage image(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    if (image.isNull()) {
        image = QImage(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    image.setText(QString::fromLatin1(MissingPictureKey), QStringLiteral("1"));
    return image;
}

bool isBuiltInResource(const QUrl& name)
{
    return name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0
        || name.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0;
}

QString localResourcePath(const QTextDocument* document, const QUrl& name)
{
    QUrl url = name;
    // A path written without a scheme is a local path.
    if (url.scheme().isEmpty() && QFileInfo(url.path(QUrl::FullyDecoded)).isAbsolute() && url.host().isEmpty())
        return url.path(QUrl::FullyDecoded);
    if (url.isRelative()) {
        const QUrl base = document ? document->baseUrl() : QUrl();
        // Without a folder of its own a relative name stands for nothing:
        // the working folder of the program is not the document's.
        if (base.isEmpty() || base.isRelative())
            return QString();
        url = base.resolved(url);
    }
    if (url.isLocalFile())
        return url.toLocalFile();
    return QString();
}

QVariant loadTextResource(const QTextDocument* document, int type, const QUrl& name)
{
    if (isBuiltInResource(name))
        return QVariant();
    const QByteArray bytes = readRegularFile(localResourcePath(document, name));
    if (type != QTextDocument::ImageResource)
        return bytes;
    // A picture that cannot be read shows as missing; an empty answer would
    // let the document read the path itself, whatever it is.
    const QImage image = imageFromData(bytes, name.toString());
    return image.isNull() ? missingPicture() : image;
}

TextResourceDocument::TextResourceDocument(QObject* parent)
    : QTextDocument(parent)
{
}

QVariant TextResourceDocument::loadResource(int type, const QUrl& name)
{
    if (isBuiltInResource(name))
        return QTextDocument::loadResource(type, name);
    return loadTextResource(this, type, name);
}
