/*
 * Checks the table that maps a format code and an input kind to a writer. The first half asks
 * CreateWriter for each known pair, for the same code with the other input and for unknown codes;
 * the second walks WriterTable() and looks each entry up again. The case list and the table must
 * hold the same number of formats, so adding a format means adding a case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <typeinfo>

#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "mediafiles/writers/DVQTWriter.h"
#include "mediafiles/writers/MPEG2TSWriter.h"
#include "mediafiles/writers/WriterTable.h"

namespace qd::mediaio {
namespace {

TEST(WriterTableTest, EachFormatCodeMakesItsWriterForItsInputOnly) {
  struct Case {
    std::int32_t format;
    WriterInput input;
    const std::type_info& type;
  };
  const Case cases[] = {
      {kFormatAVIType1, WriterInput::kDVFrames, typeid(DVAVIType1Writer)},
      {kFormatAVIType2, WriterInput::kDVFrames, typeid(DVAVIType2Writer)},
      {kFormatQuickTime, WriterInput::kDVFrames, typeid(DVQTWriter)},
      {kFormatQuickTimeAvid, WriterInput::kDVFrames, typeid(DVQTWriter)},
      {kFormatTransportStream, WriterInput::kTransportPackets, typeid(MPEG2TSWriter)},
  };
  WriterSettings settings;
  settings.queuedFrames = 7;
  for (const Case& c : cases) {
    const std::unique_ptr<Writer> writer(CreateWriter(c.format, c.input, settings));
    // An assertion rather than an expectation, since the typeid below reads through the pointer.
    ASSERT_NE(writer, nullptr) << c.format;
    EXPECT_EQ(typeid(*writer), c.type) << c.format;
    const WriterInput other =
        c.input == WriterInput::kDVFrames ? WriterInput::kTransportPackets : WriterInput::kDVFrames;
    EXPECT_EQ(CreateWriter(c.format, other, settings), nullptr) << c.format;
  }
  for (const std::int32_t unknown : {-1, 4, 199, 201})
    EXPECT_EQ(CreateWriter(unknown, WriterInput::kDVFrames, settings), nullptr) << unknown;

  std::set<std::int32_t> codes;
  for (const WriterEntry& entry : WriterTable()) {
    EXPECT_TRUE(codes.insert(entry.format).second) << "code " << entry.format << " twice";
    // Compares addresses: the lookup must give the table's own entry, not a copy or another one
    // with the same code.
    EXPECT_EQ(FindWriter(entry.format), &entry);
  }
  EXPECT_EQ(codes.size(), std::size(cases));
}

}  // namespace
}  // namespace qd::mediaio
