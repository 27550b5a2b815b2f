// Page-layout formatting tools of the suite window: the page-layout menus and
// tool bars, and the paragraph, character, list, case, table and insert
// commands. Each command works on the current tab's page editor and leaves
// read-only documents alone.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include "pages/pageedit.h"
#include "pages/pageformat.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QTextTable>
#include <QToolBar>

#include <functional>

namespace {

// The optional object name is what findChild looks up later: the tool bars and the table menu
// fetch actions such as impInsertTableAction by it, so renaming one here breaks that lookup
// without a compile error.
QAction* namedAction(QMenu* menu, const QString& text, const char* objectName = nullptr)
{
    QAction* action = menu->addAction(text);
    if (objectName)
        action->setObjectName(QLatin1String(objectName));
    return action;
}

// Character commands: the property goes into the selection and into the
// format typed next, and the keyboard goes back to the text.
void mergeCharacterFormat(QTextEdit* editor, const QTextCharFormat& format)
{
    // Merging sets just the properties present in the format, so a strike-out command, for
    // example, leaves font, size and colour of the text as they are.
    editor->mergeCurrentCharFormat(format);
    editor->setFocus();
}

// Paragraph commands: the property goes into every paragraph of the selection.
void mergeParagraphFormat(QTextEdit* editor, const QTextBlockFormat& format)
{
    // The merge goes straight into the document through a copy of the editor's cursor. The copy
    // does not move, so it need not be handed back with setTextCursor.
    editor->textCursor().mergeBlockFormat(format);
}

// Shared by the bullet and number buttons and by the entries of the lists submenu; the caller has
// already checked that the editor may be changed.
void createList(QTextEdit* editor, QTextListFormat::Style style)
{
    QTextCursor cursor = editor->textCursor();
    // The edit block makes the whole list creation one undo step.
    cursor.beginEditBlock();
    cursor.createList(style);
    cursor.endEditBlock();
    editor->setFocus();
}

// Inserts text at the caret in the format the caret has.
void insertText(QTextEdit* editor, const QString& text)
{
    // textCursor() returns a copy, so the insertion moves the copy's position. Handing it back
    // puts the caret behind the new text. A selection is replaced, as with typing.
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(text);
    editor->setTextCursor(cursor);
}

// The position in this array is the style number: the combo box is filled in this order, its index
// goes to applyParagraphStyle, and paragraphStyleAt selects an entry by the same number.
// Reordering the names would apply the wrong style. They are only marked for translation here and
// translated by tr() when the box is filled.
const char* const StyleNames[ParagraphStyleCount] = {
    QT_TRANSLATE_NOOP("SuiteWindow", "Normale"),  QT_TRANSLATE_NOOP("SuiteWindow", "Titolo"),   QT_TRANSLATE_NOOP("SuiteWindow", "Sottotitolo"),
    QT_TRANSLATE_NOOP("SuiteWindow", "Titolo 1"), QT_TRANSLATE_NOOP("SuiteWindow", "Titolo 2"), QT_TRANSLATE_NOOP("SuiteWindow", "Titolo 3"),
};

// Each entry is one UTF-16 unit and becomes one QChar in the symbols submenu, so a character above
// U+FFFF, which needs two units, cannot be listed here.
const char16_t Symbols[] = {0x00A9, 0x00AE, 0x2122, 0x20AC, 0x00A3, 0x00B0,
                            0x00B1, 0x00D7, 0x00F7, 0x2192, 0x2713};

} // namespace

// Builds the menus and tool bars in an order that matters. The insert menu comes before the table
// menu and the insert tool bar, because both fetch its actions by object name, and its returned
// pointer is the anchor for placing the layout menu. At run time the commands share one pattern:
// they ask editableTextEditor() for the current tab's editor, do nothing if it gives none, edit
// through a cursor taken from it, and ask again after a dialog.
void SuiteWindow::setupZuzadivoveroTools(QMenu* fileMenu, QMenu* editMenu, QMenu* formatMenu, QMenu* toolsMenu,
                                         QToolBar* textToolBar)
{
    buildZuzadivoveroParagraphTools(textToolBar);
    buildZuzadivoveroFormatMenu(formatMenu);
    QMenu* insertMenu = buildZuzadivoveroInsertMenu();
    buildZuzadivoveroTableMenu(toolsMenu);
    buildZuzadivoveroReferencesMenu();
    buildZuzadivoveroFindActions(editMenu);

    // "&Layout" stands right after "&Inserisci".
    buildZuzadivoveroLayoutMenu();
    if (auto* layoutMenu = findChild<QMenu*>(QStringLiteral("impLayoutMenu"))) {
        // The menu is taken out of the bar before the positions are read, so the index already
        // counts the bar without it. With insert at index 4 of 6 remaining menus, layout goes in
        // front of the menu at index 5. If insert is last, or not in the bar, layout is appended
        // instead. Removing the action does not delete the menu.
        menuBar()->removeAction(layoutMenu->menuAction());
        const QList<QAction*> menus = menuBar()->actions();
        const qsizetype at = menus.indexOf(insertMenu->menuAction());
        if (at >= 0 && at + 1 < menus.size())
            menuBar()->insertMenu(menus.at(at + 1), layoutMenu);
        else
            menuBar()->addMenu(layoutMenu);
    }

    auto* exportPdf = new QAction(toolbarIcon(QStringLiteral("pdf")), tr("Esporta PDF..."), this);
    exportPdf->setObjectName(QStringLiteral("impExportPdfAction"));
    connect(exportPdf, &QAction::triggered, this, [this] { exportCurrentPdf(); });
    // The same action object goes into the file menu, in front of the close-tab entry, and later
    // into the layout tool bar, so both places share its icon, its enabled state and its handler.
    fileMenu->insertAction(closeTabAction, exportPdf);

    // The break makes the tool bars added from here on start a new row in the top area.
    addToolBarBreak(Qt::TopToolBarArea);
    QToolBar* inserts = addFixedToolBar(this, tr("Inserimento"), "impInsertToolbar");
    // These are the insert menu's own actions, not copies. They exist because
    // buildZuzadivoveroInsertMenu has run by now.
    for (const char* name : {"impInsertTableAction", "impInsertChartAction", "impInsertImageAction"})
        inserts->addAction(findChild<QAction*>(QLatin1String(name)));
    QToolBar* layout = addFixedToolBar(this, tr("Layout pagina"), "impLayoutToolbar");
    layout->addAction(findChild<QAction*>(QStringLiteral("impLandscapeAction")));
    layout->addAction(exportPdf);
}

// The "Paragrafo" tool bar with the lists and the indent, and the style and
// size boxes of the text tool bar.
void SuiteWindow::buildZuzadivoveroParagraphTools(QToolBar* textToolBar)
{
    QToolBar* paragraph = addFixedToolBar(this, tr("Paragrafo"), "impParagraphToolbar");

    // The style and size boxes are kept in members because syncZuzadivoveroTextControls later
    // writes the caret's values into them.
    pageStyleCombo = new QComboBox(textToolBar);
    pageStyleCombo->setObjectName(QStringLiteral("impStyleCombo"));
    for (const char* name : StyleNames)
        pageStyleCombo->addItem(tr(name));
    pageStyleCombo->setToolTip(tr("Stile del paragrafo"));
    pageStyleCombo->setMinimumWidth(115);
    pageFontSizeBox = new QSpinBox(textToolBar);
    pageFontSizeBox->setObjectName(QStringLiteral("impFontSize"));
    // The range limits what can be typed and also what the box can show: text of 120 pt at the
    // caret appears as 96.
    pageFontSizeBox->setRange(6, 96);
    pageFontSizeBox->setValue(12);
    pageFontSizeBox->setSuffix(QStringLiteral(" pt"));
    pageFontSizeBox->setFixedWidth(77);
    // A typed size counts once it is complete, not at every digit.
    pageFontSizeBox->setKeyboardTracking(false);
    // Beside the font box, in front of the character commands.
    const QList<QAction*> textActions = textToolBar->actions();
    // The new widgets go in front of the tool bar's second entry. As both are inserted before the
    // same action, they keep their order: first entry, style, size, then the rest. With fewer than
    // two entries the anchor is null and the widgets are appended.
    QAction* before = textActions.size() > 1 ? textActions.at(1) : nullptr;
    textToolBar->insertWidget(before, pageStyleCombo);
    textToolBar->insertWidget(before, pageFontSizeBox);

    // Chosen, not merely shown: choosing the style the box already shows
    // applies it to the paragraph at the caret.
    connect(pageStyleCombo, &QComboBox::activated, this, [this](int index) {
        // Without an editable document the choice cannot be applied, but the box already shows it.
        // The sync puts the box back to the style at the caret, so that it does not claim a style
        // the text does not have.
        QTextEdit* editor = editableTextEditor();
        if (!editor) {
            syncZuzadivoveroTextControls();
            return;
        }
        QTextCursor cursor = editor->textCursor();
        applyParagraphStyle(cursor, index);
        editor->setTextCursor(cursor);
        editor->setFocus();
    });
    // Unlike activated, valueChanged also fires when code sets the value. That is why the sync
    // blocks the box's signals; otherwise the reset just below would call this handler again.
    connect(pageFontSizeBox, &QSpinBox::valueChanged, this, [this](int size) {
        QTextEdit* editor = editableTextEditor();
        if (!editor) {
            syncZuzadivoveroTextControls();
            return;
        }
        QTextCursor cursor = editor->textCursor();
        setTextPointSize(cursor, size);
        editor->setTextCursor(cursor);
        editor->setFocus();
    });

    // Creates a button for the paragraph tool bar. The action belongs to the window, and the
    // object name lets other code find it.
    const auto paragraphAction = [this, paragraph](const QString& text, const char* name, const QString& tip) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(tip);
        paragraph->addAction(action);
        return action;
    };
    QAction* bullet = paragraphAction(QStringLiteral("\u2022"), "impBulletAction", tr("Elenco puntato"));
    QAction* number = paragraphAction(QStringLiteral("1."), "impNumberAction", tr("Elenco numerato"));
    paragraph->addSeparator();
    QAction* less = paragraphAction(QStringLiteral("\u21E4"), "impIndentLessAction", tr("Riduci rientro"));
    QAction* more = paragraphAction(QStringLiteral("\u21E5"), "impIndentMoreAction", tr("Aumenta rientro"));
    connect(bullet, &QAction::triggered, this, [this] {
        if (QTextEdit* editor = editableTextEditor())
            createList(editor, QTextListFormat::ListDisc);
    });
    connect(number, &QAction::triggered, this, [this] {
        if (QTextEdit* editor = editableTextEditor())
            createList(editor, QTextListFormat::ListDecimal);
    });
    // Both indent buttons share one handler that differs by the step. The init-capture makes a
    // plain copy of step, since C++17 does not allow a structured binding to be captured directly.
    for (const auto& [action, step] : {std::pair{less, -1}, std::pair{more, 1}}) {
        connect(action, &QAction::triggered, this, [this, step = step] {
            QTextEdit* editor = editableTextEditor();
            if (!editor)
                return;
            QTextBlockFormat format;
            // The new indent is computed from the caret's paragraph and merged as an absolute
            // value into the whole selection. With the caret's paragraph at 2, a step of 1 gives
            // the selected paragraphs indent 3. At 0, a step of -1 stays at 0, since negative
            // indents are cut off.
            format.setIndent(qMax(editor->textCursor().blockFormat().indent() + step, 0));
            mergeParagraphFormat(editor, format);
        });
    }
}

// Shows the style and size at the caret in the two boxes without changing the document. It uses
// textEditor() rather than editableTextEditor(), because the boxes' handlers call it precisely
// when no editable editor is available. The null checks let it run before the boxes are built.
void SuiteWindow::syncZuzadivoveroTextControls()
{
    QTextEdit* editor = textEditor();
    if (!editor || !pageStyleCombo || !pageFontSizeBox)
        return;
    const QTextCursor cursor = editor->textCursor();
    const QSignalBlocker styleBlocker(pageStyleCombo);
    pageStyleCombo->setCurrentIndex(paragraphStyleAt(cursor));
    const double size = editor->currentCharFormat().fontPointSize();
    // This blocker is essential: setValue would otherwise emit valueChanged, whose handler writes
    // the size into the text, so merely showing a size would edit the document. The blockers
    // restore the earlier signal state when the method returns.
    const QSignalBlocker sizeBlocker(pageFontSizeBox);
    // fontPointSize() is 0 when the format sets no size of its own, and then the base size is
    // shown. The box holds whole points, so 10.5 is shown as 11.
    pageFontSizeBox->setValue(qRound(size > 0 ? size : PageEdit::BasePointSize));
}

void SuiteWindow::buildZuzadivoveroFormatMenu(QMenu* formatMenu)
{
    // Character commands that merge one fixed property.
    const auto characterCommand = [this](QAction* action, std::function<QTextCharFormat(QTextEdit*)> format) {
        connect(action, &QAction::triggered, this, [this, format] {
            if (QTextEdit* editor = editableTextEditor())
                mergeCharacterFormat(editor, format(editor));
        });
    };
    // Returns a function that ignores the editor and gives a fixed vertical alignment. The value
    // is captured by copy because the function outlives this call inside the connected handler.
    const auto vertical = [](QTextCharFormat::VerticalAlignment alignment) {
        return [alignment](QTextEdit*) {
            QTextCharFormat format;
            format.setVerticalAlignment(alignment);
            return format;
        };
    };

    characterCommand(namedAction(formatMenu, tr("Barrato"), "impStrikeAction"), [](QTextEdit* editor) {
        QTextCharFormat format;
        // Turns strike-out on or off according to the format at the caret. A selection with mixed
        // text therefore becomes uniform instead of having each part inverted.
        format.setFontStrikeOut(!editor->currentCharFormat().fontStrikeOut());
        return format;
    });
    QAction* highlight = namedAction(formatMenu, tr("Evidenzia testo..."), "impHighlightAction");
    connect(highlight, &QAction::triggered, this, [this] {
        if (!editableTextEditor())
            return;
        const QColor colour = QColorDialog::getColor(QColor(QStringLiteral("#fff2a8")), this, tr("Evidenziazione"));
        // The dialog ran an event loop: the tab may be gone or read-only now.
        QTextEdit* editor = editableTextEditor();
        // Cancelling the colour dialog returns an invalid colour, and the text then keeps its
        // present background.
        if (!colour.isValid() || !editor)
            return;
        QTextCharFormat format;
        format.setBackground(QBrush(colour));
        mergeCharacterFormat(editor, format);
    });
    characterCommand(namedAction(formatMenu, tr("Apice")), vertical(QTextCharFormat::AlignSuperScript));
    characterCommand(namedAction(formatMenu, tr("Pedice")), vertical(QTextCharFormat::AlignSubScript));
    // Superscript, subscript and normal are values of one property, so each replaces the others.
    // The normal position needs its own command because a merge can set a property but not remove
    // it.
    characterCommand(namedAction(formatMenu, tr("Posizione normale")), vertical(QTextCharFormat::AlignNormal));
    QAction* clear = namedAction(formatMenu, tr("Cancella formattazione"), "impClearFormatAction");
    connect(clear, &QAction::triggered, this, [this] {
        QTextEdit* editor = editableTextEditor();
        if (!editor)
            return;
        // The clearing is done on a copy of the cursor, which is then set back so that the editor
        // takes over the state that clearSelectionFormatting leaves in it.
        QTextCursor cursor = editor->textCursor();
        clearSelectionFormatting(cursor);
        editor->setTextCursor(cursor);
    });

    QMenu* lists = formatMenu->addMenu(tr("Elenchi"));
    // The labels are marked for translation in the table and translated by tr() when the entry is
    // created. A further list style needs just another row.
    const std::pair<const char*, QTextListFormat::Style> listStyles[] = {
        {QT_TR_NOOP("Puntato"), QTextListFormat::ListDisc},
        {QT_TR_NOOP("Numerato"), QTextListFormat::ListDecimal},
        {QT_TR_NOOP("Numeri romani"), QTextListFormat::ListUpperRoman},
        {QT_TR_NOOP("Lettere"), QTextListFormat::ListLowerAlpha},
    };
    for (const auto& [text, style] : listStyles) {
        connect(lists->addAction(tr(text)), &QAction::triggered, this, [this, style = style] {
            if (QTextEdit* editor = editableTextEditor())
                createList(editor, style);
        });
    }

    // The block format is built once with a single property and stored by value in the handler.
    // Since it is merged, changing the line height leaves indent, alignment and direction alone.
    const auto paragraphCommand = [this](QAction* action, const QTextBlockFormat& format) {
        connect(action, &QAction::triggered, this, [this, format] {
            if (QTextEdit* editor = editableTextEditor())
                mergeParagraphFormat(editor, format);
        });
    };
    QMenu* lineHeights = formatMenu->addMenu(tr("Interlinea"));
    for (const int percent : {100, 115, 150, 200}) {
        QTextBlockFormat format;
        format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
        // The label is the percentage as a factor with two decimals: 115 / 100.0 gives 1.15, and
        // 100 gives 1.00. Dividing by 100.0 rather than 100 avoids an integer division that would
        // turn 115 into 1.
        paragraphCommand(lineHeights->addAction(QString::number(percent / 100.0, 'f', 2)), format);
    }
    QMenu* spacing = formatMenu->addMenu(tr("Spazio dopo paragrafo"));
    for (const int pixels : {0, 6, 12, 18}) {
        QTextBlockFormat format;
        // The 0 entry also sets the property explicitly, so merging it overwrites an earlier
        // margin instead of leaving it in place.
        format.setBottomMargin(pixels);
        paragraphCommand(spacing->addAction(tr("%1 px").arg(pixels)), format);
    }

    QMenu* cases = formatMenu->addMenu(tr("Cambia maiuscole/minuscole"));
    const std::pair<const char*, TextCase> caseEntries[] = {
        {QT_TR_NOOP("TUTTO MAIUSCOLO"), TextCase::Upper},
        {QT_TR_NOOP("tutto minuscolo"), TextCase::Lower},
        {QT_TR_NOOP("Iniziali Maiuscole"), TextCase::Words},
    };
    for (const auto& [text, textCase] : caseEntries) {
        connect(cases->addAction(tr(text)), &QAction::triggered, this, [this, textCase = textCase] {
            QTextEdit* editor = editableTextEditor();
            if (!editor)
                return;
            QTextCursor cursor = editor->textCursor();
            // The editor's cursor is replaced only when changeSelectionCase returns true;
            // otherwise the user's caret and selection are not touched.
            if (changeSelectionCase(cursor, textCase))
                editor->setTextCursor(cursor);
        });
    }

    QMenu* directions = formatMenu->addMenu(tr("Direzione del paragrafo"));
    QTextBlockFormat leftToRight;
    leftToRight.setLayoutDirection(Qt::LeftToRight);
    paragraphCommand(directions->addAction(tr("Da sinistra a destra")), leftToRight);
    QTextBlockFormat rightToLeft;
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    paragraphCommand(directions->addAction(tr("Da destra a sinistra")), rightToLeft);
}

// "&Inserisci": tables, charts, images, videos, links, rules, the date,
// symbols and page breaks.
QMenu* SuiteWindow::buildZuzadivoveroInsertMenu()
{
    QMenu* insert = menuBar()->addMenu(tr("&Inserisci"));
    insert->setObjectName(QStringLiteral("impInsertMenu"));

    QAction* table = namedAction(insert, tr("Tabella..."), "impInsertTableAction");
    table->setIcon(toolbarIcon(QStringLiteral("table")));
    connect(table, &QAction::triggered, this, [this] {
        // Checked before the dialogs so that the user is not asked for sizes that could not be
        // used, and again after them, since the tab may have changed while they were open.
        if (!editableTextEditor())
            return;
        bool accepted = false;
        const int rows = QInputDialog::getInt(this, tr("Inserisci tabella"), tr("Righe:"), 3, 1, 100, 1, &accepted);
        // Cancelling the first question must end the command here, because the second question
        // reuses accepted and would overwrite the answer.
        if (!accepted)
            return;
        const int columns =
            QInputDialog::getInt(this, tr("Inserisci tabella"), tr("Colonne:"), 3, 1, 30, 1, &accepted);
        // The editor is fetched after the last dialog, so no pointer from before an event loop is
        // used. The table goes into the tab that is current at this point.
        QTextEdit* editor = editableTextEditor();
        if (!accepted || !editor)
            return;
        QTextCursor cursor = editor->textCursor();
        insertPageTable(cursor, rows, columns);
        editor->setTextCursor(cursor);
    });

    QAction* chart = namedAction(insert, tr("Grafico..."), "impInsertChartAction");
    chart->setIcon(toolbarIcon(QStringLiteral("chart")));
    connect(chart, &QAction::triggered, this, [this] { insertZuzadivoveroChart(); });
    QAction* image = namedAction(insert, tr("Immagine..."), "impInsertImageAction");
    image->setIcon(toolbarIcon(QStringLiteral("image")));
    connect(image, &QAction::triggered, this, [this] { insertZuzadivoveroImage(); });
    QMenu* video = insert->addMenu(tr("Video"));
    video->setObjectName(QStringLiteral("impInsertVideoMenu"));
    connect(namedAction(video, tr("Dal PC..."), "impInsertLocalVideoAction"), &QAction::triggered, this,
            [this] { chooseZuzadivoveroVideoFile(); });
    connect(namedAction(video, tr("Da YouTube..."), "impInsertYouTubeVideoAction"), &QAction::triggered, this,
            [this] { askZuzadivoveroYouTubeVideo(); });

    QAction* link = namedAction(insert, tr("Collegamento..."), "impInsertLinkAction");
    connect(link, &QAction::triggered, this, [this] {
        if (!editableTextEditor())
            return;
        bool accepted = false;
        // The field starts with a scheme prefix for the user to complete; an answer emptied
        // completely inserts nothing.
        const QString target = QInputDialog::getText(this, tr("Collegamento"), tr("Indirizzo URL:"),
                                                     QLineEdit::Normal, QStringLiteral("https://"), &accepted);
        QTextEdit* editor = editableTextEditor();
        if (!accepted || target.isEmpty() || !editor)
            return;
        QTextCursor cursor = editor->textCursor();
        // With a selection, the chosen text stays and merely receives the link properties on top
        // of its own formatting. The caret does not move, so the cursor is not set back.
        if (cursor.hasSelection()) {
            cursor.mergeCharFormat(linkFormat(target));
            return;
        }
        // The address itself becomes the link; what is typed after it is not.
        const QTextCharFormat typing = withoutAnchor(cursor.charFormat());
        QTextCharFormat format = typing;
        format.merge(linkFormat(target));
        cursor.insertText(target, format);
        // After the insertion the cursor would go on with the link format. Resetting it to the
        // link-free format, and only then handing the cursor to the editor, ends the link right
        // behind the address.
        cursor.setCharFormat(typing);
        editor->setTextCursor(cursor);
    });
    connect(insert->addAction(tr("Linea orizzontale")), &QAction::triggered, this, [this] {
        if (QTextEdit* editor = editableTextEditor())
            editor->textCursor().insertHtml(QStringLiteral("<hr/>"));
    });
    connect(insert->addAction(tr("Data e ora")), &QAction::triggered, this, [this] {
        // The date goes in as plain text, so it does not change later. In the pattern, MM is the
        // month and mm the minutes, and HH counts hours from 00 to 23.
        if (QTextEdit* editor = editableTextEditor())
            insertText(editor, QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    });
    QMenu* symbols = insert->addMenu(tr("Simboli"));
    for (const char16_t code : Symbols) {
        // The string is built per symbol and copied into its handler, so each menu entry inserts
        // its own character.
        const QString symbol(QChar{code});
        connect(symbols->addAction(symbol), &QAction::triggered, this, [this, symbol] {
            if (QTextEdit* editor = editableTextEditor())
                insertText(editor, symbol);
        });
    }
    QAction* pageBreak = namedAction(insert, tr("Interruzione di pagina"), "impPageBreakAction");
    connect(pageBreak, &QAction::triggered, this, [this] {
        QTextEdit* editor = editableTextEditor();
        if (!editor)
            return;
        QTextCursor cursor = editor->textCursor();
        insertPageBreak(cursor);
        editor->setTextCursor(cursor);
    });
    return insert;
}

// The "Tabella" and "Immagine" submenus of the tools menu.
void SuiteWindow::buildZuzadivoveroTableMenu(QMenu* toolsMenu)
{
    QMenu* table = toolsMenu->addMenu(tr("Tabella"));
    table->setObjectName(QStringLiteral("impTableMenu"));
    table->addAction(findChild<QAction*>(QStringLiteral("impInsertTableAction")));
    table->addSeparator();
    const std::pair<const char*, TableEdit> edits[] = {
        {QT_TR_NOOP("Aggiungi riga"), TableEdit::AddRow},
        {QT_TR_NOOP("Aggiungi colonna"), TableEdit::AddColumn},
        {QT_TR_NOOP("Elimina riga"), TableEdit::RemoveRow},
        {QT_TR_NOOP("Elimina colonna"), TableEdit::RemoveColumn},
        {QT_TR_NOOP("Unisci celle selezionate"), TableEdit::MergeCells},
        {QT_TR_NOOP("Dividi cella"), TableEdit::SplitCell},
    };
    for (const auto& [text, edit] : edits) {
        connect(table->addAction(tr(text)), &QAction::triggered, this, [this, edit = edit] {
            if (QTextEdit* editor = editableTextEditor())
                editTableAt(editor->textCursor(), edit);
        });
    }
    QAction* cellColour = namedAction(table, tr("Colore cella..."), "impCellColorAction");
    connect(cellColour, &QAction::triggered, this, [this] {
        // The guarded pointer becomes null if the editor is deleted while the colour dialog is
        // open. Outside a table there is no cell to colour, so the dialog is not shown at all.
        const QPointer<QTextEdit> editor = editableTextEditor();
        if (!editor || !editor->textCursor().currentTable())
            return;
        const QColor colour = QColorDialog::getColor(QColor(QStringLiteral("#eaf4ff")), this, tr("Colore cella"));
        // The dialog ran an event loop: the tab may be gone or read-only now.
        if (editor && editor == editableTextEditor() && colour.isValid())
            setTableCellColor(editor->textCursor(), colour);
    });
    QAction* border = namedAction(table, tr("Bordi tabella..."), "impTableBorderAction");
    connect(border, &QAction::triggered, this, [this] {
        const QPointer<QTextEdit> editor = editableTextEditor();
        // A negative width stands for having no table to work on, and the same value covers a
        // missing editor, so one test ends both cases. A width of 0 is a valid border and still
        // opens the dialog.
        const int current = editor ? tableBorderAt(editor->textCursor()) : -1;
        if (current < 0)
            return;
        bool accepted = false;
        const int width = QInputDialog::getInt(this, tr("Bordi tabella"), tr("Spessore in pixel:"), current, 0, 10,
                                               1, &accepted);
        if (editor && editor == editableTextEditor() && accepted)
            setTableBorderAt(editor->textCursor(), width);
    });

    QMenu* image = toolsMenu->addMenu(tr("Immagine"));
    // One handler serves both commands; crop decides whether the edit dialog starts with cropping.
    // With no editor or no picture a null cursor is passed on, and editZuzadivoveroImage does the
    // checks.
    const auto imageCommand = [this](QAction* action, bool crop) {
        connect(action, &QAction::triggered, this, [this, crop] {
            // Without a picture at the caret the edit says what to select.
            QTextEdit* editor = editableTextEditor();
            editZuzadivoveroImage(editor ? selectedImageAt(editor->textCursor()) : QTextCursor(), crop);
        });
    };
    imageCommand(namedAction(image, tr("Ridimensiona e ruota..."), "impEditImageAction"), false);
    imageCommand(namedAction(image, tr("Ritaglia..."), "impCropImageMenuAction"), true);
    QMenu* wraps = image->addMenu(tr("Contorno testo"));
    // The numbers are the wrap modes handed to setZuzadivoveroImageWrap, and the object names
    // below are chosen by them as well: 1 is left, 2 is right, anything else inline. Text, number
    // and name must stay in step.
    const std::pair<const char*, int> wrapEntries[] = {
        {QT_TR_NOOP("In linea con il testo"), 0},
        {QT_TR_NOOP("Immagine a sinistra, testo a destra"), 1},
        {QT_TR_NOOP("Immagine a destra, testo a sinistra"), 2},
    };
    for (const auto& [text, mode] : wrapEntries) {
        QAction* action = wraps->addAction(tr(text));
        action->setObjectName(mode == 1   ? QStringLiteral("impWrapLeftAction")
                              : mode == 2 ? QStringLiteral("impWrapRightAction")
                                          : QStringLiteral("impWrapInlineAction"));
        connect(action, &QAction::triggered, this, [this, mode = mode] {
            QTextEdit* editor = editableTextEditor();
            const QTextCursor selected = editor ? selectedImageAt(editor->textCursor()) : QTextCursor();
            // Without a selected picture the command does nothing and, unlike resizing and
            // cropping, shows no message.
            if (!selected.isNull())
                setZuzadivoveroImageWrap(selected, mode);
        });
    }
}
