// Keyboard macros: recording key presses through the event filter, replaying,
// storing them in the settings and managing the stored ones.
#include "editorwindow/mainwindow.h"

#include "app/messageboxes.h"
#include "app/settingsstore.h"
#include "editing/editor.h"
#include "editorwindow/macrostore.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace {

// Records key presses made in the current editor, replays them as synthetic key events and keeps
// named macros in one JSON object in the settings. The working macro is recordedMacro: eventFilter
// appends to it while recording, choosing a saved macro overwrites it, and playing or saving
// starts from it. Changes to the stored macros go through changeMacroEntries, which reads them
// afresh under a lock before writing, and refreshSavedMacros then rebuilds the menu.
const QString entriesKey = QStringLiteral("macros/entries");

// Takes no lock, so the result may be outdated by the time it is used. It serves for display and
// lookups; an edit must start from the entries that changeMacroEntries reads.
QJsonObject readMacroEntries()
{
    return parseMacroEntries(QSettings().value(entriesKey).toByteArray());
}

// Busy and NotWritten are kept apart because the callers show a different message for each.
enum class MacroChange {
    Stored,
    Busy,        // another instance kept the settings change lock all the time
    NotWritten,  // the settings store could not keep them
};

// Reads the macros, lets `change` edit them and writes them back, all under
// the settings change lock: another running instance storing a macro at the
// same moment neither loses its macro nor makes this one lose it. Nothing is
// written without the lock.
template<typename Change>
MacroChange changeMacroEntries(int lockWaitMs, Change change)
{
    // Declared before the settings object and therefore destroyed after it, so the lock is still
    // held when the settings are written and closed.
    const SettingsChangeLock lock(lockWaitMs);
    if (!lock.isLocked())
        return lock.error() == QLockFile::LockFailedError ? MacroChange::Busy : MacroChange::NotWritten;
    QSettings settings;
    QJsonObject entries = parseMacroEntries(settings.value(entriesKey).toByteArray());
    change(entries);
    settings.setValue(entriesKey, serializeMacroEntries(entries));
    // setValue may only change the copy in memory. sync writes it out while the lock is held and
    // brings the status tested below up to date.
    settings.sync();
    return settings.status() == QSettings::NoError ? MacroChange::Stored : MacroChange::NotWritten;
}

} // namespace

// Drops the previous working macro at once, even if no key is pressed afterwards. Play and save
// stay disabled until stopMacroRecording knows whether there are any steps.
void MainWindow::startMacroRecording()
{
    Editor* editor = currentEditor();
    if (!editor)
        return;
    recordedMacro.clear();
    macroRecording = true;
    macroStartRecordingAction->setEnabled(false);
    macroStopRecordingAction->setEnabled(true);
    macroPlayRecordedAction->setEnabled(false);
    macroSaveRecordedAction->setEnabled(false);
    // eventFilter records only keys that reach the current editor, so the focus has to move there
    // from wherever the command was given.
    editor->setFocus();
    // Shown without a timeout, so that it stays until another message replaces it, such as the one
    // from stopMacroRecording.
    statusBar()->showMessage(tr("Registrazione macro in corso..."));
}

void MainWindow::stopMacroRecording()
{
    if (!macroRecording)
        return;
    macroRecording = false;
    macroStartRecordingAction->setEnabled(true);
    macroStopRecordingAction->setEnabled(false);
    const bool any = !recordedMacro.isEmpty();
    macroPlayRecordedAction->setEnabled(any);
    macroSaveRecordedAction->setEnabled(any);
    statusBar()->showMessage(any ? tr("Macro registrata: %1 operazioni").arg(recordedMacro.size())
                                 : tr("Registrazione macro vuota"),
                             4000);
}

// Sends each step straight to the current editor as a press and a release, for the given number of
// passes. Does nothing without an editor, on a read-only one, with no steps or with times below 1.
void MainWindow::playMacro(const QList<MacroStep>& steps, int times)
{
    Editor* editor = currentEditor();
    if (!editor || steps.isEmpty() || editor->isReadOnly() || times < 1)
        return;
    // The steps may be the recorded macro itself, which a key below could
    // change (a stopped recording, a chosen saved macro): replay a copy.
    const QList<MacroStep> replay = steps;
    if (macroRecording)
        stopMacroRecording();

    // The synthetic events pass through eventFilter like real ones. This flag keeps them from
    // being recorded, even if a replayed key starts a recording.
    macroPlaying = true;
    editor->setFocus();
    const QPointer<Editor> target(editor);
    // This separate cursor only opens and closes the edit block, while the keys move the editor's
    // own cursor. The block joins all passes into one undo step: 3 passes of 5 steps are undone
    // together.
    QTextCursor block = editor->textCursor();
    block.beginEditBlock();
    for (int pass = 0; pass < times && target; ++pass) {
        for (const MacroStep& step : replay) {
            const auto modifiers = Qt::KeyboardModifiers(step.modifiers);
            QKeyEvent press(QEvent::KeyPress, step.key, modifiers, step.text, false, 1);
            QCoreApplication::sendEvent(target, &press);
            // A replayed key can delete the editor, and sendEvent returns only after the event is
            // handled, so the pointer is tested after each event. The break leaves the inner loop,
            // and the test in the outer loop ends the remaining passes.
            if (!target)
                break;
            QKeyEvent release(QEvent::KeyRelease, step.key, modifiers, step.text, false, 1);
            QCoreApplication::sendEvent(target, &release);
            if (!target)
                break;
        }
    }
    block.endEditBlock();
    macroPlaying = false;
    statusBar()->showMessage(tr("Macro eseguita %1 volta/e").arg(times), 3000);
}

void MainWindow::playRecordedMacroRepeatedly()
{
    if (recordedMacro.isEmpty()) {
        showMessageBox(this, QMessageBox::Information, tr("Macro"), tr("Registra o seleziona prima una macro."));
        return;
    }
    bool ok = false;
    // Starts at 2 and accepts 1 to 1000, so playMacro never gets a count below 1 from here.
    const int times = QInputDialog::getInt(this, tr("Riproduci macro"), tr("Numero di ripetizioni:"), 2, 1, 1000, 1,
                                           &ok);
    if (ok)
        playMacro(recordedMacro, times);
}

QList<MainWindow::MacroStep> MainWindow::loadMacro(const QString& name) const
{
    return macroStepsFromJson(readMacroEntries().value(name));
}

// Stores the steps under the name, replacing a macro already there without asking;
// saveRecordedMacro asks before it calls this. Returns true only when the settings were written.
bool MainWindow::storeMacro(const QString& name, const QList<MacroStep>& steps)
{
    const QJsonArray stored = macroStepsToJson(steps);
    const MacroChange result =
        changeMacroEntries(macroLockWaitMs, [&](QJsonObject& entries) { entries.insert(name, stored); });
    if (result != MacroChange::Stored) {
        // The macro stays in the window, to be saved again.
        recordedMacro = steps;
        const bool any = !recordedMacro.isEmpty();
        // During a recording both actions stay off; stopMacroRecording sets them when it ends.
        macroPlayRecordedAction->setEnabled(any && !macroRecording);
        macroSaveRecordedAction->setEnabled(any && !macroRecording);
        showMessageBox(this, QMessageBox::Warning, tr("Macro"),
                       result == MacroChange::Busy
                           ? tr("Le impostazioni sono occupate da un'altra istanza di Corvala+: la macro “%1” non "
                                "è stata salvata. Resta registrata in questa finestra: salvala di nuovo con “Salva "
                                "macro registrata...”.")
                                 .arg(name)
                           : tr("Impossibile salvare le macro nelle impostazioni."));
    }
    refreshSavedMacros();
    return result == MacroChange::Stored;
}

void MainWindow::saveRecordedMacro()
{
    if (recordedMacro.isEmpty())
        return;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, tr("Salva macro"), tr("Nome della macro:"), QLineEdit::Normal, QString(), &ok)
            .trimmed();
    if (!ok || name.isEmpty())
        return;
    // The name was trimmed first, so " test " is recognised as the existing "test".
    if (readMacroEntries().contains(name)) {
        if (!askYesNo(this, tr("Sostituisci macro"),
                      tr("Esiste già una macro chiamata “%1”. Sostituirla?").arg(name)))
            return;
    }
    if (storeMacro(name, recordedMacro))
        statusBar()->showMessage(tr("Macro “%1” salvata").arg(name), 3000);
}

void MainWindow::refreshSavedMacros()
{
    if (!savedMacrosMenu)
        return;
    // clear also deletes the actions owned by the menu, and their connections go with them, so
    // repeated refreshes do not pile up handlers.
    savedMacrosMenu->clear();
    const QStringList names = sortedMacroNames(readMacroEntries());
    if (names.isEmpty()) {
        savedMacrosMenu->addAction(tr("Nessuna macro registrata"))->setEnabled(false);
        return;
    }
    for (const QString& name : names) {
        QString text = name;
        // A single & marks a shortcut letter in a menu text, so it is doubled: "A&B" becomes
        // "A&&B" and is shown as "A&B". The replacement works on a copy, because the lookup needs
        // the real name.
        QAction* action = savedMacrosMenu->addAction(text.replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setData(name);
        connect(action, &QAction::triggered, this, [this, name] {
            // The steps are read when the entry is chosen, not when the menu is built. The macro
            // also becomes the working one, so it can then be repeated or saved under another
            // name.
            recordedMacro = loadMacro(name);
            const bool any = !recordedMacro.isEmpty();
            macroPlayRecordedAction->setEnabled(any);
            macroSaveRecordedAction->setEnabled(any);
            playMacro(recordedMacro, 1);
        });
    }
}

void MainWindow::manageMacros()
{
    // The dialog's changes, in order: a name and its new name, empty for a
    // deletion. They are made on the stored macros as read when the dialog
    // closes, so that macros another instance stored meanwhile stay.
    QList<std::pair<QString, QString>> edits;

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("macroManagementDialog"));
    dialog.setWindowTitle(tr("Gestisci macro"));
    dialog.resize(430, 330);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("macroManagementList"));
    list->addItems(sortedMacroNames(readMacroEntries()));
    if (list->count() > 0)
        list->setCurrentRow(0);
    auto* rename = new QPushButton(tr("Rinomina..."), &dialog);
    rename->setObjectName(QStringLiteral("macroRenameButton"));
    auto* remove = new QPushButton(tr("Elimina"), &dialog);
    remove->setObjectName(QStringLiteral("macroDeleteButton"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    auto* row = new QHBoxLayout;
    row->addWidget(rename);
    row->addWidget(remove);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    connect(remove, &QPushButton::clicked, &dialog, [list, &edits] {
        QListWidgetItem* item = list->currentItem();
        if (!item)
            return;
        // The name is noted before the item is deleted, since it is read from the item. Deleting
        // an item also takes it out of its list.
        edits.append({item->text(), QString()});
        delete item;
    });
    connect(rename, &QPushButton::clicked, &dialog, [&dialog, list, &edits] {
        QListWidgetItem* item = list->currentItem();
        if (!item)
            return;
        const QString old = item->text();
        bool ok = false;
        const QString name = QInputDialog::getText(&dialog, tr("Rinomina macro"), tr("Nuovo nome:"),
                                                   QLineEdit::Normal, old, &ok)
                                 .trimmed();
        if (!ok || name.isEmpty() || name == old)
            return;
        // A macro of the new name is replaced by the renamed one.
        edits.append({old, name});
        // Mirrors in the list what applyEdits does to the stored macros. Counting down keeps the
        // rows still to be visited in place when one is removed, and the item being renamed is
        // skipped.
        for (int i = list->count() - 1; i >= 0; --i) {
            if (list->item(i) != item && list->item(i)->text() == name)
                delete list->takeItem(i);
        }
        item->setText(name);
    });

    dialog.exec();
    // Replays the edits in order. If "A" is renamed to "B" and "B" is then deleted, the steps
    // first move to "B", replacing any there, and are then dropped, so both names are gone. A name
    // no longer stored, perhaps removed by another instance, is skipped.
    const auto applyEdits = [&edits](QJsonObject& entries) {
        for (const auto& [name, newName] : edits) {
            if (!entries.contains(name))
                continue;
            const QJsonValue steps = entries.take(name);
            if (!newName.isEmpty())
                entries.insert(newName, steps);
        }
    };
    // Without edits neither the lock is taken nor anything written.
    if (!edits.isEmpty()) {
        const MacroChange result = changeMacroEntries(macroLockWaitMs, applyEdits);
        if (result != MacroChange::Stored)
            showMessageBox(this, QMessageBox::Warning, tr("Macro"),
                           result == MacroChange::Busy
                               ? tr("Le impostazioni sono occupate da un'altra istanza di Corvala+: le modifiche "
                                    "alle macro non sono state salvate.")
                               : tr("Impossibile salvare le macro nelle impostazioni."));
    }
    refreshSavedMacros();
}

// Watches the tab widget and every editor; never consumes an event.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tabs && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        placeDictationOverlay();
    // Only real presses in the editor of the current tab count. The cast leaves out a tab page
    // that is not an Editor, and macroPlaying leaves out replayed keys.
    if (macroRecording && !macroPlaying && event->type() == QEvent::KeyPress && watched
        && watched == tabs->currentWidget() && dynamic_cast<Editor*>(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The text is kept beside the key code because playMacro needs it to rebuild the event:
        // Shift with the A key is stored as that key, the Shift modifier and "A".
        if (recordsKeyPress(key->key(), key->modifiers(), key->isAutoRepeat()))
            recordedMacro.append(MacroStep{key->key(), int(key->modifiers()), key->text()});
    }
    return QMainWindow::eventFilter(watched, event);
}
