// Charts of page-layout documents. Not built yet: the command exists and
// changes nothing.
#include "suite/suitewindow.h"

void SuiteWindow::insertZuzadivoveroChart() {}
