/*
 * Holds a metadata tree and edits it through paths. A path is parsed into steps, and Find walks
 * them from the root, either only looking or also creating what is missing; the operations on
 * properties, arrays and localized text build on that walk and then work on the node it returns.
 * Text values are checked before the tree is touched. Parsing collects buffers until the last one
 * arrives and then swaps in a whole new tree, while serializing passes the tree and the object
 * name on.
 */
#include "xmp/XMPMetaCore.h"

#include <algorithm>

#include "xmp/RDFParser.h"
#include "xmp/RDFSerializer.h"
#include "xmp/XMP_Error.h"

namespace xmp {

// The root is marked as a struct because a path's first named field is looked up in it like a
// field in any other struct.
XMPMetaCore::XMPMetaCore() : root_(std::make_unique<XMPNode>()) { root_->options = kXMP_PropValueIsStruct; }
// Buffers collected for an unfinished parse are not copied; the copy starts with none.
XMPMetaCore::XMPMetaCore(const XMPMetaCore& other) : root_(other.root_->Clone()), about_(other.about_) {}
XMPMetaCore& XMPMetaCore::operator=(const XMPMetaCore& other) {
  if (this != &other) {
    root_ = other.root_->Clone();
    about_ = other.about_;
    pending_.clear();
  }
  return *this;
}
XMPMetaCore::~XMPMetaCore() = default;
// Unlike copying, this also moves the buffers of an unfinished parse to the other object.
void XMPMetaCore::Swap(XMPMetaCore& other) noexcept {
  root_.swap(other.root_);
  about_.swap(other.about_);
  pending_.swap(other.pending_);
}

void XMPMetaCore::Erase() {
  root_->Clear();
  about_.clear();
  pending_.clear();
}

// Throws at the first bad byte and otherwise returns nothing. The setters call it before they look
// up or create nodes, so refused text leaves the tree unchanged.
void XMPMetaCore::CheckValue(const std::string& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  const auto* end = p + value.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        throw XMP_Error(kXMPErr_BadValue, "Control characters are not allowed in XMP values");
      ++p;
      continue;
    }
    // The number of continuation bytes the lead byte calls for. Stray continuation bytes and the
    // leads C0 and C1 give -1; leads above F4 would give 2 here and are caught by the next test,
    // which also refuses a sequence cut off by the end of the text.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (c > 0xF4 || extra < 0 || end - p <= extra)
      throw XMP_Error(kXMPErr_BadUnicode, "Invalid UTF-8 in value");
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) throw XMP_Error(kXMPErr_BadUnicode, "Invalid UTF-8 in value");
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses code points written longer than needed, such as E0 80 80, which decodes to 0 but
    // needs at least 0x800 in three bytes. Surrogates, FFFE and FFFF are well-formed in bits but
    // are not XML characters.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      throw XMP_Error(kXMPErr_BadUnicode, "Invalid UTF-8 in value");
    p += extra + 1;
  }
}

// Returns an empty Found when a step has no match and create is false. With create set it adds the
// missing nodes, or throws where a step cannot apply. Being const does not protect the nodes: the
// pointers it returns are writable, and creating changes the tree. The parent and the qualifier
// flag describe the last step, which is what a caller needs to unlink the node.
XMPMetaCore::Found XMPMetaCore::Find(const std::vector<XMPPathStep>& steps, bool create) const {
  Found f;
  f.node = root_.get();
  // When creating, remember the first node made so that a failure later in the
  // path leaves the tree as it was.
  XMPNode* firstParent = nullptr;
  XMPNode* firstCreated = nullptr;
  bool firstIsQualifier = false;
  // Only the topmost new node is remembered, since later ones hang below it and go away with it.
  auto note = [&](XMPNode* parent, XMPNode* made, bool qual) {
    if (!firstCreated) {
      firstParent = parent;
      firstCreated = made;
      firstIsQualifier = qual;
    }
  };
  // True only for a node made during this walk. A new node starts as a plain leaf and may still
  // become a struct: for a/b with neither present, a is created first and turned into a struct
  // when the step for b arrives. An existing leaf, even an empty one, is not converted.
  auto fresh = [&](XMPNode* n) { return firstCreated != nullptr && n->value.empty() && n->children.empty(); };
  try {
    for (const XMPPathStep& step : steps) {
      XMPNode* node = f.node;
      XMPNode* next = nullptr;
      bool qual = false;
      switch (step.kind) {
        case XMPPathStep::kField: {
          if (!node->IsStruct()) {
            if (!create) return {};
            if (node->IsArray() || !fresh(node))
              throw XMP_Error(kXMPErr_BadXPath, "Named field in a non-struct");
            node->options |= kXMP_PropValueIsStruct;
          }
          next = node->FindChild(step.ns, step.local);
          if (!next && create) {
            node->children.push_back(std::make_unique<XMPNode>(step.ns, step.local));
            next = node->children.back().get();
            note(node, next, false);
          }
          break;
        }
        case XMPPathStep::kIndex:
        case XMPPathStep::kLast: {
          if (!node->IsArray()) {
            if (!create) return {};
            throw XMP_Error(kXMPErr_BadXPath, "Indexing a non-array");
          }
          // Indexes count from 1. With three items, 1 to 3 find an item, 4 adds one when creating,
          // and 5 throws. The last-item step on an empty array gives index 0, so it finds nothing
          // and cannot create.
          XMP_Index count = static_cast<XMP_Index>(node->children.size());
          XMP_Index index = step.kind == XMPPathStep::kLast ? count : step.index;
          if (index >= 1 && index <= count) {
            next = node->children[index - 1].get();
          } else if (create) {
            if (index != count + 1 || step.kind == XMPPathStep::kLast)
              throw XMP_Error(kXMPErr_BadIndex, "Array index out of bounds");
            node->children.push_back(std::make_unique<XMPNode>());
            next = node->children.back().get();
            note(node, next, false);
          }
          break;
        }
        case XMPPathStep::kLangSelector: {
          if (!node->IsArray()) {
            if (!create) return {};
            throw XMP_Error(kXMPErr_BadXPath, "Language selector on a non-array");
          }
          // Languages are compared in normalized form, and an item that is a struct or an array is
          // passed over even if its language matches.
          for (const auto& item : node->children)
            if (XMPPath::NormalizeLang(item->Lang()) == step.lang && item->IsLeaf()) {
              next = item.get();
              break;
            }
          if (!next && create) {
            auto item = std::make_unique<XMPNode>();
            item->SetLang(step.lang);
            next = item.get();
            // The default language is kept as the first item of the array.
            if (step.lang == "x-default")
              node->children.insert(node->children.begin(), std::move(item));
            else
              node->children.push_back(std::move(item));
            note(node, next, false);
          }
          break;
        }
        case XMPPathStep::kQualifier: {
          qual = true;
          next = node->FindQualifier(step.ns, step.local);
          if (!next && create) {
            auto q = std::make_unique<XMPNode>(step.ns, step.local, "", kXMP_PropIsQualifier);
            next = q.get();
            // The language qualifier is kept ahead of the other qualifiers.
            if (step.ns == kXMP_NS_XML && step.local == "lang")
              node->qualifiers.insert(node->qualifiers.begin(), std::move(q));
            else
              node->qualifiers.push_back(std::move(q));
            note(node, next, true);
          }
          break;
        }
      }
      // Reached only when looking, because with create set each step has by now found a node, made
      // one or thrown.
      if (!next) return {};
      f.parent = node;
      f.node = next;
      f.qualifier = qual;
    }
  } catch (...) {
    // Unlinking the first new node drops the whole new branch. The nodes that were already there
    // need no repair, since only new nodes have their options changed during the walk.
    if (firstCreated) {
      auto& list = firstIsQualifier ? firstParent->qualifiers : firstParent->children;
      list.erase(
          std::remove_if(list.begin(), list.end(), [&](const auto& n) { return n.get() == firstCreated; }),
          list.end());
    }
    throw;
  }
  return f;
}

XMPMetaCore::Found XMPMetaCore::FindOrCreate(const std::vector<XMPPathStep>& steps) {
  return Find(steps, true);
}

// The outputs are optional and stay untouched when the property is absent. A struct or an array
// reports an empty value, so a caller has to look at the options to tell it from an empty string.
bool XMPMetaCore::GetProperty(const std::string& ns, const std::string& path, std::string* value,
                              XMP_OptionBits* options) const {
  Found f = Find(XMPPath::Parse(ns, path), false);
  if (!f.node) return false;
  if (value) *value = f.node->IsComposite() ? std::string() : f.node->value;
  if (options) *options = f.node->VisibleOptions();
  return true;
}

// A null value means that only the form is set: an existing value stays unless kXMP_DeleteExisting
// clears it, and a new node stays empty. The property is looked up without creating first, because
// an existing node has to pass checks against its present form while a new one simply takes the
// requested form.
void XMPMetaCore::SetProperty(const std::string& ns, const std::string& path, const char* value,
                              XMP_OptionBits options) {
  if (value) CheckValue(value);
  if ((options & kXMP_PropCompositeMask) == kXMP_PropCompositeMask)
    throw XMP_Error(kXMPErr_BadOptions, "A property cannot be both struct and array");
  if (value && (options & kXMP_PropCompositeMask))
    throw XMP_Error(kXMPErr_BadOptions, "Structs and arrays cannot have values");
  auto steps = XMPPath::Parse(ns, path);
  Found existing = Find(steps, false);
  if (existing.node) {
    XMPNode* n = existing.node;
    // Comes before the clearing below, so a refused value does not cost the existing node its
    // children.
    if (value && n->IsComposite()) throw XMP_Error(kXMPErr_BadXPath, "Composite nodes cannot have values");
    if (options & kXMP_DeleteExisting) n->Clear();
    XMP_OptionBits form = options & (kXMP_PropCompositeMask | kXMP_PropArrayFormMask);
    if (form) {
      // An empty node can take any form. One with content must have the same form already or, for
      // arrays, have all the form bits asked for: an ordered array accepts a request for a plain
      // array, but a plain array refuses one for an ordered array.
      bool empty = n->children.empty() && n->value.empty();
      if (!empty && (n->options & (kXMP_PropCompositeMask | kXMP_PropArrayFormMask)) != form &&
          !(n->IsArray() && (form & kXMP_PropValueIsArray) &&
            (n->options & form & kXMP_PropArrayFormMask) == (form & kXMP_PropArrayFormMask)))
        throw XMP_Error(kXMPErr_BadXPath, "Existing property has a different form");
      n->options = (n->options & ~(kXMP_PropCompositeMask | kXMP_PropArrayFormMask)) | form;
    }
    if (value) {
      n->value = value;
      n->options = (n->options & ~kXMP_PropValueIsURI) | (options & kXMP_PropValueIsURI);
    }
    return;
  }
  // Checked before creating, as nothing would undo the new nodes if this threw after FindOrCreate
  // returned.
  if (steps.back().kind == XMPPathStep::kQualifier && (options & kXMP_PropCompositeMask))
    throw XMP_Error(kXMPErr_BadOptions, "Qualifiers must be simple values");
  Found f = FindOrCreate(steps);
  XMPNode* n = f.node;
  n->options |= options & (kXMP_PropCompositeMask | kXMP_PropArrayFormMask | kXMP_PropValueIsURI);
  // An array form bit such as ordered implies an array even if the caller left out the array bit.
  if (n->options & kXMP_PropArrayFormMask) n->options |= kXMP_PropValueIsArray;
  if (f.qualifier) n->options |= kXMP_PropIsQualifier;
  if (value) n->value = value;
}

void XMPMetaCore::DeleteProperty(const std::string& ns, const std::string& path) {
  Found f = Find(XMPPath::Parse(ns, path), false);
  if (!f.node) return;
  // Qualifiers live in a list of their own, so the flag from the walk decides where to look. The
  // node is matched by address, which keeps equal siblings in place.
  auto& list = f.qualifier ? f.parent->qualifiers : f.parent->children;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& n) { return n.get() == f.node; }),
             list.end());
}

bool XMPMetaCore::DoesPropertyExist(const std::string& ns, const std::string& path) const {
  return Find(XMPPath::Parse(ns, path), false).node != nullptr;
}

// Absent gives null and a property of another form throws. Callers treat null differently:
// counting reports 0 items, while setting an item is an error.
XMPNode* XMPMetaCore::FindArray(const std::string& ns, const std::string& arrayName) const {
  XMPNode* n = Find(XMPPath::Parse(ns, arrayName), false).node;
  if (n && !n->IsArray()) throw XMP_Error(kXMPErr_BadXPath, "The named property is not an array");
  return n;
}

XMP_Index XMPMetaCore::CountArrayItems(const std::string& ns, const std::string& arrayName) const {
  XMPNode* n = FindArray(ns, arrayName);
  return n ? static_cast<XMP_Index>(n->children.size()) : 0;
}

void XMPMetaCore::SetArrayItem(const std::string& ns, const std::string& arrayName, XMP_Index index,
                               const char* value, XMP_OptionBits options) {
  if (value) CheckValue(value);
  XMPNode* array = FindArray(ns, arrayName);
  if (!array) throw XMP_Error(kXMPErr_BadXPath, "Array does not exist");
  XMP_Index count = static_cast<XMP_Index>(array->children.size());
  // The last-item index becomes a real position before the insert options are applied. With three
  // items, inserting after the last one gives 3, then 4, which appends. In an empty array it gives
  // 0, valid only with insert-after, which raises it to 1.
  if (index == kXMP_ArrayLastItem) index = count;
  bool before = options & kXMP_InsertBeforeItem, after = options & kXMP_InsertAfterItem;
  if (before && after) throw XMP_Error(kXMPErr_BadOptions, "Only one of insert before and after");
  if (after) ++index;
  if (index < 1 || index > count + 1 || (!before && !after && index > count && index != count + 1))
    throw XMP_Error(kXMPErr_BadIndex, "Array index out of bounds");
  XMP_OptionBits itemForm = options & (kXMP_PropCompositeMask | kXMP_PropArrayFormMask | kXMP_PropValueIsURI);
  if (value && (itemForm & kXMP_PropCompositeMask))
    throw XMP_Error(kXMPErr_BadOptions, "Structs and arrays cannot have values");
  // An index one past the end appends even without an insert option; otherwise the item goes in
  // front of the one now at that position, and later items move up.
  if (before || after || index == count + 1) {
    auto item = std::make_unique<XMPNode>("", "", value ? value : "", itemForm);
    array->children.insert(array->children.begin() + (index - 1), std::move(item));
    return;
  }
  XMPNode* item = array->children[index - 1].get();
  if (value && item->IsComposite()) throw XMP_Error(kXMPErr_BadXPath, "Composite nodes cannot have values");
  // The slot keeps its place in the array, but its options are overwritten rather than combined
  // with the old ones.
  item->Clear();
  item->options = itemForm;
  if (value) item->value = value;
}

void XMPMetaCore::AppendArrayItem(const std::string& ns, const std::string& arrayName,
                                  XMP_OptionBits arrayOptions, const char* value,
                                  XMP_OptionBits itemOptions) {
  if (value) CheckValue(value);
  XMP_OptionBits form = arrayOptions & kXMP_PropArrayFormMask;
  if (form) form |= kXMP_PropValueIsArray;
  if (arrayOptions & ~(kXMP_PropArrayFormMask))
    throw XMP_Error(kXMPErr_BadOptions, "Only array form options are allowed for the array");
  auto steps = XMPPath::Parse(ns, arrayName);
  XMPNode* array = Find(steps, false).node;
  if (array) {
    if (!array->IsArray()) throw XMP_Error(kXMPErr_BadXPath, "The named property is not an array");
    // The given form has to match the array exactly; passing no form accepts an array of any form.
    if (form && (array->options & kXMP_PropArrayFormMask) != form)
      throw XMP_Error(kXMPErr_BadOptions, "Mismatch of existing and given array form");
  } else {
    // Without a form there is no way to tell which kind of array to make, so a missing array is an
    // error here.
    if (!form) throw XMP_Error(kXMPErr_BadOptions, "Explicit array form required to create a new array");
    SetProperty(ns, arrayName, nullptr, form);
    array = Find(steps, false).node;
  }
  // The position is already one past the end. The insert options are removed because insert-after
  // would raise it once more, out of range.
  SetArrayItem(ns, arrayName, static_cast<XMP_Index>(array->children.size()) + 1, value,
               itemOptions & ~(kXMP_InsertBeforeItem | kXMP_InsertAfterItem));
}

// Picks an item in four rounds: the specific language, the generic one, x-default, then the first
// item if it is simple. With x-default, en-US and fr present, asking for generic en and specific
// en-GB gives the en-US text. The language of the item chosen is reported, so a caller can see
// that a fallback was used.
bool XMPMetaCore::GetLocalizedText(const std::string& ns, const std::string& altTextName,
                                   const std::string& genericLang, const std::string& specificLang,
                                   std::string* actualLang, std::string* value,
                                   XMP_OptionBits* options) const {
  XMPNode* array = Find(XMPPath::Parse(ns, altTextName), false).node;
  if (!array) return false;
  if (!(array->options & kXMP_PropArrayIsAlternate))
    throw XMP_Error(kXMPErr_BadXPath, "Localized text array is not alternate");
  if (array->children.empty()) return false;
  std::string specific = XMPPath::NormalizeLang(specificLang);
  std::string generic = XMPPath::NormalizeLang(genericLang);
  const XMPNode* chosen = nullptr;
  for (const auto& item : array->children)
    if (item->IsLeaf() && XMPPath::NormalizeLang(item->Lang()) == specific)
      chosen = chosen ? chosen : item.get();
  if (!chosen && !generic.empty())
    for (const auto& item : array->children) {
      std::string lang = XMPPath::NormalizeLang(item->Lang());
      // The hyphen is part of the prefix, so generic en matches en-US but not a longer code that
      // merely starts with the same letters.
      if (item->IsLeaf() && (lang == generic || lang.rfind(generic + "-", 0) == 0)) {
        chosen = item.get();
        break;
      }
    }
  if (!chosen)
    for (const auto& item : array->children)
      if (item->IsLeaf() && item->Lang() == "x-default") {
        chosen = item.get();
        break;
      }
  if (!chosen && array->children.front()->IsLeaf()) chosen = array->children.front().get();
  if (!chosen) return false;
  if (actualLang) *actualLang = chosen->Lang();
  if (value) *value = chosen->value;
  if (options) *options = chosen->VisibleOptions();
  return true;
}

void XMPMetaCore::SetLocalizedText(const std::string& ns, const std::string& altTextName,
                                   const std::string& genericLang, const std::string& specificLang,
                                   const std::string& value, XMP_OptionBits options) {
  (void)genericLang;
  (void)options;
  CheckValue(value);
  std::string specific = XMPPath::NormalizeLang(specificLang);
  if (specific.empty()) throw XMP_Error(kXMPErr_BadParam, "Specific language is required");
  auto steps = XMPPath::Parse(ns, altTextName);
  XMPNode* array = Find(steps, false).node;
  if (!array) {
    SetProperty(ns, altTextName, nullptr,
                kXMP_PropValueIsArray | kXMP_PropArrayIsOrdered | kXMP_PropArrayIsAlternate |
                    kXMP_PropArrayIsAltText);
    array = Find(steps, false).node;
  }
  if (!array->IsArray() || !(array->options & kXMP_PropArrayIsAlternate))
    throw XMP_Error(kXMPErr_BadXPath, "Localized text array is not alternate");
  // The whole array is checked before an item is changed, since the steps below rely on simple
  // items that each carry a language.
  for (const auto& item : array->children)
    if (!item->IsLeaf() || item->Lang().empty())
      throw XMP_Error(kXMPErr_BadXPath, "Alt-text item without language");
  array->options |= kXMP_PropArrayIsAltText | kXMP_PropArrayIsOrdered;

  auto find = [&](const std::string& lang) -> XMPNode* {
    for (const auto& item : array->children)
      if (XMPPath::NormalizeLang(item->Lang()) == lang) return item.get();
    return nullptr;
  };
  XMPNode* xdefault = find("x-default");
  if (specific == "x-default") {
    if (xdefault) {
      // A single other item that mirrored the default follows it.
      if (array->children.size() == 2) {
        // With x-default and en-US both "Sea", setting x-default to "Lake" changes both. If the
        // two texts differ, or a third language exists, only x-default changes.
        XMPNode* other =
            array->children[0].get() == xdefault ? array->children[1].get() : array->children[0].get();
        if (other->value == xdefault->value) other->value = value;
      }
      xdefault->value = value;
    } else {
      auto item = std::make_unique<XMPNode>("", "", value);
      item->SetLang("x-default");
      array->children.insert(array->children.begin(), std::move(item));
    }
    return;
  }
  XMPNode* item = find(specific);
  if (item) {
    // The same mirroring in the other direction. It has to run before the item is overwritten,
    // because it compares the default with the item's old text.
    if (xdefault && xdefault->value == item->value && array->children.size() == 2) xdefault->value = value;
    item->value = value;
  } else {
    auto made = std::make_unique<XMPNode>("", "", value);
    // The language is stored as the caller wrote it; lookups normalize the stored tag when they
    // compare.
    made->SetLang(specificLang);
    array->children.push_back(std::move(made));
  }
  // The first text set in an array without a default also becomes the default, so setting only fr
  // in a new array leaves two items, x-default and fr, with the same text.
  if (!xdefault) {
    auto made = std::make_unique<XMPNode>("", "", value);
    made->SetLang("x-default");
    array->children.insert(array->children.begin(), std::move(made));
  }
}

void XMPMetaCore::DeleteLocalizedText(const std::string& ns, const std::string& altTextName,
                                      const std::string& genericLang, const std::string& specificLang) {
  std::string actual;
  if (!GetLocalizedText(ns, altTextName, genericLang, specificLang, &actual, nullptr, nullptr)) return;
  // The lookup may have fallen back to another language. Asking to delete fr when only x-default
  // exists must not remove the default, so nothing happens unless the language found is the one
  // asked for.
  if (XMPPath::NormalizeLang(actual) != XMPPath::NormalizeLang(specificLang)) return;
  DeleteProperty(ns, XMPPath::ComposeLangSelector(altTextName, actual));
}

// Pieces are joined before parsing, so a buffer may end in the middle of a tag or a character. A
// null buffer is accepted only with length 0, which lets a caller finish a parse without adding
// data.
void XMPMetaCore::ParseFromBuffer(const char* buffer, size_t length, XMP_OptionBits options) {
  if (!buffer && length) throw XMP_Error(kXMPErr_BadParam, "Null parse buffer");
  pending_.append(buffer ? buffer : "", length);
  if (options & kXMP_ParseMoreBuffers) return;
  std::string text;
  // Emptied before parsing, so that after a failed parse the next call starts afresh instead of
  // appending to the bad text.
  text.swap(pending_);
  // Parsing fills a separate object, and its tree is taken over only on success; if the parser
  // throws, the present tree and object name stay.
  XMPMetaCore parsed;
  RDFParser::Parse(text, options, *parsed.root_, &parsed.about_);
  root_ = std::move(parsed.root_);
  about_ = std::move(parsed.about_);
}

void XMPMetaCore::SerializeToBuffer(std::string* out, XMP_OptionBits options, XMP_StringLen padding,
                                    const std::string& newline, const std::string& indent,
                                    XMP_Index baseIndent) const {
  if (!out) throw XMP_Error(kXMPErr_BadParam, "Null output string");
  RDFSerializer::Serialize(*root_, about_, options, padding, newline, indent, baseIndent, out);
}

}  // namespace xmp
