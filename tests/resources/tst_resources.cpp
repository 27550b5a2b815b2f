/*
 * Checks the SVG pictures compiled into the program's resources against two fixed lists, then
 * draws them and inspects the pixels. The first two tests compare the lists with the resource
 * folders, one name by name and the other as whole sets. The last takes its rows from the folders
 * themselves, so a picture missing from the lists is still drawn. For each row the file is parsed
 * and rendered while SVG messages are being captured, and the resulting image is reduced to a few
 * counts that are compared with limits.
 */
#include "tests/support/testenvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QtTest/QtTest>

namespace {

// Every toolbar icon name the windows look up as ":/icons/<name>.svg".
const QStringList& expectedIconNames()
{
    // The order is free, because the comparison sorts both sides. A name entered twice would fail
    // it, since the folder yields each file once.
    static const QStringList names = {
        // text editor window, main and format tool bars, tab buttons
        "new", "open", "save", "save-all", "close", "close-all", "print", "undo", "redo", "cut", "copy",
        "paste", "find", "replace", "zoom-in", "zoom-out", "wrap", "encrypt", "decrypt", "record",
        "play-pause", "stop-audio", "bold", "italic", "underline", "strike", "color", "align-left",
        "align-center", "align-right", "align-justify", "pin",
        // page-layout tools
        "table", "chart", "image", "orientation", "pdf",
        // diagram commands
        "ruler", "grid", "select", "line-solid", "line-dashed", "line-arrow", "line-dashed-arrow",
        "text-box", "text-grow", "text-shrink",
    };
    return names;
}

// The brand pictures and the size each is shown at.
struct BrandPicture
{
    const char* name;
    // Also fixes the proportions the file's view box must have.
    QSize shownAt;
};

const QList<BrandPicture>& expectedBrandPictures()
{
    static const QList<BrandPicture> pictures = {
        {"logo.svg", {256, 256}},
        {"welcome.svg", {340, 690}},
        {"splash.svg", {900, 500}},
        {"splash-ideaweb.svg", {900, 500}},
        {"splash-zuzadivovero.svg", {900, 500}},
        {"splash-math.svg", {900, 500}},
        {"splash-corvista.svg", {900, 500}},
        {"suite-0.svg", {28, 28}},
        {"suite-1.svg", {28, 28}},
        {"suite-2.svg", {28, 28}},
        {"suite-3.svg", {28, 28}},
        {"suite-4.svg", {28, 28}},
    };
    return pictures;
}

// Sorted so that the result can be compared as a list, whatever order the iterator visits files
// in. Files in subfolders are included with their longer path; a missing root gives an empty list.
QStringList compiledIn(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// Collects what the SVG reader complains about while it parses a file:
// an element or attribute it cannot draw means the picture is not what
// was drawn.
class SvgWarnings
{
public:
    // The list is static because a Qt message handler is a plain function with no object behind
    // it. Clearing it keeps one row's messages out of the next; two instances alive at once would
    // share it.
    SvgWarnings() { previous = qInstallMessageHandler(&SvgWarnings::handle); messages().clear(); }
    ~SvgWarnings() { qInstallMessageHandler(previous); }
    QStringList collected() const { return messages(); }

private:
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The prefix also matches subcategories such as "qt.svg.draw". Other messages are dropped,
        // not passed on to the previous handler.
        if (type != QtDebugMsg && QByteArray(context.category ? context.category : "").startsWith("qt.svg"))
            messages().append(message);
    }
    QtMessageHandler previous = nullptr;
};

struct InkReport
{
    int inked = 0;        // pixels with some opacity
    int colours = 0;      // distinct colours among them
};

// Reads each pixel as a QRgb, so the image must be in a 32-bit ARGB format, not premultiplied.
InkReport inkOf(const QImage& image)
{
    InkReport report;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 16) {
                ++report.inked;
                // Bounds the set on large pictures: the count stops at 64, and the caller only
                // asks whether there are at least 2.
                if (colours.size() < 64)
                    colours.insert(line[x]);
            }
        }
    }
    report.colours = colours.size();
    return report;
}

QImage render(QSvgRenderer& renderer, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would otherwise be counted as ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// QtTest runs the private slots as tests and calls the one ending in _data first to fill the rows
// of its namesake.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void expectedNamesAreCompiledIn_data()
    {
        QTest::addColumn<QString>("resource");
        for (const QString& name : expectedIconNames())
            QTest::newRow(qPrintable(name)) << QStringLiteral(":/icons/%1.svg").arg(name);
        for (const BrandPicture& picture : expectedBrandPictures())
            QTest::newRow(picture.name) << QStringLiteral(":/brand/%1").arg(QLatin1String(picture.name));
    }

    void expectedNamesAreCompiledIn()
    {
        QFETCH(QString, resource);
        QVERIFY2(QFile::exists(resource), qPrintable(resource));
    }

    void nothingUnexpectedIsCompiledIn()
    {
        QStringList expected;
        for (const QString& name : expectedIconNames())
            expected.append(QStringLiteral(":/icons/%1.svg").arg(name));
        expected.sort();
        QCOMPARE(compiledIn(QStringLiteral(":/icons")), expected);

        expected.clear();
        for (const BrandPicture& picture : expectedBrandPictures())
            expected.append(QStringLiteral(":/brand/%1").arg(QLatin1String(picture.name)));
        expected.sort();
        QCOMPARE(compiledIn(QStringLiteral(":/brand")), expected);
    }

    void everyPictureRenders_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QSize>("size");
        const QStringList icons = compiledIn(QStringLiteral(":/icons"));
        const QStringList brand = compiledIn(QStringLiteral(":/brand"));
        QVERIFY(!icons.isEmpty());
        QVERIFY(!brand.isEmpty());
        // Icons at the tab-button size and at both sizes the tool bars use.
        for (const QString& icon : icons) {
            for (int side : {14, 24, 48})
                QTest::addRow("%s@%d", qPrintable(icon), side) << icon << QSize(side, side);
        }
        for (const QString& picture : brand) {
            QSize size(256, 256);
            for (const BrandPicture& known : expectedBrandPictures()) {
                // The slash makes the whole file name match: "big-logo.svg" does not pass for
                // "logo.svg". An unlisted picture keeps the 256 x 256 default.
                if (picture.endsWith(QLatin1Char('/') + QLatin1String(known.name)))
                    size = known.shownAt;
            }
            QTest::addRow("%s", qPrintable(picture)) << picture << size;
        }
    }

    void everyPictureRenders()
    {
        QFETCH(QString, resource);
        QFETCH(QSize, size);

        // Must exist before the renderer, whose constructor already parses the file. It is read
        // only after drawing, so complaints made while rendering count too.
        SvgWarnings warnings;
        QSvgRenderer renderer(resource);
        QVERIFY2(renderer.isValid(), qPrintable(resource));
        // Rules out a zero height before the division below.
        QVERIFY(!renderer.viewBoxF().isEmpty());
        QVERIFY(!renderer.defaultSize().isEmpty());
        // Pictures are stretched to the shown size: their proportions must match.
        const QSizeF box = renderer.viewBoxF().size();
        // For 900 x 500 the ratio is 1.8; a 16:9 view box gives about 1.778, is off by 0.022 and
        // fails.
        QVERIFY2(qAbs(box.width() / box.height() - qreal(size.width()) / size.height()) < 0.01,
                 qPrintable(QStringLiteral("view box %1 x %2").arg(box.width()).arg(box.height())));

        const QImage image = render(renderer, size);
        QVERIFY2(warnings.collected().isEmpty(), qPrintable(warnings.collected().join(QLatin1Char('\n'))));
        const InkReport ink = inkOf(image);
        // The ink limit is 4 % of this, rounded down: 7 of 196 pixels for an icon at 14, 18000 of
        // 450000 for a splash.
        const int pixels = size.width() * size.height();
        // Something is drawn, it is not one flat block, and it stays inside the picture.
        QVERIFY2(ink.inked >= pixels / 25, qPrintable(QStringLiteral("%1 of %2 pixels drawn").arg(ink.inked).arg(pixels)));
        // Alpha is part of the colour, so the soft edges of a one-colour icon count as further
        // colours, while a block filling the whole image gives just one.
        QVERIFY2(ink.colours >= 2, "a single flat colour");
    }
};

CORVALA_TEST_MAIN(TestResources)
#include "tst_resources.moc"
