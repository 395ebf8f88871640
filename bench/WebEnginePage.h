#pragma once
// The page of bench_page built through the DOM of the web engine the library ships, in the
// library's own web view, and timed inside the page.

#include "platform/foundation/MainLoop.h"
#include "platform/ui/Window.h"
#include "platform/ui/screens/HeadlessDisplay.h"
#include "platform/ui/screens/WKView.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvix::bench {

/// One web view on a window of the benchmark's own, showing a page whose script builds the
/// benchmark page with `rows` rows: a box of labels placed absolutely and a box of blocks that
/// flow one below the other, 4 points apart, as the attachments of the session's page chain its
/// composites. The last block of each ten moves into the first of its ten (placed absolutely at
/// 2, 2, 10 x 10), every 7th label from the 4th and every 20th block from the 20th are removed,
/// and reading `offsetHeight` forces the one layout. The page times that with
/// `performance.now()`; what the engine does around it (the script's round trip between the
/// processes, the picture taken after it) is not timed. Blocks below a moved one close up its
/// place where the session's page keeps it; the work of the layout is the same.
///
/// The engine runs on the private display the library starts, never on a person's screen.
/// Main thread.
class WebEnginePage final {
public:
    WebEnginePage()
    {
        platform::HeadlessDisplay::setPreference(platform::HeadlessDisplay::Preference::PrivateServer);
    }
    WebEnginePage(const WebEnginePage&) = delete;
    WebEnginePage& operator=(const WebEnginePage&) = delete;

    /// Starts the engine and loads the page, once; false when the engine or the page did not
    /// come up.
    bool open()
    {
        if (m_view)
            return m_view->loadState() == platform::WKView::LoadState::Finished;
        m_window = platform::Window::create({ 0, 0, 320, 568 });
        m_view = platform::WKView::create({ 0, 0, 320, 568 });
        m_window->addSubview(m_view);
        if (!m_view->loadHTMLString(kPage))
            return false;
        return wait([&] { return m_view->loadState() != platform::WKView::LoadState::Loading || failed(); })
            && m_view->loadState() == platform::WKView::LoadState::Finished && settle();
    }

    /// Builds the page with `rows` rows and answers the milliseconds the page measured; nothing
    /// when the script failed or did not answer.
    std::optional<double> build(long rows) { return measure("build(" + std::to_string(rows) + ")"); }

    /// Builds, untimed, the page of rows the edits work on: `rows` rows in boxes of ten placed
    /// absolutely, each row a block 16 points high holding a label, 4 points below the one
    /// before, as the session's rows chained in tens. False when the script failed.
    bool buildRows(long rows) { return measure("buildRows(" + std::to_string(rows) + ")").has_value(); }
    /// One edit of the page of rows, timed inside the page with the layout it forces: "text"
    /// gives a label of the middle a new text, "insert" puts a row at the top of the first ten,
    /// "remove" takes such a row away again. The page makes ten such edits, each laid out before
    /// the next, and answers their mean: its clock reads whole milliseconds only.
    std::optional<double> edit(const std::string& kind) { return measure("edit('" + kind + "')"); }

private:
    // Built anew in each call, in boxes of its own; the last call's boxes are removed, and laid
    // out, before the clock starts.
    static constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><style>
body { margin: 0; }
#page { position: relative; width: 320px; height: 500px; }
.box { position: absolute; left: 0; top: 0; width: 320px; height: 500px; }
</style></head><body><div id="page"></div><script>
var builds = 0, edits = 0, rowsBox = null, inserted = [];
function build(rows) {
  builds++;
  var page = document.getElementById('page');
  page.textContent = '';
  void page.offsetHeight;
  var start = performance.now();
  var labelBox = document.createElement('div');
  labelBox.className = 'box';
  var blockBox = document.createElement('div');
  blockBox.className = 'box';
  page.appendChild(labelBox);
  page.appendChild(blockBox);
  var labels = [], blocks = [], i;
  for (i = 0; i < rows; i++) {
    var label = document.createElement('div');
    label.style.cssText = 'position:absolute;left:10px;top:' + 20 * i + 'px;width:300px;height:20px';
    label.textContent = 'Row ' + builds + '.' + i;
    labelBox.appendChild(label);
    labels.push(label);
  }
  for (i = 0; i < rows; i++) {
    var block = document.createElement('div');
    block.style.cssText = 'position:relative;margin:' + (i == 0 ? 0 : 4) + 'px 10px 0 10px;height:16px;background:rgb(200,200,255)';
    blockBox.appendChild(block);
    blocks.push(block);
  }
  for (i = 9; i < rows; i += 10) {
    var moved = blocks[i].style;
    moved.position = 'absolute';
    moved.margin = '0';
    moved.left = '2px';
    moved.top = '2px';
    moved.width = '10px';
    moved.height = '10px';
    blocks[i - 9].appendChild(blocks[i]);
  }
  for (i = 3; i < rows; i += 7)
    labels[i].remove();
  for (i = 19; i < rows; i += 20)
    blocks[i].remove();
  void page.offsetHeight;
  return performance.now() - start;
}
function newRow(text) {
  var row = document.createElement('div');
  row.style.cssText = 'position:relative;margin:4px 10px 0 10px;height:16px;background:rgb(200,200,255)';
  var label = document.createElement('div');
  label.style.cssText = 'margin:0 2px;height:16px;white-space:nowrap;overflow:hidden';
  label.textContent = text;
  row.appendChild(label);
  return row;
}
function buildRows(rows) {
  var page = document.getElementById('page');
  page.textContent = '';
  rowsBox = document.createElement('div');
  rowsBox.className = 'box';
  page.appendChild(rowsBox);
  var box = null;
  for (var i = 0; i < rows; i++) {
    if (i % 10 == 0) {
      box = document.createElement('div');
      box.style.cssText = 'position:absolute;left:0;width:320px;top:' + (20 * i - 4) + 'px';
      rowsBox.appendChild(box);
    }
    box.appendChild(newRow('Row ' + i));
  }
  void page.offsetHeight;
  return 0;
}
function edit(kind) {
  // Ten edits of the kind, each laid out at once, timed together: the page's clock reads whole
  // milliseconds only.
  var page = document.getElementById('page');
  var boxes = rowsBox.children;
  var start = performance.now();
  for (var i = 0; i < 10; i++) {
    edits++;
    if (kind == 'text') {
      var box = boxes[Math.floor(boxes.length / 2) + edits % 3];
      box.children[edits % 10].firstChild.textContent = 'A new text ' + edits;
    } else if (kind == 'insert') {
      var row = newRow('Inserted ' + edits);
      boxes[0].insertBefore(row, boxes[0].firstChild);
      inserted.push(row);
    } else if (inserted.length) {
      inserted.pop().remove();
    }
    void page.offsetHeight;
  }
  return (performance.now() - start) / 10;
}
</script></body></html>)";

    std::optional<double> measure(const std::string& script)
    {
        std::optional<platform::ScriptResult> answer;
        m_view->evaluateJavaScript(script, [&answer](platform::ScriptResult result) { answer = std::move(result); });
        if (!wait([&] { return answer.has_value(); }) || !answer->value || !answer->value->is_number())
            return std::nullopt;
        // The picture the view takes after each script is left to finish before the next.
        if (!settle())
            return std::nullopt;
        return answer->value->get<double>();
    }

    bool failed() const
    {
        return platform::HeadlessDisplay::state() == platform::HeadlessDisplay::State::Failed;
    }
    static bool wait(const std::function<bool()>& done)
    {
        return platform::MainLoop::main().runUntil(done, std::chrono::seconds(60));
    }
    static bool settle()
    {
        return wait([] { return platform::WKView::workInFlight() == 0; });
    }

    std::shared_ptr<platform::Window> m_window;
    std::shared_ptr<platform::WKView> m_view;
};

} // namespace morvix::bench
