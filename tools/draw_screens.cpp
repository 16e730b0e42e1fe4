// The screen-picture maker: runs TORVAL in-process on a module directory
// (the demo data of make_demo), lets it draw its main menu, both editors
// and a help screen, and writes each frame as an SVG picture in the PC's
// colours, so that the README shows the program as a sysop sees it.
//
//   draw_screens GYM_DIR OUT_DIR   GYM_DIR is a module directory (make_demo's
//                                  DIR/gym); OUT_DIR gets main_menu.svg,
//                                  config_editor.svg, player_editor.svg and
//                                  help_main_menu.svg.
//
// Nothing is written to GYM_DIR: each run breaks off before any save.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/files.h"
#include "terminal/cp437.h"
#include "terminal/pc_keys.h"
#include "terminal/pc_palette.h"
#include "terminal/terminal.h"
#include "torval/torval.h"

using namespace gym;

namespace {

constexpr int kCellWidthPx = 9;
constexpr int kCellHeightPx = 18;
constexpr int kFontSizePx = 15;

// A terminal that types a fixed list of keys and keeps the frame shown when
// the program asks for the key after the last: that is the picture. Then it
// breaks off, so the program ends without saving anything.
class PictureTerminal : public Terminal {
 public:
  explicit PictureTerminal(std::vector<Key> keys) : keys_(std::move(keys)) {}
  void Present(const Screen& screen) override {
    if (!breakRequested_) last_ = screen;
  }
  Key ReadKey() override {
    if (next_ < keys_.size()) return keys_[next_++];
    picture_ = last_;
    breakRequested_ = true;
    return Key::Break();
  }
  bool BreakRequested() const override { return breakRequested_; }
  void DiscardTypeAhead() override {}
  void Beep() override {}
  const Screen& picture() const { return picture_; }

 private:
  std::vector<Key> keys_;
  std::size_t next_ = 0;
  bool breakRequested_ = false;
  Screen last_;
  Screen picture_;
};

std::string Hex(const PcRgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// The XML text of one code page 437 byte: its glyph, escaped where XML
// needs it; a blank for the bytes that show as blanks.
std::string XmlGlyph(uint8_t byte) {
  char32_t glyph = Cp437ToUnicode(byte);
  switch (glyph) {
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    case U'&': return "&amp;";
    case 0x00:
    case 0xA0: return " ";
    default: return EncodeUtf8(glyph);
  }
}

// The frame as an SVG document: one rectangle per run of a background
// colour, one text element per run of a foreground colour (each cell's
// position fixed, whatever the font), and the cursor as a bar under its cell.
std::string Svg(const Screen& screen) {
  int width = kScreenColumns * kCellWidthPx;
  int height = kScreenLines * kCellHeightPx;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"" +
                    std::to_string(kFontSizePx) + "\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"" + Hex(kPcPalette[0]) + "\"/>\n";
  for (int line = 1; line <= kScreenLines; ++line) {
    int y = (line - 1) * kCellHeightPx;
    for (int column = 1; column <= kScreenColumns;) {
      int background = (screen.At(column, line).attr >> 4) & 0x07;
      int end = column;
      while (end <= kScreenColumns && ((screen.At(end, line).attr >> 4) & 0x07) == background) ++end;
      if (background != 0) {
        out += "<rect x=\"" + std::to_string((column - 1) * kCellWidthPx) + "\" y=\"" + std::to_string(y) +
               "\" width=\"" + std::to_string((end - column) * kCellWidthPx) + "\" height=\"" +
               std::to_string(kCellHeightPx) + "\" fill=\"" + Hex(kPcPalette[background]) + "\"/>\n";
      }
      column = end;
    }
    for (int column = 1; column <= kScreenColumns;) {
      int foreground = screen.At(column, line).attr & 0x0F;
      int end = column;
      std::string text;
      bool visible = false;
      while (end <= kScreenColumns && (screen.At(end, line).attr & 0x0F) == foreground) {
        uint8_t ch = screen.At(end, line).ch;
        text += XmlGlyph(ch);
        visible = visible || (ch != ' ' && ch != 0x00 && ch != 0xFF);
        ++end;
      }
      if (visible) {
        out += "<text x=\"" + std::to_string((column - 1) * kCellWidthPx) + "\" y=\"" +
               std::to_string(y + kCellHeightPx - 5) + "\" fill=\"" + Hex(kPcPalette[foreground]) + "\" textLength=\"" +
               std::to_string((end - column) * kCellWidthPx) +
               "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">" + text + "</text>\n";
      }
      column = end;
    }
  }
  const Cell& under = screen.At(screen.cursorColumn, screen.cursorLine);
  out += "<rect x=\"" + std::to_string((screen.cursorColumn - 1) * kCellWidthPx) + "\" y=\"" +
         std::to_string(screen.cursorLine * kCellHeightPx - 3) + "\" width=\"" + std::to_string(kCellWidthPx) +
         "\" height=\"2\" fill=\"" + Hex(kPcPalette[under.attr & 0x0F]) + "\"/>\n";
  out += "</svg>\n";
  return out;
}

struct Picture {
  const char* file;
  std::vector<Key> keys;  // typed before the picture is taken
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_screens GYM_DIR OUT_DIR\n");
    return 2;
  }
  const std::string gymDir = argv[1];
  const std::string outDir = argv[2];
  const Key f1 = Key::Extended(kScanF1);
  const std::vector<Picture> pictures = {
      {"main_menu.svg", {}},
      {"config_editor.svg", {Key::Char('C')}},
      {"player_editor.svg", {Key::Char('E')}},
      {"help_main_menu.svg", {f1}},
  };
  for (const Picture& picture : pictures) {
    PictureTerminal terminal(picture.keys);
    FileServices files(gymDir);
    std::string report;
    int code = RunTorval(terminal, files, &report);
    if (code != kBreakExitCode) {
      std::fprintf(stderr, "draw_screens: TORVAL ended with %d before %s could be drawn: %s\n", code, picture.file,
                   report.c_str());
      return 1;
    }
    std::string path = outDir + "/" + picture.file;
    std::ofstream out(path, std::ios::binary);
    out << Svg(terminal.picture());
    if (!out.flush()) {
      std::fprintf(stderr, "draw_screens: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
