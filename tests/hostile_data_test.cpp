// Hostile data: whole-program runs of TORVAL over data files that no sane
// board holds. Names and list lines full of escape sequences, BEL, NUL and
// bytes 0x80 to 0xFF are shown as cells of code page 437 characters (BEL
// sounds the bell, as the PC's console does) and pass through the files
// untouched. Length bytes beyond a field, empty and huge files, directories
// and unreadable files in place of data files each end in a clear one-line
// report that names the file and the DOS-style number, with that number as
// exit code, or in the program's own message: never a crash, and never a
// data file changed by a run that failed.
//
// The tests run as root in CI, where chmod 000 does not stop reading, so an
// unreadable file is simulated: a fault injector fails every operation on
// that name with the host's "permission denied".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "board.h"
#include "datafiles/config_file.h"
#include "fault_host.h"
#include "program_run.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"
#include "upgrade/upgrade.h"

namespace gym {

namespace {

const std::string kTitle = "`1T`9h`%r`9a`1g`2's Gymnasium";
const std::string kEntryLines = "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n" + kTitle + "\r\n";
const std::string kOtherModule = "C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther Quest\r\n";
const std::string kInstall = "IYYC:\\GYM\r";  // Install, Y, Y, module directory C:\GYM

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void WriteConfig(const TempDir& dir, const GymConfig& config) {
  WriteBytes(dir / "gym/TORVAL.DAT", RecordBytes(config));
}

std::vector<uint8_t> Players(const std::vector<LordPlayerRecord>& players) { return RecordsBytes(players); }

LordPlayerRecord Player(const std::string& name) {
  LordPlayerRecord p;
  p.playerName.Assign(name);
  return p;
}

// The board (see board.h) before this module is installed: its module list
// holds only another module, and its member file record 0 and three
// members, the first two tied to LORD players 0 and 1 (so the editor's first
// member is player 0's).
void LayOutUnlistedBoard(const TempDir& dir) {
  LayOutBoard(dir.path());
  std::vector<uint8_t> members;
  for (int i = 0; i < 4; ++i) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(i == 0 ? 0 : i - 1);
    m.trainingPoints = 100 * i;
    AppendRecord(members, m);
  }
  WriteBytes(dir / "gym/PLAYER.GYM", members);
  WriteText(dir / "lord/3RDPARTY.DAT", kOtherModule);
}

// Every operation on one file name (any letter case) fails as chmod 000
// makes it fail for a user who is not root.
struct DenyAccess : FaultInjector {
  explicit DenyAccess(std::string name_) : name(std::move(name_)) {}
  int BeforeOperation(FileOp, const std::string& hostPath) override {
    std::string base = hostPath.substr(hostPath.find_last_of("/\\") + 1);
    bool same = base.size() == name.size() && std::equal(base.begin(), base.end(), name.begin(), [](char a, char b) {
                  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                });
    return same ? kErrorAccessDenied : 0;
  }
  std::string name;
};

// Every regular file under the board, by its path relative to the board.
// A file of more than 64 MiB (the sparse ones) is kept as its first 4 KiB
// followed by its size in text: enough to see it change, cheap to read.
using Snapshot = std::map<std::string, std::vector<uint8_t>>;

Snapshot Take(const TempDir& dir) {
  Snapshot s;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    std::string path = entry.path().string();
    std::vector<uint8_t> kept;
    if (entry.file_size() <= (std::uintmax_t{64} << 20)) {
      kept = ReadBytes(path);
    } else {
      std::ifstream in(path, std::ios::binary);
      kept.resize(4096);
      in.read(reinterpret_cast<char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
      std::string size = " size " + std::to_string(entry.file_size());
      kept.insert(kept.end(), size.begin(), size.end());
    }
    s[std::filesystem::relative(entry.path(), dir.path()).generic_string()] = kept;
  }
  return s;
}

// The program on the board's module directory; a script that ends too
// soon fails the test.
ProgramRun RunOnBoard(const TempDir& dir, const std::string& keys, FaultInjector* faults, const std::string& name,
                      Program program = Program::kTorval) {
  try {
    return RunProgram(program, dir / "gym", keys, {faults});
  } catch (const ScriptExhausted&) {
    ADD_FAILURE() << name << ": the program wanted more keys than the script holds";
    return ProgramRun();
  }
}

// The bytes of a frame from the cell behind the first occurrence of marker
// on any line, up to the end of that line; empty when no frame shows marker.
std::string CellsBehind(const std::vector<Screen>& frames, const std::string& marker) {
  for (const Screen& s : frames) {
    for (int line = 1; line <= kScreenLines; ++line) {
      std::string text = LineText(s, line);
      std::size_t at = text.find(marker);
      if (at != std::string::npos) return text.substr(at + marker.size());
    }
  }
  return "";
}

bool Shows(const std::vector<Screen>& frames, const std::string& text) {
  for (const Screen& s : frames) {
    for (int line = 1; line <= kScreenLines; ++line) {
      if (LineText(s, line).find(text) != std::string::npos) return true;
    }
  }
  return false;
}

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
    out += ' ';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Hostile bytes on the screen.

// The bytes of a literal that may hold NUL.
template <std::size_t N>
std::string Raw(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Escape sequences, BEL, NUL and bytes of the upper half: what the screen
// must show of them is every byte but BEL, each as one cell.
const std::string kHostileName = Raw("\x1b[31mA\x07\x00\x80\xB0\xFF\x1b]0;x");
const std::string kHostileNameCells = Raw("\x1b[31mA\x00\x80\xB0\xFF\x1b]0;x");
// A list line of another module; shown stripped of colour codes, in capitals.
const std::string kHostileLine = Raw("HOSTILE\x1b[5m\x07\x00\x80\xfe`4x \xff");
const std::string kHostileLineCells = Raw("\x1b[5M\x00\x80\xfeX \xff");
// A LORD directory of 255 characters: colour codes, which a plain write
// shows, and escape sequences with NUL and a box-drawing character.
std::string HostileDir() {
  std::string dir = "..\\lord\\`4`c";
  while (dir.size() < 255) dir += Raw("\x1b[2J\x00\xcd");
  return dir.substr(0, 255);
}

struct ShownCase {
  const char* name;
  std::function<void(const TempDir&)> spoil;
  std::string keys;
  std::string marker;                                          // the text on screen just before the hostile bytes
  std::string cells;                                           // the cells that must follow it
  bool beeps;                                                  // the hostile bytes hold a BEL
  std::function<void(const TempDir&, const Snapshot&)> check;  // the files afterwards
};

// Only the command's own writes happen, and they leave the hostile bytes as
// they were: each file is byte-identical to before but for `except`.
void ExpectUnchangedBut(const TempDir& dir, const Snapshot& before, const std::string& except, const char* name) {
  Snapshot after = Take(dir);
  for (const auto& [path, bytes] : before) {
    if (path == except) continue;
    EXPECT_TRUE(after.count(path) == 1 && after[path] == bytes) << name << ": " << path << " changed";
  }
  EXPECT_EQ(after.size(), before.size()) << name << ": files came or went";
}

const ShownCase kShownCases[] = {
    {"LORD player name",
     [](const TempDir& d) {
       WriteBytes(d / "lord/PLAYER.DAT", Players({Player(kHostileName), Player("Borin")}));
     },
     "EQQ", "User name in LORD           : ", kHostileNameCells + "   ", true,
     [](const TempDir& d, const Snapshot& before) { ExpectUnchangedBut(d, before, "", "LORD player name"); }},
    {"LORD name whose length byte says 255",
     [](const TempDir& d) {
       LordPlayerRecord p;
       p.playerName.Assign("ABCDEFGHIJKLMNOPQRST");
       p.playerName.raw[0] = 255;
       p.rest.fill('Z');  // the bytes behind the 20-character field
       WriteBytes(d / "lord/PLAYER.DAT", Players({p}));
     },
     "EQQ", "User name in LORD           : ", "ABCDEFGHIJKLMNOPQRST   ", false,
     [](const TempDir& d, const Snapshot& before) { ExpectUnchangedBut(d, before, "", "LORD name 255"); }},
    {"champion name",
     [](const TempDir& d) {
       GymConfig c = BoardConfig();
       c.champName.Assign(kHostileName);
       WriteConfig(d, c);
     },
     "CQQ", "Current Armwrestling champ  : ", kHostileNameCells + "   ", true,
     [](const TempDir& d, const Snapshot& before) { ExpectUnchangedBut(d, before, "", "champion name"); }},
    {"champion name of 255 characters of the upper half",
     [](const TempDir& d) {
       GymConfig c = BoardConfig();
       std::string name;
       for (int i = 0; i < 255; ++i) name.push_back(static_cast<char>(0x80 + i % 127));
       c.champName.Assign(name);
       WriteConfig(d, c);
     },
     "CQQ", "Current Armwrestling champ  : ",
     [] {
       std::string first;
       for (int i = 0; i < 48; ++i) first.push_back(static_cast<char>(0x80 + i));
       return first;
     }(),
     false, [](const TempDir& d, const Snapshot& before) { ExpectUnchangedBut(d, before, "", "champion 255"); }},
    {"LORD directory of 255 characters, shown plain",
     [](const TempDir& d) {
       GymConfig c = BoardConfig();
       c.lordDir.Assign(HostileDir());
       WriteConfig(d, c);
     },
     "CQQ", "Lord System files Directory : ", HostileDir().substr(0, 48), false,
     [](const TempDir& d, const Snapshot& before) { ExpectUnchangedBut(d, before, "", "lordDir 255"); }},
    {"module list line at Install",
     [](const TempDir& d) { WriteText(d / "lord/3RDPARTY.DAT", kHostileLine + "\r\n" + kEntryLines); }, kInstall + "NQ",
     "HOSTILE", kHostileLineCells + "   ", true,
     [](const TempDir& d, const Snapshot& before) { ExpectUnchangedBut(d, before, "", "Install, declined"); }},
    {"module list line at Uninstall",
     [](const TempDir& d) { WriteText(d / "lord/3RDPARTY.DAT", kOtherModule + kHostileLine + "\r\n" + kEntryLines); },
     "UY Q", "HOSTILE", kHostileLineCells + "   ", true,
     [](const TempDir& d, const Snapshot&) {
       EXPECT_EQ(Text(ReadBytes(d / "lord/3RDPARTY.DAT")), kOtherModule + kHostileLine + "\r\n")
           << "the other lines stay byte for byte";
     }},
};

TEST(HostileData, BytesOfNamesAndListsAreShownAsCellsNeverAsControls) {
  for (const ShownCase& c : kShownCases) {
    TempDir dir;
    LayOutUnlistedBoard(dir);
    c.spoil(dir);
    Snapshot before = Take(dir);
    ProgramRun run = RunOnBoard(dir, c.keys, nullptr, c.name);
    EXPECT_EQ(run.code, 0) << c.name << ": " << run.report;
    EXPECT_EQ(run.keysLeft, 0u) << c.name;
    std::string cells = CellsBehind(run.frames, c.marker).substr(0, c.cells.size());
    EXPECT_EQ(Hex(cells), Hex(c.cells)) << c.name;
    for (const Screen& s : run.frames) {
      for (const Cell& cell : s.cells) ASSERT_NE(cell.ch, 0x07) << c.name << ": a BEL stands on the screen";
    }
    EXPECT_EQ(run.beeps > 0, c.beeps) << c.name << ": " << run.beeps << " beeps";
    c.check(dir, before);
  }
}

// ---------------------------------------------------------------------------
// Files of every shape.

struct FileCase {
  const char* name;
  std::function<void(const TempDir&)> spoil;
  const char* denied;  // the bare name made unreadable, or nullptr
  std::string keys;
  int code;
  std::string reportNames;                                               // for a failure: the file the report must name
  const char* shown = nullptr;                                           // a text that some frame must show
  std::vector<std::string> writes = {};                                  // files the command is meant to write
  std::function<void(const TempDir&, const Snapshot&)> check = nullptr;  // further checks of the files
};

void Directory(const TempDir& d, const char* path) {
  std::filesystem::remove(d / path);
  MakeDir(d / path);
}

void Empty(const TempDir& d, const char* path) { WriteBytes(d / path, {}); }

// Makes a file a terabyte long without taking room on the disk (a sparse
// file), or, where the host allows no file that long, just longer than the
// most that is read of a file.
void Huge(const TempDir& d, const char* path) {
  std::error_code error;
  std::filesystem::resize_file(d / path, std::uintmax_t{1} << 40, error);
  if (error) std::filesystem::resize_file(d / path, kMaxReadBytes + 1);
}

// 100,000 lines of 80 characters (8 MB), this module's entry in the middle.
std::string HugeList() {
  std::string list;
  list.reserve(8200000);
  for (int i = 0; i < 100000; ++i) {
    if (i == 50000) list += kEntryLines;
    std::string n = std::to_string(100000 + i);
    std::string line = "C:\\DOORS\\M" + n + "\\M" + n + ".EXE * C:\\DOORS\\M" + n + "\\";
    line.resize(78, '.');
    list += line + "\r\n";
  }
  return list;
}

// Five lines of 100,000 characters each.
std::string LongLines() {
  std::string list;
  for (int i = 0; i < 5; ++i) list += std::string(100000, static_cast<char>('A' + i)) + "\r\n";
  return list;
}

// The list as Uninstall leaves it: without this module's lines, every line
// cut to its first 255 characters.
std::string Uninstalled(const std::string& list) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < list.size()) {
    std::size_t end = list.find("\r\n", pos);
    std::string line = list.substr(pos, end - pos);
    pos = end + 2;
    if (line == "C:\\GYM\\GYM.EXE * C:\\GYM\\" || line == kTitle) continue;
    kept += line.substr(0, 255) + "\r\n";
  }
  return kept;
}

const std::string kLongDirName(247, 'L');

const FileCase kFileCases[] = {
    {"empty TORVAL.DAT", [](const TempDir& d) { Empty(d, "gym/TORVAL.DAT"); }, nullptr, "Q", 100, "TORVAL.DAT"},
    {"TORVAL.DAT of 10 MB",
     [](const TempDir& d) {
       std::vector<uint8_t> bytes = RecordBytes(BoardConfig());
       bytes.resize(10 << 20, 0xEE);
       WriteBytes(d / "gym/TORVAL.DAT", bytes);
     },
     nullptr, "EQQ", 0, "", "User name in LORD           : Alda"},
    {"TORVAL.DAT a directory", [](const TempDir& d) { Directory(d, "gym/TORVAL.DAT"); }, nullptr, "Q", 5, "TORVAL.DAT"},
    {"TORVAL.DAT unreadable", nullptr, "TORVAL.DAT", "Q", 5, "TORVAL.DAT"},

    {"empty PLAYER.GYM", [](const TempDir& d) { Empty(d, "gym/PLAYER.GYM"); }, nullptr, "EQQ", 0, "",
     "PLAYER.GYM holds no players."},
    // What is there but cannot be read is reported as such, not as missing.
    {"PLAYER.GYM a directory", [](const TempDir& d) { Directory(d, "gym/PLAYER.GYM"); }, nullptr, "EQQ", 0, "",
     "PLAYER.GYM is there but cannot be read: access denied (it is a directory)"},
    {"PLAYER.GYM unreadable", nullptr, "PLAYER.GYM", "EQQ", 0, "",
     "PLAYER.GYM is there but cannot be read: access denied"},
    {"PLAYER.GYM of 40,000 members",
     [](const TempDir& d) {
       std::vector<uint8_t> members;
       for (int i = 0; i < 40000; ++i) {
         GymMember m;
         m.lordAccount = static_cast<int16_t>(i % 3);
         m.trainingPoints = i;
         AppendRecord(members, m);
       }
       WriteBytes(d / "gym/PLAYER.GYM", members);
     },
     nullptr, "E]]][QQ", 0, "", "Account Number: 4"},

    {"empty PLAYER.DAT", [](const TempDir& d) { Empty(d, "lord/PLAYER.DAT"); }, nullptr, "EQQ", 0, "",
     "Player Not Found in PLAYER.DAT"},
    // A file of a terabyte: only the member's record is read.
    {"PLAYER.DAT of a terabyte", [](const TempDir& d) { Huge(d, "lord/PLAYER.DAT"); }, nullptr, "EQQ", 0, "",
     "Account Number in LORD      : 0"},
    {"PLAYER.DAT a directory", [](const TempDir& d) { Directory(d, "lord/PLAYER.DAT"); }, nullptr, "EQQ", 0, "",
     "PLAYER.DAT not Found"},
    {"PLAYER.DAT unreadable", nullptr, "PLAYER.DAT", "EQQ", 0, "", "PLAYER.DAT not Found"},

    {"3RDPARTY.DAT of 8 MB, installed into",
     [](const TempDir& d) { WriteText(d / "lord/3RDPARTY.DAT", HugeList()); },
     nullptr,
     kInstall + "YQ",
     0,
     "",
     nullptr,
     {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"},
     [](const TempDir& d, const Snapshot& before) {
       EXPECT_TRUE(ReadBytes(d / "lord/3RDPARTY.DAT") == Bytes(Text(before.at("lord/3RDPARTY.DAT")) + kEntryLines))
           << "the list is kept whole and the entry follows";
     }},
    {"3RDPARTY.DAT of 8 MB, uninstalled from",
     [](const TempDir& d) { WriteText(d / "lord/3RDPARTY.DAT", HugeList()); },
     nullptr,
     "UY Q",
     0,
     "",
     nullptr,
     {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"},
     [](const TempDir& d, const Snapshot& before) {
       EXPECT_TRUE(ReadBytes(d / "lord/3RDPARTY.DAT") == Bytes(Uninstalled(Text(before.at("lord/3RDPARTY.DAT")))))
           << "only this module's two lines go";
     }},
    {"3RDPARTY.DAT with lines of 100,000 characters, installed into",
     [](const TempDir& d) { WriteText(d / "lord/3RDPARTY.DAT", LongLines()); },
     nullptr,
     kInstall + "Q",
     0,
     "",
     nullptr,
     {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"},
     [](const TempDir& d, const Snapshot&) {
       EXPECT_TRUE(ReadBytes(d / "lord/3RDPARTY.DAT") == Bytes(LongLines() + kEntryLines))
           << "appending keeps the long lines whole";
     }},
    {"3RDPARTY.DAT with lines of 100,000 characters, uninstalled from",
     [](const TempDir& d) { WriteText(d / "lord/3RDPARTY.DAT", LongLines() + kEntryLines); },
     nullptr,
     "UY Q",
     0,
     "",
     nullptr,
     {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"},
     [](const TempDir& d, const Snapshot&) {
       EXPECT_TRUE(ReadBytes(d / "lord/3RDPARTY.DAT") == Bytes(Uninstalled(LongLines())))
           << "each line stays as its first 255 characters";
     }},
    {"3RDPARTY.DAT a directory, installed into", [](const TempDir& d) { Directory(d, "lord/3RDPARTY.DAT"); }, nullptr,
     kInstall, 5, "..\\lord\\3RDPARTY.DAT"},
    {"3RDPARTY.DAT a directory, uninstalled from", [](const TempDir& d) { Directory(d, "lord/3RDPARTY.DAT"); }, nullptr,
     "UY Q", 0, "", "..\\lord\\3RDPARTY.DAT is there but cannot be read: access denied"},
    {"3RDPARTY.DAT unreadable, installed into", nullptr, "3RDPARTY.DAT", kInstall, 5, "..\\lord\\3RDPARTY.DAT"},

    // The news file is read before the list is changed: a news file that
    // cannot be written leaves the list as it was.
    {"LOGNOW.TXT a directory, installed into", [](const TempDir& d) { Directory(d, "lord/LOGNOW.TXT"); }, nullptr,
     kInstall, 5, "..\\lord\\LOGNOW.TXT"},
    {"LOGNOW.TXT a directory, uninstalled from",
     [](const TempDir& d) {
       Directory(d, "lord/LOGNOW.TXT");
       WriteText(d / "lord/3RDPARTY.DAT", kOtherModule + kEntryLines);
     },
     nullptr, "UY ", 5, "..\\lord\\LOGNOW.TXT"},
    // News are appended at the end of the file, which is never read whole.
    {"LOGNOW.TXT of a terabyte, installed into",
     [](const TempDir& d) { Huge(d, "lord/LOGNOW.TXT"); },
     nullptr,
     kInstall + "YQ",
     0,
     "",
     nullptr,
     {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"}},
    {"LOGNOW.TXT unreadable, installed into", nullptr, "LOGNOW.TXT", kInstall, 5, "..\\lord\\LOGNOW.TXT"},

    {"CLEAN.SET a directory", [](const TempDir& d) { MakeDir(d / "gym/CLEAN.SET"); }, nullptr, "C*", 5, "CLEAN.SET"},
    {"CLEAN.SET unreadable", nullptr, "CLEAN.SET", "C*", 5, "CLEAN.SET"},

    // LORD directories that no sysop can type (a line holds at most 126
    // characters and no control bytes), from a configuration file made by
    // other means. A NUL would cut the host's name short of the list's name
    // and make Install write into PLAYER.DAT.
    {"LORD directory holding a NUL byte",
     [](const TempDir& d) {
       GymConfig c = BoardConfig();
       c.lordDir.Assign(std::string("..\\lord\\PLAYER.DAT\0\\", 20));
       WriteConfig(d, c);
     },
     nullptr, kInstall, 3, "..\\lord\\PLAYER.DAT\\x00\\3RDPARTY.DAT"},
    {"LORD directory holding escape sequences and a line end",
     [](const TempDir& d) {
       GymConfig c = BoardConfig();
       c.lordDir.Assign("..\\lord\x1b]0;owned\x07\r\n\\");
       WriteConfig(d, c);
     },
     nullptr, kInstall, 3, "..\\lord\\x1B]0;owned\\x07\\x0D\\x0A\\3RDPARTY.DAT"},
    // 255 characters with no room for a file name: every LORD file gets the
    // same name. The missing list is created empty, as always, but the news
    // are never written into the list.
    {"LORD directory of 255 characters",
     [](const TempDir& d) {
       GymConfig c = BoardConfig();
       c.lordDir.Assign("..\\lord\\" + kLongDirName);
       WriteConfig(d, c);
     },
     nullptr,
     kInstall,
     5,
     "..\\lord\\" + kLongDirName,
     nullptr,
     {"lord/" + kLongDirName},
     [](const TempDir& d, const Snapshot&) {
       EXPECT_TRUE(ReadBytes(d / ("lord/" + kLongDirName)).empty()) << "the list made for that name stays empty";
     }},
};

// The board as version 1.00 left it, for upgrade: a 558-byte TORVAL.DAT and
// 25-byte member records.
void LayOutOldBoard(const TempDir& dir, int members) {
  GymConfig100 config;
  config.lordDir.Assign("..\\lord\\");
  WriteBytes(dir / "gym/TORVAL.DAT", RecordBytes(config));
  std::vector<uint8_t> bytes;
  for (int i = 0; i < members; ++i) {
    GymMember100 m;
    m.trainingPoints = i;
    AppendRecord(bytes, m);
  }
  WriteBytes(dir / "gym/PLAYER.GYM", bytes);
}

const FileCase kUpgradeFileCases[] = {
    {"upgrade: empty TORVAL.DAT",
     [](const TempDir& d) {
       LayOutOldBoard(d, 3);
       Empty(d, "gym/TORVAL.DAT");
     },
     nullptr, "Y", 100, "TORVAL.DAT"},
    {"upgrade: TORVAL.DAT a directory",
     [](const TempDir& d) {
       LayOutOldBoard(d, 3);
       Directory(d, "gym/TORVAL.DAT");
     },
     nullptr, "Y", 5, "TORVAL.DAT"},
    {"upgrade: PLAYER.GYM a directory",
     [](const TempDir& d) {
       LayOutOldBoard(d, 3);
       Directory(d, "gym/PLAYER.GYM");
     },
     nullptr, "Y", 5, "PLAYER.GYM"},
    {"upgrade: PLAYER.GYM unreadable", [](const TempDir& d) { LayOutOldBoard(d, 3); }, "PLAYER.GYM", "Y", 5,
     "PLAYER.GYM"},
    {"upgrade: 40,000 members of 1.00",
     [](const TempDir& d) { LayOutOldBoard(d, 40000); },
     nullptr,
     "Y",
     0,
     "",
     nullptr,
     {"gym/PLAYER.GYM", "gym/TORVAL.DAT"},
     [](const TempDir& d, const Snapshot&) {
       EXPECT_EQ(ReadBytes(d / "gym/PLAYER.GYM").size(), 40000u * GymMember::kSize);
       EXPECT_EQ(ReadBytes(d / "gym/TORVAL.DAT").size(), GymConfig::kSize);
     }},
};

void CheckFileCase(const FileCase& c, Program program) {
  TempDir dir;
  LayOutUnlistedBoard(dir);
  if (c.spoil) c.spoil(dir);
  Snapshot before = Take(dir);
  std::optional<DenyAccess> deny;
  if (c.denied != nullptr) deny.emplace(c.denied);
  ProgramRun run = RunOnBoard(dir, c.keys, deny ? &*deny : nullptr, c.name, program);

  EXPECT_EQ(run.code, c.code) << c.name << ": " << run.report;
  if (c.code == 0) {
    EXPECT_EQ(run.report, "") << c.name;
    EXPECT_EQ(run.keysLeft, 0u) << c.name << ": the run went another way";
  } else {
    std::string prefix =
        std::string(program == Program::kUpgrade ? "upgrade" : "TORVAL") + ": error " + std::to_string(c.code) + " (";
    EXPECT_EQ(run.report.rfind(prefix, 0), 0u) << c.name << ": " << run.report;
    EXPECT_NE(run.report.find(c.reportNames), std::string::npos) << c.name << ": " << run.report;
    EXPECT_TRUE(std::all_of(run.report.begin(), run.report.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
        << c.name << ": the report is not one line of printable characters: " << run.report;
  }
  if (c.shown != nullptr) {
    EXPECT_TRUE(Shows(run.frames, c.shown)) << c.name << ": nothing shows " << c.shown;
  }

  Snapshot after = Take(dir);
  for (const auto& [path, bytes] : after) {
    bool meant = std::find(c.writes.begin(), c.writes.end(), path) != c.writes.end();
    // Every change made is recorded in the history beside it.
    bool history = path.size() >= 10 && path.compare(path.size() - 10, 10, "TORVAL.HIS") == 0;
    if (meant || history) continue;
    auto was = before.find(path);
    EXPECT_TRUE(was != before.end() && was->second == bytes)
        << c.name << ": " << path << (was == before.end() ? " appeared" : " changed");
  }
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(after.count(path), 1u) << c.name << ": " << path << " is gone";
  }
  if (c.check) c.check(dir, before);
}

TEST(HostileData, FilesOfEveryShapeEndInTheirReportOrTheirMessage) {
  for (const FileCase& c : kFileCases) CheckFileCase(c, Program::kTorval);
  for (const FileCase& c : kUpgradeFileCases) CheckFileCase(c, Program::kUpgrade);
}

}  // namespace

}  // namespace gym
