// Broken contracts in library code: logged, then thrown to the caller with
// the violation's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yulcore/Contract.h"
#include "yulcore/Trace.h"

namespace yulcore::debug {
namespace {

TEST(Contract, ViolationsAreLoggedAndThrownToTheCaller) {
  std::vector<std::string> log;
  SetTraceHandler([&](std::string_view line) { log.emplace_back(line); });
  const struct {
    void (*raise)(std::string_view, std::string_view, int);
    const char* text;
  } cases[] = {
      {ThrowInputContractViolation, "An input contract violation has occurred!"},
      {ThrowOutputContractViolation, "An output contract violation has occurred!"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that the count of one below belongs to this violation alone.
    log.clear();
    try {
      c.raise("inIndex < mVideoStreams.size()", "VideoImporterStream", 481);
      // Reached only if the function returned, which would otherwise let the case pass without a
      // check.
      ADD_FAILURE() << "nothing thrown";
    } catch (const ContractViolation& violation) {
      // what() is the fixed text only; expression, source and line travel in their own accessors,
      // while the log line joins the last two as "VideoImporterStream:481".
      EXPECT_STREQ(violation.what(), c.text);
      EXPECT_EQ(violation.Expression(), "inIndex < mVideoStreams.size()");
      EXPECT_EQ(violation.Source(), "VideoImporterStream");
      EXPECT_EQ(violation.Line(), 481);
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("inIndex < mVideoStreams.size()"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("VideoImporterStream:481"), std::string::npos) << log[0];
  }
  // The handler refers to the local `log`, so it must go before that vector does.
  SetTraceHandler({});
}

}  // namespace
}  // namespace yulcore::debug
