/*
 * Carries line endings from a file's text into its document and back out, and works out the
 * format, filters and names of a save. keepLineEndings expects the document to hold the same text
 * it is given: it returns the most frequent ending and marks only the blocks that differ, through
 * a block format property. documentFileText reads those marks again through blockLineEnding and
 * uses the ending passed in for unmarked blocks, so a caller has to hold on to the convention
 * between the two. The shebang functions describe an edit as plain values and change no document.
 */
#include "editorwindow/documentfiles.h"

#include "editing/displaylines.h"
#include "editing/lineendingmarks.h"
#include "editing/language.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
};

// What QTextDocument keeps between two blocks (a paragraph separator) and at
// the edges of a frame; toPlainText() turns each into a line feed.
inline bool isBlockBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1;
}

// The kind of the line break at p (a LineEnding value), -1 for a character
// that the document takes as a line break and that keeps no ending, -2 for
// no line break. A CRLF pair moves p to its LF.
inline int lineBreakAt(const QChar*& p, const QChar* end)
{
    const char16_t c = p->unicode();
    if (c == u'\n')
        return int(LineEnding::Lf);
    if (c == u'\r') {
        if (p + 1 < end && p[1] == u'\n') {
            // The caller's own ++p then passes the LF. Left on the CR, p would meet the LF as a
            // second break, and keepLineEndings would run one block ahead of the text.
            ++p;
            return int(LineEnding::CrLf);
        }
        return int(LineEnding::Cr);
    }
    return isBlockBreak(*p) ? -1 : -2;
}

// True when a block of the document may keep a line ending of its own.
bool keepsLineEndings(const QTextDocument* document)
{
    const QList<QTextFormat> formats = document->allFormats();
    // Asks the formats, not the blocks. A yes only sends documentFileText the block-by-block way,
    // which gives the same text if no block turns out to keep an ending.
    return std::any_of(formats.cbegin(), formats.cend(), [](const QTextFormat& format) {
        return format.isBlockFormat() && format.hasProperty(lineEndingFormatProperty);
    });
}

} // namespace

LineEnding detectLineEnding(QStringView text)
{
    qsizetype counts[3] = {0, 0, 0};
    int first = -1;
    const QChar* p = text.data();
    const QChar* end = p + text.size();
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        int kind;
        if (c == u'\n') {
            kind = int(LineEnding::Lf);
        } else if (c == u'\r') {
            if (p + 1 < end && p[1] == u'\n') {
                kind = int(LineEnding::CrLf);
                ++p;
            } else {
                kind = int(LineEnding::Cr);
            }
        } else {
            continue;
        }
        ++counts[kind];
        if (first < 0)
            first = kind;
    }
    if (first < 0)
        return LineEnding::Lf;
    // Only a strictly higher count displaces the first kind met. For "a\r\nb\nc" CRLF and LF both
    // count 1, and the result stays CRLF.
    int best = first;
    for (int kind = 0; kind < 3; ++kind) {
        if (counts[kind] > counts[best])
            best = kind;
    }
    return LineEnding(best);
}

LineEnding keepLineEndings(QTextDocument* document, QStringView text)
{
    const LineEnding convention = detectLineEnding(text);
    const QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    // Most files end all their lines alike: nothing to keep then.
    bool mixed = false;
    for (const QChar* p = begin; p < end && !mixed; ++p) {
        const int kind = lineBreakAt(p, end);
        mixed = kind >= 0 && kind != int(convention);
    }
    if (!mixed)
        return convention;

    // Disabling undo also empties the history, which suits a document just filled. The format
    // changes below mark it modified, so the old flag is put back at the end.
    const bool modified = document->isModified();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextBlock block = document->begin();
    // Text and blocks advance in step, one line's blocks for each break. In "a\nb\r\nc\n" the
    // convention is LF, and only the block of "b" gets the property, with the value 1.
    for (const QChar* p = begin; p < end && block.isValid(); ++p) {
        const int kind = lineBreakAt(p, end);
        if (kind == -2)
            continue;
        // A line shown cut into display lines keeps its ending on its last piece.
        while (continuesLine(block.next()))
            block = block.next();
        if (kind >= 0 && kind != int(convention)) {
            QTextBlockFormat format;
            format.setProperty(lineEndingFormatProperty, kind);
            cursor.setPosition(block.position());
            cursor.mergeBlockFormat(format);
        }
        // Moves on even when the break keeps no ending, because the document began a new block
        // there too; standing still would put later endings on the wrong lines.
        block = block.next();
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    document->setModified(modified);
    return convention;
}

LineEnding blockLineEnding(const QTextBlock& block, LineEnding convention)
{
    const QVariant kept = block.blockFormat().property(lineEndingFormatProperty);
    if (!kept.isValid())
        return convention;
    // A value other than 1 or 2 reads as LF, so a stray number never becomes an invalid
    // LineEnding.
    const int value = kept.toInt();
    return value == int(LineEnding::CrLf) || value == int(LineEnding::Cr) ? LineEnding(value) : LineEnding::Lf;
}

bool holdsUnkeptLineBreaks(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), isBlockBreak);
}

QString lineEndingSequence(LineEnding ending)
{
    switch (ending) {
    case LineEnding::CrLf:
        return QStringLiteral("\r\n");
    case LineEnding::Cr:
        return QStringLiteral("\r");
    case LineEnding::Lf:
        break;
    }
    return QStringLiteral("\n");
}

namespace {

// The file text block by block: each block's break in the ending its line
// keeps, objects (pictures) left out. `raw` is the document's raw text.
QString documentFileTextByBlock(const QTextDocument* document, const QString& raw, LineEnding convention)
{
    const bool objects = raw.contains(QChar::ObjectReplacementCharacter);
    QString out;
    // The extra eighth leaves room for the second character of each CRLF while lines average at
    // least eight characters with their break; beyond that the string simply grows.
    out.reserve(raw.size() + raw.size() / 8);
    const QStringView text(raw);
    // Document positions index the raw text directly. Everything before `from` has been written or
    // dropped on purpose, so each step appends the stretch up to its own stop and moves `from`
    // past it.
    qsizetype from = 0;
    int formatIndex = -1;
    QString lineBreak;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (objects) {
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // A U+FFFC that is part of the text itself lies in a fragment without an object
                // and is written like other characters.
                if (fragment.charFormat().objectType() == QTextFormat::NoObject)
                    continue;
                const qsizetype last = qMin<qsizetype>(fragment.position() + fragment.length(), text.size());
                for (qsizetype at = qMax<qsizetype>(fragment.position(), from); at < last; ++at) {
                    if (text.at(at) != QChar::ObjectReplacementCharacter)
                        continue;
                    // With a picture at index 2 and `from` at 0, characters 0 and 1 are written
                    // and `from` becomes 3, which skips the picture alone.
                    out.append(text.mid(from, at - from));
                    from = at + 1;
                }
            }
        }
        // Each block but the last ends in its separator; a display break
        // inside a cut line is no line break.
        const qsizetype separator = qsizetype(block.position()) + block.length() - 1;
        // The raw text lacks the last block's separator, so for that block the index equals the
        // text's size; the append after the loop writes what is left.
        if (separator >= text.size())
            break;
        if (continuesLine(block.next())) {
            out.append(text.mid(from, separator - from));
            from = separator + 1;
            continue;
        }
        // Blocks with the same format index share one format and so one ending, which saves the
        // lookup for runs of like blocks. The initial -1 forces it for the first one.
        if (block.blockFormatIndex() != formatIndex) {
            formatIndex = block.blockFormatIndex();
            lineBreak = lineEndingSequence(blockLineEnding(block, convention));
        }
        out.append(text.mid(from, separator - from));
        out.append(lineBreak);
        from = separator + 1;
    }
    out.append(text.mid(from));
    return out;
}

} // namespace

QString documentFileText(const QTextDocument* document, LineEnding ending)
{
    // Breaks that only show an over-long line in pieces are no line breaks:
    // left out here, or skipped block by block.
    QString text = document->toRawText();
    const bool objects = text.contains(QChar::ObjectReplacementCharacter);
    if (objects || keepsLineEndings(document))
        return documentFileTextByBlock(document, text, ending);
    // Has to come before the replacements below, which turn every separator into a line ending
    // without asking whether it was only for display.
    if (hasDisplayBreaks(document))
        text = rawTextWithoutDisplayBreaks(document);

    if (ending != LineEnding::CrLf) {
        const QChar lineBreak = ending == LineEnding::Cr ? QChar(u'\r') : QChar(u'\n');
        QChar* p = text.data();
        QChar* end = p + text.size();
        for (; p < end; ++p) {
            if (isBlockBreak(*p))
                *p = lineBreak;
        }
        return text;
    }

    // CRLF lengthens the text, so breaks are counted first and the result is allocated once: 100
    // characters with 5 breaks give 105. Count and copy must use the same test, as the buffer
    // starts uninitialized.
    const qsizetype breaks = std::count_if(text.cbegin(), text.cend(), isBlockBreak);
    if (breaks == 0)
        return text;
    QString out(text.size() + breaks, Qt::Uninitialized);
    QChar* d = out.data();
    for (const QChar c : std::as_const(text)) {
        if (isBlockBreak(c)) {
            *d++ = u'\r';
            *d++ = u'\n';
        } else {
            *d++ = c;
        }
    }
    return out;
}

SaveFormat saveFormatFor(const QString& targetPath, bool richText)
{
    const QString suffix = QFileInfo(targetPath).suffix().toLower();
    // Only the part after the last dot counts, so "page.html.txt" is no HTML target.
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return SaveFormat::Html;
    return richText ? SaveFormat::AskUser : SaveFormat::PlainText;
}

bool savesEditorHtml(bool htmlOutput, bool richText, int languageIndex)
{
    static const int htmlLanguage = findLanguage(QStringLiteral("HTML"));
    // Should the lookup give -1, comparing alone would take a document without a language, also
    // -1, for HTML source.
    const bool htmlSource = htmlLanguage >= 0 && languageIndex == htmlLanguage;
    return htmlOutput && richText && !htmlSource;
}

QString languageSaveFilter(const LanguageDefinition& language)
{
    QStringList patterns;
    patterns.reserve(language.extensions.size());
    for (const QString& extension : language.extensions)
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("%1 (%2)").arg(language.name, patterns.join(QLatin1Char(' ')));
}

QString textFileSaveFilter()
{
    return Texts::tr("File di testo (*.txt)");
}

QString allFilesSaveFilter()
{
    return Texts::tr("Tutti i file (*)");
}

QStringList documentSaveFilters()
{
    QStringList filters{textFileSaveFilter()};
    for (const LanguageDefinition& language : languages()) {
        // A language without extensions would show empty parentheses and give withSuffixFromFilter
        // no pattern to find.
        if (!language.extensions.isEmpty())
            filters.append(languageSaveFilter(language));
    }
    filters.append(allFilesSaveFilter());
    return filters;
}

QString withSuffixFromFilter(const QString& fileName, const QString& selectedFilter)
{
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    // The first match wins: "(*.cpp *.h)" turns "main" into "main.cpp". "(*)" has no dot after the
    // star, so it does not match.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_+-]+)"));
    const QRegularExpressionMatch match = pattern.match(selectedFilter);
    const QString suffix = match.hasMatch() ? match.captured(1) : QStringLiteral("txt");
    return fileName + QLatin1Char('.') + suffix;
}

QString withExtension(const QString& fileName, const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        // The dot is part of the comparison, so a file called "myhtml" still gets its extension.
        if (fileName.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            return fileName;
    }
    return extensions.isEmpty() ? fileName : fileName + QLatin1Char('.') + extensions.first();
}

QString siblingFileName(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    // Only the last suffix is exchanged: "/a/b.tar.gz" with "txt" gives "/a/b.tar.txt".
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

ShebangEdit shebangEdit(const QString& firstLine, bool hasMoreLines, const QString& wanted)
{
    ShebangEdit edit;
    const QString insertion = wanted.isEmpty() ? QString() : wanted + QLatin1Char('\n');
    if (firstLine.startsWith(QLatin1String("#!"))) {
        if (firstLine == wanted)
            return edit;
        // A new line takes the place of the old one before its break (of
        // whichever kind); without a new line the break goes too.
        const bool keepsBreak = hasMoreLines && !wanted.isEmpty();
        // For "#!/bin/sh" with lines after it, an empty `wanted` removes 10 characters, break
        // included; "#!/bin/bash" removes 9 and inserts 11, leaving the old break in place.
        edit.removed = int(firstLine.size()) + (hasMoreLines && !keepsBreak ? 1 : 0);
        edit.inserted = keepsBreak ? wanted : insertion;
        return edit;
    }
    edit.inserted = insertion;
    return edit;
}

QString firstDocumentLine(const QTextDocument* document, bool* hasMoreLines)
{
    const QString block = document->firstBlock().text();
    const qsizetype separator = block.indexOf(QChar::LineSeparator);
    *hasMoreLines = separator >= 0 || document->blockCount() > 1;
    return separator < 0 ? block : block.left(separator);
}

int positionAfterShebangEdit(int position, const ShebangEdit& edit, int characterCount)
{
    const int inserted = int(edit.inserted.size());
    // With 9 removed and 11 inserted, position 4 stays 4 and 20 becomes 22. With 10 removed and
    // nothing inserted, 4 becomes 0 and 20 becomes 10.
    const int moved = position < edit.removed ? std::min(inserted, position) : position - edit.removed + inserted;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp(moved, 0, std::max(0, characterCount - 1));
}
