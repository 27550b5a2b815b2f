#pragma once

// Charts in page documents. A chart is drawn once with Qt Charts from a small
// table, rendered into a picture at about two and a half times its shown
// width and inserted as an image named "corv-chart-<uuid>.png" whose
// alternative text is "Grafico: <title>". It keeps no link to its data.
//
// Saving writes every picture as a data URI, so the name does not survive a
// save. The alternative text does (the HTML keeps it as the image's "alt"),
// so a chart is recognised by either: a reopened chart can still be selected
// and resized by its handles.

#include <QDialog>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QChart;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTextEdit;
class QTextImageFormat;

// True for a chart picture: its name begins with "corv-chart-", or its
// alternative text is that of a chart (in Italian or in the interface
// language).
bool isChartImage(const QTextImageFormat& format);
// "Grafico: <title>", the title without surrounding white space.
QString chartAltText(const QString& title);

// The chart types of the dialog's "Tipo" box, by index.
enum class PageChartType { Columns = 0, Bars = 1, Lines = 2, Area = 3, Pie = 4 };

// The numbers of the data table.
struct PageChartData
{
    QStringList categories;       // one per row
    QStringList seriesNames;      // one per series column
    QList<QList<double>> values;  // [series][category]
    double maxValue = 0.0;        // the largest value, never below 0
};

// Everything the dialog chose.
struct PageChartOptions
{
    int type = 0;
    int theme = 0;
    QString title;
    bool legend = true;
    PageChartData data;
};

// A cell's number: "," is read as ".", and a text that is not a number, or
// a number that is not finite ("inf", "nan", an overflow), counts as 0.
double chartCellValue(const QString& text);
// The numbers of a data table: column 0 holds the categories, each further
// column one series headed by its name.
PageChartData chartDataFromTable(const QTableWidget* table);
// The Qt Charts theme of a "Tema colori" index; anything else is the dark one.
int chartThemeForIndex(int index);

// The shown size and the picture size of a chart on a page.
struct PageChartSizes
{
    double shownWidth = 0;
    double shownHeight = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
};
PageChartSizes pageChartSizes(double pageWidth, double pageHeight, double margin);

// The chart of these options (no parent; the caller owns it).
QChart* buildPageChart(const PageChartOptions& options);
// The picture of these options, `sizes.pixelWidth` x `sizes.pixelHeight` on white.
QImage renderPageChart(const PageChartOptions& options, const PageChartSizes& sizes);
// Renders the chart for the editor's page and inserts it at the editor's
// text cursor. Returns the image name.
QString insertPageChart(QTextEdit* editor, const PageChartOptions& options);

// "Inserisci grafico": type, title, colour theme, legend and the data table.
class PageChartDialog : public QDialog
{
public:
    explicit PageChartDialog(QWidget* parent = nullptr);

    PageChartOptions options() const;
    QTableWidget* table() const { return dataTable; }

    void addCategory();
    void removeCategory();
    void addSeries();
    void removeSeries();

private:
    QComboBox* typeBox = nullptr;
    QComboBox* themeBox = nullptr;
    QLineEdit* titleEdit = nullptr;
    QCheckBox* legendBox = nullptr;
    QTableWidget* dataTable = nullptr;
};
