// The text editor window: construction, status bar, and the edit, view and
// character-format commands that act on the current editor.
#include "editorwindow/mainwindow.h"

#include "app/abouttext.h"
#include "audio/audioglue.h"
#include "audio/dictationoverlay.h"
#include "audio/recordingcontroller.h"
#include "cloud/googlecloudmenu.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/mainwindow_p.h"

#include <QAction>
#include <QColorDialog>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>


using namespace editorwindow;

namespace editorwindow {

QList<LanguageMenuGroup> languageMenuGroups(const QStringList& names)
{
    QList<LanguageMenuGroup> groups;
    for (int i = 0; i < names.size(); ++i) {
        const QString letter = names.at(i).left(1).toUpper();
        if (groups.isEmpty() || groups.last().letter != letter)
            groups.append(LanguageMenuGroup{letter, {}});
        groups.last().indices.append(i);
    }
    return groups;
}

} // namespace editorwindow

MainWindow::MainWindow(QWidget* parent, bool noInitialDocument)
    : QMainWindow(parent)
{
    // 1. The central tab widget and the six status fields.
    tabs = new QTabWidget(this);
    languageLabel = new QLabel(this);
    lengthLabel = new QLabel(this);
    linesLabel = new QLabel(this);
    cursorLabel = new QLabel(this);
    platformLabel = new QLabel(this);
    encodingLabel = new QLabel(this);

    // 2. The window.
    setWindowTitle(tr("Corvala+"));
    resize(1000, 700);
    menuBar()->setNativeMenuBar(false);
    tabs->setDocumentMode(true);
    tabs->setTabsClosable(false);
    setCentralWidget(tabs);

    // 3. Dictation and recording.
    dictationController = new DictationController(this);
    recordingController = new RecordingController(this);
    dictationOverlay = new DictationOverlay(tabs);

    // 4. Their handlers; the event filter also places the overlay.
    recordingController->onRecordingChanged = [this] { onRecordingStateChanged(); };
    recordingController->onLevels = [this](const QList<float>& levels) { onRecordingLevels(levels); };
    recordingController->onError = [this](const QString& message) { onRecordingError(message); };
    tabs->installEventFilter(this);
    dictationController->setCallbacks(
        [this](DictationController::State state) { onDictationState(state); },
        [this](const QList<float>& levels) { onDictationLevels(levels); },
        [this](const QString& text) { onDictationTranscript(text); },
        [this](const QString& text) { onDictationFinished(text); },
        [this](const QString& message) { onDictationError(message); });

    // 5. The first four menus and the OpenPGP actions.
    buildFileMenu();
    buildEditMenu();
    buildSearchMenu();
    buildViewMenu();
    buildOpenPgpActions();

    // 6. The tool bars, the format bar on a second row.
    buildMainToolBar();
    addToolBarBreak(Qt::TopToolBarArea);
    buildFormatToolBar();

    // 7. The other menus; "&Cloud" goes in front of "&Finestra".
    buildFormatMenu();
    buildLanguageMenu();
    buildSettingsMenu();
    buildToolsMenu();
    buildMacroMenu();
    refreshSavedMacros();
    buildRunMenu();
    buildPluginMenu();
    buildWindowMenu();
    installGoogleDriveMenu(
        this, windowMenu->menuAction(),
        [this] {
            QWidget* page = tabs->currentWidget();
            return page ? page->property("filePath").toString() : QString();
        },
        [this] { return tabs->count() > 0 && saveDocument(tabs->currentIndex(), false); },
        [this](const QString& path) { return openFile(path); });
    buildHelpMenu();

    // 8. Showing and hiding the tool bars.
    addToolBarToggles();

    // 9. Icons, tool tips and the remaining connections.
    setActionIconsAndTooltips();
    connectShellActions();

    // 10. The status bar, then the first document or an empty state.
    layoutStatusBar();
    if (noInitialDocument) {
        updateStatusBar();
        updateFormattingControls();
        updateEncodingControls();
        updateLanguageControls();
    } else {
        newDocument();
    }
}

MainWindow::~MainWindow()
{
    // The children outlive this body; their signals must not reach a window
    // that is half destroyed.
    QObject::disconnect(tabs, nullptr, this, nullptr);
    const QList<Editor*> editors = tabs->findChildren<Editor*>();
    for (Editor* editor : editors) {
        QObject::disconnect(editor, nullptr, this, nullptr);
        QObject::disconnect(editor->document(), nullptr, this, nullptr);
        editor->audioLinkHandler = nullptr;
    }
    endRunWithTheWindow();
    recordedMacro.clear();
    lastSearchText.clear();
    lastRunArguments.clear();
}

Editor* MainWindow::currentEditor() const
{
    return dynamic_cast<Editor*>(tabs->currentWidget());
}

QWidget* MainWindow::dialogParent()
{
    return isVisible() ? this : nullptr;
}

void MainWindow::layoutStatusBar()
{
    languageLabel->setObjectName(QStringLiteral("languageStatusLabel"));
    languageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    languageLabel->setContentsMargins(10, 0, 0, 0);
    statusBar()->addWidget(languageLabel, 1);
    platformLabel->setText(tr("Linux"));
    for (QLabel* label : {lengthLabel, linesLabel, cursorLabel, platformLabel, encodingLabel}) {
        label->setContentsMargins(10, 0, 10, 0);
        statusBar()->addPermanentWidget(label, 0);
    }
}

void MainWindow::updateStatusBar()
{
    Editor* editor = currentEditor();
    if (!editor) {
        languageLabel->setText(tr("Nessun documento"));
        lengthLabel->setText(tr("Lunghezza: 0"));
        linesLabel->setText(tr("Righe: 0"));
        cursorLabel->setText(tr("Riga: —  Col: —  Pos: —"));
        encodingLabel->setText(QStringLiteral("—"));
        return;
    }
    const int language = editor->languageIndex;
    languageLabel->setText(language >= 0 && language < languages().size() ? languages().at(language).name
                                                                          : tr("File di testo normale"));
    // Counted in the file's lines: a line shown cut is one line.
    lengthLabel->setText(tr("Lunghezza: %1").arg(editor->textLength()));
    linesLabel->setText(tr("Righe: %1").arg(editor->textLineCount()));
    const Editor::TextPlace place = editor->textPlace(editor->textCursor().position());
    cursorLabel->setText(tr("Riga: %1  Col: %2  Pos: %3")
                             .arg(place.line + 1)
                             .arg(place.column + 1)
                             .arg(place.position));
    encodingLabel->setText(encodingName(editor->encoding));
}

void MainWindow::updateFormattingControls()
{
    if (!fontBox)
        return;
    Editor* editor = currentEditor();
    const QList<QAction*> formatActions = {boldAction,      italicAction,      underlineAction,
                                           strikeAction,    alignLeftAction,   alignCenterAction,
                                           alignRightAction, alignJustifyAction};
    fontBox->setEnabled(editor);
    for (QAction* action : formatActions)
        action->setEnabled(editor);
    if (!editor)
        return;

    const QTextCharFormat format = editor->currentCharFormat();
    {
        const QSignalBlocker blocker(fontBox);
        fontBox->setCurrentFont(editor->currentFont());
    }
    boldAction->setChecked(format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() > 699);
    italicAction->setChecked(format.fontItalic());
    underlineAction->setChecked(format.fontUnderline());
    strikeAction->setChecked(format.fontStrikeOut());
    const Qt::Alignment alignment = editor->alignment();
    alignLeftAction->setChecked(alignment & Qt::AlignLeft);
    alignCenterAction->setChecked(alignment & Qt::AlignHCenter);
    alignRightAction->setChecked(alignment & Qt::AlignRight);
    alignJustifyAction->setChecked(alignment & Qt::AlignJustify);
}

void MainWindow::currentTabChanged()
{
    updateStatusBar();
    updateFormattingControls();
    updateEncodingControls();
    updateLanguageControls();
    dictationOverlay->raise();
}

void MainWindow::setWrapEnabled(bool enabled)
{
    wrapMode = enabled ? QTextEdit::WidgetWidth : QTextEdit::NoWrap;
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto* editor = dynamic_cast<Editor*>(tabs->widget(i)))
            editor->setLineWrapMode(wrapMode);
    }
    // The document grows or shrinks by the change; the view keeps its
    // offset, which now shows other lines: the line being edited comes back.
    if (Editor* editor = currentEditor())
        editor->ensureCursorVisible();
}

bool MainWindow::refusesChange(const Editor* editor)
{
    if (!editor->isReadOnly())
        return false;
    // A tab locked only by its cut lines cannot be unlocked: the editor's
    // own message says why, and stays, as the editor shows it.
    if (editor->hasCutLines() && !editor->property("tabReadOnly").toBool())
        statusBar()->showMessage(editor->cutLinesMessage());
    else
        statusBar()->showMessage(tr("Sola lettura attiva · clicca per modificare"), 3000);
    return true;
}

// A read-only document keeps its formats; the controls, which the click has
// already toggled, show the document's again.
bool MainWindow::refusesFormatting(const Editor* editor)
{
    if (!refusesChange(editor))
        return false;
    updateFormattingControls();
    return true;
}

void MainWindow::applyCharFormat(const QTextCharFormat& format)
{
    Editor* editor = currentEditor();
    if (!editor || refusesFormatting(editor))
        return;
    editor->mergeCurrentCharFormat(format);
    editor->richText = true;
    editor->setFocus(Qt::OtherFocusReason);
}

void MainWindow::applyAlignment(Qt::Alignment alignment)
{
    Editor* editor = currentEditor();
    if (!editor || refusesFormatting(editor))
        return;
    editor->setAlignment(alignment);
    editor->richText = true;
    editor->setFocus(Qt::OtherFocusReason);
}

void MainWindow::chooseTextColor()
{
    Editor* editor = currentEditor();
    if (!editor || refusesFormatting(editor))
        return;
    const QColor color = QColorDialog::getColor(editor->textColor(), this, tr("Colore testo"));
    if (!color.isValid())
        return;
    QTextCharFormat format;
    format.setForeground(QBrush(color, Qt::SolidPattern));
    applyCharFormat(format);
}

void MainWindow::recordingGainChanged(int percent)
{
    changeRecordingGain(recordingController, percent);
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, tr("Informazioni su Corvala+"), tr(editorAboutText));
}
