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

const char* ScaleOfFps(const std::string& fps) {
  struct Rate {
    const char* fps;
    const char* scale;
  };
  static const Rate kRates[] = {{"23.98p", "1001/24000"}, {"24p", "1/24"},          {"25p", "1/25"},
                                {"50i", "1/25"},          {"29.97p", "1001/30000"}, {"59.94i", "1001/30000"},
                                {"50p", "1/50"},          {"59.94p", "1001/60000"}, {"30p", "1/30"},
                                {"60p", "1/60"}};
  for (const Rate& rate : kRates)
    if (fps == rate.fps) return rate.scale;
  return "";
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
  SetDuration(meta, attribute({"Duration"}, "value"), ScaleOfFps(fps));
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
  const std::string timecode = attribute({"LtcChangeTable", "LtcChange"}, "value");
  if (!timecode.empty())
    meta.SetStructField(kXMP_NS_DM, "xmpDM:startTimecode", kXMP_NS_DM, "timeValue", timecode.c_str());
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
