// SPDX-License-Identifier: GPL-3.0-or-later
// Names from a disk on a terminal and in the activity log: shown, never acted on, never able to
// start a line of their own.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>

#include "log/ActivityLog.h"
#include "platform/NameText.h"
#include "tests/CliSupport.h"
#include "tests/TestSupport.h"

namespace ornavel::test {
namespace {

TEST(EscapedName, ShowsWhatATerminalOrALogWouldActOnAndKeepsTheRest) {
  struct {
    std::string Name, Shown;
  } const cases[] = {
      {"holiday 2023.jpg", "holiday 2023.jpg"},
      {"Ünïcödé façade €.jpg", "Ünïcödé façade €.jpg"},
      {"emoji \xF0\x9F\x93\xB7.jpg", "emoji \xF0\x9F\x93\xB7.jpg"},
      {"title\x1b]0;owned\x07.jpg", "title\\x1b]0;owned\\x07.jpg"},
      {"a\rb\nc\td\x7f", "a\\x0db\\x0ac\\x09d\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"csi\xC2\x9B"
       "31m",
       "csi\\u009b31m"},              // C1 as UTF-8
      {"nel\xC2\x85", "nel\\u0085"},  // the C1 line break
      {"raw\x9B"
       "31m",
       "raw\\x9b31m"},                                     // C1 as a byte: not UTF-8
      {"latin1 caf\xE9", "latin1 caf\\xe9"},               // not UTF-8
      {"over\xC0\xAF", "over\\xc0\\xaf"},                  // an overlong "/"
      {"half\xED\xA0\x80", "half\\xed\\xa0\\x80"},         // a surrogate
      {"cut\xE2\x82", "cut\\xe2\\x82"},                    // a sequence cut short
      {"big\xF4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"line\xE2\x80\xA8sep", "line\\u2028sep"},
      {"gpj.\xE2\x80\xAE"
       "exe",
       "gpj.\\u202eexe"},  // right-to-left override
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapedName(c.Name), c.Shown) << c.Shown;
}

TEST(EscapedName, MessagesKeepTheirOwnLineBreaksAndTabs) {
  EXPECT_EQ(EscapedText("first\tline\nsecond \x1b[2J\r\n"), "first\tline\nsecond \\x1b[2J\\x0d\n");
}

TEST(EscapedName, TheLogShowsControlCharactersItIsGiven) {
  CLogCapture capture;
  capture.Log.Append("Drive \x1b]0;owned\x07 is selected\t\xC2\x9B\n");
  EXPECT_EQ(capture.Text(), "Drive \\x1b]0;owned\\x07 is selected\t\\u009b\n");
}

const CFixtureBuild& HostileNames() {
  static const CFixtureBuild build("make-hostile-name-fixture.sh",
                                   {"mkntfs", "ntfs-3g", "python3", "mountpoint", "umount"},
                                   {"/dev/fuse"});
  return build;
}

#define REQUIRE_HOSTILE_NAMES() \
  if (HostileNames().Path().empty()) ORNAVEL_SKIP_OR_FAIL(HostileNames().Problem)

fs::path HostileImage() {
  return HostileNames().Path() / "hostile-names.img";
}

// The names of the fixture as they are to be shown.
const char* const kShownNames[] = {
    "title\\x1b]0;owned\\x07.jpg",
    "clear\\x1b[2J\\x1b[H.jpg",
    "back\\x0dover.jpg",
    "csi\\u009b31m.jpg",
    "forged\\x0aSelected File(s)      : [999]\\x0a.jpg",
    "Ünïcödé façade.jpg",
};

// What the program writes to a terminal (a pty in raw mode, so that every byte arrives as sent)
// until it exits; status gets its exit status.
std::string RunOnTerminal(const std::vector<std::string>& arguments, int& status) {
  struct termios raw {};
  cfmakeraw(&raw);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(ORNAVEL_CLI)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(ORNAVEL_CLI, argv.data());
    _exit(127);
  }
  std::string output;
  if (child < 0) return output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the program and its terminal are gone
  }
  close(master);
  int wait = 0;
  waitpid(child, &wait, 0);
  status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return output;
}

// The control bytes of text other than line breaks, as "\x1b at 12, ..."; empty when none.
std::string ControlBytes(std::string_view text, std::string_view allowed = "\n") {
  std::ostringstream found;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (((byte < 0x20 || byte == 0x7F) && allowed.find(text[i]) == std::string_view::npos) || c1)
      found << "byte " << static_cast<int>(byte) << " at " << i << "; ";
  }
  return found.str();
}

TEST(HostileNames, AListingOnATerminalShowsTheNamesAndSendsItNoControls) {
  REQUIRE_HOSTILE_NAMES();
  CTempDir dir;
  int status = -1;
  const std::string image = HostileImage().string();
  const std::string output = RunOnTerminal({"recover", "--mode", "formatted", "--source", image,
                                            "--list", "--log", (dir.Path / "log.txt").string()},
                                           status);
  EXPECT_EQ(status, 0) << output;
  // The progress line redraws itself with CR and ESC [K; what the names hold never arrives.
  for (const char* sequence : {"\x1b]", "\x1b[2J", "\x1b[H", "\x07", "\xC2\x9B", "\rover"})
    EXPECT_EQ(output.find(sequence), std::string::npos) << "raw " << EscapedName(sequence);
  const size_t listing = output.find(image + "/\n");
  ASSERT_NE(listing, std::string::npos) << output;
  EXPECT_EQ(ControlBytes(std::string_view(output).substr(listing)), "");
  for (const char* name : kShownNames)
    EXPECT_NE(output.find(std::string("    ") + name), std::string::npos) << name;
}

// Each file's name is in the log (its conflict skipped) and the summary: one record per line.
TEST(HostileNames, ALogOfTheirSaveKeepsOneRecordPerLine) {
  REQUIRE_HOSTILE_NAMES();
  CTempDir dir;
  const fs::path log = dir.Path / "log.txt";
  fs::create_directory(dir.Path / "out");
  const SCommandResult result =
      RunCli("recover --mode formatted --source " + Quoted(HostileImage()) + " --output " +
             Quoted(dir.Path / "out") + " --on-conflict skip --log " + Quoted(log));
  EXPECT_EQ(ControlBytes(result.Output), "") << result.Output;
  const std::string text = ReadFileText(log);
  EXPECT_EQ(ControlBytes(text, "\n\t"), "");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_NE(line.rfind("Selected File(s)      : [999]", 0), 0u) << "a forged record";
  // The second folder's six, each whole on its line.
  for (const char* name : kShownNames) {
    EXPECT_NE(text.find(std::string(name) + " file is skipped from saving"), std::string::npos)
        << name;
    EXPECT_NE(result.Output.find(std::string(name) + ": skipped"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace ornavel::test
