// Labels: 2,000 "zub.widgets.Label" objects created through the command operator and laid out,
// as a page of rows shows them. Fonts: each label with a size of its own (every one a face at a
// size the process has not resolved, as the process meets them first) against one font for all.
// Lines: each label with the same line of 1 KiB (none measured before) against a short line
// each. Markup: one label of 1 MiB of markup, a change of formatting every few characters,
// against one of 1 MiB of plain text. Prints the three ratios, of wall-clock times.

#include "bench/BenchSession.h"
#include "bench/RatioReporter.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/WidgetRegistry.h"
#include "core/protocol/CommandOperator.h"
#include "library/RemoteTypes.h"
#include "platform/foundation/MainLoop.h"
#include "platform/graphics/ResolvedFonts.h"
#include "platform/ui/View.h"
#include "platform/ui/controls/Label.h"
#include "widgets/foundation/BasicWidget.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

using namespace morvix;
using platform::Value;

namespace {

constexpr int kLabels = 2000;

std::string longLine()
{
    std::string line;
    while (line.size() < 1024)
        line += "A row of a list that runs far past the window ";
    return line;
}

// The properties of label `index` besides its place.
using LabelProperties = std::function<Value(int index)>;

struct Scene {
    std::shared_ptr<bench::BenchSession> session = std::make_shared<bench::BenchSession>();
    std::shared_ptr<CommandOperator> commandOperator = CommandOperator::create(session);
    std::shared_ptr<platform::View> rootView = platform::View::create({ 0, 0, 320, 568 });

    Scene()
    {
        commandOperator->processOperation(Value::array({ "create", "root", "zub.widgets.Composite",
            Value { { "bounds", Value::array({ 0, 0, 320, kLabels * 20 }) } } }));
        auto root = std::dynamic_pointer_cast<BasicWidget>(session->registry->objectById("root"));
        rootView->addSubview(root->view());
    }
    ~Scene() { session->registry->reset(); }

    void createLabels(const LabelProperties& properties, int count)
    {
        for (int i = 0; i < count; ++i) {
            Value values = properties(i);
            if (!values.contains("bounds"))
                values["bounds"] = Value::array({ 0, i * 20, 320, 20 });
            values["parent"] = "root";
            commandOperator->processOperation(Value::array({ "create", "l" + std::to_string(i), "zub.widgets.Label", std::move(values) }));
        }
        rootView->layoutIfNeeded();
    }
};

void runLabels(benchmark::State& state, const LabelProperties& properties, int count = kLabels)
{
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Every run meets its fonts and texts as a process does first.
            platform::ResolvedFonts::forgetForTesting();
            platform::Label::forgetSharedMeasurementsForTesting();
            Scene scene;
            state.ResumeTiming();
            scene.createLabels(properties, count);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

Value font(double size)
{
    return Value::array({ Value::array({ "DejaVu Sans" }), size, false, false });
}

void BM_LabelsWithOneFont(benchmark::State& state)
{
    runLabels(state, [](int i) { return Value { { "text", "Row " + std::to_string(i) }, { "font", font(14) } }; });
}

void BM_LabelsWithFontsOfTheirOwn(benchmark::State& state)
{
    runLabels(state, [](int i) { return Value { { "text", "Row " + std::to_string(i) }, { "font", font(10 + i * 0.01) } }; });
}

void BM_LabelsOfShortLines(benchmark::State& state)
{
    runLabels(state, [](int i) { return Value { { "text", "Row " + std::to_string(i) } }; });
}

void BM_LabelsOfOneLongLine(benchmark::State& state)
{
    static const std::string line = longLine();
    runLabels(state, [](int) { return Value { { "text", line } }; });
}

// About 1 MiB of text, one line of many words: as markup, its words alternate among bold, italic,
// underlined and plain, so that the formatting changes every few characters.
std::string megabyteOf(const char* const (&pieces)[4])
{
    std::string text;
    for (std::size_t i = 0; text.size() < (std::size_t(1) << 20); ++i)
        text += pieces[i % 4];
    return text;
}

// One wrapping label of the text, 200 points high.
void runOneLabel(benchmark::State& state, Value properties)
{
    properties["bounds"] = Value::array({ 0, 0, 320, 200 });
    properties["style"] = Value::array({ "WRAP" });
    runLabels(state, [&](int) { return properties; }, 1);
}

void BM_LabelOfAMegabyteOfPlainText(benchmark::State& state)
{
    static const std::string text = megabyteOf({ "one ", "two ", "six ", "ten " });
    runOneLabel(state, Value { { "text", text } });
}

void BM_LabelOfAMegabyteOfMarkup(benchmark::State& state)
{
    static const std::string text = megabyteOf({ "<b>one</b> ", "<i>two</i> ", "<ins>six</ins> ", "ten " });
    runOneLabel(state, Value { { "text", text }, { "markupEnabled", true } });
}

BENCHMARK(BM_LabelsWithOneFont)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsWithFontsOfTheirOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsOfShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelsOfOneLongLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelOfAMegabyteOfPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelOfAMegabyteOfMarkup)->Unit(benchmark::kMillisecond);

void printRatio(const bench::RatioReporter& reporter, const char* name, const char* baseline, const char* what)
{
    auto measured = reporter.time(name);
    auto base = reporter.time(baseline);
    if (measured && base)
        std::printf("%s: %.2fx\n", what, *measured / *base);
}

} // namespace

int main(int argc, char** argv)
{
    platform::MainLoop::main().bindToCurrentThread();
    registerRemoteTypes();
    benchmark::Initialize(&argc, argv);
    // Wall-clock: resolving a font waits on the thread where pango sorts the fonts.
    bench::RatioReporter reporter(bench::RatioReporter::Clock::Real);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "BM_LabelsWithFontsOfTheirOwn", "BM_LabelsWithOneFont", "labels with fonts of their own / one font");
    printRatio(reporter, "BM_LabelsOfOneLongLine", "BM_LabelsOfShortLines", "labels of one 1 KiB line / short lines");
    printRatio(reporter, "BM_LabelOfAMegabyteOfMarkup", "BM_LabelOfAMegabyteOfPlainText", "a label of 1 MiB of markup / of plain text");
    benchmark::Shutdown();
    platform::ResolvedFonts::forgetForTesting();
    WidgetRegistry::instance().resetForTesting();
    return 0;
}
