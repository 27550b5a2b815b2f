#pragma once

// Helpers shared by the suite window's tests.

#include "suite/suitewindow.h"
#include "tests/support/dialoganswerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest/QtTest>

Q_DECLARE_METATYPE(SuiteMode)

namespace corvala::test {

inline QTabWidget* tabsOf(SuiteWindow& window)
{
    return qobject_cast<QTabWidget*>(window.centralWidget());
}

// The window's action with this object name; fails the test when missing.
inline QAction* actionOf(SuiteWindow& window, const char* objectName)
{
    auto* action = window.findChild<QAction*>(QString::fromLatin1(objectName));
    if (!action)
        qWarning("no action %s", objectName);
    return action;
}

inline QString statusText(SuiteWindow& window)
{
    // The first label added to the status bar is the window's status line.
    const QList<QLabel*> labels = window.statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// Menu bar entries as their texts, in order; hidden entries are left out.
inline QStringList visibleMenuTitles(SuiteWindow& window)
{
    QStringList titles;
    const QList<QAction*> actions = window.menuBar()->actions();
    for (QAction* action : actions) {
        if (action->isVisible())
            titles << action->text();
    }
    return titles;
}

// Entries of a menu: the text of each action, "-" for a separator.
inline QStringList menuEntries(QMenu* menu)
{
    QStringList entries;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

// True when `expected` appears in `actual` in the same order (other entries
// may stand between them).
inline bool isSubsequence(const QStringList& expected, const QStringList& actual)
{
    qsizetype at = 0;
    for (const QString& entry : actual) {
        if (at < expected.size() && entry == expected.at(at))
            ++at;
    }
    return at == expected.size();
}

// What a message box offered and what the test clicked in it.
struct BoxSeen
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Answers the next message box with `button`, noting what it showed.
inline void answerBox(DialogAnswerer& answerer, QMessageBox::StandardButton button, QList<BoxSeen>* seen)
{
    answerer.answerWith([button, seen](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box) {
            dialog->close();
            return;
        }
        if (seen)
            seen->append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->textFormat()});
        if (button == QMessageBox::NoButton)
            box->reject();  // closing the box, as Escape or the title bar does
        else
            box->button(button)->click();
    });
}

// What a file dialog showed.
struct FileDialogSeen
{
    QString title;
    QStringList filters;
    QString selectedFilter;
    QStringList selectedFiles;
};

// Answers the next file dialog: picks `filter` (when given) and accepts
// `name`, or cancels it when `name` is empty.
inline void answerFileDialog(DialogAnswerer& answerer, const QString& name, const QString& filter,
                      FileDialogSeen* seen = nullptr)
{
    answerer.answerWith([name, filter, seen](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog) {
            widget->close();
            return;
        }
        if (seen)
            *seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->selectedNameFilter(),
                     dialog->selectedFiles()};
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        if (!filter.isEmpty())
            dialog->selectNameFilter(filter);
        // As a user types it: the folder, then the name in the name field.
        dialog->setDirectory(QFileInfo(name).absolutePath());
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(QFileInfo(name).fileName());
        static_cast<QDialog*>(dialog)->accept();
    });
}

} // namespace corvala::test
