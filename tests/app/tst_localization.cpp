/*
 * Checks how the interface language is chosen and how Italian source texts become English ones.
 * The language tests share one settings key, so every test starts from a cleared store, and a
 * child process stands in wherever the system locale decides. Translation works in two layers: the
 * whole text is looked up in a table, and word rules are applied only when that lookup misses. The
 * same expectations are run on the translator directly and on the application with the translator
 * installed. The last tests walk the table itself and hold each English text to the form of its
 * Italian key.
 */
#include "app/abouttext.h"
#include "app/localization.h"
#include "app/localization_p.h"
#include "tests/support/testenvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// Has to be the key that setSuiteLanguage() writes and suiteLanguage() reads: the tests use it to
// plant values directly and to look at what was stored.
const QString languageKey = QStringLiteral("ui/language");

// Keeps order and repeats, so comparing two results demands the same placeholders in the same
// sequence: "%1 | %2 %3" gives %1, %2, %3.
QStringList placeholders(const QString& text)
{
    QStringList found;
    // Static, so the pattern is built once although the function runs twice for every table row.
    // It takes a single digit: "%12" would be found as "%1".
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    return found;
}

// Positions of the "&" mnemonic markers ("&&" is a literal ampersand).
QList<int> mnemonicPositions(const QString& text)
{
    QList<int> positions;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        // Stepping over the second "&" keeps it from being taken for a marker of its own. In
        // "&&&Apri" the first two are skipped as a pair and only position 2 is recorded.
        if (i + 1 < text.size() && text.at(i + 1) == u'&')
            ++i;
        else
            positions.append(i);
    }
    return positions;
}

// Returns the whole closing run of marks, not just the last one: "Crop..." gives "...", and a text
// ending in "%1" gives an empty string. Since "…" and "..." are different results, a row cannot
// swap one kind of ellipsis for the other.
QString trailingPunctuation(const QString& text)
{
    static const QString marks = QStringLiteral(".…:?!");
    int start = text.size();
    while (start > 0 && marks.contains(text.at(start - 1)))
        --start;
    return text.mid(start);
}

// Digits, blanks and punctuation are ignored, but at least one letter is required, so "PNG 2"
// counts and "100%" or an empty text does not.
bool isAllCapitals(const QString& text)
{
    bool hasLetter = false;
    for (const QChar c : text) {
        if (c.isLower())
            return false;
        hasLetter = hasLetter || c.isLetter();
    }
    return hasLetter;
}

// Removes the translator again however the test function ends.
struct InstalledTranslator
{
    // The application keeps only a pointer to this object. The destructor body runs before members
    // are destroyed, so the translator is unregistered while it still exists.
    CorvTranslator translator;
    InstalledTranslator() { QCoreApplication::installTranslator(&translator); }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator); }
};

} // namespace

class TestLocalization : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row as well, so a language stored by one row cannot
    // decide the result of the next.
    void init() { clearSettings(); }

    void setSuiteLanguageStoresItOrEn_data();
    void setSuiteLanguageStoresItOrEn();
    void suiteLanguageFollowsSystemLocale_data();
    void suiteLanguageFollowsSystemLocale();

    void translate_data();
    void translate();
    void nullSourceGivesNull();
    void aboutTextIsTranslated();

    void rules_data();
    void rules();

    void tableHoldsEveryRow();
    void tableRowsKeepTheFormOfTheirKeys_data();
    void tableRowsKeepTheFormOfTheirKeys();
};

// Only the exact text "en" is stored as "en"; every other argument here ends up as "it". The match
// is case-sensitive and does not trim, as "EN" and "en " show.
void TestLocalization::setSuiteLanguageStoresItOrEn_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("stored");

    QTest::newRow("en") << "en" << "en";
    QTest::newRow("it") << "it" << "it";
    QTest::newRow("EN") << "EN" << "it";
    QTest::newRow("empty") << "" << "it";
    QTest::newRow("fr") << "fr" << "it";
    QTest::newRow("en with a blank") << "en " << "it";
}

void TestLocalization::setSuiteLanguageStoresItOrEn()
{
    QFETCH(QString, argument);
    QFETCH(QString, stored);

    // Success is expected for unknown languages too: they are mapped to "it", not rejected.
    QVERIFY(setSuiteLanguage(argument));
    // A new QSettings object sees the value at once, because objects for the same store share
    // their data within a process.
    QCOMPARE(QSettings().value(languageKey), QVariant(stored));
    // A stored "it" or "en" is the language whatever the system locale says.
    QCOMPARE(suiteLanguage(), stored);
}

void TestLocalization::suiteLanguageFollowsSystemLocale_data()
{
    // The system locale of a process is fixed by its environment when it
    // starts, so each case runs a small probe program under the locale
    // environment of the system it stands for. The probe shares this test's
    // isolated settings store.
    QTest::addColumn<QString>("systemLocale");
    // A QVariant column can hold no value, a text or a number, which a QString column could not
    // tell apart.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    // An invalid variant means that nothing is stored. The empty text further down is a valid
    // variant and is written to the store.
    const QVariant absent;
    QTest::newRow("absent, Italian system") << "it_IT.UTF-8" << absent << "it";
    // Only the language part of the locale matters: it_CH gives "it" just as it_IT does, and the
    // other locales in these rows give "en".
    QTest::newRow("absent, Swiss Italian system") << "it_CH.UTF-8" << absent << "it";
    QTest::newRow("absent, C system") << "C" << absent << "en";
    QTest::newRow("absent, German system") << "de_DE.UTF-8" << absent << "en";
    // An unrecognised stored value counts as absent, so the same "EN" yields "it" on an Italian
    // system and "en" on an English one. This differs from passing "EN" to setSuiteLanguage(),
    // which stores "it".
    QTest::newRow("EN, Italian system") << "it_IT.UTF-8" << QVariant("EN") << "it";
    QTest::newRow("EN, English system") << "en_GB.UTF-8" << QVariant("EN") << "en";
    QTest::newRow("english, Italian system") << "it_IT.UTF-8" << QVariant("english") << "it";
    QTest::newRow("english, French system") << "fr_FR.UTF-8" << QVariant("english") << "en";
    QTest::newRow("fr, Italian system") << "it_IT.UTF-8" << QVariant("fr") << "it";
    QTest::newRow("fr, C system") << "C" << QVariant("fr") << "en";
    QTest::newRow("empty, Italian system") << "it_IT.UTF-8" << QVariant("") << "it";
    QTest::newRow("a number, C system") << "C" << QVariant(1) << "en";
    // The last two rows set a recognised value against the opposite locale, and the stored value
    // wins.
    QTest::newRow("en, Italian system") << "it_IT.UTF-8" << QVariant("en") << "en";
    QTest::newRow("it, C system") << "C" << QVariant("it") << "it";
}

void TestLocalization::suiteLanguageFollowsSystemLocale()
{
    QFETCH(QString, systemLocale);
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);

    if (stored.isValid()) {
        // The value has to reach the store before the probe starts, since another process cannot
        // see what this one still holds in memory.
        QSettings settings;
        settings.setValue(languageKey, stored);
        settings.sync();
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other LC_ variables, but LANGUAGE is a separate preference list that
    // can outrank it. Left in place, the value of the machine running the test could replace the
    // row's locale.
    for (const char* variable : {"LANGUAGE", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("LC_ALL"), systemLocale);
    environment.insert(QStringLiteral("LANG"), systemLocale);

    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(helperProgramDir() + QStringLiteral("/corvala_language_probe"), {});
    // False means a timeout after 30 seconds or a program that could not be started; the error
    // string tells which.
    QVERIFY2(probe.waitForFinished(30000), qPrintable(probe.errorString()));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);

    // The probe prints the language, a blank and the locale it saw. The second field is used only
    // in the failure message and is trimmed there, as it may carry the line end.
    const QStringList output = QString::fromUtf8(probe.readAllStandardOutput()).split(u' ');
    QCOMPARE(output.size(), 2);
    QVERIFY2(output.at(0) == expected,
             qPrintable(QStringLiteral("got \"%1\" with the system locale %2")
                            .arg(output.at(0), output.at(1).trimmed())));

    // Reading never writes the fallback back.
    QSettings settings;
    // A row without a stored value must still have none, and an unrecognised one such as "EN" must
    // still be there unchanged.
    QCOMPARE(settings.contains(languageKey), stored.isValid());
    // Compared as text because a settings file can return the number 1 as "1".
    if (stored.isValid())
        QCOMPARE(settings.value(languageKey).toString(), stored.toString());
}

void TestLocalization::translate_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    // Keys are whole texts: mnemonics, spacing, quotes and ellipses included.
    QTest::newRow("Annulla") << "Annulla" << "Cancel";
    // The marker belongs to the key, so one Italian word can have two meanings: "Annulla" is
    // "Cancel", while "&Annulla" is "&Undo".
    QTest::newRow("&Annulla") << "&Annulla" << "&Undo";
    QTest::newRow("&Taglia") << "&Taglia" << "Cu&t";
    QTest::newRow("table before rules") << "Salva tutto" << "Save All";
    QTest::newRow("duplicated key") << "Ritaglia..." << "Crop...";
    QTest::newRow("line feed and placeholder")
        << "Impossibile aprire l'immagine:\n%1" << "Unable to open image:\n%1";
    QTest::newRow("typographic quotes")
        << "Esiste già una macro chiamata “%1”. Sostituirla?"
        << "A macro named “%1” already exists. Replace it?";
    QTest::newRow("guillemets")
        << "Il file non contiene il BOM richiesto. Usa «Converti in %1» per aggiungerlo."
        << "The file does not contain the required BOM. Use ‘Convert to %1’ to add it.";
    QTest::newRow("tripled blanks")
        << "%1   |   %2 %3   |   Trascina le forme; Ctrl+rotella per lo zoom"
        << "%1   |   %2 %3   |   Drag shapes; Ctrl+wheel to zoom";
    QTest::newRow("doubled blanks")
        << "Registrazione in corso  ·  Stop per terminare" << "Recording · press Stop to finish";
    // With single blanks the key is not found and the rules take over. They know "Registrazione in
    // corso" and "per" but not "terminare", which gives the mixed text expected here.
    QTest::newRow("single blanks miss the table")
        << "Registrazione in corso · Stop per terminare" << "Recording in progress · Stop for terminare";
    QTest::newRow("ellipsis character")
        << "Autorizzazione Google Drive nel browser…" << "Authorizing Google Drive in the browser…";
    QTest::newRow("three dots miss the table")
        << "Autorizzazione Google Drive nel browser..." << "Autorizzazione Google Drive in the browser...";
    QTest::newRow("minus sign") << "Zoom −" << "Zoom −";
    QTest::newRow("case-sensitive lookup") << "annulla" << "annulla";

    // Texts missing from the table go through the word rules.
    QTest::newRow("rules between Italian words") << "Salva il testo" << "Save il text";
    // "Salva" has a rule, but here a letter follows it, so it is not a whole word. Digits and
    // underscores in the next rows block it in the same way, while brackets do not.
    QTest::newRow("no boundary after") << "Salvataggio" << "Salvataggio";
    QTest::newRow("lower case") << "salva" << "salva";
    QTest::newRow("digit after") << "Salva2" << "Salva2";
    QTest::newRow("underscore after") << "Salva_x" << "Salva_x";
    QTest::newRow("in brackets") << "(Salva)" << "(Save)";
    // The phrase has to be replaced as a unit: a rule for "disponibile" alone, applied first,
    // would leave "non" standing.
    QTest::newRow("phrase before its last word") << "Funzione non disponibile" << "Funzione unavailable";
    QTest::newRow("phrase with an accented word") << "Il servizio non è disponibile" << "Il servizio is unavailable";
    QTest::newRow("word and phrase") << "Registrazione in corso" << "Recording in progress";
    QTest::newRow("empty") << "" << "";
}

void TestLocalization::translate()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    // Kept in a variable because the calls below take a raw pointer, which is valid only as long
    // as this array lives.
    const QByteArray utf8 = source.toUtf8();

    CorvTranslator translator;
    QCOMPARE(translator.translate("MainWindow", utf8.constData()), expected);
    // Only the source text counts: context, disambiguation and count are ignored.
    QCOMPARE(translator.translate("WelcomeWindow", utf8.constData(), "menu", 3), expected);

    {
        // The enclosing block ends the installation, so the final check of the function runs
        // without a translator.
        InstalledTranslator installed;
        QCOMPARE(QCoreApplication::translate("SuiteWindow", utf8.constData()), expected);
        QCOMPARE(QObject::tr(utf8.constData()), expected);
    }
    // Without the translator every text is shown as written.
    QCOMPARE(QCoreApplication::translate("SuiteWindow", utf8.constData()), source);
}

// To Qt a null result means that this translator has nothing to offer. An unmatched text such as
// "Salvataggio" therefore comes back as itself, not as null.
void TestLocalization::nullSourceGivesNull()
{
    CorvTranslator translator;
    QVERIFY(translator.translate("MainWindow", nullptr).isNull());
    QVERIFY(!translator.translate("MainWindow", "Salvataggio").isNull());
}

void TestLocalization::aboutTextIsTranslated()
{
    // The text editor window passes editorAboutText; its English twin must
    // come from the table, not from the word rules.
    const QString english = CorvTranslator().translate("MainWindow", editorAboutText);
    // A key missing from the table would give an empty value here, so equality also proves that
    // the row exists.
    QCOMPARE(english, englishTranslations().value(QString::fromUtf8(editorAboutText)));
    QVERIFY(english.startsWith(QStringLiteral("Corvala+ 0.1.0\n")));
    QCOMPARE(english.count(u'\n'), 1);
}

// These rows go straight to the rule function, so no table entry can hide what the rules do.
void TestLocalization::rules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no rule matches") << "Benvenuti a bordo" << "Benvenuti a bordo";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("every occurrence") << "Apri, poi Apri" << "Open, poi Open";
    QTest::newRow("chained rules")
        << "Salva il documento corrente nella cartella" << "Save il document current nella folder";
    // "Tutti i file" and "non disponibile" are replaced as phrases, while "salvare" stays because
    // the rule for "Salva" needs that exact word and case.
    QTest::newRow("phrase before its words")
        << "Impossibile salvare: Tutti i file non disponibile"
        << "Unable to salvare: All Files unavailable";
    // "Nessun" is the beginning of "Nessuna"; without the boundary check the first word could
    // become "Noa".
    QTest::newRow("Nessuna and Nessun") << "Nessuna immagine, Nessun file" << "No image, No file";
    // "per" has a rule, so if "é" did not count as a letter this would turn into "forché". The
    // next row guards the other side, where "da" would become "from".
    QTest::newRow("accented letter is part of the word") << "perché" << "perché";
    QTest::newRow("accented letter before") << "èda" << "èda";
    QTest::newRow("digit before") << "2Salva" << "2Salva";
    QTest::newRow("punctuation around") << "[Apri]: «Salva»" << "[Open]: «Save»";
    // Matching is case-sensitive, so each spelling needs its own rule, as the next row shows with
    // "Documento" and "documento".
    QTest::newRow("all capitals untouched") << "DOCUMENTO" << "DOCUMENTO";
    QTest::newRow("both cases have a rule") << "Documento e documento" << "Document e document";
    QTest::newRow("prepositions") << "Seleziona da della" << "Select from of the";
    QTest::newRow("line feed is a boundary") << "Apri\nSalva" << "Open\nSave";
}

void TestLocalization::rules()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(translatedByRules(text), expected);
}

void TestLocalization::tableHoldsEveryRow()
{
    // Adding or removing a row means changing this number and the count of distinct keys below:
    // 554 rows with one repeated key leave 553.
    QCOMPARE(translationRowCount, 554);

    // Collects the English texts of each key in row order, so that the last entry is the one from
    // the last row.
    QHash<QString, QStringList> englishByKey;
    for (int i = 0; i < translationRowCount; ++i)
        englishByKey[QString::fromUtf16(translationRows[i].italian)]
            .append(QString::fromUtf16(translationRows[i].english));

    QCOMPARE(englishTranslations().size(), englishByKey.size());
    QCOMPARE(englishTranslations().size(), 553);
    for (auto it = englishByKey.cbegin(); it != englishByKey.cend(); ++it) {
        const QStringList& values = it.value();
        // One key may appear twice, and both of its rows must carry the same English text, so it
        // makes no difference to the user which one is kept.
        if (values.size() > 1) {
            QCOMPARE(it.key(), QStringLiteral("Ritaglia..."));
            QCOMPARE(values, QStringList({QStringLiteral("Crop..."), QStringLiteral("Crop...")}));
        }
        // The last row with a key is the one the table keeps.
        QCOMPARE(englishTranslations().value(it.key()), values.last());
    }
}

void TestLocalization::tableRowsKeepTheFormOfTheirKeys_data()
{
    QTest::addColumn<QString>("italian");
    QTest::addColumn<QString>("english");
    for (int i = 0; i < translationRowCount; ++i) {
        const QString italian = QString::fromUtf16(translationRows[i].italian);
        // The index keeps the names unique even for the repeated key. The replacement works on the
        // copy made by left(), so the text handed to the test keeps its line feeds.
        QTest::addRow("%d %s", i, qPrintable(italian.left(40).replace(u'\n', u'|')))
            << italian << QString::fromUtf16(translationRows[i].english);
    }
}

void TestLocalization::tableRowsKeepTheFormOfTheirKeys()
{
    QFETCH(QString, italian);
    QFETCH(QString, english);

    // Keys must match the literals byte for byte: composed accents, no stray blanks.
    QCOMPARE(italian.normalized(QString::NormalizationForm_C), italian);
    QCOMPARE(italian.trimmed(), italian);

    QVERIFY(!english.trimmed().isEmpty());
    QCOMPARE(english.trimmed(), english);
    QCOMPARE(placeholders(english), placeholders(italian));
    QCOMPARE(english.count(u'\n'), italian.count(u'\n'));
    QCOMPARE(trailingPunctuation(english), trailingPunctuation(italian));
    // Works in one direction only: English capitals for an Italian text in mixed case are not
    // checked.
    if (isAllCapitals(italian))
        QVERIFY2(isAllCapitals(english), "all capitals stay all capitals");

    const QList<int> mnemonics = mnemonicPositions(english);
    // Only the number of markers must agree, since the letter may move: "&Taglia" has its marker
    // at 0 and "Cu&t" at 2.
    QCOMPARE(mnemonics.size(), mnemonicPositions(italian).size());
    for (int position : mnemonics) {
        // Rejects a marker at the very end or before a blank or a sign, where there is no key to
        // press.
        QVERIFY2(position + 1 < english.size() && english.at(position + 1).isLetterOrNumber(),
                 "a mnemonic marks a letter or digit");
    }
}

CORVALA_TEST_MAIN(TestLocalization)
#include "tst_localization.moc"
