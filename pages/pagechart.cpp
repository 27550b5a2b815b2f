// Charts of page documents: the data dialog, the chart and its picture.
#include "pages/pagechart.h"
#include "pages/pageedit_images.h"

#include "pages/pageedit.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Turns a small table of numbers into a chart picture, places it in a text document and recognises
// such pictures later. The dialog's options() reads its boxes and table into one options value,
// which insertPageChart() takes. That method works out the sizes, has renderPageChart() build and
// paint the chart off screen, then registers the image with the document before inserting a
// reference to it. The name and alternative text given there are the two marks that isChartImage()
// tests. The row order of the type and theme boxes must match the enum and theme array, because
// plain indices are passed along.
constexpr char AltTextItalian[] = QT_TRANSLATE_NOOP("SuiteWindow", "Grafico: %1");

// The translation context of this file's texts (a class, so that lupdate
// finds them).
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SuiteWindow)
};

// The alternative text's part before the title, "Grafico: ".
QString altPrefix(const QString& pattern)
{
    // When the pattern has no "%1", indexOf() gives -1 and left() then returns the whole pattern.
    return pattern.left(pattern.indexOf(QLatin1String("%1")));
}

// The new item has no owner until the table takes it through setItem() or
// setHorizontalHeaderItem().
QTableWidgetItem* cell(const QString& text)
{
    return new QTableWidgetItem(text);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int roundAway(double value)
{
    return int(std::lround(value));
}

} // namespace

bool isChartImage(const QTextImageFormat& format)
{
    if (format.name().startsWith(QLatin1String(ChartImagePrefix)))
        return true;
    // Reached when the name does not tell, so the decision rests on the alternative text; an image
    // without one is no chart.
    const QString alt = format.stringProperty(QTextFormat::ImageAltText);
    if (alt.isEmpty())
        return false;
    // The Italian prefix is tested under each interface language, so a chart made under the
    // Italian interface is still recognised when another language is shown.
    const QString italian = altPrefix(QString::fromLatin1(AltTextItalian));
    const QString shown = altPrefix(Texts::tr(AltTextItalian));
    // The emptiness test matters because startsWith() is true for an empty prefix: a translation
    // beginning with "%1" would turn every image with an alternative text into a chart.
    return alt.startsWith(italian) || (!shown.isEmpty() && alt.startsWith(shown));
}

QString chartAltText(const QString& title)
{
    return Texts::tr(AltTextItalian).arg(title.trimmed());
}

// "1,5" gives 1.5, but "1.234,5" becomes "1.234.5", which is no number and counts as 0. Thousands
// separators are therefore not understood.
double chartCellValue(const QString& text)
{
    QString number = text;
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Reads the table column by column, so each inner list is one series with exactly one value per
// row. Cells without an item still get an entry, which keeps the lists as long as the categories.
PageChartData chartDataFromTable(const QTableWidget* table)
{
    PageChartData data;
    const int rows = table->rowCount();
    // A table without columns would give -1 here; it counts as no series.
    const int series = qMax(0, table->columnCount() - 1);
    for (int r = 0; r < rows; ++r) {
        const QTableWidgetItem* item = table->item(r, 0);
        // A row whose first cell has no item gets a numbered name, "Categoria 3" for row index 2.
        // An item with empty text stays empty.
        data.categories.append(item ? item->text() : Texts::tr("Categoria %1").arg(r + 1));
    }
    for (int s = 0; s < series; ++s) {
        const QTableWidgetItem* header = table->horizontalHeaderItem(s + 1);
        data.seriesNames.append(header ? header->text() : QString());
        QList<double> values;
        for (int r = 0; r < rows; ++r) {
            const QTableWidgetItem* item = table->item(r, s + 1);
            const double value = item ? chartCellValue(item->text()) : 0.0;
            values.append(value);
            // The maximum runs over all series and starts at 0, so a table of negative numbers
            // leaves it at 0.
            data.maxValue = qMax(data.maxValue, value);
        }
        data.values.append(values);
    }
    return data;
}

int chartThemeForIndex(int index)
{
    // The order is that of the entries in the dialog's theme box; a change in one needs the same
    // change in the other.
    static const int themes[] = {QChart::ChartThemeDark,         QChart::ChartThemeBlueCerulean,
                                 QChart::ChartThemeBlueIcy,      QChart::ChartThemeHighContrast,
                                 QChart::ChartThemeBrownSand,    QChart::ChartThemeLight};
    return index >= 0 && index < int(std::size(themes)) ? themes[index] : QChart::ChartThemeDark;
}

// For a page of 794 x 1123 with margin 76, the free area is 642 x 971. The shown width is 634, the
// height the smaller of 485.5 and 431.12, and the picture 1585 x 1078 pixels.
PageChartSizes pageChartSizes(double pageWidth, double pageHeight, double margin)
{
    PageChartSizes sizes;
    const double availableWidth = pageWidth - 2 * margin;
    const double availableHeight = pageHeight - 2 * margin;
    // On a narrow page the width stays at 600, even beyond the free area; insertPageChart() then
    // reduces it to the text column.
    sizes.shownWidth = qMax(availableWidth - 8, 600.0);
    sizes.shownHeight = qMin(availableHeight * 0.5, sizes.shownWidth * 0.68);
    sizes.pixelWidth = qBound(1400, roundAway(2.5 * sizes.shownWidth), 2800);
    // Derived from the limited pixel width, not from the shown height times 2.5, so the picture
    // keeps the shown proportions when the limit of 2800 applies.
    sizes.pixelHeight = roundAway(sizes.pixelWidth * sizes.shownHeight / sizes.shownWidth);
    return sizes;
}

QChart* buildPageChart(const PageChartOptions& options)
{
    auto* chart = new QChart;
    chart->setTitle(options.title.trimmed());
    // The theme also sets the title's font, so it must come before the font changes below or it
    // would undo them.
    chart->setTheme(QChart::ChartTheme(chartThemeForIndex(options.theme)));
    // The chart is painted once, as a still; an animation could be caught before it has finished.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(10);
    chart->setMargins(QMargins(18, 14, 18, 14));
    QFont titleFont = chart->titleFont();
    titleFont.setPointSize(18);
    titleFont.setWeight(QFont::Weight(600));
    chart->setTitleFont(titleFont);

    const PageChartData& data = options.data;
    // A number outside the enum matches no case below: the chart then gets axes but no series.
    const auto type = PageChartType(options.type);
    QList<QAbstractSeries*> series;
    switch (type) {
    case PageChartType::Columns:
    case PageChartType::Bars: {
        // Both kinds share the filling loop through their common base class; only the direction of
        // the bars differs.
        QAbstractBarSeries* bars = type == PageChartType::Columns ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                                                  : new QHorizontalBarSeries;
        for (int s = 0; s < data.values.size(); ++s) {
            auto* set = new QBarSet(data.seriesNames.value(s));
            for (double value : data.values.at(s))
                set->append(value);
            bars->append(set);
        }
        series.append(bars);
        break;
    }
    case PageChartType::Lines:
    case PageChartType::Area:
        for (int s = 0; s < data.values.size(); ++s) {
            auto* line = new QLineSeries;
            line->setName(data.seriesNames.value(s));
            const QList<double>& values = data.values.at(s);
            // The row index serves as x, because a bar category axis centres category 0 at 0,
            // category 1 at 1 and so on.
            for (int r = 0; r < values.size(); ++r)
                line->append(r, values.at(r));
            if (type == PageChartType::Lines) {
                // With a single category the line has just one point, which would be invisible
                // without its marker.
                line->setPointsVisible(true);
                series.append(line);
            } else {
                auto* area = new QAreaSeries(line);
                // The area does not own its boundary line; without a parent
                // every area chart drawn would leave it behind.
                line->setParent(area);
                area->setName(data.seriesNames.value(s));
                // The areas are not stacked but drawn over one another from their own values, so
                // those behind must show through.
                area->setOpacity(0.65);
                series.append(area);
            }
        }
        break;
    case PageChartType::Pie: {
        auto* pie = new QPieSeries;
        // A pie shows the first series alone. Without any series the list is empty and value(r)
        // gives 0 for each slice.
        const QList<double> first = data.values.value(0);
        for (int r = 0; r < data.categories.size(); ++r) {
            QPieSlice* slice = pie->append(data.categories.at(r), first.value(r));
            slice->setLabelVisible(true);
        }
        series.append(pie);
        break;
    }
    }
    for (QAbstractSeries* one : series)
        chart->addSeries(one);

    // The series must already be in the chart at this point: attachAxis() works only for a series
    // and an axis the same chart holds.
    if (type != PageChartType::Pie) {
        auto* categories = new QBarCategoryAxis;
        categories->append(data.categories);
        auto* values = new QValueAxis;
        // Leaves 15 percent of room above the largest value: 28 gives 32.2. With no value above 0
        // the axis ends at 1, so its range is never empty.
        double top = qMax(data.maxValue * 1.15, 1.0);
        // A value close to the largest double overflows to infinity when multiplied by 1.15, and
        // an axis cannot span that.
        if (!std::isfinite(top))
            top = std::numeric_limits<double>::max();
        values->setRange(0, top);
        values->setLabelFormat(QStringLiteral("%.1f"));
        // Six ticks make five equal steps; with a top of 32.2 they are 6.44 apart and labelled
        // 0.0, 6.4, 12.9 and so on.
        values->setTickCount(6);
        const bool horizontal = type == PageChartType::Bars;
        QAbstractAxis* bottom = values;
        QAbstractAxis* left = categories;
        // The two start out placed for horizontal bars, with values along the bottom; every other
        // type with axes needs them exchanged.
        if (!horizontal)
            std::swap(bottom, left);
        chart->addAxis(bottom, Qt::AlignBottom);
        chart->addAxis(left, Qt::AlignLeft);
        for (QAbstractSeries* one : series) {
            one->attachAxis(categories);
            one->attachAxis(values);
        }
    }
    chart->legend()->setVisible(options.legend);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

QImage renderPageChart(const PageChartOptions& options, const PageChartSizes& sizes)
{
    // The chart is laid out at the size it is shown on the page and drawn
    // two and a half times larger: laid out at the picture's size, its
    // texts would shrink to a third of their size on the page.
    const QSize shown(qMax(1, roundAway(sizes.shownWidth)), qMax(1, roundAway(sizes.shownHeight)));
    // The view owns the chart; it is never shown.
    QChartView view(buildPageChart(options));
    QChart* chart = view.chart();
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(shown);
    // A widget is normally polished when first shown. This view never is, so its style and fonts
    // are settled here, before the layout is measured.
    view.ensurePolished();
    // The background reaches the picture's edges: laid out at the shown size,
    // the layout's own margins would leave a white band round the chart.
    if (QGraphicsLayout* layout = chart->layout())
        layout->setContentsMargins(0, 0, 0, 0);
    // The view's size does not set the chart's; the chart is a scene item and needs its own.
    chart->resize(shown);
    if (QGraphicsLayout* layout = chart->layout())
        layout->activate();
    // Limits the scene to the chart itself, so that the rendering below maps exactly its area onto
    // the picture.
    view.scene()->setSceneRect(chart->geometry());

    QImage image(sizes.pixelWidth, sizes.pixelHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the chart's rounded corners leave some of them
    // uncovered.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Chart and picture have the same proportions up to rounding, so keeping the ratio leaves at
    // most a thin white edge.
    view.scene()->render(&painter, QRectF(image.rect()), view.scene()->sceneRect(), Qt::KeepAspectRatio);
    painter.end();
    return image;
}

QString insertPageChart(QTextEdit* editor, const PageChartOptions& options)
{
    // The editor's parent is taken as the page and carries the margin as a dynamic property.
    // Without a parent the editor's own size counts, with no margin.
    const QWidget* page = editor->parentWidget();
    const double pageWidth = page ? page->width() : editor->width();
    const double pageHeight = page ? page->height() : editor->height();
    const double margin = page ? page->property("margin").toDouble() : 0.0;
    PageChartSizes sizes = pageChartSizes(pageWidth, pageHeight, margin);
    // A new chart starts no wider than the text column, proportions kept:
    // wider, it would push the whole text sideways.
    const double column = pageTextColumnWidth(editor);
    if (sizes.shownWidth > column) {
        // The height must be worked out before the width is overwritten. With a column of 500, 634
        // x 431.12 becomes 500 x 340, while the pixel size stays as it was.
        sizes.shownHeight = sizes.shownHeight * column / sizes.shownWidth;
        sizes.shownWidth = column;
    }
    const QImage picture = renderPageChart(options, sizes);

    QTextImageFormat format;
    // A fresh id for each insertion keeps two charts with the same title from sharing one image
    // resource.
    format.setName(QLatin1String(ChartImagePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces)
                   + QStringLiteral(".png"));
    format.setWidth(sizes.shownWidth);
    format.setHeight(sizes.shownHeight);
    format.setProperty(QTextFormat::ImageAltText, chartAltText(options.title));
    // Registered under the very name the format carries and before the insertion, so the document
    // finds the picture when it lays out the image.
    editor->document()->addResource(QTextDocument::ImageResource, QUrl(format.name()), picture);
    QTextCursor cursor = editor->textCursor();
    // Inserting replaces text selected at the cursor. The cursor is a copy, so the editor is given
    // it back to continue after the picture.
    cursor.insertImage(format);
    editor->setTextCursor(cursor);
    return format.name();
}

// ---------------------------------------------------------------- Dialog

PageChartDialog::PageChartDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("impChartDialog"));
    setWindowTitle(Texts::tr("Inserisci grafico"));
    resize(760, 520);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    typeBox = new QComboBox(this);
    typeBox->setObjectName(QStringLiteral("impChartType"));
    // The entries stand in the order of PageChartType, since options() passes the bare index on.
    typeBox->addItems({Texts::tr("Colonne"), Texts::tr("Barre"), Texts::tr("Linee"), Texts::tr("Area"), Texts::tr("Torta")});
    titleEdit = new QLineEdit(Texts::tr("Andamento"), this);
    titleEdit->setObjectName(QStringLiteral("impChartTitle"));
    themeBox = new QComboBox(this);
    themeBox->setObjectName(QStringLiteral("impChartTheme"));
    themeBox->addItems({Texts::tr("Colori Corvala+"), Texts::tr("Blu"), Texts::tr("Azzurro"), Texts::tr("Contrasto elevato"), Texts::tr("Marrone"),
                        Texts::tr("Chiaro")});
    legendBox = new QCheckBox(Texts::tr("Mostra legenda"), this);
    legendBox->setObjectName(QStringLiteral("impChartLegend"));
    legendBox->setChecked(true);
    grid->addWidget(new QLabel(Texts::tr("Tipo"), this), 0, 0);
    grid->addWidget(typeBox, 0, 1);
    grid->addWidget(new QLabel(Texts::tr("Titolo"), this), 0, 2);
    grid->addWidget(titleEdit, 0, 3);
    grid->addWidget(new QLabel(Texts::tr("Tema colori"), this), 1, 0);
    grid->addWidget(themeBox, 1, 1);
    grid->addWidget(legendBox, 1, 3);
    layout->addLayout(grid);

    dataTable = new QTableWidget(4, 4, this);
    dataTable->setObjectName(QStringLiteral("impChartData"));
    dataTable->setHorizontalHeaderLabels(
        {Texts::tr("Categoria"), Texts::tr("Serie %1").arg(1), Texts::tr("Serie %1").arg(2), Texts::tr("Serie %1").arg(3)});
    dataTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The names are only marked for translation here and translated when the cells are filled.
    const char* months[] = {QT_TRANSLATE_NOOP("SuiteWindow", "Gennaio"), QT_TRANSLATE_NOOP("SuiteWindow", "Febbraio"),
                            QT_TRANSLATE_NOOP("SuiteWindow", "Marzo"), QT_TRANSLATE_NOOP("SuiteWindow", "Aprile")};
    const double values[4][3] = {{12, 8, 16}, {18, 14, 11}, {15, 20, 22}, {24, 17, 28}};
    for (int r = 0; r < 4; ++r) {
        dataTable->setItem(r, 0, cell(Texts::tr(months[r])));
        for (int s = 0; s < 3; ++s)
            dataTable->setItem(r, s + 1, cell(QString::number(values[r][s], 'g', 6)));
    }
    layout->addWidget(dataTable, 1);

    auto* tableButtons = new QHBoxLayout;
    const std::pair<const char*, void (PageChartDialog::*)()> actions[] = {
        {QT_TRANSLATE_NOOP("SuiteWindow", "Aggiungi categoria"), &PageChartDialog::addCategory},
        {QT_TRANSLATE_NOOP("SuiteWindow", "Rimuovi categoria"), &PageChartDialog::removeCategory},
        {QT_TRANSLATE_NOOP("SuiteWindow", "Aggiungi serie"), &PageChartDialog::addSeries},
        {QT_TRANSLATE_NOOP("SuiteWindow", "Rimuovi serie"), &PageChartDialog::removeSeries},
    };
    for (const auto& [text, slot] : actions) {
        auto* button = new QPushButton(Texts::tr(text), this);
        // In a dialog, push buttons are automatic defaults unless told otherwise; pressing Enter
        // in the title field could then change the table instead of accepting.
        button->setAutoDefault(false);
        // The init capture copies the member pointer, because before C++20 a structured binding
        // cannot be captured by its name.
        connect(button, &QPushButton::clicked, this, [this, slot = slot] { (this->*slot)(); });
        tableButtons->addWidget(button);
    }
    tableButtons->addStretch();
    layout->addLayout(tableButtons);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

PageChartOptions PageChartDialog::options() const
{
    PageChartOptions options;
    options.type = typeBox->currentIndex();
    options.theme = themeBox->currentIndex();
    options.title = titleEdit->text().trimmed();
    options.legend = legendBox->isChecked();
    options.data = chartDataFromTable(dataTable);
    return options;
}

// Appends a row with 0 in each series, so the new category is complete. After four rows it is
// named "Categoria 5".
void PageChartDialog::addCategory()
{
    const int r = dataTable->rowCount();
    dataTable->insertRow(r);
    dataTable->setItem(r, 0, cell(Texts::tr("Categoria %1").arg(r + 1)));
    for (int c = 1; c < dataTable->columnCount(); ++c)
        dataTable->setItem(r, c, cell(QStringLiteral("0")));
}

// Removes the last row, whichever is selected, and keeps at least one category.
void PageChartDialog::removeCategory()
{
    if (dataTable->rowCount() > 1)
        dataTable->removeRow(dataTable->rowCount() - 1);
}

void PageChartDialog::addSeries()
{
    const int c = dataTable->columnCount();
    dataTable->insertColumn(c);
    // Column 0 holds the categories, so the column index is also the number of the series: column
    // 4 becomes "Serie 4".
    dataTable->setHorizontalHeaderItem(c, cell(Texts::tr("Serie %1").arg(c)));
    for (int r = 0; r < dataTable->rowCount(); ++r)
        dataTable->setItem(r, c, cell(QStringLiteral("0")));
}

void PageChartDialog::removeSeries()
{
    // Two columns are the minimum: the categories and one series.
    if (dataTable->columnCount() > 2)
        dataTable->removeColumn(dataTable->columnCount() - 1);
}
