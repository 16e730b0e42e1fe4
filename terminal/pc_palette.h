// The 16 PC text colours as red, green, blue, in attribute order (0 black,
// 1 blue, ... 6 brown, 7 light grey, 8 dark grey, ... 15 white). Every
// backend that has to turn an attribute into a colour, and every test that
// turns a shown colour back into an attribute, reads this one table.
#pragma once

namespace gym {

struct PcRgb {
  int r, g, b;
};

constexpr PcRgb kPcPalette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The ANSI colour number of each of the eight dark PC colours, and back: the
// PC counts blue as 1, ANSI counts red as 1. The map is its own inverse.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace gym
