#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zul/app/App.h"

namespace zul::app {

// An application of documents: it keeps the list of recent files, newest
// first, in the private settings ("MRU0", "MRU1", ...), so the list
// survives a restart. Every change is written at once.
class DocumentApplication : public App {
 public:
  using RecentFiles = std::vector<std::u16string>;

  DocumentApplication();
  ~DocumentApplication() override;

  // Puts `path` first (moving it up when listed); the oldest beyond the
  // maximum drops off.
  void AddRecentFile(const std::u16string& path);
  void RecentFilesRemove(const std::u16string& path);
  std::size_t RecentFilesSize() const { return recent_.size(); }
  RecentFiles::const_iterator RecentFilesBegin() const { return recent_.begin(); }
  RecentFiles::const_iterator RecentFilesEnd() const { return recent_.end(); }
  void SetMaximumRecentFiles(std::size_t maximum);
  std::size_t GetMaximumRecentFiles() const { return maximum_; }
  // Writes the list to the private settings.
  void SyncMRUList();

 protected:
  // Reads the recent files, then the base's start-up.
  bool InitApplication(const AppInitArgs& args) override;
  void TerminateApplication() override;

 private:
  void LoadMRUList();
  RecentFiles recent_;
  std::size_t maximum_ = 10;
};

}  // namespace zul::app
