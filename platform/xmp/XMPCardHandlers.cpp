#include "xmp/XMPCardHandlers.h"

#include <sys/stat.h>

#include <cctype>

#include "xmp/CardXml.h"
#include "xmp/XMP.h"
#include "xmp/XMP_Error.h"

namespace xmp {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path's folder names from the innermost outwards.
std::string Folder(const std::string& path, int up) {
  std::size_t end = path.rfind('/');
  for (int i = 0; i < up && end != std::string::npos && end > 0; ++i) end = path.rfind('/', end - 1);
  if (end == std::string::npos || end == 0) return {};
  const std::size_t start = path.rfind('/', end - 1);
  return path.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

std::string TextAt(const CardXmlElement* e, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!e) return {};
    e = e->Child(name);
  }
  return e ? e->text : std::string();
}

void SetText(SXMPMeta& meta, const char* ns, const char* name, const std::string& value) {
  if (!value.empty()) meta.SetProperty(ns, name, value.c_str());
}

void SetDuration(SXMPMeta& meta, const std::string& frames, const std::string& scale) {
  if (frames.empty() || scale.empty()) return;
  meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", frames.c_str());
  meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "scale", scale.c_str());
}

void AddRelation(SXMPMeta& meta, const std::string& item) {
  meta.AppendArrayItem(kXMP_NS_DC, "dc:relation", kXMP_PropArrayIsUnordered, item.c_str());
}

// The umid of a media profile's Material whose "uri" names the clip file's
// own folder, and the umid of the take that lists that clip as a component.
std::string TakeUmidOf(const std::string& bpav, const std::string& clipUmid) {
  CardXmlElement profile;
  if (clipUmid.empty() || !ReadCardXmlFile(bpav + "/MEDIAPRO.XML", profile)) return {};
  const CardXmlElement* contents = profile.Child("Contents");
  if (!contents) return {};
  for (const CardXmlElement& material : contents->children) {
    if (material.name != "Material" || material.Attribute("uri").find("/TAKR/") == std::string::npos)
      continue;
    for (const CardXmlElement& component : material.children)
      if (component.name == "Component" && component.Attribute("umid") == clipUmid)
        return material.Attribute("umid");
  }
  return {};
}

// An XDCAM EX clip's picture rate (VideoFrame@formatFps): its duration
// scale, its whole frames a second and the xmpDM time formats of time code
// at that rate (the drop-frame one where there is one).
struct Rate {
  const char* fps;
  const char* scale;
  int frames;
  const char* timeFormat;
  const char* dropTimeFormat;
};

const Rate* RateOfFps(const std::string& fps) {
  static const Rate kRates[] = {{"23.98p", "1001/24000", 24, "23976Timecode", nullptr},
                                {"24p", "1/24", 24, "24Timecode", nullptr},
                                {"25p", "1/25", 25, "25Timecode", nullptr},
                                {"50i", "1/25", 25, "25Timecode", nullptr},
                                {"29.97p", "1001/30000", 30, "2997NonDropTimecode", "2997DropTimecode"},
                                {"59.94i", "1001/30000", 30, "2997NonDropTimecode", "2997DropTimecode"},
                                {"50p", "1/50", 50, "50Timecode", nullptr},
                                {"59.94p", "1001/60000", 60, "5994NonDropTimecode", "5994DropTimecode"},
                                {"30p", "1/30", 30, "30Timecode", nullptr},
                                {"60p", "1/60", 60, "60Timecode", nullptr}};
  for (const Rate& rate : kRates)
    if (fps == rate.fps) return &rate;
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two BCD digits of a time code byte under its flag bits; -1 when the units
// are no decimal digit.
int Bcd(int byte, int tensMask) {
  const int units = byte & 0x0F;
  return units > 9 ? -1 : ((byte & tensMask) >> 4) * 10 + units;
}

// The start time code of an XDCAM EX clip in the xmpDM form: "hh:mm:ss:ff"
// (';' before the frames of drop-frame time code) counted at the clip's
// picture rate, and its time format. The camera writes a time code change
// value as the four bytes of the SMPTE time address in eight hex digits,
// frames first (frames, seconds, minutes, hours), each two BCD digits under
// two flag bits; bit 6 of the frames byte marks drop-frame numbering. Time
// code counting at half the picture rate (LtcChangeTable@tcFps 25 or 30 for
// 50p and 59.94p pictures) tells the second picture of a pair by its field
// mark: bit 7 of the hours byte at 25, of the seconds byte at 30. False
// when the value is no time code of that rate.
bool StartTimecodeOf(const std::string& value, const std::string& tcFps, const Rate& rate,
                     std::string* timeValue, const char** timeFormat) {
  if (value.size() != 8) return false;
  int bytes[4];
  for (int i = 0; i < 4; ++i) {
    const int high = HexDigit(value[2 * i]), low = HexDigit(value[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = high << 4 | low;
  }
  int perSecond = rate.frames;
  if (!tcFps.empty()) {
    perSecond = 0;
    for (const char c : tcFps) {
      if (c < '0' || c > '9' || perSecond > 1000) return false;
      perSecond = perSecond * 10 + (c - '0');
    }
  }
  if (perSecond != rate.frames && perSecond * 2 != rate.frames) return false;
  int frames = Bcd(bytes[0], 0x30);
  const int seconds = Bcd(bytes[1], 0x70), minutes = Bcd(bytes[2], 0x70), hours = Bcd(bytes[3], 0x30);
  if (frames < 0 || frames >= perSecond || seconds < 0 || seconds > 59 || minutes < 0 || minutes > 59 ||
      hours < 0 || hours > 23)
    return false;
  if (perSecond * 2 == rate.frames) {
    const int fieldMark = perSecond == 25 ? bytes[3] & 0x80 : bytes[1] & 0x80;
    frames = frames * 2 + (fieldMark != 0 ? 1 : 0);
  }
  const bool dropFrame = (bytes[0] & 0x40) != 0 && rate.dropTimeFormat != nullptr;
  // Each field is below 60 here: two digits.
  const auto digits = [](int n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  };
  *timeValue = digits(hours) + ":" + digits(minutes) + ":" + digits(seconds) + (dropFrame ? ";" : ":") +
               digits(frames);
  *timeFormat = dropFrame ? rate.dropTimeFormat : rate.timeFormat;
  return true;
}

}  // namespace

CardClipKind CardClipKindOfPath(const std::string& path) {
  if (!EndsWith(path, ".XML")) return CardClipKind::kNone;
  if (Folder(path, 0) == "CLIP" && Folder(path, 1) == "CONTENTS") return CardClipKind::kP2;
  if (EndsWith(path, "M01.XML") && path.find("/BPAV/CLPR/") != std::string::npos)
    return CardClipKind::kXDCAMEX;
  return CardClipKind::kNone;
}

std::string CardClipXmlOfEssence(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  std::string xml;
  if (EndsWith(name, ".MXF") && Folder(path, 1) == "CONTENTS") {
    std::string title = name.substr(0, name.size() - 4);
    if (Folder(path, 0) == "AUDIO") {
      // A sound file's name is its clip's title and a two-digit channel.
      if (title.size() < 3 || !std::isdigit(static_cast<unsigned char>(title[title.size() - 1])) ||
          !std::isdigit(static_cast<unsigned char>(title[title.size() - 2])))
        return {};
      title.resize(title.size() - 2);
    } else if (Folder(path, 0) != "VIDEO") {
      return {};
    }
    xml = folder.substr(0, folder.rfind('/')) + "/CLIP/" + title + ".XML";
  } else if (EndsWith(name, ".MP4") && Folder(path, 1) == "CLPR" && Folder(path, 2) == "BPAV" &&
             name.substr(0, name.size() - 4) == Folder(path, 0)) {
    xml = folder + "/" + Folder(path, 0) + "M01.XML";
  } else {
    return {};
  }
  struct stat st {};
  return ::stat(xml.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? xml : std::string();
}

bool MakeP2ClipMeta(const std::string& path, SXMPMeta& meta) {
  CardXmlElement root;
  if (!ReadCardXmlFile(path, root) || root.name != "P2Main") return false;
  const CardXmlElement* clip = root.Child("ClipContent");
  if (!clip) return false;
  const std::string name = TextAt(clip, {"ClipName"});
  if (!name.empty()) meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", name.c_str());
  SetText(meta, kXMP_NS_DC, "dc:identifier", TextAt(clip, {"GlobalClipID"}));
  SetDuration(meta, TextAt(clip, {"Duration"}), TextAt(clip, {"EditUnit"}));
  const std::string timecode = TextAt(clip, {"EssenceList", "Video", "StartTimecode"});
  if (!timecode.empty())
    meta.SetStructField(kXMP_NS_DM, "xmpDM:startTimecode", kXMP_NS_DM, "timeValue", timecode.c_str());
  if (const CardXmlElement* relation = clip->Child("Relation")) {
    const std::string shot = TextAt(relation, {"GlobalShotID"});
    if (!shot.empty()) AddRelation(meta, "globalShotID:" + shot);
    struct Link {
      const char* element;
      const char* key;
    };
    for (const Link link : {Link{"Top", "topGlobalClipID:"}, Link{"Previous", "previousGlobalClipID:"},
                            Link{"Next", "nextGlobalClipID:"}}) {
      const std::string id = TextAt(relation, {"Connection", link.element, "GlobalClipID"});
      if (!id.empty()) AddRelation(meta, link.key + id);
    }
  }
  if (const CardXmlElement* data = clip->Child("ClipMetadata")) {
    // A camera writes the clip's id as its user clip name when the crew gave
    // it none: that is no name.
    const std::string user = TextAt(data, {"UserClipName"});
    if (user != TextAt(clip, {"GlobalClipID"})) SetText(meta, kXMP_NS_DM, "xmpDM:shotName", user);
    SetText(meta, kXMP_NS_TIFF, "tiff:Make", TextAt(data, {"Device", "Manufacturer"}));
    SetText(meta, kXMP_NS_TIFF, "tiff:Model", TextAt(data, {"Device", "ModelName"}));
    SetText(meta, kXMP_NS_EXIF_Aux, "aux:SerialNumber", TextAt(data, {"Device", "SerialNo."}));
    SetText(meta, kXMP_NS_XMP, "xmp:CreateDate", TextAt(data, {"Shoot", "StartDate"}));
    SetText(meta, kXMP_NS_DM, "xmpDM:scene", TextAt(data, {"Scenario", "SceneNo."}));
    SetText(meta, kXMP_NS_DM, "xmpDM:takeNumber", TextAt(data, {"Scenario", "TakeNo."}));
  }
  return true;
}

bool MakeXDCAMEXClipMeta(const std::string& path, SXMPMeta& meta) {
  CardXmlElement root;
  if (!ReadCardXmlFile(path, root) || root.name != "NonRealTimeMeta") return false;
  const auto attribute = [&](std::initializer_list<const char*> names, const char* attr) {
    const CardXmlElement* e = &root;
    for (const char* name : names)
      if (!(e = e->Child(name))) return std::string();
    return e->Attribute(attr);
  };
  const std::string umid = attribute({"TargetMaterial"}, "umidRef");
  SetText(meta, kXMP_NS_DC, "dc:identifier", umid);
  const std::string fps = attribute({"VideoFormat", "VideoFrame"}, "formatFps");
  SetText(meta, kXMP_NS_DM, "xmpDM:videoFrameRate", fps);
  const Rate* rate = RateOfFps(fps);
  SetDuration(meta, attribute({"Duration"}, "value"), rate != nullptr ? rate->scale : "");
  SetText(meta, kXMP_NS_XMP, "xmp:CreateDate", attribute({"CreationDate"}, "value"));
  SetText(meta, kXMP_NS_TIFF, "tiff:Make", attribute({"Device"}, "manufacturer"));
  SetText(meta, kXMP_NS_TIFF, "tiff:Model", attribute({"Device"}, "modelName"));
  SetText(meta, kXMP_NS_EXIF_Aux, "aux:SerialNumber", attribute({"Device"}, "serialNo"));
  SetText(meta, kXMP_NS_DM, "xmpDM:shotName", attribute({"Title"}, "usAscii"));
  SetText(meta, kXMP_NS_DM, "xmpDM:videoCompressor", attribute({"VideoFormat", "VideoFrame"}, "videoCodec"));
  const std::string w = attribute({"VideoFormat", "VideoLayout"}, "pixel");
  const std::string h = attribute({"VideoFormat", "VideoLayout"}, "numOfVerticalLine");
  if (!w.empty() && !h.empty()) {
    meta.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "w", w.c_str());
    meta.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "h", h.c_str());
    meta.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "unit", "pixel");
  }
  std::string timeValue;
  const char* timeFormat = nullptr;
  if (rate != nullptr &&
      StartTimecodeOf(attribute({"LtcChangeTable", "LtcChange"}, "value"),
                      attribute({"LtcChangeTable"}, "tcFps"), *rate, &timeValue, &timeFormat)) {
    meta.SetStructField(kXMP_NS_DM, "xmpDM:startTimecode", kXMP_NS_DM, "timeFormat", timeFormat);
    meta.SetStructField(kXMP_NS_DM, "xmpDM:startTimecode", kXMP_NS_DM, "timeValue", timeValue.c_str());
  }
  const std::size_t bpav = path.rfind("/BPAV/");
  const std::string take = TakeUmidOf(path.substr(0, bpav + 5), umid);
  if (!take.empty()) AddRelation(meta, take);
  return true;
}

bool MakeCardClipMeta(const std::string& path, CardClipKind kind, SXMPMeta& meta) {
  if (kind == CardClipKind::kP2) return MakeP2ClipMeta(path, meta);
  if (kind == CardClipKind::kXDCAMEX) return MakeXDCAMEXClipMeta(path, meta);
  return false;
}

namespace {

bool MakePacket(const std::string& path, CardClipKind kind, std::string* packet) {
  SXMPMeta meta;
  if (!MakeCardClipMeta(path, kind, meta)) return false;
  meta.SerializeToBuffer(packet, kXMP_OmitPacketWrapper);
  return true;
}

}  // namespace

bool MakeP2ClipPacket(const std::string& path, std::string* packet) {
  return MakePacket(path, CardClipKind::kP2, packet);
}

bool MakeXDCAMEXClipPacket(const std::string& path, std::string* packet) {
  return MakePacket(path, CardClipKind::kXDCAMEX, packet);
}

bool XMPCardClipHandler::Get(std::string* packet) { return MakePacket(path_, kind_, packet); }

void XMPCardClipHandler::Put(const std::string&) {
  throw XMP_Error(kXMPErr_Unavailable, "A camera card's clip metadata is read only");
}

}  // namespace xmp
