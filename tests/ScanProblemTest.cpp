// SPDX-License-Identifier: GPL-3.0-or-later
// A volume scan whose walk fails part-way keeps what it found, and the run says why it is not
// all: the outcome is incomplete, with the reason, and the log has it. Never plain success.

#include <stdexcept>

#include "app/Recovery.h"
#include "app/ScanRun.h"
#include "fs/FileSystemTable.h"
#include "fs/VolumeScan.h"
#include "pages/VolumeTypes.h"
#include "tests/FatFixtures.h"
#include "tests/NtfsFixtures.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

// A page that fails on the first progress it is sent, as a walk's own failure would end it.
class CFailingPage : public CRecordingSink {
 public:
  void Send(const CWorkerMessage& message) override {
    if (std::holds_alternative<SScanProgress>(message)) throw std::runtime_error("no room left");
    CRecordingSink::Send(message);
  }
};

TEST(ScanProblem, AWalkThatFailsEndsTheScanIncompleteAndSaysWhy) {
  REQUIRE_FAT_FIXTURES();
  REQUIRE_NTFS_FIXTURES();
  // Each walk that reports progress: FAT's search of the whole volume, and both of NTFS's.
  const std::pair<fs::path, ERecoveryMode> cases[] = {
      {FatFixtureDir() / "fat32.img", ERecoveryMode::Formatted},
      {NtfsFixtureDir() / "ntfs512.img", ERecoveryMode::Deleted},
      {NtfsFixtureDir() / "ntfs512.img", ERecoveryMode::Formatted},
  };
  for (const auto& [volume, mode] : cases) {
    CLogCapture log;
    CRecovery recovery(log.Log);
    recovery.Mode = mode;
    recovery.SourceName = volume.string();
    recovery.Reader = MakeReader(VolumeFileSystemName(volume));
    ASSERT_TRUE(recovery.Reader) << volume;
    ASSERT_EQ(recovery.Reader->OpenVolume(volume), 1);
    ASSERT_EQ(recovery.Reader->ReadBootSector(), 1);
    ChooseVolumeTypes(*recovery.Reader, {"JPG, JPEG"}, log.Log);
    CReaderScan scan(*recovery.Reader);
    CFailingPage page;
    CScriptedPrompter prompter;
    CScanRun run(recovery, page, prompter, &scan);
    RunToEnd(run, page);
    const SRunOutcome outcome = run.Outcome();
    EXPECT_EQ(outcome.Kind, EOutcome::Incomplete) << volume << " " << static_cast<int>(mode);
    EXPECT_NE(OutcomeLine("Scanning process", outcome).find("no room left"), std::string::npos)
        << OutcomeLine("Scanning process", outcome);
    EXPECT_NE(log.Text().find("no room left"), std::string::npos) << log.Text();
    EXPECT_TRUE(prompter.Saw("Error|Scanning process incomplete"));  // the wizard's end text
  }
}

}  // namespace
}  // namespace ornavel::test
