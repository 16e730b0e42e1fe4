// TORVAL itself in a pseudo-terminal, under several terminal types, as a
// person sees it: the main menu's text and colours, the moving marker, the
// closing screen that stays after the program, Ctrl-Break by signal, window
// resizing, and the terminal's settings given back exactly. Terminal types
// whose terminfo entry is missing here are skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pty_session.h"
#include "records/records.h"
#include "temp_dir.h"
#include "terminal_scenario.h"
#include "terminal_types.h"

namespace gym {

namespace {

constexpr int kWaitMs = 5000;

class RealTerminal : public ::testing::TestWithParam<TermType> {
 protected:
  void SetUp() override {
    if (!TerminfoKnows(GetParam().name)) GTEST_SKIP() << "no terminfo entry for " << GetParam().name;
  }

  // Starts TORVAL in the temporary module directory.
  std::unique_ptr<PtySession> Start(const std::string& term, bool inputIsTerminal = true) {
    PtySession::Options options;
    options.program = TORVAL_PATH;
    options.directory = dir_.path();
    options.term = term;
    options.inputIsTerminal = inputIsTerminal;
    auto session = std::make_unique<PtySession>(options);
    return session;
  }

  std::unique_ptr<PtySession> StartAtMenu() {
    std::unique_ptr<PtySession> s = Start(GetParam().name);
    bool shown = s->WaitUntil([&] { return s->CellText(5, 7) == kMarker; }, kWaitMs);
    EXPECT_TRUE(shown) << "the main menu did not come:\n" << s->Dump() << s->ErrorOutput();
    return s;
  }

  TempDir dir_;
};

TEST_P(RealTerminal, MainMenuWithTheMarkerInMagenta) {
  auto s = StartAtMenu();
  EXPECT_EQ(s->LineText(3), "  Thrag's Gymnasium configuration");
  EXPECT_EQ(s->LineText(7), std::string("    ") + kMarker + " (E)dit Players");
  EXPECT_EQ(s->LineText(8), "      (C)onfigure Thrag's Gymnasium");
  EXPECT_EQ(s->LineText(9), "      (I)nstall");
  EXPECT_EQ(s->LineText(10), "      (U)ninstall");
  EXPECT_EQ(s->LineText(11), "      (Q)uit");
  EXPECT_EQ(s->CursorColumn(), 6);
  EXPECT_EQ(s->CursorLine(), 7);
  if (GetParam().colours) {
    EXPECT_EQ(s->ForegroundColour(5, 7), 5) << "the marker is magenta";
    EXPECT_EQ(s->BackgroundColour(5, 7), 0);
    EXPECT_EQ(s->ForegroundColour(7, 7), 2) << "( is green";
    EXPECT_EQ(s->ForegroundColour(8, 7), 5) << "E is magenta";
    EXPECT_EQ(s->ForegroundColour(3, 2), 8) << "dark grey, a bright colour";
    EXPECT_EQ(s->ForegroundColour(3, 3), 1) << "T of Thrag is blue";
    EXPECT_EQ(s->ForegroundColour(4, 3), 9) << "h of Thrag is light blue";
    EXPECT_EQ(s->ForegroundColour(5, 3), 15) << "r of Thrag is white";
    EXPECT_EQ(s->ForegroundColour(8, 11), 13) << "Q is light magenta";
  }
}

TEST_P(RealTerminal, DownMovesTheMarker) {
  auto s = StartAtMenu();
  s->Send("\x1b[B");
  EXPECT_TRUE(s->WaitUntil([&] { return s->CellText(5, 8) == kMarker; }, kWaitMs)) << s->Dump();
  EXPECT_EQ(s->CellText(5, 7), " ");
  EXPECT_EQ(s->CursorLine(), 8);
}

// Up from the first row wraps to Quit (sent in the application-mode form),
// and Enter chooses it.
TEST_P(RealTerminal, UpWrapsToQuitAndEnterChoosesIt) {
  auto s = StartAtMenu();
  s->Send("\x1bOA");
  EXPECT_TRUE(s->WaitUntil([&] { return s->CellText(5, 11) == kMarker; }, kWaitMs)) << s->Dump();
  s->Send("\r");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Dump();
  EXPECT_EQ(s->LineText(2), "  Configuration Saved. Exiting TORVAL") << s->Dump();
}

// Q ends the program with 0; its closing screen stays on the terminal with
// its colours and the cursor below it, and the settings are as they were.
TEST_P(RealTerminal, QuitLeavesTheClosingScreen) {
  auto s = StartAtMenu();
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->LineText(2), "  Configuration Saved. Exiting TORVAL") << s->Dump();
  EXPECT_EQ(s->LineText(7), "") << "nothing of the menu is left";
  if (GetParam().colours) {
    EXPECT_EQ(s->ForegroundColour(3, 2), 2) << "in green";
  }
  EXPECT_EQ(s->CursorLine(), 3);
  EXPECT_EQ(s->CursorColumn(), 1);
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
  EXPECT_EQ(s->ErrorOutput(), "");
}

// Ctrl-Break arrives as SIGINT (or SIGTERM, SIGHUP, SIGQUIT): ^C is written
// at the cursor (behind the marker),
// the program ends with 255 and the terminal is given back.
TEST_P(RealTerminal, BreakSignalsShowCaretCAndEnd255) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    auto s = StartAtMenu();
    s->Signal(sig);
    EXPECT_EQ(s->WaitForExit(kWaitMs), 255) << "signal " << sig << "\n" << s->Dump();
    EXPECT_EQ(s->LineText(7), std::string("    ") + kMarker + "^CE)dit Players") << "signal " << sig;
    EXPECT_EQ(s->CursorLine(), 8) << "signal " << sig;
    EXPECT_EQ(s->CursorColumn(), 1) << "signal " << sig;
    EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore()) << "signal " << sig;
  }
}

// Ctrl-C typed at the keyboard is an ordinary character, not a break.
TEST_P(RealTerminal, CtrlCTypedIsNoBreak) {
  auto s = StartAtMenu();
  s->Send("\x03\x1b[B");
  EXPECT_TRUE(s->WaitUntil([&] { return s->CellText(5, 8) == kMarker; }, kWaitMs)) << s->Dump();
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Dump();
}

// ESC directly followed by q is Alt-Q, which is no command; a lone ESC is
// the Escape key once a moment has passed, and a q after it quits.
TEST_P(RealTerminal, EscapeAloneAndAltLetter) {
  auto s = StartAtMenu();
  s->Send("\x1bq\x1b[B");
  EXPECT_TRUE(s->WaitUntil([&] { return s->CellText(5, 8) == kMarker; }, kWaitMs)) << s->Dump();
  s->Send("\x1b");
  ASSERT_TRUE(s->WaitForInputRead(kWaitMs));
  s->WaitUntil([] { return false; }, 150);  // well past the wait for a sequence
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Dump();
}

// Typed UTF-8 arrives as code page 437 and is echoed as its glyph; DEL is
// Backspace. (Uninstall, N at its question, then a directory name.)
TEST_P(RealTerminal, TypedUnicodeIsEchoedAsItsGlyph) {
  auto s = StartAtMenu();
  auto find = [&](const std::string& text) {
    for (int line = 1; line <= 25; ++line) {
      if (s->LineText(line).find(text) != std::string::npos) return line;
    }
    return 0;
  };
  s->Send("u");
  ASSERT_TRUE(s->WaitUntil([&] { return find("Is this correct?") != 0; }, kWaitMs)) << s->Dump();
  s->Send("n");
  ASSERT_TRUE(s->WaitUntil([&] { return find("Enter new directory name:") != 0; }, kWaitMs)) << s->Dump();
  s->Send("Caf\xc3\xa9X\x7f\xe2\x95\x94\xe2\x82\xac!");
  std::string echoed = "Enter new directory name: Caf\xc3\xa9\xe2\x95\x94!";  // no X, no euro sign
  EXPECT_TRUE(s->WaitUntil([&] { return find(echoed) != 0; }, kWaitMs)) << s->Dump();
  s->Signal(SIGINT);
  EXPECT_EQ(s->WaitForExit(kWaitMs), 255);
}

// A window smaller than 80x24 shows a notice that says how to leave; keys
// typed meanwhile are dropped; once it is large enough (24 lines will do)
// the frame comes back.
TEST_P(RealTerminal, SmallWindowShowsNoticeUntilEnlarged) {
  auto s = StartAtMenu();
  s->Resize(20, 60);
  EXPECT_TRUE(s->WaitUntil([&] { return s->LineText(1) == "Please enlarge the terminal to 80x24"; }, kWaitMs))
      << s->Dump();
  EXPECT_EQ(s->LineText(2), "(now 60x20)");
  EXPECT_EQ(s->LineText(3), "Ctrl-\\ breaks off.");
  s->Send("\x1b[B");
  ASSERT_TRUE(s->WaitForInputRead(kWaitMs));
  s->WaitUntil([] { return false; }, 100);
  s->Resize(23, 80);
  EXPECT_TRUE(s->WaitUntil([&] { return s->LineText(2) == "(now 80x23)"; }, kWaitMs)) << s->Dump();
  s->Resize(24, 80);
  EXPECT_TRUE(s->WaitUntil([&] { return s->CellText(5, 7) == kMarker; }, kWaitMs)) << s->Dump();
  EXPECT_EQ(s->LineText(3), "  Thrag's Gymnasium configuration");
  EXPECT_EQ(s->CellText(5, 8), " ") << "the key typed blind was dropped";
  s->Resize(25, 80);
  EXPECT_TRUE(s->WaitUntil([&] { return s->CellText(5, 7) == kMarker && s->LineText(25).empty(); }, kWaitMs));
  s->Send("q");
  EXPECT_EQ(s->WaitForExit(kWaitMs), 0) << s->Dump();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

// A failed file operation ends the program with its number; the terminal is
// given back before the one-line report is written.
TEST_P(RealTerminal, FileErrorRestoresTheTerminal) {
  MakeDir(dir_ / "TORVAL.DAT");  // a configuration file that cannot be opened
  auto s = Start(GetParam().name);
  std::optional<int> code = s->WaitForExit(kWaitMs);
  EXPECT_EQ(code, 5) << s->Dump() << s->ErrorOutput();
  EXPECT_EQ(s->ErrorOutput().rfind("TORVAL: error 5", 0), 0u) << s->ErrorOutput();
  EXPECT_EQ(s->SttySettings(), s->SttySettingsBefore());
}

// When the terminal goes away (its window closed), the program ends with
// 255 at once instead of hanging or dying on its writes.
TEST_P(RealTerminal, TerminalGoneEnds255) {
  auto s = StartAtMenu();
  s->Hangup();
  EXPECT_EQ(s->WaitForExit(kWaitMs), 255);
}

INSTANTIATE_TEST_SUITE_P(Terms, RealTerminal, ::testing::ValuesIn(kTermTypes),
                         [](const ::testing::TestParamInfo<TermType>& info) { return TermTestName(info.param); });

// True when some line of the screen holds text.
bool ScreenShows(const PtySession& s, const std::string& text) { return LineHolding(s, text) != 0; }

// Locks PLAYER.GYM of dir as another program would (an open file
// description lock, held until fd is closed), starts TORVAL there, types 555
// for the first counter of member 1 and steps to the next member, which
// makes the save wait for the lock.
void StepWhileLocked(const TempDir& dir, int& fd, std::unique_ptr<PtySession>& session) {
  fd = ::open((dir / "PLAYER.GYM").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  session = StartProgram(TORVAL_PATH, dir.path(), "xterm-256color");
  PtySession& s = *session;
  ASSERT_TRUE(s.WaitUntil([&] { return ScreenShows(s, "(Q)uit"); }, kWaitMs)) << s.Dump();
  s.Send("E");
  ASSERT_TRUE(s.WaitUntil([&] { return ScreenShows(s, "Your selection"); }, kWaitMs)) << s.Dump();
  s.Send("1");
  ASSERT_TRUE(s.WaitUntil([&] { return ScreenShows(s, "Enter New Value"); }, kWaitMs)) << s.Dump();
  s.Send("555\r]");
}

// Another program holds PLAYER.GYM's lock while the sysop steps to the next
// member: the notice comes on the prompt line, Esc gives the wait up and the
// screen says the change was not saved; once the lock is gone, Q saves the
// edit that stayed on the screen.
TEST(RealTerminalLock, HeldLockIsWaitedOutAndEscGivesUp) {
  TempDir dir;
  WriteBytes(dir / "PLAYER.GYM", std::vector<uint8_t>(3 * GymMember::kSize, 0));
  int fd = -1;
  std::unique_ptr<PtySession> session;
  ASSERT_NO_FATAL_FAILURE(StepWhileLocked(dir, fd, session));
  PtySession& s = *session;
  EXPECT_TRUE(s.WaitUntil(
      [&] { return ScreenShows(s, "PLAYER.GYM is in use by another program: waiting. Esc gives up."); }, kWaitMs))
      << s.Dump();
  s.Send("\x1b");
  EXPECT_TRUE(s.WaitUntil(
      [&] { return ScreenShows(s, "PLAYER.GYM is in use by another program: the change was not saved."); }, kWaitMs))
      << s.Dump();
  ::close(fd);
  s.Send(" ");
  EXPECT_TRUE(s.WaitUntil([&] { return ScreenShows(s, "Total Training Points   : 555"); }, kWaitMs)) << s.Dump();
  s.Send("Q");
  ASSERT_TRUE(s.WaitUntil([&] { return ScreenShows(s, "(Q)uit"); }, kWaitMs)) << s.Dump();
  s.Send("Q");
  EXPECT_EQ(s.WaitForExit(kWaitMs), 0) << s.Dump() << s.ErrorOutput();
  std::vector<uint8_t> members = ReadBytes(dir / "PLAYER.GYM");
  EXPECT_EQ(GetInt32(members.data() + GymMember::kSize + 2), 555) << "the kept edit was not saved";
}

// Ctrl-\ while a save waits for another program's lock breaks off as
// anywhere else: nothing is written, the notice gives way to the screen it
// covered, and "^C" stands behind the prompt the sysop left.
TEST(RealTerminalLock, BreakWhileWaitingShowsTheBreakOnTheScreenItCovered) {
  TempDir dir;
  WriteBytes(dir / "PLAYER.GYM", std::vector<uint8_t>(3 * GymMember::kSize, 0));
  const std::vector<uint8_t> before = ReadBytes(dir / "PLAYER.GYM");
  int fd = -1;
  std::unique_ptr<PtySession> session;
  ASSERT_NO_FATAL_FAILURE(StepWhileLocked(dir, fd, session));
  PtySession& s = *session;
  ASSERT_TRUE(s.WaitUntil(
      [&] { return ScreenShows(s, "PLAYER.GYM is in use by another program: waiting. Esc gives up."); }, kWaitMs))
      << s.Dump();
  s.Send("\x1c");
  EXPECT_EQ(s.WaitForExit(kWaitMs), 255) << s.Dump() << s.ErrorOutput();
  EXPECT_FALSE(ScreenShows(s, "is in use by another program")) << s.Dump();
  EXPECT_TRUE(ScreenShows(s, "Your selection [Q] ^C")) << s.Dump();
  ::close(fd);
  EXPECT_TRUE(ReadBytes(dir / "PLAYER.GYM") == before) << "the member was written after the break";
}

struct SetupFailure {
  const char* name;
  const char* term;
  bool inputIsTerminal;
  const char* message;  // part of the one-line report
};

// A terminal that cannot be used gives a one-line reason and exit code 2,
// and leaves the terminal as it was.
TEST(RealTerminalSetup, FailsWithAClearMessage) {
  const SetupFailure cases[] = {
      {"unknown terminal type", "no-such-terminal-type", true, "\"no-such-terminal-type\" is not known"},
      {"input is not a terminal", "xterm-256color", false, "must be a terminal"},
  };
  for (const SetupFailure& c : cases) {
    TempDir dir;
    PtySession::Options options;
    options.program = TORVAL_PATH;
    options.directory = dir.path();
    options.term = c.term;
    options.inputIsTerminal = c.inputIsTerminal;
    PtySession s(options);
    EXPECT_EQ(s.WaitForExit(kWaitMs), 2) << c.name;
    EXPECT_NE(s.ErrorOutput().find(c.message), std::string::npos) << c.name << ": " << s.ErrorOutput();
    EXPECT_EQ(s.ErrorOutput().find('\n'), s.ErrorOutput().size() - 1) << c.name << ": one line";
    EXPECT_EQ(s.ErrorOutput().rfind("TORVAL: ", 0), 0u) << c.name << ": " << s.ErrorOutput();
    EXPECT_EQ(s.SttySettings(), s.SttySettingsBefore()) << c.name;
  }
}

}  // namespace

}  // namespace gym
