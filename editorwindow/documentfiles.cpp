#include "editorwindow/documentfiles.h"

#include "editing/displaylines.h"
#include "editing/language.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>

namespace {

QString trWindow(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// What QTextDocument keeps between two blocks (a paragraph separator) and at
// the edges of a frame; toPlainText() turns each into a line feed.
inline bool isBlockBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1;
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
    int best = first;
    for (int kind = 0; kind < 3; ++kind) {
        if (counts[kind] > counts[best])
            best = kind;
    }
    return LineEnding(best);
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

QString documentFileText(const QTextDocument* document, LineEnding ending)
{
    // Breaks that only show an over-long line in pieces are no line breaks.
    QString text = rawTextWithoutDisplayBreaks(document);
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
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return SaveFormat::Html;
    return richText ? SaveFormat::AskUser : SaveFormat::PlainText;
}

bool savesEditorHtml(bool htmlOutput, bool richText, int languageIndex)
{
    static const int htmlLanguage = findLanguage(QStringLiteral("HTML"));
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
    return trWindow("File di testo (*.txt)");
}

QString allFilesSaveFilter()
{
    return trWindow("Tutti i file (*)");
}

QStringList documentSaveFilters()
{
    QStringList filters{textFileSaveFilter()};
    for (const LanguageDefinition& language : languages()) {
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
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_+-]+)"));
    const QRegularExpressionMatch match = pattern.match(selectedFilter);
    const QString suffix = match.hasMatch() ? match.captured(1) : QStringLiteral("txt");
    return fileName + QLatin1Char('.') + suffix;
}

QString withExtension(const QString& fileName, const QStringList& extensions)
{
    for (const QString& extension : extensions) {
        if (fileName.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            return fileName;
    }
    return extensions.isEmpty() ? fileName : fileName + QLatin1Char('.') + extensions.first();
}

QString siblingFileName(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + extension;
}

ShebangEdit shebangEdit(const QString& firstLine, bool hasMoreLines, const QString& wanted)
{
    ShebangEdit edit;
    const QString insertion = wanted.isEmpty() ? QString() : wanted + QLatin1Char('\n');
    if (firstLine.startsWith(QLatin1String("#!"))) {
        if (firstLine == wanted)
            return edit;
        edit.removed = int(firstLine.size()) + (hasMoreLines ? 1 : 0);
        edit.inserted = insertion;
        return edit;
    }
    edit.inserted = insertion;
    return edit;
}

int positionAfterShebangEdit(int position, const ShebangEdit& edit, int characterCount)
{
    const int inserted = int(edit.inserted.size());
    const int moved = position < edit.removed ? std::min(inserted, position) : position - edit.removed + inserted;
    return std::clamp(moved, 0, std::max(0, characterCount - 1));
}
