// SPDX-License-Identifier: GPL-3.0-or-later
// ornavel-cli keeps the machine awake while it scans: on a private bus a stand-in logind
// (tests/gui/fake-logind.py) sees its Inhibit call; with no logind on the bus, or no bus at all,
// the scan runs all the same and --verbose says the machine could not be kept awake.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>

#include "tests/CliSupport.h"

namespace ornavel::test {
namespace {

// A process started through the shell whose stdout is read line by line; its first line is its pid
// (the command prints it), so it can be ended.
class CProcess {
 public:
  explicit CProcess(const std::string& command) : Pipe(popen(command.c_str(), "r")) {
    const std::string pid = ReadLine();
    Pid = pid.empty() ? 0 : std::stoi(pid);
  }
  ~CProcess() { End(); }
  std::string ReadLine() {
    char line[4096];
    if (!Pipe || !std::fgets(line, sizeof line, Pipe)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Ends it and returns what it has not yet been read of its output.
  std::string End() {
    std::string rest;
    if (!Pipe) return rest;
    if (Pid > 0) kill(Pid, SIGTERM);
    for (std::string line = ReadLine(); !line.empty() || !std::feof(Pipe); line = ReadLine())
      rest += line + "\n";
    pclose(Pipe);
    Pipe = nullptr;
    return rest;
  }
  int Pid = 0;

 private:
  FILE* Pipe;
};

SCommandResult ScanOnBus(const std::string& bus, const fs::path& image, const fs::path& log) {
  const std::string command = "DBUS_SYSTEM_BUS_ADDRESS='" + bus + "' " ORNAVEL_CLI +
                              " recover --mode advanced --list --verbose --source '" +
                              image.string() + "' --log '" + log.string() + "' 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(CliSleepLock, ScanTakesLogindsLockAndRunsWithoutIt) {
  if (const std::string missing = MissingTools({"dbus-daemon"});
      !missing.empty() || !fs::exists("/usr/bin/python3"))
    ORNAVEL_SKIP_OR_FAIL("needs dbus-daemon and /usr/bin/python3 " << missing);
  CTempDir dir;
  const fs::path image = dir.Path / "card.img";
  {
    std::ofstream out(image, std::ios::binary);
    out.seekp((1 << 20) - 1);
    out.put('\0');
  }
  CProcess bus(
      "exec sh -c 'echo $$; exec dbus-daemon --session --nofork --print-address' </dev/null");
  ASSERT_GT(bus.Pid, 0);
  const std::string address = bus.ReadLine();
  ASSERT_FALSE(address.empty());
  {
    CProcess logind("exec env DBUS_SYSTEM_BUS_ADDRESS='" + address +
                    "' sh -c 'echo $$; exec /usr/bin/python3 " ORNAVEL_SOURCE_DIR
                    "/tests/gui/fake-logind.py' </dev/null");
    ASSERT_EQ(logind.ReadLine(), "ready") << "the stand-in logind needs python3-dbus, python3-gi";
    const SCommandResult held = ScanOnBus(address, image, dir.Path / "held.txt");
    EXPECT_EQ(held.Status, 0) << held.Output;
    EXPECT_EQ(held.Output.find("awake"), std::string::npos) << held.Output;
    // Printed before the call is answered: the scan has ended, so the line is there.
    EXPECT_EQ(logind.End(), "inhibit sleep:idle|Ornavel|Scanning " + image.string() + "|block\n");
  }
  const struct {
    const char* Case;
    std::string Bus;
    const char* Log;
  } cases[] = {{"a bus without logind", address, "no-logind.txt"},
               {"no bus", "unix:path=" + (dir.Path / "none").string(), "no-bus.txt"}};
  for (const auto& c : cases) {
    const fs::path log = dir.Path / c.Log;
    const SCommandResult result = ScanOnBus(c.Bus, image, log);
    EXPECT_EQ(result.Status, 0) << c.Case << ": " << result.Output;
    EXPECT_NE(result.Output.find("Could not keep the machine awake: "), std::string::npos)
        << c.Case << ": " << result.Output;
    EXPECT_NE(ReadFileText(log).find("Could not keep the machine awake: "), std::string::npos)
        << c.Case;
  }
}

}  // namespace
}  // namespace ornavel::test
