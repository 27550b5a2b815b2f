#pragma once

// PDF files for the PDF tests, made by the toolkit's own PDF writer, and what
// Qt PDF reads back from a file: pages as "text WxH" lines, the information
// fields, the position of a text.

#include <QFile>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include "suite/pdfpodofo.h"

#include <podofo/podofo.h>

namespace corvala::test {

// One page of a fixture: its paper in points and the word written on it.
struct FixturePage
{
    QSizeF points;
    QString word;
};

// Three pages of three papers: A4, A5 and US Letter, each with its word at
// the top left.
inline QList<FixturePage> threePages()
{
    return {{QSizeF(595, 842), QStringLiteral("Uno")},
            {QSizeF(420, 595), QStringLiteral("Due")},
            {QSizeF(612, 792), QStringLiteral("Tre")}};
}

// Writes the pages with QPdfWriter; false when the file could not be made.
inline bool writeFixturePdf(const QString& path, const QList<FixturePage>& pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (int i = 0; i < pages.size(); ++i) {
        const QPageSize size(pages[i].points, QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageSize(size);
        if (i == 0) {
            if (!painter.begin(&writer))
                return false;
        } else if (!writer.newPage()) {
            return false;
        }
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 20));
        painter.drawText(QPointF(40, 60), pages[i].word);
    }
    return painter.end();
}

inline QByteArray fixtureBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Each page as Qt PDF shows it: "<text> <width>x<height>" with the size in
// whole points after the page's rotation; the text is trimmed and its lines
// joined with spaces. Empty when Qt PDF cannot read the file.
inline QStringList pdfPages(const QString& path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF size = document.pagePointSize(i);
        const QString text = document.getAllText(i).text().simplified();
        pages << QStringLiteral("%1 %2x%3").arg(text).arg(qRound(size.width())).arg(qRound(size.height()));
    }
    return pages;
}

// The four information fields as Qt PDF reads them.
inline QStringList pdfInformation(const QString& path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    using Field = QPdfDocument::MetaDataField;
    QStringList values;
    for (Field field : {Field::Title, Field::Author, Field::Subject, Field::Keywords})
        values << document.metaData(field).toString();
    return values;
}

// The box of the first occurrence of `word` on the page (0-based), in points
// from the top-left corner as shown; null when it is not there.
inline QRectF pdfWordBox(const QString& path, int page, const QString& word)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    const QPdfSelection all = document.getAllText(page);
    const qsizetype at = all.text().indexOf(word);
    if (at < 0)
        return {};
    return document.getSelectionAtIndex(page, int(at), int(word.size())).boundingRectangle();
}

// A copy of a PDF encrypted with PoDoFo: with a user password it cannot be
// opened without it; with an empty one it opens but keeps its owner's
// password. False when PoDoFo could not make it.
inline bool writeEncryptedCopy(const QString& source, const QString& target, const std::string& userPassword)
{
    // The page-editing functions make libcrypto's RC4 available to PoDoFo.
    if (podofoPageCount(source, nullptr) < 1)
        return false;
    try {
        const QByteArray bytes = fixtureBytes(source);
        PoDoFo::PdfMemDocument document;
        document.LoadFromBuffer(bytes.constData(), long(bytes.size()));
        document.SetEncrypted(userPassword, "proprietario", PoDoFo::PdfEncrypt::ePdfPermissions_Print,
                              PoDoFo::PdfEncrypt::ePdfEncryptAlgorithm_AESV2, PoDoFo::PdfEncrypt::ePdfKeyLength_128);
        PoDoFo::PdfRefCountedBuffer buffer;
        PoDoFo::PdfOutputDevice device(&buffer);
        document.Write(&device);
        QFile file(target);
        return file.open(QIODevice::WriteOnly)
               && file.write(buffer.GetBuffer(), qint64(device.GetLength())) == qint64(device.GetLength());
    } catch (const PoDoFo::PdfError& failure) {
        qWarning("PoDoFo could not encrypt the fixture: %s", PoDoFo::PdfError::ErrorName(failure.GetError()));
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace corvala::test
