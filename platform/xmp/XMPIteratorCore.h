#pragma once
// Walks a metadata tree in document order, schema by schema. The visit list is
// taken when the iterator is made, so later edits of the object do not disturb it.

#include <string>
#include <vector>

#include "xmp/XMPNode.h"
#include "xmp/XMP_Const.h"

namespace xmp {

class XMPIteratorCore {
 public:
  XMPIteratorCore(const XMPNode& root, const std::string& schemaNS, const std::string& propName,
                  XMP_OptionBits options);

  bool Next(std::string* schemaNS, std::string* propPath, std::string* propValue, XMP_OptionBits* options);
  void Skip(XMP_OptionBits options);

 private:
  struct Visit {
    std::string ns;
    std::string path;
    std::string leafName;
    std::string value;
    XMP_OptionBits options;
    int depth;
    bool leaf;
  };
  void Walk(const XMPNode& n, const std::string& ns, const std::string& path, const std::string& leafName,
            int depth, bool qualifier);
  void Add(Visit v);

  XMP_OptionBits options_;
  std::vector<Visit> visits_;
  size_t next_ = 0;
  size_t last_ = SIZE_MAX;  // index of the last visit returned
};

}  // namespace xmp
