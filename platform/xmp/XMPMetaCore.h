#pragma once
// The metadata tree and every operation on it, in terms of std::string. The
// toolkit-shaped classes (TXMPMeta and friends) forward to this.

#include <memory>
#include <string>
#include <vector>

#include "xmp/XMPNode.h"
#include "xmp/XMPPath.h"
#include "xmp/XMP_Const.h"

namespace xmp {

class XMPMetaCore {
 public:
  XMPMetaCore();
  XMPMetaCore(const XMPMetaCore& other);
  XMPMetaCore& operator=(const XMPMetaCore& other);
  ~XMPMetaCore();
  // Exchanges the contents of two objects without copying their trees.
  void Swap(XMPMetaCore& other) noexcept;

  void ParseFromBuffer(const char* buffer, size_t length, XMP_OptionBits options);
  void SerializeToBuffer(std::string* out, XMP_OptionBits options, XMP_StringLen padding,
                         const std::string& newline, const std::string& indent, XMP_Index baseIndent) const;

  bool GetProperty(const std::string& ns, const std::string& path, std::string* value,
                   XMP_OptionBits* options) const;
  void SetProperty(const std::string& ns, const std::string& path, const char* value, XMP_OptionBits options);
  void DeleteProperty(const std::string& ns, const std::string& path);
  bool DoesPropertyExist(const std::string& ns, const std::string& path) const;

  XMP_Index CountArrayItems(const std::string& ns, const std::string& arrayName) const;
  void SetArrayItem(const std::string& ns, const std::string& arrayName, XMP_Index index, const char* value,
                    XMP_OptionBits options);
  void AppendArrayItem(const std::string& ns, const std::string& arrayName, XMP_OptionBits arrayOptions,
                       const char* value, XMP_OptionBits itemOptions);

  bool GetLocalizedText(const std::string& ns, const std::string& altTextName, const std::string& genericLang,
                        const std::string& specificLang, std::string* actualLang, std::string* value,
                        XMP_OptionBits* options) const;
  void SetLocalizedText(const std::string& ns, const std::string& altTextName, const std::string& genericLang,
                        const std::string& specificLang, const std::string& value, XMP_OptionBits options);
  void DeleteLocalizedText(const std::string& ns, const std::string& altTextName,
                           const std::string& genericLang, const std::string& specificLang);

  const std::string& ObjectName() const { return about_; }
  void SetObjectName(const std::string& name) { about_ = name; }
  void Erase();

  const XMPNode& Root() const { return *root_; }
  XMPNode& MutableRoot() { return *root_; }

  // Checks that text can live in an XMP packet: well-formed UTF-8 and no control
  // characters that XML 1.0 forbids.
  static void CheckValue(const std::string& value);

 private:
  struct Found {
    XMPNode* node = nullptr;
    XMPNode* parent = nullptr;
    bool qualifier = false;
  };
  Found Find(const std::vector<XMPPathStep>& steps, bool create) const;
  Found FindOrCreate(const std::vector<XMPPathStep>& steps);
  XMPNode* FindArray(const std::string& ns, const std::string& arrayName) const;

  std::unique_ptr<XMPNode> root_;
  std::string about_;
  std::string pending_;  // collected buffers of a parse given in several pieces
};

}  // namespace xmp
