#pragma once

// The pure side of the text editor window's file commands: how a document's
// text becomes the bytes of its file, which format a save writes, and the
// names proposed by the save dialogs. No dialogs and no widgets here.

#include <QString>
#include <QStringList>
#include <QStringView>

class QTextBlock;
class QTextDocument;
struct LanguageDefinition;

// How the lines of a text file are ended.
enum class LineEnding {
    Lf = 0,   // "\n"
    CrLf = 1, // "\r\n"
    Cr = 2,   // "\r"
};

// The convention of decoded file text: the kind of line break used most often,
// a tie going to the kind met first; LF for text without any line break.
LineEnding detectLineEnding(QStringView text);

QString lineEndingSequence(LineEnding ending);

// Keeps with each line of a document just filled with the text of a file
// (setPlainText(text)) the line ending it was read with, where that is not
// the file's convention: the line's block carries it, so it moves and comes
// back on undo with the line, and a line break typed into the line takes the
// line's ending. Returns the convention, detectLineEnding(text). Nothing of
// this goes into the document's undo history.
LineEnding keepLineEndings(QTextDocument* document, QStringView text);

// The line ending a block keeps for its line, or `convention` when it keeps
// none of its own.
LineEnding blockLineEnding(const QTextBlock& block, LineEnding convention);

// True when the text holds a character that the document can only show as a
// line break and cannot give back: a paragraph separator (U+2029), U+FDD0 or
// U+FDD1. A file that holds one does not come back unchanged from a save.
bool holdsUnkeptLineBreaks(QStringView text);

// The document's text as it goes into its file. Every line break between
// blocks becomes the ending its line keeps (see setFileText), else
// `ending`; pictures and other objects are left out; everything else is
// kept as the document holds it. Unlike QTextDocument::toPlainText(),
// no-break spaces stay no-break spaces and line separators (U+2028) stay
// line separators, so the text of an unchanged file comes back exactly as
// it was read. A line the editor shows cut into display lines is written
// whole.
QString documentFileText(const QTextDocument* document, LineEnding ending);

// Which format a save writes to a target.
enum class SaveFormat {
    PlainText,
    Html,
    AskUser, // formatted text to a file that cannot keep it
};

// "html" and "htm" (any case) give HTML; any other suffix gives plain text,
// or the question when the document holds formatted text.
SaveFormat saveFormatFor(const QString& targetPath, bool richText);

// True when an HTML save writes the editor's HTML rendering: only for
// formatted text whose language is not HTML itself (HTML source is saved as
// its source). languageIndex is an index into languages(), -1 for none.
bool savesEditorHtml(bool htmlOutput, bool richText, int languageIndex);

// The save-dialog filter of one language: "Foo (*.foo *.fo)".
QString languageSaveFilter(const LanguageDefinition& language);

// The filters of the document save dialog: text files, then every catalogue
// language that has an extension, in catalogue order, then all files.
QStringList documentSaveFilters();
QString textFileSaveFilter();
QString allFilesSaveFilter();

// A name chosen without a suffix gets the first "*.ext" of the filter that
// was selected, or "txt" when the filter has none. A name with a suffix is
// returned as it is.
QString withSuffixFromFilter(const QString& fileName, const QString& selectedFilter);

// `fileName` when it already ends in one of the extensions (".html", any
// case), else `fileName` + "." + the first of them.
QString withExtension(const QString& fileName, const QStringList& extensions);

// The name proposed for a sibling file of `path` with another extension:
// same folder, same complete base name.
QString siblingFileName(const QString& path, const QString& extension);

// The first line of a document ("#!..." or not) is replaced by the shebang
// line of a newly chosen language. What the edit does, decided before any
// change:
struct ShebangEdit
{
    int removed = 0;   // characters taken from the start (the old line and its break)
    QString inserted;  // text put at the start (the new line and a break), maybe empty

    bool changesText() const { return removed > 0 || !inserted.isEmpty(); }
};

// firstLine: the text of the document's first line (see firstDocumentLine);
// hasMoreLines: whether a line follows it; wanted: the sample "#!" line of
// the chosen language, empty for a language without one (or plain text). A
// replaced line keeps the break after it; a removed one goes with it.
ShebangEdit shebangEdit(const QString& firstLine, bool hasMoreLines, const QString& wanted);

// The document's first line: its first block up to the first line separator
// (U+2028, typed with Shift+Return), which begins a line of its own.
// hasMoreLines tells whether another line follows.
QString firstDocumentLine(const QTextDocument* document, bool* hasMoreLines);

// Where a cursor position lands after the edit: inside the removed text it
// goes to the end of the inserted text (or stays when that is earlier),
// later text moves with the edit. The result is clamped to
// 0 .. characterCount - 1 (characterCount of the edited document).
int positionAfterShebangEdit(int position, const ShebangEdit& edit, int characterCount);
