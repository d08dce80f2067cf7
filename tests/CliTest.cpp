// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"
#include "tests/ZipInspect.h"

namespace ornavel::test {
namespace {

// Runs the ornavel-cli binary as a child process and judges it by its exit status, its merged
// stdout and stderr, its log file and the files it saves. A test builds a command line with quoted
// paths, hands it to the shell, mostly through RunCli, and compares the result with the sample
// image, its manifest, fixture volumes or a second run with other options. Outputs and logs go to
// a temporary folder, so the source images can be checked for being untouched. The tests on a
// mounted volume and on a small disk need root. Helpers here turn the manifest and the --list
// output into records that can be compared.
struct SPlanted {
  uint64_t Sector;
  uint64_t Size;
  std::string Name;
};

// Reads one record per line, skipping blank lines and lines that start with '#'. A manifest that
// cannot be opened gives an empty vector, not an error, so the caller has to check for that.
std::vector<SPlanted> SampleManifest() {
  std::vector<SPlanted> planted;
  std::ifstream in(SourceDir() / "samples" / "sample.manifest");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    SPlanted p;
    std::string hash;
    // The third column is read just to get past it to the name; the test compares bytes directly.
    // A name ends at its first space.
    fields >> p.Sector >> p.Size >> hash >> p.Name;
    planted.push_back(p);
  }
  return planted;
}

TEST(Cli, RecoversTheSampleImagesFilesByteForByteWithoutTouchingIt) {
  CTempDir dir;
  const fs::path image = SourceDir() / "samples" / "sample.img";
  // Contents and modification time are both taken before the run, since rewriting the same bytes
  // would show in the time alone.
  const auto before = ReadFile(image);
  const auto modified = fs::last_write_time(image);
  const auto result = RunCli("recover --mode advanced --source " + Quoted(image) + " --output " +
                             Quoted(dir.Path / "out") + " --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_EQ(ReadFile(image), before);
  EXPECT_EQ(fs::last_write_time(image), modified);

  // Recovered files are pooled by content, because carving gives them names of its own and the
  // planted names cannot be looked up in the output folder.
  std::vector<std::vector<uint8_t>> recovered;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path / "out"))
    if (entry.is_regular_file()) recovered.push_back(ReadFile(entry.path()));
  const auto planted = SampleManifest();
  // Without this check an unreadable manifest would let the loop below pass without comparing
  // anything.
  ASSERT_FALSE(planted.empty());
  // The expected bytes are cut from the image itself: an item at sector 16 starts at byte 16 * 512
  // = 8192 and runs for its exact Size, which need not be a multiple of 512.
  for (const SPlanted& p : planted) {
    std::vector<uint8_t> bytes(
        before.begin() + static_cast<std::ptrdiff_t>(p.Sector * 512),
        before.begin() + static_cast<std::ptrdiff_t>(p.Sector * 512 + p.Size));
    EXPECT_NE(std::find(recovered.begin(), recovered.end(), bytes), recovered.end())
        << p.Name << " at sector " << p.Sector;
  }

  auto logBytes = ReadFile(dir.Path / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  // Each fragment is searched from the start of the log, so this checks that it is present, not
  // the order of the pages. The spaces, tabs and line breaks are part of what must match.
  for (const char* line :
       {"                                    Ornavel\n", "Exhustive scan is selected\n\n",
        "is selected\n\n", "BMP \t\n file(s) is/are selected.\n",
        "72 file(s)  signature(s) is/are added.\n\n",
        "File Processing Page===", "Recover Data Page===", "Total File(s)      : [23]\n",
        "File Saving Page===", "Selected File(s)      : [23]\n", "Ornavel---End.\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Cli, ListsTheFoundTreeWithoutSaving) {
  CTempDir dir;
  const auto result = RunCli("recover --source " + Quoted(SourceDir() / "samples" / "sample.img") +
                             " --types photo --list --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  // Each item as it is found: the type folders' counts are not known until the scan ends.
  EXPECT_EQ(result.Output.find("JPG[8]/"), std::string::npos) << result.Output;
  // A missing file#8.JPG would give npos, the largest size_t, and satisfy this comparison; the
  // next check rules that out. A missing file#1.JPG fails here, as npos is less than nothing.
  EXPECT_LT(result.Output.find("file#1.JPG"), result.Output.find("file#8.JPG"));
  EXPECT_NE(result.Output.find("file#8.JPG"), std::string::npos);
  // The space after the number keeps "sector 160" or "sector 1600" from matching.
  EXPECT_NE(result.Output.find("sector 16 "), std::string::npos);
}

// One carved item of a --list: its start, size and completeness mark.
struct SListed {
  uint64_t Sector = 0;
  uint64_t Size = 0;
  // The last word read from the row, such as "complete" or "cut".
  std::string End;
  // Lets two whole listings be compared with EXPECT_EQ, which then demands the same items in the
  // same order.
  bool operator==(const SListed&) const = default;
};

std::vector<SListed> ListedItems(const std::string& output) {
  std::vector<SListed> items;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, sectorWord, offsetWord, bytesWord;
    SListed item;
    int offset = 0;
    // The first field that does not parse fails the stream and ends the chain, which is how folder
    // rows and messages fall out. The two fixed words are then compared, so that another line with
    // numbers in the same places is not taken for an item.
    if (fields >> name >> sectorWord >> item.Sector >> offsetWord >> offset >> item.Size >>
            bytesWord >> item.End &&
        sectorWord == "sector" && bytesWord == "bytes")
      items.push_back(item);
  }
  return items;
}

// Lists the sample once without filters, works out from that listing what each filter should keep,
// and expects both a filtered listing and a filtered save to agree with it.
TEST(Cli, MinSizeAndCompleteOnlyListAndSaveTheItemsThatQualify) {
  CTempDir dir;
  // The common start of the commands below; --list or --output and the filter options are
  // appended, so the runs differ in nothing else.
  const std::string recover = "recover --mode advanced --source " +
                              Quoted(SourceDir() / "samples" / "sample.img") + " --log " +
                              Quoted(dir.Path / "log.txt");
  const auto all = RunCli(recover + " --list");
  ASSERT_EQ(all.Status, 0) << all.Output;
  const auto everything = ListedItems(all.Output);
  ASSERT_FALSE(everything.empty()) << all.Output;
  // The sample holds whole files and the first 20,000 bytes of a JPEG at sector 661, which the
  // next file's start cuts.
  auto at = [](const std::vector<SListed>& items, uint64_t sector) {
    return std::find_if(items.begin(), items.end(),
                        [&](const SListed& i) { return i.Sector == sector; });
  };
  // The lookup returns end() when no item starts at the sector, so its presence is asserted before
  // the result is dereferenced.
  ASSERT_NE(at(everything, 16), everything.end());
  EXPECT_EQ(at(everything, 16)->End, "complete");
  ASSERT_NE(at(everything, 661), everything.end());
  EXPECT_EQ(at(everything, 661)->End, "cut");
  ASSERT_NE(at(everything, 490), everything.end());  // small.jpg, 802 bytes

  // Keeps restates the filter in Options as a predicate on a parsed row. The lambdas capture
  // nothing, so they convert to plain function pointers.
  struct {
    const char* Options;
    bool (*Keeps)(const SListed&);
  } const cases[] = {
      {" --min-size 5000", [](const SListed& i) { return i.Size >= 5000; }},
      {" --complete-only", [](const SListed& i) { return i.End == "complete"; }},
      {" --complete-only --min-size 5000",
       [](const SListed& i) { return i.End == "complete" && i.Size >= 5000; }},
  };
  for (const auto& c : cases) {
    std::vector<SListed> expected;
    std::copy_if(everything.begin(), everything.end(), std::back_inserter(expected), c.Keeps);
    // Makes sure the filter has something to drop, or ignoring the option would pass too. The
    // 802-byte file at sector 490 falls to --min-size 5000, and the cut JPEG at sector 661 falls
    // to --complete-only.
    ASSERT_LT(expected.size(), everything.size()) << c.Options;
    const auto listed = RunCli(recover + " --list" + c.Options);
    ASSERT_EQ(listed.Status, 0) << listed.Output;
    // copy_if keeps the order of the full listing, so the filtered run must also list its items in
    // that order.
    EXPECT_EQ(ListedItems(listed.Output), expected) << c.Options;

    // Saving keeps the same items: one file each.
    const fs::path out = dir.Path / "out";
    // The cases share one output folder; files left from the case before would be counted again.
    fs::remove_all(out);
    const auto saved = RunCli(recover + " --output " + Quoted(out) + c.Options);
    ASSERT_EQ(saved.Status, 0) << saved.Output;
    // is_regular_file() adds 1 for a file and 0 for a folder, so the run's own folder and the type
    // folders do not count.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      files += entry.is_regular_file();
    EXPECT_EQ(files, expected.size()) << c.Options;
  }
}

// Each request has one thing wrong with it, and its message must name that thing. Only a nonzero
// status is asked for, so the exact exit code is left open.
TEST(Cli, BadRequestsFailWithOneClearLine) {
  CTempDir dir;
  const std::string image = Quoted(SourceDir() / "samples" / "sample.img");
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  // Says is a fragment to be found anywhere in the output, so the text around it can change
  // without breaking the test. The --log option is added to every case in the loop.
  struct {
    std::string Arguments;
    std::string Says;
  } const cases[] = {
      {"recover --source /nonexistent.img --list", "cannot open /nonexistent.img: No such file"},
      {"recover --source " + Quoted(dir.Path) + " --list",
       "is neither a block device nor a disk image"},
      {"recover --source " + image + " --types jpg,bogus --list", "unknown file type \"bogus\""},
      {"recover --source " + image, "--output DIR is required"},
      {"recover --mode deleted --source " + image + " --list",
       "holds no FAT12, FAT16, FAT32, exFAT or NTFS file system (none recognised)"},
      {"recover --mode quick --source " + image + " --list", "unknown --mode \"quick\""},
      {"frobnicate", "unknown command"},
  };
  for (const auto& c : cases) {
    const auto result = RunCli(c.Arguments + log);
    EXPECT_NE(result.Status, 0) << c.Arguments;
    EXPECT_NE(result.Output.find(c.Says), std::string::npos) << c.Arguments << "\n"
                                                             << result.Output;
  }
}

// The temporary folder's own disk stands in for the drive being recovered.
TEST(Cli, RefusesAnOutputFolderOnTheSourceDrive) {
  CTempDir dir;
  struct stat st {};
  ASSERT_EQ(stat(dir.Path.c_str(), &st), 0);
  std::error_code ec;
  // Finds the device node from the folder's device number. The link /sys/dev/block/MAJOR:MINOR
  // resolves to a directory named after the device: for 8:1 it may end in sda/sda1, whose last
  // part gives /dev/sda1.
  const fs::path node = fs::canonical(
      "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)),
      ec);
  const fs::path device = "/dev" / node.filename();
  // A tmpfs or overlay folder has a device number without an entry there, so canonical() sets ec
  // and there is no drive to test against.
  if (ec || !fs::exists(device)) GTEST_SKIP() << "the temporary folder is not on a block device";
  // The output folder does not exist yet, so the refusal has to come from where it would be
  // created.
  const auto result = RunCli("recover --source " + device.string() + " --output " +
                             Quoted(dir.Path / "out") + " --log " + Quoted(dir.Path / "log.txt"));
  EXPECT_NE(result.Status, 0);
  EXPECT_NE(result.Output.find("lies on the drive being read"), std::string::npos) << result.Output;
}

// A volume on a read-write loop device, mounted: the drive being recovered, in use. ext2, which
// every kernel here can mount; the checks refuse the folder before the file system matters.
class CMountedVolume {
 public:
  // Goes through format, attach and mount, and returns at the first step that fails, leaving
  // Mounted false. The constructor reports nothing itself, so a user of the class must check
  // Mounted. Device may be set even then, and the destructor still releases it.
  explicit CMountedVolume(const fs::path& folder)
      : Image(folder / "volume.img"), Mount(folder / "mnt") {
    // truncate makes a sparse 16 MiB file, and -F lets mke2fs format a regular file without
    // asking.
    const std::string make =
        "truncate -s 16M " + Quoted(Image) + " && mke2fs -q -F -t ext2 " + Quoted(Image);
    if (std::system(make.c_str()) != 0) return;
    // losetup takes the first free loop device and prints its name, which is the only way to learn
    // which one it was.
    Device = RunCommand("losetup -f --show " + Quoted(Image) + " 2>/dev/null");
    // Cuts the trailing newline: in "/dev/loop0\n" the last other character is at index 9, so
    // erasing starts at 10. With empty output find_last_not_of gives npos, and npos + 1 wraps to
    // 0, which leaves Device empty, the sign of failure tested below.
    Device.erase(Device.find_last_not_of('\n') + 1);
    fs::create_directory(Mount);
    if (Device.empty() || std::system(("mount " + Device + " " + Quoted(Mount)).c_str()) != 0)
      return;
    Mounted = true;
  }
  // Unmounts before detaching, because a mounted file system keeps the loop device in use. Each
  // step runs only if its counterpart in the constructor succeeded.
  ~CMountedVolume() {
    if (Mounted) std::system(("umount " + Quoted(Mount)).c_str());
    if (!Device.empty()) std::system(("losetup -d " + Device).c_str());
  }
  fs::path Image;
  fs::path Mount;
  // Stays empty until losetup has attached the image.
  std::string Device;
  bool Mounted = false;
};

// Tries to recover and to image a mounted volume onto itself. A refusal is not enough: the
// destination folder or file must not have been made first, as creating it would already write to
// the drive being recovered.
TEST(Cli, ARefusedDestinationOnTheSourceDriveIsNeverCreated) {
  CTempDir dir;
  // Declared after dir, so it is destroyed first: the volume is unmounted and detached before the
  // temporary folder that holds its image and mount point goes.
  CMountedVolume volume(dir.Path);
  ASSERT_TRUE(volume.Mounted) << "needs root, mke2fs and losetup";
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  // MustNotExist is the topmost path the run would have to create. For new/sub that is new, so a
  // parent folder made ahead of the check is caught as well.
  struct {
    std::string Arguments;
    fs::path MustNotExist;
    std::string Says;
  } const cases[] = {
      {"recover --mode deleted --source " + volume.Device + " --output " +
           Quoted(volume.Mount / "new" / "sub"),
       volume.Mount / "new", "lies on the drive being read"},
      {"recover --mode advanced --source " + volume.Device + " --compress --output " +
           Quoted(volume.Mount / "zip"),
       volume.Mount / "zip", "lies on the drive being read"},
      {"image create " + volume.Device + " " + Quoted(volume.Mount / "copy.img"),
       volume.Mount / "copy.img", "lies on the drive being read"},
      {"image create " + volume.Device + " " + Quoted(volume.Mount), volume.Mount,
       "lies on the drive being read"},
  };
  for (const auto& c : cases) {
    const auto result = RunCli(c.Arguments + log);
    EXPECT_NE(result.Status, 0) << c.Arguments;
    EXPECT_NE(result.Output.find(c.Says), std::string::npos) << c.Arguments << "\n"
                                                             << result.Output;
    // In the last case the destination is the mount point itself, which has to exist; the sweep
    // after the loop covers files written into it.
    if (c.MustNotExist != volume.Mount) {
      EXPECT_FALSE(fs::exists(c.MustNotExist)) << c.Arguments;
    }
  }
  // mke2fs creates lost+found, so it is the one entry a fresh volume holds. Anything else came
  // from one of the runs above.
  for (const auto& entry : fs::directory_iterator(volume.Mount))
    if (entry.path().filename() != "lost+found")
      ADD_FAILURE() << "written onto the source: " << entry.path();

  // The file behind the loop device being copied is the source itself, and so is the device.
  const auto size = fs::file_size(volume.Image);
  // Two more ways of naming the source as the target: through the file that backs the loop device,
  // and through the device node. They are refused with different messages.
  const std::pair<std::string, const char*> targets[] = {
      {Quoted(volume.Image), "is the source being read"}, {volume.Device, "is a drive"}};
  for (const auto& [target, says] : targets) {
    // --yes answers the confirmation beforehand, so the refusal cannot come from an unanswered
    // question.
    const auto result = RunCli("image create " + volume.Device + " " + target + " --yes" + log);
    EXPECT_NE(result.Status, 0) << target;
    EXPECT_NE(result.Output.find(says), std::string::npos) << result.Output;
  }
  // An image opened for writing and truncated would show here as a changed size.
  EXPECT_EQ(fs::file_size(volume.Image), size);
  EXPECT_TRUE(volume.Mounted && fs::exists(volume.Mount / "lost+found"));
}

TEST(Cli, ASelectionLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
  CTempDir dir;
  // 256 << 10 is 262,144 bytes, the 256 KB the message must report below, and less than the
  // selection needs.
  CSmallDisk disk(256 << 10);  // the sample image's 23 files take about 300 KB
  ASSERT_FALSE(disk.Path.empty()) << "a small tmpfs cannot be mounted here (needs root)";
  // Compression does not lift the refusal: both runs must fail with the same message.
  for (const char* compress : {"", " --compress"}) {
    const auto result =
        RunCli("recover --source " + Quoted(SourceDir() / "samples" / "sample.img") + compress +
               " --output " + Quoted(disk.Path) + " --log " + Quoted(dir.Path / "log.txt"));
    EXPECT_NE(result.Status, 0) << compress;
    const std::string says = "Selected destination drive does not have enough free disk space: ";
    const size_t at = result.Output.find(says);
    EXPECT_NE(at, std::string::npos) << result.Output;
    // The search starts where the message was found, so the free space and folder must follow it.
    // If the message is missing, at is npos and this search fails too.
    EXPECT_NE(result.Output.find(" selected, 256 KB free in " + disk.Path.string(), at),
              std::string::npos)
        << result.Output;
    // Shows that nothing was written before the refusal, and that the second round starts from an
    // empty disk as the first did.
    EXPECT_TRUE(fs::is_empty(disk.Path)) << compress;
  }
}

// Interrupts a long listing with SIGINT while stdin is /dev/null, and expects the stop question to
// be answered with yes on its own, the run to end early and the exit status to be nonzero.
TEST(Cli, CtrlCWithoutATerminalStopsTheRun) {
  CTempDir dir;
  const fs::path big = dir.Path / "big.img";
  WriteFile(big, {});
  fs::resize_file(big, 2ull << 30);  // sparse; its scan takes far longer than this test waits
  // The CLI runs in the background and gets up to six SIGINTs, one each half second, so a signal
  // sent before it is ready does not decide the test. A failing kill means it has ended and breaks
  // the loop. A non-interactive shell starts background commands with SIGINT ignored, so the CLI
  // must set its own handling for the signals to count. Its output goes to a file, leaving the
  // status from wait as the only thing printed.
  const std::string command =
      "(" + std::string(ORNAVEL_CLI) + " recover --source " + Quoted(big) + " --list --log " +
      Quoted(dir.Path / "log.txt") + " </dev/null >" + Quoted(dir.Path / "out.txt") +
      " 2>&1 & pid=$!; for i in 1 2 3 4 5 6; do sleep 0.5; kill -INT $pid 2>/dev/null || break; "
      "done; wait $pid; echo $?)";
  const int status = std::stoi(RunCommand(command));
  const std::string output = ReadFileText(dir.Path / "out.txt");
  EXPECT_NE(status, 0) << output;
  EXPECT_NE(output.find("Do you want to stop the current process? yes"), std::string::npos)
      << output;
  EXPECT_NE(output.find("(scan stopped early)"), std::string::npos) << output;
}

// --- Recover Deleted and Recover Formatted ------------------------------------------------------

TEST(Cli, RecoverDeletedSavesTheDeletedPhotosGroupedByTypeAndLogsAsTheWizard) {
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  const fs::path image = FatFixtureDir() / "fat32.img";
  const auto before = ReadFile(image);
  const auto result =
      RunCli("recover --mode deleted --source " + Quoted(image) + " --types jpg --output " +
             Quoted(dir.Path / "out") + " --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_EQ(ReadFile(image), before);
  std::vector<std::string> names;
  for (const fs::path& file : SavedFiles(dir.Path / "out")) {
    // Keeps the type folder and the file name and drops the run's own folder above them, which is
    // named after the time of the save.
    names.push_back(file.parent_path().filename().string() + "/" + file.filename().string());
    EXPECT_GT(fs::file_size(dir.Path / "out" / file), 0u);
  }
  // SavedFiles sorts its result, so the order is fixed. Deleting a FAT entry overwrites the first
  // character of its short name, and X takes its place here; a long name is stored in separate
  // entries and keeps its first letter. The 4 in the folder name is the number of files expected
  // in it.
  EXPECT_EQ(names,
            (std::vector<std::string>{"JPG [4]/A very long holiday name.jpg", "JPG [4]/XEPT.JPG",
                                      "JPG [4]/XMG_0002.JPG", "JPG [4]/XOST.JPG"}));
  const std::string log = ReadFileText(dir.Path / "log.txt");
  for (const char* expected :
       {"Quick scan is selected\n\nDrive Selection Page====", "File(s) Selection Page====",
        "JPG ,\t\n file(s) is/are selected.\n",
        "File Processing Page====", "Scanning process completed.\n", "Total File(s)      : [4]"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
}

TEST(Cli, RecoverFormattedListsTheRebuiltFolders) {
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  const auto result = RunCli("recover --mode formatted --source " +
                             Quoted(FatFixtureDir() / "fat32-formatted.img") +
                             " --types jpg --list --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  // The line break and the indentation are part of the match: two spaces before #3 and four before
  // 100CANON show that one folder is nested deeper than the other.
  EXPECT_NE(result.Output.find("\n  #3/  [deleted folder]\n"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("    100CANON/  [deleted folder]\n"), std::string::npos);
  EXPECT_NE(result.Output.find("FRAG.JPG                          20000 bytes"), std::string::npos);
  EXPECT_EQ(result.Output.find("SONG.MP3"), std::string::npos);  // not a chosen type
  EXPECT_NE(ReadFileText(dir.Path / "log.txt").find("Advanced scan is selected\n\n"),
            std::string::npos);
}

TEST(Cli, NameConflictsAreRenamedOrSkippedAsAsked) {
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  // Two deleted photos of the same name in two folders meet in one type folder.
  const fs::path image = dir.Path / "twins.img";
  // Builds a FAT32 volume by hand: 33,800 blocks of 1 KB are 67,600 sectors, and with one sector
  // per cluster that leaves more than the 65,525 clusters FAT32 needs. The same photo is then
  // copied into A and B under one name and deleted in both.
  const std::string build = "export MTOOLS_SKIP_CHECK=1; mkfs.fat -C -F 32 -s 1 " + Quoted(image) +
                            " 33800 >/dev/null && mmd -i " + Quoted(image) +
                            " ::/A ::/B && for d in A B; do mcopy -i " + Quoted(image) + " " +
                            Quoted(FixturePath("jpeg/small.jpg")) + " ::/$d/TWIN.JPG && mdel -i " +
                            Quoted(image) + " ::/$d/TWIN.JPG; done";
  ASSERT_EQ(std::system(build.c_str()), 0);
  // Each policy saves into a folder of its own, so the conflict is between the two photos of one
  // run and not with files of an earlier one.
  for (const char* policy : {"rename", "skip", "ask"}) {
    const fs::path out = dir.Path / policy;
    const auto result =
        RunCli("recover --mode deleted --source " + Quoted(image) + " --types jpg --on-conflict " +
               policy + " --output " + Quoted(out) + " --log " + Quoted(dir.Path / "log.txt"));
    // A skipped item leaves the save incomplete.
    ASSERT_EQ(result.Status, std::string(policy) == "rename" ? 0 : 3) << result.Output;
    const auto files = SavedFiles(out);
    if (std::string(policy) == "rename") {
      ASSERT_EQ(files.size(), 2u) << policy;
      // The listing is sorted and '.' comes before '_', so the file that kept its plain name is
      // first and the renamed one second.
      EXPECT_EQ(files[0].filename().string().substr(0, 5), "XWIN.");
      EXPECT_EQ(files[1].filename().string().substr(0, 5), "XWIN_");  // XWIN_<cluster>.JPG
      // The renamed file must hold the whole photo, not just exist beside the first.
      EXPECT_EQ(ReadFile(out / files[1]), Fixture("jpeg/small.jpg"));
    } else {
      EXPECT_EQ(files.size(), 1u) << policy;  // without a terminal "ask" skips
      if (std::string(policy) == "ask") {
        EXPECT_NE(result.Output.find("XWIN.JPG skipped (no terminal to ask;"), std::string::npos)
            << result.Output;
      }
    }
  }
  EXPECT_NE(ReadFileText(dir.Path / "log.txt")
                .find("XWIN.JPG file is skipped from saving. Error code #80\n\n"),
            std::string::npos);
}

// The one file or folder a save created in out.
fs::path OnlyEntry(const fs::path& out) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(out))
    entries.push_back(entry.path());
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. The
  // caller goes on with the first entry, or with an empty path if there was none.
  EXPECT_EQ(entries.size(), 1u) << out;
  return entries.empty() ? fs::path() : entries.front();
}

// Saves the same selection once as a folder and once as an archive, unpacks the archive and
// compares the two by path and content. It does so for a carving scan and for a Recover Deleted
// scan.
TEST(Cli, CompressedRecoverHoldsTheFolderSavesFilesByteForByte) {
  REQUIRE_ZIP_TOOLS();
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  CTemporaryFolder temp;  // the CLI stages its files here
  const std::string advanced =
      "--mode advanced --source " + Quoted(SourceDir() / "samples" / "sample.img");
  const std::string deleted =
      "--mode deleted --types jpg --source " + Quoted(FatFixtureDir() / "fat32.img");
  for (const std::string& request : {advanced, deleted}) {
    const fs::path folder = dir.Path / "folder";
    const fs::path zip = dir.Path / "zip";
    const std::string log = " --log " + Quoted(dir.Path / "log.txt");
    const auto saved = RunCli("recover " + request + " --output " + Quoted(folder) + log);
    ASSERT_EQ(saved.Status, 0) << saved.Output;
    const auto compressed =
        RunCli("recover " + request + " --compress --output " + Quoted(zip) + log);
    ASSERT_EQ(compressed.Status, 0) << compressed.Output;
    // Requiring a single entry also shows that no partial or temporary file stays beside the
    // archive.
    const fs::path archive = OnlyEntry(zip);
    EXPECT_EQ(archive.extension(), ".zip");
    EXPECT_NE(compressed.Output.find("files into " + archive.string()), std::string::npos)
        << compressed.Output;
    EXPECT_TRUE(UnzipAccepts(archive));
    ASSERT_TRUE(ReadZip(archive, dir.Path / "unzipped"));
    // OnlyEntry steps into the run's own folder, so the paths start at the same level as those in
    // the archive.
    const auto files = FilesBelow(OnlyEntry(folder));
    // Two empty results would compare equal below.
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(FilesBelow(dir.Path / "unzipped"), files) << request;
    EXPECT_TRUE(temp.Listing().empty());  // no staging folder is left behind
    // The second request uses the same three paths, and OnlyEntry needs each destination to hold
    // one entry again.
    for (const fs::path& used : {folder, zip, dir.Path / "unzipped"})
      fs::remove_all(used);
  }
}

}  // namespace
}  // namespace ornavel::test
