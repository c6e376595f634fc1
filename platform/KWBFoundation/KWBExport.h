#pragma once

// The foundation library is a shared object built with hidden symbols, so
// that the importer host, the render library and plug-ins all reach one copy
// of its process-wide state (class registry, foundation count) through the
// interface marked here.
#define KWB_API __attribute__((visibility("default")))
