// The photo viewer's frame, zoom, saving, the unsaved-changes question,
// closing and drops.
#include "app/recentfiles.h"
#include "photo/corvistawindow.h"
#include "tests/photo/corvistawindowtester.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenvironment.h"

#include <QAction>
#include <QClipboard>
#include <QColorDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest/QtTest>

using corvala::test::DialogAnswerer;
using photofixture::readAll;
using photofixture::writeImage;

// Drives a CorvistaWindow the way a user would, by triggering named actions and by sending wheel
// and drag events, and checks the result in the widgets, on disk and through CorvistaWindowTester.
// Most commands that may raise a dialog need a DialogAnswerer made beforehand. It is scripted with
// answer() or answerWith(), and count() and last() then tell which boxes appeared. Slots ending in
// _data supply the rows for the slot of the same stem. Each test builds its own window, with its
// files in a QTemporaryDir, so no test relies on another having run.
class TestCorvistaWindow : public QObject
{
    Q_OBJECT

private:
    // Finds the label by object name, so renaming the widget breaks the zoom tests. The text is a
    // whole percentage: a factor of 0.3333 reads "33%".
    QString zoomText(CorvistaWindow& w) { return w.findChild<QLabel*>(QStringLiteral("imageZoom"))->text(); }
    QGraphicsView* view(CorvistaWindow& w) { return w.findChild<QGraphicsView*>(QStringLiteral("imageView")); }

    // Sends the event to the viewport, since that is the widget of a scroll area that receives
    // wheel input. sendEvent() returns only after delivery, so callers can read the new zoom
    // factor on the next line.
    void wheel(CorvistaWindow& w, int deltaY)
    {
        QGraphicsView* v = view(w);
        // The pixel delta is left null and only the angle delta is set, as with an ordinary mouse
        // wheel, where one notch is 120.
        QWheelEvent event(QPointF(10, 10), v->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, deltaY),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v->viewport(), &event);
    }

    // Looks the action up by object name, not by its visible text, so translations can change
    // freely. An action that opens a modal dialog does not return from here until the dialog is
    // closed, hence the need for an answerer beforehand.
    void trigger(CorvistaWindow& w, const char* action)
    {
        QAction* a = w.findChild<QAction*>(QString::fromLatin1(action));
        // A missing action is reported by its name. The macro returns from this helper alone; the
        // calling test runs on to its next check.
        QVERIFY2(a, action);
        a->trigger();
    }

    // Plays a whole drag: enter, drop, then the deferred handling. Both events must be accepted,
    // even for URLs the window goes on to ignore. A box about an unreadable file opens while the
    // event loop turns in here, so the answerer must exist before the call.
    void drop(CorvistaWindow& w, const QList<QUrl>& urls)
    {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &dropEvent);
        QVERIFY(dropEvent.isAccepted());
        // The drop is handled on the next turn of the event loop.
        QCoreApplication::processEvents();
        // The second pass gives anything queued during the first one its turn before the caller
        // looks at the window.
        QCoreApplication::processEvents();
        // The drag events do not own the mime data. It is released only after the event loop has
        // run, so it outlives the handling of the drop.
        delete mime;
    }

    // Opens a red 60 x 40 PNG and marks it edited (turned to 40 x 60, blue).
    QString openEdited(CorvistaWindow& w, const QTemporaryDir& dir, const QString& name = QStringLiteral("photo.png"))
    {
        const QString path = writeImage(dir.filePath(name), QSize(60, 40), Qt::red);
        // An empty string tells the caller that the set-up failed. QVERIFY cannot be used here
        // because it returns without a value, so every caller checks the result itself.
        if (path.isEmpty() || !w.openFile(path))
            return QString();
        QImage edited(40, 60, QImage::Format_RGB32);
        edited.fill(Qt::blue);
        // Only the picture in memory changes; the file stays 60 x 40. The size found on disk later
        // therefore tells whether a save took place: 40 x 60 means yes. The second argument sets
        // the modified state.
        CorvistaWindowTester(w).setImage(edited, true);
        return path;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so settings
    // stored by one row do not carry over to the next.
    void init() { corvala::test::clearSettings(); }

    // Pins the fixed layout of the window: where the docks sit, the style sheet, the order of the
    // toolbar and the single-key shortcuts. A deliberate change to any of these has to be repeated
    // here.
    void frame()
    {
        CorvistaWindow w;
        // Object names are plain Latin-1, but the titles are read as UTF-8 because "Proprietà" has
        // an accented letter.
        const struct
        {
            const char* name;
            const char* title;
            Qt::DockWidgetArea area;
        } docks[] = {
            {"imageFoldersDock", "Cartelle", Qt::LeftDockWidgetArea},
            {"imageFilmstripDock", "Pellicola", Qt::BottomDockWidgetArea},
            {"imagePropertiesDock", "Proprietà", Qt::RightDockWidgetArea},
            {"imageHistogramDock", "Istogramma", Qt::RightDockWidgetArea},
        };
        for (const auto& d : docks) {
            auto* dock = w.findChild<QDockWidget*>(QString::fromLatin1(d.name));
            QVERIFY2(dock, d.name);
            QCOMPARE(dock->windowTitle(), QString::fromUtf8(d.title));
            QCOMPARE(w.dockWidgetArea(dock), d.area);
        }
        auto* properties = w.findChild<QDockWidget*>(QStringLiteral("imagePropertiesDock"));
        auto* histogram = w.findChild<QDockWidget*>(QStringLiteral("imageHistogramDock"));
        // tabifiedDockWidgets() leaves out the dock it is asked about, so a list holding just the
        // histogram means that the two share one tab group.
        QCOMPARE(w.tabifiedDockWidgets(properties), QList<QDockWidget*>{histogram});
        // Visible regions are empty until the window is on screen, so the tab check below has to
        // wait for it to be exposed.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Tabified: only the raised one can be seen.
        QVERIFY(!properties->visibleRegion().isEmpty());
        QVERIFY(histogram->visibleRegion().isEmpty());

        auto* bar = w.findChild<QToolBar*>(QStringLiteral("corvistaToolbar"));
        QVERIFY(bar);
        QCOMPARE(bar->windowTitle(), QStringLiteral("Visualizzazione immagini"));
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(w.styleSheet(),
                 QStringLiteral("QMainWindow{background:#20242b} QToolBar{background:#f4f7fa;border-bottom:1px solid "
                                "#cad4df;spacing:3px} QDockWidget{font-weight:600} QListWidget{background:#252b33;"
                                "color:#e8edf3;border:0} QListWidget::item:selected{background:#356a9c} "
                                "QStatusBar{background:#edf3f8;color:#294158}"));
        // Separators are written as "|" so that one comparison covers the texts, their order and
        // the grouping.
        QStringList texts;
        for (QAction* a : bar->actions())
            texts.append(a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, QStringList({"Apri", "Salva", "Stampa", "|", "\u25C0", "\u25B6", "|", "Zoom +", "Zoom \u2212",
                                     "Adatta", "1:1", "|", "\u21B6", "\u21B7", "Ritaglia", "Regola", "|",
                                     "Presentazione", "Schermo intero"}));

        // The single-key commands take no modifier.
        const struct
        {
            const char* action;
            QKeySequence key;
        } keys[] = {
            {"imageFullScreenAction", QKeySequence(Qt::Key_F)},
            {"imageSlideshowAction", QKeySequence(Qt::Key_S)},
            {"imageRenameAction", QKeySequence(Qt::Key_F2)},
            {"imageNextAction", QKeySequence(Qt::Key_Right)},
            {"imagePreviousAction", QKeySequence(Qt::Key_Left)},
        };
        for (const auto& k : keys)
            QCOMPARE(w.findChild<QAction*>(QString::fromLatin1(k.action))->shortcut(), k.key);
    }

    // Every menu with its entries in order ("|" a separator, "[x]" the
    // sub-menu x) and the keys they carry.
    void menus_data()
    {
        // The entries and keys columns run in parallel: position n in one belongs to position n in
        // the other. Separators and sub-menus take up a place too, with an empty key. In the
        // "file" row, position 7 is "Rinomina..." and its key is F2.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<QKeySequence>>("keys");
        // An action without a shortcut returns an empty sequence, which compares equal to this
        // one.
        const QKeySequence none;
        QTest::newRow("file") << "&File"
                              << QStringList{"Apri immagini...", "Apri cartella...", "|", "Salva", "Salva con nome...",
                                             "Stampa...", "|", "Rinomina...", "Mostra nel gestore file", "Elimina file",
                                             "|", "Chiudi"}
                              << QList<QKeySequence>{QKeySequence::Open, none, none, QKeySequence::Save,
                                                     QKeySequence::SaveAs, QKeySequence::Print, none,
                                                     QKeySequence(Qt::Key_F2), none, QKeySequence::Delete, none, none};
        QTest::newRow("edit") << "&Modifica"
                              << QStringList{"Copia immagine", "Ripristina originale", "|", "Ruota a sinistra",
                                             "Ruota a destra", "Rifletti orizzontalmente", "Rifletti verticalmente",
                                             "Ritaglia...", "Ridimensiona...", "Luce e colore...", "[Effetti]"}
                              << QList<QKeySequence>{QKeySequence::Copy, none, none, QKeySequence(QStringLiteral("Ctrl+L")),
                                                     QKeySequence(QStringLiteral("Ctrl+R")), none, none, none, none,
                                                     none, none};
        // This is the sub-menu that the "edit" row shows as "[Effetti]". It gets a row of its own
        // because the test lists one level of a menu at a time.
        QTest::newRow("effects") << "Effetti"
                                 << QStringList{"Scala di grigi", "Seppia", "Negativo", "Contrasto automatico"}
                                 << QList<QKeySequence>{none, none, none, none};
        QTest::newRow("view") << "&Visualizza"
                              << QStringList{"Immagine successiva", "Immagine precedente", "|", "Adatta immagine",
                                             "Adatta larghezza", "Dimensioni reali", "Ingrandisci", "Riduci", "|",
                                             "Cartelle", "Pellicola", "Proprietà", "Istogramma", "Schermo intero",
                                             "Presentazione"}
                              << QList<QKeySequence>{QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_Left), none,
                                                     QKeySequence(QStringLiteral("Ctrl+0")), none,
                                                     QKeySequence(QStringLiteral("Ctrl+1")), QKeySequence::ZoomIn,
                                                     QKeySequence::ZoomOut, none, none, none, none, none,
                                                     QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_S)};
        QTest::newRow("batch") << "&Batch"
                               << QStringList{"Converti formato...", "Ridimensiona...", "Crea provino a contatto..."}
                               << QList<QKeySequence>{none, none, none};
        QTest::newRow("tools") << "&Strumenti" << QStringList{"Informazioni immagine...", "Colore sfondo..."}
                               << QList<QKeySequence>{none, none};
        QTest::newRow("help") << "?" << QStringList{"Informazioni su Corvista+"} << QList<QKeySequence>{none};
    }

    // Checks the menu bar in every row, then turns the row's menu into two lists, texts and
    // shortcuts, and compares both with the expected ones.
    void menus()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, entries);
        QFETCH(QList<QKeySequence>, keys);
        CorvistaWindow w;
        QStringList bar;
        for (QAction* a : w.menuBar()->actions())
            bar.append(a->text());
        QCOMPARE(bar, QStringList({"&File", "&Modifica", "&Visualizza", "&Batch", "&Strumenti", "?"}));

        QMenu* found = nullptr;
        // The search covers all descendants, so it reaches sub-menus as well as the menus on the
        // bar. Titles are compared with their "&" included.
        for (QMenu* m : w.findChildren<QMenu*>())
            if (m->title() == menu)
                found = m;
        QVERIFY2(found, qPrintable(menu));
        QStringList texts;
        QList<QKeySequence> shortcuts;
        for (QAction* a : found->actions()) {
            // The separator test comes first and the sub-menu test second; what is left is an
            // ordinary entry. The shortcut is appended for all three kinds, which keeps the two
            // lists the same length.
            texts.append(a->isSeparator() ? QStringLiteral("|")
                         : a->menu()      ? QStringLiteral("[%1]").arg(a->menu()->title())
                                          : a->text());
            shortcuts.append(a->shortcut());
        }
        QCOMPARE(texts, entries);
        QCOMPARE(shortcuts, keys);
    }

    // Rows sit below, on, inside and above the range 0.02 to 32. A negative request gets no
    // treatment of its own and ends at the lower bound like any other value that is too small.
    void zoomIsClamped_data()
    {
        QTest::addColumn<double>("requested");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("label");
        QTest::newRow("below the range") << 0.001 << 0.02 << "2%";
        QTest::newRow("negative") << -3.0 << 0.02 << "2%";
        QTest::newRow("lower bound") << 0.02 << 0.02 << "2%";
        QTest::newRow("inside") << 1.5 << 1.5 << "150%";
        // The factor itself is kept unrounded; only the label is rounded, from 33.33 to "33%".
        QTest::newRow("rounded label") << 0.3333 << 0.3333 << "33%";
        QTest::newRow("upper bound") << 32.0 << 32.0 << "3200%";
        QTest::newRow("above the range") << 1000.0 << 32.0 << "3200%";
    }

    // Asks for the same zoom twice, first on an empty window and then with an image open, and
    // checks that the factor, the view's transform and the label agree.
    void zoomIsClamped()
    {
        QFETCH(double, requested);
        QFETCH(double, expected);
        QFETCH(QString, label);
        QTemporaryDir dir;
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        t.setZoom(requested); // no image yet: nothing happens
        // A window without an image stands at factor 1.0 in fit mode, and the ignored request must
        // leave both as they were.
        QCOMPARE(t.zoomFactor(), 1.0);
        QVERIFY(t.fitMode());

        QVERIFY(w.openFile(writeImage(dir.filePath(QStringLiteral("a.png")), QSize(50, 40), Qt::gray)));
        t.setZoom(requested);
        // Asking for a definite factor ends fit mode.
        QVERIFY(!t.fitMode());
        QCOMPARE(t.zoomFactor(), expected);
        // Horizontal and vertical scale are both compared, so the picture may not be stretched.
        QCOMPARE(view(w)->transform().m11(), expected);
        QCOMPARE(view(w)->transform().m22(), expected);
        QCOMPARE(zoomText(w), label);
    }

    // Zoom steps multiply rather than add: a wheel notch is a factor of 1.15, a menu or toolbar
    // step 1.2. Going in and then out again therefore returns to 1.0.
    void wheelAndMenuZoom()
    {
        QTemporaryDir dir;
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY(w.openFile(writeImage(dir.filePath(QStringLiteral("a.png")), QSize(50, 40), Qt::gray)));
        trigger(w, "imageActualSizeAction");
        QCOMPARE(t.zoomFactor(), 1.0);
        QCOMPARE(zoomText(w), QStringLiteral("100%"));

        wheel(w, 120);
        QCOMPARE(t.zoomFactor(), 1.15);
        wheel(w, 0); // no vertical delta zooms out
        QCOMPARE(t.zoomFactor(), 1.0);
        // From 1.0, one notch down divides by 1.15 and gives about 0.87.
        wheel(w, -120);
        QCOMPARE(t.zoomFactor(), 1.0 / 1.15);
        QCOMPARE(view(w)->transform().dx(), 0.0); // zoomed, not scrolled

        // Back to 1.0, so that the 1.2 steps are measured from a known factor and not from the
        // wheel's last result.
        trigger(w, "imageActualSizeAction");
        trigger(w, "imageZoomInAction");
        QCOMPARE(t.zoomFactor(), 1.2);
        // Two steps out from 1.2 lead to 1.0 and then to 1 / 1.2, about 0.83. This also shows that
        // the toolbar action uses the same step as the menu one.
        trigger(w, "imageToolZoomOut");
        trigger(w, "imageToolZoomOut");
        QCOMPARE(t.zoomFactor(), 1.0 / 1.2);
        // Starting at about 0.83, the 20th step gives about 31.9 and the 21st would pass 32. The
        // remaining steps check that the factor stays on the bound.
        for (int i = 0; i < 40; ++i)
            trigger(w, "imageZoomInAction");
        QCOMPARE(t.zoomFactor(), 32.0);
    }

    void fitLeavesTheRangeUntilTheNextZoom()
    {
        // A tiny image fitted into the view is shown far above 3200%; the
        // next zoom step brings the factor back to the upper bound.
        QTemporaryDir dir;
        // The window is shown before the image is opened because the fitted factor depends on the
        // real size of the viewport.
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.openFile(writeImage(dir.filePath(QStringLiteral("dot.png")), QSize(2, 2), Qt::yellow)));
        QVERIFY(t.fitMode());
        // At a factor of 32 the 2 x 2 image covers just 64 x 64 pixels, so fitting it into a
        // normal window goes well beyond that.
        QVERIFY2(t.zoomFactor() > 32, qPrintable(QString::number(t.zoomFactor())));
        QCOMPARE(zoomText(w), QStringLiteral("%1%").arg(qRound(100 * t.zoomFactor())));
        // The wheel zooms out, yet the result is the upper bound: the step is taken first and the
        // clamp follows. A fitted factor of 200, for example, becomes about 174 and is then cut to
        // 32.
        wheel(w, -120);
        QCOMPARE(t.zoomFactor(), 32.0);
        QVERIFY(!t.fitMode());

        trigger(w, "imageFitWidthAction");
        QCOMPARE(t.zoomFactor(), 32.0); // (viewport width - 4) / 2 is clamped too

        // 4000 pixels of width bring the computed factor inside the range. A viewport 804 pixels
        // wide gives 800 / 4000 = 0.2; below 84 pixels the lower bound of 0.02 would take over.
        QVERIFY(w.openFile(writeImage(dir.filePath(QStringLiteral("wide.png")), QSize(4000, 10), Qt::yellow)));
        trigger(w, "imageFitWidthAction");
        QCOMPARE(t.zoomFactor(), (view(w)->viewport()->width() - 4) / 4000.0);
        trigger(w, "imageFitAction");
        QVERIFY(t.fitMode());
    }

    // The button travels through the table as an int and is cast back in the test. "opened" is the
    // value openFile() has to return for that answer.
    void unsavedEditsAsk_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opened");
        QTest::newRow("cancel keeps the edits") << int(QMessageBox::Cancel) << false;
        QTest::newRow("discard drops them") << int(QMessageBox::Discard) << true;
        QTest::newRow("save writes them first") << int(QMessageBox::Save) << true;
    }

    // Opens a second image over unsaved edits and checks three things for each answer: what
    // openFile() returns, which image the window holds, and what became of the first file.
    void unsavedEditsAsk()
    {
        QFETCH(int, answer);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        const QString edited = openEdited(w, dir);
        QVERIFY(!edited.isEmpty());
        // The bytes are kept, not just the size, so that even a rewrite with the same picture
        // would be noticed.
        const QByteArray before = readAll(edited);
        const QString other = writeImage(dir.filePath(QStringLiteral("other.png")), QSize(30, 30), Qt::green);

        DialogAnswerer answerer;
        // The answer must be set before openFile(), which does not return until the question has
        // been answered.
        answerer.answer(QMessageBox::StandardButton(answer));
        QCOMPARE(w.openFile(other), opened);
        // Exactly one box: the save branch must not bring up a chooser or an error on top of the
        // question.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Modifiche non salvate"));
        QCOMPARE(answerer.last().text, QStringLiteral("Salvare le modifiche all'immagine corrente?"));

        // After a cancel, nothing may have moved: path, edited picture and the " * " in the title
        // are all still those of the first image.
        if (!opened) {
            QVERIFY(t.modified());
            QCOMPARE(t.currentPath(), edited);
            QCOMPARE(t.currentImage().size(), QSize(40, 60));
            QCOMPARE(w.windowTitle(), QStringLiteral("photo.png * — Corvista+"));
        } else {
            QVERIFY(!t.modified());
            QCOMPARE(t.currentPath(), other);
            QCOMPARE(w.windowTitle(), QStringLiteral("other.png — Corvista+"));
        }
        // Read afresh from disk, so the check does not depend on what the window believes it
        // saved.
        const QImage onDisk(edited);
        if (answer == QMessageBox::Save) {
            QCOMPARE(onDisk.size(), QSize(40, 60));
            QCOMPARE(onDisk.pixelColor(5, 5), QColor(Qt::blue));
        } else {
            QCOMPARE(readAll(edited), before);
        }
    }

    void closingAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true;
        QTest::newRow("save") << int(QMessageBox::Save) << true;
    }

    // The same question as when opening another image, this time raised by closing. Its outcome
    // shows in the return value of close(), in the window's visibility and in the size of the
    // file.
    void closingAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QTemporaryDir dir;
        CorvistaWindow w;
        // The window has to be on screen first, otherwise isVisible() would be false whatever the
        // answer was.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString edited = openEdited(w, dir);
        QVERIFY(!edited.isEmpty());
        DialogAnswerer answerer;
        answerer.answer(QMessageBox::StandardButton(answer));
        QCOMPARE(w.close(), closes);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(w.isVisible(), !closes);
        // 40 x 60 is the edited picture and 60 x 40 the original, so only the save answer may
        // change the size on disk.
        QCOMPARE(QImage(edited).size(), answer == QMessageBox::Save ? QSize(40, 60) : QSize(60, 40));

        // Nothing edited: no question.
        if (!closes) {
            // Sets the same picture again with the modified state off. The count staying at 1
            // shows that the state decides whether to ask, not the picture.
            CorvistaWindowTester(w).setImage(CorvistaWindowTester(w).currentImage(), false);
            QVERIFY(w.close());
            QCOMPARE(answerer.count(), 1);
        }
    }

    void saveWithoutWriterKeepsTheFile_data()
    {
        // A GIF or SVG opens but has no writer: saving it in place must not
        // empty it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("gif") << QStringLiteral("anim.gif") << photofixture::encodeGif(QSize(20, 10), Qt::red);
        QTest::newRow("svg") << QStringLiteral("drawing.svg")
                             << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                           "<rect width='20' height='10' fill='red'/></svg>");
    }

    void saveWithoutWriterKeepsTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // With empty content, the later comparison of the file with its former bytes would prove
        // nothing.
        QVERIFY(!content.isEmpty());
        QTemporaryDir dir;
        const QString path = corvala::test::writeTestFile(dir, name, content);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        QVERIFY2(w.openFile(path), qPrintable(name));
        // The reader may deliver a picture with a colour table. Converting it first makes the fill
        // independent of that table.
        QImage edited = t.currentImage().convertToFormat(QImage::Format_ARGB32);
        edited.fill(Qt::green);
        t.setImage(edited, true);

        // No answer is scripted: the answerer still counts the error box, records its title and
        // text, and closes it.
        DialogAnswerer answerer;
        // False asks for a save in place, without a chooser. The failure has to come back as the
        // return value as well as in the box.
        QVERIFY(!t.save(false));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Salvataggio fallito"));
        QCOMPARE(answerer.last().text, QStringLiteral("Impossibile salvare %1:\nUnsupported image format\n\nIl file sul "
                                                      "disco è rimasto com'era.")
                                           .arg(name));
        QCOMPARE(readAll(path), content);
        // Hidden files are listed too, since a leftover temporary could have a name starting with
        // a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name}); // no temporary left
        // The edits exist only in memory now, so the window must still count as modified and keep
        // asking about them.
        QVERIFY(t.modified());
        QCOMPARE(t.currentPath(), path);
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" * — Corvista+")));
    }

    // The test types a name and leaves the chooser's filter alone, so the suffix by itself has to
    // pick the format. The formats are spelled as QImageReader reports them: "copy.jpg" gives
    // "jpeg" and "copy.tif" gives "tiff".
    void saveAsChoosesNameAndFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QStringLiteral("copy.jpg") << QByteArray("jpeg");
        QTest::newRow("png") << QStringLiteral("copy.png") << QByteArray("png");
        QTest::newRow("webp") << QStringLiteral("copy.webp") << QByteArray("webp");
        QTest::newRow("tiff") << QStringLiteral("copy.tif") << QByteArray("tiff");
        QTest::newRow("bmp, suffix in capitals") << QStringLiteral("COPY.BMP") << QByteArray("bmp");
    }

    // Saves an edited image under a new name, then checks the written file, the untouched original
    // and the window's move to the copy.
    void saveAsChoosesNameAndFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QTemporaryDir dir;
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        const QString original = openEdited(w, dir);
        QVERIFY(!original.isEmpty());
        const QByteArray originalBytes = readAll(original);
        const QString target = dir.filePath(name);

        DialogAnswerer answerer;
        // The handler runs while save(true) is waiting in the chooser. It must return nothing, as
        // the check macros inside it use a bare return.
        answerer.answerWith([target](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(chooser);
            QCOMPARE(chooser->nameFilters(), QStringList({"JPEG (*.jpg *.jpeg)", "PNG (*.png)", "WebP (*.webp)",
                                                          "TIFF (*.tif *.tiff)", "BMP (*.bmp)"}));
            // This line edit belongs to Qt's own file dialog. A native dialog would offer no such
            // child to type into.
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(target);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(chooser)->accept();
        });
        QVERIFY(t.save(true));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Salva immagine"));

        QImageReader reader(target);
        QCOMPARE(reader.format(), format);
        const QImage written = reader.read();
        QCOMPARE(written.size(), QSize(40, 60));
        // Lossy formats shift colours a little, so the pixel in the middle is tested against
        // limits and not for pure blue.
        QVERIFY(qBlue(written.pixel(20, 30)) > 200 && qRed(written.pixel(20, 30)) < 50);
        QCOMPARE(readAll(original), originalBytes);

        // From here on the window belongs to the copy. Path, title, folder list, filmstrip
        // selection and recent files must all name the new file.
        QVERIFY(!t.modified());
        QCOMPARE(t.currentPath(), target);
        // The saved picture also replaces the one kept as loaded, which before the save still
        // differed from the edited one.
        QCOMPARE(t.loadedImage(), t.currentImage());
        QCOMPARE(w.windowTitle(), QStringLiteral("%1 — Corvista+").arg(name));
        QVERIFY(t.folderFiles().contains(target));
        QCOMPARE(t.filmstrip()->currentItem()->data(Qt::UserRole).toString(), target);
        // The recent list holds canonical paths. The temporary folder may lie behind a symbolic
        // link, so the target is resolved before comparing.
        QCOMPARE(recentFileEntries().first().path, QFileInfo(target).canonicalFilePath());
        QCOMPARE(recentFileEntries().first().application, QStringLiteral("Corvista+"));
    }

    void saveInPlaceClearsTheMarker()
    {
        QTemporaryDir dir;
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        const QString path = openEdited(w, dir);
        QVERIFY(!path.isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("photo.png * — Corvista+"));
        DialogAnswerer answerer;
        QVERIFY(t.save(false)); // "Salva" writes over the file without asking
        QCOMPARE(answerer.count(), 0);
        QCOMPARE(w.windowTitle(), QStringLiteral("photo.png — Corvista+"));
        QCOMPARE(QImage(path).size(), QSize(40, 60));
        // True means that the caller may go on; with nothing modified, no box is needed to decide
        // that.
        QVERIFY(t.maybeSave()); // nothing left to ask about
        QCOMPARE(answerer.count(), 0);

        // A cancelled chooser writes nothing.
        QVERIFY(!t.save(true));
        // The answerer had no reply prepared, so it cancelled the chooser. The box is counted all
        // the same.
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("photo.png")});
    }

    void choosersOpenImagesAndFolders()
    {
        QTemporaryDir dir;
        // The widths differ, and the names sort as a, b, c, so the order of the folder list can be
        // told from the order of choosing.
        const QString a = writeImage(dir.filePath(QStringLiteral("a.png")), QSize(10, 10), Qt::red);
        const QString b = writeImage(dir.filePath(QStringLiteral("b.png")), QSize(12, 10), Qt::green);
        const QString c = writeImage(dir.filePath(QStringLiteral("c.png")), QSize(14, 10), Qt::blue);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString inner = writeImage(dir.filePath(QStringLiteral("sub/inner.png")), QSize(8, 8), Qt::white);
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        // Opened first so that the chooser has a folder to start from: the bare names typed below
        // are resolved against the directory it shows.
        QVERIFY(w.openFile(a));

        // Several images chosen: the first is opened, its folder listed.
        const auto chooseNames = [](const QString& text) {
            // Makes a handler for a given text. The text is captured by value because the handler
            // runs later, when a dialog opens, and the argument is gone by then.
            return [text](QWidget* dialog) {
                auto* chooser = qobject_cast<QFileDialog*>(dialog);
                QVERIFY(chooser);
                chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(text);
                static_cast<QDialog*>(chooser)->accept();
            };
        };
        DialogAnswerer answerer;
        // Several names are typed in quotes with spaces between them. "c.png" stands first
        // although it sorts last, so opening it shows that the typed order counts.
        answerer.answerWith(chooseNames(QStringLiteral("\"c.png\" \"b.png\"")));
        trigger(w, "imageOpenAction");
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Apri immagini"));
        QCOMPARE(t.currentPath(), c);
        QCOMPARE(t.filmstrip()->currentItem()->text(), QStringLiteral("c.png"));
        // The whole folder is listed in name order, including a.png, which was not among the
        // chosen files.
        QCOMPARE(t.folderFiles(), QStringList({a, b, c}));

        // A chosen folder is listed; the shown image stays.
        answerer.answerWith(chooseNames(dir.filePath(QStringLiteral("sub"))));
        trigger(w, "imageOpenFolderAction");
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.last().title, QStringLiteral("Apri cartella"));
        QCOMPARE(t.folderFiles(), QStringList{inner});
        QCOMPARE(t.currentPath(), c);

        // Cancelled choosers change nothing.
        trigger(w, "imageToolOpen");
        trigger(w, "imageOpenFolderAction");
        // Two answered choosers plus two unscripted ones, which the answerer cancelled.
        QCOMPARE(answerer.count(), 4);
        QCOMPARE(t.currentPath(), c);
        QCOMPARE(t.folderFiles(), QStringList{inner});
    }

    // Runs through the commands that are neither zoom nor saving: copy, image information,
    // background colour and the about box. One answerer serves all the dialogs, so its count keeps
    // growing from step to step.
    void toolCommands()
    {
        QTemporaryDir dir;
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Whatever an earlier program or test left on the clipboard would spoil the check that
        // nothing was copied.
        QGuiApplication::clipboard()->clear();
        trigger(w, "imageCopyAction"); // no image: nothing is copied
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        QVERIFY(w.openFile(writeImage(dir.filePath(QStringLiteral("a.png")), QSize(9, 7), Qt::darkRed)));
        trigger(w, "imageCopyAction");
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(9, 7));
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(4, 3), QColor(Qt::darkRed));

        // "Informazioni immagine..." brings the properties back to the front.
        auto* properties = w.findChild<QDockWidget*>(QStringLiteral("imagePropertiesDock"));
        auto* histogram = w.findChild<QDockWidget*>(QStringLiteral("imageHistogramDock"));
        // The properties are put behind the histogram and closed as well, so the command has to
        // both reopen the dock and raise its tab.
        histogram->raise();
        properties->close();
        // Dock changes take effect over some turns of the event loop, so the check is repeated
        // until it holds or times out.
        QTRY_VERIFY(properties->visibleRegion().isEmpty());
        trigger(w, "imageInfoAction");
        QTRY_VERIFY(!properties->visibleRegion().isEmpty());

        // The background colour of the view, for this window only.
        DialogAnswerer answerer;
        answerer.answerWith([](QWidget* dialog) {
            auto* chooser = qobject_cast<QColorDialog*>(dialog);
            QVERIFY(chooser);
            // The chooser has to start from the colour in use, which at first matches the window
            // background in the style sheet.
            QCOMPARE(chooser->currentColor(), QColor(QStringLiteral("#20242b")));
            chooser->setCurrentColor(QColor(10, 120, 60));
            chooser->accept();
        });
        trigger(w, "imageBackgroundAction");
        QCOMPARE(view(w)->backgroundBrush().color(), QColor(10, 120, 60));
        trigger(w, "imageBackgroundAction"); // cancelled: unchanged
        // A handler answers one dialog only. The second chooser found none and was cancelled, but
        // it still counts.
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(view(w)->backgroundBrush().color(), QColor(10, 120, 60));

        trigger(w, "imageAboutAction");
        QCOMPARE(answerer.count(), 3);
        QCOMPARE(answerer.last().title, QStringLiteral("Informazioni su Corvista+"));
        QCOMPARE(answerer.last().text,
                 QStringLiteral("Corvista+ — visualizzatore e gestore fotografico della Corvala+ Suite."));
    }

    // In "listed", "." stands for the fixture folder itself and "sub" for the folder inside it.
    // Rows with an empty message also demand that no box appears, so files passed over on the way
    // to a readable one are skipped silently.
    void drops_data()
    {
        QTest::addColumn<QStringList>("dropped"); // names in the fixture, or URLs with a scheme
        QTest::addColumn<QString>("shown");       // file shown afterwards; empty: none
        QTest::addColumn<QString>("listed");      // folder listed afterwards; empty: none
        QTest::addColumn<QString>("message");     // the box saying why nothing opened; empty: none
        QTest::newRow("several files: the first readable one")
            << QStringList{"notes.txt", "first.png", "second.png"} << "first.png" << "." << QString();
        QTest::newRow("a folder, then a file: the folder only")
            << QStringList{"sub", "first.png"} << QString() << "sub" << QString();
        // The order decides between file and folder: whichever usable entry comes first wins, as
        // the row above shows for the other case.
        QTest::newRow("a file, then a folder: the file")
            << QStringList{"second.png", "sub"} << "second.png" << "." << QString();
        QTest::newRow("non-local URLs are ignored")
            << QStringList{"https://example.org/pic.png", "ftp://example.org/x.png"} << QString() << QString()
            << QString();
        QTest::newRow("a missing file is skipped")
            << QStringList{"gone.png", "second.png"} << "second.png" << "." << QString();
        // Its first bytes look like a drawing to the SVG reader.
        QTest::newRow("a page-layout document is no photo")
            << QStringList{"letter.cvl", "second.png"} << "second.png" << "." << QString();
        // Pictures named by no suffix the reader lists are known by their contents.
        QTest::newRow("a JPEG named .jfif") << QStringList{"camera.jfif"} << "camera.jfif" << "." << QString();
        QTest::newRow("a JPEG named .jpe") << QStringList{"notes.txt", "scan.jpe"} << "scan.jpe" << "." << QString();
        QTest::newRow("a PNG named x.dat") << QStringList{"x.dat"} << "x.dat" << "." << QString();
        // Both entries fail, but a single box appears and it speaks of the first.
        QTest::newRow("no picture at all: the first one is named")
            << QStringList{"notes.txt", "letter.cvl"} << QString() << QString()
            << "Impossibile aprire l'immagine:\nnotes.txt non è un'immagine in un formato che Corvista+ sa leggere.";
        QTest::newRow("a PNG whose chunk overruns the file")
            << QStringList{"bomb.dat"} << QString() << QString()
            << "Impossibile aprire l'immagine:\nIl file bomb.dat è danneggiato: un blocco PNG dichiara 2147483632 "
               "byte, ma nel file ne restano 300.";
        // Unlike the row where another file follows, there is nothing left to show here, so the
        // missing file is reported.
        QTest::newRow("a missing file alone")
            << QStringList{"gone.png"} << QString() << QString() << "Impossibile aprire l'immagine:\nIl file non esiste";
    }

    // Builds the same set of files for each row, drops the row's entries on a new window and
    // checks box, image and folder list. Images with an unusual suffix are then edited and saved
    // too.
    void drops()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QString, shown);
        QFETCH(QString, listed);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        writeImage(dir.filePath(QStringLiteral("first.png")), QSize(10, 10), Qt::red);
        writeImage(dir.filePath(QStringLiteral("second.png")), QSize(10, 10), Qt::green);
        // The format is passed explicitly for these three files because their suffixes are the
        // very thing the test must not rely on.
        writeImage(dir.filePath(QStringLiteral("camera.jfif")), QSize(12, 8), Qt::yellow, "JPEG");
        writeImage(dir.filePath(QStringLiteral("scan.jpe")), QSize(12, 8), Qt::yellow, "JPEG");
        // Has to be written before bomb.dat, which borrows its first 33 bytes: the 8-byte PNG
        // signature and the 25-byte header chunk. The length that follows, 7f ff ff f0, is the
        // 2147483632 quoted in the expected message.
        writeImage(dir.filePath(QStringLiteral("x.dat")), QSize(12, 8), Qt::yellow, "PNG");
        // A text chunk declaring 2 GiB after the header, 300 bytes left.
        corvala::test::writeTestFile(dir, QStringLiteral("bomb.dat"),
                                     readAll(dir.filePath(QStringLiteral("x.dat"))).left(33)
                                         + QByteArray("\x7f\xff\xff\xf0tEXt", 8) + QByteArray(300, 'x'));
        writeImage(dir.filePath(QStringLiteral("sub/inner.png")), QSize(10, 10), Qt::blue);
        corvala::test::writeTestFile(dir, QStringLiteral("notes.txt"), "not a picture");
        corvala::test::writeTestFile(dir, QStringLiteral("letter.cvl"),
                                     "<!--CORVALA_LAYOUT:{}-->\n<html><body><p>Cara Ada</p></body></html>\n");

        QList<QUrl> urls;
        // An entry with "://" is taken as a complete URL; any other is a name inside the fixture
        // folder. "gone.png" is never created, so its URL points to nothing.
        for (const QString& entry : dropped)
            urls.append(entry.contains(QLatin1String("://")) ? QUrl(entry) : QUrl::fromLocalFile(dir.filePath(entry)));
        CorvistaWindow w;
        CorvistaWindowTester t(w);
        // Must exist before the drop, since the error box opens inside that call.
        DialogAnswerer answerer;
        drop(w, urls);
        if (message.isEmpty()) {
            QCOMPARE(answerer.count(), 0);
        } else {
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, QStringLiteral("Apertura fallita"));
            QCOMPARE(answerer.last().text, message);
        }
        QCOMPARE(t.currentPath(), shown.isEmpty() ? QString() : dir.filePath(shown));
        // Selects the rows with .jfif, .jpe and .dat, whose pictures are all 12 x 8.
        if (!shown.isEmpty() && !shown.endsWith(QLatin1String(".png"))) {
            QCOMPARE(t.currentImage().size(), QSize(12, 8));
            // Saved over itself, it keeps the format it was read in.
            const QByteArray format = QImageReader(dir.filePath(shown)).format();
            // A quarter turn makes 8 x 12 out of 12 x 8, so the size read back proves that the
            // file was really rewritten.
            t.applyEdit(t.currentImage().transformed(QTransform().rotate(90)));
            QVERIFY(t.save(false));
            QCOMPARE(answerer.count(), 0);
            QImageReader saved(dir.filePath(shown));
            QCOMPARE(saved.format(), format);
            QCOMPARE(saved.size(), QSize(8, 12));
        }
        // Only the two .png files are expected for ".", although the folder also holds pictures
        // named .jfif, .jpe and .dat. The listing goes by suffix, so an image recognised by its
        // contents can be shown without appearing in its own folder list.
        QStringList expectedFiles;
        if (listed == QLatin1String("."))
            expectedFiles = {dir.filePath(QStringLiteral("first.png")), dir.filePath(QStringLiteral("second.png"))};
        else if (listed == QLatin1String("sub"))
            expectedFiles = {dir.filePath(QStringLiteral("sub/inner.png"))};
        QCOMPARE(t.folderFiles(), expectedFiles);

        // A drag with text but no URLs must be refused as soon as it enters, so that no drop can
        // follow.
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("no URLs"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &enter);
        QVERIFY(!enter.isAccepted());
        delete mime;
    }
};

// The class is declared in a .cpp file, so the code moc generates for its slots has to be included
// here, after the class.
CORVALA_TEST_MAIN(TestCorvistaWindow)
#include "tst_corvista_window.moc"
