#pragma once

#include <vector>

#include "framework/property/IPropertySet.h"
#include "yulcore/filesupport/File.h"

namespace kelvra::ui {

class App;

// Told on the UI thread when a project loads, unloads or changes.
// Views join through the application object's add operation of this list and
// leave through its remove operation. Every notification does nothing unless
// the view overrides it.
class ProjectUIListener {
 public:
  virtual ~ProjectUIListener() = default;
  // The open project goes away (its bins still exist).
  virtual void ProjectClosing(App* app) { (void)app; }
  // A project finished loading; `oldProject` is the previous-format project
  // it was converted from (null for a project database).
  virtual void ProjectLoaded(App* app, qd::property::IPropertySet* oldProject) {
    (void)app;
    (void)oldProject;
  }
  // The media files of the project's clips that are online or analysed.
  virtual void ProjectMediaFiles(App* app, std::vector<yulcore::filesupport::File> files) {
    (void)app;
    (void)files;
  }
};

}  // namespace kelvra::ui
