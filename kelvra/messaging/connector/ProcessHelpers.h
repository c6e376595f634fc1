#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ZqObjects::ProcessHelpers {

// Longest argument text a start takes.
inline constexpr std::size_t kMaxArgumentBytes = 65536;

// The words of an argument text: cut at blanks, a pair of double quotes
// keeping what is between them (blanks included) as part of one word.
// Nothing else is special: ";", "$(...)", "|", "'" are plain characters.
std::vector<std::string> splitWords(std::string_view text);

// Starts `path` with the words of `arguments` as its argument vector: no
// shell and no wrapper sees them. The child runs in a session of its own,
// in the program's folder, and is reaped when it ends. A web address
// ("https://") goes to the desktop's opener with "?sender=" and the
// percent-encoded `sender`. False for an empty path, a text holding a NUL
// or longer than kMaxArgumentBytes, or a start that failed.
bool launchApplication(std::string_view sender, std::string_view path, std::string_view arguments,
                       bool background, pid_t* processId);

// Whether a process started here still runs (by its pidfd, so an id the
// system gave to another process since does not count); for other ids,
// whether the id names a live process.
bool isProcessAlive(pid_t processId);

// `text` with every byte but A-Z, a-z, 0-9, "-", ".", "_", "~" as %XX.
std::string percentEncode(std::string_view text);

}  // namespace ZqObjects::ProcessHelpers
