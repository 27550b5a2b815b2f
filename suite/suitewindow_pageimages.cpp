// Images of page-layout documents: inserting, editing and moving them. Not
// built yet: the commands exist and change nothing.
#include "suite/suitewindow.h"

#include <QPoint>
#include <QTextCursor>

void SuiteWindow::insertZuzadivoveroImage() {}

void SuiteWindow::editZuzadivoveroImage(const QTextCursor& image, bool crop)
{
    Q_UNUSED(image);
    Q_UNUSED(crop);
}

void SuiteWindow::moveZuzadivoveroImage(const QTextCursor& image, const QPoint& point)
{
    Q_UNUSED(image);
    Q_UNUSED(point);
}
