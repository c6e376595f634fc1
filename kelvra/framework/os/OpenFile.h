#pragma once

#include <cstdint>
#include <string>

#include "framework/os/File.h"

namespace qd::os {

// Opens a path or URL: shortcuts are resolved, then the name's prefix picks
// the file class. Returns a file with one reference for the caller (null only
// when memory runs out); check it with IsOpen or pass it to CreateFileStream.
File* OpenFile(const char16_t* path, std::uint32_t mode);

// The same without shortcut resolution. Prefixes, tested in this order
// without regard to case: "res://", "ole2://", "tar://", "gz://", "bz2://",
// "zip://", "prop://", "http://", "utext://", "file://"; anything else is a
// disk path. A prefix whose class is not registered gives a file that does
// not open.
File* OpenFileByScheme(const char16_t* name, std::uint32_t mode);

// Creates the file of one prefix from the text after it ("http://" gets the
// whole URL).
using FileFactory = File* (*)(const char16_t* text, std::uint32_t mode);

// Registers the class of a prefix from the table above (container classes
// register themselves here); false for an unknown prefix. Registering again
// replaces the class.
bool RegisterFileScheme(const char16_t* prefix, FileFactory factory);

// A file that never opened, named `name`: every operation fails.
File* CreateUnopenedFile(const char16_t* name, std::uint32_t mode);

// Resolves "file:" URLs, ".url" and ".lnk" shortcuts; never fails (the path
// itself is the result when a shortcut cannot be read). Cut at 1023
// characters.
std::u16string ResolveShortcut(const char16_t* path);

// The target of a shell link, or the link path unchanged when it cannot be
// resolved.
std::u16string ResolveLink(const char16_t* linkPath);

// Decodes the text after "file://": "%" escapes (runs decoded as UTF-8, each
// character one 16-bit unit). Slashes stay slashes, so "file:///home/x"
// names the POSIX path /home/x.
std::u16string DecodeFileUrl(const char16_t* text);

// Splits the text after a container prefix: the container name goes to
// `container` (cut at 1023 characters) and the inner part is returned. A
// name in angle brackets runs to the matching ">" (brackets nest; a "?"
// after it is skipped); otherwise it runs to the first "?" outside brackets.
const char16_t* SplitContainerPath(const char16_t* text, std::u16string* container);

// Cleans a member path: doubled separators, "." and ".." components.
std::u16string NormalizePath(const char16_t* path);

// Whether an archive entry name matches the member part of an inner path
// (the text after its last "&"): without regard to case, "/" equal to "\".
bool MatchEntryName(const char16_t* inner, const char16_t* entryName);
bool MatchEntryNameA(const char16_t* inner, const char* entryName);

}  // namespace qd::os
