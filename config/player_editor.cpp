// The player editor (command E): pages through the members of PLAYER.GYM one
// at a time, each with its player's name from LORD's PLAYER.DAT, changes its
// counters and flags in memory, and writes the member back whenever the sysop
// pages to another member or leaves (only the fields the sysop changed, on
// top of what the game wrote meanwhile); a delete is written at once. Member N is
// the file's record at position N, so record 0 is never shown or edited.
#include <cstdint>
#include <optional>
#include <string>

#include "config_file.h"
#include "member_file.h"
#include "torval.h"

namespace {

constexpr uint8_t kEnter = 0x0D;
constexpr int16_t kMaxMembershipDays = 30;

// The message shown instead of the editor when there is no member to edit.
void ShowNoPlayers(Console& con) {
  con.ClearScreen();
  con.WriteColored("`2PLAYER.GYM NOT FOUND! No players exist.");
  con.NewLine();
  con.NewLine();
  con.PauseMore();
}

void DrawValueLine(Console& con, const char* label, int32_t value) {
  con.WriteColored(label);
  con.WriteNumber(value);
  con.NewLine();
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
  DrawValueLine(con, "                         `2Account Number: `0", t.memberIndex);
  con.NewLine();
  con.NewLine();
  con.WriteColored("  `2User name in LORD           : ");
  con.WriteColored(t.lordRecord.playerName + "\r\n");
  DrawValueLine(con, "  `2Account Number in LORD      : ", member.lordAccount);
  DrawValueLine(con, "  `2(`51`2) Total Training Points   : ", member.trainingPoints);
  DrawValueLine(con, "  `2(`52`2) Total Defense Points    : ", member.defensePoints);
  DrawValueLine(con, "  `2(`53`2) Total Strength Points   : ", member.strengthPoints);
  DrawValueLine(con, "  `2(`54`2) Total HitPoint Points   : ", member.hitPointPoints);
  DrawValueLine(con, "  `2(`55`2) Days Left of Membership : ", member.membershipDays);
  DrawValueLine(con, "  `2(`56`2) Training Uses Left Today: ", member.trainingUsesLeft);
  DrawValueLine(con, "  `2(`57`2) Armwrestles Left Today  : ", member.armWrestlesLeft);
  DrawFlagLine(con, "  `2(`58`2) Challenged Champion?    : ", member.challengedChamp);
  DrawFlagLine(con, "  `2(`59`2) Blessed by Thrag?       : ", member.blessed);
  con.WriteColored("  `2(`5D`2)elete Player   `2(`5[`2)Previous    `2(`5]`2)Next");
  con.NewLine();
  con.NewLine();
  con.WriteColored("  `2Player Editor `8[1..9,D,[,],Q] ");
  con.NewLine();
  con.WriteColored("  `2Your selection `0[`5Q`0] ");
}

bool IsEditorKey(uint8_t key) {
  return key == kEnter || (key >= '1' && key <= '9') || key == 'D' || key == 'Q' || key == '[' ||
         key == ']';
}

// Waits for a command key. Other keys are dropped without output; of an
// extended key the scan code is dropped with its zero, so that no function
// or paging key acts as the command letter its scan code spells.
uint8_t ReadEditorKey(Console& con) {
  for (;;) {
    uint8_t key = con.GetKeyUpper();
    if (key == 0) {
      con.GetKey();
      continue;
    }
    if (IsEditorKey(key)) return key;
  }
}

// Reads a number into a 32-bit counter; a negative one becomes 0. Input
// that is not a number leaves the counter as it was.
void ReadCounter(Console& con, int32_t& field) {
  std::optional<int32_t> value = con.ReadNumber();
  if (value) field = *value < 0 ? 0 : *value;
}

// Reads a number into a 16-bit counter: its low 16 bits, then below 0
// becomes 0 and above `ceiling` becomes `ceiling`.
void ReadCounter16(Console& con, int16_t& field, int16_t ceiling = INT16_MAX) {
  std::optional<int32_t> value = con.ReadNumber();
  if (!value) return;
  int16_t stored = Low16(*value);
  if (stored < 0) stored = 0;
  if (stored > ceiling) stored = ceiling;
  field = stored;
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
  con.WriteColored("`@Another program moved or removed this member meanwhile: it was not saved.");
  con.NewLine();
  con.PauseMore();
}

// Writes the member under edit back, merged with what the game wrote into
// it meanwhile; says so when it was moved or removed instead.
void Save(Torval& t) {
  if (ReplaceMember(t.files, t.memberIndex, t.loadedMember, t.currentMember) == MemberSave::kMoved) {
    SayMoved(t.console);
  }
}

// Deletes the member under edit and loads the one that takes its number, or
// the one before it when the deleted member was the last. Returns false when
// no member is left. A member that another program moved or removed
// meanwhile is not deleted: the editor says so and shows the member that
// now has the number.
bool DeleteCurrent(Torval& t) {
  if (DeleteMember(t.files, t.memberIndex, t.loadedMember) == MemberSave::kMoved) SayMoved(t.console);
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
  for (;;) {
    ShowPlayerEditor(t, t.currentMember);
    uint8_t key = ReadEditorKey(con);
    if (key >= '1' && key <= '7') {
      con.NewLine();
      con.NewLine();
      con.WriteColored("Enter New Value: `5");
    }
    GymMember& m = t.currentMember;
    switch (key) {
      case '1': ReadCounter(con, m.trainingPoints); break;
      case '2': ReadCounter(con, m.defensePoints); break;
      case '3': ReadCounter(con, m.strengthPoints); break;
      case '4': ReadCounter(con, m.hitPointPoints); break;
      case '5':
        // Two backspaces put the limit over the prompt's colon and blank.
        con.WriteColored("\x08\x08`8[MAX 30] :`5");
        ReadCounter16(con, m.membershipDays, kMaxMembershipDays);
        break;
      case '6': ReadCounter16(con, m.trainingUsesLeft); break;
      case '7': ReadCounter16(con, m.armWrestlesLeft); break;
      case '8': m.challengedChamp = Toggled(m.challengedChamp); break;
      case '9': m.blessed = Toggled(m.blessed); break;
      case ']':
        // The highest number there is has no next one: counting on would
        // wrap to a negative number, whose failed load would bring in the
        // file's last record under this number.
        Save(t);
        if (t.memberIndex == INT16_MAX) break;
        ++t.memberIndex;
        if (!Load(t)) --t.memberIndex;
        break;
      case '[':
        if (t.memberIndex == 1) break;
        Save(t);
        --t.memberIndex;
        Load(t);
        break;
      case 'D':
        if (!DeleteCurrent(t)) return false;
        break;
      default:  // Q and Enter
        Save(t);
        return true;
    }
  }
}

}  // namespace

void EditPlayers(Torval& t) {
  ReloadConfig(t);
  // Member 1 is the file's second record: a file without it has no member
  // to show, like a missing file.
  bool hasMembers = t.files.FileExists(kMemberFileName) && CountMemberRecords(t.files) >= 2;
  if (!hasMembers || !RunPlayerEditor(t)) ShowNoPlayers(t.console);
}
