// The slideshow and printing. They arrive with the slideshow and printing
// commands; until then their entries do nothing.
#include "photo/corvistawindow.h"

void CorvistaWindow::toggleSlideshow() {}

void CorvistaWindow::printImage() {}
