#pragma once
// Ratio lines for a benchmark program: after the runs, each named pair of
// benchmarks is printed as one line "ratio <label>: X.XXx (goal >= G)", the
// time of the slower side over the time of the faster one, so that a figure
// can be read (and repeated) without arithmetic. A benchmark run several
// times (repetitions) is represented by its fastest run. A program that uses this
// defines its own main as BENCH_RATIO_MAIN({...}).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Ratio {
    std::string label;
    std::string slow;  // benchmark names as reported (e.g. "BM_Assimp/120")
    std::string fast;
    double goal = 0;   // 0: printed for information only
};

// Console output as usual, and each run's time per iteration kept by name.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                // Of repeated runs the fastest counts: on a shared machine the
                // slower ones measure the other work more than this one.
                const double t = r.real_accumulated_time / double(r.iterations);
                std::string name = r.benchmark_name();
                if (size_t at = name.find("/repeats:"); at != std::string::npos) name.erase(at);
                auto [it, added] = seconds.emplace(name, t);
                if (!added && t < it->second) it->second = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

inline int Main(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (const Ratio& q : ratios) {
        auto s = rep.seconds.find(q.slow), f = rep.seconds.find(q.fast);
        if (s == rep.seconds.end() || f == rep.seconds.end() || f->second <= 0) {
            std::printf("ratio %s: not measured\n", q.label.c_str());
            continue;
        }
        const double x = s->second / f->second;
        if (q.goal > 0)
            std::printf("ratio %s: %.2fx (goal >= %.1fx: %s)\n", q.label.c_str(), x, q.goal,
                        x >= q.goal ? "met" : "NOT met");
        else
            std::printf("ratio %s: %.2fx\n", q.label.c_str(), x);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchratio

#define BENCH_RATIO_MAIN(...)                                                         \
    int main(int argc, char** argv) { return benchratio::Main(argc, argv, __VA_ARGS__); }
