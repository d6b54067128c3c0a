#pragma once
// The end of every benchmark program's main: the benchmarks the command line
// picks, run and reported; 1 for an argument Google Benchmark does not know.
#include <benchmark/benchmark.h>

namespace benchrig {

inline int RunBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchrig
