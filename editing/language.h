#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Which auto-indent rules the editor applies to a language.
enum class IndentStyle {
    Plain = 0,
    Braces = 1,
    Lisp = 2,
    Colon = 3,
    Keyword = 4,
    Markup = 5,
};

// One row of the language catalogue.
struct LanguageDefinition
{
    QString name;
    QStringList extensions;      // lower case, without the dot
    QString shebang;             // a sample "#!" line, or empty
    QString lineComment;
    QString blockCommentStart;
    QString blockCommentEnd;
    QStringList keywords;
    IndentStyle indentStyle = IndentStyle::Plain;
    int indentWidth = 4;
    bool useTabs = false;
};

// The catalogue, built once and sorted by name. A language is referred to by
// its index in this list; -1 means none.
const QList<LanguageDefinition>& languages();

// Index of the language with exactly this name, or -1.
int findLanguage(const QString& name);

// Index of the language of a document (path may be empty), or -1.
int detectLanguage(const QString& filePath, const QString& text);
