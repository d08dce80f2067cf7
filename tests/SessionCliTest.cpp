// SPDX-License-Identifier: GPL-3.0-or-later
// The session and image commands end to end: a scan saved as a session is saved again from the
// reopened source without scanning; an image of a volume scans like the volume.

#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

// The files of the one save folder under out, with their bytes.
std::map<fs::path, std::vector<uint8_t>> SavedContent(const fs::path& out) {
  // Keyed by the path inside the save folder, so one == compares two runs by names, number of
  // files and bytes. Two save folders under out would fall together here, which is why each saving
  // command in a test gets an output folder of its own.
  std::map<fs::path, std::vector<uint8_t>> content;
  for (const fs::path& file : SavedFiles(out)) {
    // The first component carries the time of the save and would make two runs differ even when
    // they saved the same files.
    const fs::path inSave = fs::relative(file, *file.begin());  // below "Ornavel HH.MM.SS"
    content[inSave] = ReadFile(out / file);
  }
  return content;
}

// The commands of a test share nothing but the files in Dir: what one leaves there (session,
// image, log) is what the next one works on.
class SessionCli : public ::testing::Test {
 protected:
  // Commands of one test log to the same file unless told otherwise. A test that claims something
  // is absent from the log of one command has to give that command its own log name.
  SCommandResult Run(const std::string& arguments, const std::string& log = "log.txt") {
    return RunCli(arguments + " --log " + Quoted(Dir.Path / log));
  }
  CTempDir Dir;
};

TEST_F(SessionCli, ACarvedScanSavedAsASessionSavesTheSameBytesWithoutRescanning) {
  const fs::path image = SourceDir() / "samples" / "sample.img";
  auto scan = Run("recover --source " + Quoted(image) + " --types photo --output " +
                  Quoted(Dir.Path / "scanned") + " --save-session " + Quoted(Dir.Path / "card"));
  ASSERT_EQ(scan.Status, 0) << scan.Output;
  // The command was given "card" with no extension, yet the session is expected at card.srs.
  const fs::path session = Dir.Path / "card.srs";
  EXPECT_NE(scan.Output.find("Session saved to " + session.string()), std::string::npos)
      << scan.Output;

  const auto shown = Run("session show " + Quoted(session));
  ASSERT_EQ(shown.Status, 0) << shown.Output;
  EXPECT_NE(shown.Output.find("Session of a --mode advanced scan of " + image.string()),
            std::string::npos)
      << shown.Output;
  // The spaces are matched too, so a change to the column widths of the listing fails here.
  EXPECT_NE(shown.Output.find("file#1.JPG           sector 16 "), std::string::npos);

  // A log of its own: the scan above wrote to log.txt, and its lines would spoil the check below
  // that this command did not scan.
  const auto again =
      Run("session recover " + Quoted(session) + " --output " + Quoted(Dir.Path / "from-session"),
          "session-log.txt");
  ASSERT_EQ(again.Status, 0) << again.Output;
  const auto saved = SavedContent(Dir.Path / "from-session");
  // Two empty maps are equal as well, so the comparison proves something only once files are known
  // to be there.
  EXPECT_FALSE(saved.empty());
  EXPECT_EQ(saved, SavedContent(Dir.Path / "scanned"));
  const std::string log = ReadFileText(Dir.Path / "session-log.txt");
  EXPECT_EQ(log.find("File Processing Page"), std::string::npos);  // no scan
  EXPECT_NE(log.find("DRIVE " + image.string() + " is opened successfully.\n" +
                     "Open Recovery Session File Path: ''" + session.string() +
                     "'' is opened successfully.\n"),
            std::string::npos)
      << log;
}

TEST_F(SessionCli, ASessionReopenedOnACutSourceSaysWhatIsIncompleteAndFails) {
  const fs::path image = Dir.Path / "card.img";
  fs::copy_file(SourceDir() / "samples" / "sample.img", image);
  const fs::path session = Dir.Path / "card.srs";
  const auto scan =
      Run("recover --source " + Quoted(image) + " --list --save-session " + Quoted(session));
  ASSERT_EQ(scan.Status, 0) << scan.Output;
  // Items in the first half can still be read and those past the cut cannot, so one run has to
  // show both outcomes.
  fs::resize_file(image, fs::file_size(image) / 2);  // the card was copied again, cut short
  const fs::path out = Dir.Path / "out";
  // Its size tells it from the card the session was saved from: only forced does it go on.
  const auto again =
      Run("session recover " + Quoted(session) + " --output " + Quoted(out) + " --force-source");
  EXPECT_EQ(again.Status, 3) << again.Output;  // incomplete: some items not saved whole
  const auto files = SavedFiles(out);
  EXPECT_FALSE(files.empty());
  // The count is of files written, and what is not whole is listed with why.
  EXPECT_NE(again.Output.find("Saved " + std::to_string(files.size()) + " files to "),
            std::string::npos)
      << again.Output;
  EXPECT_NE(again.Output.find("Not saved whole ("), std::string::npos) << again.Output;
  EXPECT_NE(again.Output.find(": not saved, none of its bytes could be read"), std::string::npos)
      << again.Output;
  // Both commands of this test log here, but the line looked for is about saving, and the first
  // command only listed.
  const std::string log = ReadFileText(Dir.Path / "log.txt");
  EXPECT_NE(
      log.find(" is not saved: none of its bytes could be read (the source ends before it)\n"),
      std::string::npos);
}

TEST_F(SessionCli, AFatScanSavedAsASessionSavesTheSameFiles) {
  REQUIRE_FAT_FIXTURES();
  const fs::path volume = Dir.Path / "card.img";
  fs::copy_file(FatFixtureDir() / "fat32.img", volume);
  const fs::path session = Dir.Path / "card.srs";
  auto scan = Run("recover --mode deleted --source " + Quoted(volume) + " --types jpg --output " +
                  Quoted(Dir.Path / "scanned") + " --save-session " + Quoted(session));
  ASSERT_EQ(scan.Status, 0) << scan.Output;
  const auto again =
      Run("session recover " + Quoted(session) + " --output " + Quoted(Dir.Path / "from-session"));
  ASSERT_EQ(again.Status, 0) << again.Output;
  const auto saved = SavedContent(Dir.Path / "from-session");
  // The count is pinned because a scan and a session that both lost the same file would still
  // compare equal.
  EXPECT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved, SavedContent(Dir.Path / "scanned"));

  // Once the card is gone the session is not shown for saving.
  fs::remove(volume);
  // The same session file worked a moment ago, so the missing source is the only reason left for
  // the refusal.
  const auto gone =
      Run("session recover " + Quoted(session) + " --output " + Quoted(Dir.Path / "gone"));
  EXPECT_NE(gone.Status, 0);
  EXPECT_NE(gone.Output.find("Error: Drive not connected, please reconnect the same drive."),
            std::string::npos)
      << gone.Output;
  EXPECT_TRUE(SavedFiles(Dir.Path / "gone").empty());
}

TEST_F(SessionCli, BadSessionFilesGetTheirMessages) {
  // Eight bytes, as long as a session header, so it is the wrong magic and not the length that
  // gets this file refused.
  WriteFile(Dir.Path / "zip.srs", {'P', 'K', 3, 4, 1, 2, 3, 4});
  // A good header (magic, mode digit, drive letter) followed by five bytes, too few for a record,
  // whose fixed part alone takes 58.
  WriteFile(Dir.Path / "cut.srs", {'O', 'V', 'L', '2', '0', 0, 'E', 0, 1, 2, 3, 4, 5});
  // scan.txt is never created: its name is enough for the refusal. The recover case uses the
  // damaged cut.srs but expects the complaint about --output, so the options are checked before
  // the session is judged.
  struct {
    std::string Arguments;
    std::string Says;
  } const cases[] = {
      {"session show " + Quoted(Dir.Path / "scan.txt"),
       "Information: Invalid Saved Recovery Session(.srs) File"},
      {"session show " + Quoted(Dir.Path / "zip.srs"), "Information: Invalid save scan file"},
      {"session show " + Quoted(Dir.Path / "cut.srs"),
       "Error: Failed to Open Recovery Session(.srs)"},
      {"session recover " + Quoted(Dir.Path / "cut.srs"), "--output DIR is required"},
      {"session list x.srs", "unknown session action"},
  };
  for (const auto& c : cases) {
    const auto result = Run(c.Arguments);
    EXPECT_NE(result.Status, 0) << c.Arguments;
    EXPECT_NE(result.Output.find(c.Says), std::string::npos) << c.Arguments << "\n"
                                                             << result.Output;
  }
}

TEST_F(SessionCli, AnImageOfAVolumeDiffersOnlyInItsHeaderAndScansAlike) {
  REQUIRE_FAT_FIXTURES();
  const fs::path volume = FatFixtureDir() / "fat32.img";
  const fs::path image = Dir.Path / "copy.img";
  const auto copied = Run("image create " + Quoted(volume) + " " + Quoted(image));
  ASSERT_EQ(copied.Status, 0) << copied.Output;
  EXPECT_NE(copied.Output.find("Information: Disk image created successfully."), std::string::npos);
  const auto original = ReadFile(volume);
  const auto bytes = ReadFile(image);
  ASSERT_EQ(bytes.size(), original.size());
  // Bytes 435 to 443 are carried over with the rest and so are not compared with anything; the
  // count and the sector size around them are checked on their own below.
  auto withHeader = original;  // the original with the copy's bytes 432 to 445
  std::copy(bytes.begin() + 432, bytes.begin() + 446, withHeader.begin() + 432);
  EXPECT_TRUE(bytes == withHeader);
  const uint64_t sectors = original.size() / 512;
  // The sector count is three bytes, lowest first: 81920 sectors (0x014000) would read 00 40 01.
  // The comparison holds for sources below 2^24 sectors, which is 8 GiB. The sector size after it
  // is two bytes, 00 02 for 512.
  EXPECT_EQ(bytes[432] | bytes[433] << 8 | bytes[434] << 16, static_cast<int>(sectors));
  EXPECT_EQ(bytes[444] | bytes[445] << 8, 512);

  // The output names its source, so the path is replaced by a fixed word before two listings are
  // compared. The search starts over after each replacement and ends because "SOURCE" does not
  // contain the path.
  const auto listing = [this](const fs::path& source) {
    auto result = Run("recover --mode deleted --types jpg --list --source " + Quoted(source));
    EXPECT_EQ(result.Status, 0) << result.Output;
    std::string text = result.Output;
    for (size_t at; (at = text.find(source.string())) != std::string::npos;)
      text.replace(at, source.string().size(), "SOURCE");
    return text;
  };
  EXPECT_EQ(listing(image), listing(volume));

  // An existing file is replaced only when the user agrees; the source never is.
  WriteFile(image, {1, 2, 3});
  // Without --yes nobody agrees to the replacement, so the three bytes written above must still be
  // there afterwards.
  const auto kept = Run("image create " + Quoted(volume) + " " + Quoted(image));
  EXPECT_NE(kept.Status, 0);
  EXPECT_NE(kept.Output.find("already exists"), std::string::npos) << kept.Output;
  EXPECT_EQ(ReadFile(image), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Run("image create " + Quoted(volume) + " " + Quoted(image) + " --yes").Status, 0);
  EXPECT_EQ(fs::file_size(image), original.size());
  // Here --yes is given and still does not help. The size is checked because an output emptied on
  // opening would have destroyed the source before a byte was read.
  const auto onItself = Run("image create " + Quoted(image) + " " + Quoted(image) + " --yes");
  EXPECT_NE(onItself.Output.find("is the source being read"), std::string::npos) << onItself.Output;
  EXPECT_EQ(fs::file_size(image), original.size());
}

}  // namespace
}  // namespace ornavel::test
