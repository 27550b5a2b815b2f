/*
 * Builds real SuiteWindow objects in the Ideaweb, Zuzadivovero and Math modes and checks what the
 * user finds in them: menus, tool bars, tabs, docks, shortcuts and starting values. Widgets are
 * looked up by object name or title, flattened into string lists and compared with literal tables,
 * so the Italian labels, the object names and their order act as the contract under test. Data
 * functions supply the rows, and Qt Test runs the matching test once for each of them. Stored
 * settings are cleared before each run, while one diagram window is kept alive across the shape
 * rows. The last test deletes windows in mid-use and then inspects the recording left on disk.
 */
#include "audio/recordingcontroller.h"
#include "suite/suitewindow.h"
#include "suite/suitewindow_p.h"
#include "tests/suite/suitewindowtest.h"
#include "tests/support/fakeaudioinput.h"
#include "tests/support/testenvironment.h"

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtEndian>
#include <QtTest/QtTest>

using namespace corvala::test;

namespace {

// Looks only at the window's direct children, so a recorder parented deeper would not be found.
// The dynamic_cast works through RTTI and does not depend on the class having its own Q_OBJECT.
// Returns null when the window has no recorder, which mathTools expects and destroysCleanly uses
// to skip the recording.
RecordingController* recorderOf(SuiteWindow& window)
{
    const QList<QObject*> children = window.children();
    for (QObject* child : children) {
        if (auto* recorder = dynamic_cast<RecordingController*>(child))
            return recorder;
    }
    return nullptr;
}

// Joins title and object name with a bar so that one string comparison covers both. A tool bar
// without an object name ends in a bare bar, as in "Strumenti principali|", which the rows of
// buildsEachMode_data spell out.
QStringList toolBarNames(SuiteWindow& window)
{
    QStringList names;
    const QList<QToolBar*> bars = window.findChildren<QToolBar*>();
    for (QToolBar* bar : bars)
        names << bar->windowTitle() + QLatin1Char('|') + bar->objectName();
    return names;
}

// Searches the whole widget tree for an exact, case-sensitive title and returns the first match.
// Null means that no such bar exists; buildsEachMode relies on this to show that Ideaweb has no
// "Formattazione" bar.
QToolBar* toolBarTitled(SuiteWindow& window, const QString& title)
{
    const QList<QToolBar*> bars = window.findChildren<QToolBar*>();
    for (QToolBar* bar : bars) {
        if (bar->windowTitle() == title)
            return bar;
    }
    return nullptr;
}

// Keeps one string per action, with "-" for a separator and an empty string for an unnamed action.
// Positions therefore match those in the action list, which the callers need when they cut the
// result with mid().
QStringList objectNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* action : actions)
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

} // namespace

// Qt Test finds the private slots through the meta-object and pairs a test with its data by name:
// foo_data() fills the table and foo() fetches one row of it. Renaming one without the other
// breaks the pair.
class TestSuiteWindowFrame : public QObject
{
    Q_OBJECT

private:
    // Stays null until the first row of shapeButtons runs, so running other tests alone does not
    // pay for it.
    std::unique_ptr<SuiteWindow> diagramWindow;  // shared by the rows of shapeButtons

private slots:
    // Qt Test calls this before each test function and again before each data row. The "absent"
    // row of pageLayoutAudioControls depends on it, since a gain stored by a neighbouring row
    // would otherwise still be there.
    void init() { clearSettings(); }
    // Runs once after the last test and destroys the shared window there, instead of leaving it to
    // the destruction of the test object.
    void cleanupTestCase() { diagramWindow.reset(); }

    void buildsEachMode_data()
    {
        // The values streamed into a row must follow the order and types of these columns. Qt Test
        // checks this only at run time, so a new column needs a value at the same place in all
        // three rows.
        QTest::addColumn<SuiteMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("menus");     // the frame's menus, in menu-bar order
        QTest::addColumn<bool>("formatVisible");
        QTest::addColumn<bool>("exportPdf");
        QTest::addColumn<bool>("closableTabs");
        QTest::addColumn<bool>("comboEnabled");
        QTest::addColumn<QString>("comboBar");      // title of the tool bar holding the paper combo
        QTest::addColumn<QStringList>("toolBars");  // "title|object name"
        QTest::addColumn<bool>("diagram");

        // The one row with diagram set. Its format menu is expected to exist but stay hidden, and
        // its main tool bar has no object name.
        QTest::newRow("Ideaweb") << SuiteMode::Ideaweb << "Corvala+ Ideaweb"
                                 << QStringList{"&File", "&Modifica", "&Visualizza", "Diagramma", "&Linee", "&Cloud",
                                                "&Finestra", "?"}
                                 << false << true << true << true << "Strumenti principali"
                                 << QStringList{"Strumenti principali|", "Testo Ideaweb|mindTextToolbar",
                                                "Misure Ideaweb|mindMeasureToolbar"}
                                 << true;
        // The only row whose paper combo sits outside the main tool bar, on "Pagina", and the only
        // one without PDF export and without closable tabs.
        QTest::newRow("Zuzadivovero") << SuiteMode::Zuzadivovero << "Corvala+ Zuzadivovero"
                                      << QStringList{"&File", "&Modifica", "&Visualizza", "F&ormato", "Strumenti",
                                                     "&Cloud", "&Finestra", "?"}
                                      << true << false << false << true << "Pagina"
                                      << QStringList{"Strumenti principali|impDocumentToolbar", "Audio|impAudioToolbar",
                                                     "Pagina|impPageToolbar", "Formattazione|impTextToolbar"}
                                      << false;
        // The paper combo is present here too, but disabled.
        QTest::newRow("Math") << SuiteMode::Math << "Corvala+ Math"
                              << QStringList{"&File", "&Modifica", "&Visualizza", "F&ormato", "Strumenti", "&Cloud",
                                             "&Finestra", "?"}
                              << true << true << true << false << "Strumenti principali"
                              << QStringList{"Strumenti principali|", "Formattazione|"} << false;
    }

    void buildsEachMode()
    {
        QFETCH(SuiteMode, mode);
        QFETCH(QString, title);
        QFETCH(QStringList, menus);
        QFETCH(bool, formatVisible);
        QFETCH(bool, exportPdf);
        QFETCH(bool, closableTabs);
        QFETCH(bool, comboEnabled);
        QFETCH(QString, comboBar);
        QFETCH(QStringList, toolBars);
        QFETCH(bool, diagram);

        // The window is never shown in this test. Visibility of menus is therefore read from their
        // actions, and sizes are those set during construction.
        SuiteWindow w(mode, nullptr);
        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.size(), QSize(1100, 780));
        QVERIFY(!w.isVisible());
        QVERIFY(!w.menuBar()->isNativeMenuBar());

        // Menus: the frame's own in order, the Cloud menu right before the
        // window list, "&Linee" right after "Diagramma", the help menu last.
        const QStringList shown = visibleMenuTitles(w);
        // A subsequence test fixes the relative order but lets other menus stand in between. The
        // joined titles are printed on failure to show what was really there.
        QVERIFY2(isSubsequence(menus, shown), qPrintable(shown.join(QLatin1Char(' '))));
        QCOMPARE(shown.last(), QStringLiteral("?"));
        // Being adjacent is stricter than the subsequence test above, which would accept a menu
        // between the two. That test has also established that both titles exist, so indexOf
        // cannot return -1 here.
        QCOMPARE(shown.indexOf(QStringLiteral("&Cloud")) + 1, shown.indexOf(QStringLiteral("&Finestra")));
        if (mode == SuiteMode::Ideaweb)
            QCOMPARE(shown.indexOf(QStringLiteral("Diagramma")) + 1, shown.indexOf(QStringLiteral("&Linee")));
        // Found by object name because the menu exists in all three modes; only the visibility of
        // its action differs.
        auto* format = w.findChild<QMenu*>(QStringLiteral("suiteFormatMenu"));
        QVERIFY(format);
        QCOMPARE(format->menuAction()->isVisible(), formatVisible);
        // The frame's eight entries, hidden in diagrams but still there; the
        // page-layout tools follow them.
        const bool pageTools = mode == SuiteMode::Zuzadivovero;
        // These labels serve twice: their number enters the count below, and their order is
        // compared with the full menu further down.
        const QStringList pageFormats{"Barrato", "Evidenzia testo...", "Apice", "Pedice", "Posizione normale",
                                      "Cancella formattazione", "Elenchi", "Interlinea", "Spazio dopo paragrafo",
                                      "Cambia maiuscole/minuscole", "Direzione del paragrafo"};
        // The eleven page-layout entries make 8 + 11 = 19 in Zuzadivovero; the other two modes
        // have just 8. The count covers hidden entries as well, which is why it holds in Ideaweb.
        QCOMPARE(format->actions().size(), 8 + (pageTools ? pageFormats.size() : 0));

        // The File menu and its standard shortcuts.
        QStringList file{"Nuovo", "Apri...", "Salva", "Salva con nome...", "-", "Stampa..."};
        // The entry has to be added between "Stampa..." and "Chiudi scheda", because the
        // comparison depends on order.
        if (exportPdf)
            file << "Esporta in PDF...";
        file << "Chiudi scheda";
        auto* fileMenu = w.findChild<QMenu*>(QStringLiteral("suiteFileMenu"));
        // Entries beyond the expected ones are tolerated here, so an unwanted PDF entry would pass
        // unnoticed. The lookup of its action in the next check is what proves its absence.
        QVERIFY(isSubsequence(file, menuEntries(fileMenu)));
        QCOMPARE(w.findChild<QAction*>(QStringLiteral("suiteExportPdfAction")) != nullptr, exportPdf);
        // Expected keys are given as standard keys, not as literal combinations, so each platform
        // compares with its own primary binding.
        const std::pair<const char*, QKeySequence::StandardKey> shortcuts[] = {
            {"suiteNewAction", QKeySequence::New},       {"suiteOpenAction", QKeySequence::Open},
            {"suiteSaveAction", QKeySequence::Save},     {"suiteSaveAsAction", QKeySequence::SaveAs},
            {"suitePrintAction", QKeySequence::Print},   {"suiteCloseTabAction", QKeySequence::Close},
            {"suiteUndoAction", QKeySequence::Undo},     {"suiteRedoAction", QKeySequence::Redo},
            {"suiteCutAction", QKeySequence::Cut},       {"suiteCopyAction", QKeySequence::Copy},
            {"suitePasteAction", QKeySequence::Paste},   {"suiteZoomInAction", QKeySequence::ZoomIn},
            {"suiteZoomOutAction", QKeySequence::ZoomOut}, {"suiteBoldAction", QKeySequence::Bold},
            {"suiteItalicAction", QKeySequence::Italic}, {"suiteUnderlineAction", QKeySequence::Underline},
        };
        for (const auto& [name, key] : shortcuts)
            QCOMPARE(actionOf(w, name)->shortcut(), QKeySequence(key));
        // Unlike the File menu, this one is compared as a whole: an additional, missing or moved
        // entry or separator fails the test.
        QStringList edits{"Annulla", "Ripeti", "-", "Taglia", "Copia", "Incolla"};
        if (pageTools)
            edits << "-" << "Trova..." << "Trova successivo" << "Trova precedente" << "Sostituisci tutto...";
        QCOMPARE(menuEntries(w.findChild<QMenu*>(QStringLiteral("suiteEditMenu"))), edits);
        QCOMPARE(menuEntries(w.findChild<QMenu*>(QStringLiteral("suiteViewMenu"))),
                 (QStringList{"Ingrandisci", "Riduci"}));
        auto* help = w.findChild<QMenu*>(QStringLiteral("suiteHelpMenu"));
        QCOMPARE(menuEntries(help), QStringList{"Informazioni su " + title});

        // Tabs: one empty, untitled document.
        QTabWidget* tabs = tabsOf(w);
        QCOMPARE(w.centralWidget(), tabs);
        QVERIFY(tabs->documentMode());
        QCOMPARE(tabs->tabsClosable(), closableTabs);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Senza titolo"));
        QWidget* page = tabs->widget(0);
        // An unset dynamic property reads as an invalid QVariant, which differs from
        // QVariant(false). The check thus requires the page to carry these properties from the
        // start, not merely to lack a true value.
        for (const char* property : {"modified", "tabPinned", "tabReadOnly"})
            QCOMPARE(page->property(property), QVariant(false));
        QCOMPARE(page->property("filePath"), QVariant(QString()));
        // The three accessors follow the current kind of document: a diagram has a view and a
        // scene but no text editor, and a text page has the reverse.
        QCOMPARE(w.diagramView() != nullptr, diagram);
        QCOMPARE(w.diagramScene() != nullptr, diagram);
        QCOMPARE(w.textEditor() != nullptr, !diagram);
        if (!diagram) {
            QVERIFY(w.textEditor()->document()->isEmpty());
            QCOMPARE(w.textEditor()->font().family(), QStringLiteral("Arial"));
            QCOMPARE(w.textEditor()->font().pointSize(), 12);
        }

        // Tool bars: the frame's own, and where the paper combo stands.
        const QStringList bars = toolBarNames(w);
        // Only the listed bars are required; further ones do not fail the test. The message names
        // the missing bar and those found.
        for (const QString& bar : toolBars)
            QVERIFY2(bars.contains(bar), qPrintable(bar + QStringLiteral(" in ") + bars.join(QLatin1Char(','))));
        auto* combo = w.findChild<QComboBox*>(QStringLiteral("paperSizeCombo"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("A4"));
        QCOMPARE(combo->itemText(1), QStringLiteral("A3"));
        QCOMPARE(combo->toolTip(), QStringLiteral("Formato pagina"));
        QCOMPARE(combo->isEnabled(), comboEnabled);
        QToolBar* holder = toolBarTitled(w, comboBar);
        // Asks for an ancestor and not for the direct parent, so the combo may sit inside a
        // container widget on the bar. The null check comes first because toolBarTitled can return
        // null.
        QVERIFY(holder && holder->isAncestorOf(combo));

        QToolBar* main = toolBarTitled(w, QStringLiteral("Strumenti principali"));
        QVERIFY(!main->isMovable());
        QCOMPARE(main->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(main->iconSize(), QSize(24, 24));
        const QStringList common{"suiteNewAction",  "suiteOpenAction", "suiteSaveAction",   "suitePrintAction",
                                 "suiteUndoAction", "suiteRedoAction", "suiteCutAction",    "suiteCopyAction",
                                 "suitePasteAction", "suiteZoomInAction", "suiteZoomOutAction"};
        // The first eleven actions are the same in the three modes and have no separator among
        // them. What follows depends on the mode, so the list is cut before comparing.
        QCOMPARE(objectNames(main->actions()).mid(0, common.size()), common);
        for (QAction* action : main->actions().mid(0, common.size()))
            QVERIFY(!action->icon().isNull());

        // The "Formattazione" bar belongs to the text modes. Ideaweb formats text from its own
        // "Testo Ideaweb" bar, checked in diagramControls.
        if (mode != SuiteMode::Ideaweb) {
            QToolBar* text = toolBarTitled(w, QStringLiteral("Formattazione"));
            QVERIFY(text->isMovable());
            QCOMPARE(text->iconSize(), QSize(24, 24));
            QVERIFY(text->findChild<QFontComboBox*>());
            const QStringList formats{"suiteBoldAction",      "suiteItalicAction",    "suiteUnderlineAction",
                                      "suiteTextColorAction", "suiteAlignLeftAction", "suiteAlignCenterAction",
                                      "suiteAlignRightAction", "suiteJustifyAction"};
            QVERIFY(isSubsequence(formats, objectNames(text->actions())));
            QStringList formatEntries{"Grassetto",          "Corsivo", "Sottolineato",     "Colore testo...",
                                      "Allinea a sinistra", "Centra",  "Allinea a destra", "Giustifica"};
            if (pageTools)
                formatEntries << pageFormats;
            // Compares the whole menu, without separators: eight common entries, followed in
            // Zuzadivovero by the page formats. It must stay in step with the count checked
            // earlier.
            QCOMPARE(menuEntries(format), formatEntries);
        } else {
            QVERIFY(!toolBarTitled(w, QStringLiteral("Formattazione")));
        }
        QCOMPARE(w.findChildren<QDockWidget*>().size(), diagram ? 1 : 0);
        // The 31 buttons are the 9 flow and 22 network shapes listed in shapeButtons_data. Adding
        // a shape means changing both places.
        QCOMPARE(w.findChildren<QToolButton*>(QRegularExpression(QStringLiteral("^shape_"))).size(), diagram ? 31 : 0);
    }

    void diagramControls()
    {
        SuiteWindow w(SuiteMode::Ideaweb, nullptr);

        auto* tools = w.findChild<QMenu*>(QStringLiteral("suiteToolsMenu"));
        auto* templates = w.findChild<QMenu*>(QStringLiteral("diagramTemplatesMenu"));
        // A submenu appears in its parent's action list as its menuAction(), so comparing pointers
        // proves that the templates come first.
        QCOMPARE(tools->actions().first(), templates->menuAction());
        QCOMPARE(templates->title(), QStringLiteral("Inserisci diagramma"));
        QCOMPARE(objectNames(templates->actions()),
                 (QStringList{"template_flow", "template_mindmap", "template_org", "template_decision",
                              "template_process", "template_network", "template_uml", "template_blocks"}));
        QCOMPARE(menuEntries(templates),
                 (QStringList{"Diagramma di flusso", "Mappa mentale", "Organigramma", "Albero decisionale",
                              "Diagramma di processo", "Diagramma di rete", "Diagramma UML", "Diagramma a blocchi"}));
        QVERIFY(tools->actions().at(1)->isSeparator());
        QAction* textBox = actionOf(w, "addMindTextBoxAction");
        QVERIFY(tools->actions().contains(textBox));

        auto* lines = w.findChild<QMenu*>(QStringLiteral("linesMenu"));
        QCOMPARE(lines->title(), QStringLiteral("&Linee"));
        QCOMPARE(menuEntries(lines),
                 (QStringList{"Linea", "Linea tratteggiata", "Freccia continua", "Freccia tratteggiata"}));
        QCOMPARE(lines->actions().first()->objectName(), QStringLiteral("addLineAction"));

        auto* connection = w.findChild<QToolButton*>(QStringLiteral("connectionButton"));
        QVERIFY(connection && connection->menu());
        QCOMPARE(connection->popupMode(), QToolButton::InstantPopup);
        QCOMPARE(connection->toolTip(), QStringLiteral("Disegna una linea trascinando sul foglio"));
        const QList<QAction*> entries = connection->menu()->actions();
        // Four line styles, a separator, the width box and the colour entry: 4 + 1 + 1 + 1 = 7.
        // The fixed indexes below depend on this layout.
        QCOMPARE(entries.size(), 7);
        // Each entry carries its style number as data, equal to its position: 0 for the first, 3
        // for the last. From style 1 on, the "&Linee" menu must hold the very same QAction
        // objects, so the two menus cannot drift apart in text or state.
        for (int style = 0; style < 4; ++style) {
            QCOMPARE(entries.at(style)->data().toInt(), style);
            QVERIFY(!entries.at(style)->icon().isNull());
            if (style > 0)
                QCOMPARE(lines->actions().at(style), entries.at(style));  // the same commands
        }
        QVERIFY(entries.at(4)->isSeparator());
        // A spin box cannot be a plain menu entry, so it is embedded through a QWidgetAction. It
        // is searched for below the default widget and must be a descendant of it, not that widget
        // itself.
        auto* widthAction = qobject_cast<QWidgetAction*>(entries.at(5));
        QVERIFY(widthAction);
        auto* width = widthAction->defaultWidget()->findChild<QSpinBox*>(QStringLiteral("connectionWidth"));
        QVERIFY(width);
        QCOMPARE(width->minimum(), 1);
        QCOMPARE(width->maximum(), 16);
        QCOMPARE(width->value(), 2);
        QCOMPARE(width->suffix(), QStringLiteral(" px"));
        QCOMPARE(entries.at(6)->text(), QStringLiteral("Colore linea..."));

        QToolBar* main = toolBarTitled(w, QStringLiteral("Strumenti principali"));
        const QStringList names = objectNames(main->actions());
        // The "-" items match separators, so the diagram tools must come after the zoom buttons
        // and be split into two groups. Other actions may stand in between.
        QVERIFY(isSubsequence({"suiteZoomOutAction", "-", "mindOrientationAction", "mindRulersAction", "mindGridAction",
                               "-", "selectDiagramTool", "addMindTextBoxAction"},
                              names));
        for (const char* name : {"mindOrientationAction", "mindRulersAction", "mindGridAction"})
            QVERIFY(actionOf(w, name)->isCheckable());
        QCOMPARE(actionOf(w, "mindOrientationAction")->toolTip(),
                 QStringLiteral("Alterna pagina verticale e orizzontale"));

        QToolBar* text = w.findChild<QToolBar*>(QStringLiteral("mindTextToolbar"));
        QVERIFY(!text->isMovable());
        // True means that the bar starts a new row in its tool bar area instead of following the
        // previous bar.
        QCOMPARE(w.toolBarBreak(text), true);
        auto* font = text->findChild<QFontComboBox*>(QStringLiteral("mindFontCombo"));
        QCOMPARE(font->minimumWidth(), 185);
        auto* size = text->findChild<QSpinBox*>(QStringLiteral("mindFontSize"));
        QCOMPARE(size->minimum(), 8);
        QCOMPARE(size->maximum(), 96);
        QCOMPARE(size->value(), 12);
        // The first two actions are skipped, and the rest of the bar is compared exactly. The font
        // combo and the size box are checked above through their widgets.
        QCOMPARE(objectNames(text->actions()).mid(2),
                 (QStringList{"mindGrowTextAction", "mindShrinkTextAction", "-", "mindBoldAction", "mindItalicAction",
                              "mindUnderlineAction", "mindStrikeAction", "mindTextColorAction"}));

        QToolBar* measure = w.findChild<QToolBar*>(QStringLiteral("mindMeasureToolbar"));
        QCOMPARE(w.toolBarBreak(measure), true);
        // The ruler and the grid share the same limits. QCOMPARE compares doubles approximately,
        // so 0.1 is fine here although it has no exact binary form.
        for (const char* name : {"rulerStep", "gridStep"}) {
            auto* step = measure->findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
            QVERIFY(step);
            QCOMPARE(step->minimum(), 0.1);
            QCOMPARE(step->maximum(), 1000.0);
            QCOMPARE(step->decimals(), 1);
            QCOMPARE(step->value(), 10.0);
        }
        for (const char* name : {"rulerUnit", "gridUnit"}) {
            auto* unit = measure->findChild<QComboBox*>(QString::fromLatin1(name));
            // The order of the units matters as well as their names. Only the first three items
            // are read, so a fourth one would go unnoticed.
            QCOMPARE((QStringList{unit->itemText(0), unit->itemText(1), unit->itemText(2)}),
                     (QStringList{"mm", "cm", "px"}));
        }

        auto* dock = w.findChild<QDockWidget*>(QStringLiteral("ideawebShapesDock"));
        QCOMPARE(dock->windowTitle(), QStringLiteral("Forme"));
        // Without features the dock cannot be closed, moved or floated. Together with the single
        // allowed area this keeps the shapes on the right.
        QCOMPARE(dock->features(), QDockWidget::NoDockWidgetFeatures);
        QCOMPARE(dock->allowedAreas(), Qt::RightDockWidgetArea);
        QCOMPARE(w.dockWidgetArea(dock), Qt::RightDockWidgetArea);
        auto* category = dock->findChild<QComboBox*>(QStringLiteral("mindShapeCategory"));
        QCOMPARE(category->itemText(0), QStringLiteral("Diagrammi di flusso"));
        QCOMPARE(category->itemText(1), QStringLiteral("Networking"));
        for (const char* name : {"shapeColorButton", "headerButton", "footerButton"})
            QVERIFY2(dock->findChild<QWidget*>(QString::fromLatin1(name)), name);
    }

    // The page is the index of the category in the combo, 0 for flow and 1 for network. The
    // position is the index of the shape in its list, so reordering a list changes the expected
    // grid cells.
    void shapeButtons_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("position");
        const QList<std::pair<const char*, const char*>> flow = {
            {"process", "Processo"},   {"terminal", "Inizio / fine"}, {"decision", "Decisione"},
            {"input", "Input / output"}, {"document", "Documento"},   {"database", "Database"},
            {"connector", "Connettore"}, {"predefined", "Sottoprocesso"}, {"delay", "Attesa"},
        };
        // Labels are not unique: "database" and "net_database" both read "Database". The key is
        // what tells the rows and the buttons apart.
        const QList<std::pair<const char*, const char*>> network = {
            {"net_router", "Router"},          {"net_switch_l2", "Switch Layer 2"}, {"net_switch_l3", "Switch Layer 3"},
            {"net_pc", "PC"},                  {"net_laptop", "Laptop"},             {"net_wifi", "Wi-Fi"},
            {"net_access_point", "Access point"}, {"net_server", "Server"},         {"net_firewall", "Firewall"},
            {"net_cloud", "Cloud / Internet"}, {"net_nas", "NAS"},                   {"net_database", "Database"},
            {"net_phone", "Smartphone"},       {"net_tablet", "Tablet"},             {"net_printer", "Stampante"},
            {"net_camera", "Telecamera IP"},   {"net_antenna", "Antenna"},           {"net_modem", "Modem"},
            {"net_gateway", "Gateway"},        {"net_vpn", "VPN"},                   {"net_load_balancer", "Load balancer"},
            {"net_cable", "Cavo / link"},
        };
        for (int i = 0; i < flow.size(); ++i)
            QTest::newRow(flow[i].first) << flow[i].first << flow[i].second << 0 << i;
        for (int i = 0; i < network.size(); ++i)
            QTest::newRow(network[i].first) << network[i].first << network[i].second << 1 << i;
    }

    void shapeButtons()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(int, page);
        QFETCH(int, position);

        // Built by whichever row runs first, so a single row can also be run alone. Later rows
        // inherit the window as it was left, including the chosen category, and therefore must not
        // assume a starting page.
        if (!diagramWindow)
            diagramWindow = std::make_unique<SuiteWindow>(SuiteMode::Ideaweb, nullptr);
        SuiteWindow* w = diagramWindow.get();
        auto* button = w->findChild<QToolButton*>(QStringLiteral("shape_") + key);
        QVERIFY(button);
        QCOMPARE(button->text(), label);
        QCOMPARE(button->size(), QSize(102, 78));
        // Equal minimum and maximum sizes keep the layout from stretching or shrinking the button.
        QCOMPARE(button->minimumSize(), QSize(102, 78));
        QCOMPARE(button->maximumSize(), QSize(102, 78));
        QCOMPARE(button->iconSize(), QSize(48, 36));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

        // Two columns, filled row by row, on the page of its category.
        auto* grid = qobject_cast<QGridLayout*>(button->parentWidget()->layout());
        QVERIFY(grid);
        // The -1 values are sentinels. If the button is not directly in this grid, indexOf gives
        // -1, getItemPosition leaves the variables alone and the comparison of the row fails.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        // Integer division gives the row and the remainder the column. For example "net_server"
        // has position 7, hence row 7 / 2 = 3 and column 7 % 2 = 1.
        QCOMPARE(row, position / 2);
        QCOMPARE(column, position % 2);
        auto* category = w->findChild<QComboBox*>(QStringLiteral("mindShapeCategory"));
        // Selecting the category must bring up its page in the stack at once, as no events are
        // processed before the check.
        category->setCurrentIndex(page);
        auto* stack = w->findChild<QDockWidget*>()->findChild<QStackedWidget*>();
        QVERIFY(stack->currentWidget()->isAncestorOf(button));
    }

    void pageLayoutAudioControls_data()
    {
        // The stored value is a QVariant so that a row can hold a number, a text or nothing. The
        // shown value is a percentage, and the gain is the same value divided by 100.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<float>("gain");
        // An invalid QVariant means that nothing is written, so the default of 75 applies.
        QTest::newRow("absent") << QVariant() << 75 << 0.75f;
        QTest::newRow("in range") << QVariant(40) << 40 << 0.40f;
        // Values outside 25 to 100 are brought to the nearer limit: 10 becomes 25, and 130 in the
        // next row becomes 100.
        QTest::newRow("below") << QVariant(10) << 25 << 0.25f;
        QTest::newRow("above") << QVariant(130) << 100 << 1.0f;
        // Text that is not a number ends at the minimum of 25, not at the default of 75, which is
        // kept for a missing setting.
        QTest::newRow("not a number") << QVariant(QStringLiteral("forte")) << 25 << 0.25f;
    }

    void pageLayoutAudioControls()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        QFETCH(float, gain);
        // Has to happen before the window is built, because the spin box and the recorder are
        // checked straight after construction.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("audio/recordingGain"), stored);

        SuiteWindow w(SuiteMode::Zuzadivovero, nullptr);
        QAction* dictation = actionOf(w, "impDictationAction");
        QCOMPARE(dictation->text(), QStringLiteral("Dettatura vocale"));
        QCOMPARE(dictation->shortcut(), QKeySequence(Qt::Key_F12));
        QCOMPARE(dictation->shortcutContext(), Qt::WindowShortcut);
        auto* tools = w.findChild<QMenu*>(QStringLiteral("suiteToolsMenu"));
        QCOMPARE(tools->actions().at(0), dictation);
        QVERIFY(tools->actions().at(1)->isSeparator());

        auto* audio = w.findChild<QToolBar*>(QStringLiteral("impAudioToolbar"));
        QCOMPARE(objectNames(audio->actions()).mid(0, 4),
                 (QStringList{"impDictationAction", "impRecordAudioAction", "impPlayPauseAudioAction",
                              "impStopAudioAction"}));
        QVERIFY(actionOf(w, "impRecordAudioAction")->isCheckable());
        auto* spin = audio->findChild<QSpinBox*>(QStringLiteral("impRecordingGainControl"));
        QVERIFY(spin);
        QCOMPARE(spin->minimum(), 25);
        QCOMPARE(spin->maximum(), 100);
        QCOMPARE(spin->suffix(), QStringLiteral(" %"));
        QCOMPARE(spin->width(), 76);
        QCOMPARE(spin->toolTip(), QStringLiteral("Guadagno registrazione audio"));
        QCOMPARE(spin->value(), shown);
        // The recorder must have the gain from the start, without the user touching the spin box.
        // A stored 40 shows as 40 and reaches the recorder as 0.40.
        QCOMPARE(recorderOf(w)->inputGain.load(), gain);
        // Reading the setting does not write it back.
        QCOMPARE(QSettings().value(QStringLiteral("audio/recordingGain")), stored);
    }

    void mathTools()
    {
        SuiteWindow w(SuiteMode::Math, nullptr);
        auto* tools = w.findChild<QMenu*>(QStringLiteral("suiteToolsMenu"));
        QCOMPARE(menuEntries(tools), (QStringList{"Inserisci formula...", "Simboli"}));
        auto* symbols = w.findChild<QMenu*>(QStringLiteral("suiteSymbolsMenu"));
        // In order: sum, integral, square root, pi, infinity, less than or equal, greater than or
        // equal, and plus-minus.
        QCOMPARE(menuEntries(symbols), (QStringList{QStringLiteral("\u2211"), QStringLiteral("\u222B"),
                                                    QStringLiteral("\u221A"), QStringLiteral("\u03C0"),
                                                    QStringLiteral("\u221E"), QStringLiteral("\u2264"),
                                                    QStringLiteral("\u2265"), QStringLiteral("\u00B1")}));
        // Dictation and recording belong to the page-layout mode, so neither the action nor a
        // recorder may exist here.
        QVERIFY(!w.findChild<QAction*>(QStringLiteral("impDictationAction")));
        QVERIFY(!recorderOf(w));
    }

    void toolbarIconLoadsNamedPictures()
    {
        const QIcon icon = toolbarIcon(QStringLiteral("zoom-in"));
        QVERIFY(!icon.isNull());
        // Asks for 24 logical pixels at a ratio of 2. QPixmap::size() counts device pixels, hence
        // the expected 24 * 2 = 48 on each side.
        const QPixmap sharp = icon.pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        // Something was drawn, not just a transparent square.
        const QImage image = sharp.toImage();
        // Both loops stop at the first pixel that is not fully transparent. A pixmap of the right
        // size alone would not prove that the picture was rendered.
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x)
                painted = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY(painted);

        // An unknown or empty name must give a null icon, which callers can detect with isNull().
        QVERIFY(toolbarIcon(QStringLiteral("no-such-icon")).isNull());
        QVERIFY(toolbarIcon(QString()).isNull());
    }

    // Constructing and destroying every mode leaves nothing behind that could
    // call into a dead window; a recording under way is finished, its file whole.
    void destroysCleanly_data()
    {
        QTest::addColumn<SuiteMode>("mode");
        QTest::newRow("Ideaweb") << SuiteMode::Ideaweb;
        QTest::newRow("Zuzadivovero") << SuiteMode::Zuzadivovero;
        QTest::newRow("Math") << SuiteMode::Math;
    }

    void destroysCleanly()
    {
        QFETCH(SuiteMode, mode);
        // Stands in for the audio input and outlives the window, which is deleted explicitly
        // below. Its state can thus still be read after the deletion.
        FakeMicrophoneScope microphone;
        microphone.mic().preferred = audioFormat(QAudioFormat::Int16, 1, 48000);
        // The preferred format is also the only supported one, leaving a single format to record
        // in.
        microphone.mic().supported = {microphone.mic().preferred};
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("note.wav"));

        // A plain pointer, because the moment of deletion is what the test is about.
        auto* w = new SuiteWindow(mode, nullptr);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->newDocument();
        // Null in a diagram. In the text modes the insertion leaves unsaved changes, which must
        // not hold up the deletion.
        if (QTextEdit* editor = w->textEditor())
            editor->insertPlainText(QStringLiteral("testo non salvato"));
        // A selection in a diagram: the scene reports its end while it is destroyed.
        if (QGraphicsScene* scene = w->diagramScene()) {
            for (QGraphicsItem* item : scene->items()) {
                // QGraphicsItem ignores setSelected(true) unless the item is selectable, so the
                // flag has to be set first. The check after the loop makes sure that a selection
                // really exists when the scene is destroyed.
                item->setFlag(QGraphicsItem::ItemIsSelectable);
                item->setSelected(true);
            }
            QVERIFY(!scene->selectedItems().isEmpty());
        }
        if (RecordingController* recorder = recorderOf(*w)) {
            QString error;
            QVERIFY2(recorder->start(wav, &error), qPrintable(error));
            // At 2 bytes per mono sample, 9600 bytes are 4800 samples, or 0.1 s at 48000 Hz. The
            // recording is deliberately not stopped, so the destructor has to finish it.
            QVERIFY(microphone.mic().deliver(QByteArray(9600, '\x10')) >= 0);
        }
        QTest::qWait(20);
        delete w;  // no question is asked: deleting is not closing
        // processEvents() alone does not reliably carry out deleteLater(), so deferred deletions
        // are sent explicitly. The next call then delivers what is still queued, which would
        // expose a call into the deleted window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        if (mode == SuiteMode::Zuzadivovero) {
            QVERIFY(!microphone.mic().running);
            QFile file(wav);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // A plain PCM WAV header takes 44 bytes. The size is checked first because the code
            // below reads four bytes at offset 40.
            QVERIFY(bytes.size() >= 44);
            QCOMPARE(bytes.mid(0, 4), QByteArray("RIFF"));
            // In that layout offset 40 holds the length of the sample data, little-endian whatever
            // the host. It must equal the rest of the file: a 9644-byte file has to say 9600. A
            // header not brought up to date at the end would disagree.
            const quint32 dataSize = qFromLittleEndian<quint32>(bytes.constData() + 40);
            QCOMPARE(qint64(dataSize), qint64(bytes.size() - 44));
        }
    }
};

// Because Q_OBJECT is used in a .cpp file, the moc output has to be included here, after the
// complete class. Without it the meta-object that Qt Test reads the slots from would be undefined.
CORVALA_TEST_MAIN(TestSuiteWindowFrame)
#include "tst_suitewindow_frame.moc"
