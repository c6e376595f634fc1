#pragma once

#include <cstdint>

namespace kelvra::ui {

class App;

// Told on the UI thread when a project loads, unloads or changes. Views join
// through App::AddProjectUIListener and leave through
// App::RemoveProjectUIListener.
class ProjectUIListener {
 public:
  virtual ~ProjectUIListener() = default;
  // The project was closed.
  virtual void ProjectClosed(App*) {}
  // A project has been opened.
  virtual void ProjectOpened(App*, std::uint32_t /*value*/) {}
};

}  // namespace kelvra::ui
