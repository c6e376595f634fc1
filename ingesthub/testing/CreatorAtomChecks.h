#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CreatorAtom.h"
#include "testing/Tools.h"

// Checks of a creator atom written to a file, shared by the tests of the
// import library and of the writers that embed it.
namespace ingesthub_testing {

// exiftool finds `atom` in the XMP of the file at `path`.
inline void ExpectExiftoolReadsCreatorAtom(const std::string& path, const CreatorAtom& atom) {
  const std::string out =
      kelvra::testkit::RunTool("exiftool -n -s -s -XMP-creatorAtom:all " + kelvra::testkit::Quote(path));
  EXPECT_NE(out.find("WindowsAtomExtension: " + atom.extension + "\n"), std::string::npos) << out;
  // exiftool's listing drops the blank one host's flags end in; ReadFromXMP
  // reads them exactly.
  const std::string flags = atom.invocationFlags.substr(0, atom.invocationFlags.find_last_not_of(' ') + 1);
  EXPECT_NE(out.find("WindowsAtomInvocationFlags: " + flags + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MacAtomApplicationCode: " + std::to_string(atom.applicationCode) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("MacAtomInvocationAppleEvent: " + std::to_string(atom.invocationAppleEvent) + "\n"),
            std::string::npos)
      << out;
}

// ReadFromXMP finds `atom` in the serialized packet `text`.
inline void ExpectPacketHoldsCreatorAtom(const std::string& text, const CreatorAtom& atom) {
  SXMPMeta packet(text.data(), static_cast<XMP_StringLen>(text.size()));
  CreatorAtom read;
  ASSERT_TRUE(read.ReadFromXMP(packet));
  EXPECT_EQ(read.extension, atom.extension);
  EXPECT_EQ(read.invocationFlags, atom.invocationFlags);
  EXPECT_EQ(read.applicationCode, atom.applicationCode);
  EXPECT_EQ(read.invocationAppleEvent, atom.invocationAppleEvent);
}

}  // namespace ingesthub_testing
