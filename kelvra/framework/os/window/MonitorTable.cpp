#include "framework/os/window/MonitorTable.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "base/MonitorList.h"

namespace qd::os {

namespace {

// UI thread only, as the design has it.
struct Table {
  std::uint32_t count = 0;
  MonitorTable::Entry entries[MonitorTable::kMaxMonitors];
  MonitorTable::Source source;
};

Table& TheTable() {
  static Table table;
  return table;
}

std::vector<MonitorTable::Entry> Screens() {
  std::vector<MonitorTable::Entry> screens;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return screens;
  for (QScreen* screen : QGuiApplication::screens()) {
    QRect g = screen->geometry();
    screens.push_back({screen, static_cast<float>(g.left()), static_cast<float>(g.top()),
                       static_cast<float>(g.left() + g.width()), static_cast<float>(g.top() + g.height())});
  }
  return screens;
}

}  // namespace

void MonitorTable::Refresh() {
  Table& t = TheTable();
  t.count = 0;
  std::fill(std::begin(t.entries), std::end(t.entries), Entry{});
  for (const Entry& e : t.source ? t.source() : Screens()) {
    if (t.count == kMaxMonitors) break;
    if (!e.handle) continue;
    bool known =
        std::any_of(t.entries, t.entries + t.count, [&](const Entry& x) { return x.handle == e.handle; });
    if (!known) t.entries[t.count++] = e;
  }
  // The Direct3D adapters and the drawing layer (on the render thread) read
  // the same monitors from the process-wide list, which keeps its own copy.
  // Without a test source or an application there is nothing to publish.
  if (!t.source && !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  std::vector<base::MonitorInfo> published;
  for (std::uint32_t i = 0; i < t.count; ++i) {
    const Entry& e = t.entries[i];
    published.push_back({reinterpret_cast<std::uintptr_t>(e.handle), static_cast<std::int32_t>(e.left),
                         static_cast<std::int32_t>(e.top), static_cast<std::int32_t>(e.right),
                         static_cast<std::int32_t>(e.bottom)});
  }
  base::SetMonitorSource([published] { return published; });
}

std::uint32_t MonitorTable::GetCount() { return TheTable().count; }

MonitorTable::Entry MonitorTable::GetEntry(std::uint32_t index) {
  return index < TheTable().count ? TheTable().entries[index] : Entry{};
}

void MonitorTable::SetSourceForTest(Source source) { TheTable().source = std::move(source); }

}  // namespace qd::os
