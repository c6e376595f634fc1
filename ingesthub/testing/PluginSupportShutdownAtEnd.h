#pragma once

// The plug-in support library holds every factory registered with it until
// its own shutdown, and the library start registers both importer
// factories: a test that starts either shuts plug-in support down at its
// end, so that neither process-wide factory, nor a module of it, lives on
// into the next test.

#include "AtScopeEnd.h"
#include "Hookwell/Hookwell.h"

namespace ingesthub_test {

using PluginSupportShutdownAtEnd = AtScopeEnd<&QV::Hookwell::Shutdown>;

}  // namespace ingesthub_test
