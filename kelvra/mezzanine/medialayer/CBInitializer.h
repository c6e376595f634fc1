#pragma once

#include <memory>

namespace kelvra::mezzanine {

// Starts, in its constructor, everything of the media layer the monitor,
// the player and the media bin need before they open a file: the
// application's folders under their directory keys, the foundation and
// backend libraries (with the backend's cache-folder defaults), the suite
// registry, the importer host, the plug-in support library and every
// plug-in (their status texts echoed to standard output), and finally the
// switch that stops peak files. The destructor stops the libraries in the
// reverse order.
class CBInitializer {
 public:
  // The keys registered, in registration order.
  static constexpr const char* kDirectoryKeys[] = {"application",       "userdocuments",
                                                   "corvanedocuments",  "yulshared.documents",
                                                   "dictionaries",      "corebay.base.intermediate.path",
                                                   "plugins.localized", "plugins.nonlocalized"};

  CBInitializer();
  virtual ~CBInitializer();
  CBInitializer(const CBInitializer&) = delete;
  CBInitializer& operator=(const CBInitializer&) = delete;

  // Registers the directory keys (also run by the constructor).
  static void RegisterDirectories();

  class PrivateImpl;

 private:
  std::unique_ptr<PrivateImpl> impl_;
};

}  // namespace kelvra::mezzanine
