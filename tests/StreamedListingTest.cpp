// SPDX-License-Identifier: GPL-3.0-or-later
// An Advanced listing is printed item by item while the scan runs, in the order found, so a
// listing read through a pipe shows its first items early and one stopped by Ctrl+C holds every
// item found before the stop, each a whole line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pages/FoundTypes.h"
#include "tests/BadSectorFile.h"
#include "tests/CliSupport.h"
#include "tests/TestSupport.h"

extern char** environ;

namespace ornavel::test {
namespace {

const fs::path kSample = SourceDir() / "samples" / "sample.img";

// The CLI with its standard output on a pipe read here, its standard error into a file.
class CPipedCli {
 public:
  CPipedCli(std::vector<std::string> arguments, const fs::path& errors) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    Out = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    arguments.insert(arguments.begin(), ORNAVEL_CLI);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&Pid, ORNAVEL_CLI, &actions, nullptr, argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
  }
  ~CPipedCli() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
  }
  // Reads until a whole line has come; false when the output ends first.
  bool WaitForLine() {
    while (Text.find('\n') == std::string::npos)
      if (!ReadSome()) return false;
    return true;
  }
  // Whether the program is still running (its output may still be on its way).
  bool Running() const {
    siginfo_t info{};
    return Pid > 0 &&
           waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  // Sends the signal, reads the output to its end and returns the wait status.
  int StopWith(int signal) {
    kill(Pid, signal);
    while (ReadSome()) {
    }
    int status = 0;
    if (waitpid(Pid, &status, 0) != Pid) status = -1;
    Pid = -1;
    return status;
  }
  const std::string& Output() const { return Text; }

 private:
  bool ReadSome() {
    pollfd fd{Out, POLLIN, 0};
    if (poll(&fd, 1, 120'000) <= 0) return false;  // a guard against a hung program only
    char buffer[4096];
    const ssize_t n = read(Out, buffer, sizeof buffer);
    if (n <= 0) return false;
    Text.append(buffer, static_cast<size_t>(n));
    return true;
  }
  pid_t Pid = -1;
  int Out = -1;
  std::string Text;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(StreamedListing, ItemsArriveWhileTheScanRunsAndAStopKeepsEachWholeLine) {
  CTempDir dir;
  // The sample's items, then zeros that the slow file takes a while to give.
  const fs::path image = dir.Path / "card.img";
  fs::copy_file(kSample, image);
  constexpr uint64_t kBytes = 64 << 20;
  fs::resize_file(image, kBytes);
  CBadSectorFile slow(image, {{kBytes / 512 - 1, 1}}, 20'000);
  if (!slow.Problem.empty()) ORNAVEL_SKIP_OR_FAIL(slow.Problem);

  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    const std::string format = json ? " --format json" : "";
    const SCommandResult full =
        RunCli("recover --mode advanced --list --quiet" + format + " --log " +
               Quoted(dir.Path / "full.log") + " --source " + Quoted(image) + " 2>/dev/null");
    ASSERT_EQ(full.Status, 0) << full.Output;
    const std::vector<std::string> fullLines = Lines(full.Output);
    ASSERT_GT(fullLines.size(), 2u) << full.Output;

    const fs::path errors = dir.Path / "errors.txt";
    std::vector<std::string> arguments = {"recover",  "--mode",   "advanced",
                                          "--list",   "--log",    dir.Path / "slow.log",
                                          "--source", slow.File()};
    if (json) arguments.insert(arguments.end(), {"--format", "json"});
    CPipedCli cli(arguments, errors);
    ASSERT_TRUE(cli.WaitForLine()) << cli.Output();
    // The first item came before the scan of the slow card could end.
    EXPECT_TRUE(cli.Running());
    const int status = cli.StopWith(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;

    const std::string& output = cli.Output();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n') << output;
    const std::vector<std::string> lines = Lines(output);
    // Every item found before the stop, as the summary counts them, in the full listing's order.
    const std::string summary = ReadFileText(errors);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(summary, found, std::regex(R"(: (\d+) files)"))) << summary;
    EXPECT_EQ(lines.size(), std::stoull(found[1])) << output << summary;
    ASSERT_LE(lines.size(), fullLines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], fullLines[i]);
      if (json) EXPECT_TRUE(nlohmann::json::accept(lines[i])) << lines[i];
    }
  }
}

TEST(StreamedListing, TypeCountsGrowInTheOrderTypesAreFound) {
  CFoundTypeCounts counts;
  EXPECT_EQ(counts.Text(), "");
  for (const char* name : {"file#1.jpg", "file#1.png", "file#2.JPG", "file_RAW#1.jpg", "file#1"})
    counts.Add(name);
  EXPECT_EQ(counts.Text(), "JPG 3 \u00b7 PNG 1 \u00b7 ? 1");
}

}  // namespace
}  // namespace ornavel::test
