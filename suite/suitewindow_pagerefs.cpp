// Find and replace, and the references menu (endnotes, bookmarks, table of
// contents) of page-layout documents in the suite window.
#include "suite/suitewindow.h"

#include "app/localization.h"
#include "app/messageboxes.h"
#include "pages/pagefind.h"
#include "pages/pagenotes.h"

#include <QAction>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Leaving out the shortcut passes an empty key sequence, which means the action has none.
QAction* commandAction(QMenu* menu, const QString& text, const char* objectName, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcut(shortcut);
    return action;
}

void showMatch(QTextEdit* editor, const QTextCursor& match)
{
    // The match becomes the editor's selection, so the next search starts from it, and then the
    // view is scrolled to show it.
    editor->setTextCursor(match);
    revealCursor(editor);
}

} // namespace

// The find commands share a query kept on the editor: the find dialog stores it, and the next and
// previous commands repeat it without asking. QKeySequence::Find and Replace follow the platform's
// usual keys, while F3 and Shift+F3 are fixed.
void SuiteWindow::buildZuzadivoveroFindActions(QMenu* editMenu)
{
    editMenu->addSeparator();
    connect(commandAction(editMenu, tr("Trova..."), "impFindAction", QKeySequence::Find), &QAction::triggered, this,
            [this] { findInPage(); });
    connect(commandAction(editMenu, tr("Trova successivo"), "impFindNextAction", QKeySequence(Qt::Key_F3)),
            &QAction::triggered, this, [this] { findAgainInPage(false); });
    connect(commandAction(editMenu, tr("Trova precedente"), "impFindPreviousAction",
                          QKeySequence(Qt::SHIFT | Qt::Key_F3)),
            &QAction::triggered, this, [this] { findAgainInPage(true); });
    connect(commandAction(editMenu, tr("Sostituisci tutto..."), "impReplaceAction", QKeySequence::Replace),
            &QAction::triggered, this, [this] { replaceAllInPage(); });
}

void SuiteWindow::findInPage()
{
    // Searching changes no text, so textEditor() is enough and no editable document is required.
    // The guarded pointer notices if the editor is deleted while the dialog is open.
    QPointer<QTextEdit> editor = textEditor();
    if (!editor)
        return;
    bool accepted = false;
    // The selected text is offered as the query, so a word can be marked and searched for
    // directly.
    const QString query = QInputDialog::getText(this, tr("Trova"), tr("Testo da cercare:"), QLineEdit::Normal,
                                                editor->textCursor().selectedText(), &accepted);
    // The dialog ran an event loop: the tab may be gone.
    if (!accepted || query.isEmpty() || !editor)
        return;
    // The query is stored as a property of the editor, so each tab remembers its own and it
    // disappears with the editor. It is stored before searching, hence also when nothing is found.
    editor->setProperty("findQuery", query);
    const QTextCursor match = findMatchWrapping(editor->document(), query, editor->textCursor(), false);
    if (match.isNull())
        statusBar()->showMessage(tr("Testo non trovato"), 3000);
    else
        showMatch(editor, match);
}

void SuiteWindow::findAgainInPage(bool backward)
{
    QTextEdit* editor = textEditor();
    // An editor that has not been searched yet has no such property, which reads as an empty
    // string, and the command then does nothing.
    const QString query = editor ? editor->property("findQuery").toString() : QString();
    if (query.isEmpty())
        return;
    const QTextCursor match = findMatchWrapping(editor->document(), query, editor->textCursor(), backward);
    if (!match.isNull())
        showMatch(editor, match);
}

// Asks for both texts first and changes the document only after the second answer, so cancelling
// either dialog leaves it untouched.
void SuiteWindow::replaceAllInPage()
{
    if (!editableTextEditor())
        return;
    bool accepted = false;
    const QString query =
        QInputDialog::getText(this, tr("Sostituisci"), tr("Trova:"), QLineEdit::Normal, QString(), &accepted);
    // An empty search text ends the command, whereas an empty replacement is accepted below and
    // removes the matches.
    if (!accepted || query.isEmpty())
        return;
    const QString replacement = QInputDialog::getText(this, tr("Sostituisci"), tr("Sostituisci con:"),
                                                      QLineEdit::Normal, QString(), &accepted);
    QTextEdit* editor = editableTextEditor();
    if (!accepted || !editor)
        return;
    const int count = replaceAllMatches(editor->document(), query, replacement);
    revealCursor(editor);
    statusBar()->showMessage(tr("Sostituzioni: %1").arg(count), 4000);
}

// "&Riferimenti": table of contents, bookmarks and endnotes.
void SuiteWindow::buildZuzadivoveroReferencesMenu()
{
    QMenu* references = menuBar()->addMenu(tr("&Riferimenti"));
    references->setObjectName(QStringLiteral("impReferencesMenu"));
    connect(commandAction(references, tr("Inserisci indice dei titoli"), "impTableOfContentsAction"),
            &QAction::triggered, this, [this] { insertPageTableOfContents(false); });
    connect(commandAction(references, tr("Aggiorna indice dei titoli"), "impRefreshTableOfContentsAction"),
            &QAction::triggered, this, [this] { insertPageTableOfContents(true); });
    connect(commandAction(references, tr("Inserisci segnalibro..."), "impInsertBookmarkAction"),
            &QAction::triggered, this, [this] { insertPageBookmark(); });
    QMenu* goTo = references->addMenu(tr("Vai al segnalibro"));
    goTo->setObjectName(QStringLiteral("impGoToBookmarkMenu"));
    // The submenu is refilled whenever it is about to open, because bookmarks come and go and the
    // current tab may be a different one.
    connect(goTo, &QMenu::aboutToShow, this, [this, goTo] { fillBookmarkMenu(goTo); });
    connect(commandAction(references, tr("Inserisci nota finale..."), "impInsertEndnoteAction"),
            &QAction::triggered, this, [this] { insertPageEndnote(); });
}

// Serves both commands: refresh updates an existing table of contents, otherwise a new one is
// inserted at the editor's request. Either function returning false leads to the hint about
// heading styles.
void SuiteWindow::insertPageTableOfContents(bool refresh)
{
    QTextEdit* editor = editableTextEditor();
    if (!editor)
        return;
    // The untranslated text is kept apart from its translation because both are needed: the
    // translated one as the new title, the source one for recognising an older table.
    const char* source = QT_TR_NOOP("Indice");
    const QString title = tr(source);
    // A table made while the interface spoke the other language has that
    // language's title; it is replaced all the same.
    const QStringList formerTitles{QString::fromUtf8(source), CorvTranslator().translate("SuiteWindow", source)};
    const bool made =
        refresh ? refreshTableOfContents(editor, title, formerTitles) : insertTableOfContents(editor, title);
    if (!made)
        statusBar()->showMessage(tr("Applica Titolo 1, 2 o 3 prima di creare l'indice"), 4000);
}

void SuiteWindow::insertPageBookmark()
{
    if (!editableTextEditor())
        return;
    bool accepted = false;
    const QString typed =
        QInputDialog::getText(this, tr("Segnalibro"), tr("Nome:"), QLineEdit::Normal, QString(), &accepted);
    QTextEdit* editor = editableTextEditor();
    if (!accepted || typed.trimmed().isEmpty() || !editor)
        return;
    // The typed name is turned into an anchor name before it is inserted. A false result is
    // reported as a name already in use; a name of nothing but spaces was turned away above.
    if (!insertBookmark(editor, bookmarkAnchorName(typed)))
        showMessageBox(this, QMessageBox::Information, tr("Segnalibro"),
                       tr("Esiste già un segnalibro con questo nome."));
}

// Lists the bookmarks of the current document, read-only ones included, since jumping does not
// change the text. Clearing first removes the entries of the previous opening.
void SuiteWindow::fillBookmarkMenu(QMenu* menu)
{
    menu->clear();
    QTextEdit* editor = textEditor();
    if (!editor)
        return;
    // The entries outlive this call, so they hold a guarded pointer and do nothing if their editor
    // has been deleted by the time one is chosen.
    const QPointer<QTextEdit> target = editor;
    for (const auto& [name, position] : userBookmarks(editor->document())) {
        connect(menu->addAction(name), &QAction::triggered, this, [target, position = position] {
            if (!target)
                return;
            QTextCursor cursor(target->document());
            // The position was read when the menu opened, so it is limited to the present text.
            // characterCount() includes the final paragraph separator: ten characters in one
            // paragraph count as 11, and the last valid position is 10. An empty document gives 0.
            cursor.setPosition(qBound(0, position, target->document()->characterCount() - 1));
            target->setTextCursor(cursor);
            revealCursor(target);
            target->setFocus();
        });
    }
    // A disabled entry stands in when there are no bookmarks, so the submenu still opens with
    // something to read.
    if (menu->isEmpty())
        menu->addAction(tr("Nessun segnalibro"))->setEnabled(false);
}

void SuiteWindow::insertPageEndnote()
{
    if (!editableTextEditor())
        return;
    bool accepted = false;
    const QString text =
        QInputDialog::getMultiLineText(this, tr("Nota finale"), tr("Testo della nota:"), QString(), &accepted);
    QTextEdit* editor = editableTextEditor();
    if (!accepted || !editor)
        return;
    // A result of 0 means no note was inserted. The message about numbers appears only if the text
    // was not blank; leaving the field blank ends the command without a message.
    if (insertEndnote(editor, text, tr("Note finali")) == 0 && !text.trimmed().isEmpty())
        statusBar()->showMessage(tr("Nessun numero libero per una nuova nota finale."), 5000);
}
