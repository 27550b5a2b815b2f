// Document tabs of the text editor window.
#include "editorwindow/mainwindow.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextDocument>

int MainWindow::addDocument(const QString& path, const QString& content, bool html, TextEncoding encoding)
{
    // Until the code editor widget takes its place, a tab holds plain text:
    // every caller so far loads plain text (html false) in UTF-8.
    Q_UNUSED(html);
    Q_UNUSED(encoding);
    auto* editor = new QPlainTextEdit(tabs);
    editor->setPlainText(content);
    editor->document()->setModified(false);
    editor->setProperty("filePath", path);
    editor->setProperty("tabPinned", false);
    editor->setProperty("tabReadOnly", false);

    const int index = tabs->addTab(editor, QString());
    updateTabTitle(index);
    tabs->setCurrentIndex(index);

    connect(editor->document(), &QTextDocument::modificationChanged, this,
            [this, editor] { updateTabTitle(tabs->indexOf(editor)); });
    editor->setFocus();
    return index;
}

void MainWindow::newDocument()
{
    addDocument(QString(), QString(), false, TextEncoding::Utf8);
}

QString MainWindow::documentPath(int index) const
{
    QWidget* page = tabs->widget(index);
    return page ? page->property("filePath").toString() : QString();
}

void MainWindow::updateTabTitle(int index)
{
    auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(index));
    if (!editor)
        return;
    const QString path = editor->property("filePath").toString();
    QString title = path.isEmpty() ? tr("Untitled") : QFileInfo(path).fileName();
    if (editor->document()->isModified())
        title += QStringLiteral(" *");
    tabs->setTabText(index, title);
    tabs->setTabToolTip(index, path.isEmpty() ? tr("Untitled") : path);
}
