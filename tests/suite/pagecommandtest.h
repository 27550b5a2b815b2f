#pragma once

// Helpers for the tests of the page-layout commands of the suite window.

#include "pages/pageedit.h"
#include "suite/suitewindow.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/dialoganswerer.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest/QtTest>

namespace corvala::test {

// What an input or colour dialog offered.
struct InputSeen
{
    QString className;
    QString title;
    QString label;
    QVariant initial;  // text, number or colour shown at first
    int minimum = 0;
    int maximum = 0;
};

// Answers the next input or colour dialog: a text, a number or a colour is
// entered and accepted; an invalid QVariant cancels the dialog.
inline void answerInput(DialogAnswerer& answerer, const QVariant& value, InputSeen* seen = nullptr)
{
    answerer.answerWith([value, seen](QWidget* dialog) {
        InputSeen shown;
        shown.className = QString::fromLatin1(dialog->metaObject()->className());
        shown.title = dialog->windowTitle();
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            shown.label = input->labelText();
            if (input->inputMode() == QInputDialog::IntInput) {
                shown.initial = input->intValue();
                shown.minimum = input->intMinimum();
                shown.maximum = input->intMaximum();
                if (value.isValid())
                    input->setIntValue(value.toInt());
            } else {
                shown.initial = input->textValue();
                if (value.isValid())
                    input->setTextValue(value.toString());
            }
        } else if (auto* colours = qobject_cast<QColorDialog*>(dialog)) {
            shown.initial = colours->currentColor();
            if (value.isValid())
                colours->setCurrentColor(value.value<QColor>());
        }
        if (seen)
            *seen = shown;
        auto* modal = qobject_cast<QDialog*>(dialog);
        if (!modal)
            dialog->close();
        else if (value.isValid())
            modal->accept();
        else
            modal->reject();
    });
}

inline PageEdit* pageEditorOf(SuiteWindow& window)
{
    return dynamic_cast<PageEdit*>(window.textEditor());
}

// Selects [from, to) in the editor (a caret when equal).
inline void selectRange(QTextEdit* editor, int from, int to)
{
    QTextCursor cursor(editor->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// Makes the document these paragraphs, unmodified and with nothing to undo.
inline void setParagraphs(QTextEdit* editor, const QStringList& texts)
{
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(texts.at(i));
    }
    editor->document()->clearUndoRedoStacks();
    editor->document()->setModified(false);
}

// The character format of the character at `position`.
inline QTextCharFormat formatAt(const QTextDocument* document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument*>(document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// The text of every paragraph, in order.
inline QStringList paragraphs(const QTextDocument* document)
{
    QStringList texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

inline QTextBlock paragraphWithText(const QTextDocument* document, const QString& text)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text() == text)
            return block;
    }
    return QTextBlock();
}

// Triggers the window's action `name`; fails the test when it is missing.
#define TRIGGER(window, name)                                    \
    do {                                                         \
        QAction* action_ = actionOf((window), (name));           \
        QVERIFY2(action_, name);                                 \
        action_->trigger();                                      \
    } while (false)

} // namespace corvala::test

namespace corvala::test {

// The entry reached from `menu` through the submenu texts of `path`, e.g.
// {"Elenchi", "Lettere"}; null when one is missing.
inline QAction* menuEntry(QMenu* menu, const QStringList& path)
{
    QAction* found = nullptr;
    for (const QString& text : path) {
        if (!menu)
            return nullptr;
        found = nullptr;
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (action->text() == text) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

inline QMenu* namedMenu(SuiteWindow& window, const char* objectName)
{
    return window.findChild<QMenu*>(QLatin1String(objectName));
}

} // namespace corvala::test
