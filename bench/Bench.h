#pragma once

#include <functional>
#include <string>

// A tiny benchmark registry: every bench/*.cpp registers its cases with TALOQ_BENCH and the
// shared main runs them in file order (optionally filtered by a substring given on the command
// line), printing one line per measured figure.
namespace bench
{
using BenchFunction = void (*)();

struct Registrar
{
    Registrar (const char* name, BenchFunction function);
};

// Runs `work` (which processes `audioSeconds` of audio) several times and returns the fastest
// wall-clock time in seconds. One warm-up run comes first.
double fastestSeconds (const std::function<void()>& work, int repetitions = 5);

// Prints "<label>: <x> % of one core (<y> x realtime)".
void printCost (const std::string& label, double cpuSeconds, double audioSeconds);

// Prints a free-form line.
void printLine (const std::string& line);
} // namespace bench

#define TALOQ_BENCH(name)                                              \
    static void name();                                                \
    static const bench::Registrar name##Registrar (#name, &name);      \
    static void name()
