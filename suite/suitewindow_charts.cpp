// Charts of page-layout documents.
#include "suite/suitewindow.h"

#include "pages/pagechart.h"

#include <QPointer>
#include <QTextEdit>

void SuiteWindow::insertZuzadivoveroChart()
{
    const QPointer<QTextEdit> editor = editableTextEditor();
    if (!editor)
        return;
    PageChartDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran an event loop, so the chart goes in only if the same editor still exists, is
    // current and may be edited.
    if (editor && editor == editableTextEditor())
        insertPageChart(editor, dialog.options());
}
