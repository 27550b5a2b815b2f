// Menus and tool bars of the text editor window.
#include "editorwindow/mainwindow.h"

#include "audio/audioglue.h"
#include "audio/recordingcontroller.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/mainwindow_p.h"

#include <QAction>
#include <QActionGroup>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>

#include <utility>

using namespace editorwindow;

namespace {

// Fills the menu bar and two tool bars with actions kept mostly in window members, and ties them
// to lambdas that look up the current tab or editor when they run. One action object is shared
// between a menu, a tool bar and the icon table, so the order of the builders matters. The file,
// edit, search, view and OpenPGP builders must run before buildMainToolBar, and buildFormatToolBar
// before buildFormatMenu. buildToolsMenu also needs the OpenPGP actions. addToolBarToggles needs
// the settings menu and both bars, and setActionIconsAndTooltips and connectShellActions come
// after the widgets they use.
QAction* menuCommand(QMenu* menu, const QString& text, const char* objectName = nullptr)
{
    // The menu becomes the action's parent, so the action lives as long as the menu and callers do
    // not delete it.
    QAction* action = menu->addAction(text);
    // Without a name the action keeps an empty objectName and cannot be looked up by name with
    // findChild.
    if (objectName)
        action->setObjectName(QString::fromLatin1(objectName));
    return action;
}

// Creates an action that is not yet shown anywhere: the caller must still add it to a menu, a tool
// bar or a group. The parent owns it, so one action can appear in several places without belonging
// to any of them.
QAction* addCheckable(QObject* parent, const QString& text)
{
    auto* action = new QAction(text, parent);
    action->setCheckable(true);
    return action;
}

} // namespace

void MainWindow::buildFileMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&File"));
    newAction = menuCommand(menu, tr("&Nuovo"));
    // Given a standard key, setShortcuts installs the platform's whole list of bindings for it,
    // which may hold several sequences or none.
    newAction->setShortcuts(QKeySequence::New);
    connect(newAction, &QAction::triggered, this, [this] { newDocument(); });
    openAction = menuCommand(menu, tr("&Apri..."));
    openAction->setShortcuts(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, [this] { openDocument(); });
    menu->addSeparator();
    saveAction = menuCommand(menu, tr("&Salva"));
    saveAction->setShortcuts(QKeySequence::Save);
    // The index is read when the command runs, not when the menu is built. With no tab open it is
    // -1, and saveDocument receives that value. The flag separates plain saving (false) from
    // saving under a new name (true).
    connect(saveAction, &QAction::triggered, this, [this] { saveDocument(tabs->currentIndex(), false); });
    saveAsAction = menuCommand(menu, tr("Salva &con nome..."));
    saveAsAction->setShortcuts(QKeySequence::SaveAs);
    connect(saveAsAction, &QAction::triggered, this, [this] { saveDocument(tabs->currentIndex(), true); });
    saveAllAction = menuCommand(menu, tr("Salva tutto"));
    connect(saveAllAction, &QAction::triggered, this, [this] { saveAllDocuments(); });
    // The submenu is left empty here and refreshed just before it opens, so changes to the recent
    // files need no update of the menu in between.
    recentFilesMenu = menu->addMenu(tr("File recenti"));
    connect(recentFilesMenu, &QMenu::aboutToShow, this, [this] { refreshRecentFilesMenu(); });
    menu->addSeparator();
    closeTabAction = menuCommand(menu, tr("&Chiudi scheda"));
    closeTabAction->setShortcuts(QKeySequence::Close);
    // Closes the current tab, while the close button on a tab goes through connectShellActions and
    // passes that tab's own index to the same method.
    connect(closeTabAction, &QAction::triggered, this, [this] { closeDocument(tabs->currentIndex()); });
    closeAllAction = menuCommand(menu, tr("Chiudi tutte le schede"));
    connect(closeAllAction, &QAction::triggered, this, [this] { closeAllDocuments(); });
    menu->addSeparator();
    printAction = menuCommand(menu, tr("&Stampa..."));
    printAction->setShortcuts(QKeySequence::Print);
    connect(printAction, &QAction::triggered, this, [this] { printDocument(); });
    exportPdfAction = menuCommand(menu, tr("Esporta in PDF..."), "mainExportPdfAction");
    connect(exportPdfAction, &QAction::triggered, this, [this] { exportPdf(); });
}

// The commands differ only in text, key, editor operation and whether they change the text, so a
// local lambda builds them all and puts the read-only check in one place.
void MainWindow::buildEditMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Modifica"));
    // A read-only editor ignores the keys that edit, so its window shortcuts
    // (Ctrl+Z, ...) reach these commands: those that edit refuse it too.
    const auto command = [this, menu](const QString& text, QKeySequence::StandardKey key,
                                      void (Editor::*operation)(), bool edits) {
        QAction* action = menuCommand(menu, text);
        action->setShortcuts(key);
        connect(action, &QAction::triggered, this, [this, operation, edits] {
            // Looked up on each trigger, because the current tab changes after the menu is built.
            // A null editor makes the command do nothing.
            Editor* editor = currentEditor();
            // A paste cut into display lines made its document read-only:
            // it can still be undone, unless the tab was locked since.
            const bool undoesCutPaste = operation == &QTextEdit::undo && editor
                                        && editor->hasCutLinesFromPaste()
                                        && !editor->property("tabReadOnly").toBool();
            // refusesChange is asked only for an editing command that is not the permitted undo.
            // Copy has edits false, so it runs even on a locked tab. Cut has edits true and runs
            // only if refusesChange returns false. Undo after a cut paste has undoesCutPaste true,
            // so it runs without asking.
            if (editor && !(edits && !undoesCutPaste && refusesChange(editor)))
                (editor->*operation)();
        });
        return action;
    };
    // A pointer to a QTextEdit member converts to a pointer to an Editor member. Undo has to be
    // passed as exactly &QTextEdit::undo, because the lambda recognises the command by comparing
    // with that pointer.
    undoAction = command(tr("&Annulla"), QKeySequence::Undo, &QTextEdit::undo, true);
    redoAction = command(tr("&Ripeti"), QKeySequence::Redo, &QTextEdit::redo, true);
    menu->addSeparator();
    // Cut is named through Editor, unlike its neighbours. QTextEdit::cut is not virtual, so naming
    // the base class here would bypass a cut declared by Editor.
    cutAction = command(tr("&Taglia"), QKeySequence::Cut, &Editor::cut, true);
    // Copying leaves the text unchanged, so the last argument is false and the command stays
    // usable in a read-only document. The same holds for selecting all.
    copyAction = command(tr("&Copia"), QKeySequence::Copy, &QTextEdit::copy, false);
    pasteAction = command(tr("&Incolla"), QKeySequence::Paste, &QTextEdit::paste, true);
    selectAllAction = command(tr("Seleziona &tutto"), QKeySequence::SelectAll, &QTextEdit::selectAll, false);
}

void MainWindow::buildSearchMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Ricerca"));
    findAction = menuCommand(menu, tr("&Trova..."));
    findAction->setShortcuts(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, [this] { findText(); });
    replaceAction = menuCommand(menu, tr("&Sostituisci tutto..."));
    // Where the platform defines no key for replacing, this list is empty and the command is
    // reached through the menu and the tool bar.
    replaceAction->setShortcuts(QKeySequence::Replace);
    connect(replaceAction, &QAction::triggered, this, [this] { replaceText(); });
}

void MainWindow::buildViewMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Visualizza"));
    zoomInAction = menuCommand(menu, tr("Ingrandisci"));
    connect(zoomInAction, &QAction::triggered, this, [this] {
        // Zooming acts on the current editor alone and does nothing when there is none.
        if (Editor* editor = currentEditor())
            editor->zoomIn(1);
    });
    zoomOutAction = menuCommand(menu, tr("Riduci"));
    connect(zoomOutAction, &QAction::triggered, this, [this] {
        if (Editor* editor = currentEditor())
            editor->zoomOut(1);
    });
    menu->addSeparator();
    wrapAction = menuCommand(menu, tr("Ritorno a capo automatico"));
    wrapAction->setCheckable(true);
    // Checked before the signal is connected, so building the menu does not call setWrapEnabled.
    wrapAction->setChecked(true);
    // Uses toggled rather than triggered, so a later setChecked from code that changes the state
    // also reaches setWrapEnabled.
    connect(wrapAction, &QAction::toggled, this, [this](bool checked) { setWrapEnabled(checked); });
}

// Creates the two actions without placing them: buildMainToolBar and the OpenPGP submenu of
// buildToolsMenu both insert them. The window is their parent, since neither place owns them
// alone.
void MainWindow::buildOpenPgpActions()
{
    // The icon is set at creation because the table in setActionIconsAndTooltips does not list the
    // OpenPGP actions.
    encryptAction = new QAction(toolbarIcon(QStringLiteral("encrypt")), tr("Crittografa documento con OpenPGP"), this);
    encryptAction->setObjectName(QStringLiteral("pgpEncryptAction"));
    connect(encryptAction, &QAction::triggered, this, [this] { encryptCurrentDocument(); });
    decryptAction = new QAction(toolbarIcon(QStringLiteral("decrypt")), tr("Decrittografa documento OpenPGP"), this);
    decryptAction->setObjectName(QStringLiteral("pgpDecryptAction"));
    connect(decryptAction, &QAction::triggered, this, [this] { decryptCurrentDocument(); });
}

void MainWindow::buildMainToolBar()
{
    mainToolBar = new QToolBar(tr("Barra degli strumenti principale"), this);
    // QMainWindow identifies tool bars by object name when it saves and restores its state, so a
    // renamed bar would no longer match a stored layout.
    mainToolBar->setObjectName(QStringLiteral("mainToolbar"));
    mainToolBar->setMovable(false);
    mainToolBar->setIconSize(QSize(24, 24));
    mainToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(Qt::TopToolBarArea, mainToolBar);

    // These are the same objects as in the menus, so enabling, checking or changing the icon of
    // one shows in both places. The pointers must have been set by the menu builders before this
    // call.
    mainToolBar->addActions({newAction, openAction, saveAction, saveAllAction, closeTabAction, closeAllAction,
                             printAction});
    mainToolBar->addSeparator();
    mainToolBar->addActions({undoAction, redoAction});
    mainToolBar->addSeparator();
    mainToolBar->addActions({cutAction, copyAction, pasteAction});
    mainToolBar->addSeparator();
    mainToolBar->addActions({findAction, replaceAction});
    mainToolBar->addSeparator();
    mainToolBar->addActions({zoomInAction, zoomOutAction, wrapAction});
    mainToolBar->addSeparator();
    mainToolBar->addActions({encryptAction, decryptAction});
    mainToolBar->addSeparator();

    // The three audio actions are created and owned by the tool bar, with their icons given here.
    // Only their tool tips are left to setActionIconsAndTooltips.
    recordAction = mainToolBar->addAction(toolbarIcon(QStringLiteral("record")), tr("Registra voce"));
    recordAction->setObjectName(QStringLiteral("recordAudioAction"));
    recordAction->setCheckable(true);
    // The action is checkable, so a click flips its check mark before this lambda runs. The new
    // state is not passed on: startRecording is called for both directions of the click.
    connect(recordAction, &QAction::triggered, this, [this] { startRecording(); });
    playPauseAction = mainToolBar->addAction(toolbarIcon(QStringLiteral("play-pause")), tr("Play / Pausa audio"));
    playPauseAction->setObjectName(QStringLiteral("playPauseAudioAction"));
    connect(playPauseAction, &QAction::triggered, this, [this] { playPauseRecording(); });
    stopAudioAction = mainToolBar->addAction(toolbarIcon(QStringLiteral("stop-audio")), tr("Stop audio"));
    stopAudioAction->setObjectName(QStringLiteral("stopAudioAction"));
    connect(stopAudioAction, &QAction::triggered, this, [this] { stopAudio(); });

    auto* gainLabel = new QLabel(tr("Guadagno"), mainToolBar);
    gainLabel->setContentsMargins(8, 0, 3, 0);
    mainToolBar->addWidget(gainLabel);
    recordingGainControl = new QSpinBox(mainToolBar);
    recordingGainControl->setObjectName(QStringLiteral("recordingGainControl"));
    // The range has to come before the value. A new spin box allows 0 to 99, so a stored gain of
    // 100 would be cut to 99 if setValue ran first.
    recordingGainControl->setRange(25, 100);
    recordingGainControl->setSuffix(QStringLiteral(" %"));
    recordingGainControl->setToolTip(tr("Livello registrazione audio"));
    recordingGainControl->setAccessibleName(tr("Guadagno registrazione"));
    recordingGainControl->setFixedWidth(76);
    const int gain = storedRecordingGain();
    recordingGainControl->setValue(gain);
    // The controller is given the stored gain directly, because the box's valueChanged signal is
    // connected only in connectShellActions. recordingController must already exist, as it is
    // dereferenced here.
    applyRecordingGain(*recordingController, gain);
    mainToolBar->addWidget(recordingGainControl);
}

// Creates the formatting actions as well as the bar that shows them. The window owns the actions,
// and buildFormatMenu inserts the same objects afterwards.
void MainWindow::buildFormatToolBar()
{
    formatToolBar = new QToolBar(tr("Formattazione"), this);
    formatToolBar->setObjectName(QStringLiteral("formatToolbar"));
    formatToolBar->setMovable(false);
    formatToolBar->setIconSize(QSize(24, 24));
    addToolBar(Qt::TopToolBarArea, formatToolBar);

    fontBox = new QFontComboBox(formatToolBar);
    fontBox->setToolTip(tr("Famiglia di caratteri"));
    fontBox->setMinimumWidth(170);
    // currentFontChanged is also emitted when code changes the font of the box. Setting the box to
    // mirror the text under the cursor would therefore apply that font, unless the signal is
    // blocked meanwhile.
    connect(fontBox, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        QTextCharFormat format;
        // The format holds the family and nothing else, so it carries no size, weight or colour
        // into applyCharFormat.
        format.setFontFamilies({font.family()});
        applyCharFormat(format);
    });
    formatToolBar->addWidget(fontBox);
    formatToolBar->addSeparator();

    boldAction = addCheckable(this, tr("Grassetto"));
    boldAction->setShortcuts(QKeySequence::Bold);
    // triggered fires on user activation and not on setChecked, so the button can be updated to
    // match the text without changing that text.
    connect(boldAction, &QAction::triggered, this, [this](bool checked) {
        QTextCharFormat format;
        // Switching off sets weight 400 explicitly. An empty format would say nothing about the
        // weight, so it could not remove bold from text that has it.
        format.setFontWeight(checked ? 700 : 400);
        applyCharFormat(format);
    });
    italicAction = addCheckable(this, tr("Corsivo"));
    italicAction->setShortcuts(QKeySequence::Italic);
    connect(italicAction, &QAction::triggered, this, [this](bool checked) {
        QTextCharFormat format;
        format.setFontItalic(checked);
        applyCharFormat(format);
    });
    underlineAction = addCheckable(this, tr("Sottolineato"));
    underlineAction->setShortcuts(QKeySequence::Underline);
    connect(underlineAction, &QAction::triggered, this, [this](bool checked) {
        QTextCharFormat format;
        // As with bold, the off state is written as a value of its own, NoUnderline, and not left
        // out of the format.
        format.setUnderlineStyle(checked ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
        applyCharFormat(format);
    });
    strikeAction = addCheckable(this, tr("Barrato"));
    connect(strikeAction, &QAction::triggered, this, [this](bool checked) {
        QTextCharFormat format;
        format.setFontStrikeOut(checked);
        applyCharFormat(format);
    });
    // Not checkable, unlike its neighbours: it asks for a colour and has no on or off state.
    colorAction = new QAction(tr("Colore del testo..."), this);
    connect(colorAction, &QAction::triggered, this, [this] { chooseTextColor(); });
    formatToolBar->addActions({boldAction, italicAction, underlineAction, strikeAction, colorAction});
    formatToolBar->addSeparator();

    auto* alignments = new QActionGroup(this);
    // Checking one alignment unchecks the others. A click on the alignment already checked leaves
    // it checked but still emits triggered, so the alignment is applied again.
    alignments->setExclusive(true);
    const auto alignmentAction = [this, alignments](const QString& text, Qt::Alignment alignment) {
        QAction* action = addCheckable(this, text);
        alignments->addAction(action);
        // The alignment is captured by value, because the parameter is gone by the time the user
        // clicks.
        connect(action, &QAction::triggered, this, [this, alignment] { applyAlignment(alignment); });
        formatToolBar->addAction(action);
        return action;
    };
    // The calls below also add to the tool bar, so their order is the order of the buttons.
    alignLeftAction = alignmentAction(tr("Allinea a sinistra"), Qt::AlignLeft);
    alignCenterAction = alignmentAction(tr("Centra"), Qt::AlignHCenter);
    alignRightAction = alignmentAction(tr("Allinea a destra"), Qt::AlignRight);
    alignJustifyAction = alignmentAction(tr("Giustifica"), Qt::AlignJustify);
}

// Needs the actions from buildFormatToolBar; the encoding actions are created here.
void MainWindow::buildFormatMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("F&ormato"));
    menu->addActions({boldAction, italicAction, underlineAction, strikeAction, colorAction, alignLeftAction,
                      alignCenterAction, alignRightAction, alignJustifyAction});
    menu->addSeparator();
    QMenu* encodingMenu = menu->addMenu(tr("Codifica"));
    auto* encodings = new QActionGroup(this);
    encodings->setExclusive(true);
    // This order rules both groups of entries and also encodingActions: starting from an empty
    // list, Ansi is at position 0, Utf8 at 1 and Utf16LeBom at 4. Code that finds an action by
    // position depends on it.
    const TextEncoding values[] = {TextEncoding::Ansi, TextEncoding::Utf8, TextEncoding::Utf8Bom,
                                   TextEncoding::Utf16BeBom, TextEncoding::Utf16LeBom};
    for (TextEncoding value : values) {
        // These entries are exclusive choices with a check mark and are kept in encodingActions,
        // so the mark can be moved later.
        QAction* action = addCheckable(this, encodingName(value));
        encodings->addAction(action);
        encodingMenu->addAction(action);
        connect(action, &QAction::triggered, this, [this, value] { selectEncoding(value); });
        encodingActions.append(action);
    }
    menu->addSeparator();
    for (TextEncoding value : values) {
        // The second pass over the same values makes plain commands: no check mark, no group and
        // no member, since converting is a single step and not a state to display.
        QAction* action = menuCommand(menu, tr("Converti in %1").arg(encodingName(value)));
        connect(action, &QAction::triggered, this, [this, value] { convertEncoding(value); });
    }
}

void MainWindow::buildLanguageMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Linguaggio"));
    menu->setObjectName(QStringLiteral("languageMenu"));
    auto* group = new QActionGroup(this);
    // One group spans the plain text entry and the languages in all the submenus, so choosing a
    // language in one submenu clears the mark in another.
    group->setExclusive(true);
    plainTextAction = addCheckable(this, tr("Testo normale"));
    group->addAction(plainTextAction);
    menu->addAction(plainTextAction);
    // Catalogue positions start at 0, so -1 is free to stand for plain text.
    connect(plainTextAction, &QAction::triggered, this, [this] { selectLanguage(-1); });
    menu->addSeparator();

    const QList<LanguageDefinition>& catalogue = languages();
    QStringList names;
    // Names are collected in catalogue order, which makes a position in this list also the
    // position of the language in the catalogue. The indices used below rely on that.
    names.reserve(catalogue.size());
    for (const LanguageDefinition& language : catalogue)
        names.append(language.name);
    languageActions.reserve(catalogue.size());
    // The grouping returns indices into names, not copies of the languages. If a group holds
    // indices 4 and 7, its submenu shows names 4 and 7 and their clicks call selectLanguage(4) and
    // selectLanguage(7).
    for (const LanguageMenuGroup& letterGroup : languageMenuGroups(names)) {
        QMenu* submenu = menu->addMenu(letterGroup.letter);
        for (int index : letterGroup.indices) {
            QAction* action = addCheckable(this, names.at(index));
            group->addAction(action);
            submenu->addAction(action);
            connect(action, &QAction::triggered, this, [this, index] { selectLanguage(index); });
            // Appended in menu order, which equals catalogue order only if the groups yield their
            // indices that way. A position in languageActions is thus not by itself a language
            // index.
            languageActions.append(action);
        }
    }
}

// Creates the menu empty and keeps the pointer, because addToolBarToggles fills it once the tool
// bars exist.
void MainWindow::buildSettingsMenu()
{
    settingsMenu = menuBar()->addMenu(tr("&Configurazione"));
    settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
}

void MainWindow::buildToolsMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Strumenti"));
    menu->setObjectName(QStringLiteral("toolsMenu"));
    dictationAction = menuCommand(menu, tr("Dettatura vocale"), "dictationAction");
    dictationAction->setShortcut(QKeySequence(Qt::Key_F12));
    // The window's own: with two windows shown, an application-wide F12
    // would be ambiguous and start dictation in neither.
    dictationAction->setShortcutContext(Qt::WindowShortcut);
    connect(dictationAction, &QAction::triggered, this, [this] { toggleDictation(); });
    menu->addSeparator();
    // Nothing else here needs this action, so it is connected directly without a member. Its
    // object name remains the way to find it.
    connect(menuCommand(menu, tr("Generatore SHA-256 / SHA-512..."), "hashGeneratorAction"), &QAction::triggered,
            this, [this] { showHashGenerator(); });
    connect(menuCommand(menu, tr("Generatore password casuali..."), "passwordGeneratorAction"),
            &QAction::triggered, this, [this] { showPasswordGenerator(); });
    menu->addSeparator();

    QMenu* pgp = menu->addMenu(tr("OpenPGP"));
    pgp->setObjectName(QStringLiteral("openPgpMenu"));
    // Shares the actions of buildOpenPgpActions with the main tool bar, so that method must have
    // run before.
    pgp->addActions({encryptAction, decryptAction});
    pgp->addSeparator();
    connect(menuCommand(pgp, tr("Seleziona eseguibile GnuPG..."), "selectGpgExecutableAction"), &QAction::triggered,
            this, [this] { selectGpgExecutable(); });
    pgp->addSeparator();
    connect(menuCommand(pgp, tr("Crea coppia di chiavi..."), "createPgpKeyAction"), &QAction::triggered, this,
            [this] { createPgpKeyPair(); });
    connect(menuCommand(pgp, tr("Importa chiave pubblica..."), "importPgpKeyAction"), &QAction::triggered, this,
            [this] { importPgpKey(); });

    connect(menuCommand(menu, tr("Seleziona whisper-cli...")), &QAction::triggered, this,
            [this] { selectWhisperExecutable(); });
    connect(menuCommand(menu, tr("Seleziona modello Whisper...")), &QAction::triggered, this,
            [this] { selectWhisperModel(); });
}

void MainWindow::buildMacroMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Macro"));
    menu->setObjectName(QStringLiteral("macroMenu"));
    macroStartRecordingAction = menuCommand(menu, tr("Avvia registrazione macro"), "macroStartRecordingAction");
    macroStartRecordingAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    connect(macroStartRecordingAction, &QAction::triggered, this, [this] { startMacroRecording(); });
    macroStopRecordingAction = menuCommand(menu, tr("Ferma registrazione macro"), "macroStopRecordingAction");
    // Disabled at the start because no recording is running that could be stopped. Playing and
    // saving below start disabled too, as nothing has been recorded yet.
    macroStopRecordingAction->setEnabled(false);
    connect(macroStopRecordingAction, &QAction::triggered, this, [this] { stopMacroRecording(); });
    macroPlayRecordedAction = menuCommand(menu, tr("Riproduci macro registrata"), "macroPlayRecordedAction");
    macroPlayRecordedAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    macroPlayRecordedAction->setEnabled(false);
    // recordedMacro is read at the click, so the latest recording is played, once.
    connect(macroPlayRecordedAction, &QAction::triggered, this, [this] { playMacro(recordedMacro, 1); });
    connect(menuCommand(menu, tr("Riproduci più volte..."), "macroPlayMultipleAction"), &QAction::triggered, this,
            [this] { playRecordedMacroRepeatedly(); });
    macroSaveRecordedAction = menuCommand(menu, tr("Salva macro registrata..."), "macroSaveRecordedAction");
    macroSaveRecordedAction->setEnabled(false);
    connect(macroSaveRecordedAction, &QAction::triggered, this, [this] { saveRecordedMacro(); });
    connect(menuCommand(menu, tr("Gestisci macro..."), "macroManageAction"), &QAction::triggered, this,
            [this] { manageMacros(); });
    menu->addSeparator();
    // Stays empty here; the member lets other code fill it with the saved macros.
    savedMacrosMenu = menu->addMenu(tr("Macro registrate"));
    savedMacrosMenu->setObjectName(QStringLiteral("savedMacrosMenu"));
}

void MainWindow::buildRunMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Esegui"));
    menu->setObjectName(QStringLiteral("runMenu"));
    QAction* run = menuCommand(menu, tr("Esegui documento"), "runDocumentAction");
    run->setShortcut(QKeySequence(Qt::Key_F5));
    // Both run commands end in the same method, and the flag tells it whether arguments are
    // wanted: F5 passes false, Shift+F5 passes true.
    connect(run, &QAction::triggered, this, [this] { runCurrentDocument(false); });
    QAction* runWithArguments = menuCommand(menu, tr("Esegui con argomenti..."), "runWithArgumentsAction");
    runWithArguments->setShortcut(QKeySequence(QStringLiteral("Shift+F5")));
    connect(runWithArguments, &QAction::triggered, this, [this] { runCurrentDocument(true); });
    QAction* stop = menuCommand(menu, tr("Interrompi esecuzione"), "stopRunAction");
    stop->setShortcut(QKeySequence(QStringLiteral("Shift+F6")));
    connect(stop, &QAction::triggered, this, [this] { stopRunningProgram(); });
    menu->addSeparator();
    connect(menuCommand(menu, tr("Seleziona compilatore/interprete..."), "chooseRunToolAction"), &QAction::triggered,
            this, [this] { chooseRunTool(); });
}

void MainWindow::buildPluginMenu()
{
    // No member keeps this menu, so code that adds entries has to find it by its object name.
    menuBar()->addMenu(tr("&Plugin"))->setObjectName(QStringLiteral("pluginMenu"));
}

void MainWindow::buildWindowMenu()
{
    windowMenu = menuBar()->addMenu(tr("&Finestra"));
    windowMenu->setObjectName(QStringLiteral("windowMenu"));
    // Rebuilt each time it is about to open, so the entries need not follow the windows while the
    // menu is closed.
    connect(windowMenu, &QMenu::aboutToShow, this, [this] { rebuildWindowMenu(); });
}

void MainWindow::buildHelpMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("?"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QAction* about = menuCommand(menu, tr("Informazioni su Corvala+"));
    // Without this, Qt on macOS may guess a role from the text and move the entry to the
    // application menu. NoRole keeps it here.
    about->setMenuRole(QAction::NoRole);
    connect(about, &QAction::triggered, this, [this] { showAbout(); });
    QAction* aboutQt = menuCommand(menu, tr("Informazioni su Qt"));
    aboutQt->setMenuRole(QAction::NoRole);
    connect(aboutQt, &QAction::triggered, this, [this] { QMessageBox::aboutQt(this, QString()); });
}

void MainWindow::addToolBarToggles()
{
    // The tool bar supplies and owns this checkable action and keeps it in step with its
    // visibility, so no connection is needed.
    QAction* mainToggle = mainToolBar->toggleViewAction();
    mainToggle->setText(tr("Barra degli strumenti principale"));
    settingsMenu->addAction(mainToggle);
    QAction* formatToggle = formatToolBar->toggleViewAction();
    // The bar's own title is shorter, so the entry gets a fuller text that makes sense inside a
    // menu.
    formatToggle->setText(tr("Barra di formattazione"));
    settingsMenu->addAction(formatToggle);
}

void MainWindow::setActionIconsAndTooltips()
{
    // The loop below dereferences each pointer in this table, so the builders of all these actions
    // must have run first.
    const std::pair<QAction*, const char*> icons[] = {
        {newAction, "new"},          {openAction, "open"},         {saveAction, "save"},
        {saveAllAction, "save-all"}, {closeTabAction, "close"},    {closeAllAction, "close-all"},
        {printAction, "print"},      {undoAction, "undo"},         {redoAction, "redo"},
        {cutAction, "cut"},          {copyAction, "copy"},         {pasteAction, "paste"},
        {findAction, "find"},        {replaceAction, "replace"},   {zoomInAction, "zoom-in"},
        {zoomOutAction, "zoom-out"}, {wrapAction, "wrap"},         {boldAction, "bold"},
        {italicAction, "italic"},    {underlineAction, "underline"}, {strikeAction, "strike"},
        {colorAction, "color"},      {alignLeftAction, "align-left"}, {alignCenterAction, "align-center"},
        {alignRightAction, "align-right"}, {alignJustifyAction, "align-justify"},
    };
    for (const auto& [action, name] : icons) {
        action->setIcon(toolbarIcon(QString::fromLatin1(name)));
        // The mark for the keyboard mnemonic must not show in a tool tip: "&Apri..." becomes
        // "Apri...". The text is copied first because remove changes the string it is called on.
        action->setToolTip(QString(action->text()).remove(QLatin1Char('&')));
    }
    // These three got their icons when created and have no mnemonic mark, so their text serves
    // unchanged.
    for (QAction* action : {recordAction, playPauseAction, stopAudioAction})
        action->setToolTip(action->text());
}

void MainWindow::connectShellActions()
{
    // Connected apart from the construction, so that the first setValue in buildMainToolBar does
    // not count as a change by the user. That builder must run first, as the box is null before
    // it.
    connect(recordingGainControl, &QSpinBox::valueChanged, this,
            [this](int percent) { recordingGainChanged(percent); });
    // The signal gives the index of the tab whose button was clicked, which need not be the
    // current one.
    connect(tabs, &QTabWidget::tabCloseRequested, this, [this](int index) { closeDocument(index); });
    // The new index is dropped, so currentTabChanged has to find the current tab itself, including
    // the case where the last one has closed.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { currentTabChanged(); });
}
