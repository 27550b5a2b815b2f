// Opens HTML files as a page-layout document, saves, reopens and saves
// again, and tells for each whether the text read back is the text first
// read, whether every anchor name of the file is still there, and whether
// the second save wrote the same bytes as the first; the same for the
// toolkit's own setHtml/toHtml round trip. Used by
// scripts/html-roundtrip-corpus, never by the program or the tests.
//
//   corvala-html-roundtrip [--verbose] [FILE...]   (no FILE: paths one a line on stdin)
//
// One line per file: the path, then "qt:" and "suite:" each followed by
// three letters, T (same text) A (all anchors) B (same bytes), a dash where
// it failed; "refused" and the reason where the suite does not open it.
// A summary follows.

#include "pages/pageedit_images.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagefixture.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

namespace {

// Walks the blocks in document order and collects the names from each fragment's character format.
// A name spread over several fragments is kept once, and a block without text has no fragments to
// look at.
QSet<QString> namesOf(const QTextDocument* document)
{
    QSet<QString> names;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            for (const QString& name : it.fragment().charFormat().anchorNames())
                names.insert(name);
        }
    }
    return names;
}

// Turns the character references in an attribute value into plain characters, numeric ones first
// and then five named ones, so that the value can be compared with the names the toolkit reports.
QString decoded(QString value)
{
    static const QRegularExpression number(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QString out;
    qsizetype from = 0;
    for (auto it = number.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(value).mid(from, m.capturedStart() - from);
        // An "x" in the first group selects base 16: "&#x41;" and "&#65;" both give 65, the letter
        // A.
        const uint code = m.captured(2).toUInt(nullptr, m.captured(1).isEmpty() ? 10 : 16);
        // Going through UCS-4 yields a surrogate pair for a code above 0xFFFF, which a single
        // QChar could not hold.
        out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        from = m.capturedEnd();
    }
    out += QStringView(value).mid(from);
    // "&amp;" has to come last: "&amp;lt;" then ends as the text "&lt;", whereas replacing it
    // first would turn it into "<".
    return out.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// The names the file gives: every non-empty id, and name on <a>, by a plain
// scan of the tags outside the head, scripts, styles and comments.
QSet<QString> namesInFile(QString html)
{
    // The lazy matches stop at the nearest closing tag, so text between two scripts survives. The
    // word boundary after "head" keeps a <header> element from being taken for the head.
    static const QRegularExpression hidden(
        QStringLiteral("<!--.*?-->|<head\\b.*?</head\\s*>|<script\\b.*?</script\\s*>|<style\\b.*?</style\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    html.remove(hidden);
    static const QRegularExpression tag(QStringLiteral("<([a-zA-Z][a-zA-Z0-9]*)(\\s[^>]*)?>"));
    // The name must stand at the start or after white space, so "data-id" does not count as an id.
    // The value may be double-quoted, single-quoted or bare, with one group for each form.
    static const QRegularExpression attribute(
        QStringLiteral("(?:^|\\s)(id|name)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QSet<QString> names;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool anchor = m.captured(1).compare(QLatin1String("a"), Qt::CaseInsensitive) == 0;
        const QString attributes = m.captured(2);
        for (auto at = attribute.globalMatch(attributes); at.hasNext();) {
            const QRegularExpressionMatch a = at.next();
            // A name on other elements, such as a form field, is no anchor, so there the id alone
            // counts.
            if (!anchor && a.captured(1).compare(QLatin1String("id"), Qt::CaseInsensitive) != 0)
                continue;
            // One of the three groups at most holds text and the others are empty, so joining them
            // gives the value whichever quoting was used.
            const QString value = decoded(a.captured(2) + a.captured(3) + a.captured(4));
            if (!value.isEmpty())
                names.insert(value);
        }
    }
    return names;
}

// Everything starts as failed, so a save that cannot be reopened shows three dashes. In that case
// `lost` stays empty, as no names were compared.
struct Outcome
{
    bool text = false;
    bool anchors = false;
    bool bytes = false;
    QStringList lost;
};

// Loads the HTML, saves it, loads that save and saves again. Anchors are checked against the names
// in the file and not against the first document, so a name dropped on the first load counts as
// lost too.
Outcome toolkitRoundTrip(const QString& path, const QString& html, const QSet<QString>& names)
{
    // The trailing slash makes relative links resolve inside the file's folder; without it the
    // last folder name would be replaced.
    const QUrl base = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    QTextDocument first;
    first.setBaseUrl(base);
    first.setHtml(html);
    const QString saved = first.toHtml();
    QTextDocument second;
    second.setBaseUrl(base);
    second.setHtml(saved);
    Outcome outcome;
    // Raw text keeps no-break spaces and line separators, which toPlainText() would turn into
    // ordinary ones, hiding a change between them.
    outcome.text = second.toRawText() == first.toRawText();
    const QSet<QString> kept = namesOf(&second);
    for (const QString& name : names) {
        if (!kept.contains(name))
            outcome.lost << name;
    }
    outcome.anchors = outcome.lost.isEmpty();
    outcome.bytes = second.toHtml() == saved;
    return outcome;
}

// Takes the content from `bytes`, so main can reopen a first save straight from memory under the
// original path.
bool open(corvala::test::PageFixture& page, const QString& path, const QByteArray& bytes, QString* error)
{
    QTextEdit* editor = page.editor;
    return loadPageDocument(
        editor, true, path, bytes,
        [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); }, error);
}

// Gives an empty array when saving fails; the reason and the list of link changes are dropped.
QByteArray save(corvala::test::PageFixture& page, const QString& path)
{
    QByteArray bytes;
    QList<VideoLinkChange> changes;
    PageFileFailure failure;
    if (!pageDocumentBytes(page.editor, true, path, path, &bytes, &changes, &failure))
        return QByteArray();
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the first PageFixture, whose editor is a widget.
    QApplication application(argc, argv);
    QStringList files = application.arguments().mid(1);
    // Removing the flag before the empty check lets it stand anywhere among the paths, and
    // "--verbose" alone still reads the paths from standard input.
    const bool verbose = files.removeAll(QStringLiteral("--verbose")) > 0;
    if (files.isEmpty()) {
        // The paths, one a line, on the standard input.
        QFile input;
        if (input.open(stdin, QIODevice::ReadOnly)) {
            while (!input.atEnd()) {
                const QString line = QString::fromLocal8Bit(input.readLine()).chopped(1);
                if (!line.isEmpty())
                    files << line;
            }
        }
    }

    int count = 0, refused = 0;
    int qtText = 0, qtAnchors = 0, qtBytes = 0, qtAll = 0;
    int text = 0, anchors = 0, bytes = 0, all = 0;
    int bytesWhereQtConverges = 0, qtConverges = 0;
    for (const QString& path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        // Refused files are counted here as well, so the totals are out of the difference: with 10
        // files and 2 refused, out of 8.
        ++count;
        QString html;
        QString reason;
        if (!readPageText(path, content, &html, &reason)) {
            ++refused;
            std::printf("%s\trefused\t%s\n", qPrintable(path), qPrintable(reason));
            continue;
        }
        const QSet<QString> names = namesInFile(html);
        const Outcome qt = toolkitRoundTrip(path, html, names);

        Outcome suite;
        corvala::test::PageFixture first;
        QString error;
        // A refusal here leaves before the totals, so the toolkit's result for this file is left
        // out as well and both summaries cover the same files.
        if (!open(first, path, content, &error)) {
            ++refused;
            std::printf("%s\trefused\t%s\n", qPrintable(path), qPrintable(error));
            continue;
        }
        // Taken before saving, so the comparison is with the text as first read.
        const QString firstText = first.document()->toRawText();
        const QByteArray firstSave = save(first, path);
        corvala::test::PageFixture second;
        if (open(second, path, firstSave, &error)) {
            suite.text = second.document()->toRawText() == firstText;
            const QSet<QString> kept = namesOf(second.document());
            for (const QString& name : names) {
                if (!kept.contains(name))
                    suite.lost << name;
            }
            suite.anchors = suite.lost.isEmpty();
            // Two failed saves would both be empty and compare equal, hence the check that the
            // first one holds something.
            suite.bytes = !firstSave.isEmpty() && save(second, path) == firstSave;
        }

        qtText += qt.text;
        qtAnchors += qt.anchors;
        qtBytes += qt.bytes;
        qtAll += qt.text && qt.anchors && qt.bytes;
        text += suite.text;
        anchors += suite.anchors;
        bytes += suite.bytes;
        all += suite.text && suite.anchors && suite.bytes;
        qtConverges += qt.bytes;
        // Counts the suite's stable saves among files where the toolkit's are stable too: "qt:TAB"
        // with "suite:TA-" raises qtConverges but not this.
        bytesWhereQtConverges += qt.bytes && suite.bytes;
        // Each letter keeps its place, so "T-B" means that the text and bytes matched but an
        // anchor was lost.
        const auto letters = [](const Outcome& o) {
            return QStringLiteral("%1%2%3")
                .arg(o.text ? QLatin1Char('T') : QLatin1Char('-'))
                .arg(o.anchors ? QLatin1Char('A') : QLatin1Char('-'))
                .arg(o.bytes ? QLatin1Char('B') : QLatin1Char('-'));
        };
        std::printf("%s\tqt:%s\tsuite:%s", qPrintable(path), qPrintable(letters(qt)), qPrintable(letters(suite)));
        // Gives the full number but at most eight names: with 12 lost, "lost 12:" is followed by
        // the first eight.
        if (verbose && !suite.lost.isEmpty())
            std::printf("\tlost %lld: %s", qint64(suite.lost.size()), qPrintable(suite.lost.mid(0, 8).join(QLatin1Char(' '))));
        std::printf("\n");
        // Output to a pipe or file is buffered, so flushing shows each result at once and keeps it
        // if a later file crashes the program.
        std::fflush(stdout);
    }
    std::printf("files %d, refused %d\n", count, refused);
    std::printf("toolkit round trip: same text %d, all anchors %d, same bytes %d, all three %d\n", qtText, qtAnchors,
                qtBytes, qtAll);
    std::printf("suite round trip:   same text %d, all anchors %d, same bytes %d, all three %d\n", text, anchors, bytes,
                all);
    std::printf("same bytes where the toolkit's own round trip converges: %d of %d\n", bytesWhereQtConverges,
                qtConverges);
    // Failed round trips and refusals do not change the exit code; a caller has to read them from
    // the output.
    return 0;
}
