// Page-layout tools of the suite window: the page editor of page-layout and
// Math tabs, the layout commands on the page sheet, the tab's own pin,
// read-only and close buttons, and keeping the page controls in step with the
// current tab.
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"

#include "app/tabbutton.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutsheet.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

namespace {

// The page toggles: action object name and the page property it shows.
struct PageToggle
{
    const char* action;
    const char* property;
};
constexpr PageToggle PageToggles[] = {
    {"impHeaderToggle", "headerVisible"},
    {"impFooterToggle", "footerVisible"},
    {"impPageNumberToggle", "pageNumbersVisible"},
};

} // namespace

// The text area of a page sheet; the window names and styles it. Page-layout
// tabs hand their images to the window.
QTextEdit* SuiteWindow::createPageEditor(QWidget* sheet)
{
    auto* editor = new PageEdit(sheet);
    if (suiteMode() == SuiteMode::Zuzadivovero) {
        editor->onEditImage = [this](const QTextCursor& image, bool crop) { editZuzadivoveroImage(image, crop); };
        editor->onSetImageWrap = [this](const QTextCursor& image, int mode) { setZuzadivoveroImageWrap(image, mode); };
        editor->onMoveImage = [this](const QTextCursor& image, const QPoint& point) { moveZuzadivoveroImage(image, point); };
        editor->onPlayVideo = [this](const QString& link) { playZuzadivoveroVideo(link); };
        editor->onOpenAudioLink = [this, editor](const QString& target) { openAudioLink(editor, target); };
    }
    // The font box, and the style and size boxes, follow the caret of the
    // current tab.
    const auto follow = [this, editor] {
        if (editor != textEditor())
            return;
        syncFontCombo();
        if (suiteMode() == SuiteMode::Zuzadivovero)
            syncZuzadivoveroTextControls();
    };
    connect(editor, &QTextEdit::cursorPositionChanged, this, follow);
    connect(editor, &QTextEdit::currentCharFormatChanged, this, follow);
    return editor;
}

void SuiteWindow::setZuzadivoveroImageWrap(const QTextCursor& image, int mode)
{
    QTextEdit* editor = editableTextEditor();
    if (editor && !image.isNull() && image.document() == editor->document())
        wrapPageImage(editor, image, mode);
}

// "&Layout": orientation, margins, and the header, footer and page-number
// toggles of the current page.
void SuiteWindow::buildZuzadivoveroLayoutMenu()
{
    QMenu* layoutMenu = menuBar()->addMenu(tr("&Layout"));
    layoutMenu->setObjectName(QStringLiteral("impLayoutMenu"));

    QAction* landscape = layoutMenu->addAction(toolbarIcon(QStringLiteral("orientation")), tr("Pagina orizzontale"));
    landscape->setObjectName(QStringLiteral("impLandscapeAction"));
    landscape->setCheckable(true);
    connect(landscape, &QAction::toggled, this, [this](bool checked) {
        if (QWidget* sheet = editablePageSheet())
            setPageLandscape(sheet, checked, paperSizeCombo->currentText());
    });

    QMenu* margins = layoutMenu->addMenu(tr("Margini"));
    const std::pair<const char*, int> presets[] = {
        {QT_TR_NOOP("Stretti"), PageMarginNarrow},
        {QT_TR_NOOP("Normali"), PageMarginNormal},
        {QT_TR_NOOP("Largi"), PageMarginWide},
    };
    for (const auto& [text, margin] : presets) {
        QAction* action = margins->addAction(tr(text));
        connect(action, &QAction::triggered, this, [this, margin = margin] {
            if (QWidget* sheet = editablePageSheet())
                setPageMargin(sheet, margin);
        });
    }

    QMenu* elements = layoutMenu->addMenu(tr("Intestazione e piè di pagina"));
    const char* texts[] = {QT_TR_NOOP("Intestazione"), QT_TR_NOOP("Piè di pagina"), QT_TR_NOOP("Numeri di pagina")};
    for (int i = 0; i < 3; ++i) {
        QAction* action = elements->addAction(tr(texts[i]));
        action->setObjectName(QLatin1String(PageToggles[i].action));
        action->setCheckable(true);
        const char* property = PageToggles[i].property;
        connect(action, &QAction::toggled, this, [this, property](bool checked) {
            if (QWidget* sheet = editablePageSheet())
                setPageElementVisible(sheet, property, checked);
        });
    }
}

// The current tab's page sheet when its document may be changed. A read-only
// tab refuses the layout commands: the controls go back to what its page
// shows, and nothing is returned.
QWidget* SuiteWindow::editablePageSheet()
{
    QTextEdit* editor = textEditor();
    if (!editor)
        return nullptr;
    if (editor->isReadOnly()) {
        syncZuzadivoveroPageControls();
        editableTextEditor();  // says why nothing changed
        return nullptr;
    }
    return editor->parentWidget();
}

void SuiteWindow::pagePaperChanged(const QString& paper)
{
    if (QWidget* sheet = editablePageSheet())
        setPagePaperFormat(sheet, paper);
}

// Shows the current tab's page settings in the window's controls. Signals are
// blocked, so that showing them writes nothing back.
void SuiteWindow::syncZuzadivoveroPageControls()
{
    QTextEdit* editor = textEditor();
    if (!editor || !editor->parentWidget())
        return;
    QWidget* sheet = editor->parentWidget();
    const bool comboBlocked = paperSizeCombo->blockSignals(true);
    const QString paper = sheet->property("paperFormat").toString();
    paperSizeCombo->setCurrentText(paper.isEmpty() ? QStringLiteral("A4") : paper);
    if (auto* landscape = findChild<QAction*>(QStringLiteral("impLandscapeAction"))) {
        const QSignalBlocker blocker(landscape);
        landscape->setChecked(sheet->property("landscape").toBool());
    }
    for (const PageToggle& toggle : PageToggles) {
        if (auto* action = findChild<QAction*>(QLatin1String(toggle.action))) {
            const QSignalBlocker blocker(action);
            action->setChecked(sheet->property(toggle.property).toBool());
        }
    }
    paperSizeCombo->blockSignals(comboBlocked);
    syncZuzadivoveroTextControls();
}

void SuiteWindow::installZuzadivoveroTabControls(int index)
{
    QWidget* page = tabWidget->widget(index);
    if (!page)
        return;
    QTabBar* bar = tabWidget->tabBar();
    QToolButton* readOnly =
        makeTabButton(bar, QStringLiteral("impTabReadOnlyButton"), toolbarIcon(QStringLiteral("save")), true);
    bar->setTabButton(index, QTabBar::LeftSide, readOnly);

    auto* right = new QWidget(bar);
    right->setObjectName(QStringLiteral("impTabRightControls"));
    auto* layout = new QHBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QToolButton* pin =
        makeTabButton(right, QStringLiteral("impTabPinButton"), toolbarIcon(QStringLiteral("pin")), true);
    QToolButton* close =
        makeTabButton(right, QStringLiteral("impTabCloseButton"), toolbarIcon(QStringLiteral("close")), false);
    layout->addWidget(pin);
    layout->addWidget(close);
    bar->setTabButton(index, QTabBar::RightSide, right);

    // Bound to the page, not to an index: tabs move.
    const QPointer<QWidget> guarded(page);
    connect(readOnly, &QToolButton::clicked, this, [this, guarded] { toggleTabReadOnly(guarded); });
    connect(pin, &QToolButton::clicked, this, [this, guarded] { toggleTabPin(guarded); });
    connect(close, &QToolButton::clicked, this, [this, guarded] {
        if (guarded)
            closeTab(tabWidget->indexOf(guarded));
    });
    updateZuzadivoveroTabControls(index);
}

void SuiteWindow::updateZuzadivoveroTabControls(int index)
{
    QWidget* page = tabWidget->widget(index);
    if (!page)
        return;
    QTabBar* bar = tabWidget->tabBar();
    const bool readOnly = page->property("tabReadOnly").toBool();
    const bool pinned = page->property("tabPinned").toBool();
    if (auto* button = qobject_cast<QToolButton*>(bar->tabButton(index, QTabBar::LeftSide))) {
        button->setChecked(readOnly);
        button->setToolTip(readOnly ? tr("Sola lettura attiva · clicca per modificare")
                                    : tr("Rendi il documento in sola lettura"));
    }
    if (QWidget* right = bar->tabButton(index, QTabBar::RightSide)) {
        if (auto* pin = right->findChild<QToolButton*>(QStringLiteral("impTabPinButton"))) {
            pin->setChecked(pinned);
            pin->setToolTip(pinned ? tr("Rimuovi il pin") : tr("Fissa la scheda"));
        }
        if (auto* close = right->findChild<QToolButton*>(QStringLiteral("impTabCloseButton")))
            close->setToolTip(pinned ? tr("Rimuovi il pin prima di chiudere") : tr("Chiudi documento"));
    }
}

void SuiteWindow::toggleTabReadOnly(QWidget* page)
{
    const int index = page ? tabWidget->indexOf(page) : -1;
    if (index < 0 || !page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        return;
    const bool readOnly = !page->property("tabReadOnly").toBool();
    page->setProperty("tabReadOnly", readOnly);
    setPageReadOnly(page, readOnly);
    updateZuzadivoveroTabControls(index);
}

// Pinned tabs stay together at the left: pinning moves a tab just after the
// other pinned ones, and removing the pin moves it just after those left.
void SuiteWindow::toggleTabPin(QWidget* page)
{
    const int index = page ? tabWidget->indexOf(page) : -1;
    if (index < 0)
        return;
    page->setProperty("tabPinned", !page->property("tabPinned").toBool());
    int pinnedOthers = 0;
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (i != index && tabIsPinned(i))
            ++pinnedOthers;
    }
    tabWidget->tabBar()->moveTab(index, pinnedOthers);
    tabWidget->setCurrentWidget(page);
    updateZuzadivoveroTabControls(tabWidget->indexOf(page));
}
