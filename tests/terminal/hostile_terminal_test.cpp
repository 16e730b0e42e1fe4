// Data that holds terminal control sequences, shown through a real
// terminal: LORD player names, the champion's name and lines of LORD's
// module list carry ESC ] 0;title BEL, ESC ] 2;title ESC \, ESC [ 2 J, ESC [ 31 m, ESC c, BEL,
// NUL and bytes 0x80-0xFF (among them 0x9B, 0x9D and 0x90, which an
// eight-bit terminal takes for CSI, OSC and DCS). Nothing of it may reach
// the terminal as a control: each byte shows as its code page 437 glyph
// (ESC as an arrow, NUL as a blank), BEL written to the console rings the
// bell and moves nothing, and the title, the modes, the other cells, their
// colours and the cursor are exactly those of the same screens with plain
// data. Colour codes (a grave accent and a code character) in the data take
// effect, as they do in every text written in colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "datafiles/module_list.h"
#include "records/records.h"
#include "terminal/cp437.h"
#include "terminal_scenario.h"

namespace gym {

namespace {

// A string of a literal's bytes, NULs included.
template <std::size_t N>
std::string Raw(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

// The glyphs, as UTF-8, that the terminal must show.
const std::string kEsc = "\xe2\x86\x90";  // 0x1B, a left arrow
const std::string kNul = " ";             // 0x00, a blank
const std::string kC80 = "\xc3\x87";      // 0x80, C cedilla
const std::string kC9B = "\xc2\xa2";      // 0x9B, cent sign
const std::string kC9D = "\xc2\xa5";      // 0x9D, yen sign
const std::string kC90 = "\xc3\x89";      // 0x90, E acute
const std::string kCFF = "\xc2\xa0";      // 0xFF, no-break space
const std::string kCB0 = "\xe2\x96\x91";  // 0xB0, light shade
const std::string kCDB = "\xe2\x96\x88";  // 0xDB, full block
const std::string kC7F = "\xe2\x8c\x82";  // 0x7F, house
const std::string kC01 = "\xe2\x98\xba";  // 0x01, smiling face

// What one run lays out: the champion's name, the three LORD players'
// names and three lines of other modules in 3RDPARTY.DAT.
struct DataSet {
  std::string champName;
  std::string playerNames[3];
  std::string otherModules[3];
};

// Control bytes in octal, so that no letter behind one is read as part of it.
const DataSet kHostile = {
    Raw("\033]0;EVIL\007\033]2;EVIL\033\\\033[2J\033[31m\033c\000\200\233\377`4Red"),
    {Raw("\033]0;EVIL\007Ann"), Raw("\033[2J\033[31mBob\033c"), Raw("\000\200\233\235\220\377\260\333\177\001Cid")},
    {Raw("\033]0;EVIL\007MOD.EXE * C:\\MOD\\"), Raw("\033[2J\033[31m\033c`4Title"), Raw("\000\200\233\377\177\001end")},
};

const DataSet kPlain = {
    "`6Bubba",
    {"Ann", "Bob", "Cid"},
    {"MOD.EXE * C:\\MOD\\", "Title", "end"},
};

// A run of glyphs shown in one colour.
struct Shown {
  std::string glyphs;
  int colour;
};

// Where a data line stands on one screen, and what it must show from
// `column` on.
struct DataLine {
  int line;
  int column;
  std::vector<Shown> shown;
  int bells;  // how often the bell rings for this screen
};

// The screens of the run, in order, with their hostile data lines.
struct ScreenCase {
  const char* name;
  std::vector<DataLine> data;
};

const std::vector<ScreenCase> kScreens = {
    {"main menu", {}},
    {"configuration editor",
     {{6,
       33,
       {{kEsc + "]0;EVIL" + kEsc + "]2;EVIL" + kEsc + "\\", 5},
        {kEsc + "[2J" + kEsc + "[31m" + kEsc + "c", 5},
        {kNul + kC80 + kC9B + kCFF, 5},
        {"Red", 4}},
       1}}},
    {"player editor, member 1", {{5, 33, {{kEsc + "]0;EVILAnn", 2}}, 1}}},
    {"player editor, member 2", {{5, 33, {{kEsc + "[2J" + kEsc + "[31mBob" + kEsc + "c", 2}}, 0}}},
    {"player editor, member 3",
     {{5, 33, {{kNul + kC80 + kC9B + kC9D + kC90 + kCFF + kCB0 + kCDB + kC7F + kC01 + "Cid", 2}}, 0}}},
    {"install listing",
     {{10, 1, {{kEsc + "]0;EVILMOD.EXE * C:\\MOD\\", 7}}, 1},
      {11, 1, {{kEsc + "[2J" + kEsc + "[31M" + kEsc + "CTITLE", 7}}, 0},
      {12, 1, {{kNul + kC80 + kC9B + kCFF + kC7F + kC01 + "END", 7}}, 0}}},
    {"uninstall listing",
     {{5, 1, {{kEsc + "]0;EVILMOD.EXE * C:\\MOD\\", 7}}, 1},
      {6, 1, {{kEsc + "[2J" + kEsc + "[31M" + kEsc + "CTITLE", 7}}, 0},
      {7, 1, {{kNul + kC80 + kC9B + kCFF + kC7F + kC01 + "END", 7}}, 0}}},
};

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80 || out.empty()) {
      out.emplace_back(1, static_cast<char>(c));
    } else {
      out.back() += static_cast<char>(c);
    }
  }
  return out;
}

// One cell as the emulator shows it.
struct CellLook {
  std::string text;
  int fg, bg;
  std::string style;
  bool operator==(const CellLook& o) const { return text == o.text && fg == o.fg && bg == o.bg && style == o.style; }
};

// Everything the terminal shows at one moment.
struct Shot {
  std::vector<CellLook> cells;  // line by line
  int cursorColumn = 0, cursorLine = 0;
  std::string modes;
  int bells = 0;
  const CellLook& At(int column, int line) const { return cells[(line - 1) * 80 + (column - 1)]; }
};

Shot Take(const PtySession& s) {
  Shot shot;
  for (int line = 1; line <= kScenarioLines; ++line) {
    for (int column = 1; column <= 80; ++column) {
      shot.cells.push_back({s.CellText(column, line), s.ForegroundColour(column, line),
                            s.BackgroundColour(column, line), s.CellStyle(column, line)});
    }
  }
  shot.cursorColumn = s.CursorColumn();
  shot.cursorLine = s.CursorLine();
  shot.modes = s.Modes();
  shot.bells = s.BellCount();
  return shot;
}

class HostileTerminal : public DemoTerminal {
 protected:
  // Lays out the data set over the demo data: the configuration with the
  // champion's name, three LORD players, members 1-3 tied to them, and
  // the module list with three other modules and the module's entry.
  void LayOut(const DataSet& data) {
    GymConfig config;
    SetDefaultConfig(config);
    config.lordDir.Assign("..\\lord\\");
    config.champName.Assign(data.champName);
    auto c = config.Encode();
    WriteBytes(demo_.gym + "/TORVAL.DAT", std::vector<uint8_t>(c.begin(), c.end()));

    std::vector<uint8_t> players;
    for (const std::string& name : data.playerNames) {
      LordPlayerRecord p;
      p.playerName.Assign(name);
      auto b = p.Encode();
      players.insert(players.end(), b.begin(), b.end());
    }
    WriteBytes(demo_.lord + "/PLAYER.DAT", players);

    std::vector<uint8_t> members;
    for (int16_t account : {0, 0, 1, 2}) {
      GymMember m;
      m.lordAccount = account;
      auto b = m.Encode();
      members.insert(members.end(), b.begin(), b.end());
    }
    WriteBytes(demo_.gym + "/PLAYER.GYM", members);

    std::vector<uint8_t> list = JoinTextLines({data.otherModules[0], data.otherModules[1], data.otherModules[2],
                                               "C:\\GYM\\GYM.EXE * C:\\GYM\\", kModuleTitle});
    WriteBytes(demo_.lord + "/3RDPARTY.DAT", list);
  }

  // Runs TORVAL through every screen of kScreens and takes a shot of each;
  // ends with Q. Returns fewer shots when a screen did not come.
  std::vector<Shot> Run(const DataSet& data) {
    LayOut(data);
    std::vector<Shot> shots;
    auto s = StartTorvalAtMenu();
    auto take = [&](bool came) {
      EXPECT_TRUE(came) << "screen " << kScreens[shots.size()].name << " did not come\n" << s->Dump();
      if (came) shots.push_back(Take(*s));
      return came;
    };
    const std::string member = "                         Account Number: ";
    if (!take(WaitForMainMenu(*s))) return shots;
    s->Send("c");
    if (!take(WaitForLine(*s, "Q Quit to Main"))) return shots;
    s->Send("q");
    if (!WaitForMainMenu(*s)) return shots;
    s->Send("e");
    if (!take(WaitForLine(*s, member + "1") && WaitForLine(*s, "  Your selection [Q]"))) return shots;
    s->Send("]");
    if (!take(WaitForLine(*s, member + "2"))) return shots;
    s->Send("]");
    if (!take(WaitForLine(*s, member + "3"))) return shots;
    s->Send("q");
    if (!WaitForMainMenu(*s)) return shots;
    s->Send("i");
    if (!TypeAt(*s, "Install Thrag's Gymnasium? [Y/n]", "y") || !TypeAt(*s, "Is this correct? [Y/n]", "\r") ||
        !TypeAt(*s, "Enter Gym system files directory name:", "C:\\GYM\\\r")) {
      return shots;
    }
    if (!take(WaitForLine(*s, "Gymasium has already been installed.  Install anyway? [Y/n]"))) return shots;
    s->Send("n");
    if (!WaitForMainMenu(*s)) return shots;
    s->Send("u");
    if (!TypeAt(*s, "Is this correct? [Y/n]", "y")) return shots;
    if (!take(WaitForLine(*s, "<MORE>"))) return shots;
    s->Send(" ");
    if (!WaitForMainMenu(*s)) return shots;
    s->Send("q");
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0) << s->Dump() << s->ErrorOutput();
    titles_ = s->TitlesSet();
    return shots;
  }

  std::vector<std::string> titles_;
};

// Every screen of the run with hostile data against the same screen with
// plain data: the data lines show glyphs only, in the colours the frame
// gives them, the bell rings once for each BEL on a screen, and every other
// cell, the cursor and the terminal's modes are the same as with plain data.
TEST_P(HostileTerminal, ControlBytesInDataShowAsGlyphs) {
  std::vector<Shot> plain = Run(kPlain);
  ASSERT_EQ(plain.size(), kScreens.size());
  ASSERT_TRUE(titles_.empty());
  std::vector<Shot> hostile = Run(kHostile);
  ASSERT_EQ(hostile.size(), kScreens.size());
  EXPECT_TRUE(titles_.empty()) << "the data set the window title to " << titles_.front();
  EXPECT_EQ(ReadBytes(demo_.lord + "/3RDPARTY.DAT"),
            JoinTextLines({kHostile.otherModules[0], kHostile.otherModules[1], kHostile.otherModules[2]}))
      << "Uninstall keeps the other modules' lines byte for byte";

  int bells = hostile[0].bells;
  for (std::size_t i = 0; i < kScreens.size(); ++i) {
    const ScreenCase& screen = kScreens[i];
    const Shot& h = hostile[i];
    const Shot& p = plain[i];
    SCOPED_TRACE(screen.name);
    EXPECT_EQ(h.modes, hostile[0].modes) << "the data switched a mode";
    EXPECT_EQ(h.modes, p.modes);
    EXPECT_EQ(h.cursorLine, p.cursorLine);
    EXPECT_EQ(h.cursorColumn, p.cursorColumn);
    EXPECT_EQ(p.bells, 0);
    for (const DataLine& d : screen.data) bells += d.bells;
    EXPECT_EQ(h.bells, bells) << "BEL in the data rings the bell once per screen";

    for (int line = 1; line <= kScenarioLines; ++line) {
      const DataLine* data = nullptr;
      for (const DataLine& d : screen.data) {
        if (d.line == line) data = &d;
      }
      int column = 1;
      if (data != nullptr) {
        for (; column < data->column; ++column) {
          EXPECT_EQ(h.At(column, line), p.At(column, line)) << "the label, column " << column << " line " << line;
        }
        for (const Shown& run : data->shown) {
          for (const std::string& glyph : Characters(run.glyphs)) {
            const CellLook& cell = h.At(column, line);
            EXPECT_EQ(cell.text, glyph) << "column " << column << " line " << line;
            if (Colours()) {
              EXPECT_EQ(cell.fg, run.colour) << "column " << column << " line " << line;
            }
            EXPECT_EQ(cell.bg, p.At(1, line).bg) << "column " << column << " line " << line;
            EXPECT_EQ(cell.style, "") << "column " << column << " line " << line << ": no bold, blink or reverse";
            ++column;
          }
        }
        for (; column <= 80; ++column) {
          EXPECT_EQ(h.At(column, line).text, " ") << "column " << column << " line " << line;
          EXPECT_EQ(h.At(column, line).bg, p.At(1, line).bg) << "column " << column << " line " << line;
        }
        continue;
      }
      for (; column <= 80; ++column) {
        const CellLook& hc = h.At(column, line);
        const CellLook& pc = p.At(column, line);
        EXPECT_EQ(hc, pc) << "column " << column << " line " << line << ": \"" << hc.text << "\" " << hc.fg << "/"
                          << hc.bg << " " << hc.style << " against \"" << pc.text << "\" " << pc.fg << "/" << pc.bg
                          << " " << pc.style;
      }
    }
  }
}

// A break on a screen that shows hostile data: the screen that stays on the
// terminal after the program (drawn again once the terminal is given back)
// shows the same glyphs in the same colours, and no title was set.
TEST_P(HostileTerminal, ScreenLeftAfterABreakShowsGlyphs) {
  struct Case {
    std::size_t screen;  // in kScreens
    const char* key;
    const char* waitFor;
    const char* label;
    const char* caretLine;  // the line where the break's ^C is written
    int caretLineNumber;
  } cases[] = {
      {1, "c", "Q Quit to Main", "D Current Armwrestling champ  : ", "^C", 22},
      {2, "e", "  Your selection [Q]", "  User name in LORD           : ", "  Your selection [Q] ^C", 19},
  };
  LayOut(kHostile);
  for (const Case& c : cases) {
    const DataLine& data = kScreens[c.screen].data.front();
    SCOPED_TRACE(kScreens[c.screen].name);
    auto s = StartTorvalAtMenu();
    s->Send(c.key);
    ASSERT_TRUE(WaitForLine(*s, c.waitFor)) << s->Dump();
    s->Signal(SIGINT);
    EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 255) << s->Dump();
    std::string text = c.label;
    for (const Shown& run : data.shown) text += run.glyphs;
    EXPECT_EQ(s->LineText(data.line), text) << s->Dump();
    EXPECT_EQ(s->LineText(c.caretLineNumber), c.caretLine) << s->Dump();
    if (Colours()) {
      int column = data.column;
      for (const Shown& run : data.shown) {
        for (std::size_t i = 0; i < Characters(run.glyphs).size(); ++i, ++column) {
          EXPECT_EQ(s->ForegroundColour(column, data.line), run.colour) << "column " << column;
        }
      }
    }
    EXPECT_TRUE(s->TitlesSet().empty()) << "the data set the window title to " << s->TitlesSet().front();
    EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
  }
}

// Every byte but the four that the console acts on (BEL, BS, LF, CR) and
// the grave accent of the colour codes, in the champion's name: each
// reaches its own cell as its glyph, none takes two cells or moves the
// rest, and the lines below the name follow where the frame puts them.
TEST_P(HostileTerminal, EveryByteReachesItsCell) {
  std::string name;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x07 && b != 0x08 && b != 0x0A && b != 0x0D && b != 0x60) name += static_cast<char>(b);
  }
  ASSERT_EQ(name.size(), 251u);
  DataSet data = kPlain;
  data.champName = name;
  LayOut(data);
  auto s = StartTorvalAtMenu();
  s->Send("c");
  ASSERT_TRUE(WaitForLine(*s, "Q Quit to Main")) << s->Dump();
  int column = 33, line = 6;
  for (unsigned char b : name) {
    EXPECT_EQ(s->CellText(column, line), EncodeUtf8(Cp437ToUnicode(b))) << "byte " << int(b) << "\n" << s->Dump();
    if (Colours()) {
      EXPECT_EQ(s->ForegroundColour(column, line), 5) << "byte " << int(b);
    }
    if (++column > 80) {
      column = 1;
      ++line;
    }
  }
  EXPECT_EQ(s->LineText(10), "E Champ's HitPoints           : 800") << s->Dump();
  EXPECT_EQ(s->LineText(23), "Q Quit to Main");
  EXPECT_EQ(s->CursorLine(), 25);
  EXPECT_EQ(s->CursorColumn(), 1);
  EXPECT_TRUE(s->TitlesSet().empty());
  s->Send("q");
  ASSERT_TRUE(WaitForMainMenu(*s)) << s->Dump();
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kScenarioWaitMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Terms, HostileTerminal, ::testing::ValuesIn(kTermTypes), TermParamName);

}  // namespace

}  // namespace gym
