#pragma once

#include <string_view>

#include "messaging/core/SoString.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

// An application specifier, always lower case:
//   app [ "_" instance ] [ "-" version ] [ "-" locale ] [ "#" endpoint ]
// It names applications, their endpoints and the sockets of those endpoints.
class Tellwyn::Specifier : public SoString {
 public:
  static constexpr std::size_t kMaxBytes = 256;  // texts this long or longer are refused

  Specifier() = default;
  // Normalizing against the target table: a specifier without version
  // names a running target of its application, else the best version the
  // table knows (the user's locale preferred); a major version ("12")
  // stands for its best minor. Without a table it only lower-cases.
  explicit Specifier(std::string_view text, bool normalize = false);

  SoString getApp() const;
  SoString getInstance() const;
  SoString getVersionPart() const;
  SoString getLocale() const;
  SoString getEndpoint() const;

  // The table knows a path for it.
  bool isComplete() const;
  // The version of `app` for `locale` (or the user's) the table knows:
  // exactly `version`, or for a negative one the highest up to its
  // magnitude (0: up to 98). False when none.
  static bool completeVersion(std::string_view app, std::string& locale, std::string& version);
  static bool completeLocale(std::string_view app, std::string_view version, std::string& locale);
  // "en_us" unless the environment names the user's language and country.
  static std::string userLocale();

  void setInstance(std::string_view instance);
  void setEndpoint(std::string_view endpoint);

  // app + ("_" + instance) + ("-" + version) + ("-" + locale) + ("#" + endpoint),
  // each part only when not empty.
  static SoString build(std::string_view app, std::string_view instance, std::string_view version,
                        std::string_view locale, std::string_view endpoint);
};

}  // namespace ZqObjects
