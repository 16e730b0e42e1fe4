// The two rules of reading colour codes side by side: the screen's, which
// WriteColored, find and `torval members` follow, and the module list's,
// which Install and Uninstall compare lines by.
#include "records/colour_codes.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "scripted_terminal.h"

namespace gym {

TEST(ColourCodes, ScreenAndListRulesDifferOnlyWhereTheyMust) {
  struct Case {
    const char* text;
    const char* shown;   // the screen's rule
    const char* listed;  // the module list's rule
  };
  const Case cases[] = {
      {"`1T`9h`%r`9a`1g`2's Gymnasium", "Thrag's Gymnasium", "Thrag's Gymnasium"},
      {"B``ob", "Bob", "Bb"},  // the second accent is the first one's code
      {"``x", "x", ""},
      {"end`", "end", "end"},  // a closing accent has no code character
      {"plain", "plain", "plain"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownText(c.text), c.shown) << c.text;
    EXPECT_EQ(ListStrippedText(c.text), c.listed) << c.text;
  }
}

TEST(ColourCodes, ShownTextIsWhatWriteColoredPutsOnTheScreen) {
  const char* texts[] = {"B``ob", "``x", "`1T`9h`%r`9a`1g", "a`"};
  for (const char* text : texts) {
    ScriptedTerminal terminal(std::string{});
    Console con(terminal);
    con.WriteColored(text);
    std::string row;
    for (int column = 1; column <= static_cast<int>(ShownText(text).size()) + 1; ++column) {
      row.push_back(static_cast<char>(con.screen().At(column, 1).ch));
    }
    EXPECT_EQ(row, ShownText(text) + " ") << text;
  }
}

}  // namespace gym
