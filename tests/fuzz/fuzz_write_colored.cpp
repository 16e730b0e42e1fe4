// Fuzzes the console's writers: any text, colour codes and control bytes
// included, stays on the 80x25 screen and never shows a grave accent.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "scripted_terminal.h"

using namespace gym;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScriptedTerminal term("");
  Console con(term);
  std::string text(reinterpret_cast<const char*>(data), size);
  con.WriteColored(text);
  for (const Cell& cell : con.screen().cells) {
    if (cell.ch == 0x60) std::abort();
  }
  con.WritePlain(text);
  const Screen& s = con.screen();
  if (s.cursorColumn < 1 || s.cursorColumn > 80 || s.cursorLine < 1 || s.cursorLine > 25) std::abort();
  return 0;
}
