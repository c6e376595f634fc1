#include "XdcamTakes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "CardPaths.h"
#include "DecoderBinding.h"
#include "xmp/CardXml.h"

namespace mpegreader {

namespace {

namespace fs = std::filesystem;

// Take lists naming further takes: at most this many cards are followed.
constexpr int kMaxCards = 64;
// Take lists read to find every take of a clip that is copied.
constexpr int kMaxTakeLists = 256;

using namespace cardpaths;

struct Material {
  std::string umid;
  std::string path;  // the clip's essence or the take's list
  std::string bpav;  // the BPAV folder of the card whose profile names it
  bool take = false;
};

// `uri` joined to the card's BPAV folder; false when it leaves the card.
bool CardPath(const std::string& bpav, const std::string& uri, std::string* path) {
  if (uri.empty() || uri[0] == '/') return false;
  const std::string joined = fs::path(bpav + "/" + uri).lexically_normal().string();
  if (joined.compare(0, bpav.size() + 1, bpav + "/") != 0) return false;
  *path = joined;
  return true;
}

// The clips and takes of one card's media profile.
void ReadProfile(const std::string& bpav, std::vector<Material>& materials) {
  xmp::CardXmlElement root;
  if (!xmp::ReadCardXmlFile(bpav + "/MEDIAPRO.XML", root)) return;
  const xmp::CardXmlElement* contents = root.Child("Contents");
  if (contents == nullptr) return;
  for (const xmp::CardXmlElement& element : contents->children) {
    if (element.name != "Material") continue;
    Material material;
    material.umid = element.Attribute("umid");
    material.bpav = bpav;
    std::string uri;
    if (material.umid.empty() || !CardPath(bpav, element.Attribute("uri"), &uri)) continue;
    if (uri.find("/BPAV/TAKR/") != std::string::npos) {
      material.take = true;
      material.path = uri;
    } else if (uri.find("/BPAV/CLPR/") != std::string::npos) {
      const xmp::CardXmlElement* component = element.Child("Component");
      if (component == nullptr || !CardPath(bpav, component->Attribute("uri"), &material.path)) continue;
      // A clip is taken only in its own clip folder, CLPR/<clip>/<clip>.MP4:
      // anything else is no clip of this card's to play or copy.
      const std::string name = Leaf(material.path), folder = Parent(material.path);
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos || Parent(folder) != bpav + "/CLPR" || Leaf(folder) != name.substr(0, dot))
        continue;
    } else {
      continue;
    }
    materials.push_back(std::move(material));
  }
}

// The umids a take list names in order; `complete` false when its last
// reference has no end: the take goes on in the take it names.
std::vector<std::string> ReadTakeList(const std::string& path, bool* complete) {
  std::vector<std::string> refs;
  *complete = true;
  xmp::CardXmlElement root;
  if (!xmp::ReadCardXmlFile(path, root) || root.name != "smil") return refs;
  const xmp::CardXmlElement* body = root.Child("body");
  const xmp::CardXmlElement* par = body != nullptr ? body->Child("par") : nullptr;
  if (par == nullptr) return refs;
  for (const xmp::CardXmlElement& ref : par->children) {
    if (ref.name != "ref") continue;
    const std::string src = ref.Attribute("src");
    const std::size_t colon = src.rfind(':');
    refs.push_back(colon == std::string::npos ? src : src.substr(colon + 1));
    *complete = !ref.Attribute("clipEnd").empty();
  }
  return refs;
}

const Material* Find(const std::vector<Material>& materials, const std::string& umid, bool take) {
  for (const Material& m : materials)
    if (m.umid == umid && m.take == take) return &m;
  return nullptr;
}

}  // namespace

bool IsXdcamClipFile(const std::u16string& path16) {
  const std::string path = ToUtf8(path16);
  const std::string name = Leaf(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = Lower(name.substr(dot));
  const std::string clipFolder = Parent(path);
  const std::string clpr = Parent(clipFolder);
  const std::string bpav = Parent(clpr);
  return extension == ".mp4" && Leaf(clipFolder) == name.substr(0, dot) && Leaf(clpr) == "CLPR" &&
         Leaf(bpav) == "BPAV" && IsFile(bpav + "/MEDIAPRO.XML");
}

namespace {

// What the walk from one clip over its card and the cards beside it finds:
// every material read, and the unbroken run of clips on hand that holds the
// clip (empty when it belongs to no take).
struct TakeWalk {
  std::vector<Material> materials;
  std::vector<std::size_t> run;  // indices into materials
  std::size_t clip = 0;          // the opened clip's material
  bool found = false;            // the card's profile names the clip
};

TakeWalk WalkTake(const std::string& file) {
  TakeWalk walk;
  std::vector<Material>& materials = walk.materials;
  const std::string bpav = Parent(Parent(Parent(file)));
  ReadProfile(bpav, materials);
  const auto clip = std::find_if(materials.begin(), materials.end(),
                                 [&](const Material& m) { return !m.take && m.path == file; });
  if (clip == materials.end()) return walk;
  walk.found = true;
  walk.clip = static_cast<std::size_t>(clip - materials.begin());
  const std::string clipUmid = clip->umid;
  // The take is the one whose list names the clip.
  bool complete = true;
  std::vector<std::string> refs;
  for (const Material& m : materials) {
    if (!m.take) continue;
    refs = ReadTakeList(m.path, &complete);
    if (std::find(refs.begin(), refs.end(), clipUmid) != refs.end()) break;
    refs.clear();
  }
  if (refs.empty()) return walk;
  // An unended last reference names the take that goes on, on another card
  // beside this one, whose list names the whole take again. Clips of the
  // take may also lie on such cards.
  const auto missing = [&] {
    return std::any_of(refs.begin(), refs.end() - (complete ? 0 : 1),
                       [&](const std::string& umid) { return Find(materials, umid, false) == nullptr; });
  };
  if (!complete || missing()) {
    const std::string card = Parent(bpav);
    std::error_code error;
    int cards = 0;
    for (fs::directory_iterator it(Parent(card), error), end; !error && it != end && cards < kMaxCards;
         it.increment(error)) {
      const std::string other = it->path().string();
      // Links are not followed: one could lead round in a circle.
      if (other == card || !IsRealFolder(other) || !IsRealFolder(other + "/BPAV")) continue;
      ReadProfile(other + "/BPAV", materials);
      ++cards;
    }
  }
  for (int hop = 0; !complete && hop < kMaxCards; ++hop) {
    const Material* take = Find(materials, refs.back(), true);
    if (take == nullptr) break;
    refs = ReadTakeList(take->path, &complete);
    if (refs.empty()) return walk;
  }
  if (!complete) refs.pop_back();
  // The unbroken run of clips on hand that holds this one.
  bool holds = false;
  for (const std::string& umid : refs) {
    const Material* m = Find(materials, umid, false);
    if (m == nullptr || !IsFile(m->path)) {
      if (holds) break;
      walk.run.clear();
      continue;
    }
    walk.run.push_back(static_cast<std::size_t>(m - materials.data()));
    holds = holds || m->path == file;
  }
  if (!holds) walk.run.clear();
  return walk;
}

}  // namespace

std::vector<std::u16string> FindTakeClips(const std::u16string& clipFile) {
  const TakeWalk walk = WalkTake(fs::path(ToUtf8(clipFile)).lexically_normal().string());
  if (walk.run.empty()) return {clipFile};
  std::vector<std::u16string> run;
  for (std::size_t index : walk.run) run.push_back(FromUtf8(walk.materials[index].path));
  return run;
}

std::vector<TakeCardShare> FindTakeCards(const std::u16string& clipFile) {
  const std::string file = fs::path(ToUtf8(clipFile)).lexically_normal().string();
  const TakeWalk walk = WalkTake(file);
  if (!walk.found) return {};
  const std::vector<Material>& materials = walk.materials;
  std::vector<std::size_t> clips = walk.run;
  if (clips.empty()) clips.push_back(walk.clip);
  std::vector<TakeCardShare> cards;
  const auto share = [&](const Material& m) -> TakeCardShare& {
    const std::string card = Parent(m.bpav);
    for (TakeCardShare& c : cards)
      if (c.card == card) return c;
    return cards.emplace_back(TakeCardShare{card, {}, {}});
  };
  share(materials[walk.clip]);  // the clip's own card first
  // A share's folder is the material's own folder below BPAV.
  const auto add = [&](const Material& m) {
    TakeCardShare& c = share(m);
    // Empty for a file directly in BPAV: such a folder is no clip's, and the
    // copy refuses it.
    const std::string parent = Parent(m.path);
    const std::string folder = parent.size() > m.bpav.size() ? parent.substr(m.bpav.size() + 1) : "";
    if (std::find(c.folders.begin(), c.folders.end(), folder) == c.folders.end()) c.folders.push_back(folder);
    if (std::find(c.umids.begin(), c.umids.end(), m.umid) == c.umids.end()) c.umids.push_back(m.umid);
  };
  std::vector<std::string> umids;
  for (std::size_t index : clips) {
    add(materials[index]);
    umids.push_back(materials[index].umid);
  }
  // Every take list on these cards that names one of the clips goes too, so
  // the copy of any of them opens as the take again.
  if (!walk.run.empty()) {
    int read = 0;
    for (const Material& m : materials) {
      if (!m.take || read >= kMaxTakeLists) continue;
      ++read;
      bool complete = true;
      const std::vector<std::string> refs = ReadTakeList(m.path, &complete);
      if (IsFile(m.path) && std::any_of(refs.begin(), refs.end(), [&](const std::string& umid) {
            return std::find(umids.begin(), umids.end(), umid) != umids.end();
          }))
        add(m);
    }
  }
  return cards;
}

}  // namespace mpegreader
