#include "Source/UI/FieldMonitor/StillGrabber.h"

#include <cerrno>
#include <cstdio>

#include "KWBFoundation/PathUtils.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yulcore/Utf16.h"

// After the program's headers: the system's macros would clash with names
// of the stream interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra::ui {

namespace {

using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

std::uint32_t ReadUInt(qd::property::IPropertySet* set, const char* key, std::uint32_t fallback) {
  return UInt(QDGetAtom(key, true), fallback, set).Get();
}

std::u16string ReadText(qd::property::IPropertySet* set, const char* key) {
  return qd::property::WideStringMember(QDGetAtom(key, true), u"", set).Get();
}

std::u16string Failed() {
  return Localize("$$$/App/UserMessages/GrabStill/GrabFailed=Capture of still image failed.");
}

// Creates the file at a free name beside `path` (the name itself when it is
// free): a name made by another grab in the meantime is skipped. Empty when
// no name could be had.
std::u16string Reserve(const std::u16string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::u16string candidate = KWB::PathUtils::MakeUniqueFilename(path);
    if (candidate.empty() || candidate.size() > StillGrabber::kMaxPath) return {};
    const int fd = ::open(yulcore::ToUTF8(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::u16string StillGrabber::SafeBaseName(std::u16string name) {
  for (char16_t& c : name)
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) c = u'_';
  return name;
}

void StillGrabber::FormatOf(std::uint32_t stored, std::u16string* extension, std::int32_t* code) {
  switch (stored) {
    case 0:
      *extension = u".jpg", *code = 1;
      break;
    case 1:
      *extension = u".png", *code = 2;
      break;
    default:
      *extension = u".bmp", *code = 0;
      break;
  }
}

std::u16string StillGrabber::SucceededMessage(const std::u16string& fileName) {
  // "^1 ^2": the text ends with a blank, so two stand before the name.
  return Localize("$$$/App/UserMessages/GrabStill/GrabSucceeded=Still captured to: ") + u" " + fileName;
}

void StillGrabber::Grab(FieldMonitorLink& link) {
  qd::property::IPropertySet* application = appProps::CAppProps::Get()->application.Get();
  std::u16string extension;
  std::int32_t code = 0;
  FormatOf(ReadUInt(application, "GrabbedStillFormat", appProps::DefaultUInt32("GrabbedStillFormat")),
           &extension, &code);
  const std::string label = "Grab " + yulcore::ToUTF8(extension);
  const auto fail = [&] {
    link.PostStatusMessage(Failed());
    link.LogUsageEvent("Field Monitor", "Grab Still", label.c_str());
  };

  // Without a project there is no folder to put stills in: nothing is
  // written at the top of the file system.
  std::u16string folder = link.GetProjectFolder();
  if (folder.empty()) return fail();
  if (folder.back() != u'/') folder += u'/';
  folder += kFolderName;
  folder += u'/';
  ::mkdir(yulcore::ToUTF8(folder).c_str(), 0755);

  std::u16string base;
  switch (link.GetCurrentInput()) {
    case FieldMonitorLink::kInputPlayer:
      if (ReadUInt(application, "BaseNameRecordedClip", 0) == 0)
        link.GetPlayingClipName(&base);
      else
        base = ReadText(application, "BaseNameRecordedClipCustom");
      break;
    case FieldMonitorLink::kInputDevice:
      if (ReadUInt(application, "BaseNameCameraStream", 0) != 0)
        base = ReadText(application, "BaseNameCameraStreamCustom");
      break;
    default:
      break;
  }
  if (base.empty()) base = link.GetProjectName();
  const std::u16string wanted = folder + SafeBaseName(base) + extension;
  if (wanted.size() > kMaxPath) return fail();
  const std::u16string path = Reserve(wanted);
  if (path.empty()) return fail();

  const std::u16string name = path.substr(path.rfind(u'/') + 1);
  const std::string reserved = yulcore::ToUTF8(path);
  const auto report = [&link, name, reserved](bool written) {
    if (written) {
      link.PostStatusMessage(SucceededMessage(name));
    } else {
      // The empty file that held the name goes again.
      struct stat info;
      if (::stat(reserved.c_str(), &info) == 0 && info.st_size == 0) std::remove(reserved.c_str());
      link.PostStatusMessage(Failed());
    }
  };
  if (link.GrabFrame(path, code, report) < 0) {
    std::remove(reserved.c_str());
    return fail();
  }
  link.LogUsageEvent("Field Monitor", "Grab Still", label.c_str());
}

}  // namespace kelvra::ui
