// The photo viewer's edit commands: their dialogs, the image they leave in
// the window, the modified marker and restoring the original.
#include "photo/corvistawindow.h"
#include "photo/croplabel_p.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using photofixture::quadrantColours;

namespace {

void trigger(CorvistaWindow& w, const char* action)
{
    QAction* a = w.findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY2(a, action);
    a->trigger();
}

QSpinBox* spin(QWidget* dialog, const char* name)
{
    return dialog->findChild<QSpinBox*>(QString::fromLatin1(name));
}

// The text of the label its dialog's form puts beside `field`.
QString formLabel(QWidget* dialog, QWidget* field)
{
    const auto* form = dialog->findChild<QFormLayout*>();
    const auto* label = form && field ? qobject_cast<QLabel*>(form->labelForField(field)) : nullptr;
    return label ? label->text() : QString();
}

// Drags over the crop label from `from` to `to` with the left button.
void drag(CropLabel* label, const QPoint& from, const QPoint& to)
{
    QTest::mousePress(label, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), label->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    QTest::mouseRelease(label, Qt::LeftButton, {}, to);
}

} // namespace

class TestCorvistaEdits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Opens an image of four coloured quadrants (see photofixture::quadrants).
    QString openQuadrants(CorvistaWindow& w, const QSize& size = QSize(80, 60),
                          const QString& name = QStringLiteral("quadrants.png"))
    {
        const QString path = dir.filePath(name);
        if (!photofixture::quadrants(size).save(path) || !w.openFile(path))
            return QString();
        return path;
    }

    static QImage shownImage(CorvistaWindow& w)
    {
        auto* view = w.findChild<QGraphicsView*>(QStringLiteral("imageView"));
        const QList<QGraphicsItem*> items = view->scene()->items();
        auto* item = items.size() == 1 ? qgraphicsitem_cast<QGraphicsPixmapItem*>(items.first()) : nullptr;
        return item ? item->pixmap().toImage() : QImage();
    }

private slots:
    void init() { corvala::test::clearSettings(); }

    // Without an image no command asks anything or changes anything.
    void nothingWithoutAnImage()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        DialogAnswerer answerer;
        for (const char* action : {"imageRotateLeftAction", "imageRotateRightAction", "imageFlipHorizontalAction",
                                   "imageFlipVerticalAction", "imageCropAction", "imageResizeAction",
                                   "imageAdjustAction", "imageSepiaAction", "imageAutoContrastAction",
                                   "imageRestoreAction", "imageToolCrop", "imageToolAdjust"})
            trigger(w, action);
        QCoreApplication::processEvents();
        QCOMPARE(answerer.count(), 0);
        QVERIFY(t.currentImage().isNull());
        QVERIFY(!t.modified());
        QCOMPARE(w.windowTitle(), QStringLiteral("Corvista+"));
    }

    void turnsAndMirrors_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("quadrants"); // top-left, top-right, bottom-left, bottom-right
        QTest::newRow("rotate right") << "imageRotateRightAction" << QSize(60, 80) << QByteArray("brwg");
        QTest::newRow("rotate left") << "imageRotateLeftAction" << QSize(60, 80) << QByteArray("gwrb");
        QTest::newRow("tool rotate right") << "imageToolRotateRight" << QSize(60, 80) << QByteArray("brwg");
        QTest::newRow("tool rotate left") << "imageToolRotateLeft" << QSize(60, 80) << QByteArray("gwrb");
        QTest::newRow("mirror horizontally") << "imageFlipHorizontalAction" << QSize(80, 60) << QByteArray("grwb");
        QTest::newRow("mirror vertically") << "imageFlipVerticalAction" << QSize(80, 60) << QByteArray("bwrg");
    }

    // Each edit shows its result, marks the title and can be undone whole
    // by restoring the original.
    void turnsAndMirrors()
    {
        QFETCH(QString, action);
        QFETCH(QSize, size);
        QFETCH(QByteArray, quadrants);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w).isEmpty());
        QCOMPARE(quadrantColours(t.currentImage()), QByteArray("rgbw"));

        trigger(w, qPrintable(action));
        QCOMPARE(t.currentImage().size(), size);
        QCOMPARE(quadrantColours(t.currentImage()), quadrants);
        QCOMPARE(quadrantColours(shownImage(w)), quadrants);
        QVERIFY(t.modified());
        QCOMPARE(w.windowTitle(), QStringLiteral("quadrants.png * — Corvista+"));

        trigger(w, "imageRestoreAction");
        QCOMPARE(quadrantColours(t.currentImage()), QByteArray("rgbw"));
        QCOMPARE(t.currentImage().size(), QSize(80, 60));
        QVERIFY(!t.modified());
        QCOMPARE(w.windowTitle(), QStringLiteral("quadrants.png — Corvista+"));
    }

    // Restoring after a save gives back what was saved, not what was first
    // opened.
    void restoreAfterSave()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w, QSize(80, 60), QStringLiteral("saved.png")).isEmpty());
        trigger(w, "imageRotateRightAction");
        QVERIFY(t.save(false));
        trigger(w, "imageFlipVerticalAction");
        QVERIFY(t.modified());
        trigger(w, "imageRestoreAction");
        QVERIFY(!t.modified());
        QCOMPARE(t.currentImage().size(), QSize(60, 80));
        QCOMPARE(quadrantColours(t.currentImage()), QByteArray("brwg"));
    }

    // The effect is the action's own, whatever its text says: a translated
    // or changed label never picks another effect.
    void effectsByValue()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w).isEmpty());
        auto* negative = w.findChild<QAction*>(QStringLiteral("imageNegativeAction"));
        QVERIFY(negative);
        negative->setText(QStringLiteral("Contrasto automatico"));
        negative->trigger();
        QCOMPARE(t.currentImage().format(), QImage::Format_ARGB32);
        QCOMPARE(t.currentImage().pixel(10, 10), qRgb(0, 255, 255)); // red became cyan
        QVERIFY(t.modified());

        // Blue became yellow, whose gray is 215: sepia 253, 219, 167, and
        // gray again (11 x 253 + 16 x 219 + 5 x 167) / 32 = 222.
        trigger(w, "imageSepiaAction");
        QCOMPARE(t.currentImage().pixel(70, 50), qRgb(0, 0, 0)); // white became black, and stays
        QCOMPARE(t.currentImage().pixel(10, 50), qRgb(253, 219, 167));
        trigger(w, "imageGrayscaleAction");
        QCOMPARE(t.currentImage().pixel(10, 50), qRgb(222, 222, 222));
    }

    // Automatic contrast of an image of one colour keeps its pixels but
    // still marks it edited.
    void autoContrastOfOneColour()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(photofixture::writeImage(dir.filePath(QStringLiteral("flat.png")), QSize(20, 10),
                                                    QColor(90, 140, 30))));
        trigger(w, "imageAutoContrastAction");
        QVERIFY(t.modified());
        QCOMPARE(t.currentImage().format(), QImage::Format_ARGB32);
        QCOMPARE(t.currentImage().pixel(5, 5), qRgb(90, 140, 30));
    }

    // "Luce e colore": the three values change the image on OK; Cancel
    // changes nothing; all three at 0 still make an edit.
    void lightAndColourDialog()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w).isEmpty());
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        trigger(w, "imageToolAdjust");
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Luce e colore"));
        QVERIFY(!t.modified());

        answerer.answerWith([](QWidget* dialog) {
            const struct
            {
                const char* name;
                const char* label;
            } fields[] = {{"imageAdjustBrightness", "Luminosità"},
                          {"imageAdjustContrast", "Contrasto"},
                          {"imageAdjustSaturation", "Saturazione"}};
            for (const auto& field : fields) {
                QSpinBox* box = spin(dialog, field.name);
                QVERIFY(box);
                QCOMPARE(formLabel(dialog, box), QString::fromUtf8(field.label));
                QCOMPARE(box->value(), 0);
                QCOMPARE(box->minimum(), -100);
                QCOMPARE(box->maximum(), 100);
            }
            spin(dialog, "imageAdjustSaturation")->setValue(-100);
            spin(dialog, "imageAdjustBrightness")->setValue(-100);
            static_cast<QDialog*>(dialog)->accept();
        });
        trigger(w, "imageAdjustAction");
        QVERIFY(t.modified());
        QCOMPARE(t.currentImage().pixel(70, 50), qRgb(0, 0, 0));

        trigger(w, "imageRestoreAction");
        answerer.answerWith([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
        trigger(w, "imageAdjustAction");
        QVERIFY(t.modified());
        QCOMPARE(t.currentImage().format(), QImage::Format_ARGB32);
        QCOMPARE(quadrantColours(t.currentImage()), QByteArray("rgbw"));
    }

    // Resize: the height follows the width while the proportions are kept;
    // a smaller height typed by hand then rules; unchecked, the image is
    // stretched. A result of gigabytes (the fields go up to 50000) is
    // refused with its size before it is made, and the image stays as it
    // was: making it froze the window for many seconds and could exhaust
    // the memory.
    void resizeDialog_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height"); // 0: leave what the width set
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("followingHeight");
        QTest::addColumn<QSize>("result");
        QTest::addColumn<QString>("refusal"); // the warning's size, when refused
        QTest::newRow("width only") << 200 << 0 << true << 150 << QSize(200, 150) << QString();
        QTest::newRow("smaller height typed") << 200 << 30 << true << 150 << QSize(40, 30) << QString();
        QTest::newRow("stretched") << 200 << 30 << false << 60 << QSize(200, 30) << QString();
        QTest::newRow("50000 wide, kept: 7.5 GB") << 50000 << 0 << true << 37500 << QSize(80, 60)
                                                  << QStringLiteral("50000 × 37500");
        QTest::newRow("50000 x 50000 stretched: 10 GB") << 50000 << 50000 << false << 60 << QSize(80, 60)
                                                        << QStringLiteral("50000 × 50000");
    }

    void resizeDialog()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, keep);
        QFETCH(int, followingHeight);
        QFETCH(QSize, result);
        QFETCH(QString, refusal);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w).isEmpty());
        DialogAnswerer answerer;
        answerer.answerWith([=](QWidget* dialog) {
            QSpinBox* widthBox = spin(dialog, "imageResizeWidth");
            QSpinBox* heightBox = spin(dialog, "imageResizeHeight");
            auto* keepBox = dialog->findChild<QCheckBox*>(QStringLiteral("imageResizeKeep"));
            QVERIFY(widthBox && heightBox && keepBox);
            QCOMPARE(formLabel(dialog, widthBox), QStringLiteral("Larghezza (px)"));
            QCOMPARE(formLabel(dialog, heightBox), QStringLiteral("Altezza (px)"));
            QCOMPARE(keepBox->text(), QStringLiteral("Mantieni proporzioni"));
            QCOMPARE(widthBox->value(), 80);
            QCOMPARE(heightBox->value(), 60);
            QCOMPARE(widthBox->maximum(), 50000);
            QVERIFY(keepBox->isChecked());
            keepBox->setChecked(keep);
            widthBox->setValue(width);
            QCOMPARE(heightBox->value(), followingHeight);
            if (height > 0)
                heightBox->setValue(height);
            QCOMPARE(widthBox->value(), width); // the height never moves the width
            static_cast<QDialog*>(dialog)->accept();
        });
        QElapsedTimer clock;
        clock.start();
        trigger(w, "imageResizeAction");
        QVERIFY2(clock.elapsed() < 10000, "the refused image was made after all");
        QCOMPARE(answerer.count(), refusal.isEmpty() ? 1 : 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Ridimensiona immagine"));
        QCOMPARE(t.currentImage().size(), result);
        QCOMPARE(t.modified(), refusal.isEmpty());
        if (!refusal.isEmpty()) {
            QCOMPARE(answerer.last().icon, QMessageBox::Warning);
            QVERIFY2(answerer.last().text.contains(refusal), qPrintable(answerer.last().text));
            QCOMPARE(quadrantColours(shownImage(w)), QByteArray("rgbw"));
            QCOMPARE(w.windowTitle(), QStringLiteral("quadrants.png — Corvista+"));
        }
    }

    // Crop: the dialog shows the image fitted into 900 x 650; a drag keeps
    // its area; a click, or a drag that maps to no pixel of a small image,
    // keeps the whole image unmarked.
    void cropDialog_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QSize>("result"); // empty: no crop
        // (QTest takes the point 0, 0 for the widget's centre.)
        QTest::newRow("reduced view") << QSize(1800, 1200) << QSize(900, 600) << QPoint(2, 2) << QPoint(451, 301)
                                      << QSize(900, 600);
        QTest::newRow("drag up and left") << QSize(1800, 1200) << QSize(900, 600) << QPoint(451, 301) << QPoint(2, 2)
                                          << QSize(900, 600);
        QTest::newRow("past the edge") << QSize(1800, 1200) << QSize(900, 600) << QPoint(450, 300)
                                       << QPoint(2000, 2000) << QSize(900, 600);
        QTest::newRow("a click") << QSize(1800, 1200) << QSize(900, 600) << QPoint(40, 40) << QPoint(40, 40) << QSize();
        QTest::newRow("tiny image, tiny drag") << QSize(10, 10) << QSize(650, 650) << QPoint(2, 2) << QPoint(3, 3)
                                               << QSize();
    }

    void cropDialog()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, shown);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QSize, result);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w, image, QStringLiteral("crop.png")).isEmpty());
        DialogAnswerer answerer;
        answerer.answerWith([=](QWidget* dialog) {
            auto* label = dialog->findChild<CropLabel*>(QStringLiteral("imageCropLabel"));
            QVERIFY(label);
            QCOMPARE(label->size(), shown);
            QCOMPARE(label->pixmap().size(), shown);
            QCOMPARE(label->cursor().shape(), Qt::CrossCursor);
            QVERIFY(dialog->findChild<QScrollArea*>());
            QStringList texts;
            for (QLabel* text : dialog->findChildren<QLabel*>())
                texts.append(text->text());
            QVERIFY(texts.contains(QStringLiteral("Trascina sull'immagine per scegliere l'area da conservare.")));
            drag(label, from, to);
            static_cast<QDialog*>(dialog)->accept();
        });
        trigger(w, "imageToolCrop");
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Ritaglia immagine"));
        if (result.isEmpty()) {
            QCOMPARE(t.currentImage().size(), image);
            QVERIFY(!t.modified());
        } else {
            QCOMPARE(t.currentImage().size(), result);
            QVERIFY(t.modified());
        }
    }

    // The crop keeps the quadrant it was dragged over.
    void cropKeepsTheDraggedArea()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w, QSize(400, 200)).isEmpty()); // shown at 900 x 450
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) {
            auto* label = dialog->findChild<CropLabel*>(QStringLiteral("imageCropLabel"));
            drag(label, QPoint(450, 225), QPoint(899, 449)); // the bottom-right quadrant
            static_cast<QDialog*>(dialog)->accept();
        });
        trigger(w, "imageCropAction");
        QCOMPARE(t.currentImage().size(), QSize(200, 100));
        QCOMPARE(quadrantColours(t.currentImage()), QByteArray("wwww"));
        answerer.answerWith([](QWidget* dialog) {
            auto* label = dialog->findChild<CropLabel*>(QStringLiteral("imageCropLabel"));
            drag(label, QPoint(10, 10), QPoint(300, 300));
            static_cast<QDialog*>(dialog)->reject();
        });
        trigger(w, "imageCropAction"); // cancelled: unchanged
        QCOMPARE(t.currentImage().size(), QSize(200, 100));
    }

    // An edit that gives no image (no memory for it) keeps the image shown,
    // unmarked, and says why in the status bar.
    void failedEditKeepsTheImage()
    {
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(!openQuadrants(w).isEmpty());
        t.applyEdit(QImage());
        QCOMPARE(t.currentImage().size(), QSize(80, 60));
        QCOMPARE(quadrantColours(shownImage(w)), QByteArray("rgbw"));
        QVERIFY(!t.modified());
        QVERIFY(!w.statusBar()->currentMessage().isEmpty());
    }
};

CORVALA_TEST_MAIN(TestCorvistaEdits)
#include "tst_corvista_edits.moc"
