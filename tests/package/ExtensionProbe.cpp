// Shows a page in a web view and prints the path of the web process extension its page's process
// loaded, or "none" where the view found none. Built with the library's code in the program, as
// an application linked with the static library is: the package test runs it from an installed
// prefix.

#include "platform/foundation/MainLoop.h"
#include "platform/ui/screens/HeadlessDisplay.h"
#include "platform/ui/screens/WKView.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

int main()
{
    using namespace morvix::platform;
    auto& loop = MainLoop::main();
    loop.bindToCurrentThread();
    HeadlessDisplay::setPreference(HeadlessDisplay::Preference::PrivateServer);
    auto view = WKView::create({ 0, 0, 40, 30 });
    view->loadHTMLString("<p>probe</p>");
    std::optional<bool> ran;
    view->evaluateJavaScript("1", [&](ScriptResult result) { ran = result.value.has_value(); });
    if (!loop.runUntil([&] { return ran.has_value(); }, std::chrono::seconds(60)) || !*ran) {
        std::puts("none");
        return 0;
    }
    if (!loop.runUntil([&] { return view->webProcessIdentifier().has_value(); }, std::chrono::seconds(60)))
        return 1;
    std::ifstream maps("/proc/" + std::to_string(*view->webProcessIdentifier()) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        auto path = line.find('/');
        if (path != std::string::npos && line.find("morvix-web-extension") != std::string::npos) {
            std::puts(line.substr(path).c_str());
            return 0;
        }
    }
    std::puts("none");
    return 0;
}
