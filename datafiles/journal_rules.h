// The data files that the programs' journals may change, and the most bytes
// a change of ours can leave in each: the file services apply no journal
// that names another file (LORD's PLAYER.DAT above all, which the programs
// only read) or a longer file.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "datafiles/file_names.h"
#include "files/files.h"
#include "records/records.h"

namespace gym {

inline std::vector<JournalRule> DataFileJournalRules() {
  return {
      {kConfigFileName, GymConfig::kSize},                    // a save cuts a longer file to one record
      {kMemberFileName, kMaxReadBytes},                       // read whole by upgrade, so never longer
      {kModuleListName, kMaxReadBytes},                       // read whole by Install and Uninstall
      {kNewsFileName, std::numeric_limits<uint64_t>::max()},  // only appended to
      {kHistoryFileName, kMaxReadBytes},                      // bounded far below this, read whole
  };
}

}  // namespace gym
