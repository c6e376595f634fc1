#pragma once
// Xerces-C is started once per process, on first use, and stopped at exit. Every
// XML reader of the platform layers (the XML parser here, the XMP layer) calls
// Ensure() before touching Xerces; nothing starts or stops it around a parse.

namespace yulcore::xml {

class XercesRuntime {
 public:
  // Starts Xerces-C when it is not running yet. Thread-safe.
  static void Ensure();
  // The entity-expansion limit every reader sets; a document that needs more is
  // refused (this stops "billion laughs" style documents).
  static constexpr unsigned kEntityExpansionLimit = 10000;
  // The most characters that entity references may add to one document.
  static constexpr unsigned kEntityTextLimit = 1u << 20;
};

}  // namespace yulcore::xml
