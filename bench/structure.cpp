// Structural edits of a page already built, each at N and at 4N in the same run, as a peer makes
// them in one message: a grid of N items destroyed whole, and the N items of a grid destroyed one
// by one; the N children of a composite restacked in reverse by one "children"; and N pages of
// the application frame, each shown and then destroyed in turn. Each edit runs in a session of
// its own with the manual clock, outside the timed part, and prints its 4N / N ratio: work that
// grows with what it touches is about 4x, work that grows with the square of it about 16x.

#include "bench/RatioReporter.h"
#include "core/objects/BasicObject.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/WidgetRegistry.h"
#include "core/protocol/CommandOperator.h"
#include "core/session/MorvixClient.h"
#include "library/RemoteTypes.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/rendering/UITestHarness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace morvix;
using platform::Value;

namespace {

constexpr long kGridItems = 5000;
constexpr long kChildren = 6400;
constexpr long kPages = 800;

std::string numbered(const char* prefix, long index)
{
    return prefix + std::to_string(index);
}

// A session with the application frame on the headless screen and the manual clock, driven by
// operations handed to its command operator as a reader would hand them over.
class Scene {
public:
    Scene()
    {
        client = MorvixClient::create(harness.window(), {}, MorvixClient::ApplicationFrame::On);
        client->load();
        apply(R"(["create","w1","zub.widgets.Display",{}])");
        apply(R"(["create","s1","zub.widgets.Shell",{"parent":"w1","bounds":[0,0,320,568],"visibility":true}])");
        finishMessage();
    }
    ~Scene()
    {
        client.reset();
        harness.runUntilIdle();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void apply(const Value& operation) { client->commandOperator()->processOperation(operation); }
    void apply(const char* operation) { apply(Value::parse(operation)); }
    // The end of a message: what waits for it runs, then the loop and the clock until all is
    // still (transitions included).
    void finishMessage()
    {
        platform::NotificationCenter::defaultCenter()->post(std::string(BasicObject::kProcessingFinished));
        harness.runUntilIdle();
        harness.advance(platform::ViewController::kTransitionDuration);
        harness.runUntilIdle();
    }
    bool has(const std::string& id) const { return client->objectRegistry()->objectById(id) != nullptr; }

    platform::UITestHarness harness;
    std::shared_ptr<MorvixClient> client;
};

// Runs `edit` once per iteration on a scene that `prepare` built, timing `edit` only.
void measure(benchmark::State& state, const std::function<void(Scene&, long)>& prepare,
    const std::function<bool(Scene&, long)>& edit)
{
    const long count = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto scene = std::make_unique<Scene>();
            prepare(*scene, count);
            state.ResumeTiming();
            bool done = edit(*scene, count);
            state.PauseTiming();
            if (!done)
                state.SkipWithError("the edit did not end as it should");
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A grid of `count` items on the first level, each with a text.
void buildGrid(Scene& scene, long count)
{
    scene.apply(R"(["create","g1","zub.widgets.Grid",{"parent":"s1","bounds":[0,0,320,568]}])");
    for (long index = 0; index < count; ++index) {
        Value properties { { "index", index }, { "texts", Value::array({ numbered("Row ", index) }) }, { "parent", "g1" } };
        scene.apply(Value::array({ "create", numbered("i", index), "zub.widgets.GridItem", std::move(properties) }));
    }
    scene.finishMessage();
}

void BM_GridDestroyedWhole(benchmark::State& state)
{
    measure(state, buildGrid, [](Scene& scene, long) {
        scene.apply(R"(["destroy","g1"])");
        scene.finishMessage();
        return !scene.has("g1") && !scene.has("i0");
    });
}

void BM_GridItemsDestroyedOneByOne(benchmark::State& state)
{
    measure(state, buildGrid, [](Scene& scene, long count) {
        for (long index = 0; index < count; ++index)
            scene.apply(Value::array({ "destroy", numbered("i", index) }));
        scene.finishMessage();
        return scene.has("g1") && !scene.has(numbered("i", count - 1));
    });
}

// A composite with `count` children placed by bounds, listed in the order they were made.
void buildComposite(Scene& scene, long count)
{
    scene.apply(R"(["create","c1","zub.widgets.Composite",{"parent":"s1","bounds":[0,0,320,568]}])");
    Value listed = Value::array();
    for (long index = 0; index < count; ++index) {
        listed.push_back(numbered("c1_", index));
        Value properties { { "bounds", Value::array({ 0, index % 500, 320, 20 }) }, { "parent", "c1" } };
        scene.apply(Value::array({ "create", numbered("c1_", index), "zub.widgets.Composite", std::move(properties) }));
    }
    scene.apply(Value::array({ "set", "c1", Value { { "children", std::move(listed) } } }));
    scene.finishMessage();
}

void BM_ChildrenReversed(benchmark::State& state)
{
    measure(state, buildComposite, [](Scene& scene, long count) {
        Value reversed = Value::array();
        for (long index = count; index-- > 0;)
            reversed.push_back(numbered("c1_", index));
        scene.apply(Value::array({ "set", "c1", Value { { "children", std::move(reversed) } } }));
        scene.finishMessage();
        return scene.has("c1");
    });
}

// The frame and `count` pages under it, none shown yet.
void buildPages(Scene& scene, long count)
{
    scene.apply(R"(["create","ui","morvix.UI",{"shell":"s1"}])");
    for (long index = 0; index < count; ++index) {
        Value properties { { "title", numbered("Page ", index) }, { "parent", "ui" } };
        scene.apply(Value::array({ "create", numbered("p", index), "morvix.Page", std::move(properties) }));
    }
    scene.finishMessage();
}

void BM_PagesPushedAndPopped(benchmark::State& state)
{
    measure(state, buildPages, [](Scene& scene, long count) {
        for (long index = 0; index < count; ++index) {
            scene.apply(Value::array({ "set", "ui", Value { { "activePage", numbered("p", index) } } }));
            scene.finishMessage();
            scene.apply(Value::array({ "destroy", numbered("p", index) }));
            scene.finishMessage();
        }
        return !scene.has(numbered("p", count - 1));
    });
}

BENCHMARK(BM_GridDestroyedWhole)->Arg(kGridItems)->Arg(4 * kGridItems)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridItemsDestroyedOneByOne)->Arg(kGridItems)->Arg(4 * kGridItems)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildrenReversed)->Arg(kChildren)->Arg(4 * kChildren)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PagesPushedAndPopped)->Arg(kPages)->Arg(4 * kPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void printRatio(const bench::RatioReporter& reporter, const char* name, long base, const char* what)
{
    auto small = reporter.time(std::string(name) + "/" + std::to_string(base));
    auto large = reporter.time(std::string(name) + "/" + std::to_string(4 * base));
    if (small && large)
        std::printf("%s, %ld / %ld: %.2fx (linear: about 4x)\n", what, 4 * base, base, *large / *small);
}

} // namespace

int main(int argc, char** argv)
{
    platform::MainLoop::main().bindToCurrentThread();
    registerRemoteTypes();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "BM_GridDestroyedWhole", kGridItems, "grid destroyed whole");
    printRatio(reporter, "BM_GridItemsDestroyedOneByOne", kGridItems, "grid items destroyed one by one");
    printRatio(reporter, "BM_ChildrenReversed", kChildren, "children reversed");
    printRatio(reporter, "BM_PagesPushedAndPopped", kPages, "pages pushed and popped");
    benchmark::Shutdown();
    WidgetRegistry::instance().resetForTesting();
    return 0;
}
