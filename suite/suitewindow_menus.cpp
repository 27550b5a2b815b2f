// The suite window's menus, tool bars and the shapes dock, by mode.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include "diagrams/diagramshapes.h"
#include "diagrams/diagramtemplates.h"

#include "audio/audioglue.h"
#include "audio/dictationcontroller.h"
#include "audio/recordingcontroller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTextEdit>
#include <QWidgetAction>

namespace {

// Builds the menus, tool bars and shapes dock and connects their commands, with suiteMode()
// deciding what each window gets. Menus and bars share the same QAction objects, so an icon or
// state set once shows in both. The order of calls matters: buildMenus() creates the common
// actions, buildToolsMenu() adds the dictation action and linesMenu, buildToolBars() puts actions
// on the bars, and buildMindControls() extends mainToolBar, linesMenu and toolsMenu.
// connectCommands() comes after these and buildTextToolBar(), since it needs the finished
// controls.
const char ShapeButtonStyle[] =
    "QToolButton { background: white; border: 1px solid #cfdaea; border-radius: 7px; color: #284666; } "
    "QToolButton:hover { background: #eaf4ff; border-color: #75a9d8; }";

// UnknownKey stands for no shortcut. For the others, only the platform's first key binding for the
// command is set, not its alternatives.
QAction* addMenuAction(QMenu* menu, const QString& text, const char* objectName,
                       QKeySequence::StandardKey key = QKeySequence::UnknownKey)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(objectName));
    if (key != QKeySequence::UnknownKey)
        action->setShortcut(QKeySequence(key));
    return action;
}

// The parent owns the action, but that does not show it anywhere: the caller still has to add it
// to a bar or menu. Actions kept in no member can be found again by the object name.
QAction* iconAction(QObject* parent, const QString& text, const char* icon, const char* objectName,
                    bool checkable = false)
{
    auto* action = new QAction(toolbarIcon(QString::fromLatin1(icon)), text, parent);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setCheckable(checkable);
    return action;
}

// The lower bound of 0.1 keeps a ruler or grid step typed here from reaching zero.
// setDiagramUnit() has to allow for the single decimal when it shows a converted step.
QDoubleSpinBox* stepSpinBox(QWidget* parent, const char* objectName)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(objectName));
    spin->setRange(0.1, 1000.0);
    spin->setDecimals(1);
    spin->setValue(10.0);
    spin->setFixedWidth(80);
    return spin;
}

// The unit texts are also the values handed to setRuler(), setGrid() and convertStep(), and
// syncMindViewControls() selects entries by them, so they are not translated. Adding them to an
// empty box selects the first, which makes mm the starting unit.
QComboBox* unitCombo(QWidget* parent, const char* objectName)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(objectName));
    combo->addItems({QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("px")});
    return combo;
}

} // namespace

// A null objectName is allowed and leaves the bar unnamed. As the bars show icons only, an
// action's text is seen there just as its tooltip.
QToolBar* addFixedToolBar(QMainWindow* window, const QString& title, const char* objectName)
{
    QToolBar* bar = window->addToolBar(title);
    if (objectName)
        bar->setObjectName(QString::fromLatin1(objectName));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(24, 24));
    return bar;
}

void SuiteWindow::buildMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("suiteFileMenu"));
    newAction = addMenuAction(fileMenu, tr("Nuovo"), "suiteNewAction", QKeySequence::New);
    openAction = addMenuAction(fileMenu, tr("Apri..."), "suiteOpenAction", QKeySequence::Open);
    saveAction = addMenuAction(fileMenu, tr("Salva"), "suiteSaveAction", QKeySequence::Save);
    saveAsAction = addMenuAction(fileMenu, tr("Salva con nome..."), "suiteSaveAsAction", QKeySequence::SaveAs);
    fileMenu->addSeparator();
    printAction = addMenuAction(fileMenu, tr("Stampa..."), "suitePrintAction", QKeySequence::Print);
    // exportPdfAction stays without an action in Zuzadivovero mode, which is why connectCommands()
    // tests it before connecting.
    if (suiteMode() != SuiteMode::Zuzadivovero)
        exportPdfAction = addMenuAction(fileMenu, tr("Esporta in PDF..."), "suiteExportPdfAction");
    closeTabAction = addMenuAction(fileMenu, tr("Chiudi scheda"), "suiteCloseTabAction", QKeySequence::Close);

    editMenu = menuBar()->addMenu(tr("&Modifica"));
    editMenu->setObjectName(QStringLiteral("suiteEditMenu"));
    // "Annulla" alone is the Cancel of a button; the menu's Undo is asked for
    // by its mnemonic form and shown without the mnemonic, as in Italian.
    undoAction = addMenuAction(editMenu, tr("&Annulla").remove(QLatin1Char('&')), "suiteUndoAction",
                               QKeySequence::Undo);
    redoAction = addMenuAction(editMenu, tr("Ripeti"), "suiteRedoAction", QKeySequence::Redo);
    editMenu->addSeparator();
    cutAction = addMenuAction(editMenu, tr("Taglia"), "suiteCutAction", QKeySequence::Cut);
    copyAction = addMenuAction(editMenu, tr("Copia"), "suiteCopyAction", QKeySequence::Copy);
    pasteAction = addMenuAction(editMenu, tr("Incolla"), "suitePasteAction", QKeySequence::Paste);

    viewMenu = menuBar()->addMenu(tr("&Visualizza"));
    viewMenu->setObjectName(QStringLiteral("suiteViewMenu"));
    zoomInAction = addMenuAction(viewMenu, tr("Ingrandisci"), "suiteZoomInAction", QKeySequence::ZoomIn);
    zoomOutAction = addMenuAction(viewMenu, tr("Riduci"), "suiteZoomOutAction", QKeySequence::ZoomOut);

    // These actions are created in every mode, even where buildToolsMenu() hides the menu
    // afterwards. buildTextToolBar() gives them their icons and puts the same objects on its bar.
    formatMenu = menuBar()->addMenu(tr("F&ormato"));
    formatMenu->setObjectName(QStringLiteral("suiteFormatMenu"));
    boldAction = addMenuAction(formatMenu, tr("Grassetto"), "suiteBoldAction", QKeySequence::Bold);
    italicAction = addMenuAction(formatMenu, tr("Corsivo"), "suiteItalicAction", QKeySequence::Italic);
    underlineAction = addMenuAction(formatMenu, tr("Sottolineato"), "suiteUnderlineAction", QKeySequence::Underline);
    textColorAction = addMenuAction(formatMenu, tr("Colore testo..."), "suiteTextColorAction");
    alignLeftAction = addMenuAction(formatMenu, tr("Allinea a sinistra"), "suiteAlignLeftAction");
    alignCenterAction = addMenuAction(formatMenu, tr("Centra"), "suiteAlignCenterAction");
    alignRightAction = addMenuAction(formatMenu, tr("Allinea a destra"), "suiteAlignRightAction");
    justifyAction = addMenuAction(formatMenu, tr("Giustifica"), "suiteJustifyAction");
}

void SuiteWindow::buildToolsMenu()
{
    toolsMenu = menuBar()->addMenu(suiteMode() == SuiteMode::Ideaweb ? tr("Diagramma") : tr("Strumenti"));
    toolsMenu->setObjectName(QStringLiteral("suiteToolsMenu"));

    if (suiteMode() == SuiteMode::Zuzadivovero) {
        // Exists in this mode only. buildToolBars() places the same action on the audio bar, so
        // this function has to run first.
        dictationAction = iconAction(this, tr("Dettatura vocale"), "record", "impDictationAction");
        dictationAction->setShortcut(QKeySequence(Qt::Key_F12));
        // The window's own: with two windows shown, an application-wide F12
        // would be ambiguous and start dictation in neither.
        dictationAction->setShortcutContext(Qt::WindowShortcut);
        connect(dictationAction, &QAction::triggered, this, [this] { toggleDictation(); });
        toolsMenu->addAction(dictationAction);
        toolsMenu->addSeparator();
        // The callbacks are told apart by position: state, levels, transcript, finished text,
        // error. They and the recorder's handlers below capture the window without a context
        // object that would end them as a connect() does, so none of them may be called once the
        // window is gone.
        dictation->setCallbacks(
            [this](DictationController::State state) { dictationStateChanged(state); },
            [this](const QList<float>& levels) { dictationLevelsChanged(levels); },
            [this](const QString& text) { dictationTranscriptChanged(text); },
            [this](const QString& text) { dictationFinished(text); },
            [this](const QString& message) { dictationFailed(message); });
        recorder->onRecordingChanged = [this] { recordingChanged(); };
        recorder->onLevels = [this](const QList<float>& levels) { recordingLevelsChanged(levels); };
        recorder->onError = [this](const QString& message) { recordingFailed(message); };
    }

    if (suiteMode() == SuiteMode::Math) {
        QAction* formula = addMenuAction(toolsMenu, tr("Inserisci formula..."), "suiteFormulaAction");
        connect(formula, &QAction::triggered, this, [this] { insertFormula(); });
        QMenu* symbols = toolsMenu->addMenu(tr("Simboli"));
        symbols->setObjectName(QStringLiteral("suiteSymbolsMenu"));
        const char16_t symbolCodes[] = {0x2211, 0x222B, 0x221A, 0x03C0, 0x221E, 0x2264, 0x2265, 0x00B1};
        for (char16_t code : symbolCodes) {
            // One QChar holds one 16-bit unit, so this works for codes up to 0xFFFF; a symbol
            // beyond that would need a surrogate pair and a wider array type.
            const QString symbol = QString(QChar(code));
            QAction* action = symbols->addAction(symbol);
            // All symbol actions share this name, so findChild() would return just one of them;
            // findChildren() is needed to reach the rest.
            action->setObjectName(QStringLiteral("suiteSymbolAction"));
            connect(action, &QAction::triggered, this, [this, symbol] { insertSymbol(symbol); });
        }
    }

    if (suiteMode() == SuiteMode::Ideaweb) {
        QMenu* templates = toolsMenu->addMenu(tr("Inserisci diagramma"));
        templates->setObjectName(QStringLiteral("diagramTemplatesMenu"));
        for (const DiagramTemplateEntry& entry : diagramTemplates()) {
            // The untranslated key names the action and is what addDiagramTemplate() receives,
            // while the visible text is translated in the "Ideaweb" context. The lambda keeps its
            // own copy of the key, since this variable ends with each turn of the loop.
            const QString templateKey = QString::fromLatin1(entry.key);
            QAction* action = templates->addAction(QCoreApplication::translate("Ideaweb", entry.text));
            action->setObjectName(QStringLiteral("template_") + templateKey);
            connect(action, &QAction::triggered, this, [this, templateKey] { addDiagramTemplate(templateKey); });
        }
        toolsMenu->addSeparator();

        // Created here with one entry; buildMindControls() adds the other line styles later and
        // therefore depends on this call.
        linesMenu = menuBar()->addMenu(tr("&Linee"));
        linesMenu->setObjectName(QStringLiteral("linesMenu"));
        QAction* line = iconAction(linesMenu, tr("Linea"), "line-solid", "addLineAction");
        // connectorStyle is read when the entry is clicked, not when the menu is built, so it
        // follows the style last passed to addConnection().
        connect(line, &QAction::triggered, this, [this] { addConnection(connectorStyle); });
        linesMenu->addAction(line);

        // connectCommands() leaves the format actions unconnected in this mode, and diagram texts
        // are formatted from their own tool bar. Hiding the menu keeps entries that would do
        // nothing out of sight.
        formatMenu->menuAction()->setVisible(false);
    }
}

void SuiteWindow::buildToolBars()
{
    mainToolBar = addFixedToolBar(this, tr("Strumenti principali"),
                                  suiteMode() == SuiteMode::Zuzadivovero ? "impDocumentToolbar" : nullptr);
    // The actions come from buildMenus() and had no icon until now. Setting it on the shared
    // action makes it appear in the menu as well as on the bar.
    const std::pair<QAction*, const char*> commonActions[] = {
        {newAction, "new"},   {openAction, "open"}, {saveAction, "save"},   {printAction, "print"},
        {undoAction, "undo"}, {redoAction, "redo"}, {cutAction, "cut"},     {copyAction, "copy"},
        {pasteAction, "paste"}, {zoomInAction, "zoom-in"}, {zoomOutAction, "zoom-out"},
    };
    for (const auto& [action, icon] : commonActions) {
        action->setIcon(toolbarIcon(QString::fromLatin1(icon)));
        mainToolBar->addAction(action);
    }

    // The paper box ends up on the main bar, unless the mode has a page bar of its own, which
    // replaces the target below.
    QToolBar* paperToolBar = mainToolBar;
    if (suiteMode() == SuiteMode::Zuzadivovero) {
        QToolBar* audio = addFixedToolBar(this, tr("Audio"), "impAudioToolbar");
        paperToolBar = addFixedToolBar(this, tr("Pagina"), "impPageToolbar");

        recordAction = iconAction(this, tr("Registra nota audio"), "record", "impRecordAudioAction", true);
        playPauseAction = iconAction(this, tr("Play / Pausa nota audio"), "play-pause", "impPlayPauseAudioAction");
        stopAudioAction = iconAction(this, tr("Stop nota audio"), "stop-audio", "impStopAudioAction");
        audio->addAction(dictationAction);
        audio->addAction(recordAction);
        audio->addAction(playPauseAction);
        audio->addAction(stopAudioAction);
        connect(recordAction, &QAction::triggered, this, [this] { startRecording(); });
        connect(playPauseAction, &QAction::triggered, this, [this] { playPauseRecording(); });
        connect(stopAudioAction, &QAction::triggered, this, [this] { stopAudio(); });

        auto* gain = new QSpinBox(audio);
        gain->setObjectName(QStringLiteral("impRecordingGainControl"));
        gain->setRange(25, 100);
        gain->setSuffix(QStringLiteral(" %"));
        gain->setFixedWidth(76);
        gain->setToolTip(tr("Guadagno registrazione audio"));
        const int percent = storedRecordingGain();
        // The stored value is set before valueChanged() is connected, so restoring it does not
        // pass through setRecordingGain() as a user's change would. That is also why the recorder
        // has to be given the gain directly on the next line.
        gain->setValue(percent);
        applyRecordingGain(*recorder, percent);
        audio->addWidget(gain);
        connect(gain, &QSpinBox::valueChanged, this, [this](int value) { setRecordingGain(value); });
    }

    // The box must already exist; only its entries are added here. This happens before
    // connectCommands() listens to it, so the first entry being selected does not reach a page.
    paperSizeCombo->addItems({QStringLiteral("A4"), QStringLiteral("A3")});
    paperSizeCombo->setToolTip(tr("Formato pagina"));
    // In Math mode the box stays visible on the bar but cannot be changed.
    paperSizeCombo->setEnabled(suiteMode() != SuiteMode::Math);
    paperToolBar->addSeparator();
    paperToolBar->addWidget(paperSizeCombo);
}

void SuiteWindow::buildMindControls()
{
    // The three toggles are only created and placed here. connectMindControls() gives them their
    // effect, and syncMindViewControls() sets their check marks from the view of the current tab.
    mindOrientationAction = iconAction(this, tr("Pagina orizzontale"), "orientation", "mindOrientationAction", true);
    mindOrientationAction->setToolTip(tr("Alterna pagina verticale e orizzontale"));
    mindRulersAction = iconAction(this, tr("Mostra righelli"), "ruler", "mindRulersAction", true);
    mindGridAction = iconAction(this, tr("Mostra griglia"), "grid", "mindGridAction", true);
    mainToolBar->addAction(mindOrientationAction);
    mainToolBar->addAction(mindRulersAction);
    mainToolBar->addAction(mindGridAction);
    mainToolBar->addSeparator();
    // No member keeps this action: connectMindControls() finds it by its object name.
    mainToolBar->addAction(iconAction(this, tr("Seleziona e sposta"), "select", "selectDiagramTool"));

    auto* connection = new QToolButton(mainToolBar);
    connection->setObjectName(QStringLiteral("connectionButton"));
    connection->setIcon(toolbarIcon(QStringLiteral("line-solid")));
    connection->setIconSize(QSize(24, 24));
    connection->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connection->setToolTip(tr("Disegna una linea trascinando sul foglio"));
    // A click on the button opens the menu at once and draws nothing by itself; the style has to
    // be picked from the menu.
    connection->setPopupMode(QToolButton::InstantPopup);
    auto* connectionMenu = new QMenu(connection);
    connectionMenu->setObjectName(QStringLiteral("connectionMenu"));
    // The position in this table is the style number that addConnection() stores and passes to
    // startDrawing(): 0 solid, 1 dashed, 2 arrow, 3 dashed arrow. Reordering the rows would draw
    // other lines than the labels promise, and a new row also needs the loop bound below raised.
    // QT_TR_NOOP only marks the texts for translation; tr() in the loop translates them.
    const std::pair<const char*, const char*> styles[] = {
        {QT_TR_NOOP("Linea continua"), "line-solid"},
        {QT_TR_NOOP("Linea tratteggiata"), "line-dashed"},
        {QT_TR_NOOP("Freccia continua"), "line-arrow"},
        {QT_TR_NOOP("Freccia tratteggiata"), "line-dashed-arrow"},
    };
    for (int style = 0; style < 4; ++style) {
        QAction* action = connectionMenu->addAction(toolbarIcon(QString::fromLatin1(styles[style].second)),
                                                    tr(styles[style].first));
        action->setData(style);
        connect(action, &QAction::triggered, this, [this, style] { addConnection(style); });
        // Style 0 is left out because buildToolsMenu() has already put a plain line entry in this
        // menu. The other three are the same actions as in the button's menu.
        if (style > 0)
            linesMenu->addAction(action);
    }
    connectionMenu->addSeparator();
    auto* widthRow = new QWidget(connectionMenu);
    auto* widthLayout = new QHBoxLayout(widthRow);
    widthLayout->setContentsMargins(10, 2, 10, 2);
    widthLayout->addWidget(new QLabel(tr("Spessore"), widthRow));
    auto* width = new QSpinBox(widthRow);
    width->setObjectName(QStringLiteral("connectionWidth"));
    width->setRange(1, 16);
    // Starts from lineWidth so that the box agrees with the next line drawn. connectMindControls()
    // connects the box later, by object name, so this first value restyles nothing.
    width->setValue(lineWidth);
    width->setSuffix(QStringLiteral(" px"));
    widthLayout->addWidget(width);
    // A menu takes actions, not widgets; the QWidgetAction wraps the row with label and box so
    // that the width can be set inside the menu. setDefaultWidget() hands the row over to the
    // action.
    auto* widthAction = new QWidgetAction(connectionMenu);
    widthAction->setDefaultWidget(widthRow);
    connectionMenu->addAction(widthAction);
    QAction* colour = connectionMenu->addAction(toolbarIcon(QStringLiteral("color")), tr("Colore linea..."));
    colour->setObjectName(QStringLiteral("lineColorAction"));
    connect(colour, &QAction::triggered, this, [this] { setLineColor(); });
    connection->setMenu(connectionMenu);
    mainToolBar->addWidget(connection);

    QAction* textBox = iconAction(this, tr("Inserisci casella di testo"), "text-box", "addMindTextBoxAction");
    connect(textBox, &QAction::triggered, this, [this] { addTextBox(); });
    mainToolBar->addAction(textBox);
    // The same action sits on the bar and in the tools menu, so one connection serves both.
    toolsMenu->addAction(textBox);

    // Starts a new row, so the text bar stands below the main bar; the second break further down
    // does the same for the ruler and grid bar.
    addToolBarBreak();
    QToolBar* text = addFixedToolBar(this, tr("Testo Ideaweb"), "mindTextToolbar");
    mindFontCombo = new QFontComboBox(text);
    mindFontCombo->setObjectName(QStringLiteral("mindFontCombo"));
    mindFontCombo->setToolTip(tr("Tipo di carattere"));
    mindFontCombo->setMinimumWidth(185);
    text->addWidget(mindFontCombo);
    mindFontSize = new QSpinBox(text);
    mindFontSize->setObjectName(QStringLiteral("mindFontSize"));
    mindFontSize->setToolTip(tr("Dimensione carattere"));
    // updateMindTextControls() and stepMindFontSize() clamp to the same 8 to 96. The three places
    // have to change together, or the steps would stop short of the range or run against it.
    mindFontSize->setRange(8, 96);
    mindFontSize->setValue(12);
    mindFontSize->setFixedWidth(65);
    text->addWidget(mindFontSize);
    mindGrowTextAction = iconAction(this, tr("Aumenta dimensione testo"), "text-grow", "mindGrowTextAction");
    mindShrinkTextAction = iconAction(this, tr("Diminuisci dimensione testo"), "text-shrink", "mindShrinkTextAction");
    text->addAction(mindGrowTextAction);
    text->addAction(mindShrinkTextAction);
    text->addSeparator();
    // The four style buttons are checkable because updateMindTextControls() shows the state of the
    // current text in them. Grow, shrink and colour act once per click and have no state to show.
    mindBoldAction = iconAction(this, tr("Grassetto"), "bold", "mindBoldAction", true);
    mindItalicAction = iconAction(this, tr("Corsivo"), "italic", "mindItalicAction", true);
    mindUnderlineAction = iconAction(this, tr("Sottolineato"), "underline", "mindUnderlineAction", true);
    mindStrikeAction = iconAction(this, tr("Barrato"), "strike", "mindStrikeAction", true);
    mindTextColorAction = iconAction(this, tr("Colore del testo"), "color", "mindTextColorAction");
    text->addActions({mindBoldAction, mindItalicAction, mindUnderlineAction, mindStrikeAction, mindTextColorAction});

    addToolBarBreak();
    QToolBar* measure = addToolBar(tr("Misure Ideaweb"));
    measure->setObjectName(QStringLiteral("mindMeasureToolbar"));
    measure->setMovable(false);
    measure->addWidget(new QLabel(tr("Righello  passo"), measure));
    // Ruler and grid get identical boxes, told apart only by member and object name. Both start at
    // 10.0 mm, which copyMindViewControls() hands to a view.
    rulerStepSpin = stepSpinBox(measure, "rulerStep");
    measure->addWidget(rulerStepSpin);
    rulerUnitCombo = unitCombo(measure, "rulerUnit");
    measure->addWidget(rulerUnitCombo);
    measure->addSeparator();
    measure->addWidget(new QLabel(tr("Griglia  passo"), measure));
    gridStepSpin = stepSpinBox(measure, "gridStep");
    measure->addWidget(gridStepSpin);
    gridUnitCombo = unitCombo(measure, "gridUnit");
    measure->addWidget(gridUnitCombo);
}

void SuiteWindow::buildShapesDock()
{
    auto* dock = new QDockWidget(tr("Forme"), this);
    dock->setObjectName(QStringLiteral("ideawebShapesDock"));
    dock->setAllowedAreas(Qt::RightDockWidgetArea);
    // Without any features the dock cannot be closed, moved or floated, so the shape buttons stay
    // at hand and no command is needed to bring it back.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);

    auto* contents = new QWidget(dock);
    auto* layout = new QVBoxLayout(contents);
    layout->setContentsMargins(12, 16, 12, 12);
    auto* caption = new QLabel(tr("Aggiungi un simbolo al foglio"), contents);
    caption->setStyleSheet(QStringLiteral("color: #5b7189; font-size: 12px;"));
    layout->addWidget(caption);

    auto* category = new QComboBox(contents);
    category->setObjectName(QStringLiteral("mindShapeCategory"));
    // The order has to match the addPage() calls below, because the index of this box is used
    // directly as the index of the stacked page.
    category->addItems({tr("Diagrammi di flusso"), tr("Networking")});
    layout->addWidget(category);

    auto* pages = new QStackedWidget(contents);
    // Builds one scrolling page of buttons for a category. It captures the window for the
    // connections and the stack by value, since both are pointers that outlive the lambda.
    auto addPage = [this, pages](ShapeCategory shapes) {
        auto* scroll = new QScrollArea(pages);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* grid = new QWidget(scroll);
        auto* gridLayout = new QGridLayout(grid);
        gridLayout->setContentsMargins(0, 8, 0, 8);
        // Counts only the buttons placed, not the catalogue entries passed over, so the grid has
        // no gaps when the categories are mixed in the catalogue.
        int count = 0;
        for (const ShapeCatalogueEntry& entry : shapeCatalogue()) {
            if (entry.category != shapes)
                continue;
            const QString key = QString::fromLatin1(entry.key);
            auto* button = new QToolButton(grid);
            button->setObjectName(QStringLiteral("shape_") + key);
            button->setText(QCoreApplication::translate("Ideaweb", entry.label));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setFixedSize(102, 78);
            button->setIconSize(QSize(48, 36));
            button->setIcon(shapeButtonIcon(key));
            button->setStyleSheet(QString::fromLatin1(ShapeButtonStyle));
            // The button sends the catalogue key, never its translated label, so adding a node
            // does not depend on the language.
            connect(button, &QToolButton::clicked, this, [this, key] { addNode(key); });
            // Fills two columns row by row: the fifth button, with count 4, goes to row 2, column
            // 0.
            gridLayout->addWidget(button, count / 2, count % 2);
            ++count;
        }
        // The first row without buttons takes the spare height, which keeps the buttons together
        // at the top. Five buttons fill rows 0 to 2 and (5 + 1) / 2 gives row 3; four fill rows 0
        // and 1 and give row 2.
        gridLayout->setRowStretch((count + 1) / 2, 1);
        scroll->setWidget(grid);
        // Both columns stay in view; only the list scrolls, downwards.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Room for the vertical scroll bar is added so that it does not cover the right column
        // when it appears. The size hint counts the buttons, so it has to be asked after they are
        // all in the layout.
        scroll->setMinimumWidth(grid->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
        pages->addWidget(scroll);
    };
    addPage(ShapeCategory::Flow);
    addPage(ShapeCategory::Network);
    // Both the box and the stack start at index 0, so they agree before the first change.
    connect(category, &QComboBox::currentIndexChanged, pages, &QStackedWidget::setCurrentIndex);
    // With stretch 1 the shape list takes the spare height of the dock, and the colour button and
    // page texts keep their natural size below it.
    layout->addWidget(pages, 1);

    auto* shapeColour = new QPushButton(toolbarIcon(QStringLiteral("color")), tr("Colore forma..."), contents);
    shapeColour->setObjectName(QStringLiteral("shapeColorButton"));
    connect(shapeColour, &QPushButton::clicked, this, [this] { setShapeColor(); });
    layout->addWidget(shapeColour);
    layout->addSpacing(14);

    auto* texts = new QLabel(tr("TESTI DELLA PAGINA"), contents);
    texts->setStyleSheet(QStringLiteral("color: #3f6283; font-size: 11px; font-weight: 700;"));
    layout->addWidget(texts);
    // The second value goes to editPageText(), which compares it with the tag of each scene item,
    // so it must stay equal to the tags of the page texts. It also names the button: "header"
    // gives "headerButton".
    const std::pair<const char*, const char*> pageTexts[] = {
        {QT_TR_NOOP("Intestazione..."), "header"},
        {QT_TR_NOOP("Piè di pagina..."), "footer"},
    };
    for (const auto& [label, key] : pageTexts) {
        const QString textKey = QString::fromLatin1(key);
        auto* button = new QPushButton(tr(label), contents);
        button->setObjectName(textKey + QStringLiteral("Button"));
        connect(button, &QPushButton::clicked, this, [this, textKey] { editPageText(textKey); });
        layout->addWidget(button);
    }
    layout->addStretch();

    // Qt wants the layout to be on the widget before setWidget(); the contents would not be
    // visible otherwise.
    dock->setWidget(contents);
    addDockWidget(Qt::RightDockWidgetArea, dock);
}

// Needs the format actions from buildMenus(). In Zuzadivovero mode the bar starts a row of its
// own, since the document, audio and page bars come before it.
void SuiteWindow::buildTextToolBar()
{
    if (suiteMode() == SuiteMode::Zuzadivovero)
        addToolBarBreak(Qt::TopToolBarArea);
    textToolBar = addToolBar(tr("Formattazione"));
    if (suiteMode() == SuiteMode::Zuzadivovero)
        textToolBar->setObjectName(QStringLiteral("impTextToolbar"));
    textToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    textToolBar->setIconSize(QSize(24, 24));
    textFontCombo = new QFontComboBox(textToolBar);
    textFontCombo->setObjectName(QStringLiteral("suiteFontCombo"));
    textToolBar->addWidget(textFontCombo);
    const std::pair<QAction*, const char*> formatActions[] = {
        {boldAction, "bold"},         {italicAction, "italic"},           {underlineAction, "underline"},
        {textColorAction, "color"},   {alignLeftAction, "align-left"},    {alignCenterAction, "align-center"},
        {alignRightAction, "align-right"}, {justifyAction, "align-justify"},
    };
    for (const auto& [action, icon] : formatActions) {
        // As with the common actions, the icon goes on the shared object and so shows in the
        // format menu too.
        action->setIcon(toolbarIcon(QString::fromLatin1(icon)));
        textToolBar->addAction(action);
    }
}

void SuiteWindow::connectCommands()
{
    connect(newAction, &QAction::triggered, this, [this] { newDocument(); });
    connect(openAction, &QAction::triggered, this, [this] { openDocument(); });
    // The current index is asked for at each click, so the command follows tab changes. Save and
    // Save as differ only in the last argument.
    connect(saveAction, &QAction::triggered, this, [this] { save(tabWidget->currentIndex(), false); });
    connect(saveAsAction, &QAction::triggered, this, [this] { save(tabWidget->currentIndex(), true); });
    connect(printAction, &QAction::triggered, this, [this] { printCurrent(); });
    if (exportPdfAction)
        connect(exportPdfAction, &QAction::triggered, this, [this] { exportCurrentPdf(); });
    connect(closeTabAction, &QAction::triggered, this, [this] { closeTab(tabWidget->currentIndex()); });

    // Edit commands act on the current page editor; those that change the
    // text leave read-only documents alone.
    const auto editorCommand = [this](QAction* action, void (QTextEdit::*command)(), bool changesText) {
        connect(action, &QAction::triggered, this, [this, command, changesText] {
            if (QTextEdit* editor = changesText ? editableTextEditor() : textEditor())
                (editor->*command)();
        });
    };
    editorCommand(undoAction, &QTextEdit::undo, true);
    editorCommand(redoAction, &QTextEdit::redo, true);
    editorCommand(cutAction, &QTextEdit::cut, true);
    editorCommand(copyAction, &QTextEdit::copy, false);
    editorCommand(pasteAction, &QTextEdit::paste, true);
    connect(zoomInAction, &QAction::triggered, this, [this] { zoomIn(); });
    connect(zoomOutAction, &QAction::triggered, this, [this] { zoomOut(); });

    // In Ideaweb mode the mind controls format texts instead, so the page formatting commands stay
    // unconnected there.
    if (suiteMode() != SuiteMode::Ideaweb) {
        connect(boldAction, &QAction::triggered, this, [this] { toggleBold(); });
        connect(italicAction, &QAction::triggered, this, [this] { toggleItalic(); });
        connect(underlineAction, &QAction::triggered, this, [this] { toggleUnderline(); });
        connect(textColorAction, &QAction::triggered, this, [this] { chooseTextColor(); });
        connect(alignLeftAction, &QAction::triggered, this, [this] { setAlignment(Qt::AlignLeft); });
        connect(alignCenterAction, &QAction::triggered, this, [this] { setAlignment(Qt::AlignHCenter); });
        connect(alignRightAction, &QAction::triggered, this, [this] { setAlignment(Qt::AlignRight); });
        connect(justifyAction, &QAction::triggered, this, [this] { setAlignment(Qt::AlignJustify); });
        connect(textFontCombo, &QFontComboBox::currentFontChanged, this,
                [this](const QFont& font) { setEditorFontFamily(font.family()); });
        // Once a font is chosen, typing goes on in the text, not in the box.
        connect(textFontCombo, &QComboBox::activated, this, [this] {
            if (QTextEdit* editor = textEditor())
                editor->setFocus();
        });
    }
    // The menu is filled each time it opens, so its entries need no upkeep in between.
    connect(windowMenu, &QMenu::aboutToShow, this, [this] { fillWindowMenu(); });

    // The index is that of the tab whose close button was clicked, which need not be the current
    // one.
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, [this](int index) { closeTab(index); });
    // Refreshes every control that mirrors the current tab. The two diagram calls at the end run
    // in all modes and return early when their controls or a diagram view are missing.
    connect(tabWidget, &QTabWidget::currentChanged, this, [this] {
        updateStatus();
        syncFontCombo();
        if (suiteMode() == SuiteMode::Zuzadivovero) {
            syncZuzadivoveroPageControls();
            updatePdfTabCommands();
        }
        updateMindTextControls();
        syncMindViewControls();
    });
    // The signal also comes when code changes the paper, not just the user, so
    // syncMindViewControls() has to block it while it shows the paper of another tab.
    connect(paperSizeCombo, &QComboBox::currentTextChanged, this, [this](const QString& paper) {
        if (diagramView())
            diagramPaperChanged(paper);
        else
            pagePaperChanged(paper);
    });
    // Keys typed after choosing a paper go to the page, not to the box,
    // where a letter would pick another paper.
    connect(paperSizeCombo, &QComboBox::activated, this, [this] {
        if (QTextEdit* editor = textEditor())
            editor->setFocus();
    });
    // Requires buildMindControls() to have run, because the controls connected there are used
    // without a null check.
    if (suiteMode() == SuiteMode::Ideaweb)
        connectMindControls();
}
