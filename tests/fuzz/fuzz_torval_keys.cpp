// Drives the whole of TORVAL with a random key stream against the scripted
// terminal, in a temporary module directory with a small LORD directory.
// When the keys run out the run is broken off, so every input ends; the
// program must end with a known exit code and leave whole data files, and
// LORD's PLAYER.DAT as it was.
// Typed directories can name any place on the host ("/", "..\..\"), so
// every file operation outside the temporary directory is refused as if
// access were denied: the fuzzer never writes anywhere else.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board.h"
#include "fault_host.h"
#include "program_run.h"
#include "records/records.h"
#include "temp_dir.h"

using namespace gym;

namespace {

constexpr size_t kMaxKeys = 400;

// Lets an operation run only on a path inside root.
class Confine : public FaultInjector {
 public:
  explicit Confine(const std::string& root) : root_(std::filesystem::path(root).lexically_normal().string() + "/") {}
  int BeforeOperation(FileOp, const std::string& hostPath) override {
    std::string path = std::filesystem::path(hostPath).lexically_normal().string() + "/";
    return path.compare(0, root_.size(), root_) == 0 ? 0 : kErrorAccessDenied;
  }

 private:
  std::string root_;
};

// The scenario tests' board, with what makes a run go further: the LORD
// directory named by its absolute path, a member tied to no LORD account
// (-1), a player name holding colour codes and an escape, and a module list
// that does not list this module yet.
void LayOut(const TempDir& dir) {
  LayOutBoard(dir.path());
  GymConfig config = BoardConfig();
  config.lordDir.Assign(dir.path() + "/lord/");
  WriteBytes(dir / "gym/TORVAL.DAT", RecordBytes(config));
  std::vector<uint8_t> members;
  for (int i = 0; i < 4; ++i) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(i - 1);
    m.trainingPoints = i * 100;
    AppendRecord(members, m);
  }
  WriteBytes(dir / "gym/PLAYER.GYM", members);
  LordPlayerRecord p;
  p.playerName.Assign("`2Someone\x1b[31m");
  WriteBytes(dir / "lord/PLAYER.DAT", RecordBytes(p));
  WriteText(dir / "lord/3RDPARTY.DAT", "C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther Quest\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxKeys) size = kMaxKeys;
  TempDir dir;
  LayOut(dir);
  Confine confine(dir.path());
  std::vector<uint8_t> players = ReadBytes(dir / "lord/PLAYER.DAT");
  RunOptions options;
  options.host = &confine;
  options.breakWhenExhausted = true;  // so every input ends
  ProgramRun run =
      RunProgram(Program::kTorval, dir / "gym", std::string(reinterpret_cast<const char*>(data), size), options);
  if (run.code != 0 && run.code != 255 && run.report.empty()) std::abort();
  if (ReadBytes(dir / "gym/TORVAL.DAT").size() != GymConfig::kSize) std::abort();
  if (ReadBytes(dir / "gym/PLAYER.GYM").size() % GymMember::kSize != 0) std::abort();
  if (ReadBytes(dir / "lord/PLAYER.DAT") != players) std::abort();  // LORD's own file is only read
  return 0;
}
