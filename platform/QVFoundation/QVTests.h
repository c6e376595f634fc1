#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KWBFoundation/TestKit.h"

namespace QV {

// The media layer's developer tests: the libraries add their suites (by a
// creator, called when the suites are listed or run), the test runner runs
// one by name.
class QVTests {
 public:
  using SuiteCreator = std::function<std::shared_ptr<KWB::TestSuite>()>;
  // Each creator is kept once per name of the suite it makes: a library that
  // starts again replaces its suite.
  static void AddTest(SuiteCreator creator);
  static std::vector<std::string> SuiteNames();
  // Runs every case of the suite: the failures' texts (empty when all passed
  // and when there is no such suite); the cases' trace goes to `context`.
  static std::vector<std::string> RunSuite(const std::string& name, KWB::TestContext& context);
  static bool HasSuite(const std::string& name);
  // Forgets every suite (tests).
  static void ClearForTesting();
};

}  // namespace QV
