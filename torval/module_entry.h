// The file work of Install and Uninstall, shared by the interactive
// commands I and U and by the command line's install and uninstall, so that
// both make the same changes, byte for byte: the module's two-line entry in
// LORD's 3RDPARTY.DAT, the news of either event in LOGNOW.TXT, and a new
// LORD directory saved into TORVAL.DAT.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "datafiles/file_names.h"
#include "files/files.h"
#include "records/records.h"

namespace gym {

// A file of the LORD directory: lordDir and the bare name, joined (cut to
// 255 characters).
std::string LordFileName(const GymConfig& config, const char* name);

// Sets lordDir to a typed directory (with its trailing backslash) and saves
// the configuration, merged with what the file holds now; loaded becomes
// the saved record. Throws FileError.
void ChangeLordDir(FileServices& files, GymConfig& loaded, GymConfig& config, const std::string& typed);

// The lines of 3RDPARTY.DAT; a list that is truly missing is created empty
// first (and gives one empty line). Throws FileError (3 for a LORD directory
// that does not exist).
std::vector<std::string> ReadModuleListCreating(FileServices& files, const GymConfig& config);

// True when one of the lines is the module's.
bool ListsModule(const std::vector<std::string>& lines);

// The module's lines of the list (see ModuleLines), in their order.
std::vector<std::string> ModuleEntryLines(const std::vector<std::string>& lines);

// Appends the entry for gymDir (a directory with its trailing backslash)
// to 3RDPARTY.DAT and the news of the install to LOGNOW.TXT, each in one
// write; a news file that cannot be written ends the command before the
// list changes. Throws FileError.
void AppendModuleEntry(FileServices& files, const GymConfig& config, const std::string& gymDir);

// Removes the module's lines from 3RDPARTY.DAT as it is now (what another
// module appended meanwhile stays) and appends the news of the uninstall.
// Returns the lines removed. A list that holds none of the module's lines
// is not written, and no news is: the result is then empty. Throws
// FileError (2 for a missing list).
std::vector<std::string> RemoveModuleEntry(FileServices& files, const GymConfig& config);

}  // namespace gym
