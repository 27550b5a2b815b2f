// The text editor window on a large C++ file: opening it into a new tab and
// switching between two such tabs.

#include "bench/benchmark.h"

#include "editing/editor.h"
#include "editorwindow/mainwindow.h"
#include "resources/resources.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

// A C++ source of the given number of lines: classes with members, loops,
// string and character literals, comments of both kinds and preprocessor lines.
QByteArray cppSource(int lines)
{
    QByteArrayList rows;
    rows.reserve(lines + 20);
    rows << "#include <map>" << "#include <string>";
    for (int n = 0; rows.size() < lines; ++n) {
        const QByteArray id = QByteArray::number(n);
        rows << ""
             << "/* Accounts of region " + id + ": totals per customer. */"
             << "class Ledger" + id + " : public LedgerBase"
             << "{"
             << "public:"
             << "    explicit Ledger" + id + "(int seed) : m_seed(seed) {}"
             << "    double total(const std::string& customer) const"
             << "    {"
             << "        double sum = 0.0; // running sum"
             << "        for (auto it = m_rows.find(customer); it != m_rows.end(); ++it)"
             << "            sum += it->second * " + id + ".5 + 'x';"
             << "        return sum > 1e6 ? sum / m_seed : sum;"
             << "    }"
             << "private:"
             << "    std::map<std::string, double> m_rows{{\"region " + id + "\", 0x" + QByteArray::number(n, 16) + "}};"
             << "    int m_seed = " + id + ";"
             << "};";
    }
    rows.resize(lines);
    return rows.join('\n') + '\n';
}

// Paints the current tab now, as the screen would show it.
void paintCurrentTab(MainWindow& window)
{
    auto* tabs = window.findChild<QTabWidget*>();
    if (auto* editor = dynamic_cast<Editor*>(tabs->currentWidget()))
        editor->viewport()->repaint();
}

} // namespace

CORVALA_BENCHMARK(editor_window)
{
    initCorvalaResources();
    const bench::WithoutLanguageServers noServers;

    QTemporaryDir folder;
    const QByteArray source = cppSource(100000);
    const QString first = folder.filePath(QStringLiteral("ledger.cpp"));
    const QString second = folder.filePath(QStringLiteral("ledger_copy.cpp"));
    for (const QString& path : {first, second}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size())
            qFatal("cannot write %s", qPrintable(path));
    }

    {
        MainWindow window(nullptr, true);
        window.show();
        bench::processUntilIdle();

        // Read, detect, decode, highlight, lay out and paint the new tab.
        QElapsedTimer timer;
        timer.start();
        window.openFile(first);
        bench::processUntilIdle();
        paintCurrentTab(window);
        report(QStringLiteral("editor_window_open_100k_lines"), timer.nsecsElapsed() / 1e6, QStringLiteral("ms"));

        window.openFile(second);
        bench::processUntilIdle();
        auto* tabs = window.findChild<QTabWidget*>();
        std::vector<double> switches;
        for (int i = 0; i < 20; ++i) {
            timer.start();
            tabs->setCurrentIndex(1 - tabs->currentIndex());
            bench::processUntilIdle();
            paintCurrentTab(window);
            switches.push_back(timer.nsecsElapsed() / 1e6);
        }
        report(QStringLiteral("editor_window_switch_tab"), bench::median(switches), QStringLiteral("ms"));
    }
}
