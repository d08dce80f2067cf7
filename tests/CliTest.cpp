#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

struct SCommandResult {
  int Status;
  std::string Output;
};

SCommandResult RunCli(const std::string &arguments) {
  const std::string command =
      std::string(ORNAVEL_CLI) + " " + arguments + " 2>&1 </dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string Quoted(const fs::path &path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += "'";
  return quoted;
}

struct SPlanted {
  uint64_t Sector;
  uint64_t Size;
  std::string Name;
};

std::vector<SPlanted> SampleManifest() {
  std::vector<SPlanted> planted;
  std::ifstream in(SourceDir() / "samples" / "sample.manifest");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    SPlanted p;
    std::string hash;
    fields >> p.Sector >> p.Size >> hash >> p.Name;
    planted.push_back(p);
  }
  return planted;
}

TEST(Cli, RecoversTheSampleImagesFilesByteForByteWithoutTouchingIt) {
  CTempDir dir;
  const fs::path image = SourceDir() / "samples" / "sample.img";
  const auto before = ReadFile(image);
  const auto modified = fs::last_write_time(image);
  const auto result = RunCli(
      "recover --mode advanced --source " + Quoted(image) + " --output " +
      Quoted(dir.Path / "out") + " --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_EQ(ReadFile(image), before);
  EXPECT_EQ(fs::last_write_time(image), modified);

  std::vector<std::vector<uint8_t>> recovered;
  for (const auto &entry : fs::recursive_directory_iterator(dir.Path / "out"))
    if (entry.is_regular_file())
      recovered.push_back(ReadFile(entry.path()));
  const auto planted = SampleManifest();
  ASSERT_FALSE(planted.empty());
  for (const SPlanted &p : planted) {
    std::vector<uint8_t> bytes(
        before.begin() + static_cast<std::ptrdiff_t>(p.Sector * 512),
        before.begin() + static_cast<std::ptrdiff_t>(p.Sector * 512 + p.Size));
    EXPECT_NE(std::find(recovered.begin(), recovered.end(), bytes),
              recovered.end())
        << p.Name << " at sector " << p.Sector;
  }

  auto logBytes = ReadFile(dir.Path / "log.txt");
  const std::string log(logBytes.begin(), logBytes.end());
  for (const char *line :
       {"                                    Ornavel\n",
        "Exhustive scan is selected\n\n", "is selected\n\n",
        "BMP \t\n file(s) is/are selected.\n",
        "72 file(s)  signature(s) is/are added.\n\n", "File Processing Page===",
        "Recover Data Page===", "Total File(s)      : [23]\n",
        "File Saving Page===", "Selected File(s)      : [23]\n",
        "Ornavel---End.\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Cli, ListsTheFoundTreeWithoutSaving) {
  CTempDir dir;
  const auto result = RunCli(
      "recover --source " + Quoted(SourceDir() / "samples" / "sample.img") +
      " --types photo --list --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(result.Status, 0) << result.Output;
  EXPECT_NE(result.Output.find("JPG[8]/"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("file#1.JPG"), std::string::npos);
  EXPECT_NE(result.Output.find("sector 16 "), std::string::npos);
}

TEST(Cli, BadRequestsFailWithOneClearLine) {
  CTempDir dir;
  const std::string image = Quoted(SourceDir() / "samples" / "sample.img");
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  struct {
    std::string Arguments;
    std::string Says;
  } const cases[] = {
      {"recover --source /nonexistent.img --list",
       "cannot open /nonexistent.img: No such file"},
      {"recover --source " + Quoted(dir.Path) + " --list",
       "is neither a block device nor a disk image"},
      {"recover --source " + image + " --types jpg,bogus --list",
       "unknown file type \"bogus\""},
      {"recover --source " + image, "--output DIR is required"},
      {"recover --mode deleted --source " + image + " --list",
       "not available yet"},
      {"frobnicate", "unknown command"},
  };
  for (const auto &c : cases) {
    const auto result = RunCli(c.Arguments + log);
    EXPECT_NE(result.Status, 0) << c.Arguments;
    EXPECT_NE(result.Output.find(c.Says), std::string::npos)
        << c.Arguments << "\n"
        << result.Output;
  }
}

// The temporary folder's own disk stands in for the drive being recovered.
TEST(Cli, RefusesAnOutputFolderOnTheSourceDrive) {
  CTempDir dir;
  struct stat st {};
  ASSERT_EQ(stat(dir.Path.c_str(), &st), 0);
  std::error_code ec;
  const fs::path node =
      fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                        std::to_string(minor(st.st_dev)),
                    ec);
  const fs::path device = "/dev" / node.filename();
  if (ec || !fs::exists(device))
    GTEST_SKIP() << "the temporary folder is not on a block device";
  const auto result = RunCli("recover --source " + device.string() +
                             " --output " + Quoted(dir.Path / "out") +
                             " --log " + Quoted(dir.Path / "log.txt"));
  EXPECT_NE(result.Status, 0);
  EXPECT_NE(result.Output.find("is on the drive being recovered"),
            std::string::npos)
      << result.Output;
}

} // namespace
} // namespace ornavel::test
