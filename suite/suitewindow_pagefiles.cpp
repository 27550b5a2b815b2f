// Opening page-layout and Math documents, and the save and open commands of
// every mode.
#include "suite/suitewindow.h"

#include "suite/suitelog.h"
#include "suite/suitewindow_p.h"

#include "app/atomicwrite.h"
#include "app/messageboxes.h"
#include "app/recentfiles.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

} // namespace

QString suiteSaveFilter(int mode)
{
    switch (SuiteMode(mode)) {
    case SuiteMode::Ideaweb: return Texts::tr("Corvala+ Ideaweb (*.cvd);;JSON (*.json)");
    case SuiteMode::Zuzadivovero:
        return Texts::tr("Corvala+ Zuzadivovero (*.cvl);;Microsoft Word (*.doc);;LibreOffice ODS (*.ods);;HTML (*.html "
                  "*.htm);;Testo (*.txt)");
    case SuiteMode::Math: return Texts::tr("Corvala+ Math (*.cvx);;HTML (*.html *.htm);;Testo (*.txt)");
    }
    return QString();
}

QString suiteOpenFilter(int mode)
{
    switch (SuiteMode(mode)) {
    case SuiteMode::Ideaweb:
        return Texts::tr("Diagrammi Ideaweb (*.cvd *.json);;Corvala+ Ideaweb (*.cvd);;JSON (*.json);;Tutti i file (*)");
    case SuiteMode::Zuzadivovero:
        return Texts::tr("Documenti Zuzadivovero (*.cvl *.doc *.ods *.html *.htm *.txt *.pdf);;Corvala+ Zuzadivovero "
                  "(*.cvl);;Microsoft Word (*.doc);;LibreOffice ODS (*.ods);;PDF (*.pdf);;HTML (*.html *.htm);;"
                  "Testo (*.txt);;Tutti i file (*)");
    case SuiteMode::Math:
        return Texts::tr("Documenti Math (*.cvx *.html *.htm *.txt);;Corvala+ Math (*.cvx);;HTML (*.html *.htm);;Testo "
                  "(*.txt);;Tutti i file (*)");
    }
    return QString();
}

QString suiteDefaultSuffix(int mode)
{
    switch (SuiteMode(mode)) {
    case SuiteMode::Ideaweb: return QStringLiteral("cvd");
    case SuiteMode::Zuzadivovero: return QStringLiteral("cvl");
    case SuiteMode::Math: return QStringLiteral("cvx");
    }
    return QString();
}

QString savePathWithSuffix(const QString& chosen, const QString& selectedFilter, const QString& defaultSuffix)
{
    if (!QFileInfo(chosen).suffix().isEmpty())
        return chosen;
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QRegularExpressionMatch match = pattern.match(selectedFilter);
    return chosen + QLatin1Char('.') + (match.hasMatch() ? match.captured(1) : defaultSuffix);
}

bool SuiteWindow::readPageDocument(const QString& path, const QByteArray& bytes)
{
    // A Word or OpenDocument binary, binary data or text not valid in its
    // encoding would load as garbage and be overwritten by the next save;
    // HTML nested too deeply would freeze or crash the suite: none gets a tab.
    QString text;
    QString reason;
    if (!readPageText(path, bytes, &text, &reason)) {
        qCWarning(lcSuite) << "open refused:" << path << reason;
        showMessageBox(this, QMessageBox::Warning, Texts::tr("Apertura fallita"), reason);
        return false;
    }
    newDocument();
    QTextEdit* editor = textEditor();
    loadPageText(editor, suiteMode() == SuiteMode::Zuzadivovero, path, bytes, text,
                 [editor](const QTextCursor& image, int mode) { return wrapPageImage(editor, image, mode); });
    syncZuzadivoveroPageControls();
    return true;
}

void SuiteWindow::openDocument()
{
    const QString path = QFileDialog::getOpenFileName(this, Texts::tr("Apri documento"), QString(),
                                                      suiteOpenFilter(mode));
    if (!path.isEmpty())
        openFile(path);
}

// Asks for the name to save under; empty when cancelled or when the user
// would not replace a file that the added suffix turned out to name.
QString SuiteWindow::askSavePath(const QString& currentPath)
{
    const QString filter = suiteSaveFilter(mode);
    QString selected = filter.section(QStringLiteral(";;"), 0, 0);
    const QString suggested =
        currentPath.isEmpty() ? Texts::tr("Senza titolo") + QLatin1Char('.') + suiteDefaultSuffix(mode) : currentPath;
    const QString chosen = QFileDialog::getSaveFileName(this, Texts::tr("Salva documento"), suggested, filter, &selected);
    if (chosen.isEmpty())
        return QString();
    const QString path = savePathWithSuffix(chosen, selected, suiteDefaultSuffix(mode));
    // The dialog asked about replacing the name it returned, not about the
    // one the suffix makes.
    if (path != chosen && QFileInfo::exists(path)) {
        if (!askYesNo(this, Texts::tr("Salva documento"), Texts::tr("%1 esiste già. Sostituirlo?").arg(QFileInfo(path).fileName())))
            return QString();
    }
    return path;
}

// The system's words alone ("No space left on device") say neither which
// file nor what became of it: a failed save leaves the file on disk as it was.
QString SuiteWindow::saveFailureText(const QString& path, const QString& reason) const
{
    return tr("Impossibile salvare %1:\n%2\n\nIl file sul disco è rimasto com'era.")
        .arg(QDir::toNativeSeparators(path), reason);
}

bool SuiteWindow::writeDocument(QWidget* page, const QString& oldPath, const QString& path)
{
    if (suiteMode() == SuiteMode::Ideaweb) {
        QByteArray bytes;
        if (!diagramFileBytes(page, &bytes))
            return false;
        QString error;
        if (!writeFileAtomically(path, bytes, &error)) {
            qCWarning(lcSuite) << "save failed:" << error;
            showMessageBox(this, QMessageBox::Warning, Texts::tr("Salvataggio fallito"), saveFailureText(path, error));
            return false;
        }
        return true;
    }
    auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor"));
    if (!editor)
        return false;
    PageFileFailure failure;
    if (!writePageDocument(editor, suiteMode() == SuiteMode::Zuzadivovero, oldPath, path, &failure)) {
        showMessageBox(this, QMessageBox::Warning, failure.title, saveFailureText(path, failure.text));
        return false;
    }
    return true;
}

bool SuiteWindow::save(int index, bool saveAs)
{
    QPointer<QWidget> page = tabWidget->widget(index);
    if (index < 0 || !page)
        return false;
    const QString oldPath = pathFor(index);
    QString path = oldPath;
    if (path.isEmpty() || saveAs) {
        path = askSavePath(oldPath);
        // The dialogs run event loops of their own: the tab may be gone.
        if (path.isEmpty() || !page)
            return false;
    }
    // Another program may have changed or removed the file since it was read.
    if (!mayWriteOverDiskChanges(page, path) || !page)
        return false;
    if (!writeDocument(page, oldPath, path) || !page)
        return false;

    page->setProperty("filePath", path);
    page->setProperty("modified", false);
    trackDocumentFile(page, path);
    if (auto* editor = page->findChild<QTextEdit*>(QStringLiteral("pageEditor")))
        editor->document()->setModified(false);
    updateTitle(tabWidget->indexOf(page));
    rememberRecentFile(path, suiteRecentFileLabel(suiteMode()));
    return true;
}
