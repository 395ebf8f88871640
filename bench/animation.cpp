// Starting a keyframe animation as long as a peer may ask for (19,999 keyframes, "repeat" 9999)
// with nothing else running, against the same start while ten such animations run on other
// views. Prints the ratio of the two: a start costs what it records, whatever else runs.

#include "bench/RatioReporter.h"
#include "platform/foundation/MainLoop.h"
#include "platform/graphics/Rect.h"
#include "platform/ui/Animator.h"
#include "platform/ui/View.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace morvix::platform;

namespace {

constexpr int kKeyframes = 19999;
constexpr int kOthers = 10;

void startLongAnimation(Animator& animator, View& view)
{
    animator.animateKeyframes(1000, 0, 0, [&] {
        for (int i = 0; i < kKeyframes; ++i)
            animator.addKeyframe(static_cast<double>(i) / kKeyframes, 1.0 / kKeyframes, [&] { view.setAlpha(i % 2 ? 1 : 0.5); });
    });
}

void BM_LongKeyframeStart(benchmark::State& state)
{
    auto& animator = Animator::shared();
    animator.resetForTesting();
    std::vector<std::shared_ptr<View>> others;
    for (int i = 0; i < state.range(0); ++i) {
        others.push_back(View::create(Rect(0, 0, 10, 10)));
        startLongAnimation(animator, *others.back());
    }
    auto view = View::create(Rect(0, 0, 10, 10));
    for (auto _ : state) {
        // Each start takes over the run before it on the same view; the replaced run completes
        // on the loop's next turn, outside the timing.
        startLongAnimation(animator, *view);
        state.PauseTiming();
        MainLoop::main().runOnce();
        state.ResumeTiming();
    }
    state.counters["running"] = static_cast<double>(animator.runningRecords());
    animator.resetForTesting();
    MainLoop::main().resetForTesting();
}
BENCHMARK(BM_LongKeyframeStart)->Arg(0)->Arg(kOthers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    morvix::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto alone = reporter.time("BM_LongKeyframeStart/0");
    auto beside = reporter.time("BM_LongKeyframeStart/" + std::to_string(kOthers));
    if (alone && beside)
        std::printf("a start beside %d long animations / a start alone: %.2fx (target: at most 1.5x)\n", kOthers, *beside / *alone);
    benchmark::Shutdown();
    return 0;
}
