// LORD's list of in-game modules (3RDPARTY.DAT) as TORVAL sees it: the
// stripped form of a line that the listings show, and the test that tells
// this module's own lines from those of other modules. Install asks whether
// the module is already listed, the listings colour its lines, and Uninstall
// removes them, all with the same test, so what the sysop sees is what goes.
#pragma once

#include <string>
#include <vector>

namespace gym {

// The module's title line in the list, with its colour codes.
inline constexpr const char* kModuleTitle = "`1T`9h`%r`9a`1g`2's Gymnasium";
// The title line's stripped form.
inline constexpr const char* kModuleTitleStripped = "THRAG'S GYMNASIUM";
// The module's program, as the entry's first line names it.
inline constexpr const char* kModuleProgram = "GYM.EXE";
// The letters that the stripped form of the entry's title line holds.
inline constexpr const char* kModuleMarker = "GYM";

// The text stripped by the module list's rule (ListStrippedText of
// records/colour_codes.h) and in capitals: the letters a to z become A to
// Z; all other characters stay as they are.
std::string StripColorUpper(const std::string& text);

// The program part of a stripped line: the text before its first blank,
// asterisk, blank, without the blanks around it; where there is none, the
// line's first word.
std::string ProgramPart(const std::string& stripped);

// True when a line of the list names this module's program: its program
// part, or the part's words up to one of them (options such as /N may
// follow), names a file GYM.EXE, with or without a directory (or drive) in
// front. Letter case and colour codes do not count.
bool IsModuleProgramLine(const std::string& line);

// True when a line of the list is this module's on its own: its stripped
// form is the module's title, or it names the module's program.
bool IsModuleLine(const std::string& line);

// Which lines of the list are this module's: every line that IsModuleLine
// takes, and the line right behind a program line when its stripped form
// holds GYM (the entry's title, whatever its colours, blanks or version
// text), so that an entry always goes as a whole.
std::vector<bool> ModuleLines(const std::vector<std::string>& lines);

}  // namespace gym
