#pragma once
// Three small objects of the script side: the class "URL", which takes a
// URL text apart; the class "ProxyObject", whose properties scripts can
// bind to functions of their own; and the dictionary localizer, which
// translates "$$$/key=default" texts from key=value files.
#include <cstdint>
#include <map>
#include <string>

#include "Jaxtel/ZqCore.h"

namespace ZqObjects {

class URLObject : public ZqCore::LiveObject {
 public:
  enum Id : std::int32_t {
    kUrl = 1,
    kValid = 2,
    kScheme = 3,
    kHost = 4,
    kLocation = 5,
    kParameter = 6,
    kQuery = 7,
    kUser = 8,
    kPort = 10,
    kPath = 11,
    kFragment = 12,
  };

  URLObject();
  ~URLObject() override;

  int clone(ZqCore::LiveObject*& copy, bool deep) override;
  int initialize(const ZqCore::Array& args, ZqCore::Error& error) override;
  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override;
  int put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) override;

  const std::u16string& url() const { return url_; }
  void setUrl(std::u16string url) { url_ = std::move(url); }
  // Whether the text is a URL (a scheme, then what the scheme takes).
  bool isValid() const;
  // A part of the URL as UTF-8, escapes kept as written; false when the URL
  // is not valid.
  bool part(std::int32_t id, std::string& out) const;

 private:
  std::u16string url_;
};

class ProxyObject : public ZqCore::LiveObject {
 public:
  static constexpr std::int32_t kDefineGetter = 2000;
  static constexpr std::int32_t kDefineSetter = 2001;

  // `classObject`: the class object (which makes instances with `new`);
  // otherwise an instance.
  explicit ProxyObject(bool classObject);

  int clone(ZqCore::LiveObject*& copy, bool deep) override;
  int getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) override;
  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override;
  int put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) override;
  int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
           ZqCore::Error& error) override;

 private:
  bool define(std::map<std::int32_t, std::string>& table, const ZqCore::Array& args);
  std::string nameOf(std::int32_t id) const;

  bool classObject_;
  ZqCore::LivePropertyManager manager_;
  std::map<std::int32_t, std::string> getters_;
  std::map<std::int32_t, std::string> setters_;
};

class GlossetLocalizer : public ZqCore::Localizer {
 public:
  static constexpr const char16_t* kDefaultPattern = u"{FILEPATH}/{FILENAME}/{FILENAME}_{LOCALE}.dat";
  // Dictionaries larger than this are not read.
  static constexpr std::size_t kMaxDictionaryBytes = 16u * 1024 * 1024;

  explicit GlossetLocalizer(const std::u16string& pattern);
  void setPattern(const std::u16string& pattern);
  bool localize(std::u16string& text, const std::u16string& locale, const std::u16string& info) override;
  void currentScriptFile(std::u16string& out) override;

  const std::u16string& pattern() const { return pattern_; }
  // How often a dictionary file was read.
  int loads() const { return loads_; }

 private:
  std::u16string pattern_;
  std::u16string currentLocale_;
  std::u16string currentInfo_;
  std::u16string currentFile_;
  std::map<std::u16string, std::u16string> dictionary_;
  bool perFile_ = false;
  int loads_ = 0;
};

}  // namespace ZqObjects
