// The player editor (command E): pages through the members of PLAYER.GYM one
// at a time, or goes to one by number, to either end, or by part of its
// player's name, each shown with its player's name from LORD's PLAYER.DAT;
// changes its counters and flags in memory, and writes the member back
// whenever the sysop moves to another member or leaves (only the fields the
// sysop changed, on top of what the game wrote meanwhile); a delete is
// written at once. Member N is the file's record at position N, so record 0
// is never shown or edited.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "datafiles/member_search.h"
#include "terminal/pc_keys.h"
#include "torval/editor_fields.h"
#include "torval/file_reports.h"
#include "torval/lock_notice.h"
#include "torval/member_fields.h"
#include "torval/torval.h"

namespace gym {

namespace {

constexpr uint8_t kEnter = 0x0D;
constexpr int32_t kMembersPerPage = 10;  // PgUp and PgDn

// Commands that arrive as extended keys: a bit above the byte range and the
// scan code.
constexpr uint16_t kExtendedKey = 0x100;
constexpr uint16_t kHelpKey = kExtendedKey | kScanF1;
constexpr uint16_t kHomeKey = kExtendedKey | ScanCode(PcKey::kHome);
constexpr uint16_t kEndKey = kExtendedKey | ScanCode(PcKey::kEnd);
constexpr uint16_t kPageUpKey = kExtendedKey | ScanCode(PcKey::kPageUp);
constexpr uint16_t kPageDownKey = kExtendedKey | ScanCode(PcKey::kPageDown);

// What stands where the member file belongs.
enum class MemberFileState { kMissing, kNoMembers, kUnreadable };

// The message shown instead of the editor when there is no member to edit:
// a member file that holds no member, a missing one, or one that is there
// but cannot be read (why is the cause in words).
void ShowNoPlayers(Console& con, MemberFileState state, const std::string& why) {
  con.ClearScreen();
  switch (state) {
    case MemberFileState::kNoMembers:
      con.WriteColored(std::string("`2") + kMemberFileName + " holds no players.");
      break;
    case MemberFileState::kMissing:
      con.WriteColored(std::string("`2") + kMemberFileName + " NOT FOUND! No players exist.");
      break;
    case MemberFileState::kUnreadable:
      WriteWrapped(con, UnreadableMessage(kMemberFileName, why, "No players are shown and nothing was changed."));
      break;
  }
  con.NewLine();
  con.NewLine();
  con.PauseMore();
}

void DrawFlagLine(Console& con, const char* label, uint8_t flag) {
  con.WriteColored(label);
  con.WriteBool(flag != 0);
  con.NewLine();
}

// Clears the screen and draws the editor for member, under memberIndex and
// with the name of lordRecord; the cursor waits behind "Your selection".
void ShowPlayerEditor(Torval& t, GymMember member) {
  Console& con = t.console;
  con.ClearScreen();
  con.WriteColored(std::string("                         `1T`9h`%r`9a`1g's `2Gymnasium v") + kTorvalVersion +
                   " Player Editor");
  con.NewLine();
  DrawNumberLine(con, "                         `2Account Number: `0", t.memberIndex);
  con.NewLine();
  con.NewLine();
  con.WriteColored("  `2User name in LORD           : ");
  con.WriteColored(t.lordRecord.playerName + "\r\n");
  DrawNumberLine(con, "  `2Account Number in LORD      : ", member.lordAccount);
  DrawNumberLine(con, "  `2(`51`2) Total Training Points   : ", member.trainingPoints);
  DrawNumberLine(con, "  `2(`52`2) Total Defense Points    : ", member.defensePoints);
  DrawNumberLine(con, "  `2(`53`2) Total Strength Points   : ", member.strengthPoints);
  DrawNumberLine(con, "  `2(`54`2) Total HitPoint Points   : ", member.hitPointPoints);
  DrawNumberLine(con, "  `2(`55`2) Days Left of Membership : ", member.membershipDays);
  DrawNumberLine(con, "  `2(`56`2) Training Uses Left Today: ", member.trainingUsesLeft);
  DrawNumberLine(con, "  `2(`57`2) Armwrestles Left Today  : ", member.armWrestlesLeft);
  DrawFlagLine(con, "  `2(`58`2) Challenged Champion?    : ", member.challengedChamp);
  DrawFlagLine(con, "  `2(`59`2) Blessed by Thrag?       : ", member.blessed);
  con.WriteColored("  `2(`5D`2)elete Player   `2(`5[`2)Previous    `2(`5]`2)Next");
  con.NewLine();
  con.NewLine();
  con.WriteColored("  `2Player Editor `8[1..9,D,[,],Q] ");
  con.NewLine();
  con.WriteColored("  `2Your selection `0[`5Q`0] ");
  ShowHelpHint(con);
}

bool IsEditorKey(uint8_t key) {
  return key == kEnter || (key >= '1' && key <= '9') || key == 'D' || key == 'Q' || key == '[' || key == ']' ||
         key == 'G' || key == 'F' || key == '/';
}

bool IsExtendedEditorKey(uint16_t key) {
  return key == kHomeKey || key == kEndKey || key == kPageUpKey || key == kPageDownKey;
}

// Waits for a command key. Other keys are dropped without output. Home, End,
// PgUp and PgDn are returned as kExtendedKey and their scan code; F1 shows
// the help screen and returns to the screen as it was, still waiting; of
// every other extended key the scan code is dropped with its zero, so that
// no function key acts as the command letter its scan code spells.
uint16_t ReadEditorKey(Torval& t) {
  Console& con = t.console;
  for (;;) {
    uint8_t key = con.GetKeyUpper();
    if (key == 0) {
      uint16_t extended = kExtendedKey | con.GetKey();
      if (extended == kHelpKey) ShowHelp(t, HelpScreen::kPlayerEditor);
      if (IsExtendedEditorKey(extended)) return extended;
      continue;
    }
    if (IsEditorKey(key)) return key;
  }
}

uint8_t Toggled(uint8_t flag) { return flag != 0 ? 0 : 1; }

bool Load(Torval& t) {
  bool loaded = LoadMember(t.files, t.config, t.memberIndex, t.currentMember, t.lordRecord);
  t.loadedMember = t.currentMember;
  return loaded;
}

// Says below the editor that the member shown was not written, because
// another program moved or removed it meanwhile; waits for a key.
void SayMoved(Console& con) {
  con.NewLine();
  con.NewLine();
  WriteNoticeHere(con, "`@Another program moved or removed this member meanwhile: it was not saved.");
  con.PauseMore();
}

// Writes the fields of the member under edit that the sysop changed; says
// so when it was moved or removed instead. Returns false, with the edit kept,
// when the sysop gave up waiting for another program's lock.
bool Save(Torval& t) {
  return SavedUnlessGivenUp(t.console, [&] {
    if (ReplaceMember(t.files, t.memberIndex, t.loadedMember, t.currentMember) == MemberSave::kMoved) {
      SayMoved(t.console);
    }
  });
}

// Saves the member shown and shows member `target` instead, or the member at
// the nearer end when target lies beyond one. Returns false, staying, when
// the save was given up.
bool GoToMember(Torval& t, int32_t target) {
  if (!Save(t)) return false;
  int16_t last = std::max<int16_t>(LastMemberNumber(t.files), 1);
  t.memberIndex = static_cast<int16_t>(std::clamp<int32_t>(target, 1, last));
  if (!Load(t) && t.memberIndex > 1) {
    // Another program shortened the file between the count and the load.
    t.memberIndex = std::max<int16_t>(LastMemberNumber(t.files), 1);
    Load(t);
  }
  return true;
}

// The editor's prompt, two lines below the selection line; the answer is
// echoed in magenta.
void Prompt(Console& con, const char* text) {
  con.NewLine();
  con.NewLine();
  con.WriteColored(text);
}

// G: asks for a member number and goes there; a number past either end goes
// to that end, and an answer that is no number, or Esc, changes nothing.
void GoToAskedNumber(Torval& t) {
  Prompt(t.console, "Enter Account Number: `5");
  std::optional<int32_t> number = t.console.ReadNumberOrEscape();
  if (number) GoToMember(t, *number);
}

// F and /: asks for part of a name and goes to the next member whose LORD
// name contains it, wrapping around. When none does, says so below the
// answer and waits for a key; the member shown stays, changes and all. An
// answer that shows nothing, and Esc, change nothing. Returns true when the
// member found lies at or before the one shown: the find went on past the
// last member.
bool FindAskedName(Torval& t) {
  Console& con = t.console;
  Prompt(con, "Enter Part of a Name: `5");
  std::optional<std::string> typed = con.ReadLineOrEscape();
  if (!typed) return false;
  const std::string& part = *typed;
  if (ShownTextUpper(part).empty()) return false;
  std::optional<int16_t> found;
  try {
    found = FindMemberByName(t.files, t.config, t.memberIndex, part);
  } catch (const FileError&) {
    // The failure ends the program; the member shown is saved first, as
    // every other key that reads the files after an edit does.
    Save(t);
    throw;
  }
  if (found) {
    bool wrapped = *found <= t.memberIndex;
    return GoToMember(t, *found) && wrapped;
  }
  WriteNoticeHere(con, "`@No member's name in LORD contains that.");
  con.WriteColored("`2<MORE>");
  DropOneKey(con);
  return false;
}

// Says on the prompt line, below the editor just drawn, that the last find
// went on past the last member; the cursor goes back behind "Your
// selection".
void SayFindWrapped(Console& con) {
  con.WriteNotice(3, con.screen().cursorLine + 2, "`8Found after going on past the last member, from member 1.");
}

// The line below the editor where the cause of an unreadable PLAYER.DAT
// stands, below the prompts and the find's answers.
constexpr int kLordFileCauseLine = 23;

// Says below the editor why PLAYER.DAT, whose name line reads "PLAYER.DAT
// not Found", cannot be read when it is there; nothing when it is missing.
void SayWhyLordFileUnreadable(Torval& t) {
  if (!t.lordRecord.fileMissing) return;
  std::string path = CutText(t.config.lordDir.Text() + kLordPlayerFileName);
  std::optional<std::string> why = WhyUnreadable(t.files, path);
  if (!why) return;
  t.console.WriteNotice(3, kLordFileCauseLine, UnreadableText(path, *why, ""), 12);
}

// Deletes the member under edit and loads the one that takes its number, or
// the one before it when the deleted member was the last. Returns false when
// no member is left. A member that another program moved or removed
// meanwhile is not deleted: the editor says so and shows the member that
// now has the number.
// disturbed gets the member that another program wrote over during the
// delete, else -1.
bool DeleteCurrent(Torval& t, int16_t& disturbed) {
  bool deleted = SavedUnlessGivenUp(t.console, [&] {
    if (DeleteMember(t.files, t.memberIndex, t.loadedMember, &disturbed) == MemberSave::kMoved) SayMoved(t.console);
  });
  if (!deleted) return true;
  if (Load(t)) return true;
  if (t.memberIndex == 1) return false;
  --t.memberIndex;
  Load(t);
  return true;
}

// The editor loop over a member file that holds member 1. Returns when the
// sysop leaves, with the member under edit written back, or when the last
// member has been deleted (false).
bool RunPlayerEditor(Torval& t) {
  Console& con = t.console;
  t.memberIndex = 1;
  Load(t);
  bool findWrapped = false;
  int16_t disturbed = -1;
  for (;;) {
    ShowPlayerEditor(t, t.currentMember);
    SayWhyLordFileUnreadable(t);
    if (findWrapped) SayFindWrapped(con);
    // Below the editor, where a lock's notice stands.
    if (disturbed >= 0) con.WriteNotice(1, con.screen().cursorLine + 2, "`@" + DeleteDisturbedText(disturbed));
    findWrapped = false;
    disturbed = -1;
    uint16_t key = ReadEditorKey(t);
    if (key >= '1' && key <= '7') {
      con.NewLine();
      con.NewLine();
      con.WriteColored("Enter New Value: `5");
    }
    GymMember& m = t.currentMember;
    switch (key) {
      case '1': ReadInto(con, m.trainingPoints, kMemberCounterRule); break;
      case '2': ReadInto(con, m.defensePoints, kMemberCounterRule); break;
      case '3': ReadInto(con, m.strengthPoints, kMemberCounterRule); break;
      case '4': ReadInto(con, m.hitPointPoints, kMemberCounterRule); break;
      case '5':
        // Two backspaces put the limit over the prompt's colon and blank.
        con.WriteColored("\x08\x08`8[MAX " + std::to_string(kMaxMembershipDays) + "] :`5");
        ReadInto(con, m.membershipDays, kMembershipDaysRule);
        break;
      case '6': ReadInto(con, m.trainingUsesLeft, kMemberCounterRule); break;
      case '7': ReadInto(con, m.armWrestlesLeft, kMemberCounterRule); break;
      case '8': m.challengedChamp = Toggled(m.challengedChamp); break;
      case '9': m.blessed = Toggled(m.blessed); break;
      case ']':
        // The highest number there is has no next one: counting on would
        // wrap to a negative number, whose failed load would bring in the
        // file's last record under this number.
        if (!Save(t) || t.memberIndex == INT16_MAX) break;
        ++t.memberIndex;
        if (!Load(t)) --t.memberIndex;
        break;
      case '[':
        if (t.memberIndex == 1 || !Save(t)) break;
        --t.memberIndex;
        Load(t);
        break;
      case 'D':
        if (!DeleteCurrent(t, disturbed)) return false;
        break;
      case kHomeKey: GoToMember(t, 1); break;
      case kEndKey: GoToMember(t, INT16_MAX); break;
      case kPageUpKey: GoToMember(t, t.memberIndex - kMembersPerPage); break;
      case kPageDownKey: GoToMember(t, t.memberIndex + kMembersPerPage); break;
      case 'G': GoToAskedNumber(t); break;
      case 'F':
      case '/': findWrapped = FindAskedName(t); break;
      default:  // Q and Enter
        if (!Save(t)) break;
        return true;
    }
  }
}

}  // namespace

void EditPlayers(Torval& t) {
  ReloadConfig(t);
  // Member 1 is the file's second record: a file without it has no member
  // to show, like a missing file.
  bool fileFound = t.files.FileExists(kMemberFileName);
  if (!fileFound) {
    std::optional<std::string> why = WhyUnreadable(t.files, kMemberFileName);
    ShowNoPlayers(t.console, why ? MemberFileState::kUnreadable : MemberFileState::kMissing, why.value_or(""));
    return;
  }
  if (CountMemberRecords(t.files) < 2 || !RunPlayerEditor(t)) ShowNoPlayers(t.console, MemberFileState::kNoMembers, "");
}

}  // namespace gym
