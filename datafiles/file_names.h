// The bare names of every file the programs read or write, each spelled
// once: the module's own files in the module's directory, and LORD's in the
// LORD directory that the configuration names. Names are in capitals, as
// DOS has them; the file services find them in any letter case.
#pragma once

namespace gym {

// The module's directory.
inline constexpr const char* kConfigFileName = "TORVAL.DAT";   // one GymConfig
inline constexpr const char* kMemberFileName = "PLAYER.GYM";   // GymMember records
inline constexpr const char* kCleanMarkerName = "CLEAN.SET";   // there while clean mode is on
inline constexpr const char* kHistoryFileName = "TORVAL.HIS";  // the sysop's changes, for undo

// The LORD directory.
inline constexpr const char* kLordPlayerFileName = "PLAYER.DAT";  // LordPlayerRecord records
inline constexpr const char* kModuleListName = "3RDPARTY.DAT";    // the list of in-game modules
inline constexpr const char* kNewsFileName = "LOGNOW.TXT";        // the game's news of the day

}  // namespace gym
