#pragma once

#include <QString>

// A benchmark case: a function registered under a name. Cases print their
// figures with report(), one line each: "<name> <value> <unit>".
using BenchFunction = void (*)();
int registerBenchmark(const char* name, BenchFunction function);
void report(const QString& name, double value, const QString& unit);
// Peak resident memory of the process so far, in MiB.
double peakMemoryMiB();

#define CORVALA_BENCHMARK(name)                                                   \
    static void name();                                                           \
    [[maybe_unused]] static const int name##_registered = registerBenchmark(#name, &name); \
    static void name()
