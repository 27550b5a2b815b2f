#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows a modal message box with a single OK button and waits for it to close.
// The text is shown as plain text, so file names, error strings and output of
// other programs can never be taken as markup.
void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// Asks a question with Yes and No, No the default, and waits for the answer;
// true for Yes. The text is shown as plain text, as above.
bool askYesNo(QWidget* parent, const QString& title, const QString& text);
