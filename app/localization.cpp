/*
 * Keeps the choice of interface language and turns Italian interface texts into English. Once a
 * CorvTranslator is installed, Qt calls its translate() for a text: the whole text is looked up in
 * the hash of built-in rows, and only a miss goes through the word rules. Hash and rules are each
 * built on first use, then shared read-only for the rest of the run. The language setting is
 * independent of this: storing it neither installs nor removes a translator.
 */
#include "app/localization.h"

#include "app/localization_p.h"
#include "app/settingsstore.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <utility>

namespace {

const QString languageKey = QStringLiteral("ui/language");

// A word rule ready to run: the pattern already carries the whole-word check, so callers need only
// replace.
struct WordRule
{
    QRegularExpression pattern;
    QString english;
};

// Italian words and phrases with their English, applied in this order; each
// rule works on the result of the ones before it.
const std::pair<const char16_t*, const char16_t*> wordRules[] = {
    {u"Tutti i file", u"All Files"},
    {u"File di testo", u"Text Files"},
    {u"Documenti", u"Documents"},
    {u"Immagini", u"Images"},
    {u"Eseguibili", u"Executables"},
    {u"Chiavi OpenPGP", u"OpenPGP Keys"},
    {u"Impossibile", u"Unable to"},
    {u"non riuscita", u"failed"},
    {u"non riuscito", u"failed"},
    {u"non disponibile", u"unavailable"},
    {u"non è disponibile", u"is unavailable"},
    {u"Seleziona", u"Select"},
    {u"Inserisci", u"Enter"},
    {u"Aggiungi", u"Add"},
    {u"Rimuovi", u"Remove"},
    {u"Elimina", u"Delete"},
    {u"Modifica", u"Edit"},
    {u"Apri", u"Open"},
    {u"Salva", u"Save"},
    {u"Crea", u"Create"},
    {u"Copia", u"Copy"},
    {u"Caricamento", u"Loading"},
    {u"Registrazione", u"Recording"},
    {u"Decrittografia", u"Decryption"},
    {u"Crittografia", u"Encryption"},
    {u"documento", u"document"},
    {u"Documento", u"Document"},
    {u"chiave", u"key"},
    {u"Chiave", u"Key"},
    {u"pagina", u"page"},
    {u"Pagina", u"Page"},
    {u"testo", u"text"},
    {u"Testo", u"Text"},
    {u"immagine", u"image"},
    {u"Immagine", u"Image"},
    {u"file", u"file"},
    {u"cartella", u"folder"},
    {u"password", u"password"},
    {u"Nome", u"Name"},
    {u"Numero", u"Number"},
    {u"Lunghezza", u"Length"},
    {u"Larghezza", u"Width"},
    {u"Altezza", u"Height"},
    {u"Angolo", u"Angle"},
    {u"Colore", u"Color"},
    {u"Dimensione", u"Size"},
    {u"Spessore", u"Thickness"},
    {u"Righe", u"Rows"},
    {u"Colonne", u"Columns"},
    {u"Parole", u"Words"},
    {u"Caratteri", u"Characters"},
    {u"Paragrafi", u"Paragraphs"},
    {u"Linea", u"Line"},
    {u"Errore", u"Error"},
    {u"Nessuna", u"No"},
    {u"Nessun", u"No"},
    {u"prima", u"first"},
    {u"corrente", u"current"},
    {u"attivo", u"active"},
    {u"disponibile", u"available"},
    {u"valido", u"valid"},
    {u"della", u"of the"},
    {u"del", u"of the"},
    {u"nel", u"in the"},
    {u"sul", u"on the"},
    {u"con", u"with"},
    {u"per", u"for"},
    {u"da", u"from"},
    {u"in corso", u"in progress"},
};

// The rules with their expressions compiled once, on first use.
const QList<WordRule>& compiledWordRules()
{
    static const QList<WordRule> rules = [] {
        // The lookarounds test the neighbouring characters without consuming them, so two matches
        // separated by one space are both replaced. \p{L} also counts accented letters, which a
        // plain \b does not by default.
        const QString wholeWord = QStringLiteral("(?<![\\p{L}\\p{N}_])%1(?![\\p{L}\\p{N}_])");
        QList<WordRule> list;
        list.reserve(int(std::size(wordRules)));
        for (const auto& [italian, english] : wordRules) {
            QRegularExpression pattern(
                wholeWord.arg(QRegularExpression::escape(QString::fromUtf16(italian))));
            // Compiles the pattern now rather than during the first replacement.
            pattern.optimize();
            list.append({std::move(pattern), QString::fromUtf16(english)});
        }
        return list;
    }();
    return rules;
}

} // namespace

const QHash<QString, QString>& englishTranslations()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> hash;
        hash.reserve(translationRowCount);
        // insert() replaces the value of a key already present, so of two rows with the same
        // Italian text the later one wins.
        for (int i = 0; i < translationRowCount; ++i)
            hash.insert(QString::fromUtf16(translationRows[i].italian),
                        QString::fromUtf16(translationRows[i].english));
        return hash;
    }();
    return table;
}

QString translatedByRules(QString text)
{
    // Longer phrases must come before the words inside them. "Crittografia non riuscita" becomes
    // "Crittografia failed", then "Encryption failed"; with "disponibile" tried before "non
    // disponibile", that phrase would end as "non available".
    for (const WordRule& rule : compiledWordRules())
        text.replace(rule.pattern, rule.english);
    return text;
}

// A missing or unknown stored value falls back to the system language without being written back:
// a stored "fr" gives "it" on an Italian system and "en" on a German one.
QString suiteLanguage()
{
    const QString stored = QSettings().value(languageKey).toString();
    if (stored == QLatin1String("it") || stored == QLatin1String("en"))
        return stored;
    return QLocale::system().language() == QLocale::Italian ? QStringLiteral("it")
                                                            : QStringLiteral("en");
}

bool setSuiteLanguage(const QString& language)
{
    QSettings settings;
    // Must be read before setValue() replaces it. An invalid value means the key was absent, so
    // undoing the change then removes the key instead of storing an empty one.
    const QVariant previous = settings.value(languageKey);
    settings.setValue(languageKey, language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("it"));
    if (syncSettings(settings))
        return true;
    // The settings keep unwritten changes and write them at a later sync,
    // once there is room: the choice the user was told failed must not
    // come back then.
    if (previous.isValid())
        settings.setValue(languageKey, previous);
    else
        settings.remove(languageKey);
    return false;
}

// Only fills the translator; its texts take effect once the caller installs it on the application.
bool loadQtItalianCatalogue(QTranslator& translator)
{
    return translator.load(QStringLiteral("qtbase_it"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

CorvTranslator::CorvTranslator(QObject* parent)
    : QTranslator(parent)
{
}

CorvTranslator::~CorvTranslator() = default;

// Context, disambiguation and count are ignored, so an Italian text has the same English
// everywhere. Text that nothing matches is still returned, not a null string, which ends Qt's
// search through the installed translators.
QString CorvTranslator::translate(const char* /*context*/, const char* sourceText,
                                  const char* /*disambiguation*/, int /*n*/) const
{
    if (!sourceText)
        return QString();
    const QString text = QString::fromUtf8(sourceText);
    const QHash<QString, QString>& table = englishTranslations();
    if (!table.isEmpty()) {
        const auto hit = table.constFind(text);
        if (hit != table.constEnd())
            return *hit;
    }
    return translatedByRules(text);
}
