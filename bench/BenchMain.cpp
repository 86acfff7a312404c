/*
 * Implements the registry and timing helpers declared in Bench.h, plus the entry point. Each
 * TALOQ_BENCH's static Registrar appends its name and function to a shared vector during static
 * initialisation. main later walks that vector in order and calls every entry whose name passes
 * the filter.
 */
#include "bench/Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench
{
namespace
{
struct Entry
{
    const char* name;
    BenchFunction function;
};

// A function-local static, so the vector already exists when a Registrar in another translation
// unit pushes into it, whatever order static initialisers across files run in.
std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}
} // namespace

Registrar::Registrar (const char* name, BenchFunction function)
{
    registry().push_back ({ name, function });
}

double fastestSeconds (const std::function<void()>& work, int repetitions)
{
    work();

    // Larger than any real run. With repetitions of zero or less, the loop is skipped and this
    // value is returned.
    double best = 1.0e30;

    for (int i = 0; i < repetitions; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min (best, std::chrono::duration<double> (stop - start).count());
    }

    return best;
}

void printCost (const std::string& label, double cpuSeconds, double audioSeconds)
{
    // For example, 0.05 s of CPU for 10 s of audio gives 0.5 % and 200 x realtime.
    const double percent = 100.0 * cpuSeconds / audioSeconds;
    std::printf ("%s: %.3f %% of one core (%.0f x realtime)\n", label.c_str(), percent, audioSeconds / cpuSeconds);
    std::fflush (stdout);
}

void printLine (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
}
} // namespace bench

int main (int argc, char** argv)
{
    // The match is a case-sensitive substring test. "Loud" runs both LoudAndLimiter and
    // LoudnessMeterVersusLibebur128, and no argument runs everything.
    const std::string filter = argc > 1 ? argv[1] : "";

    for (const auto& entry : bench::registry())
        if (filter.empty() || std::string (entry.name).find (filter) != std::string::npos)
            entry.function();

    return 0;
}
