// Document tabs of the text editor window: making them, their buttons and
// titles, the "Finestra" menu, sorting and closing.
#include "editorwindow/mainwindow.h"

#include "app/recentfiles.h"
#include "app/tabbutton.h"
#include "audio/recordingcontroller.h"
#include "editing/editor.h"
#include "editing/language.h"
#include "editorwindow/documentfiles.h"
#include "editorwindow/mainwindow_p.h"
#include "editorwindow/openpgp_p.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

using namespace editorwindow;

namespace {

// The document's own flag knows nothing of a new encoding, so the editor's `encodingChanged`
// counts as well. Both maybeSave and sortTabs rely on this test.
bool isModified(const Editor* editor)
{
    return editor->document()->isModified() || editor->encodingChanged;
}

// The bytes the document would take if it were written now.
qint64 unsavedByteCount(const Editor* editor, const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Looked up once and kept for later calls. A negative result means no such language was found,
    // and the language test below then never holds back the HTML form.
    static const int htmlLanguage = findLanguage(QStringLiteral("HTML"));
    // Rich text goes out as markup only under an html or htm name. With HTML chosen as the
    // language, the text in the editor is taken as the markup itself, so it is counted as plain
    // text.
    const bool asHtml = (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) && editor->richText
                        && !(htmlLanguage >= 0 && editor->languageIndex == htmlLanguage);
    const QString text = asHtml ? editor->toHtml() : editor->toPlainText();
    QByteArray bytes;
    if (encodeText(text, editor->encoding, &bytes))
        return bytes.size();
    // When encodeText reports failure, the UTF-8 length stands in, so that sorting by size still
    // has a number to compare.
    return text.toUtf8().size();
}

} // namespace

namespace editorwindow {

// Falls back to Italian rules when the locale is the plain C one. Numeric mode compares runs of
// digits as numbers, so "file2" comes before "file10", and letter case does not separate names.
QCollator tabSortCollator(const QLocale& locale)
{
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::Italian, QLocale::Italy) : locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// Sorts in place and keeps tabs with equal keys in their present order, in both directions. Sizes
// A=5, B=5, C=9 give A, B, C ascending and C, A, B descending.
void sortTabInfos(QList<TabInfo>& tabs, MainWindow::TabSortField field, bool ascending, const QCollator& collator)
{
    // Three-way result: negative, zero or positive. Sizes and times are compared rather than
    // subtracted, so a large difference cannot overflow or be cut down to an int.
    const auto compare = [field, &collator](const TabInfo& a, const TabInfo& b) {
        switch (field) {
        case MainWindow::SortByName:
            return collator.compare(a.name, b.name);
        case MainWindow::SortByPath:
            return collator.compare(a.path, b.path);
        case MainWindow::SortByType:
            return collator.compare(a.type, b.type);
        case MainWindow::SortBySize:
            return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        case MainWindow::SortByModified:
            return a.modified < b.modified ? -1 : (a.modified > b.modified ? 1 : 0);
        }
        return 0;
    };
    std::stable_sort(tabs.begin(), tabs.end(), [&compare, ascending](const TabInfo& a, const TabInfo& b) {
        const int order = compare(a, b);
        // Descending asks for `order > 0` instead of negating the ascending answer: negation would
        // call two equal tabs each less than the other, which std::stable_sort does not allow.
        return ascending ? order < 0 : order > 0;
    });
}

} // namespace editorwindow

// Builds the editor completely before it becomes a tab, and returns the new index, or -1 when
// loading stops early. Until addTab runs, a stop only has to delete the editor, so no half-filled
// tab is left behind. With `html` set, `progress` is first called at the layout step.
int MainWindow::addDocument(const QString& path, const QString& content, bool html, TextEncoding encoding,
                            const std::function<bool(qsizetype done, qsizetype total)>& progress)
{
    auto* editor = new Editor(tabs);
    editor->installEventFilter(this);
    editor->setLineWrapMode(wrapMode);

    if (html) {
        editor->setHtml(content);
    } else {
        if (!editor->setPlainText(content, progress)) {
            delete editor;
            return -1;
        }
        // Before the language: the highlighter then sees the text once.
        editor->setProperty(lineEndingProperty, int(keepLineEndings(editor->document(), content)));
        // A long text shows its progress to the end.
        if (progress && !progress(content.size(), content.size())) {
            delete editor;
            return -1;
        }
    }
    editor->richText = html;
    editor->encoding = encoding;
    editor->encodingChanged = false;
    editor->setDocumentPath(path);
    // The handler is stored in the editor it captures, so the plain pointer stays valid for as
    // long as the handler exists.
    editor->audioLinkHandler = [this, editor](const QString& target) { playAudioLink(editor, target); };
    editor->setLanguage(detectLanguage(path, content), false);
    // A long text is laid out (its blocks counted) before its tab shows,
    // with a turn of the event loop after it: showing the tab then only
    // gives that layout its width.
    if (progress) {
        editor->ensurePolished();
        // Height -1 leaves the text unpaged, and qMax keeps the width positive while the tab
        // widget has no room yet.
        editor->document()->setPageSize(QSizeF(qMax(1, tabs->contentsRect().width()), -1));
        if (!progress(content.size(), content.size())) {
            delete editor;
            return -1;
        }
    }
    // Filling the document may have marked it as changed. The flag is cleared before the title is
    // made and before modificationChanged is connected, so a freshly opened file shows no " *".
    editor->document()->setModified(false);
    // Path, pin and read-only state are kept as properties of the page, not in a list by index, so
    // they travel with the tab when it moves. They must be set before the tab's controls and title
    // are made, which read them.
    editor->setProperty("filePath", path);
    editor->setProperty("tabPinned", false);
    editor->setProperty("tabReadOnly", false);

    const int index = tabs->addTab(editor, QString());
    installTabControls(index);
    updateTabTitle(index);
    tabs->setCurrentIndex(index);

    // Tabs move (pin, sort, close): look the index up when the signal fires.
    connect(editor->document(), &QTextDocument::modificationChanged, this,
            [this, editor] { updateTabTitle(tabs->indexOf(editor)); });
    // The status bar and the formatting controls describe the current tab only; changes in a
    // background document must not overwrite what they show.
    connect(editor, &QTextEdit::textChanged, this, [this, editor] {
        if (tabs->currentWidget() == editor)
            updateStatusBar();
    });
    connect(editor, &QTextEdit::cursorPositionChanged, this, [this, editor] {
        if (tabs->currentWidget() == editor) {
            updateStatusBar();
            updateFormattingControls();
        }
    });
    connect(editor, &QTextEdit::currentCharFormatChanged, this, [this, editor] {
        if (tabs->currentWidget() == editor)
            updateFormattingControls();
    });

    updateStatusBar();
    updateFormattingControls();
    updateEncodingControls();
    updateLanguageControls();
    editor->setFocus();
    return index;
}

void MainWindow::newDocument()
{
    addDocument(QString(), QString(), false, TextEncoding::Utf8);
}

// Puts the read-only button on the left of the tab, pin and close on the right, then sets their
// state from the page's properties. To be called once the page is in the tab widget.
void MainWindow::installTabControls(int index)
{
    QWidget* page = tabs->widget(index);
    if (!page)
        return;
    QTabBar* bar = tabs->tabBar();
    // The buttons remember the page instead of the index, which changes as tabs move. QPointer
    // turns null once the page is destroyed, so a late click finds nothing to act on.
    const QPointer<QWidget> tab(page);

    QToolButton* readOnly = makeTabButton(bar, QStringLiteral("tabReadOnlyButton"),
                                          toolbarIcon(QStringLiteral("save")), true, tr("Sola lettura"));
    connect(readOnly, &QToolButton::clicked, this, [this, tab] { toggleTabReadOnly(tab); });

    auto* right = new QWidget(bar);
    right->setObjectName(QStringLiteral("tabRightControls"));
    auto* layout = new QHBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QToolButton* pin = makeTabButton(right, QStringLiteral("tabPinButton"), toolbarIcon(QStringLiteral("pin")), true,
                                     tr("Fissa scheda"));
    connect(pin, &QToolButton::clicked, this, [this, tab] { toggleTabPinned(tab); });
    QToolButton* close = makeTabButton(right, QStringLiteral("tabCloseButton"), toolbarIcon(QStringLiteral("close")),
                                       false, tr("Chiudi documento"));
    connect(close, &QToolButton::clicked, this, [this, tab] {
        if (tab)
            closeDocument(tabs->indexOf(tab));
    });
    layout->addWidget(pin);
    layout->addWidget(close);

    bar->setTabButton(index, QTabBar::LeftSide, readOnly);
    bar->setTabButton(index, QTabBar::RightSide, right);
    updateTabControls(index);
}

// Carries the page's properties over to its buttons and tips. The click handlers listen to
// `clicked`, which setChecked does not emit, so this cannot set off another toggle.
void MainWindow::updateTabControls(int index)
{
    QWidget* page = tabs->widget(index);
    if (!page)
        return;
    QTabBar* bar = tabs->tabBar();
    if (auto* readOnly = qobject_cast<QToolButton*>(bar->tabButton(index, QTabBar::LeftSide))) {
        const bool locked = page->property("tabReadOnly").toBool();
        readOnly->setChecked(locked);
        readOnly->setToolTip(locked ? tr("Sola lettura attiva · clicca per modificare")
                                    : tr("Clicca per rendere il documento in sola lettura"));
    }
    QWidget* right = bar->tabButton(index, QTabBar::RightSide);
    if (!right)
        return;
    const bool pinned = page->property("tabPinned").toBool();
    // The names searched for here must match those given in installTabControls; a button that is
    // not found is passed over.
    if (auto* pin = right->findChild<QToolButton*>(QStringLiteral("tabPinButton"))) {
        pin->setChecked(pinned);
        pin->setToolTip(pinned ? tr("Rimuovi il pin dalla scheda") : tr("Fissa la scheda"));
    }
    if (auto* close = right->findChild<QToolButton*>(QStringLiteral("tabCloseButton")))
        close->setToolTip(pinned ? tr("Rimuovi il pin prima di chiudere") : tr("Chiudi documento"));
}

// The file name without its folder, as in "a.txt" for "/tmp/a.txt". Empty when there is no text
// page at the index, which differs from an untitled document.
QString MainWindow::documentName(int index) const
{
    auto* editor = qobject_cast<QTextEdit*>(tabs->widget(index));
    if (!editor)
        return QString();
    const QString path = editor->property("filePath").toString();
    return path.isEmpty() ? tr("Senza titolo") : QFileInfo(path).fileName();
}

QString MainWindow::tabTitle(int index) const
{
    auto* editor = qobject_cast<QTextEdit*>(tabs->widget(index));
    if (!editor)
        return QString();
    // `encodingChanged` exists only in Editor; for another QTextEdit the document's own flag
    // decides alone.
    const auto* own = dynamic_cast<Editor*>(editor);
    QString title = documentName(index);
    if (editor->document()->isModified() || (own && own->encodingChanged))
        title += QStringLiteral(" *");
    return title;
}

void MainWindow::updateTabTitle(int index)
{
    auto* editor = qobject_cast<QTextEdit*>(tabs->widget(index));
    if (!editor)
        return;
    const QString path = editor->property("filePath").toString();
    // The tab bar (and the "Finestra" menu that lists the tabs) would take
    // an "&" of a file name for a shortcut mark.
    tabs->setTabText(index, tabTitle(index).replace(QLatin1Char('&'), QLatin1String("&&")));
    tabs->setTabToolTip(index, path.isEmpty() ? tr("Senza titolo") : path);
    updateTabControls(index);
}

// The path is held twice, as the page's property, which the tab code reads, and inside the Editor.
// Changing it through this method keeps the two alike and also refreshes the title and the recent
// files.
void MainWindow::setDocumentPath(int index, const QString& path)
{
    auto* page = qobject_cast<QTextEdit*>(tabs->widget(index));
    if (!page)
        return;
    page->setProperty("filePath", path);
    if (auto* editor = dynamic_cast<Editor*>(page))
        editor->setDocumentPath(path);
    updateTabTitle(index);
    if (index == tabs->currentIndex())
        updateStatusBar();
    rememberRecentFile(path, QStringLiteral("Corvala+"));
}

// Empty both for an untitled document and for an index without a text page, so an empty result
// does not tell the two apart.
QString MainWindow::documentPath(int index) const
{
    QWidget* page = tabs->widget(index);
    return qobject_cast<QTextEdit*>(page) ? page->property("filePath").toString() : QString();
}

bool MainWindow::tabIsPinned(int index) const
{
    QWidget* page = tabs->widget(index);
    return page && page->property("tabPinned").toBool();
}

void MainWindow::toggleTabReadOnly(QWidget* tab)
{
    auto* editor = dynamic_cast<Editor*>(tab);
    const int index = tab ? tabs->indexOf(tab) : -1;
    if (!editor || index < 0)
        return;
    const bool locked = !editor->property("tabReadOnly").toBool();
    // The property holds what the user asked for, while the editor's own read-only flag can stay
    // on for another reason. The two may therefore differ after unlocking.
    editor->setProperty("tabReadOnly", locked);
    editor->setReadOnly(locked);
    updateTabControls(index);
    // A document whose lines are shown cut stays read-only, as the editor's
    // own message says: it is not called editable.
    if (!locked && editor->isReadOnly())
        return;
    statusBar()->showMessage(locked ? tr("Documento impostato in sola lettura")
                                    : tr("Documento nuovamente modificabile"),
                             2500);
}

// Flips the pin and moves the tab to the index equal to the number of other pinned tabs. With two
// pinned tabs in front of a, b and c, pinning c moves it from 4 to 2. Unpinning the first of two
// moves it from 0 to 1, just behind the one still pinned.
void MainWindow::toggleTabPinned(QWidget* tab)
{
    const int index = tab ? tabs->indexOf(tab) : -1;
    if (index < 0)
        return;
    const bool pinned = !tab->property("tabPinned").toBool();
    tab->setProperty("tabPinned", pinned);
    int others = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        if (i != index && tabIsPinned(i))
            ++others;
    }
    // Moving through the tab bar makes the tab widget move the page too. From here on `index` may
    // be out of date, so the page itself is used to find the tab again.
    tabs->tabBar()->moveTab(index, others);
    tabs->setCurrentWidget(tab);
    updateTabControls(tabs->indexOf(tab));
    statusBar()->showMessage(pinned ? tr("Scheda fissata") : tr("Pin rimosso dalla scheda"), 2500);
}

// Empties the menu and fills it again from the present tabs: moves, sort orders, then one
// checkable entry for each tab. Clearing deletes the actions the menu owns, and their connections
// go with them.
void MainWindow::rebuildWindowMenu()
{
    windowMenu->clear();
    const int count = tabs->count();
    const bool several = count >= 2;

    QAction* next = windowMenu->addAction(tr("Scheda successiva"));
    next->setEnabled(several);
    // The count is read again when the action fires, since it may differ from the one at building
    // time and a remainder by zero must not happen. With three tabs, index 2 goes on to (2 + 1) %
    // 3 = 0.
    connect(next, &QAction::triggered, this, [this] {
        if (tabs->count() > 0)
            tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
    });
    QAction* previous = windowMenu->addAction(tr("Scheda precedente"));
    previous->setEnabled(several);
    // Adding the count before taking the remainder keeps the value from going negative: with three
    // tabs, index 0 gives (0 + 3 - 1) % 3 = 2.
    connect(previous, &QAction::triggered, this, [this] {
        if (tabs->count() > 0)
            tabs->setCurrentIndex((tabs->currentIndex() + tabs->count() - 1) % tabs->count());
    });
    windowMenu->addSeparator();

    // QT_TR_NOOP only marks the texts for translation; tr() looks them up when the actions are
    // made.
    const struct
    {
        const char* text;
        TabSortField field;
        bool ascending;
    } sorts[] = {
        {QT_TR_NOOP("Nome dalla A alla Z"), SortByName, true},
        {QT_TR_NOOP("Nome dalla Z alla A"), SortByName, false},
        {QT_TR_NOOP("Percorso dalla A alla Z"), SortByPath, true},
        {QT_TR_NOOP("Percorso dalla Z alla A"), SortByPath, false},
        {QT_TR_NOOP("Tipo dalla A alla Z"), SortByType, true},
        {QT_TR_NOOP("Tipo dalla Z alla A"), SortByType, false},
        {QT_TR_NOOP("Dimensione crescente"), SortBySize, true},
        {QT_TR_NOOP("Dimensione decrescente"), SortBySize, false},
        {QT_TR_NOOP("Data modifica crescente"), SortByModified, true},
        {QT_TR_NOOP("Data modifica decrescente"), SortByModified, false},
    };
    for (const auto& sort : sorts) {
        QAction* action = windowMenu->addAction(tr(sort.text));
        action->setEnabled(several);
        // Copied for the lambda, which runs long after the local table is gone.
        const TabSortField field = sort.field;
        const bool ascending = sort.ascending;
        connect(action, &QAction::triggered, this, [this, field, ascending] { sortTabs(field, ascending); });
    }

    if (count == 0)
        return;
    windowMenu->addSeparator();
    for (int i = 0; i < count; ++i) {
        // The tab text already has its "&" doubled, so it can serve as menu text unchanged.
        QAction* action = windowMenu->addAction(tabs->tabText(i));
        action->setCheckable(true);
        action->setChecked(i == tabs->currentIndex());
        const QPointer<QWidget> page(tabs->widget(i));
        connect(action, &QAction::triggered, this, [this, page] {
            if (page && tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
        });
    }
}

// Collects the sort keys of all tabs first, sorts that list, then moves the tabs to match. Reading
// everything beforehand gives each tab one fixed key for the whole sort.
void MainWindow::sortTabs(TabSortField field, bool ascending)
{
    if (tabs->count() < 2)
        return;
    QWidget* current = tabs->currentWidget();

    QList<TabInfo> infos;
    infos.reserve(tabs->count());
    for (int i = 0; i < tabs->count(); ++i) {
        TabInfo info;
        info.widget = tabs->widget(i);
        const QString path = info.widget->property("filePath").toString();
        const QFileInfo file(path);
        info.name = path.isEmpty() ? QStringLiteral("Senza titolo") : file.fileName();
        info.path = path.isEmpty() ? QString() : file.absoluteFilePath();
        info.type = path.isEmpty() ? QString() : file.suffix();
        const auto* editor = dynamic_cast<const Editor*>(info.widget);
        // An unchanged document takes its size from the file. One that is changed, untitled or
        // gone from disk takes the size it would have if written now.
        const bool onDisk = !path.isEmpty() && file.exists();
        if (onDisk && editor && !isModified(editor))
            info.size = file.size();
        else if (editor)
            info.size = unsavedByteCount(editor, path);
        // Without a file on disk the time is 0, which puts the tab before dated ones in ascending
        // order.
        info.modified = onDisk ? file.lastModified().toMSecsSinceEpoch() : 0;
        infos.append(info);
    }

    sortTabInfos(infos, field, ascending, tabSortCollator(QLocale()));
    // After step i, positions 0 to i are final, so later moves only shift tabs behind them. To
    // turn a, b, c into c, a, b, the first step moves index 2 to 0 and the other two find their
    // tab in place. Indexes are looked up afresh because each move shifts others.
    for (int i = 0; i < infos.size(); ++i) {
        const int from = tabs->indexOf(infos.at(i).widget);
        if (from != i)
            tabs->tabBar()->moveTab(from, i);
    }

    tabs->setCurrentWidget(current);
    updateStatusBar();
    updateFormattingControls();
    updateEncodingControls();
}

// True means the caller may go on and drop the document: it was saved, or its changes were given
// up. Discard leaves the document itself as it is, still marked as changed.
bool MainWindow::askToSave(int index)
{
    QMessageBox box(QMessageBox::Question, tr("Modifiche non salvate"), tr("Salvare le modifiche a %1?").arg(documentName(index)),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    // The question contains a file name, and one that looks like markup must be shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    if (answer == QMessageBox::Discard)
        return true;
    // A save that fails counts as Cancel: the tab stays.
    if (answer == QMessageBox::Save)
        return saveDocument(index, false);
    return false;
}

// True without a question when there is nothing to save, including a page that is not an Editor.
bool MainWindow::maybeSave(int index)
{
    const auto* editor = dynamic_cast<const Editor*>(tabs->widget(index));
    if (!editor || !isModified(editor))
        return true;
    return askToSave(index);
}

// Takes the tab away without asking or looking at its pin; closeDocument and closeAllDocuments
// check both beforehand.
void MainWindow::removeDocumentTab(int index)
{
    QWidget* page = tabs->widget(index);
    if (!page)
        return;
    // Only a recording that is still running belongs to the tab; playback of
    // another recording goes on.
    if (recordingController->isRecording && recordingTarget && recordingTarget == page)
        recordingController->stop();
    // The keyboard goes on in the document that takes the closed one's place.
    QWidget* focus = focusWidget();
    // Noted before the removal, which can itself move the focus. The focus may sit in a child of
    // the page, so descendants count too.
    const bool hadFocus = focus && (focus == page || page->isAncestorOf(focus));
    tabs->removeTab(index);
    // removeTab only takes the page out of the tab widget and does not delete it. Deletion waits
    // for the event loop, so code of the page that is still running can finish first.
    page->deleteLater();
    if (hadFocus && tabs->currentWidget())
        tabs->currentWidget()->setFocus(Qt::OtherFocusReason);
}

// True only when the tab was removed. The pin is checked before maybeSave, so no question is asked
// about a tab that will stay anyway.
bool MainWindow::closeDocument(int index)
{
    if (index < 0 || index >= tabs->count())
        return false;
    if (tabIsPinned(index)) {
        statusBar()->showMessage(tr("Rimuovi il pin dalla scheda prima di chiuderla"), 3500);
        return false;
    }
    if (!maybeSave(index))
        return false;
    removeDocumentTab(index);
    updateStatusBar();
    return true;
}

bool MainWindow::closeAllDocuments()
{
    if (tabs->count() == 0) {
        updateStatusBar();
        return true;
    }
    bool pinnedStayed = false;
    // From last to first: removing tab 2 leaves 0 and 1 where they were, so the indexes still to
    // come stay right. A refusal stops the loop, and tabs closed before it stay closed.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        if (tabIsPinned(i)) {
            pinnedStayed = true;
            continue;
        }
        if (!maybeSave(i))
            return false;
        removeDocumentTab(i);
    }
    updateStatusBar();
    if (pinnedStayed)
        statusBar()->showMessage(tr("Le schede fissate sono rimaste aperte"), 3500);
    // True even when pinned tabs stayed: they are passed over without a question, and only a
    // refused or failed save gives false.
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A gpg run waits for its end inside a command of this window; the busy
    // dialog that shows shortly after offers to cancel it.
    if (property(editorwindow::kGpgRunningProperty).toBool()) {
        event->ignore();
        return;
    }
    if (recordingController->isRecording)
        recordingController->stop();
    // Pinned tabs are asked about as well, since the whole window goes. No tab is removed here, so
    // a Cancel halfway leaves all of them open, though documents saved by then remain saved.
    for (int i = tabs->count() - 1; i >= 0; --i) {
        if (!maybeSave(i)) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
