/*
 * Holds test suites by name in a mutex-guarded map and runs one on request. AddTest calls the
 * creator at once and stores the suite it returns, so listing and running work on suites already
 * made. Creators and test cases run outside the lock, so they can use this registry themselves.
 */
#include "QVFoundation/QVTests.h"

#include <map>
#include <mutex>

namespace QV {
namespace {

std::mutex lock;
std::map<std::string, std::shared_ptr<KWB::TestSuite>>& Suites() {
  static std::map<std::string, std::shared_ptr<KWB::TestSuite>> suites;
  return suites;
}

}  // namespace

void QVTests::AddTest(SuiteCreator creator) {
  if (!creator) return;
  std::shared_ptr<KWB::TestSuite> suite = creator();
  if (!suite) return;
  std::lock_guard<std::mutex> hold(lock);
  Suites()[suite->Name()] = std::move(suite);
}

std::vector<std::string> QVTests::SuiteNames() {
  std::lock_guard<std::mutex> hold(lock);
  std::vector<std::string> names;
  for (const auto& [name, suite] : Suites()) names.push_back(name);
  return names;
}

bool QVTests::HasSuite(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock);
  return Suites().count(name) != 0;
}

std::vector<std::string> QVTests::RunSuite(const std::string& name, KWB::TestContext& context) {
  std::shared_ptr<KWB::TestSuite> suite;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = Suites().find(name);
    if (found == Suites().end()) return {};
    // The copied pointer keeps the suite alive if it is replaced or cleared during the run.
    suite = found->second;
  }
  std::vector<std::string> failures;
  for (const KWB::TestCase& test : suite->Cases()) {
    try {
      test.Run(context);
    } catch (const std::exception& error) {
      // A throw counts as that case's failure and the loop goes on, so one failing case doesn't
      // hide the rest.
      failures.push_back(test.Name() + ": " + error.what());
    } catch (...) {
      failures.push_back(test.Name() + ": unknown failure");
    }
  }
  return failures;
}

void QVTests::ClearForTesting() {
  std::lock_guard<std::mutex> hold(lock);
  Suites().clear();
}

}  // namespace QV
