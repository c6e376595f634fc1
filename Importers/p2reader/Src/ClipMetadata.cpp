/*
 * Carries descriptive data between a clip's XML document and the host's records: a readable
 * listing, reel names, timecodes and comments, and the recording date. Each request parses the
 * document afresh, so GetTimeInfo sees what SetTimeInfo last wrote. The main timecode is the
 * exception: it comes from the MXF metadata and needs built segments. A clip without a document is
 * normal, and only GetRecordDateTime answers it with a code of its own.
 */
#include <cstring>
#include <string>

#include "ClipXml.h"
#include "KWBFoundation/Timecode.h"
#include "P2Paths.h"
#include "mxfsdk/Exceptions.h"
#include "p2reader.h"
#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"

namespace p2reader {

using namespace ImporterFrame;
using xercesc::DOMElement;
using xercesc::DOMNode;

namespace {

constexpr std::int32_t kTimecodeError = 12;
constexpr std::int32_t kNoRecordingDate = 16;

// T is named at each call because it decides how many bytes of the record are overwritten.
template <class T>
void PutAt(unsigned char* bytes, std::size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

// A text into a host field of `capacity` bytes, cut to fit with its NUL.
void CopyField(unsigned char* field, std::size_t capacity, const std::string& text) {
  // Without this test `capacity - 1` would wrap to a huge length. A field of 18 bytes holds at
  // most 17 bytes of text.
  if (capacity == 0) return;
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// A host field's text, never reading past the field.
std::u16string FieldText(const unsigned char* field, std::size_t capacity) {
  std::size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return yulcore::ToUTF16(std::string(reinterpret_cast<const char*>(field), length));
}

// Lists the elements below a node as indented lines, going down recursively. The node passed in is
// not named itself.
void Dump(const DOMNode* element, int depth, std::string* text) {
  for (const DOMNode* child = element->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
    const std::string name = yulcore::ToUTF8(child->getNodeName());
    // Text nodes count as children too. More than one child means a group with a heading, exactly
    // one means a value, and an empty element prints nothing.
    const auto count = child->getChildNodes()->getLength();
    if (count > 1) {
      *text += "\n" + name + ":\n";
      Dump(child, depth + 1, text);
    } else if (count == 1) {
      // Four spaces for each level, at most 20. Group headings are not indented.
      text->append(static_cast<std::size_t>(std::min(depth, 5)) * 4, ' ');
      // Only text-like nodes have a value. A lone child that is an element gives null here and is
      // printed as an empty value.
      const XMLCh* value = child->getFirstChild()->getNodeValue();
      *text += name + ": " + (value != nullptr ? yulcore::ToUTF8(value) : std::string()) + "\n";
    }
  }
}

}  // namespace

// When there is nothing to list, it reports success and leaves the host's buffer as it was.
std::int32_t p2reader::GetAnalysisText(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterAnalysisRecord*>(param2);
  const ClipDocument document = ParseClipXml(ClipDocumentPath());
  if (!document || record == nullptr || record->text == nullptr || record->textSize <= 0)
    return kImporterDone;
  const DOMElement* metadata =
      FindChildElement(FindChildElement(document->getDocumentElement(), u"ClipContent"), u"ClipMetadata");
  if (metadata == nullptr) return kImporterDone;
  std::string text = "\n" +
                     yulcore::ToUTF8(yulcore::config::Localizer::Get()->Lookup(
                         "$$$/Corebay/Importers/p2reader/kResAnalysisDetailscaption=MXF File details:")) +
                     "\n";
  Dump(metadata, 0, &text);
  CopyField(reinterpret_cast<unsigned char*>(record->text), static_cast<std::size_t>(record->textSize), text);
  return kImporterDone;
}

// Fills the alternate fields from the document first, then the main timecode from the MXF
// metadata, which also supplies the alternate values the document left open.
std::int32_t p2reader::GetTimeInfo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterTimeInfoRecord*>(param2);
  unsigned char* b = record->bytes;
  // Records whether the document had a place for the alternate timecode; if so, even an empty text
  // there is kept.
  bool fromDocument = false;
  std::int32_t userScale = 0, userSampleSize = 0;
  if (const ClipDocument document = ParseClipXml(ClipDocumentPath())) {
    const DOMElement* root = document->getDocumentElement();
    const DOMElement* user =
        FindChildElement(FindChildElement(root, u"UserArea"), u"VostrelCorvaneProContent");
    if (user != nullptr) {
      CopyField(b + kCvTimeInfo_ReelName, 40, yulcore::ToUTF8(GetChildText(user, u"OrgReel")));
      CopyField(b + kCvTimeInfo_AltReelName, 40, yulcore::ToUTF8(GetChildText(user, u"AltReel")));
      CopyField(b + kCvTimeInfo_AltTimecode, 18, yulcore::ToUTF8(GetChildText(user, u"AltTimecode")));
      CopyField(b + kCvTimeInfo_LogComment, 256, yulcore::ToUTF8(GetChildText(user, u"LogComment")));
      // A missing element leaves 0, and a sample size of 0 later means that the document gave no
      // rate.
      std::int64_t scale = 0, sampleSize = 0;
      GetChildInt64(user, u"AltScale", &scale);
      GetChildInt64(user, u"AltSampleSize", &sampleSize);
      userScale = static_cast<std::int32_t>(scale);
      userSampleSize = static_cast<std::int32_t>(sampleSize);
      fromDocument = true;
    } else {
      const DOMElement* video = FindChildElement(
          FindChildElement(FindChildElement(root, u"ClipContent"), u"EssenceList"), u"Video");
      if (video != nullptr) {
        // Only the text comes from here. Its scale stays 0 and is taken from the MXF timecode
        // below.
        CopyField(b + kCvTimeInfo_AltTimecode, 18, yulcore::ToUTF8(GetChildText(video, u"StartTimecode")));
        fromDocument = true;
      }
    }
  }
  PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeScale, userScale);
  PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeSampleSize, userSampleSize);
  if (segments_.empty()) return kImporterDone;
  try {
    Segment& first = segments_.front();
    // A sound stream or a sound-only clip has no picture file to ask, so its sound metadata is
    // read.
    const MetadataPtr metadata =
        streamIndex_ != 0 || audioOnly_ ? SegmentAudioMetadata(first) : SegmentVideoMetadata(first);
    MXF::SDK::Types::Rational editRate{30000, 1001};
    const auto timecode = FindTimecodeComponent(metadata, &editRate);
    if (!timecode) return kImporterDone;
    struct Base {
      std::int32_t scale, sampleSize, display, dropDisplay;
    };
    // Also the answer for a timecode base not listed below. The last two numbers are the display
    // codes without and with drop frame; they differ only for bases 30 and 60.
    Base base{30000, 1001, 102, 102};
    // The rounded base cannot tell 24 from 23.976, so 24, 30 and 60 are taken as the 1001 rates,
    // while 25 and 50 are exact.
    switch (timecode->getRoundedTimecodeBase()) {
      case 24:
        base = {24000, 1001, 110, 110};
        break;
      case 25:
        base = {25, 1, 101, 101};
        break;
      case 30:
        base = {30000, 1001, 103, 102};
        break;
      case 50:
        base = {50, 1, 105, 105};
        break;
      case 60:
        base = {60000, 1001, 107, 106};
        break;
      default:
        break;
    }
    const std::int32_t display = timecode->getDropFrame() ? base.dropDisplay : base.display;
    PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeScale, base.scale);
    PutAt<std::int32_t>(b, kCvTimeInfo_TimecodeSampleSize, base.sampleSize);
    if (userSampleSize == 0) {
      PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeScale, base.scale);
      PutAt<std::int32_t>(b, kCvTimeInfo_AltTimecodeSampleSize, base.sampleSize);
    }
    constexpr std::int64_t kTicksPerSecond = yulmediatypes::kTicksPerSecond;
    // Dividing first keeps the product small but relies on kTicksPerSecond being a multiple of
    // every scale above. A start of 108000 on base 30 is 108000 x 1001 / 30000, or 3603.6 seconds
    // of ticks.
    const std::int64_t ticks =
        timecode->getStartTimecode() * (kTicksPerSecond / base.scale) * base.sampleSize;
    const yulmediatypes::FrameRate rate{base.scale, base.sampleSize};
    const std::string text = yulcore::ToUTF8(KWB::Timecode(ticks, rate, display).GetString());
    CopyField(b + kCvTimeInfo_Timecode, 18, text);
    if (!fromDocument) CopyField(b + kCvTimeInfo_AltTimecode, 18, text);
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    // The fields taken from the document are already in the record at this point.
    return kTimecodeError;
  }
  return kImporterDone;
}

std::int32_t p2reader::SetTimeInfo(std::intptr_t, std::intptr_t param2) {
  const auto* record = reinterpret_cast<const ImporterTimeInfoRecord*>(param2);
  const std::u16string path = ClipDocumentPath();
  ClipDocument document = ParseClipXml(path);
  // Without a document nothing is stored and none is created, yet the host is told it succeeded.
  if (!document) return kImporterDone;
  const unsigned char* b = record->bytes;
  DOMElement* root = document->getDocumentElement();
  DOMElement* area = FindChildElement(root, u"UserArea");
  // Missing containers are added. From then on GetTimeInfo finds the user's element and no longer
  // looks at the StartTimecode of the essence list.
  if (area == nullptr) area = AddChildElement(root, u"UserArea", nullptr);
  DOMElement* user = FindChildElement(area, u"VostrelCorvaneProContent");
  if (user == nullptr) user = AddChildElement(area, u"VostrelCorvaneProContent", nullptr);
  // Written as decimal text, the form GetTimeInfo reads back as a number.
  const auto number = [b](std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, b + offset, sizeof v);
    return yulcore::ToUTF16(std::to_string(v));
  };
  // The field sizes here must match those in GetTimeInfo, or a text would be cut or would run into
  // the next field.
  SetChildText(user, u"OrgReel", FieldText(b + kCvTimeInfo_ReelName, 40));
  SetChildText(user, u"AltReel", FieldText(b + kCvTimeInfo_AltReelName, 40));
  SetChildText(user, u"AltTimecode", FieldText(b + kCvTimeInfo_AltTimecode, 18));
  SetChildText(user, u"AltSampleSize", number(kCvTimeInfo_AltTimecodeSampleSize));
  SetChildText(user, u"AltScale", number(kCvTimeInfo_AltTimecodeScale));
  SetChildText(user, u"LogComment", FieldText(b + kCvTimeInfo_LogComment, 256));
  WriteClipXml(document.get(), path);
  return kImporterDone;
}

// Splits the creation date at its separators and needs six parts, from year to seconds. A date
// without a time gives three and counts as no date.
std::int32_t p2reader::GetRecordDateTime(std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterRecordDateRecord*>(param1);
  const ClipDocument document = ParseClipXml(ClipDocumentPath());
  if (!document || record == nullptr) return kNoRecordingDate;
  const DOMElement* access = FindChildElement(
      FindChildElement(FindChildElement(document->getDocumentElement(), u"ClipContent"), u"ClipMetadata"),
      u"Access");
  const std::string text = yulcore::ToUTF8(GetChildText(access, u"CreationDate"));
  if (text.empty()) return kNoRecordingDate;
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    if (c == '-' || c == 'T' || c == ':') {
      // Two separators in a row, or one at the start, end the split; what was collected before
      // still has to reach six parts.
      if (piece.empty()) break;
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  if (pieces.size() < 6) return kNoRecordingDate;
  const auto unsignedOf = [](const std::string& s) {
    std::uint32_t v = 0;
    for (const char c : s) {
      // Stops at the first character that is not a digit, so a seconds part with a zone such as
      // 09+01 reads as 9, and a fraction is dropped.
      if (c < '0' || c > '9') break;
      v = v * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so the value never exceeds 1000000009 and fits the signed
      // result.
      if (v > 100000000) break;
    }
    return static_cast<std::int32_t>(v);
  };
  record->year = unsignedOf(pieces[0]);
  record->month = unsignedOf(pieces[1]);
  record->day = unsignedOf(pieces[2]);
  record->hours = unsignedOf(pieces[3]);
  record->minutes = unsignedOf(pieces[4]);
  const double seconds = unsignedOf(pieces[5]);
  // The record holds the seconds as raw bytes of a double, hence the copy instead of an
  // assignment.
  std::memcpy(record->seconds, &seconds, sizeof seconds);
  return kImporterDone;
}

}  // namespace p2reader
