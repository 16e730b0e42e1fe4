// The console operations on the virtual screen: colour codes, the control
// characters and scrolling, the line editor, number reading, the yes/no
// question, the pause, and the break request.
#include <gtest/gtest.h>

#include <functional>

#include "console/console.h"
#include "scripted_terminal.h"
#include "startup/command_line.h"

namespace gym {

namespace {

// The test loops over attrs and not over shown, so a shorter attrs would leave the last
// characters' colours unchecked.
struct WriteColoredCase {
  const char* name;
  std::string text;
  std::string shown;           // characters written from column 1 of line 1
  std::vector<uint8_t> attrs;  // their attributes, one per character
  uint8_t attrAfter;           // textAttribute afterwards
};

// In the first row "(" is written in 2, "E" in 5 and the rest in 2 again; the codes themselves
// take no column. Rows without a valid code expect 7, the attribute a new console starts with.
TEST(WriteColored, Table) {
  const WriteColoredCase cases[] = {
      {"menu row", "`2(`5E`2)dit Players", "(E)dit Players", {2, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 2},
      {"accent at the end stops", "ab`", "ab", {7, 7}, 7},
      {"unknown code writes nothing", "a`xb", "ab", {7, 7}, 7},
      {"two accents write nothing", "a``b", "ab", {7, 7}, 7},
      {"zero is light green", "`0a", "a", {10}, 10},
      {"at and quote are light red", "`@a`\"b", "ab", {12, 12}, 12},
      {"bang dollar percent", "`!a`$b`%c`#d", "abcd", {11, 14, 15, 13}, 13},
      {"digits one to nine", "`1a`9b", "ab", {1, 9}, 9},
      {"empty text", "", "", {}, 7},
  };
  for (const WriteColoredCase& c : cases) {
    ScriptedTerminal term("");
    Console con(term);
    con.WriteColored(c.text);
    const Screen& s = con.screen();
    EXPECT_EQ(LineText(s, 1).substr(0, c.shown.size()), c.shown) << c.name;
    EXPECT_EQ(LineText(s, 1).substr(c.shown.size(), 1), " ") << c.name << ": nothing more written";
    for (std::size_t i = 0; i < c.attrs.size(); ++i) {
      EXPECT_EQ(AttrAt(s, static_cast<int>(i) + 1, 1), c.attrs[i]) << c.name << " column " << i + 1;
    }
    EXPECT_EQ(con.textAttribute(), c.attrAfter) << c.name;
  }
}

TEST(WriteColored, ClearCodeClearsAndGoesOnAtLineThree) {
  for (const char* code : {"`C", "`c"}) {
    ScriptedTerminal term("");
    Console con(term);
    con.WriteColored("`4junk\r\n");
    con.WriteColored(std::string(code) + "x");
    const Screen& s = con.screen();
    EXPECT_EQ(LineText(s, 1), std::string(80, ' ')) << code;
    EXPECT_EQ(s.At(1, 1).attr, 4) << code << ": cleared in the current colours";
    EXPECT_EQ(s.At(1, 3).ch, 'x') << code;
    EXPECT_EQ(s.At(1, 3).attr, 4) << code << ": the colour is not changed";
  }
}

TEST(Console, ControlCharactersWrapAndScroll) {
  ScriptedTerminal term("");
  Console con(term);
  // After "ab" the cursor is in column 3; BS takes it back to 2, X replaces the b, and the cursor
  // is in column 3 again, where the BEL check expects it.
  con.WritePlain("ab\bX");  // BS moves left without erasing
  EXPECT_EQ(LineText(con.screen(), 1).substr(0, 3), "aX ");
  con.WriteChar('\a');
  EXPECT_EQ(term.beeps, 1);
  EXPECT_EQ(con.screen().cursorColumn, 3) << "BEL does not move the cursor";
  con.MoveCursor(1, 1);
  con.WriteChar('\b');
  EXPECT_EQ(con.screen().cursorColumn, 1) << "BS stays in column 1";
  // Column 81 is one past the right edge, and in the second call both values are out of range.
  // Neither call may move the cursor from column 1.
  con.MoveCursor(81, 1);
  con.MoveCursor(0, 30);
  EXPECT_EQ(con.screen().cursorColumn, 1) << "an invalid position leaves the cursor";

  // Writing past column 80 of line 25 scrolls the screen up one line, the
  // new bottom line blank in the current attribute.
  con.MoveCursor(1, 2);
  con.WritePlain("second");
  con.SetTextColor(4);
  con.SetBackground(1);
  con.MoveCursor(80, 25);
  con.WriteChar('Z');
  const Screen& s = con.screen();
  EXPECT_EQ(LineText(s, 1).substr(0, 6), "second");
  EXPECT_EQ(s.At(80, 24).ch, 'Z');
  EXPECT_EQ(s.cursorLine, 25);
  EXPECT_EQ(s.cursorColumn, 1);
  EXPECT_EQ(s.At(1, 25).attr, 0x14);
  con.WriteChar('\n');
  EXPECT_EQ(s.At(80, 23).ch, 'Z') << "LF on line 25 scrolls too";
}

// A notice blanks its lines from its column to column 80 and leaves the
// cursor and colour as they were; the first other text written on any of
// its lines takes the whole notice away first; a scroll carries it along;
// a clear of the screen forgets it.
TEST(Console, NoticesGoBeforeOtherTextOnTheirLines) {
  const std::string longText = "`8" + std::string(70, 'a') + " " + std::string(20, 'b');
  struct Case {
    const char* name;
    std::function<void(Console&)> after;  // what is done once the notice stands
    int first;                            // the notice's first line then
    std::vector<std::string> lines;       // that line and the next, trailing blanks cut
  } cases[] = {
      {"the notice alone", [](Console&) {}, 3, {"zz" + std::string(70, 'a'), "zz" + std::string(20, 'b')}},
      {"text on its second line erases both lines",
       [](Console& con) {
         con.MoveCursor(1, 4);
         con.WritePlain("x");
       },
       3,
       {"zz", "xz"}},
      {"a control character writes no text",
       [](Console& con) {
         con.MoveCursor(1, 3);
         con.WriteChar('\r');
         con.WriteChar('\n');
       },
       3,
       {"zz" + std::string(70, 'a'), "zz" + std::string(20, 'b')}},
      {"a scroll carries it up",
       [](Console& con) {
         con.MoveCursor(1, 25);
         con.NewLine();
         con.MoveCursor(1, 2);
         con.WritePlain("y");
       },
       2,
       {"yz", "zz"}},
      {"cleared notices leave the lines blank behind their column",
       [](Console& con) { con.ClearNotices(); },
       3,
       {"zz", "zz"}},
  };
  for (const Case& c : cases) {
    ScriptedTerminal term("");
    Console con(term);
    for (int line = 1; line <= 5; ++line) {
      con.MoveCursor(1, line);
      con.WritePlain(std::string(79, 'z'));
    }
    con.MoveCursor(10, 1);
    con.SetTextColor(5);
    EXPECT_EQ(con.WriteNotice(3, 3, longText), 2) << c.name;
    EXPECT_EQ(con.screen().cursorColumn, 10) << c.name;
    EXPECT_EQ(con.screen().cursorLine, 1) << c.name;
    EXPECT_EQ(con.textAttribute(), 5) << c.name;
    EXPECT_EQ(AttrAt(con.screen(), 3, 3), 8) << c.name;
    c.after(con);
    for (int i = 0; i < 2; ++i) {
      std::string text = LineText(con.screen(), c.first + i);
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(text, c.lines[static_cast<std::size_t>(i)]) << c.name << ", line " << c.first + i;
    }
  }
  ScriptedTerminal term("");
  Console con(term);
  con.WriteNotice(1, 2, "notice");
  con.ClearScreen();
  con.MoveCursor(1, 2);
  con.WritePlain("a");
  con.MoveCursor(1, 2);
  con.WriteNotice(1, 2, "b\nc");
  EXPECT_EQ(LineText(con.screen(), 2).substr(0, 2), "b ") << "a notice replaces the text on its line";
  EXPECT_EQ(LineText(con.screen(), 3).substr(0, 2), "c ") << "a line end in a notice starts a line";
}

TEST(Console, ColoursKeepTheirOtherBits) {
  ScriptedTerminal term("");
  Console con(term);
  // The background sits in the high four bits and the text colour in the low four: 3 * 16 + 14 =
  // 0x3E. Setting the background to 0 then leaves the 14.
  con.SetBackground(3);
  con.SetTextColor(14);
  EXPECT_EQ(con.textAttribute(), 0x3E);
  con.SetBackground(0);
  EXPECT_EQ(con.textAttribute(), 0x0E);
  con.ClearScreen();
  EXPECT_EQ(con.screen().At(40, 12).attr, 0x0E);
}

TEST(ReadLine, EditsEchoesAndLimitsTheLine) {
  // The length 9 is given because the text holds a zero byte, which would otherwise end it. The
  // literal is split after \x08 because the following c would be read as another hex digit.
  ScriptedTerminal term(
      std::string("ab\x08"
                  "c\0Hd\x01\r",
                  9));
  Console con(term);
  con.SetTextColor(5);
  EXPECT_EQ(con.ReadLine(), "acd") << "backspace removes, extended and control keys do nothing";
  EXPECT_EQ(LineText(con.screen(), 1).substr(0, 4), "acd ");
  EXPECT_EQ(con.screen().At(1, 1).attr, 5) << "the echo takes the current colour";
  EXPECT_EQ(con.screen().cursorLine, 2);

  ScriptedTerminal longTerm(std::string(130, 'x') + "\r");
  Console longCon(longTerm);
  EXPECT_EQ(longCon.ReadLine(), std::string(126, 'x'));
  EXPECT_EQ(longCon.screen().At(127 - 80, 2).ch, ' ') << "the 127th character is not shown";
}

// Esc ends the editors' prompts with nothing read; the plain line reads of
// the other prompts take no notice of it.
TEST(ReadLine, EscEndsOnlyThePromptsThatCanBeLeft) {
  // Each read takes its own part of the keys: "12" and Esc, "7" and Esc, Enter and Esc, then "a",
  // Esc, "b" and Enter for the plain read. The pieces are separate literals so that a digit or
  // letter after \x1b does not join the escape.
  ScriptedTerminal term(
      "12\x1b"
      "7\x1b"
      "\r\x1b"
      "a\x1b"
      "b\r");
  Console con(term);
  EXPECT_EQ(con.ReadLineOrEscape(), std::nullopt);
  EXPECT_EQ(con.screen().cursorLine, 2) << "a line end after the Esc";
  EXPECT_EQ(con.ReadNumberOrEscape(), std::nullopt) << "a number typed and left with Esc";
  EXPECT_EQ(con.ReadNumberOrEscape(), std::nullopt) << "Esc while an empty line waits for more";
  EXPECT_EQ(con.ReadLine(), "ab") << "Esc is no key of the plain line read";
  EXPECT_EQ(term.KeysLeft(), 0u);
}

// Texts broken between words: a line ends before the word that would run
// past the width, a longer word is cut, colour codes take no room.
TEST(BreakBetweenWords, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    bool colourCodes;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits", "a short text", 20, false, {"a short text"}},
      {"exactly the width", "abc def", 7, false, {"abc def"}},
      {"breaks before the word", "abc defg", 7, false, {"abc", "defg"}},
      {"a long word is cut", "abcdefghij", 4, false, {"abcd", "efgh", "ij"}},
      {"colour codes take no room", "`2abc `5def", 7, true, {"`2abc `5def"}},
      {"without codes an accent counts", "`2abc `5def", 7, false, {"`2abc", "`5def"}},
      {"blanks at a break are dropped", "abc   def", 4, false, {"abc", "def"}},
      {"empty", "", 10, false, {""}},
  };
  // With colour codes on, "`2abc `5def" counts as the seven characters of "abc def" and fits width
  // 7. With them off each accent and digit counts too, making eleven, so it breaks at the blank.
  for (const Case& c : cases) EXPECT_EQ(BreakBetweenWords(c.text, c.width, c.colourCodes), c.lines) << c.name;
}

// A report after the lines of settled journals: each line is broken on its
// own, so that the failure's words are not counted on the line before it.
TEST(ReportLinesForTerminal, EachLineOfTheReportIsBrokenOnItsOwn) {
  const std::string settled = "TORVAL: PLAYER.GYM: a change that was cut short was undone";
  const std::string failure =
      "TORVAL: error 5 (access denied) writing TORVAL.DAT: the file is read-only; TORVAL.DAT was not changed";
  // The settled line has 58 characters and fits. The failure's first line has 74; its next word
  // would bring it to 85, past the 80 columns, so it moves down.
  std::vector<std::string> lines = ReportLinesForTerminal(settled + "\n" + failure);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], settled);
  EXPECT_EQ(lines[1], "TORVAL: error 5 (access denied) writing TORVAL.DAT: the file is read-only;");
  EXPECT_EQ(lines[2], "TORVAL.DAT was not changed");
}

TEST(ReadLine, DropsAPendingScanCode) {
  // An extended key arrives as a zero and then a scan code, here P and later H. The length 7 keeps
  // both zero bytes in the text.
  ScriptedTerminal term(
      std::string("\0P"
                  "ok\r"
                  "\0H",
                  7));
  Console con(term);
  EXPECT_EQ(con.GetKey(), 0);
  // The first GetKey took only the zero, so P is still waiting. If ReadLine did not drop it, the
  // answer would be "Pok".
  EXPECT_EQ(con.ReadLine(), "ok");
  EXPECT_EQ(con.GetKey(), 0);
  EXPECT_EQ(con.GetKey(), 'H');
}

TEST(ReadNumber, Table) {
  // An empty value means that the line was refused as a number. 2147483647 is the largest int32_t,
  // so 2147483648 is refused, while the same digits with a minus sign are just in range.
  struct Case {
    const char* input;
    std::optional<int32_t> value;
  } cases[] = {
      {"   -42\r", -42},
      {"+7\r", 7},
      {"12 and more words\r", 12},
      {"2147483647\r", 2147483647},
      {"-2147483648\r", INT32_MIN},
      {"2147483648\r", std::nullopt},
      {"\r   \r5\r", 5},  // empty and blank lines are no answer
      {"0007\r", 7},
      {"-\r", std::nullopt},
      {"12x\r", std::nullopt},
      {"abc\r", std::nullopt},
      {"00000000000000000000000000000000123\r", 0},  // only 32 characters of a word count
  };
  for (const Case& c : cases) {
    ScriptedTerminal term(c.input);
    Console con(term);
    EXPECT_EQ(con.ReadNumber(), c.value) << "input " << c.input;
    // No key may be left over, or the rest of a refused or partly used line, such as "and more
    // words", would answer the next prompt.
    EXPECT_EQ(term.KeysLeft(), 0u) << "input " << c.input;
  }
}

TEST(Console, AskYesNoAndGetKeyUpper) {
  // The keys x, q and 1 are passed over; the lower-case n ends the question and comes back as N.
  // Enter, tested below, is accepted too and returned as it is.
  ScriptedTerminal term("xq1n");
  Console con(term);
  EXPECT_EQ(con.AskYesNo(), 'N') << "other keys are ignored";
  EXPECT_EQ(LineText(con.screen(), 1), std::string(80, ' ')) << "nothing is echoed";
  ScriptedTerminal enter("\r");
  Console con2(enter);
  EXPECT_EQ(con2.AskYesNo(), '\r');
}

TEST(Console, PauseMoreConsumesOnlyTheZeroOfAnExtendedKey) {
  // The explicit length is needed, since the text begins with a zero byte and would otherwise be
  // empty.
  ScriptedTerminal term(std::string("\0P", 2));
  Console con(term);
  con.PauseMore();
  EXPECT_EQ(LineText(con.screen(), 1).substr(0, 6), "<MORE>");
  EXPECT_EQ(con.screen().At(1, 1).attr, 2);
  EXPECT_EQ(con.GetKey(), 'P') << "the scan code waits for the next key read";
}

TEST(Console, BreakShowsCaretCAndUnwinds) {
  // The keys are given as a list because a break is not a character and cannot stand in a string.
  ScriptedTerminal term(std::vector<Key>{Key::Char('a'), Key::Break()});
  Console con(term);
  con.WritePlain("x");
  EXPECT_EQ(con.GetKey(), 'a');
  EXPECT_THROW(con.GetKey(), BreakRequest);
  // The last frame the terminal received is checked, not the console's own screen, so ^C must have
  // been shown before the exception left GetKey. The a is missing from the line because GetKey
  // does not echo.
  const Screen& s = term.frames.back();
  EXPECT_EQ(LineText(s, 1).substr(0, 3), "x^C");
  EXPECT_EQ(s.cursorLine, 2);
  EXPECT_EQ(s.cursorColumn, 1);
}

TEST(Console, BreakIsSeenAtTheNextWrite) {
  ScriptedTerminal term("");
  Console con(term);
  // The request is raised without any key. Since the line shows only ^C, it has to be noticed
  // before the first character of "abc" is written.
  term.breakRequested = true;
  EXPECT_THROW(con.WritePlain("abc"), BreakRequest);
  EXPECT_EQ(LineText(term.frames.back(), 1).substr(0, 3), "^C ");
}

// The low 16 bits are read as a signed number: 98304 is 65536 + 32768, the 65536 falls away, and
// the remaining 32768 has the sign bit set and gives -32768.
TEST(Console, Low16KeepsTheLowBitsSigned) {
  EXPECT_EQ(Low16(65536), 0);
  EXPECT_EQ(Low16(32768), -32768);
  EXPECT_EQ(Low16(65537), 1);
  EXPECT_EQ(Low16(-1), -1);
  EXPECT_EQ(Low16(98304), -32768);
}

}  // namespace

}  // namespace gym
