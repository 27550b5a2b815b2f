#pragma once

// Pictures, charts and videos of page documents: a shown page sheet, the
// image characters of its document, and a save-and-reopen through the
// page-layout file.

#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagefixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvala::test {

// A page sheet shown on screen, so that the editor has its real layout.
struct ShownSheet : PageFixture
{
    explicit ShownSheet(bool layoutMode = true)
        : PageFixture(layoutMode)
    {
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get()))
            qFatal("page not shown");
    }
};

// A named pipe that hands out `bytes` to whoever opens it for reading. Its
// writer waits for a reader; the end of the scope releases it, so a test
// that finds the pipe unread never hangs.
class PicturePipe
{
public:
    PicturePipe(const QString& path, const QByteArray& bytes)
        : path(QFile::encodeName(path))
    {
        made = mkfifo(this->path.constData(), 0600) == 0;
        if (made)
            writer = std::thread([this, bytes] {
                const int fd = ::open(this->path.constData(), O_WRONLY);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
                    ::close(fd);
                }
            });
    }
    ~PicturePipe()
    {
        if (!writer.joinable())
            return;
        const int release = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (release >= 0)
            ::close(release);
    }
    bool isMade() const { return made; }

private:
    QByteArray path;
    bool made = false;
    std::thread writer;
};

// The cursor selecting the `index`-th image character of the document, or a
// null cursor.
inline QTextCursor imageCursor(QTextDocument* document, int index)
{
    const QString text = document->toPlainText();
    int seen = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QChar::ObjectReplacementCharacter && ++seen == index) {
            QTextCursor cursor(document);
            cursor.setPosition(i);
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            return cursor;
        }
    }
    return QTextCursor();
}

inline QTextImageFormat imageFormat(QTextDocument* document, int index)
{
    return imageCursor(document, index).charFormat().toImageFormat();
}

// Saves the page as a layout file at `path` and opens that file in a new
// shown sheet, as the window does.
inline std::unique_ptr<ShownSheet> saveAndReopen(PageFixture& page, const QString& path)
{
    PageFileFailure failure;
    if (!writePageDocument(page.editor, true, QString(), path, &failure))
        qFatal("save failed: %s", qPrintable(failure.text));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read back %s", qPrintable(path));
    auto reopened = std::make_unique<ShownSheet>();
    QTextEdit* editor = reopened->editor;
    QString error;
    if (!loadPageDocument(
            editor, true, path, file.readAll(),
            [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); }, &error))
        qFatal("open failed: %s", qPrintable(error));
    return reopened;
}


// Four coloured quarters (red, green / blue, yellow), so that crops, scales
// and turns show in the pixels.
inline QImage quarterPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            image.setPixelColor(x, y, !right && !bottom ? Qt::red : right && !bottom ? Qt::green : !right ? Qt::blue : Qt::yellow);
        }
    }
    return image;
}

// A short real film, two seconds of 160 x 120 at 15 frames a second without
// sound (Ogg Theora), made with GStreamer's tools.
inline QString makeTestVideo(const QTemporaryDir& dir, const QString& name)
{
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty())
        qFatal("gst-launch-1.0 is missing: scripts/install-deps installs gstreamer1.0-tools");
    const QString path = dir.filePath(name);
    QProcess encoder;
    encoder.start(gst, {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=30"),
                        QStringLiteral("!"), QStringLiteral("video/x-raw,width=160,height=120,framerate=15/1"),
                        QStringLiteral("!"), QStringLiteral("theoraenc"), QStringLiteral("!"), QStringLiteral("oggmux"),
                        QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + path});
    if (!encoder.waitForFinished(20000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0)
        qFatal("gst-launch-1.0 failed: %s", encoder.readAllStandardError().constData());
    return path;
}

} // namespace corvala::test
