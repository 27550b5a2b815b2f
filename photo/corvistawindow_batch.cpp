// Batch conversion, batch resizing and contact sheets. They arrive with the
// batch commands; until then the "Batch" menu entries do nothing.
#include "photo/corvistawindow.h"

void CorvistaWindow::batchConvert() {}

void CorvistaWindow::batchResize() {}

void CorvistaWindow::contactSheet() {}
