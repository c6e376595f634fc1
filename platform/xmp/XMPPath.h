#pragma once
// Property paths: "prefix:name", struct fields "/prefix:field", array items "[n]"
// and "[last()]", language selectors "[?xml:lang=\"en\"]" and qualifiers "/?prefix:name".

#include <string>
#include <vector>

#include "xmp/XMP_Const.h"

namespace xmp {

struct XMPPathStep {
  enum Kind { kField, kIndex, kLast, kLangSelector, kQualifier };
  Kind kind = kField;
  std::string ns;
  std::string local;
  XMP_Index index = 0;
  std::string lang;
};

class XMPPath {
 public:
  // Splits path into steps. The first step must be a name in schemaNS. Throws
  // XMP_Error (BadXPath, BadSchema) on malformed paths and unknown prefixes.
  static std::vector<XMPPathStep> Parse(const std::string& schemaNS, const std::string& path);

  // Path text for a step list (used by the iterator and by callers composing paths).
  static std::string PrefixedName(const std::string& ns, const std::string& local);
  static std::string ComposeArrayItem(const std::string& arrayName, XMP_Index index);
  static std::string ComposeStructField(const std::string& structName, const std::string& fieldNS,
                                        const std::string& fieldName);
  static std::string ComposeQualifier(const std::string& propName, const std::string& qualNS,
                                      const std::string& qualName);
  static std::string ComposeLangSelector(const std::string& arrayName, const std::string& lang);

  // RFC 3066 style tags are compared in lower case; "x-default" stays as it is.
  static std::string NormalizeLang(const std::string& lang);
};

}  // namespace xmp
