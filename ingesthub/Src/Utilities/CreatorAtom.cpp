/*
 * Records in a file's XMP packet which application made it, and later starts that application
 * again on a project. Embedding writes the atom of the running application; invoking reads it
 * back, looks up the open command registered for its extension and runs that program with the
 * stored flags. The macAtom codes are carried along but play no part in launching. The project
 * path is stored separately and is not consulted by the launch, whose caller passes a path of its
 * own. In CreatorAtom failures to write or launch are exceptions, which InvokeEmbeddedCreator
 * turns into a result code.
 */
#include "CreatorAtom.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "CVM/CVM.h"
#include "Utilities/SplitAtAny.h"
#include "registry/Store.h"
#include "shell/ShellExecute.h"
#include "yulcore/Utf16.h"

namespace {

constexpr const char* kNS = kXMP_NS_CreatorAtom;
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
// The longest parameter text the application is handed: its flags, a blank
// and the quoted project path.
constexpr std::size_t kMaxParameterBytes = 323;
// Counted in UTF-16 units, unlike the parameter limit, which counts UTF-8 bytes.
constexpr std::size_t kMaxExecutableCharacters = 260;

// Only a plain document extension is looked up in the classes registry.
bool IsPlainExtension(const std::string& extension) {
  // The length includes the dot, so one to fifteen letters or digits may follow it. ".lwp" passes,
  // while ".tar.gz" fails on its second dot. The extension may come from a packet and becomes a
  // registry key, so separators must not get through.
  if (extension.size() < 2 || extension.size() > 16 || extension[0] != '.') return false;
  for (std::size_t i = 1; i < extension.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(extension[i]))) return false;
  }
  return true;
}

// An empty value counts as absent, so callers never build a key or a command from empty text.
std::optional<std::u16string> DefaultValue(const std::u16string& key) {
  const auto value = registry::Store::Query(registry::Hive::kClassesRoot, key, u"");
  if (!value) return std::nullopt;
  auto text = value->AsString();
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The open command of the document type of the extension.
std::optional<std::string> OpenCommand(const std::string& extension) {
  if (!IsPlainExtension(extension)) return std::nullopt;
  const auto type = DefaultValue(yulcore::ToUTF16(extension));
  // The type name becomes the start of the next key, and a backslash in it would lead to a
  // different branch.
  if (!type || type->find(u'\\') != std::u16string::npos) return std::nullopt;
  const auto command = DefaultValue(*type + u"\\shell\\open\\command");
  if (!command) return std::nullopt;
  return yulcore::ToUTF8(*command);
}

}  // namespace

CreatorAtom::CreatorAtom(const char* extension, const char* invocationFlags, std::int32_t applicationCode,
                         std::int32_t appleEvent)
    : applicationCode(applicationCode),
      invocationAppleEvent(appleEvent),
      extension(extension != nullptr ? extension : ""),
      invocationFlags(invocationFlags != nullptr ? invocationFlags : "") {}

LatewellEditOriginal::LatewellEditOriginal()
    : CreatorAtom(".lwp", "-ep", kLatewellCreatorCode, kCreatorInvocationEvent) {}
// The trailing blank counts towards the parameter limit but makes no argument, as the split drops
// empty pieces. The application code is 0, so the extension alone lets WriteToXMP accept this
// atom.
WavecraftEditOriginal::WavecraftEditOriginal() : CreatorAtom(".ses", "-EIA ", 0, kCreatorInvocationEvent) {}
CorvaneEditOriginal::CorvaneEditOriginal()
    : CreatorAtom(".cvproj", "/L", kCorvaneCreatorCode, kCorvaneInvocationEvent) {}

// Fields are stored as they are found, so after false the atom may be half filled and should not
// be used. The creator tool is optional: without it the read still succeeds and the old name
// stays.
bool CreatorAtom::ReadFromXMP(const SXMPMeta& packet) {
  std::string text;
  if (!packet.GetStructField(kNS, "creatorAtom:windowsAtom", kNS, "extension", &text, nullptr)) return false;
  extension = text;
  if (!packet.GetStructField(kNS, "creatorAtom:windowsAtom", kNS, "invocationFlags", &text, nullptr))
    return false;
  invocationFlags = text;
  std::string path;
  // GetProperty_Int takes one path, not a struct and a field, so the path is composed first.
  SXMPUtils::ComposeStructFieldPath(kNS, "creatorAtom:macAtom", kNS, "applicationCode", &path);
  if (!packet.GetProperty_Int(kNS, path.c_str(), &applicationCode, nullptr)) return false;
  SXMPUtils::ComposeStructFieldPath(kNS, "creatorAtom:macAtom", kNS, "invocationAppleEvent", &path);
  if (!packet.GetProperty_Int(kNS, path.c_str(), &invocationAppleEvent, nullptr)) return false;
  if (packet.GetProperty(kXMP_NS_XMP, "xmp:CreatorTool", &text, nullptr)) creatorTool = text;
  return true;
}

void CreatorAtom::WriteToXMP(SXMPMeta& packet) const {
  // An atom with neither an extension nor an application code identifies nothing, and is refused
  // before the packet is touched. The creator tool is read by ReadFromXMP but not written here.
  if (extension.empty() && applicationCode == 0) throw invalid_creator_atom_exception();
  packet.SetStructField(kNS, "creatorAtom:windowsAtom", kNS, "extension", extension.c_str());
  packet.SetStructField(kNS, "creatorAtom:windowsAtom", kNS, "invocationFlags", invocationFlags.c_str());
  std::string number;
  SXMPUtils::ConvertFromInt(applicationCode, "", &number);
  packet.SetStructField(kNS, "creatorAtom:macAtom", kNS, "applicationCode", number.c_str());
  SXMPUtils::ConvertFromInt(invocationAppleEvent, "", &number);
  packet.SetStructField(kNS, "creatorAtom:macAtom", kNS, "invocationAppleEvent", number.c_str());
}

// Tells only that an open command is registered. The program may still be missing or the
// parameters too long, so Launch can fail after this returned true.
bool CreatorAtom::CanLaunch() const { return OpenCommand(extension).has_value(); }

// Looks the command up afresh and throws launch_failed_exception when a step fails. An empty
// project path starts the program with its flags alone.
void CreatorAtom::Launch(const std::u16string& projectPath) const {
  const auto command = OpenCommand(extension);
  if (!command) throw launch_failed_exception();
  // The program: up to the closing quote of a quoted command, else up to
  // the first blank; what follows (the command's own arguments) is not used.
  std::string executable;
  if (!command->empty() && (*command)[0] == '"') {
    // The search starts after the opening quote: "/opt/my app/run" in quotes gives the whole path,
    // where the unquoted form would stop at /opt/my. Without a closing quote the rest of the
    // command is taken.
    const std::size_t end = command->find('"', 1);
    executable = command->substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    executable = command->substr(0, command->find(' '));
  }
  if (executable.empty() || yulcore::ToUTF16(executable).size() > kMaxExecutableCharacters) {
    throw launch_failed_exception();
  }
  const std::size_t slash = executable.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : executable.substr(0, slash);

  shell::ShellExecuteRequest request{executable, ingesthub::SplitAtAny(invocationFlags, std::string(" ")),
                                     directory};
  // Adds up the text as it would be written out. The flags "-ep" take 3 bytes and the blank and
  // quotes 3 more, which leaves 317 for the path.
  std::size_t parameterBytes = invocationFlags.size();
  if (!projectPath.empty()) {
    std::error_code error;
    // A relative path is resolved against this process's current directory. The error code form
    // reports a failure without throwing a filesystem exception.
    const std::filesystem::path absolute = std::filesystem::absolute(yulcore::ToUTF8(projectPath), error);
    if (error || !std::filesystem::exists(absolute, error)) throw launch_failed_exception();
    const std::string path = absolute.lexically_normal().string();
    parameterBytes += 3 + path.size();  // a blank and the two quotes
    // Added after the flags were split, so blanks inside the path do not break it into several
    // arguments.
    request.arguments.push_back(path);
  }
  // Refused rather than cut: a cut path would open another project.
  if (parameterBytes > kMaxParameterBytes) throw launch_failed_exception();
  if (!shell::ShellExecute::Open(request)) throw launch_failed_exception();
}

namespace QV {

void EmbedCreatorAtom(SXMPMeta* packet) {
  if (packet == nullptr) return;
  // Application types without an atom of their own leave the packet unchanged.
  switch (CVM::GetApplicationType()) {
    case 1:
      LatewellEditOriginal().WriteToXMP(*packet);
      break;
    case 2:
      WavecraftEditOriginal().WriteToXMP(*packet);
      break;
    case 5:
      CorvaneEditOriginal().WriteToXMP(*packet);
      break;
    default:
      break;
  }
}

bool CanInvokeEmbeddedCreator(SXMPMeta* packet) {
  CreatorAtom atom;
  // The order matters: CanLaunch looks at the extension that ReadFromXMP has just stored.
  return packet != nullptr && atom.ReadFromXMP(*packet) && atom.CanLaunch();
}

std::int32_t InvokeEmbeddedCreator(SXMPMeta* packet, const std::u16string& projectPath) {
  try {
    CreatorAtom atom;
    if (packet == nullptr || !atom.ReadFromXMP(*packet) || !atom.CanLaunch()) return kFailed;
    atom.Launch(projectPath);
    return 0;
  } catch (...) {
    // No exception leaves this function; callers see 0 or the one failure code.
    return kFailed;
  }
}

// The name is given only when the application could be started, so an empty result also covers a
// readable atom whose extension has no open command.
std::u16string GetEmbeddedCreatorName(SXMPMeta* packet) {
  CreatorAtom atom;
  if (packet == nullptr || !atom.ReadFromXMP(*packet) || !atom.CanLaunch()) return {};
  return yulcore::ToUTF16(atom.creatorTool);
}

void EmbedProjectPath(SXMPMeta* packet, const std::u16string& projectPath) {
  if (packet == nullptr) return;
  packet->SetStructField(kXMP_NS_DM, "xmpDM:projectRef", kXMP_NS_DM, "type", "movie");
  // The path shares the windowsAtom struct with the extension and flags. Fields are set one by
  // one, so this and EmbedCreatorAtom may run in either order.
  packet->SetStructField(kNS, "creatorAtom:windowsAtom", kNS, "uncProjectPath",
                         yulcore::ToUTF8(projectPath).c_str());
}

std::u16string GetEmbeddedProjectPath(SXMPMeta* packet) {
  std::string path;
  if (packet == nullptr ||
      !packet->GetStructField(kNS, "creatorAtom:windowsAtom", kNS, "uncProjectPath", &path, nullptr)) {
    return {};
  }
  return yulcore::ToUTF16(path);
}

}  // namespace QV
