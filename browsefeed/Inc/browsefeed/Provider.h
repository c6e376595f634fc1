#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "browsefeed/FieldValue.h"
#include "browsefeed/Picture.h"

namespace QBF {

class ProviderRequest;

// Field names every provider and the panel share.
extern const char* const kNameField;       // "Name": display name of the item
extern const char* const kPathField;       // "Path": the path to pass back as a container
extern const char* const kExtraPathField;  // "ExtraPath": further files of the item, a list
extern const char* const kVolumeListPath;  // "volumes:": the list of drives and shares

// Results carried by the answer messages.
inline constexpr int kResultOK = 0;
inline constexpr int kResultNothing = static_cast<int>(0xA00F0001u);
inline constexpr int kResultAborted = static_cast<int>(0xA00F0007u);

// Scores of CanProvideFor: 0 cannot, higher fits better.
inline constexpr int kScoreExact = 100;
inline constexpr int kScoreCardWithOtherContent = 40;
inline constexpr int kScoreAnyFolder = 30;

// The prefix of every provider's identification.
inline constexpr const char* kIdentificationPrefix = "com.vostrel.Corvane.";

// A way of showing a location (a folder, the drive list, a camera card, a
// project file) as rows of named fields. Providers keep no state: every
// operation may run on several threads at once.
class Provider {
 public:
  using ByteSize_t = ByteSize;

  virtual ~Provider();

  // The row of one item of the container, keyed by the item key; empty when
  // the provider knows the item does not exist.
  virtual ProviderContent GetContent(const std::string& container, const std::string& itemKey,
                                     const std::set<std::string>& fields) const = 0;
  // Every item of the container. `request` may be null; a provider that
  // walks many items stops and answers nothing once it is aborted.
  virtual ProviderContent GetContent(const std::string& container, const std::set<std::string>& fields,
                                     ProviderRequest* request) const = 0;
  virtual std::set<std::string> GetFieldList() const = 0;
  virtual std::vector<std::string> GetDefaultFieldList() const = 0;
  // Field name to its column label, a localisation key with default text.
  virtual std::map<std::string, std::string> GetFieldLabelList() const = 0;
  virtual int CanProvideFor(const std::string& path) const = 0;
  virtual std::string GetIdentification() const = 0;
  virtual std::string GetUIString() const = 0;
  virtual int GetMaximumThumbnailHeight(int requested) const = 0;
  // A new thumbnail owned by the caller (DisposePicture), or null.
  virtual Picture* GetThumbnail(const std::string& container, const std::string& itemKey, int width,
                                int height, ProviderRequest* request) const = 0;
  virtual bool ShouldCheckFilter() const = 0;
  virtual bool IsUserSelectable() const = 0;
};

// An absolute POSIX path with no empty, "." or ".." component and no
// trailing "/", or "/" itself.
bool IsValidBrowsePath(const std::string& path);

// True when an item key names one entry of its container: not empty, no
// "/", neither "." nor "..". A key that fails names nothing.
bool IsPlainItemName(const std::string& itemKey);

// True when the path names a folder (a link to one counts).
bool IsBrowseFolder(const std::string& path);

// True when the path names a project file or a place inside one.
bool IsProjectPath(const std::string& path);

}  // namespace QBF
