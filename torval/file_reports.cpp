// The screens' words for a data file that is there but cannot be read.
#include "torval/file_reports.h"

namespace gym {

std::optional<std::string> WhyUnreadable(FileServices& files, const std::string& dosName) {
  try {
    // The callback reads nothing; the call is made only for the error that a failed open throws.
    files.Read(dosName, false, [](FileReader&) {});
  } catch (const FileError& e) {
    // Both errors mean that no such file exists, which gives the same nullopt as a file that
    // opens.
    if (e.number == kErrorFileNotFound || e.number == kErrorPathNotFound) return std::nullopt;
    std::string cause = DosErrorName(e.number);
    if (!e.detail.empty()) cause += " (" + e.detail + ")";
    return cause;
  }
  return std::nullopt;
}

std::string UnreadableText(const std::string& dosName, const std::string& why, const std::string& consequence) {
  // The blank before the consequence is added only with one, so the text otherwise ends at the
  // full stop.
  return dosName + " is there but cannot be read: " + why + "." + (consequence.empty() ? "" : " " + consequence);
}

std::string UnreadableMessage(const std::string& dosName, const std::string& why, const std::string& consequence) {
  return "`@" + UnreadableText(dosName, why, consequence);
}

}  // namespace gym
