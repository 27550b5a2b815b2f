#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace corvala::test {

// Watches for modal dialogs while it lives. Each dialog that appears is
// recorded (class, title, text) and answered: with the next queued answer, or
// else closed with Escape/reject. Works inside the nested event loop of exec().
// Progress dialogs are left alone.
class DialogAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };

    // Answers a dialog; receives the dialog widget.
    using Handler = std::function<void(QWidget* dialog)>;

    explicit DialogAnswerer(QObject* parent = nullptr);
    ~DialogAnswerer() override;

    // Queue the answer for the next message box: the button of that role is clicked.
    void answer(QMessageBox::StandardButton button);
    // Queue a free-form answer for the next dialog.
    void answerWith(Handler handler);

    // Answers for answerWith(): click the message-box button that shows this
    // text; choose this file in a file dialog.
    static Handler clickButton(const QString& text);
    static Handler chooseFile(const QString& path);

    const QList<Seen>& seen() const { return m_seen; }
    int count() const { return int(m_seen.size()); }
    Seen last() const { return m_seen.isEmpty() ? Seen() : m_seen.last(); }
    void clear() { m_seen.clear(); }

    // Processes events until `count` dialogs were seen or `timeoutMs` passed.
    bool waitForDialogs(int count, int timeoutMs = 5000);

private:
    void poll();

    QTimer m_timer;
    QList<Handler> m_answers;
    QList<Seen> m_seen;
    QList<QPointer<QWidget>> m_handled;
};

// Answers a file chooser (a QFileDialog) with `path` as if it had been
// typed; false when `dialog` is not a file chooser.
bool chooseFileIn(QWidget* dialog, const QString& path);

} // namespace corvala::test
