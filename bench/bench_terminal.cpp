// Measures the real TORVAL binary through a pseudo-terminal, each figure
// against its floor in the same run, in a module directory with a default
// TORVAL.DAT, a PLAYER.GYM of 32,767 members and a LORD PLAYER.DAT:
//
// 1. Start-up: from the fork that starts the program to the read that puts
//    the main menu's last row (and its selection mark) on the emulated
//    screen, against minimal_curses, which draws the same picture, measured
//    the same way; and the peak memory of both (wait4's ru_maxrss; the
//    VmHWM seen while the program waits for its key is shown beside it).
// 2. Output for the keys of one change in the configuration editor (C, then
//    B, 5, Enter): the bytes each key makes the program write, against the
//    least bytes that the changed cells need (least_bytes.h) and against a
//    full repaint; and the bytes of a real full repaint by the backend,
//    forced by a change of the window size.
// 3. A page step (]) in the player editor that saves a changed member, from
//    the write of the key to the last byte of the new frame, against one
//    durable small change of PLAYER.GYM in place (a 26-byte journal created
//    and flushed, the member's 26 bytes written and flushed, the journal
//    deleted).
//
//   bench_terminal [ROUNDS [TERM [TORVAL]]]
//
// TORVAL names another build of the program to measure, for comparisons.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "copy_floor.h"
#include "datafiles/config_file.h"
#include "least_bytes.h"
#include "pty_probe.h"
#include "records/records.h"
#include "temp_dir.h"

using namespace gym;

namespace {

constexpr int kMembers = 32767;
constexpr int kTimeoutMs = 10000;
constexpr int kQuietMs = 120;

std::string gTorval = TORVAL_PATH;  // the program measured

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A module directory as a board has it.
void MakeModuleDirectory(const TempDir& dir) {
  WriteBytes(dir / "PLAYER.GYM", MemberFile<GymMember>(kMembers));
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("lord\\");
  WriteBytes(dir / "TORVAL.DAT", RecordBytes(config));
  MakeDir(dir / "lord");
  WriteBytes(dir / "lord/PLAYER.DAT", PlayerFile(100));
}

void Fail(const std::string& what, const PtyProbe& probe) {
  std::fprintf(stderr, "bench_terminal: %s; the screen:\n", what.c_str());
  for (int line = 1; line <= 25; ++line) std::fprintf(stderr, "|%s\n", probe.LineText(line).c_str());
  std::exit(1);
}

// The main menu is complete: its last row and the selection mark on the first.
bool MenuShown(const PtyProbe& p) {
  return p.LineText(11) == "      (Q)uit" && p.LineText(7) == "    \xE2\x88\x9A (E)dit Players";
}

struct StartRun {
  double ms;
  long maxRssKb;
  long hwmKb;
};

StartRun StartOnce(const std::string& program, const TempDir& dir, const std::string& term, const char* quitKey) {
  PtyProbe p(program, dir.path(), term);
  long long at = p.WaitFor([&] { return MenuShown(p); }, kTimeoutMs);
  if (at < 0) Fail(program + ": no main menu", p);
  StartRun run{(at - p.startNs()) / 1e6, 0, 0};
  p.Settle(20, kTimeoutMs);
  run.hwmKb = p.PeakResidentKb();
  p.Send(quitKey);
  rusage usage{};
  if (!p.Wait(kTimeoutMs, usage)) Fail(program + ": did not end", p);
  run.maxRssKb = usage.ru_maxrss;
  return run;
}

void MeasureStartUp(int rounds, const TempDir& dir, const std::string& term) {
  std::vector<StartRun> torval, minimal;
  StartOnce(gTorval, dir, term, "Q");  // warm the caches for both
  StartOnce(MINIMAL_CURSES_PATH, dir, term, "q");
  for (int i = 0; i < rounds; ++i) {
    // Alternating, so that neither gets the quieter moments.
    if (i % 2 == 0) {
      torval.push_back(StartOnce(gTorval, dir, term, "Q"));
      minimal.push_back(StartOnce(MINIMAL_CURSES_PATH, dir, term, "q"));
    } else {
      minimal.push_back(StartOnce(MINIMAL_CURSES_PATH, dir, term, "q"));
      torval.push_back(StartOnce(gTorval, dir, term, "Q"));
    }
  }
  auto ms = [](const std::vector<StartRun>& v) {
    std::vector<double> x;
    for (const StartRun& r : v) x.push_back(r.ms);
    return Median(x);
  };
  auto rss = [](const std::vector<StartRun>& v) {
    std::vector<long> x;
    for (const StartRun& r : v) x.push_back(r.maxRssKb);
    return Median(x);
  };
  auto hwm = [](const std::vector<StartRun>& v) {
    std::vector<long> x;
    for (const StartRun& r : v) x.push_back(r.hwmKb);
    return Median(x);
  };
  double t = ms(torval), f = ms(minimal);
  long m = rss(torval), fm = rss(minimal);
  std::printf("\nStart-up to the first main-menu frame, TERM=%s, %d rounds (medians):\n\n", term.c_str(), rounds);
  std::printf("| program | to the first frame | peak memory (ru_maxrss) | VmHWM at the menu |\n|---|---|---|---|\n");
  std::printf("| TORVAL | %.2f ms | %ld KiB | %ld KiB |\n", t, m, hwm(torval));
  std::printf("| minimal_curses | %.2f ms | %ld KiB | %ld KiB |\n\n", f, fm, hwm(minimal));
  std::printf("| measure | ratio | goal | |\n|---|---|---|---|\n");
  std::printf("| start-up time | %.2fx | 1.5x | %s |\n", t / f, t / f <= 1.5 ? "met" : "missed");
  double r = static_cast<double>(m) / static_cast<double>(fm);
  std::printf("| peak memory | %.2fx | 1.2x | %s |\n", r, r <= 1.2 ? "met" : "missed");
}

struct KeyBytes {
  std::string name;
  std::size_t sent;
  std::size_t least;
  std::size_t full;
};

KeyBytes Press(PtyProbe& p, const std::string& name, const std::string& key) {
  Snapshot before = p.Take();
  std::size_t start = p.bytesOut();
  p.Send(key);
  if (!p.Settle(kQuietMs, kTimeoutMs)) Fail("no rest after " + name, p);
  Snapshot after = p.Take();
  if (std::getenv("BENCH_SHOW_BYTES") != nullptr) {
    // The bytes as C escapes, to see what the backend sends.
    std::string shown;
    for (std::size_t i = start; i < p.output().size(); ++i) {
      unsigned char c = static_cast<unsigned char>(p.output()[i]);
      char hex[8];
      if (c == 0x1B) {
        shown += "\\e";
      } else if (c < 0x20 || c >= 0x7F) {
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        shown += hex;
      } else {
        shown += static_cast<char>(c);
      }
    }
    std::fprintf(stderr, "%s: %s\n", name.c_str(), shown.c_str());
  }
  return {name, p.bytesOut() - start, LeastBytes(before, after), FullRepaintBytes(before, after)};
}

void MeasureEditorOutput(int rounds, const TempDir& dir, const std::string& term) {
  std::vector<std::vector<KeyBytes>> all;
  std::vector<std::size_t> repaints;
  for (int i = 0; i < std::max(1, rounds / 5); ++i) {
    PtyProbe p(gTorval, dir.path(), term);
    if (p.WaitFor([&] { return MenuShown(p); }, kTimeoutMs) < 0) Fail("no main menu", p);
    p.Settle(kQuietMs, kTimeoutMs);
    std::vector<KeyBytes> keys;
    keys.push_back(Press(p, "C (menu to the editor)", "C"));
    // The title begins the line; the help hint stands at its right end.
    if (p.LineText(1).rfind("Configuration ", 0) != 0) Fail("no configuration editor", p);
    keys.push_back(Press(p, "B (the prompt)", "B"));
    keys.push_back(Press(p, "5 (its echo)", "5"));
    keys.push_back(Press(p, "Enter (the change)", "\r"));
    if (p.LineText(4).find(": $5") == std::string::npos) Fail("the value did not change", p);
    all.push_back(keys);

    // A real full repaint: a new window size makes the backend draw anew.
    std::size_t start = p.bytesOut();
    p.Resize(26, 80);
    if (!p.Settle(kQuietMs, kTimeoutMs)) Fail("no rest after the resize", p);
    repaints.push_back(p.bytesOut() - start);
    p.Send("QQ");
    rusage usage{};
    p.Wait(kTimeoutMs, usage);
    // Put the value back for the next round.
    MakeModuleDirectory(dir);
  }
  std::printf("\nOutput for one change in the configuration editor, TERM=%s (bytes written to the terminal):\n\n",
              term.c_str());
  std::printf(
      "| key | sent | least (model) | sent / least | full repaint, every cell (model) | sent / full |\n"
      "|---|---|---|---|---|---|\n");
  std::size_t sent = 0, least = 0, full = 0;
  KeyBytes enter{};
  for (std::size_t k = 0; k < all[0].size(); ++k) {
    std::vector<std::size_t> s, l, f;
    for (const auto& round : all) {
      s.push_back(round[k].sent);
      l.push_back(round[k].least);
      f.push_back(round[k].full);
    }
    KeyBytes m{all[0][k].name, Median(s), Median(l), Median(f)};
    enter = m;  // the last key, Enter, completes the change
    std::printf("| %s | %zu | %zu | %.2fx | %zu | %.2fx |\n", m.name.c_str(), m.sent, m.least,
                static_cast<double>(m.sent) / static_cast<double>(m.least), m.full,
                static_cast<double>(m.sent) / static_cast<double>(m.full));
    if (k > 0) {
      sent += m.sent;
      least += m.least;
      full += m.full;
    }
  }
  std::printf("| B, 5, Enter together | %zu | %zu | %.2fx | %zu | %.2fx |\n", sent, least,
              static_cast<double>(sent) / static_cast<double>(least), full,
              static_cast<double>(sent) / static_cast<double>(full));
  std::size_t repaint = Median(repaints);
  std::printf("\nThe backend's own full repaint of the editor screen (forced by a new window size): %zu bytes.\n",
              repaint);
  double r = static_cast<double>(enter.sent) / static_cast<double>(enter.least);
  std::printf("\n| measure | ratio | goal | |\n|---|---|---|---|\n");
  std::printf("| Enter that completes the change, against the least bytes | %.2fx | 2.0x | %s |\n", r,
              r <= 2.0 ? "met" : "missed");
  std::printf("| Enter that completes the change, against the backend's full repaint | %.3fx | | |\n",
              static_cast<double>(enter.sent) / static_cast<double>(repaint));
}

void MeasurePageStep(int rounds, const TempDir& dir, const std::string& term) {
  PtyProbe p(gTorval, dir.path(), term);
  if (p.WaitFor([&] { return MenuShown(p); }, kTimeoutMs) < 0) Fail("no main menu", p);
  p.Send("E");
  if (!p.Settle(kQuietMs, kTimeoutMs)) Fail("no player editor", p);
  std::vector<double> step, floor;
  for (int i = 0; i < rounds; ++i) {
    // 8 toggles a flag of the member shown, so that ] has a change to save.
    p.Send("8");
    if (!p.Settle(kQuietMs, kTimeoutMs)) Fail("no rest after 8", p);
    long long sentAt = NowNs();
    p.Send("]");
    if (!p.Settle(kQuietMs, kTimeoutMs)) Fail("no rest after ]", p);
    step.push_back((p.lastOutputNs() - sentAt) / 1e6);
    std::string shown = p.LineText(2);
    if (shown.find("Account Number: " + std::to_string(i + 2)) == std::string::npos) Fail("] did not page", p);
    // The floor writes the saved member's bytes back as they are, so that
    // the program's file stays as the program left it.
    uint64_t offset = static_cast<uint64_t>(i + 1) * GymMember::kSize;
    std::vector<uint8_t> saved = ReadBytes(dir / "PLAYER.GYM");
    if (saved.size() < offset + GymMember::kSize) Fail("PLAYER.GYM became shorter", p);
    std::vector<uint8_t> record(saved.begin() + static_cast<std::ptrdiff_t>(offset),
                                saved.begin() + static_cast<std::ptrdiff_t>(offset + GymMember::kSize));
    long long start = NowNs();
    SmallChangeFloor(dir / "PLAYER.GYM", dir / "FLOOR.JNL", dir.path(), offset, record, false);
    floor.push_back((NowNs() - start) / 1e6);
  }
  p.Send("QQ");
  rusage usage{};
  p.Wait(kTimeoutMs, usage);
  double s = Median(step), f = Median(floor);
  std::printf("\nA page step through the program, TERM=%s, %d rounds (medians):\n\n", term.c_str(), rounds);
  std::printf("| operation | time | floor | ratio | goal | |\n|---|---|---|---|---|---|\n");
  std::printf("| ] in the player editor, key to the last byte of its frame | %.2f ms | %.2f ms | %.2fx | 1.5x | %s |\n",
              s, f, s / f, s / f <= 1.5 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  std::string term = argc > 2 ? argv[2] : "xterm-256color";
  if (argc > 3) gTorval = argv[3];
  TempDir dir;
  MakeModuleDirectory(dir);
  MeasureStartUp(rounds, dir, term);
  MeasureEditorOutput(rounds, dir, term);
  MeasurePageStep(rounds, dir, term);
  return 0;
}
