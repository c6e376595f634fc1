/*
 * Runs SXMPDocOps on an SXMPMeta held in memory and reads the outcome back from that same object.
 * OpenXMP ties the two together and comes first; NoteChange then collects part paths, and
 * PrepareForSave turns them into a history entry, a new instance id and a new metadata date. The
 * last test writes the result to a file and has exiftool and xmllint judge it.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMP.h"

namespace {

XMP_DateTime Date(const char* text) { return xmp::DateTimeText::Parse(text); }

// The found flag is dropped, so a caller cannot tell a missing property from an empty one.
std::string Get(const SXMPMeta& meta, const char* ns, const char* name) {
  std::string value;
  meta.GetProperty(ns, name, &value, nullptr);
  return value;
}

TEST(XMPDocOps, DirtyOnlyWhenTheFileIsNewerThanTheMetadataDate) {
  struct Case {
    const char* metadataDate;  // null: none
    const char* fileDate;      // null: none given at open
    bool dirty;
  };
  // 11:00:00+01:00 is 10:00:00Z, so a file dated 10:00:01Z is one second newer although its clock
  // text reads earlier. A missing or unreadable date on either side gives no ground to call the
  // document dirty.
  const Case cases[] = {
      {"2026-12-20T10:00:00Z", "2026-12-20T10:00:01Z", true},
      {"2026-12-20T10:00:00Z", "2026-12-20T10:00:00Z", false},
      {"2026-12-20T10:00:00Z", "2026-12-20T09:59:59Z", false},
      // Instants compare across zones.
      {"2026-12-20T11:00:00+01:00", "2026-12-20T10:00:01Z", true},
      {"2026-12-20T11:00:00+01:00", "2026-12-20T09:59:59Z", false},
      {nullptr, "2026-12-20T10:00:00Z", false},
      {"2026-12-20T10:00:00Z", nullptr, false},
      {"not a date", "2026-12-20T10:00:00Z", false},
  };
  for (const Case& c : cases) {
    SXMPMeta meta;
    if (c.metadataDate) meta.SetProperty(kXMP_NS_XMP, "xmp:MetadataDate", c.metadataDate);
    SXMPDocOps doc;
    XMP_DateTime file{};
    if (c.fileDate) file = Date(c.fileDate);
    // A case without a file date passes null, not a pointer to the zeroed date.
    doc.OpenXMP(&meta, "", "/m/a.avi", c.fileDate ? &file : nullptr);
    EXPECT_EQ(doc.IsDirty(), c.dirty)
        << (c.metadataDate ? c.metadataDate : "-") << " / " << (c.fileDate ? c.fileDate : "-");
  }
}

TEST(XMPDocOps, MissingIdsAreMadeAndPresentOnesKept) {
  SXMPMeta meta;
  SXMPDocOps doc;
  doc.OpenXMP(&meta, "");
  EXPECT_TRUE(doc.EnsureIDsExist());
  const std::string documentId = Get(meta, kXMP_NS_XMP_MM, "xmpMM:DocumentID");
  const std::string instanceId = Get(meta, kXMP_NS_XMP_MM, "xmpMM:InstanceID");
  EXPECT_EQ(documentId.rfind("xmp.did:", 0), 0u) << documentId;
  // Eight characters of prefix, then 32 of id.
  EXPECT_EQ(documentId.size(), 8u + 32u);
  EXPECT_EQ(instanceId.rfind("xmp.iid:", 0), 0u) << instanceId;
  // The result says whether an id had to be made, so a second call in a row answers false.
  EXPECT_FALSE(doc.EnsureIDsExist()) << "nothing missing";
  EXPECT_EQ(Get(meta, kXMP_NS_XMP_MM, "xmpMM:DocumentID"), documentId);
  // An empty id counts as missing.
  meta.SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", "");
  EXPECT_TRUE(doc.EnsureIDsExist());
  EXPECT_NE(Get(meta, kXMP_NS_XMP_MM, "xmpMM:DocumentID"), "");
  // Only the emptied document id is made anew; the instance id beside it stays.
  EXPECT_EQ(Get(meta, kXMP_NS_XMP_MM, "xmpMM:InstanceID"), instanceId);
}

TEST(XMPDocOps, ASaveRecordsTheChangedPartsAndEachPartKnowsItsLastChange) {
  SXMPMeta meta;
  SXMPDocOps doc;
  // 2000 is later than the metadata date of 1999, so the document opens dirty and the check after
  // the save can show that the save cleared it.
  const XMP_DateTime old = Date("2000-01-01T00:00:00Z");
  meta.SetProperty(kXMP_NS_XMP, "xmp:MetadataDate", "1999-01-01T00:00:00Z");
  doc.OpenXMP(&meta, "", "/m/a.avi", &old);
  ASSERT_TRUE(doc.IsDirty());
  std::string id;
  // No save has recorded a change yet, so there is no id to give.
  EXPECT_FALSE(doc.GetPartChangeID("/content", &id));
  EXPECT_EQ(id, "");

  doc.NoteChange("/metadata");
  doc.NoteChange("/content");
  // Noted a second time, the part is still listed once, in the place of its first mention:
  // "/metadata;/content".
  doc.NoteChange("/metadata");
  doc.PrepareForSave("");
  EXPECT_FALSE(doc.IsDirty()) << "the saved packet describes the file";
  const std::string first = Get(meta, kXMP_NS_XMP_MM, "xmpMM:InstanceID");
  // Three notes but one save make one event, and array paths count from 1, hence History[1] below.
  EXPECT_EQ(meta.CountArrayItems(kXMP_NS_XMP_MM, "xmpMM:History"), 1);
  std::string action, changed;
  meta.GetStructField(kXMP_NS_XMP_MM, "xmpMM:History[1]", kXMP_NS_XMP_ResourceEvent, "action", &action,
                      nullptr);
  meta.GetStructField(kXMP_NS_XMP_MM, "xmpMM:History[1]", kXMP_NS_XMP_ResourceEvent, "changed", &changed,
                      nullptr);
  EXPECT_EQ(action, "saved");
  EXPECT_EQ(changed, "/metadata;/content");
  EXPECT_NE(Get(meta, kXMP_NS_XMP, "xmp:MetadataDate"), "1999-01-01T00:00:00Z");
  EXPECT_TRUE(doc.GetPartChangeID("/content", &id));
  // A part's change id is the instance id made by the save that recorded the change.
  EXPECT_EQ(id, first);

  // A later save of the metadata alone: "/content" keeps its change.
  doc.NoteChange("/metadata");
  doc.PrepareForSave("");
  const std::string second = Get(meta, kXMP_NS_XMP_MM, "xmpMM:InstanceID");
  EXPECT_NE(second, first);
  EXPECT_TRUE(doc.GetPartChangeID("/content", &id));
  EXPECT_EQ(id, first);
  EXPECT_TRUE(doc.GetPartChangeID("/metadata", &id));
  EXPECT_EQ(id, second);
  // A part inside a changed one, and a change of the whole document.
  EXPECT_TRUE(doc.GetPartChangeID("/content/audio", &id));
  EXPECT_EQ(id, first);
  // "/" encloses each part, so "/content" moves on to the id of this third save.
  doc.NoteChange("/");
  doc.PrepareForSave("");
  EXPECT_TRUE(doc.GetPartChangeID("/content", &id));
  EXPECT_EQ(id, Get(meta, kXMP_NS_XMP_MM, "xmpMM:InstanceID"));

  // A save with nothing noted changes nothing.
  std::string before;
  // Comparing whole packets would show a new id, a new date or a further history entry alike.
  meta.SerializeToBuffer(&before);
  doc.PrepareForSave("");
  std::string after;
  meta.SerializeToBuffer(&after);
  EXPECT_EQ(after, before);
}

TEST(XMPDocOps, TheSavedHistoryIsWhatExifToolReads) {
  if (!kelvra::testkit::HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  SXMPMeta meta;
  SXMPDocOps doc;
  doc.OpenXMP(&meta, "");
  doc.NoteChange("/metadata");
  doc.PrepareForSave("");
  std::string packet;
  meta.SerializeToBuffer(&packet);
  const std::string path = ::testing::TempDir() + "/docops.xmp";
  kelvra::testkit::WriteFile(path, packet);
  // With -s3 exiftool prints bare values, one to a line, in the order of the tags asked for.
  const std::string out = kelvra::testkit::RunTool(
      "exiftool -s3 -XMP-xmpMM:HistoryAction -XMP-xmpMM:HistoryChanged -XMP-xmpMM:"
      "HistoryInstanceID " +
      kelvra::testkit::Quote(path));
  EXPECT_EQ(out, "saved\n/metadata\n" + Get(meta, kXMP_NS_XMP_MM, "xmpMM:InstanceID") + "\n");
  if (kelvra::testkit::HaveTool("xmllint")) {
    // With --noout xmllint is silent on well-formed input, and 2>&1 puts any complaint into the
    // compared text.
    EXPECT_EQ(kelvra::testkit::RunTool("xmllint --noout " + kelvra::testkit::Quote(path) + " 2>&1"), "");
  }
}

}  // namespace
