// Document tabs of the suite window: creation, titles, status line.
#include "suite/suitewindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const char PageBackground[] = "background: #e9eef5;";

} // namespace

void SuiteWindow::newDocument()
{
    auto* page = new QWidget(tabWidget);
    page->setStyleSheet(QString::fromLatin1(PageBackground));
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    if (suiteMode() == SuiteMode::Ideaweb) {
        auto* scene = new QGraphicsScene(page);
        scene->setBackgroundBrush(QColor(QStringLiteral("#e9eef5")));
        auto* view = new QGraphicsView(scene, page);
        view->setObjectName(QStringLiteral("diagramView"));
        view->setRenderHint(QPainter::Antialiasing);
        view->setDragMode(QGraphicsView::RubberBandDrag);
        pageLayout->addWidget(view);
        // A diagram is marked modified by the commands that change its
        // content, never by repaints, selection or hover: the scene's own
        // change signal is not used for that.
    } else {
        auto* scroll = new QScrollArea(page);
        scroll->setWidgetResizable(false);
        scroll->setAlignment(Qt::AlignHCenter);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { border: 0; background: #e9eef5; }"));

        auto* sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("pagePaper"));
        const QString paper = paperSizeCombo->currentText();
        sheet->setProperty("paperFormat", paper);
        sheet->setProperty("landscape", false);
        sheet->setProperty("margin", 78);
        sheet->setProperty("headerVisible", false);
        sheet->setProperty("footerVisible", false);
        sheet->setProperty("pageNumbersVisible", false);
        sheet->setFixedSize(paper == QLatin1String("A3") ? QSize(1123, 1587) : QSize(794, 1123));
        sheet->setStyleSheet(QStringLiteral("background: white; border: 1px solid #cad5e2;"));
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(78, 72, 78, 72);

        auto* editor = new QTextEdit(sheet);
        editor->setObjectName(QStringLiteral("pageEditor"));
        editor->setFrameShape(QFrame::NoFrame);
        editor->setStyleSheet(QStringLiteral("background: white; border: 0; color: #172b47;"));
        editor->setFont(QFont(QStringLiteral("Arial"), 12));
        editor->setAcceptRichText(true);
        editor->document()->setProperty("endnoteCount", 0);
        sheetLayout->addWidget(editor);

        scroll->setWidget(sheet);
        pageLayout->addWidget(scroll);

        connect(editor->document(), &QTextDocument::modificationChanged, this,
                [this, page] { updateTitle(tabWidget->indexOf(page)); });
        connect(editor, &QTextEdit::textChanged, this, [this] { updateStatus(); });
        connect(editor, &QTextEdit::cursorPositionChanged, this, [this] { updateStatus(); });
    }

    page->setProperty("filePath", QString());
    page->setProperty("modified", false);
    page->setProperty("tabPinned", false);
    page->setProperty("tabReadOnly", false);

    const int index = tabWidget->addTab(page, tr("Senza titolo"));
    tabWidget->setCurrentIndex(index);
    updateStatus();
}

QString SuiteWindow::pathFor(int index) const
{
    QWidget* page = tabWidget->widget(index);
    return page ? page->property("filePath").toString() : QString();
}

QTextEdit* SuiteWindow::textEditor() const
{
    QWidget* page = tabWidget->currentWidget();
    return page ? page->findChild<QTextEdit*>(QStringLiteral("pageEditor")) : nullptr;
}

QGraphicsView* SuiteWindow::diagramView() const
{
    QWidget* page = tabWidget->currentWidget();
    return page ? page->findChild<QGraphicsView*>(QStringLiteral("diagramView")) : nullptr;
}

QGraphicsScene* SuiteWindow::diagramScene() const
{
    QGraphicsView* view = diagramView();
    return view ? view->scene() : nullptr;
}

bool SuiteWindow::isModified(int index) const
{
    QWidget* page = tabWidget->widget(index);
    if (!page)
        return false;
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        return editor->document()->isModified();
    return page->property("modified").toBool();
}

void SuiteWindow::updateTitle(int index)
{
    if (index < 0 || index >= tabWidget->count())
        return;
    const QString path = pathFor(index);
    QString name = path.isEmpty() ? tr("Senza titolo") : QFileInfo(path).fileName();
    if (isModified(index))
        name += QStringLiteral(" *");
    tabWidget->setTabText(index, name);
}

void SuiteWindow::updateStatus()
{
    const QString application = suiteApplicationName(suiteMode());
    if (QTextEdit* editor = textEditor()) {
        QTextDocument* document = editor->document();
        const QTextCursor cursor = editor->textCursor();
        if (suiteMode() == SuiteMode::Zuzadivovero) {
            static const QRegularExpression blanks(QStringLiteral("\\s+"));
            const int words = int(document->toPlainText().split(blanks, Qt::SkipEmptyParts).size());
            statusLabel->setText(tr("%1   |   Parole: %2   Caratteri: %3   Paragrafi: %4   |   Paragrafo %5")
                                     .arg(application)
                                     .arg(words)
                                     .arg(document->characterCount() - 1)
                                     .arg(document->blockCount())
                                     .arg(cursor.blockNumber() + 1));
        } else {
            statusLabel->setText(tr("%1   |   Lunghezza: %2   Righe: %3   Linea: %4   Colonna: %5   |   UTF-8")
                                     .arg(application)
                                     .arg(document->characterCount() - 1)
                                     .arg(document->blockCount())
                                     .arg(cursor.blockNumber() + 1)
                                     .arg(cursor.positionInBlock() + 1));
        }
        return;
    }
    // The orientation command comes with the diagram tools; until a window
    // has it, every sheet is portrait.
    statusLabel->setText(tr("%1   |   %2 %3   |   Trascina le forme; Ctrl+rotella per lo zoom")
                             .arg(application, paperSizeCombo->currentText(), tr("verticale")));
}
