#pragma once

namespace kelvra::mezzanine {

class Crossbar;

// Mix-in of every class that needs the crossbar: takes the instance (making
// it on first use) when built.
class CrossbarManager {
 public:
  CrossbarManager();
  virtual ~CrossbarManager();

 protected:
  Crossbar* crossbar;
};

}  // namespace kelvra::mezzanine
