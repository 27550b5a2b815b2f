// Every text the code passes to a translation call has its English.
//
// Qt's own extractor, lupdate, reads the source tree into a temporary
// catalogue; each text it finds must be a key of the built-in table or one of
// the few texts deliberately left to the word rules below.

#include "app/localization.h"
#include "app/localization_p.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest/QtTest>

#include <map>

using namespace corvala::test;

namespace {

// Texts with no English row: they read the same in both languages and no word
// rule touches them (the test checks both). Only texts that are names,
// formats or punctuation belong here; a sentence gets its row.
const char* const sameInEnglish[] = {
    "%1: %2",             // a file name and its error
    "?",                  // the help menu of the photo viewer
    "%1%2 — Corvista+",   // a file name, its changed mark and the program
    "Corvala+",           // the program's name
};

QString lupdateProgram()
{
    const QString bundled = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    const QString debian = QStringLiteral("/usr/lib/qt6/bin/lupdate");
    return QFileInfo(debian).isExecutable() ? debian : QString();
}

// The folders of the program's code: each top-level folder of the source tree
// with its own CMakeLists.txt, except the tests and the benchmarks.
QStringList codeFolders(const QString& root)
{
    QStringList folders;
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : entries) {
        if (name == QLatin1String("tests") || name == QLatin1String("bench"))
            continue;
        if (QFileInfo::exists(root + u'/' + name + QStringLiteral("/CMakeLists.txt")))
            folders.append(root + u'/' + name);
    }
    return folders;
}

struct Extracted
{
    // Source text -> "file:line" of its first use.
    std::map<QString, QString> texts;
    QString lupdateOutput;
};

// Reads the <message> entries of a .ts catalogue.
void readCatalogue(const QString& path, Extracted& extracted)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QXmlStreamReader xml(&file);
    QString location;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("message")) {
            location.clear();
        } else if (xml.name() == QLatin1String("location")) {
            const auto attributes = xml.attributes();
            if (location.isEmpty()) {
                location = QFileInfo(attributes.value(QLatin1String("filename")).toString()).fileName() + u':'
                           + attributes.value(QLatin1String("line")).toString();
            }
        } else if (xml.name() == QLatin1String("source")) {
            const QString text = xml.readElementText();
            extracted.texts.emplace(text, location);
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
}

QString shown(const QString& text)
{
    QString line = text;
    line.replace(u'\n', QStringLiteral("\\n"));
    return QStringLiteral("\"") + line + u'"';
}

} // namespace

class TestTranslationCoverage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        program = lupdateProgram();
        if (program.isEmpty())
            QSKIP("lupdate is not installed (Debian qt6-l10n-tools): the coverage of the English table is not checked");
        const QString root = QStringLiteral(CORVALA_SOURCE_DIR);
        const QStringList folders = codeFolders(root);
        QVERIFY2(folders.contains(root + QStringLiteral("/app")), qPrintable(folders.join(u' ')));

        QVERIFY(work.isValid());
        const QString catalogue = work.filePath(QStringLiteral("suite.ts"));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        // -I: the classes' headers, so that a member function defined in its
        // own source file finds its class and the class's context.
        lupdate.start(program, QStringList{QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                                           QStringLiteral("absolute"), QStringLiteral("-I"), root}
                                   + folders + QStringList{QStringLiteral("-ts"), catalogue});
        QVERIFY2(lupdate.waitForFinished(240000), qPrintable(lupdate.errorString()));
        extracted.lupdateOutput = QString::fromLocal8Bit(lupdate.readAll());
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 qPrintable(extracted.lupdateOutput));
        readCatalogue(catalogue, extracted);
    }

    // A call lupdate cannot place (tr() outside a class) is dropped from its
    // catalogue, so its text would escape the check below.
    void lupdateSeesEveryTranslationCall()
    {
        QStringList unseen;
        const QStringList lines = extracted.lupdateOutput.split(u'\n');
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("cannot be called without context")))
                unseen.append(line.trimmed());
        }
        QVERIFY2(unseen.isEmpty(), qPrintable(QStringLiteral("translation calls lupdate cannot read:\n")
                                              + unseen.join(u'\n')));
        // The catalogue holds the texts of every part of the suite, those
        // passed through the file-local helpers included.
        for (const char* text : {"Benvenuto in Corvala+", "Esegui documento", "Collega Google Drive…",
                                 "Converti formato", "Serie %1", "Il microfono si è interrotto.",
                                 "Il file non contiene un diagramma Ideaweb."}) {
            QVERIFY2(extracted.texts.count(QString::fromUtf8(text)), text);
        }
    }

    void everyTextHasItsEnglish()
    {
        const QHash<QString, QString>& table = englishTranslations();
        QSet<QString> leftAsWritten;
        for (const char* text : sameInEnglish)
            leftAsWritten.insert(QString::fromUtf8(text));

        QStringList missing;
        for (const auto& [text, location] : extracted.texts) {
            if (!table.contains(text) && !leftAsWritten.contains(text))
                missing.append(location + QStringLiteral(": ") + shown(text));
        }
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("%1 texts have no English row in app/translationtable.cpp:\n")
                                .arg(missing.size())
                            + missing.join(u'\n')));
    }

    // The texts left without a row are still in the code and really read the
    // same in English.
    void textsLeftAsWrittenStayAsWritten()
    {
        const CorvTranslator translator;
        for (const char* text : sameInEnglish) {
            const QString source = QString::fromUtf8(text);
            QVERIFY2(extracted.texts.count(source), qPrintable(shown(source) + QStringLiteral(" is no longer in the code")));
            QVERIFY2(!englishTranslations().contains(source), text);
            QCOMPARE(translator.translate("MainWindow", text), source);
        }
    }

private:
    QString program;
    QTemporaryDir work;
    Extracted extracted;
};

CORVALA_TEST_MAIN(TestTranslationCoverage)
#include "tst_translationcoverage.moc"
