// upgrade, the one-shot converter of the module's version 1.00 data files:
// PLAYER.GYM (25-byte members) and TORVAL.DAT (a 558-byte configuration)
// become the 1.10 layouts that TORVAL reads. It asks one question and then
// converts both files or neither: both are locked, read and checked, then
// changed in place together under one rollback journal.
//
// Neither file carries a version mark, so files already in the 1.10 layout
// are told apart by their sizes and are never converted a second time.
// Exit codes:
//   0    the sysop answered N; both files were converted; or they were
//        already in the 1.10 layout.
//   1    (--check) a 1.00 pair that a run would convert.
//   2, 3, 5, 100, 101, ...  a file operation failed (its DOS error number);
//        100 also for a TORVAL.DAT shorter than 558 bytes.
//   13   (invalid data) the files are not a pair that upgrade converts: a
//        TORVAL.DAT that is neither 558 nor 560 bytes long, or one file in
//        the 1.00 layout and the other in the 1.10 layout.
//   38   (end of input) the input ended before the question was answered
//        (only without a terminal; --yes answers it).
//   255  Ctrl-Break at the question.
// Nothing is converted for any code but 0, except when a failure comes after
// both files are on the disk, which the report then says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/member_file.h"  // kMemberFileName
#include "files/files.h"
#include "records/records.h"
#include "terminal/terminal.h"

namespace gym {

// The exit code when the input ends before the question is answered.
inline constexpr int kEndOfInputExitCode = 38;

inline constexpr const char* kUpgradeQuestion = "Upgrade Thrag's Gym from 1.00 to 1.10? (y/n)";

// What a converted configuration holds in the field that 1.10 added.
inline constexpr int16_t kConvertedPointsPerCharm = 20;

// The bytes of a 1.10 PLAYER.GYM made from those of a 1.00 one: each whole
// 25-byte record converted, in order: every field copied as it is, and
// blessed false. An incomplete piece at the end was
// never a record and is not carried over.
std::vector<uint8_t> ConvertMembers(const std::vector<uint8_t>& members100);

// The 1.10 configuration of a 1.00 one: every field copied unchanged (no
// value clamped), the two strings by their length into zero-filled fields,
// pointsPerCharm 20.
GymConfig ConvertConfig(const GymConfig100& old);

// The whole program in the current directory of files: the question, then
// on Y the checks and the conversion. Returns the exit code (see above); for
// a failure or refusal *report gets the one-line report ("upgrade: error N
// (...) ..."), for the caller to write below the screen; the screen keeps
// only the question. Never throws.
// With answerYes the question is neither shown nor asked: Y is the answer.
// converted, when given, tells whether both files were converted.
int RunUpgrade(Terminal& terminal, FileServices& files, std::string* report, bool answerYes = false,
               bool* converted = nullptr);

// The exit code of --check for a 1.00 pair that a run would convert.
inline constexpr int kNeedsConversionExitCode = 1;

// The forms for scripts, which ask no question.
enum class UpgradeScript {
  kCheck,    // nothing converted: 0 for a 1.10 pair, kNeedsConversionExitCode for a 1.00 pair
  kDryRun,   // every step of the conversion but the write
  kConvert,  // the conversion, as Y does
};

// Runs a form for scripts in the current directory of files: every lock,
// check and refusal of the real run, so that each ends with the code that
// the real run would give (a file error's number, 13 for a pair that is
// not converted), and a line for standard output (one JSON document with
// json) in out. *report gets what goes to standard error; *converted
// whether both files were converted. Never throws.
int ScriptUpgrade(FileServices& files, UpgradeScript mode, bool json, std::string& out, std::string* report,
                  bool* converted = nullptr);

}  // namespace gym
