#pragma once

// PDF files for the PDF tests, made by the toolkit's own PDF writer, and what
// Qt PDF reads back from a file: pages as "text WxH" lines, the information
// fields, the position of a text.

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <QtTest/QtTest>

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

// A PDF written object by object, as hostile files are: objects[i] is the
// body of object i + 1 (a dictionary, or a dictionary and its stream); the
// catalog is object 1. Offsets and the cross-reference table are exact.
inline QByteArray assemblePdf(const QList<QByteArray>& objects)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

inline QByteArray reference(qsizetype object)
{
    return QByteArray::number(object) + " 0 R";
}

// An A4 page of `parent` whose content, in the font object `font`, is `word`.
inline QByteArray rawPage(qsizetype parent, qsizetype contents, qsizetype font, const QByteArray& extra = {})
{
    return "<< /Type /Page /Parent " + reference(parent) + " /MediaBox [0 0 595 842] /Contents "
           + reference(contents) + " /Resources << /Font << /F1 " + reference(font) + " >> >>" + extra + " >>";
}

inline QByteArray rawContents(const QByteArray& word)
{
    const QByteArray text = "BT /F1 20 Tf 40 780 Td (" + word + ") Tj ET";
    return "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

inline QByteArray helveticaObject()
{
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
}

// `count` pages in one flat tree, page n showing `prefix` and n.
inline QByteArray manyPagesPdf(int count, const QByteArray& prefix = "Pagina")
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", QByteArray()};
    const qsizetype font = 3 + 2 * qsizetype(count);
    QByteArray kids;
    for (int i = 0; i < count; ++i) {
        const qsizetype page = 3 + 2 * qsizetype(i);
        kids += reference(page) + ' ';
        objects.append(rawPage(2, page + 1, font));
        objects.append(rawContents(prefix + QByteArray::number(i + 1)));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    objects.append(helveticaObject());
    return assemblePdf(objects);
}

// One page whose /Foo holds `depth` dictionaries (or arrays) one inside the
// other, as a hostile page does.
inline QByteArray deeplyNestedPdf(int depth, bool arrays = false)
{
    QByteArray nest;
    nest.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
        nest += arrays ? "[" : "<< /A ";
    nest += "1";
    for (int i = 0; i < depth; ++i)
        nest += arrays ? "]" : " >>";
    return assemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        rawPage(2, 4, 5, " /Foo " + nest), rawContents("Annidato"), helveticaObject()});
}

// A chain of `depth` page nodes, each the only child of the one above, the
// one page at the bottom.
inline QByteArray pageChainPdf(int depth)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int i = 0; i < depth; ++i) {
        const qsizetype self = 2 + i;
        const QByteArray parent = i > 0 ? " /Parent " + reference(self - 1) : QByteArray();
        objects.append("<< /Type /Pages /Kids [" + reference(self + 1) + "] /Count 1" + parent + " >>");
    }
    const qsizetype page = 2 + depth;
    objects.append(rawPage(page - 1, page + 1, page + 2));
    objects.append(rawContents("Catena"));
    objects.append(helveticaObject());
    return assemblePdf(objects);
}

// A page tree whose root lists itself among its kids (a two-node loop), or,
// with `shared`, lists the same node twice.
inline QByteArray loopingPageTreePdf(bool shared = false)
{
    const QByteArray kids = shared ? "[6 0 R 6 0 R]" : "[2 0 R 3 0 R]";
    return assemblePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids " + kids + " /Count 2 >>", rawPage(2, 4, 5), rawContents("Giro"),
                        helveticaObject(), "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"});
}

// The same page, its single object numbered apart from the rest: objects 1
// to 4 and `font`, with a cross-reference table in two sections.
inline QByteArray sparselyNumberedPdf(int font, const QByteArray& word)
{
    const QList<QByteArray> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   rawPage(2, 4, font), rawContents(word)};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const qsizetype fontOffset = pdf.size();
    pdf += QByteArray::number(font) + " 0 obj\n" + helveticaObject() + "\nendobj\n";
    const qsizetype table = pdf.size();
    const auto entry = [](qsizetype offset) { return QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n"; };
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += entry(offset);
    pdf += QByteArray::number(font) + " 1\n" + entry(fontOffset);
    pdf += "trailer\n<< /Size " + QByteArray::number(font + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// One page whose /Foo is object 6, kept compressed in the object stream 7
// (PDF 1.5, with a cross-reference stream): `depth` dictionaries one
// inside the other that no byte of the file shows as such.
inline QByteArray nestedInObjectStreamPdf(int depth)
{
    QByteArray nest;
    for (int i = 0; i < depth; ++i)
        nest += "<< /A ";
    nest += "1";
    for (int i = 0; i < depth; ++i)
        nest += " >>";
    const QList<QByteArray> plain{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  rawPage(2, 4, 5, " /Foo 6 0 R"), rawContents("Compresso"), helveticaObject()};
    QByteArray pdf = "%PDF-1.5\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + plain[i] + "\nendobj\n";
    }
    const QByteArray header = "6 0 ";
    const QByteArray streamed = header + nest;
    const qsizetype objectStream = pdf.size();
    pdf += "7 0 obj\n<< /Type /ObjStm /N 1 /First " + QByteArray::number(header.size()) + " /Length "
           + QByteArray::number(streamed.size()) + " >>\nstream\n" + streamed + "\nendstream\nendobj\n";
    const qsizetype table = pdf.size();
    // Entries of 1 + 4 + 2 bytes: type, offset or stream, generation or index.
    QByteArray entries;
    const auto entry = [&entries](int type, quint32 field, quint16 second) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            entries += char((field >> shift) & 0xff);
        entries += char(second >> 8);
        entries += char(second & 0xff);
    };
    entry(0, 0, 0xffff);
    for (qsizetype offset : offsets)
        entry(1, quint32(offset), 0);
    entry(2, 7, 0);
    entry(1, quint32(objectStream), 0);
    entry(1, quint32(table), 0);
    pdf += "8 0 obj\n<< /Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(entries.size())
           + " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(table)
           + "\n%%EOF\n";
    return pdf;
}

// The hostile files, each built here, and what the page-editing functions
// must make of each: the reason of their refusal, or empty when every edit
// is done. `treeSound`: its page tree and pages read well, so that counting
// its pages and showing it need not refuse it (only a writer, which reads
// every object, meets the fault).
inline void hostilePdfRows()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("treeSound");
    const QString nested = QStringLiteral("contiene oggetti annidati oltre %1 livelli").arg(MaximumPdfNesting);
    const QString shared = QStringLiteral("non è valido: una pagina o un gruppo di pagine vi compare più volte");
    const QString deep = QStringLiteral("ha più di %1 livelli").arg(MaximumPdfPageTreeDepth);
    QTest::newRow("dictionaries nested 30,000 deep in a page") << deeplyNestedPdf(30000) << nested << false;
    QTest::newRow("dictionaries nested 10,000 deep in a page") << deeplyNestedPdf(10000) << nested << false;
    QTest::newRow("arrays nested 200,000 deep in a page") << deeplyNestedPdf(200000, true) << nested << false;
    QTest::newRow("dictionaries nested 30,000 deep in an object stream")
        << nestedInObjectStreamPdf(30000) << nested << false;
    const QByteArray nest = QByteArray("<< /A ").repeated(30000) + "1" + QByteArray(" >>").repeated(30000);
    QTest::newRow("dictionaries nested 30,000 deep in an object no page uses")
        << assemblePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        rawPage(2, 4, 5), rawContents("Pagina"), helveticaObject(), nest})
        << nested << true;
    QTest::newRow("dictionaries nested 60 deep in a page") << deeplyNestedPdf(60) << QString() << true;
    QTest::newRow("page tree loops") << loopingPageTreePdf() << shared << false;
    QTest::newRow("page node listed twice") << loopingPageTreePdf(true) << shared << false;
    QTest::newRow("chain of 2,000 page nodes") << pageChainPdf(2000) << deep << false;
    QTest::newRow("chain of 20,000 page nodes") << pageChainPdf(20000) << deep << false;
    QTest::newRow("chain of 100 page nodes") << pageChainPdf(100) << QString() << true;
}

// The environment variable that marks a child run of a test row.
inline const char* childRowVariable()
{
    return "CORVALA_TEST_CHILD_ROW";
}

inline bool inChildRow()
{
    return qEnvironmentVariableIsSet(childRowVariable());
}

// Runs the current row of the test function `function` in a child process
// of this test program: a crash or a hang there fails the row here instead
// of ending the whole program. Empty when the row passed in the child, else
// what went wrong and the child's output.
inline QString runRowInChild(const char* function, int timeoutMs = 240000)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childRowVariable()), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("%1:%2").arg(QLatin1String(function), QString::fromUtf8(QTest::currentDataTag()))});
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return QStringLiteral("the child did not finish within %1 s:\n%2")
            .arg(timeoutMs / 1000)
            .arg(QString::fromLocal8Bit(child.readAll()));
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("the child crashed:\n%1").arg(output);
    if (child.exitCode() != 0)
        return QStringLiteral("the child failed:\n%1").arg(output);
    // The row ran there, and was not skipped.
    const QString row = QStringLiteral("::%1(%2)").arg(QLatin1String(function), QString::fromUtf8(QTest::currentDataTag()));
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("PASS")) && line.contains(row))
            return QString();
    }
    return QStringLiteral("the row did not run in the child:\n%1").arg(output);
}

// `qpdf --check` on a file: empty when qpdf finds it sound, else what it said.
inline QString qpdfCheckProblems(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    if (!qpdf.waitForFinished(120000))
        return QStringLiteral("qpdf did not finish: %1").arg(qpdf.errorString());
    if (qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0)
        return QString();
    return QString::fromLocal8Bit(qpdf.readAllStandardOutput() + qpdf.readAllStandardError());
}

} // namespace corvala::test
