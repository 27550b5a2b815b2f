#pragma once

// A line of a text file whose ending is not the file's convention keeps it in
// a property of its block's format (written on opening and read on saving by
// the text editor window: editorwindow/documentfiles.h). A line shown cut
// into display pieces keeps it on its last piece. Edits that join lines or
// break them carry the mark along, so that every line break left in the
// document keeps the ending it had.

#include <QTextFormat>
#include <QVariant>

class QTextBlock;

// The block-format property: a LineEnding value (documentfiles.h).
constexpr int lineEndingFormatProperty = QTextFormat::UserProperty + 0x4C45;

// The mark of the line `block` belongs to (taken from its last display
// piece); an invalid value for a line in the file's convention.
QVariant lineEndingMark(const QTextBlock& block);

// Gives every block from `first` to `last` (both included, in document
// order) the mark, or takes it away for an invalid one. Blocks that hold it
// already are left alone, so an edit that changes no ending adds nothing to
// the undo history.
void setLineEndingMark(const QTextBlock& first, const QTextBlock& last, const QVariant& mark);
