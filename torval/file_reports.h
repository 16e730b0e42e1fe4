// What the screens say about a data file that is there but cannot be read:
// a directory of its name, or one the program may not open, is not a
// missing file, and the sysop is told which it is.
#pragma once

#include <optional>
#include <string>

#include "files/files.h"

namespace gym {

// The cause in words why dosName, which FileExists does not take for a
// readable file, cannot be read ("access denied (it is a directory)"), from
// the failure of an open for reading; nullopt when there is no such file at
// all (or it has become readable meanwhile).
std::optional<std::string> WhyUnreadable(FileServices& files, const std::string& dosName);

// The message for such a file: "NAME is there but cannot be read: WHY."
// followed by what the command does about it (when given); as plain text,
// and with the colour code of the screens' reports in front.
std::string UnreadableText(const std::string& dosName, const std::string& why, const std::string& consequence);
std::string UnreadableMessage(const std::string& dosName, const std::string& why, const std::string& consequence);

}  // namespace gym
