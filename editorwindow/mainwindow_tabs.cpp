// Document tabs of the text editor window.
#include "editorwindow/mainwindow.h"

#include "editing/editor.h"
#include "editing/language.h"

#include <QFileInfo>
#include <QTabWidget>
#include <QTextDocument>

int MainWindow::addDocument(const QString& path, const QString& content, bool html, TextEncoding encoding)
{
    auto* editor = new Editor(tabs);
    if (html)
        editor->setHtml(content);
    else
        editor->setPlainText(content);
    editor->richText = html;
    editor->encoding = encoding;
    editor->encodingChanged = false;
    editor->setDocumentPath(path);
    editor->setLanguage(detectLanguage(path, content), false);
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
    return qobject_cast<QTextEdit*>(page) ? page->property("filePath").toString() : QString();
}

void MainWindow::updateTabTitle(int index)
{
    auto* editor = qobject_cast<QTextEdit*>(tabs->widget(index));
    if (!editor)
        return;
    const QString path = editor->property("filePath").toString();
    const auto* own = dynamic_cast<Editor*>(editor);
    QString title = path.isEmpty() ? tr("Untitled") : QFileInfo(path).fileName();
    if (editor->document()->isModified() || (own && own->encodingChanged))
        title += QStringLiteral(" *");
    tabs->setTabText(index, title);
    tabs->setTabToolTip(index, path.isEmpty() ? tr("Untitled") : path);
}
