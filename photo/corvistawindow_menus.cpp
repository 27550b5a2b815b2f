// The photo viewer's menus and tool bar.
#include "photo/corvistawindow.h"

#include "app/toolbaricon.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <functional>

namespace {

// An action with an object name, a shortcut and a handler.
QAction* addCommand(QWidget* owner, QMenu* menu, const QString& name, const QString& text,
                    const QKeySequence& key, std::function<void()> handler)
{
    // The owner is the action's parent and destroys it; the menu only shows the action, since
    // QMenu::addAction takes no ownership of an existing one.
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    // Callers pass {} for a command without a shortcut. A standard key such as
    // QKeySequence::SaveAs can also come out empty on a platform that binds no key to it.
    if (!key.isEmpty())
        action->setShortcut(key);
    // The owner is the context object, so the connection ends with the window and the handler
    // cannot run on a destroyed one. The lambda takes no parameter, which drops the checked flag
    // that triggered() sends.
    QObject::connect(action, &QAction::triggered, owner, [handler = std::move(handler)] { handler(); });
    menu->addAction(action);
    return action;
}

} // namespace

// Builds the whole menu bar, one addCommand call per entry, with handlers that only forward to the
// window's methods. The four docks must exist before this runs, because their toggle actions are
// fetched here. Each call adds a full new set of menus, so it is meant to run once per window.
void CorvistaWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    // Object names are fixed strings outside tr(), so a lookup by name works whatever language the
    // visible text is in.
    file->setObjectName(QStringLiteral("imageFileMenu"));
    addCommand(this, file, QStringLiteral("imageOpenAction"), tr("Apri immagini..."), QKeySequence::Open,
               [this] { openImages(); });
    addCommand(this, file, QStringLiteral("imageOpenFolderAction"), tr("Apri cartella..."), {},
               [this] { openFolder(); });
    file->addSeparator();
    // save(false) writes over currentPath and asks for a name only when there is none; save(true)
    // below always asks.
    addCommand(this, file, QStringLiteral("imageSaveAction"), tr("Salva"), QKeySequence::Save, [this] { save(false); });
    addCommand(this, file, QStringLiteral("imageSaveAsAction"), tr("Salva con nome..."), QKeySequence::SaveAs,
               [this] { save(true); });
    addCommand(this, file, QStringLiteral("imagePrintAction"), tr("Stampa..."), QKeySequence::Print,
               [this] { printImage(); });
    file->addSeparator();
    addCommand(this, file, QStringLiteral("imageRenameAction"), tr("Rinomina..."), QKeySequence(Qt::Key_F2),
               [this] { renameFile(); });
    addCommand(this, file, QStringLiteral("imageRevealAction"), tr("Mostra nel gestore file"), {},
               [this] { revealFile(); });
    addCommand(this, file, QStringLiteral("imageDeleteAction"), tr("Elimina file"), QKeySequence::Delete,
               [this] { deleteFile(); });
    file->addSeparator();
    // close() sends a close event, so the question about unsaved edits in closeEvent() applies
    // here too, and Cancel there keeps the window open.
    addCommand(this, file, QStringLiteral("imageCloseAction"), tr("Chiudi"), {}, [this] { close(); });

    QMenu* edit = menuBar()->addMenu(tr("&Modifica"));
    edit->setObjectName(QStringLiteral("imageEditMenu"));
    addCommand(this, edit, QStringLiteral("imageCopyAction"), tr("Copia immagine"), QKeySequence::Copy,
               [this] { copyImage(); });
    addCommand(this, edit, QStringLiteral("imageRestoreAction"), tr("Ripristina originale"), {},
               [this] { restoreOriginal(); });
    edit->addSeparator();
    // The sign carries the direction: -90 degrees for left, 90 for right.
    addCommand(this, edit, QStringLiteral("imageRotateLeftAction"), tr("Ruota a sinistra"),
               QKeySequence(QStringLiteral("Ctrl+L")), [this] { rotate(-90); });
    addCommand(this, edit, QStringLiteral("imageRotateRightAction"), tr("Ruota a destra"),
               QKeySequence(QStringLiteral("Ctrl+R")), [this] { rotate(90); });
    addCommand(this, edit, QStringLiteral("imageFlipHorizontalAction"), tr("Rifletti orizzontalmente"), {},
               [this] { flip(true); });
    addCommand(this, edit, QStringLiteral("imageFlipVerticalAction"), tr("Rifletti verticalmente"), {},
               [this] { flip(false); });
    addCommand(this, edit, QStringLiteral("imageCropAction"), tr("Ritaglia..."), {}, [this] { crop(); });
    addCommand(this, edit, QStringLiteral("imageResizeAction"), tr("Ridimensiona..."), {}, [this] { resizeImage(); });
    addCommand(this, edit, QStringLiteral("imageAdjustAction"), tr("Luce e colore..."), {}, [this] { adjustImage(); });
    QMenu* effects = edit->addMenu(tr("Effetti"));
    effects->setObjectName(QStringLiteral("imageEffectsMenu"));
    // QT_TRANSLATE_NOOP only marks the texts for the translation tools and leaves the source text
    // in the table; tr() in the loop looks up the translation. Its context must stay
    // "CorvistaWindow", the one tr() searches in this class, or the lookup finds nothing. A new
    // effect needs just one more row.
    const struct
    {
        const char* name;
        const char* text;
        ImageEffect effect;
    } effectEntries[] = {
        {"imageGrayscaleAction", QT_TRANSLATE_NOOP("CorvistaWindow", "Scala di grigi"), ImageEffect::Grayscale},
        {"imageSepiaAction", QT_TRANSLATE_NOOP("CorvistaWindow", "Seppia"), ImageEffect::Sepia},
        {"imageNegativeAction", QT_TRANSLATE_NOOP("CorvistaWindow", "Negativo"), ImageEffect::Negative},
        {"imageAutoContrastAction", QT_TRANSLATE_NOOP("CorvistaWindow", "Contrasto automatico"),
         ImageEffect::AutoContrast},
    };
    for (const auto& entry : effectEntries) {
        // Copied into a local so that the handler captures the value. The table and the loop
        // variable are gone by the time the action is triggered, and a captured reference would
        // dangle.
        const ImageEffect effect = entry.effect;
        addCommand(this, effects, QString::fromLatin1(entry.name), tr(entry.text), {},
                   [this, effect] { applyEffect(effect); });
    }

    QMenu* show = menuBar()->addMenu(tr("&Visualizza"));
    show->setObjectName(QStringLiteral("imageViewMenu"));
    addCommand(this, show, QStringLiteral("imageNextAction"), tr("Immagine successiva"), QKeySequence(Qt::Key_Right),
               [this] {
                   // With no folder listed there is nothing to step through, and the key press
                   // does nothing. The tool bar's arrows repeat this test.
                   if (!folderFiles.isEmpty())
                       step(1);
               });
    addCommand(this, show, QStringLiteral("imagePreviousAction"), tr("Immagine precedente"),
               QKeySequence(Qt::Key_Left), [this] {
                   if (!folderFiles.isEmpty())
                       step(-1);
               });
    show->addSeparator();
    addCommand(this, show, QStringLiteral("imageFitAction"), tr("Adatta immagine"), QKeySequence(QStringLiteral("Ctrl+0")),
               [this] { fitImage(); });
    addCommand(this, show, QStringLiteral("imageFitWidthAction"), tr("Adatta larghezza"), {}, [this] { fitWidth(); });
    addCommand(this, show, QStringLiteral("imageActualSizeAction"), tr("Dimensioni reali"),
               QKeySequence(QStringLiteral("Ctrl+1")), [this] { actualSize(); });
    // Zoom steps are ratios, not fixed amounts: from 1.0 two steps in ask for 1.2 and then 1.44,
    // and a step out divides by the same 1.2, so it undoes a step in. The tool bar uses the same
    // ratio; change all four places together.
    addCommand(this, show, QStringLiteral("imageZoomInAction"), tr("Ingrandisci"), QKeySequence::ZoomIn,
               [this] { setZoom(zoomFactor * 1.2); });
    addCommand(this, show, QStringLiteral("imageZoomOutAction"), tr("Riduci"), QKeySequence::ZoomOut,
               [this] { setZoom(zoomFactor / 1.2); });
    show->addSeparator();
    // Each dock owns its toggle action, which is checkable, takes its text from the dock's title
    // and follows the dock's visibility, even when the user closes the dock by its own button.
    // That is why no handler is connected here.
    for (QDockWidget* dock : {foldersDock, filmstripDock, propertiesDock, histogramDock})
        show->addAction(dock->toggleViewAction());
    addCommand(this, show, QStringLiteral("imageFullScreenAction"), tr("Schermo intero"), QKeySequence(Qt::Key_F),
               [this] { toggleFullScreen(); });
    addCommand(this, show, QStringLiteral("imageSlideshowAction"), tr("Presentazione"), QKeySequence(Qt::Key_S),
               [this] { toggleSlideshow(); });

    QMenu* batch = menuBar()->addMenu(tr("&Batch"));
    batch->setObjectName(QStringLiteral("imageBatchMenu"));
    addCommand(this, batch, QStringLiteral("imageBatchConvertAction"), tr("Converti formato..."), {},
               [this] { batchConvert(); });
    addCommand(this, batch, QStringLiteral("imageBatchResizeAction"), tr("Ridimensiona..."), {},
               [this] { batchResize(); });
    addCommand(this, batch, QStringLiteral("imageContactSheetAction"), tr("Crea provino a contatto..."), {},
               [this] { contactSheet(); });

    QMenu* tools = menuBar()->addMenu(tr("&Strumenti"));
    tools->setObjectName(QStringLiteral("imageToolsMenu"));
    addCommand(this, tools, QStringLiteral("imageInfoAction"), tr("Informazioni immagine..."), {},
               [this] { showImageInfo(); });
    addCommand(this, tools, QStringLiteral("imageBackgroundAction"), tr("Colore sfondo..."), {},
               [this] { chooseBackground(); });

    QMenu* help = menuBar()->addMenu(tr("?"));
    help->setObjectName(QStringLiteral("imageHelpMenu"));
    addCommand(this, help, QStringLiteral("imageAboutAction"), tr("Informazioni su Corvista+"), {},
               [this] { showAbout(); });
}

// Makes actions of its own instead of sharing the menu's, with shorter texts and "imageTool..."
// names, but calling the same window methods. They carry no shortcuts: the same key on two actions
// of one window would be ambiguous, and Qt would then trigger neither.
void CorvistaWindow::buildToolBar()
{
    QToolBar* bar = addToolBar(tr("Visualizzazione immagini"));
    // QMainWindow::saveState() and restoreState() recognise a tool bar by its object name, so a
    // changed name loses its stored position.
    bar->setObjectName(QStringLiteral("corvistaToolbar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The tool bar's counterpart of addCommand: the action is created by the bar and belongs to
    // it, and an icon name takes the place of the shortcut.
    const auto add = [this, bar](const QString& name, const QString& text, const QString& icon,
                                 std::function<void()> handler) {
        QAction* action = bar->addAction(text);
        action->setObjectName(name);
        // An empty icon name leaves the button with its text alone, as for the arrows and "1:1".
        if (!icon.isEmpty())
            action->setIcon(renderToolbarIcon(icon, 1.0, MissingIcon::Transparent));
        connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    };
    add(QStringLiteral("imageToolOpen"), tr("Apri"), QStringLiteral("open"), [this] { openImages(); });
    add(QStringLiteral("imageToolSave"), tr("Salva"), QStringLiteral("save"), [this] { save(false); });
    add(QStringLiteral("imageToolPrint"), tr("Stampa"), QStringLiteral("print"), [this] { printImage(); });
    bar->addSeparator();
    // The label is a symbol, the same in every language, so it does not go through tr().
    add(QStringLiteral("imageToolPrevious"), QStringLiteral("\u25C0"), QString(), [this] {
        if (!folderFiles.isEmpty())
            step(-1);
    });
    add(QStringLiteral("imageToolNext"), QStringLiteral("\u25B6"), QString(), [this] {
        if (!folderFiles.isEmpty())
            step(1);
    });
    bar->addSeparator();
    add(QStringLiteral("imageToolZoomIn"), tr("Zoom +"), QStringLiteral("zoom-in"), [this] { setZoom(zoomFactor * 1.2); });
    add(QStringLiteral("imageToolZoomOut"), tr("Zoom \u2212"), QStringLiteral("zoom-out"),
        [this] { setZoom(zoomFactor / 1.2); });
    add(QStringLiteral("imageToolFit"), tr("Adatta"), QString(), [this] { fitImage(); });
    add(QStringLiteral("imageToolActualSize"), QStringLiteral("1:1"), QString(), [this] { actualSize(); });
    bar->addSeparator();
    add(QStringLiteral("imageToolRotateLeft"), QStringLiteral("\u21B6"), QString(), [this] { rotate(-90); });
    add(QStringLiteral("imageToolRotateRight"), QStringLiteral("\u21B7"), QString(), [this] { rotate(90); });
    add(QStringLiteral("imageToolCrop"), tr("Ritaglia"), QString(), [this] { crop(); });
    add(QStringLiteral("imageToolAdjust"), tr("Regola"), QString(), [this] { adjustImage(); });
    bar->addSeparator();
    add(QStringLiteral("imageToolSlideshow"), tr("Presentazione"), QString(), [this] { toggleSlideshow(); });
    add(QStringLiteral("imageToolFullScreen"), tr("Schermo intero"), QString(), [this] { toggleFullScreen(); });
}

// Asks the window for its state instead of keeping a flag, so it also leaves a full screen that
// toggleSlideshow() entered. The slideshow's timer is not touched here.
void CorvistaWindow::toggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void CorvistaWindow::showAbout()
{
    QMessageBox box(QMessageBox::Information, tr("Informazioni su Corvista+"),
                    tr("Corvista+ — visualizzatore e gestore fotografico della Corvala+ Suite."), QMessageBox::Ok,
                    this);
    // Without this QMessageBox guesses the format from the text and could take part of it for
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
