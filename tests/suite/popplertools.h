#pragma once

// Reads PDF files back with poppler-utils (pdftotext, pdfinfo, pdfimages),
// so tests check what a reader of the file sees.

#include <QList>
#include <QMap>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace corvala::test {

// Output of a poppler tool; empty when it is missing, fails or hangs.
inline QString popplerOutput(const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        qWarning("%s (poppler-utils) is missing: run scripts/install-deps", qPrintable(tool));
        return QString();
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The "Key: value" lines of pdfinfo.
inline QMap<QString, QString> pdfInfo(const QString& pdf)
{
    QMap<QString, QString> info;
    const QStringList lines = popplerOutput(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

inline int pdfPageCount(const QString& pdf)
{
    return pdfInfo(pdf).value(QStringLiteral("Pages"), QStringLiteral("-1")).toInt();
}

// The page size in points, as pdfinfo gives it for the first page.
inline QSizeF pdfPageSize(const QString& pdf)
{
    static const QRegularExpression size(QStringLiteral("^([0-9.]+) x ([0-9.]+) pts"));
    const QRegularExpressionMatch m = size.match(pdfInfo(pdf).value(QStringLiteral("Page size")));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// The text of one page (1-based), or of every page for 0, in reading order.
inline QString pdfText(const QString& pdf, int page = 0)
{
    QStringList arguments;
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << QStringLiteral("-layout") << pdf << QStringLiteral("-");
    return popplerOutput(QStringLiteral("pdftotext"), arguments);
}

// One word of a page and its box in points, from the top-left corner.
struct PdfWord
{
    int page = 0;
    QString text;
    QRectF box;
};

inline QList<PdfWord> pdfWords(const QString& pdf)
{
    QList<PdfWord> words;
    const QString html = popplerOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression item(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    int page = 0;
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.append({page, m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return words;
}

// The images of a PDF as pdfimages lists them: page, pixel size, and the
// pixels per inch at which the page shows it (so its printed width in inches
// is its pixel width / xPpi).
struct PdfImage
{
    int page = 0;
    QSize size;
    double xPpi = 0.0;
};

inline QList<PdfImage> pdfImageList(const QString& pdf)
{
    QList<PdfImage> images;
    const QStringList lines =
        popplerOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    for (const QString& line : lines) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool numbered = false;
        const int page = columns.value(0).toInt(&numbered);
        // Soft masks of transparent pictures are listed too; only the
        // pictures count.
        if (!numbered || columns.size() < 14 || columns[2] != QLatin1String("image"))
            continue;
        images.append({page, QSize(columns[3].toInt(), columns[4].toInt()), columns[12].toDouble()});
    }
    return images;
}

} // namespace corvala::test
