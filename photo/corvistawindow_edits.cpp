// Edits of the shown image. They arrive with the edit commands; until then
// the menu and tool-bar entries leave the image as it is.
#include "photo/corvistawindow.h"

void CorvistaWindow::rotate(int /*degrees*/) {}

void CorvistaWindow::flip(bool /*horizontal*/) {}

void CorvistaWindow::crop() {}

void CorvistaWindow::resizeImage() {}

void CorvistaWindow::adjustImage() {}

void CorvistaWindow::applyEffect(ImageEffect /*effect*/) {}

void CorvistaWindow::restoreOriginal() {}
