// `torval history` and `torval undo`: the sysop's own changes as TORVAL.HIS
// records them, listed and reverted. An undo reverts field by field only
// where the file still holds what the change wrote, so that whatever the
// game wrote since stays; it is itself recorded, and undoing it redoes the
// change.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafiles/history.h"
#include "files/files.h"

namespace gym {

// A wrong argument of either command; the message for standard error.
struct HistoryArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exit code of an undo that left part of the change (the game wrote
// since), or that was refused (an upgrade).
inline constexpr int kUndoPartlyExitCode = 1;

// Lists the newest changes (all, or the newest operands[0]), newest first,
// for people or as {"version": 1, "changes": [...]}; an entry still
// pending (its change under way in another program) is marked so. program
// is the name the program was called by, for the messages. Returns the exit
// code; throws HistoryArgumentError or FileError.
int RunHistory(const std::string& program, bool json, const std::vector<std::string>& operands, FileServices& files,
               std::string& out, std::string& err);

// Reverts the change operands[0] (by default the newest that is neither an
// undo nor undone nor pending), and records the undo, also one that reverted
// nothing. An upgrade and every change before the newest upgrade are
// refused. Returns 0 when reverted in full or when there was nothing to
// undo, kUndoPartlyExitCode when part was left or refused, and
// kArgumentExitCode for an unknown id; throws HistoryArgumentError or
// FileError. changed tells whether the undo reached the disk (its entry in
// TORVAL.HIS at least), so that a failure after it is told as such.
int RunUndo(const std::string& program, bool json, bool dryRun, const std::vector<std::string>& operands,
            FileServices& files, std::string& out, std::string& err, bool& changed);

// The LORD account that a member record's bytes begin with; -1 when they
// are fewer than its two.
int16_t RecordAccount(const std::vector<uint8_t>& record);

// What a step did, for people: "member 4 (Sir Bob), strengthPoints: 10 ->
// 25" (names as `torval members` shows them, values as `torval config`).
std::string StepText(FileServices& files, const HistoryStep& step);
// A member step's place: "member 4" or "setting monthlyCost".
std::string StepPlace(const HistoryStep& step);
// What an undo left: "member 4, strengthPoints: changed since by another
// program; left as it is".
std::string LeftText(const HistoryStep& step);

}  // namespace gym
