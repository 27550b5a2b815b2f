/*
 * Checks a fixed-size overlay panel for dictation through its state changes, level handling, bar
 * animation and painted pixels. Every test function and data row gets a fresh overlay inside a
 * shown parent, built in init() and destroyed in cleanup(). Level tests read the target and
 * displayed bar lists directly. Painting tests render the widget to an image, then sample pixels
 * at fixed coordinates and search regions for bright text. The strings requested during painting
 * are captured by a translator installed only around the render.
 */
#include "audio/dictationoverlay.h"
#include "tests/support/testenvironment.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTranslator>

#include <cmath>
#include <limits>

using namespace corvala::test;

namespace {

// Notes every text the overlay asks to translate, and translates nothing.
class NotingTranslator : public QTranslator
{
public:
    mutable QStringList asked;
    // A QTranslator with nothing loaded counts as empty, and installTranslator() returns false for
    // an empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QByteArray(context) == "DictationOverlay")
            asked.append(QString::fromUtf8(sourceText));
        // A null string makes Qt fall back to the source text, so the overlay still paints real
        // words and the pixel checks have something to find.
        return {};
    }
};

// Compares channel by channel, alpha included. The default tolerance of 3 absorbs rounding from
// blending and alpha conversion, which an exact QColor comparison would not.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

QString describe(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Pixels in `area` brighter than the panel's text threshold, as a bounding box.
QRect brightPixels(const QImage& image, const QRect& area)
{
    // Starts as a null rectangle and grows by one pixel at a time, so isNull() on the result means
    // no text was found. The panel colour has a lightness of (53 + 14) / 2, about 33, far below
    // 150. QRect's bottom() and right() are inclusive, hence <= in both loops.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).lightness() > 150)
                box |= QRect(x, y, 1, 1);
    return box;
}

const QColor panel(14, 29, 53, 239);
const QColor listeningDot(QStringLiteral("#77e4d1"));
const QColor otherDot(QStringLiteral("#789abf"));

// Hue runs linearly over the 24 bars: 0.57 for bar 0, about 0.68 for bar 12 and 0.78 for bar 23.
QColor barColour(int i)
{
    return QColor::fromHsvF(float(0.57 + 0.21 * i / 23.0), 0.72f, 0.98f, 1.0f);
}

} // namespace

class TestDictationOverlay : public QObject
{
    Q_OBJECT

private:
    QWidget* parent = nullptr;
    DictationOverlay* overlay = nullptr;

    // Renders the overlay even while it is hidden, which the idle row needs. Converting to ARGB32
    // gives the comparisons one pixel format with readable alpha. The PNG is only for looking at;
    // a failed save does not fail the test.
    QImage grab(const QString& name)
    {
        const QImage image = overlay->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/overlay-grabs");
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

private Q_SLOTS:
    void init()
    {
        parent = new QWidget;
        parent->resize(700, 300);
        overlay = new DictationOverlay(parent);
        // Showing the parent also reveals children that were not explicitly hidden, so doing it
        // after the overlay exists lets setUp() prove that the overlay hides itself. A visible
        // parent is also needed for isVisible() to become true in states().
        parent->show();
    }
    void cleanup()
    {
        // The overlay is a child of this widget and is deleted with it, so it must not be deleted
        // separately.
        delete parent;
        parent = nullptr;
        overlay = nullptr;
    }

    // An ordinary test of the initial state, not a Qt Test hook; the hook that runs before each
    // test is init().
    void setUp()
    {
        QCOMPARE(overlay->objectName(), QStringLiteral("dictationOverlay"));
        QCOMPARE(overlay->size(), QSize(492, 126));
        QCOMPARE(overlay->minimumSize(), QSize(492, 126));
        QCOMPARE(overlay->maximumSize(), QSize(492, 126));
        QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!overlay->isWindow());
        QVERIFY(overlay->isHidden());
        QVERIFY(!overlay->recordingMode);
        QCOMPARE(overlay->currentState(), DictationController::Idle);
        QCOMPARE(overlay->targetBarLevels(), QList<float>(24, 0.0f));
        QCOMPARE(overlay->displayedBarLevels(), QList<float>(24, 0.0f));
        QVERIFY(!overlay->isAnimating());
    }

    void states()
    {
        // Created after the overlay, so it is last among the parent's children and on top until
        // the overlay raises itself.
        auto* sibling = new QWidget(parent);
        sibling->show();
        overlay->setTranscript(QStringLiteral("testo precedente"));

        overlay->setState(DictationController::Listening);
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->isAnimating());
        QCOMPARE(parent->children().last(), overlay);   // raised above the sibling
        QCOMPARE(overlay->currentTranscript(), QStringLiteral("testo precedente"));

        overlay->setState(DictationController::Idle);
        QVERIFY(overlay->isHidden());
        QVERIFY(!overlay->isAnimating());
        QCOMPARE(overlay->currentTranscript(), QStringLiteral("testo precedente"));

        overlay->setState(DictationController::Starting);   // a new dictation
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->isAnimating());
        // Starting clears the transcript, while the earlier moves to Listening and back to Idle
        // kept it.
        QCOMPARE(overlay->currentTranscript(), QString());

        overlay->setTranscript(QStringLiteral("nuovo"));
        overlay->setState(DictationController::Transcribing);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->currentTranscript(), QStringLiteral("nuovo"));
    }

    void setLevels_data()
    {
        QTest::addColumn<QList<float>>("levels");
        QTest::addColumn<QList<float>>("expected");
        const float nan = std::numeric_limits<float>::quiet_NaN();

        // The values 0.01 to 0.30 are all different and in range, so taking the wrong 24 or
        // reordering them would show.
        QList<float> thirty;
        for (int i = 0; i < 30; ++i)
            thirty.append(0.01f * float(i + 1));
        QTest::newRow("30 values: the first 24") << thirty << thirty.mid(0, 24);

        QList<float> ten(10, 0.3f);
        QList<float> tenExpected(ten);
        tenExpected.append(QList<float>(14, 0.9f));   // the rest keep the earlier targets
        QTest::newRow("10 values: only the first 10") << ten << tenExpected;

        QList<float> odd(24, 0.5f);
        odd[0] = -0.25f;
        odd[1] = nan;
        odd[2] = 1.5f;
        odd[3] = std::numeric_limits<float>::infinity();
        odd[4] = -std::numeric_limits<float>::infinity();
        odd[5] = 0.0f;
        odd[6] = 1.0f;
        QList<float> oddExpected(24, 0.5f);
        oddExpected[0] = 0.0f;
        oddExpected[1] = 0.0f;
        oddExpected[2] = 1.0f;
        oddExpected[3] = 1.0f;
        oddExpected[4] = 0.0f;
        oddExpected[5] = 0.0f;
        oddExpected[6] = 1.0f;
        QTest::newRow("clamped to [0, 1], NaN as 0") << odd << oddExpected;
    }
    void setLevels()
    {
        QFETCH(QList<float>, levels);
        QFETCH(QList<float>, expected);
        // Fills every target with 0.9 first, so a short list reveals which bars it leaves alone:
        // ten values of 0.3 must give ten times 0.3, then fourteen times 0.9.
        overlay->setLevels(QList<float>(24, 0.9f));
        overlay->setLevels(levels);
        QCOMPARE(overlay->targetBarLevels(), expected);
        QCOMPARE(overlay->displayedBarLevels(), QList<float>(24, 0.0f));   // only the animation moves bars
    }

    void animation()
    {
        // Targets are full from the start, so bars staying at zero during Starting come from the
        // state and not from missing levels. The steps are called by hand without running the
        // event loop, which keeps their number exact.
        overlay->setLevels(QList<float>(24, 1.0f));
        overlay->setState(DictationController::Starting);
        overlay->advanceAnimation();
        QCOMPARE(overlay->displayedBarLevels(), QList<float>(24, 0.0f));   // only Listening shows levels

        overlay->setState(DictationController::Listening);
        overlay->advanceAnimation();
        QVERIFY(qAbs(overlay->displayedBarLevels()[7] - 0.42f) < 1e-6f);     // rising: 42 %
        overlay->advanceAnimation();
        // Each step covers 42 % of the remaining distance to the target: 0 becomes 0.42, then 0.42
        // + 0.58 * 0.42 = 0.6636.
        const float risen = 0.42f + 0.58f * 0.42f;
        QVERIFY(qAbs(overlay->displayedBarLevels()[7] - risen) < 1e-6f);

        // No new levels are sent, yet the bars now head for zero, each step keeping 82 %: 0.6636
        // becomes about 0.544, then about 0.446.
        overlay->setState(DictationController::Transcribing);
        overlay->advanceAnimation();
        QVERIFY(qAbs(overlay->displayedBarLevels()[7] - risen * 0.82f) < 1e-6f);   // sinking: 18 %
        overlay->advanceAnimation();
        QVERIFY(qAbs(overlay->displayedBarLevels()[23] - risen * 0.82f * 0.82f) < 1e-6f);

        // The timer drives the same step by itself.
        overlay->setState(DictationController::Listening);
        // The earlier targets of 1 apply again without another setLevels(). From about 0.446 a
        // single step adds 0.42 * 0.554, about 0.23, so one timer tick is enough to pass the 0.2
        // margin.
        const float before = overlay->displayedBarLevels()[0];
        QTRY_VERIFY_WITH_TIMEOUT(overlay->displayedBarLevels()[0] > before + 0.2f, 10000);
    }

    void painting_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("texts");   // asked of the translator, in order

        QTest::newRow("idle") << int(DictationController::Idle) << false << QString() << QStringList();
        QTest::newRow("starting") << int(DictationController::Starting) << false << QString()
                                  << QStringList{"Attendo il microfono...", "Parla nel microfono"};
        // With a transcript present the second line shows it untranslated, so only the state line
        // is requested. The recording row also has a transcript, but expects a fixed text in its
        // place.
        QTest::newRow("listening") << int(DictationController::Listening) << false << QStringLiteral("ciao a tutti")
                                   << QStringList{"In ascolto  ·  F12 per terminare"};
        QTest::newRow("recording") << int(DictationController::Listening) << true << QStringLiteral("ignorato")
                                   << QStringList{"Registrazione in corso  ·  Stop per terminare",
                                                  "Audio salvato nel documento"};
        QTest::newRow("transcribing") << int(DictationController::Transcribing) << false << QString()
                                      << QStringList{"Trascrizione in corso...", "Parla nel microfono"};
    }
    void painting()
    {
        QFETCH(int, state);
        QFETCH(bool, recording);
        QFETCH(QString, transcript);
        QFETCH(QStringList, texts);

        overlay->recordingMode = recording;
        // The state is set before the transcript because entering Starting would clear it.
        overlay->setState(DictationController::State(state));
        overlay->setTranscript(transcript);
        if (state == DictationController::Listening) {
            QList<float> levels(24, 0.0f);
            levels[0] = 1.0f;
            levels[23] = 1.0f;
            overlay->setLevels(levels);
            // After 30 steps the remaining distance is 0.58 to the power 30, below one millionth,
            // so bars 0 and 23 are practically full while the others stay empty.
            for (int i = 0; i < 30; ++i)
                overlay->advanceAnimation();
        }

        NotingTranslator translator;
        QCoreApplication::installTranslator(&translator);
        const QImage image = grab(QString::fromLatin1(QTest::currentDataTag()));
        // Removed before the comparison, because a failing QCOMPARE returns from the function at
        // once. The comparison is strict: a text requested twice or in another order fails.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(translator.asked, texts);

        // Image size is in device pixels, so this also confirms that the coordinates sampled below
        // match widget coordinates.
        QCOMPARE(image.size(), QSize(492, 126));
        // Rounded panel: transparent corners, the panel colour inside.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(491, 125).alpha(), 0);
        QVERIFY2(near(image.pixelColor(300, 85), panel), qPrintable(describe(image.pixelColor(300, 85))));
        // The wide tolerance accepts a blended border pixel but still rejects the bare panel,
        // whose blue of 53 is 132 away from 185.
        QVERIFY2(near(image.pixelColor(246, 1), QColor(QStringLiteral("#668fb9")), 120),
                 qPrintable(describe(image.pixelColor(246, 1))));
        // The dot, coloured by state.
        const QColor dot = image.pixelColor(24, 25);
        QVERIFY2(near(dot, state == DictationController::Listening ? listeningDot : otherDot), qPrintable(describe(dot)));

        // The region starts at x = 39 to leave out the dot, since both dot colours are lighter
        // than the text threshold and would count as text.
        const QRect stateLine = brightPixels(image, QRect(39, 11, 492 - 54, 28));
        const QRect secondLine = brightPixels(image, QRect(22, 38, 492 - 44, 26));
        if (state == DictationController::Idle) {
            QVERIFY(stateLine.isNull());
            QVERIFY(secondLine.isNull());
            QVERIFY(near(image.pixelColor(27, 108), panel));   // no bars
            return;
        }
        QVERIFY(!stateLine.isNull());
        QVERIFY(stateLine.left() < 45);
        QVERIFY(!secondLine.isNull());
        QVERIFY(secondLine.left() < 28);

        // Bars stand on y = 111: 5 pixels when empty, up to 43 when full.
        QVERIFY2(near(image.pixelColor(27, 108), barColour(0), 4), qPrintable(describe(image.pixelColor(27, 108))));
        // Bars are 19.1 pixels apart from x = 22, and 5.5 more lands inside one: bar 12 is sampled
        // at x = 256. It is empty in every row, so y = 108 shows the bar and y = 100 the panel.
        QVERIFY(near(image.pixelColor(int(22 + 19.1 * 12 + 5.5), 108), barColour(12), 4));
        QVERIFY(near(image.pixelColor(int(22 + 19.1 * 12 + 5.5), 100), panel));
        QVERIFY(near(image.pixelColor(27, 113), panel));
        const bool full = state == DictationController::Listening;
        // A full bar reaches up to y = 111 - 43 = 68, so y = 75 has the bar colour only when full.
        // Comparing with the flag also proves that the bars are not full in Starting and
        // Transcribing.
        QCOMPARE(near(image.pixelColor(27, 75), barColour(0), 4), full);
        QCOMPARE(near(image.pixelColor(int(22 + 19.1 * 23 + 5.5), 75), barColour(23), 4), full);
    }

    void longTranscriptShowsItsEnd()
    {
        overlay->setState(DictationController::Listening);
        QString text;
        for (int i = 0; i < 40; ++i)
            text += QStringLiteral("parola%1 ").arg(i);
        overlay->setTranscript(text + QStringLiteral("FINE"));
        const QImage image = grab(QStringLiteral("long-transcript"));
        // Scans the full width so that text running past the right limit of 22 + 444 = 466 would
        // be caught.
        const QRect line = brightPixels(image, QRect(0, 38, 492, 26));
        QVERIFY(!line.isNull());
        QVERIFY2(line.right() <= 22 + 492 - 48, qPrintable(QString::number(line.right())));
        QVERIFY(line.right() > 22 + 492 - 48 - 40);   // filled up to the limit


        // The end stays visible: a different last word changes the picture,
        // a different first word does not.
        overlay->setTranscript(text + QStringLiteral("ALTRO"));
        QVERIFY(grab(QStringLiteral("long-transcript-end")) != image);
        // Swaps the first word, "parola0", for another and keeps the rest. No levels were set, so
        // the bars stay flat and only the text could change the image.
        overlay->setTranscript(QStringLiteral("diverso ") + text.mid(text.indexOf(QLatin1Char(' ')) + 1)
                               + QStringLiteral("FINE"));
        QCOMPARE(grab(QStringLiteral("long-transcript-start")), image);
    }
};

// The test class is declared in a .cpp with Q_OBJECT, so the moc output has to be included after
// it.
CORVALA_TEST_MAIN(TestDictationOverlay)
#include "tst_dictationoverlay.moc"
