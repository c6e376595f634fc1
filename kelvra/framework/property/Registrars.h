#pragma once

namespace qd::property {

// Registers the framework's class factories, in the order property set,
// typed access facade, property lock, XML reader and writer. Called by the
// application at start-up after QDInitialize; calling it again does nothing.
// Each class brings its own registrar (see ClassFactory.h) and is added to
// the list here when it is built.
void RegisterFrameworkClasses();

}  // namespace qd::property
