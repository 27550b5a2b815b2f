/*
 * Turns an Editor's text and cursor into one string with a "|" in it and back, so a test compares
 * both at once.
 */
#pragma once

#include "editing/editor.h"

#include <QTextCursor>

// Editor text written with "|" marking the cursor: "if (x) {|".
inline void setMarkedText(Editor& editor, const QString& marked)
{
    // The text needs a marker; only the first is taken out.
    const int at = int(marked.indexOf(QLatin1Char('|')));
    QString text = marked;
    text.remove(at, 1);
    editor.setPlainText(text);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(at);
    editor.setTextCursor(cursor);
}

inline QString markedText(const Editor& editor)
{
    QString text = editor.toPlainText();
    text.insert(editor.textCursor().position(), QLatin1Char('|'));
    return text;
}
