/*
 * Checks charts from table cells to a finished picture in a page. Small tables go through
 * chartDataFromTable into PageChartOptions, buildPageChart turns those into a QChart, and
 * renderPageChart draws that at the sizes pageChartSizes works out from the page. Later tests
 * drive the dialog's buttons, insert the picture into an editor, and save and reopen the document
 * to see that the chart is still recognised, selected and resized. Most tests are data-driven: Qt
 * Test runs the function ending in _data first, then the test once per row.
 */
#include "pages/pagechart.h"
#include "pages/pageedit.h"
#include "pages/pagelayoutfile.h"
#include "tests/pages/pagemediafixture.h"
#include "tests/support/testenvironment.h"

#include <QAreaSeries>
#include <QPointer>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace corvala::test;

namespace {

// Builds options the way the dialog's table would feed them: the cells go into a real QTableWidget
// and are read back by chartDataFromTable, so text parsing is part of the tests that use this.
// Each row is a category name followed by one cell per series, so its length should be the series
// count plus one. Theme and legend keep their defaults unless the caller changes them afterwards.
PageChartOptions specOf(int type, const QList<QList<QString>>& rows, const QStringList& series = {"A", "B"})
{
    // The table lives only for this call. It owns the items put into it, and the options keep the
    // data read from it, not the widget.
    QTableWidget table(int(rows.size()), int(series.size()) + 1);
    table.setHorizontalHeaderLabels(QStringList{QStringLiteral("Categoria")} + series);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c)
            table.setItem(r, c, new QTableWidgetItem(rows.at(r).at(c)));
    }
    PageChartOptions options;
    options.type = type;
    options.title = QStringLiteral("Vendite");
    options.data = chartDataFromTable(&table);
    return options;
}

// Returns the first numeric axis whichever side it is on, since horizontal bars have it at the
// bottom and the other axis charts at the left. A pie has no axes and gives null, so callers must
// check the result.
QValueAxis* valueAxisOf(QChart* chart)
{
    const QList<QAbstractAxis*> axes = chart->axes();
    for (QAbstractAxis* axis : axes) {
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            return values;
    }
    return nullptr;
}

// Rows of the picture's top part that hold light text on the dark title band.
int titleInkHeight(const QImage& picture)
{
    // Both stay at -1 until a row with ink turns up, which is how a picture without any is told
    // apart and gives 0.
    int first = -1;
    int last = -1;
    // Only the top sixth and the middle third of the width are scanned, where the centred title
    // sits, so the plot below and the rounded corners do not count.
    for (int y = 0; y < picture.height() / 6; ++y) {
        for (int x = picture.width() / 3; x < picture.width() * 2 / 3; ++x) {
            if (qGray(picture.pixel(x, y)) > 200 && qGray(picture.pixel(x, y)) < 256
                && QColor(picture.pixel(x, y)) != QColor(Qt::white)) {
                if (first < 0)
                    first = y;
                last = y;
                // One matching pixel is enough for a row, so the rest of it is skipped.
                break;
            }
        }
    }
    // The result is the span from first to last inked row, both included, and not a count of inked
    // rows: first 40 and last 69 give 30 even if some rows between them are empty.
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

// Qt Test calls the private slots in the order they are declared. Each one builds its own tables,
// charts, dialogs and pages, so none depends on an earlier one having run; the temporary directory
// is the one thing held by the object.
class TestPageChart : public QObject
{
    Q_OBJECT

private:
    // Holds the document saved by the reopening test and is deleted together with the test object.
    QTemporaryDir dir;

private slots:
    void sizesFollowThePage_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("shownWidth");
        QTest::addColumn<double>("shownHeight");
        QTest::addColumn<QSize>("pixels");
        // The expected numbers fit a width of page minus both margins minus 8, here 794 - 156 - 8
        // = 630, and a height of 0.68 times that, 428.4. The picture has 2.5 pixels per shown
        // unit: 1575 by 1071.
        QTest::newRow("A4 with normal margins") << QSizeF(794, 1123) << 78.0 << 630.0 << 428.4 << QSize(1575, 1071);
        // The width left would be 500 - 156 - 8 = 336, so the minimum of 600 applies. The height
        // is held to half of the page height inside the margins, (700 - 156) / 2 = 272, which is
        // less than 0.68 * 600 = 408.
        QTest::newRow("narrow page") << QSizeF(500, 700) << 78.0 << 600.0 << 272.0 << QSize(1500, 680);
        // At 2.5 pixels per unit a width of 1539 would need about 3848 pixels, so the limit of
        // 2800 applies. The pixel height is then derived from the limited width, 985, to keep the
        // proportions.
        QTest::newRow("wide page") << QSizeF(1587, 1123) << 20.0 << 1539.0 << 541.5
                                   << QSize(2800, int(std::lround(2800 * 541.5 / 1539)));
        // Half the usable height, (794 - 156) / 2 = 319, wins over 0.68 * 959. The pixel width
        // 2397.5 rounds to 2398, and the pixel height follows from the rounded width.
        QTest::newRow("short landscape page") << QSizeF(1123, 794) << 78.0 << 959.0 << 319.0
                                              << QSize(2398, int(std::lround(2398 * 319.0 / 959)));
    }
    void sizesFollowThePage()
    {
        QFETCH(QSizeF, page);
        QFETCH(double, margin);
        QFETCH(double, shownWidth);
        QFETCH(double, shownHeight);
        QFETCH(QSize, pixels);
        const PageChartSizes sizes = pageChartSizes(page.width(), page.height(), margin);
        QCOMPARE(sizes.shownWidth, shownWidth);
        QCOMPARE(sizes.shownHeight, shownHeight);
        QCOMPARE(QSize(sizes.pixelWidth, sizes.pixelHeight), pixels);
    }

    void cellValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "12" << 12.0;
        QTest::newRow("decimal comma") << "12,5" << 12.5;
        QTest::newRow("decimal point") << "0.25" << 0.25;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("exponent") << "1.5e3" << 1500.0;
        QTest::newRow("blanks around") << " 7 " << 7.0;
        // From here on the text is not a usable finite number. Such cells must count as 0 rather
        // than fail, because a single infinity or NaN would spoil the largest value and the axis
        // range.
        QTest::newRow("words") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("two commas") << "1,2,3" << 0.0;
        QTest::newRow("infinity") << "inf" << 0.0;
        QTest::newRow("minus infinity") << "-inf" << 0.0;
        QTest::newRow("not a number") << "nan" << 0.0;
        QTest::newRow("overflow") << "1e400" << 0.0;
    }
    void cellValues()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(chartCellValue(text), value);
    }

    void tableReading()
    {
        // Several cells are left without an item on purpose: (1, 0), (0, 2) and (2, 1) have a null
        // QTableWidgetItem, which the reader has to cope with.
        QTableWidget table(3, 3);
        table.setHorizontalHeaderLabels({"Categoria", "Nord", "Sud"});
        table.setItem(0, 0, new QTableWidgetItem("Lun"));
        table.setItem(0, 1, new QTableWidgetItem("4"));
        table.setItem(1, 1, new QTableWidgetItem("nan"));
        table.setItem(1, 2, new QTableWidgetItem("9,5"));
        table.setItem(2, 0, new QTableWidgetItem("Mer"));
        table.setItem(2, 2, new QTableWidgetItem("-2"));
        const PageChartData data = chartDataFromTable(&table);
        // A category without a name gets one from its row number counted from 1, so row index 1
        // becomes "Categoria 2".
        QCOMPARE(data.categories, QStringList({"Lun", "Categoria 2", "Mer"}));
        QCOMPARE(data.seriesNames, QStringList({"Nord", "Sud"}));
        // Values are grouped by series first, then by category. "Nord" is 4, then 0 for "nan",
        // then 0 for the missing cell; "Sud" is 0 for the missing cell, then 9.5 and -2.
        QCOMPARE(data.values, QList<QList<double>>({{4, 0, 0}, {0, 9.5, -2}}));
        QCOMPARE(data.maxValue, 9.5);

        // The largest value never goes below 0.
        table.clearContents();
        // clearContents keeps the headers and the three rows, so the other cells read as 0 and -5
        // is the only number present.
        table.setItem(0, 1, new QTableWidgetItem("-5"));
        QCOMPARE(chartDataFromTable(&table).maxValue, 0.0);
    }

    void themes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("theme");
        QTest::newRow("Corvala+") << 0 << int(QChart::ChartThemeDark);
        QTest::newRow("blue") << 1 << int(QChart::ChartThemeBlueCerulean);
        QTest::newRow("light blue") << 2 << int(QChart::ChartThemeBlueIcy);
        QTest::newRow("high contrast") << 3 << int(QChart::ChartThemeHighContrast);
        QTest::newRow("brown") << 4 << int(QChart::ChartThemeBrownSand);
        QTest::newRow("light") << 5 << int(QChart::ChartThemeLight);
        // An index outside 0 to 5, on either side, falls back to the dark theme instead of
        // failing.
        QTest::newRow("past the end") << 6 << int(QChart::ChartThemeDark);
        QTest::newRow("none chosen") << -1 << int(QChart::ChartThemeDark);
    }
    void themes()
    {
        QFETCH(int, index);
        QFETCH(int, theme);
        QCOMPARE(chartThemeForIndex(index), theme);
        PageChartOptions options = specOf(0, {{"x", "1", "2"}});
        options.theme = index;
        // The index is checked twice, through the lookup alone and through a built chart, so a
        // theme that is looked up but not applied is noticed too. The caller owns the chart that
        // buildPageChart returns.
        std::unique_ptr<QChart> chart(buildPageChart(options));
        QCOMPARE(int(chart->theme()), theme);
    }

    void chartTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("seriesCount");
        QTest::addColumn<int>("seriesType");
        QTest::addColumn<int>("bottomAxis");  // QAbstractAxis::AxisType, 0 none
        QTest::addColumn<int>("leftAxis");
        // Bar charts put both data series into one chart series as bar sets, hence a count of 1;
        // lines and areas get one chart series per data series, hence 2.
        QTest::newRow("columns") << 0 << 1 << int(QAbstractSeries::SeriesTypeBar) << int(QAbstractAxis::AxisTypeBarCategory)
                                 << int(QAbstractAxis::AxisTypeValue);
        // Horizontal bars swap the axes: values run along the bottom and categories along the
        // left.
        QTest::newRow("bars") << 1 << 1 << int(QAbstractSeries::SeriesTypeHorizontalBar)
                              << int(QAbstractAxis::AxisTypeValue) << int(QAbstractAxis::AxisTypeBarCategory);
        QTest::newRow("lines") << 2 << 2 << int(QAbstractSeries::SeriesTypeLine) << int(QAbstractAxis::AxisTypeBarCategory)
                               << int(QAbstractAxis::AxisTypeValue);
        QTest::newRow("area") << 3 << 2 << int(QAbstractSeries::SeriesTypeArea) << int(QAbstractAxis::AxisTypeBarCategory)
                              << int(QAbstractAxis::AxisTypeValue);
        QTest::newRow("pie") << 4 << 1 << int(QAbstractSeries::SeriesTypePie) << 0 << 0;
    }
    void chartTypes()
    {
        QFETCH(int, type);
        QFETCH(int, seriesCount);
        QFETCH(int, seriesType);
        QFETCH(int, bottomAxis);
        QFETCH(int, leftAxis);
        const PageChartOptions options = specOf(type, {{"Gen", "12", "3"}, {"Feb", "28", "4"}, {"Mar", "5", "6"}});
        std::unique_ptr<QChart> chart(buildPageChart(options));
        const QList<QAbstractSeries*> series = chart->series();
        QCOMPARE(series.size(), seriesCount);
        QPointer<const QLineSeries> boundary;  // an area's upper line
        // A failed QCOMPARE leaves the test function, so the static_casts further down are reached
        // only when each series has the expected type.
        for (QAbstractSeries* one : series)
            QCOMPARE(int(one->type()), seriesType);
        // Looks an axis up by the side it is attached to and returns its type, or 0 when that side
        // has none, which is what the pie row expects.
        const auto axisType = [&](Qt::Alignment alignment) {
            const QList<QAbstractAxis*> axes = chart->axes(Qt::Horizontal | Qt::Vertical);
            for (QAbstractAxis* axis : axes) {
                if (axis->alignment() == alignment)
                    return int(axis->type());
            }
            return 0;
        };
        QCOMPARE(axisType(Qt::AlignBottom), bottomAxis);
        QCOMPARE(axisType(Qt::AlignLeft), leftAxis);
        QCOMPARE(chart->title(), QStringLiteral("Vendite"));
        QCOMPARE(chart->titleFont().pointSize(), 18);
        QCOMPARE(chart->titleFont().weight(), QFont::Weight(600));
        QCOMPARE(chart->margins(), QMargins(18, 14, 18, 14));
        QCOMPARE(chart->backgroundRoundness(), 10.0);
        QCOMPARE(chart->animationOptions(), QChart::NoAnimation);

        if (type == 0 || type == 1) {
            // The common base class covers both vertical and horizontal bars.
            const auto* bars = static_cast<QAbstractBarSeries*>(series.first());
            QCOMPARE(bars->count(), 2);
            QCOMPARE(bars->barSets().at(0)->label(), QStringLiteral("A"));
            QCOMPARE(bars->barSets().at(0)->at(1), 28.0);
        } else if (type == 2 || type == 3) {
            const auto* line = type == 2 ? static_cast<QLineSeries*>(series.at(1))
                                         : static_cast<QAreaSeries*>(series.at(1))->upperSeries();
            QCOMPARE(series.at(1)->name(), QStringLiteral("B"));
            // A point's x is the index of its category, so series B with 3, 4 and 6 becomes (0,
            // 3), (1, 4) and (2, 6).
            QCOMPARE(line->points(), QList<QPointF>({{0, 3}, {1, 4}, {2, 6}}));
            if (type == 3) {
                QCOMPARE(series.at(1)->opacity(), 0.65);
                // Without a lower series the area is filled down to the axis, so each area starts
                // from zero instead of being stacked on the one before.
                QVERIFY(!static_cast<QAreaSeries*>(series.at(1))->lowerSeries());
                boundary = line;
            } else {
                QVERIFY(static_cast<QLineSeries*>(series.at(1))->pointsVisible());
            }
        } else {
            // A pie uses the first series only, one labelled slice per category.
            const auto* pie = static_cast<QPieSeries*>(series.first());
            QCOMPARE(pie->count(), 3);
            QCOMPARE(pie->slices().at(1)->label(), QStringLiteral("Feb"));
            QCOMPARE(pie->slices().at(1)->value(), 28.0);
            QVERIFY(pie->slices().at(1)->isLabelVisible());
        }
        // A pie yields null here and skips the axis checks.
        if (QValueAxis* values = valueAxisOf(chart.get())) {
            QCOMPARE(values->min(), 0.0);
            // The axis ends 15 percent above the largest value of all series, 28 * 1.15 = 32.2,
            // which leaves room above the tallest bar.
            QCOMPARE(values->max(), 28 * 1.15);
            QCOMPARE(values->labelFormat(), QStringLiteral("%.1f"));
            QCOMPARE(values->tickCount(), 6);
            QBarCategoryAxis* categories = nullptr;
            for (QAbstractAxis* axis : chart->axes(Qt::Horizontal | Qt::Vertical)) {
                if (auto* found = qobject_cast<QBarCategoryAxis*>(axis))
                    categories = found;
            }
            QVERIFY(categories);
            QCOMPARE(categories->categories(), QStringList({"Gen", "Feb", "Mar"}));
            // Each series must be attached to both axes; one missing an axis would be drawn on a
            // scale of its own rather than the one shown.
            for (QAbstractSeries* one : series)
                QCOMPARE(one->attachedAxes().size(), 2);
        }
        // Every series goes with its chart, an area's boundary line too.
        if (type == 3) {
            QVERIFY(!boundary.isNull());
            // Destroying the chart also destroys its series, so the pointers in the series list
            // must not be used after this. The QPointer turns null by itself when the boundary
            // line is deleted.
            chart.reset();
            QVERIFY(boundary.isNull());
        }
    }

    void valueAxisRange_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<double>("top");
        QTest::newRow("the untouched table's largest value") << QStringList{"12", "28", "16"} << 32.2;
        // Without a lower limit of 1 for the top, an all-zero table would give an axis from 0 to
        // 0.
        QTest::newRow("all zero") << QStringList{"0", "0", "0"} << 1.0;
        // The largest value is never taken below 0, so negative tables end at the same top of 1 as
        // empty ones.
        QTest::newRow("all negative") << QStringList{"-4", "-1", "-9"} << 1.0;
        // 0.5 * 1.15 = 0.575 lies below the limit, so the top is 1.
        QTest::newRow("small values") << QStringList{"0.2", "0.5", "0.1"} << 1.0;
        QTest::newRow("infinite and not-a-number cells count as 0") << QStringList{"inf", "nan", "10"} << 11.5;
        // 1.7e308 * 1.15 exceeds the largest double, about 1.797e308, and would become infinite;
        // the top is held at the largest finite value instead.
        QTest::newRow("near the largest double") << QStringList{"1.7e308", "1", "2"} << std::numeric_limits<double>::max();
    }
    void valueAxisRange()
    {
        QFETCH(QStringList, cells);
        QFETCH(double, top);
        // The rows have two cells each, so only one series name is passed.
        const PageChartOptions options = specOf(0, {{"a", cells.at(0)}, {"b", cells.at(1)}, {"c", cells.at(2)}}, {"A"});
        std::unique_ptr<QChart> chart(buildPageChart(options));
        QValueAxis* values = valueAxisOf(chart.get());
        QVERIFY(values);
        QCOMPARE(values->min(), 0.0);
        QCOMPARE(values->max(), top);
        QVERIFY(std::isfinite(values->max()));
    }

    void legendFollowsTheBox()
    {
        PageChartOptions options = specOf(0, {{"a", "1", "2"}});
        std::unique_ptr<QChart> shown(buildPageChart(options));
        QVERIFY(shown->legend()->isVisible());
        QCOMPARE(shown->legend()->alignment(), Qt::AlignBottom);
        options.legend = false;
        std::unique_ptr<QChart> hidden(buildPageChart(options));
        QVERIFY(!hidden->legend()->isVisible());
        // A title made only of blanks counts as no title. The legend is still switched off in
        // these options.
        options.title = QStringLiteral("   ");
        std::unique_ptr<QChart> untitled(buildPageChart(options));
        QVERIFY(untitled->title().isEmpty());
    }

    void dialogTableButtons()
    {
        PageChartDialog dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("impChartDialog"));
        // A dialog that nobody has touched already returns a full sample chart, which other tests
        // here use as their input.
        const PageChartOptions untouched = dialog.options();
        QCOMPARE(untouched.type, 0);
        QCOMPARE(untouched.theme, 0);
        QCOMPARE(untouched.title, QStringLiteral("Andamento"));
        QVERIFY(untouched.legend);
        QCOMPARE(untouched.data.categories, QStringList({"Gennaio", "Febbraio", "Marzo", "Aprile"}));
        QCOMPARE(untouched.data.seriesNames, QStringList({"Serie 1", "Serie 2", "Serie 3"}));
        // Index 2 is the third series, with one value for each of the four months.
        QCOMPARE(untouched.data.values.at(2), QList<double>({16, 11, 22, 28}));
        QCOMPARE(dialog.table()->item(0, 1)->text(), QStringLiteral("12"));

        // Finds a button by its visible text, so changing a caption means changing it here too.
        // qFatal ends the whole test program, which is why no return value is needed after it.
        const auto button = [&](const QString& text) {
            for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
                if (candidate->text() == text)
                    return candidate;
            }
            qFatal("no button %s", qPrintable(text));
        };
        QTableWidget* table = dialog.table();
        // click() runs the connected slots before it returns, so the table can be checked straight
        // away.
        button("Aggiungi serie")->click();
        QCOMPARE(table->columnCount(), 5);
        // Column 0 holds the category names, so the column index equals the series number: column
        // 4 is "Serie 4".
        QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("Serie 4"));
        for (int r = 0; r < table->rowCount(); ++r)
            QCOMPARE(table->item(r, 4)->text(), QStringLiteral("0"));
        button("Aggiungi categoria")->click();
        QCOMPARE(table->rowCount(), 5);
        QCOMPARE(table->item(4, 0)->text(), QStringLiteral("Categoria 5"));
        QCOMPARE(table->item(4, 4)->text(), QStringLiteral("0"));

        // At least one category and one series always stay.
        for (int i = 0; i < 10; ++i) {
            button("Rimuovi serie")->click();
            button("Rimuovi categoria")->click();
        }
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->rowCount(), 1);
        const PageChartOptions smallest = dialog.options();
        // What is left is the first category and the first series' value 12, so removal works from
        // the end of the table.
        QCOMPARE(smallest.data.categories, QStringList({"Gennaio"}));
        QCOMPARE(smallest.data.values, QList<QList<double>>({{12}}));
    }

    void pictureIsDrawnLargeWithReadableText()
    {
        PageChartDialog dialog;
        const PageChartSizes sizes = pageChartSizes(794, 1123, 78);
        const QImage picture = renderPageChart(dialog.options(), sizes);
        QCOMPARE(picture.size(), QSize(1575, 1071));
        // The dark theme fills the picture; white shows only in its rounded corners.
        QVERIFY(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)).lightness() < 128);
        QCOMPARE(QColor(picture.pixel(0, 0)), QColor(Qt::white));
        // The title is 18 points where the chart is shown, not a third of it.
        const double shownInk = titleInkHeight(picture) * sizes.shownWidth / sizes.pixelWidth;
        QVERIFY2(shownInk >= 12, qPrintable(QString::number(shownInk)));
    }

    void everyKindRendersWithAwkwardData_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("cell");
        // Five chart types with five cell texts give 25 rows. They cover a pie whose slices add up
        // to 0, negative slices and sums that overflow.
        for (int type = 0; type <= 4; ++type) {
            for (const char* cell : {"0", "-5", "inf", "nan", "1.7e308"})
                QTest::addRow("type %d with %s", type, cell) << type << QString::fromLatin1(cell);
        }
    }
    void everyKindRendersWithAwkwardData()
    {
        QFETCH(int, type);
        QFETCH(QString, cell);
        const PageChartOptions options = specOf(type, {{"a", cell, cell}, {"b", cell, "0"}});
        // The usable width of 552 is raised to 600 and the height is (800 - 40) / 2 = 380; times
        // 2.5 this gives 1500 by 950. A full-size picture is expected whatever the data is.
        const QImage picture = renderPageChart(options, pageChartSizes(600, 800, 20));
        QCOMPARE(picture.size(), QSize(1500, 950));
    }

    void insertedChartIsAnImageWithItsTitle()
    {
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("ab"));
        QTextCursor caret(page.document());
        // Places the caret between the two letters, so the test also shows that the chart goes in
        // at the caret.
        caret.setPosition(1);
        page.editor->setTextCursor(caret);
        PageChartDialog dialog;
        const QString name = insertPageChart(page.editor, dialog.options());

        const QTextImageFormat format = imageFormat(page.document(), 0);
        QCOMPARE(format.name(), name);
        QVERIFY(name.startsWith(QStringLiteral("corv-chart-")));
        // The name is the 11-character prefix, a UUID of 36 characters without braces, and a
        // 4-character ending. The UUID keeps names of several charts in one document apart.
        QCOMPARE(name.size(), int(qstrlen("corv-chart-")) + 36 + 4);
        QVERIFY(!QUuid::fromString(name.mid(11, 36)).isNull());
        // Narrowed to the text column, proportions kept.
        const double column = page.editor->viewport()->width() - 2 * page.document()->documentMargin();
        QVERIFY2(format.width() <= column && format.width() > 560, qPrintable(QString::number(format.width())));
        QVERIFY(qAbs(format.height() / format.width() - 428.4 / 630.0) < 1e-6);
        QCOMPARE(format.stringProperty(QTextFormat::ImageAltText), QStringLiteral("Grafico: Andamento"));
        // Only the shown size is narrowed; the stored picture keeps all its pixels.
        QCOMPARE(page.document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().size(),
                 QSize(1575, 1071));
        // An image takes up one character in the document, so the caret moves from 1 to 2 and
        // stands right after the chart.
        QCOMPARE(page.editor->textCursor().position(), 2);
        QVERIFY(isChartImage(format));
    }

    void chartRecognition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("alt");
        QTest::addColumn<bool>("chart");
        QTest::newRow("made here") << "corv-chart-1.png" << "" << true;
        // A reopened picture has its data as its name and no longer carries the prefix, so the
        // start of the alternative text is what identifies it.
        QTest::newRow("reopened") << "data:image/png;base64,AAAA" << "Grafico: Vendite" << true;
        // An untitled chart still has the fixed start of the text, with its trailing space, and
        // must be recognised by that alone.
        QTest::newRow("reopened, untitled") << "data:image/png;base64,AAAA" << "Grafico: " << true;
        QTest::newRow("photo") << "data:image/png;base64,AAAA" << "" << false;
        QTest::newRow("photo with a description") << "foto.png" << "Una foto" << false;
        QTest::newRow("edited picture") << "corv-image-1.png" << "" << false;
        QTest::newRow("video poster") << "corv-video-poster-1.png" << "" << false;
    }
    void chartRecognition()
    {
        QFETCH(QString, name);
        QFETCH(QString, alt);
        QFETCH(bool, chart);
        QTextImageFormat format;
        format.setName(name);
        // Rows with an empty text leave the property unset, as for a picture that never had a
        // description.
        if (!alt.isEmpty())
            format.setProperty(QTextFormat::ImageAltText, alt);
        QCOMPARE(isChartImage(format), chart);
    }

    void reopenedChartIsSelectedAndResizedAgain()
    {
        ShownSheet page;
        page.editor->setPlainText(QStringLiteral("Prima del grafico "));
        page.editor->moveCursor(QTextCursor::End);
        PageChartDialog dialog;
        insertPageChart(page.editor, dialog.options());
        // The text separates the two images, and the chart comes first: image 0 is the chart and
        // image 1 the photo in all lookups below.
        page.editor->textCursor().insertText(QStringLiteral(" dopo"));
        // A photo beside it stays a photo.
        QTextCursor end = page.editor->textCursor();
        insertTestImage(end, QStringLiteral("foto.png"), testPicture(60, 40, Qt::red));

        const auto reopened = saveAndReopen(page, dir.filePath(QStringLiteral("grafico.cvl")));
        PageEdit* editor = reopened->editor;
        const QTextImageFormat format = imageFormat(reopened->document(), 0);
        QVERIFY(format.name().startsWith(QStringLiteral("data:image/png;base64,")));
        QVERIFY(isChartImage(format));
        QVERIFY(!isChartImage(imageFormat(reopened->document(), 1)));
        const double shownWidth = format.width();
        // Below the 630 that the page size alone would give, so the width narrowed at insertion
        // has survived saving and reopening.
        QVERIFY(shownWidth < 630.0);

        // A click on it selects it without moving the caret.
        editor->moveCursor(QTextCursor::Start);
        QTextCursor at(reopened->document());
        at.setPosition(imageCursor(reopened->document(), 0).selectionStart());
        const QRect start = editor->cursorRect(at);
        // The cursor rectangle before the image marks its left edge, so 200 pixels to the right is
        // well inside the chart.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, start.center() + QPoint(200, 0));
        QVERIFY(!editor->selectedChart.isNull());
        // The caret was put at the start beforehand, so 0 here shows that the click left it alone.
        QCOMPARE(editor->textCursor().position(), 0);
        const QRect rect = editor->chartRect();
        QCOMPARE(rect.width(), qRound(shownWidth));

        // Its bottom-right handle makes it narrower, in proportion.
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, rect.bottomRight());
        QVERIFY(editor->resizingChart);
        // Only the horizontal position changes. The height has to follow from the width, 300 *
        // 428.4 / 630 = 204, although the mouse stays at the old bottom edge.
        QTest::mouseMove(editor->viewport(), QPoint(rect.left() + 300, rect.bottom()));
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 300, rect.bottom()));
        const QTextImageFormat resized = imageFormat(reopened->document(), 0);
        QCOMPARE(resized.width(), 300.0);
        QVERIFY(qAbs(resized.height() - 300.0 * 428.4 / 630.0) < 1.0);
        // Resizing rewrites the image format, and the alternative text must survive that or the
        // chart would no longer be recognised.
        QVERIFY(isChartImage(resized));
        QVERIFY(reopened->document()->isModified());

        // A click on the photo selects no chart.
        QTextCursor photo(reopened->document());
        photo.setPosition(imageCursor(reopened->document(), 1).selectionStart());
        // The photo is 60 wide, so 20 pixels right of its left edge hits it. The chart selected
        // before must be deselected by this click.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->cursorRect(photo).center() + QPoint(20, 0));
        QVERIFY(editor->selectedChart.isNull());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class, for the slots to be found.
CORVALA_TEST_MAIN(TestPageChart)
#include "tst_pagechart.moc"
