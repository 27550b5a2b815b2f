// Cost of one translation request: a table hit, and a miss that goes
// through the ordered word rules.

#include "app/localization.h"
#include "bench/benchmark.h"

#include <QElapsedTimer>

namespace {

double microsecondsPerCall(const CorvTranslator& translator, const char* text, int calls)
{
    translator.translate("MainWindow", text); // builds the table and the rules
    QElapsedTimer timer;
    timer.start();
    qsizetype sink = 0;
    for (int i = 0; i < calls; ++i)
        sink += translator.translate("MainWindow", text).size();
    const double elapsed = double(timer.nsecsElapsed()) / 1000.0;
    if (sink < 0)
        report(QStringLiteral("unreachable"), 0, QString());
    return elapsed / calls;
}

} // namespace

CORVALA_BENCHMARK(translation)
{
    const CorvTranslator translator;
    report(QStringLiteral("translation_table_hit"),
           microsecondsPerCall(translator, "Salva con nome...", 200000), QStringLiteral("us/call"));
    report(QStringLiteral("translation_rules_miss"),
           microsecondsPerCall(translator, "Impossibile salvare il documento nella cartella scelta", 20000),
           QStringLiteral("us/call"));
}
