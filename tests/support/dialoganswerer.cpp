/*
 * Answers modal dialogs on a test's behalf, so code blocked in exec() can finish unattended. A
 * repeating timer runs poll(), which finds a dialog, records what it shows and takes the next
 * queued handler, or rejects the dialog when the queue is empty. Handlers are used in the order
 * they were queued, so a test queues them before it triggers the dialogs.
 */
#include "tests/support/dialoganswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTest>

namespace corvala::test {

DialogAnswerer::DialogAnswerer(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    m_timer.start();
}

DialogAnswerer::~DialogAnswerer() = default;

void DialogAnswerer::answer(QMessageBox::StandardButton button)
{
    m_answers.append([button](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            // button() gives null when the box lacks this button; control then falls through to
            // reject(), as for other dialogs.
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(dialog))
            d->reject();
    });
}

void DialogAnswerer::answerWith(Handler handler)
{
    m_answers.append(std::move(handler));
}

DialogAnswerer::Handler DialogAnswerer::clickButton(const QString& text)
{
    return [text](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        for (QAbstractButton* button : box->buttons()) {
            // The match is exact and includes the mnemonic ampersand: "Retry" does not find a
            // button labelled "&Retry".
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button \"%1\"").arg(text)));
    };
}

DialogAnswerer::Handler DialogAnswerer::chooseFile(const QString& path)
{
    return [path](QWidget* dialog) { QVERIFY(chooseFileIn(dialog, path)); };
}

bool DialogAnswerer::waitForDialogs(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Dialogs seen since the last clear() count too, so this may return at once. A dialog is
    // recorded before its answer runs and may still be open on return.
    while (m_seen.size() < count && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return m_seen.size() >= count;
}

void DialogAnswerer::poll()
{
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget* w : widgets) {
            auto* d = qobject_cast<QDialog*>(w);
            if (d && d->isVisible() && d->isModal()) {
                dialog = d;
                break;
            }
        }
    }
    if (!dialog || !dialog->isVisible())
        return;
    // A busy indicator is no question: it closes when its work is done.
    if (qobject_cast<QProgressDialog*>(dialog))
        return;
    // A dialog object is answered once, though it may stay visible over several polls. The
    // QPointer turns null when its dialog is destroyed, so a new dialog at the same address is not
    // taken for a handled one.
    for (const QPointer<QWidget>& done : std::as_const(m_handled)) {
        if (done == dialog)
            return;
    }
    m_handled.append(dialog);

    Seen seen;
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen.text = box->text();
        seen.icon = box->icon();
    } else if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
        seen.text = input->labelText();
    }
    m_seen.append(seen);

    Handler handler;
    // The answer is spent here, even if the dialog is destroyed before the call below runs.
    if (!m_answers.isEmpty())
        handler = m_answers.takeFirst();
    // Answer from the event loop, not from inside the poll.
    QPointer<QWidget> target(dialog);
    QTimer::singleShot(0, dialog, [target, handler] {
        if (!target)
            return;
        if (handler) {
            handler(target);
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(target.data()))
            d->reject();
        else
            target->close();
    });
}

bool chooseFileIn(QWidget* dialog, const QString& path)
{
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    if (!chooser)
        return false;
    // selectFile() leaves the name field alone while it has the focus, as it
    // has in a shown chooser: type into the field instead.
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    name->setText(path);
    // accept() is protected in QFileDialog, so it is invoked by name. True means the path was
    // entered, not that the chooser took it.
    QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
    return true;
}

} // namespace corvala::test
