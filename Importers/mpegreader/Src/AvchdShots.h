#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsuites/MediaAcceleratorSuite.h"

// AVCHD cards: which files are card stream files, the stream files of the
// shot a file belongs to, and the shot list that joins them.
namespace mpegreader {

// A five-digit .MTS / .m2ts in <card>/BDMV/STREAM, or .CPI / .clpi in
// <card>/BDMV/CLIPINF, with BDMV holding PLAYLIST and the other folder.
bool IsAvchdClipFile(const std::u16string& path);

// The stream files of the shot holding `streamFile`, in play order, from
// the playlists of the card (the file itself alone when no playlist names
// it with others).
std::vector<std::u16string> FindShotClips(const std::u16string& streamFile);

// The shot list's text for these files.
std::string ShotListText(const std::vector<std::u16string>& files);

// The shot list for `files` (more than one): the one registered with the
// accelerator suite when it names exactly these files, else a new one
// written into the suite's folder and registered. 0 and its path in `path`,
// or 16 (the suite failed) / 14 (the list could not be written).
std::int32_t PrepareShotList(const std::vector<std::u16string>& files, const MediaAcceleratorSuite* suite,
                             std::u16string* path);

// Where a new shot list goes: the folder, the card's name, "-", the first
// file's title and ".MZL", made unique.
std::u16string MakeShotListPath(const std::u16string& folder, const std::u16string& firstStream);

}  // namespace mpegreader
