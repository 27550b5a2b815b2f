// Videos of page-layout documents: inserting and playing them. Not built
// yet: the commands exist and change nothing.
#include "suite/suitewindow.h"

#include <QString>

void SuiteWindow::chooseZuzadivoveroVideoFile() {}

void SuiteWindow::askZuzadivoveroYouTubeVideo() {}

void SuiteWindow::insertZuzadivoveroVideo(const QString& source, bool online)
{
    Q_UNUSED(source);
    Q_UNUSED(online);
}

void SuiteWindow::playZuzadivoveroVideo(const QString& link)
{
    Q_UNUSED(link);
}
