// How fast the toolkit draws a busy window and builds a layout.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <string>

#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_LevelMeterView.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_Slider.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/ui/UI_Window.h"

namespace {

using namespace yului;

// A 1280 x 800 window of 300 nodes: 20 columns by 15 rows of panels of two
// controls each would be 600; 150 panels of one control each, the other
// 150 the panels themselves.
boost::intrusive_ptr<ui::UI_Window> BusyWindow() {
  // The application must exist before the window, since Qt needs one before a widget can be made.
  harness::EnsureTestApplication();
  boost::intrusive_ptr<ui::UI_Window> window(new ui::UI_Window(u"bench"));
  window->UI_SetLocalRectF({0, 0, 1280, 800});
  int nodes = 0;
  for (int row = 0; row < 15; ++row) {
    for (int column = 0; column < 10; ++column) {
      ui::UI_NodeP panel(new ui::UI_Node);
      // Panels sit on a 128 by 53 grid, so the last one (column 9, row 14) starts at 1152, 742 and
      // ends at 1276, 792, inside the window with a small gap between neighbours.
      panel->UI_SetLocalRectF({column * 128.f, row * 53.f, 124.f, 50.f});
      ui::UI_NodeP control;
      // The running index picks the kind, giving 25 of each over 150 cells. Ten is no multiple of
      // six, so row 1 starts with a popup (10 % 6 = 4) and the kinds do not line up in columns.
      switch ((row * 10 + column) % 6) {
        case 0: {
          auto* t = new controls::UI_StaticText;
          t->SetValue(u"Timecode 01:00:00:00");
          control = t;
          break;
        }
        case 1: {
          auto* b = new controls::UI_TextButton;
          b->SetText(u"Record");
          control = b;
          break;
        }
        case 2: {
          auto* c = new controls::UI_Checkbox;
          c->SetText(u"Zebra");
          c->SetValue(1);
          control = c;
          break;
        }
        case 3: {
          auto* s = new controls::UI_Slider;
          s->SetMaxValue(100);
          s->SetValue(40);
          control = s;
          break;
        }
        case 4: {
          auto* p = new controls::UI_Popup;
          p->SetItems({u"25 fps", u"29.97 fps"});
          p->SetValue(0);
          control = p;
          break;
        }
        default: {
          auto* m = new controls::UI_LevelMeterView;
          // The two levels fall on either side of the meter's -6 dB mark: 0.5 is about -6.02 dB
          // and draws one colour, 0.8 is about -1.9 dB and draws two.
          m->SetLevel(m->AddMeter(2, 1, u""), {0.5f, 0.8f});
          control = m;
          break;
        }
      }
      control->UI_SetLocalRectF({4, 4, 116, 42});
      panel->ChildPushBack(control);
      window->ChildPushBack(panel);
      nodes += 2;
    }
  }
  window->ShowWindow();
  // Handles the events that showing the window queued, so that they do not fall into the timed
  // loop.
  QCoreApplication::processEvents();
  return window;
}

void BM_FullRedraw1280x800With300Nodes(benchmark::State& state) {
  auto window = BusyWindow();
  ui::NodeHostWidget* widget = window->GetWindowWidget();
  // repaint() draws before it returns, where update() would only queue a request and merge it with
  // others. The local `window` keeps the tree alive during the loop.
  for (auto _ : state) widget->repaint();
  state.counters["nodes"] = 300;
}
BENCHMARK(BM_FullRedraw1280x800With300Nodes)->Unit(benchmark::kMillisecond);

std::string ReferenceLayout() {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  std::string path = std::string(source ? source : "..") + "/platform/yului/tests/data/REFERENCE.xml";
  // A file that cannot be opened yields an empty string, which the caller tests for.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_BuildReferenceLayout(benchmark::State& state) {
  harness::EnsureTestApplication();
  std::string layout = ReferenceLayout();
  if (layout.empty()) {
    state.SkipWithError("no reference layout (set KELVRA_SOURCE_DIR)");
    return;
  }
  // The file is read once, outside the timing. The map and the root go out of scope in each pass,
  // so releasing them is timed along with the build.
  for (auto _ : state) {
    ui::UI_NodeMap ids;
    ui::UI_NodeP root = ui::UI_NodeBuilder(layout, "REFERENCE").Build(nullptr, &ids);
    benchmark::DoNotOptimize(root.get());
  }
}
BENCHMARK(BM_BuildReferenceLayout)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main(), so it has to stand outside the namespace.
BENCHMARK_MAIN();
