#pragma once

#include <QString>
#include <QTranslator>

// The interface language ("it" or "en") kept under "ui/language".
QString suiteLanguage();
// Stores "en" for "en" and "it" for anything else; false when the settings
// file could not be written (the stored language is then unchanged).
bool setSuiteLanguage(const QString& language);

// Loads Qt's own Italian catalogue (qtbase_it.qm, from Qt's translations
// folder) into `translator`: the texts of Qt's standard buttons and dialogs.
// False when the catalogue is not installed or cannot be read.
bool loadQtItalianCatalogue(QTranslator& translator);

// Translates Italian interface texts to English from a built-in table, and
// rewrites texts missing from it with whole-word rules.
class CorvTranslator : public QTranslator
{
public:
    explicit CorvTranslator(QObject* parent = nullptr);
    ~CorvTranslator() override;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
};
