// Find and replace in page documents.
#include "pages/pagefind.h"

#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

QList<TextMatch> findAllMatches(const QTextDocument* document, const QString& query)
{
    QList<TextMatch> matches;
    if (!document || query.isEmpty())
        return matches;
    const int length = int(query.size());
    // Each paragraph's text is taken once, however many matches it holds.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        qsizetype at = 0;
        while ((at = text.indexOf(query, at, Qt::CaseInsensitive)) >= 0) {
            matches.append({block.position() + int(at), length});
            at += length;
        }
    }
    return matches;
}

QTextCursor findMatchWrapping(const QTextDocument* document, const QString& query, const QTextCursor& from,
                              bool backward)
{
    if (!document || query.isEmpty())
        return QTextCursor();
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor match = document->find(query, from, flags);
    if (match.isNull())
        match = document->find(query, backward ? document->characterCount() - 1 : 0, flags);
    return match;
}

int replaceAllMatches(QTextDocument* document, const QString& query, const QString& replacement)
{
    const QList<TextMatch> matches = findAllMatches(document, query);
    if (matches.isEmpty())
        return 0;
    // Last to first: every replacement leaves the positions before it as
    // they were, so the matches found at the start stay valid, and each one
    // costs the same however many come before it.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
    }
    cursor.endEditBlock();
    return int(matches.size());
}

void revealCursor(QTextEdit* editor)
{
    if (!editor)
        return;
    editor->ensureCursorVisible();
    const QRect caret = editor->cursorRect();
    for (QWidget* parent = editor->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(parent);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(editor))
            continue;
        const QPoint centre = editor->viewport()->mapTo(area->widget(), caret.center());
        area->ensureVisible(centre.x(), centre.y(), caret.width() + 20, caret.height() / 2 + 20);
    }
}
