// Printing, PDF export and the PDF menu of the suite window. Not built yet:
// the commands exist and change nothing.
#include "suite/suitewindow.h"

void SuiteWindow::setupPdfTools() {}

void SuiteWindow::printCurrent() {}

void SuiteWindow::exportCurrentPdf() {}
