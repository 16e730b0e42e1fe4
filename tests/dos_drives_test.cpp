// A board whose game runs in a DOS emulator: the data files keep DOS names
// (C:\DOORS\LORD\), TORVAL_DRIVES maps the drive onto a host directory, and
// LORD's files there have lower-case names.
#include <gtest/gtest.h>

#include "board.h"
#include "datafiles/config_file.h"
#include "program_run.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

namespace gym {

namespace {

// A DOS drive C: unpacked on the host in lower case: the module in
// doors/gym (its own files in upper case, as TORVAL writes them) and LORD in
// doors/lord with lower-case file names.
struct DosBoard {
  TempDir dir;
  DosBoard() {
    MakeDir(dir / "c/doors/gym");
    MakeDir(dir / "c/doors/lord");
    GymConfig config;
    SetDefaultConfig(config);  // lordDir C:\DOORS\LORD\ .
    WriteBytes(dir / "c/doors/gym/TORVAL.DAT", RecordBytes(config));
    std::vector<uint8_t> members(GymMember::kSize, 0);  // record 0
    GymMember m;
    m.lordAccount = 1;
    AppendRecord(members, m);
    WriteBytes(dir / "c/doors/gym/PLAYER.GYM", members);
    WriteBytes(dir / "c/doors/lord/player.dat",
               RecordsBytes(std::vector<LordPlayerRecord>{PlayerNamed("First"), PlayerNamed("Second")}));
    WriteText(dir / "c/doors/lord/3rdparty.dat", "C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther\r\n");
    WriteText(dir / "c/doors/lord/lognow.txt", "news\r\n");
  }

  int Run(const std::string& keys, std::vector<Screen>* frames = nullptr) {
    RunOptions options;
    options.drives = ParseDriveMap("C=" + dir.path() + "/c");
    ProgramRun run = RunProgram(Program::kTorval, dir / "c/doors/gym", keys, options);
    EXPECT_TRUE(run.report.empty()) << run.report;
    if (frames != nullptr) *frames = run.frames;
    return run.code;
  }
};

TEST(DosDrives, InstallWritesDosNamesIntoTheLowerCaseList) {
  DosBoard board;
  ASSERT_EQ(board.Run("IYYC:\\DOORS\\GYM\rQ"), 0);
  EXPECT_EQ(ReadBytes(board.dir / "c/doors/lord/3rdparty.dat"),
            Bytes("C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther\r\n"
                  "C:\\DOORS\\GYM\\GYM.EXE * C:\\DOORS\\GYM\\\r\n`1T`9h`%r`9a`1g`2's Gymnasium\r\n"));
#ifndef _WIN32  // on Windows both spellings name the one file
  EXPECT_FALSE(PathExists(board.dir / "c/doors/lord/3RDPARTY.DAT")) << "the existing file is used";
#endif
  EXPECT_NE(ReadBytes(board.dir / "c/doors/lord/lognow.txt").size(), 6u) << "the news went into lognow.txt";
#ifndef _WIN32
  EXPECT_FALSE(PathExists(board.dir / "c/doors/lord/LOGNOW.TXT"));
#endif
  GymConfig config;
  FileServices files(board.dir / "c/doors/gym");
  LoadConfig(files, config);
  EXPECT_EQ(config.lordDir.Text(), "C:\\DOORS\\LORD\\") << "the stored text stays as typed";
}

TEST(DosDrives, PlayerEditorFindsLowerCasePlayerDatThroughTheMapping) {
  DosBoard board;
  std::vector<Screen> frames;
  ASSERT_EQ(board.Run("EQQ", &frames), 0);
  bool shown = false;
  for (const Screen& s : frames) {
    if (LineText(s, 5).find("User name in LORD           : Second") != std::string::npos) shown = true;
  }
  EXPECT_TRUE(shown) << "the member's LORD name is looked up in player.dat";
}

TEST(DosDrives, UnmappedDriveIsReportedWithTheDriveAndTheVariable) {
  DosBoard board;
  RunOptions options;
  options.drives = ParseDriveMap("C=" + board.dir.path() + "/c");
  ProgramRun run = RunProgram(Program::kTorval, board.dir / "c/doors/gym", "IYND:\\LORD\rC:\\DOORS\\GYM\r", options);
  EXPECT_EQ(run.code, kErrorInvalidDrive) << run.report;
  EXPECT_NE(run.report.find("drive D: is not mapped in TORVAL_DRIVES"), std::string::npos) << run.report;
  EXPECT_EQ(ReadBytes(board.dir / "c/doors/lord/3rdparty.dat"),
            Bytes("C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther\r\n"));
}

}  // namespace

}  // namespace gym
