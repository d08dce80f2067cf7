// SPDX-License-Identifier: GPL-3.0-or-later
// ornavel-cli as scripts use it: usage errors exit 2 naming the word at fault, every command has
// its --help, data goes to stdout and messages to stderr, listings parse as JSON Lines, a stop
// by a signal ends by that signal, and the man page's EXIT STATUS is what the program does.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "tests/CliSupport.h"
#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"

// POSIX leaves it to the program to declare environ. CRunningScan hands it to posix_spawn, so the
// child runs with the test's own environment.
extern char** environ;

namespace ornavel::test {
namespace {

const fs::path kSample = SourceDir() / "samples" / "sample.img";

struct SStreams {
  int Status;  // the exit status, or 128 + the signal that ended it
  std::string Out, Err;
};

// A wait status as a shell tells it.
int ShellStatus(int wait) {
  // Death by SIGINT (2) gives 130 and by SIGTERM (15) gives 143, while a plain exit 2 stays 2.
  // WEXITSTATUS has a meaning only for a normal exit, so the signal case is tested first.
  return WIFSIGNALED(wait) ? 128 + WTERMSIG(wait) : WEXITSTATUS(wait);
}

// ornavel-cli with stdout and stderr kept apart, stdin empty.
SStreams RunApart(const std::string& arguments) {
  // The directory goes away with this object at the end of the function, so the stderr file has to
  // be read into the result before the return.
  CTempDir dir;
  const fs::path err = dir.Path / "stderr";
  SStreams result{};
  // The arguments become part of a shell command line as they stand, so callers must quote paths
  // themselves. Stderr goes to a file because RunCommand hands back a single stream, and /dev/null
  // as stdin gives a command that reads it an immediate end of input.
  result.Status = ShellStatus(
      RunCommand(std::string(ORNAVEL_CLI) + " " + arguments + " 2>" + Quoted(err) + " </dev/null",
                 result.Out));
  result.Err = ReadFileText(err);
  return result;
}

// Each line of text parsed as JSON; a line that does not parse fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A bad line is recorded as a failure and left out, and the loop goes on. The result can
    // therefore be shorter than the text has lines, and one run reports all the bad lines. An
    // empty line counts as bad too.
    try {
      lines.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::parse_error& e) {
      ADD_FAILURE() << "not JSON: " << line << " (" << e.what() << ")";
    }
  }
  return lines;
}

TEST(CliConventions, UsageErrorsExitTwoNamingTheWord) {
  const std::string image = Quoted(kSample);
  // Two --min-size cases overflow in different ways: 18446744073709551616 is 2^64, one more than
  // 64 bits can hold, while 20000000T has a number that fits but passes the limit once multiplied,
  // as 20,000,000 x 10^12 = 2 x 10^19. The --comp case expects a shortened option that fits
  // several names to be refused rather than resolved to one of them.
  const struct {
    std::string Arguments;
    // Looked for directly after the "ornavel-cli: " prefix. It may be just the start of the
    // message, as with "invalid --min-size", which leaves out the quoted value.
    std::string Says;
  } cases[] = {
      {"", "no command given"},
      {"frobnicate", "unknown command \"frobnicate\""},
      {"recover --mode Advanced --source " + image + " --list", "unknown --mode \"Advanced\""},
      {"drives --mode bogus", "unknown --mode \"bogus\""},
      {"recover --types jpg,bogus --source " + image + " --list", "unknown file type \"bogus\""},
      {"recover --source " + image + " --list --min-size 5x", "invalid --min-size \"5x\""},
      {"recover --source " + image + " --list --min-size 18446744073709551616",
       "invalid --min-size \"18446744073709551616\""},
      {"recover --source " + image + " --list --min-size 20000000T", "invalid --min-size"},
      {"recover --source " + image + " --list=yes", "option \"--list\" takes no value"},
      {"recover --source " + image + " --comp", "ambiguous option \"--comp\""},
      {"recover --list --source", "option \"--source\" needs a value"},
      {"recover --source " + image + " --list --frobnicate", "unknown option \"--frobnicate\""},
      {"recover --source " + image + " --list -x", "unknown option \"-x\""},
      {"recover --source " + image + " --list --format xml", "unknown --format \"xml\""},
      {"recover --source " + image + " --list --partition 0", "invalid --partition \"0\""},
      {"recover --source " + image + " --output /tmp --on-conflict never",
       "unknown --on-conflict \"never\""},
      {"types extra", "unexpected operand \"extra\" for types"},
      {"session", "session show and session recover need a session FILE"},
      {"session show", "session show and session recover need a session FILE"},
      {"session list x.srs", "unknown session action \"list\""},
      {"session show a.srs b.srs", "unexpected operand \"b.srs\" for session"},
      {"image copy /dev/null", "unknown image action \"copy\""},
      {"image create", "image create needs a SOURCE"},
      {"image create a b c", "unexpected operand \"c\" for image"},
      {"types --source " + image, "unknown option \"--source\" for types"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const SStreams result = RunApart(c.Arguments);
    EXPECT_EQ(result.Status, 2) << result.Err;
    EXPECT_NE(result.Err.find("ornavel-cli: " + c.Says), std::string::npos) << result.Err;
    // A usage error must leave stdout empty, so a script that reads the listing never takes an
    // error text for data.
    EXPECT_EQ(result.Out, "");
  }
}

TEST(CliConventions, VersionAndEachCommandsHelpGoToStdout) {
  const SStreams version = RunApart("--version");
  EXPECT_EQ(version.Status, 0);
  // regex_match has to cover the whole output, so an extra line or a missing final newline fails.
  // Two or three numeric parts are accepted.
  EXPECT_TRUE(
      std::regex_match(version.Out, std::regex("ornavel-cli [0-9]+\\.[0-9]+(\\.[0-9]+)?\n")))
      << version.Out;
  // Each command's help names its own options and not another command's.
  const struct {
    const char* Command;
    const char* Has;
    const char* HasNot;
  } cases[] = {
      {"drives", "--mode deleted|formatted|advanced", "--source"},
      {"types", "--format text|json", "--mode"},
      {"recover", "--free-space-only", "--force-source"},
      {"session", "--force-source", "--free-space-only"},
      {"image", "image create SOURCE [FILE]", "--min-size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    for (const char* asked : {" --help", " -h"}) {
      const SStreams help = RunApart(c.Command + std::string(asked));
      EXPECT_EQ(help.Status, 0) << help.Err;
      // rfind with position 0 can match at the very start only, which makes this a "starts with"
      // test: nothing may be printed before the usage line.
      EXPECT_EQ(help.Out.rfind("Usage:\n  ornavel-cli " + std::string(c.Command), 0), 0u)
          << help.Out;
      EXPECT_NE(help.Out.find(c.Has), std::string::npos) << help.Out;
      EXPECT_EQ(help.Out.find(c.HasNot), std::string::npos) << help.Out;
      EXPECT_NE(help.Out.find("--quiet"), std::string::npos) << help.Out;
    }
  }
}

// --opt=value, size suffixes and "--" before an operand that starts with a dash.
TEST(CliConventions, ValuesJoinedSizeSuffixesAndTheEndOfOptions) {
  CTempDir dir;
  const std::string log = " --log=" + Quoted(dir.Path / "log.txt");
  // Runs one listing with the given --min-size and returns the sizes found. A multiset keeps
  // duplicates, so losing one of two files of equal size would show up as a difference.
  auto sizes = [&](const std::string& minSize) {
    const SStreams run =
        RunApart("recover --source=" + Quoted(kSample) + " --list --format=json --types=jpg" +
                 " --min-size=" + minSize + log);
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::multiset<uint64_t> found;
    for (const nlohmann::json& item : JsonLines(run.Out))
      found.insert(item.at("size").get<uint64_t>());
    return found;
  };
  // The unfiltered listing is the baseline from which the expected results are computed, so no
  // file size of the sample is written into the test. It must not be empty, because the largest
  // size is read from its end.
  const std::multiset<uint64_t> all = sizes("0");
  ASSERT_FALSE(all.empty());
  const uint64_t largest = *all.rbegin();
  // k and kB count in thousands and KiB in 1024s: 40k is 40,000 bytes, 40KiB is 40,960. The last
  // two entries test the boundary: a file of exactly the minimum size is kept, and one byte more
  // leaves an empty listing that still exits with 0.
  for (const auto& [minSize, bytes] :
       std::vector<std::pair<std::string, uint64_t>>{{"40k", 40'000},
                                                     {"40KiB", 40'960},
                                                     {"40kB", 40'000},
                                                     {"1M", 1'000'000},
                                                     {std::to_string(largest), largest},
                                                     {std::to_string(largest + 1), largest + 1}}) {
    SCOPED_TRACE(minSize);
    std::multiset<uint64_t> expected;
    for (uint64_t size : all)
      if (size >= bytes) expected.insert(size);
    EXPECT_EQ(sizes(minSize), expected);
  }

  // A session whose name starts with a dash is an operand after "--".
  const SStreams saved = RunApart("recover --source " + Quoted(kSample) + " --list --types jpg" +
                                  " --save-session " + Quoted(dir.Path / "-card.srs") + log);
  ASSERT_EQ(saved.Status, 0) << saved.Err;
  // Changing into the directory first lets the session be named by its bare file name. A full path
  // would start with a slash and never look like an option.
  const std::string relative = "cd " + Quoted(dir.Path) + " && " + ORNAVEL_CLI + " session show ";
  std::string output;
  EXPECT_EQ(ShellStatus(RunCommand(relative + "--format json -- -card.srs 2>/dev/null", output)),
            0);
  const std::vector<nlohmann::json> shown = JsonLines(output);
  EXPECT_EQ(shown.size(), all.size()) << output;
  // Without its source the session knows sectors, not the source's sector size.
  for (const nlohmann::json& item : shown)
    EXPECT_TRUE(item.contains("sector") && !item.contains("byte_runs")) << item.dump();
  // Without "--" the same word is read as a group of short options, so the error names its first
  // letter, -c. Stderr is merged into stdout here because RunCommand captures stdout.
  EXPECT_EQ(ShellStatus(RunCommand(relative + "-card.srs 2>&1", output)), 2);
  EXPECT_NE(output.find("unknown option \"-c\""), std::string::npos) << output;
}

// The bash completion offers every option each command's --help names, and its values.
TEST(CliConventions, TheBashCompletionOffersEachCommandsOptions) {
  const fs::path completion = SourceDir() / "dist" / "completion" / "ornavel-cli.bash";
  CTempDir dir;
  // Plays the part of bash: a script loads the completion, sets the words typed so far and the
  // index of the one being completed, calls the function and prints its replies one per line. The
  // index counts from 0, with ornavel-cli itself as word 0. The words are pasted in as shell
  // source, so '' stands for an empty word.
  auto offered = [&](const std::string& words, int current) {
    const fs::path script = dir.Path / "complete.sh";
    const std::string text = "source " + Quoted(completion) + "\nCOMP_WORDS=(" + words +
                             ")\nCOMP_CWORD=" + std::to_string(current) +
                             "\n_ornavel_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    WriteFile(script, std::vector<uint8_t>(text.begin(), text.end()));
    std::string output;
    RunCommand("bash " + Quoted(script), output);
    std::set<std::string> words_;
    std::istringstream in(output);
    // Reading by whitespace drops the blank line that printf prints when there are no replies, so
    // no offer gives an empty set. It also strips spaces around a reply.
    for (std::string word; in >> word;)
      words_.insert(word);
    return words_;
  };
  for (const char* command : {"drives", "types", "recover", "session"}) {
    SCOPED_TRACE(command);
    const std::string help = RunApart(command + std::string(" --help")).Out;
    std::set<std::string> options;
    // Takes option names from anywhere in the help text, its prose included. A match ends at the
    // first character that is neither a lowercase letter nor a dash, so a value after "=" or a
    // space stays out.
    const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
      options.insert(it->str());
    // The word being completed is normally number 2, after the program and the command. For
    // session, the action "show" comes in between and moves it to 3.
    const std::set<std::string> completed =
        offered("ornavel-cli " + std::string(command) +
                    (std::string(command) == "session" ? " show" : "") + " --",
                std::string(command) == "session" ? 3 : 2);
    // Checks one direction: the completion may offer more than the help names. The value lists
    // below must match exactly.
    for (const std::string& name : options)
      EXPECT_TRUE(completed.contains(name)) << name << " is not completed";
  }
  EXPECT_EQ(offered("ornavel-cli recover --mode ''", 3),
            (std::set<std::string>{"deleted", "formatted", "advanced"}));
  EXPECT_EQ(offered("ornavel-cli types --format ''", 3), (std::set<std::string>{"text", "json"}));
}

// Piped, stdout holds the listing only: JSON Lines a parser reads whole, every progress line and
// summary on stderr.
TEST(CliConventions, ListingsOnStdoutParseAsJsonLinesAndMessagesGoToStderr) {
  CTempDir dir;
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const SStreams carved =
      RunApart("recover --source " + Quoted(kSample) + " --list --format json" + log);
  ASSERT_EQ(carved.Status, 0) << carved.Err;
  EXPECT_NE(carved.Err.find("Scanning 100 %"), std::string::npos) << carved.Err;
  EXPECT_NE(carved.Err.find("Recovery completed."), std::string::npos) << carved.Err;
  const std::vector<nlohmann::json> items = JsonLines(carved.Out);
  // Pins the number of files that carving finds in the sample image. JsonLines has already failed
  // the test if a progress line slipped into stdout.
  ASSERT_EQ(items.size(), 23u) << carved.Out;
  for (const nlohmann::json& item : items) {
    SCOPED_TRACE(item.dump());
    const auto& runs = item.at("byte_runs");
    ASSERT_EQ(runs.size(), 1u);
    // Sectors are 512 bytes here, so an item at sector 100 must start at byte 51,200. Together
    // with the single run whose length equals the size, this means the item can be cut out of the
    // image by offset and length alone.
    EXPECT_EQ(runs[0].at("img_offset").get<uint64_t>(), item.at("sector").get<uint64_t>() * 512);
    EXPECT_EQ(runs[0].at("len"), item.at("size"));
    EXPECT_TRUE(std::set<std::string>({"complete", "cut", "estimated"})
                    .contains(item.at("completeness").get<std::string>()));
    EXPECT_NE(item.at("path").get<std::string>().find('/'), std::string::npos);
    EXPECT_FALSE(item.at("type").get<std::string>().empty());
  }

  const SStreams quiet =
      RunApart("recover --source " + Quoted(kSample) + " --list --quiet --types jpg" + log);
  EXPECT_EQ(quiet.Status, 0);
  // With --quiet even the progress and the closing summary go, while the listing still arrives on
  // stdout.
  EXPECT_EQ(quiet.Err, "");
  EXPECT_NE(quiet.Out.find("file#1.JPG"), std::string::npos) << quiet.Out;
  EXPECT_EQ(quiet.Out.find("Scanning"), std::string::npos) << quiet.Out;

  const SStreams types = RunApart("types --format json");
  EXPECT_EQ(types.Status, 0);
  std::set<std::string> categories;
  for (const nlohmann::json& type : JsonLines(types.Out)) {
    categories.insert(type.at("category").get<std::string>());
    EXPECT_FALSE(type.at("extensions").empty()) << type.dump();
  }
  EXPECT_EQ(categories, (std::set<std::string>{"Photo", "Audio", "Video"}));

  const SStreams drives = RunApart("drives --format json" + log);
  EXPECT_EQ(drives.Status, 0) << drives.Err;
  // A machine that lists no drives passes with an empty loop; the checks apply to whatever entries
  // there are.
  for (const nlohmann::json& drive : JsonLines(drives.Out)) {
    EXPECT_TRUE(drive.at("kind") == "drive" || drive.at("kind") == "volume") << drive.dump();
    EXPECT_EQ(drive.at("path").get<std::string>().rfind("/dev/", 0), 0u) << drive.dump();
    EXPECT_TRUE(drive.at("size").is_number_unsigned()) << drive.dump();
  }
}

// A volume listing in JSON: dates in ISO 8601, and a deleted file's state, from the FAT fixture.
TEST(CliConventions, AVolumeListingInJsonHasIsoDates) {
  CTempDir dir;
  const fs::path volume = dir.Path / "volume.img";
  // The volume is stored compressed and is unpacked into the temporary directory, which leaves the
  // source tree untouched.
  ASSERT_EQ(std::system(("gzip -dc " + Quoted(SourceDir() / "samples" / "sample-volume.img.gz") +
                         " > " + Quoted(volume))
                            .c_str()),
            0);
  const SStreams run = RunApart("recover --mode deleted --list --format json --source " +
                                Quoted(volume) + " --log " + Quoted(dir.Path / "log.txt"));
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<nlohmann::json> items = JsonLines(run.Out);
  ASSERT_FALSE(items.empty());
  for (const nlohmann::json& item : items) {
    SCOPED_TRACE(item.dump());
    // The whole string must match, so a time after the date would fail.
    EXPECT_TRUE(std::regex_match(item.at("created").get<std::string>(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    EXPECT_EQ(item.at("state"), "deleted");
  }
}

// Names from a hostile volume: JSON carries their exact bytes in its own escapes (a parser gets
// the bytes back, and no raw control byte reaches stdout); the text listing shows them escaped.
TEST(CliConventions, HostileNamesAreEscapedInJsonAndInText) {
  // Being static, the fixture is built when control first gets here and is kept until the program
  // ends. The lists name the tools and the device the script needs; an empty Path() means there is
  // no image, and Problem then says why.
  static const CFixtureBuild build("make-hostile-name-fixture.sh",
                                   {"mkntfs", "ntfs-3g", "python3", "mountpoint", "umount"},
                                   {"/dev/fuse"});
  if (build.Path().empty()) ORNAVEL_SKIP_OR_FAIL(build.Problem);
  const std::string source = Quoted(build.Path() / "hostile-names.img");
  const std::string log = " --log " + Quoted(build.Path() / "log.txt");
  const SStreams json = RunApart(
      "recover --mode formatted --types everything --list --format json --source " + source + log);
  ASSERT_EQ(json.Status, 0) << json.Err;
  // The newline is let through because it separates the JSON Lines. The cast matters where char is
  // signed: a UTF-8 byte such as 0xC3 would otherwise be negative and count as a control byte.
  for (const char c : json.Out)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a raw control byte";
  std::set<std::string> names;
  for (const nlohmann::json& item : JsonLines(json.Out)) {
    const std::string path = item.at("path").get<std::string>();
    // Keeps what follows the last slash. Without a slash, rfind gives npos, and npos + 1 wraps to
    // 0, so the whole path is kept.
    names.insert(path.substr(path.rfind('/') + 1));
  }
  // A hex escape in C++ takes in as many hex digits as follow it, so "\x9B31m" would be read as
  // one oversized escape. Splitting the literal after such a byte ends the escape; the same holds
  // before the letters c, d and a in the accented name. The forged name holds real newlines and
  // would look like a summary line if printed raw.
  for (const char* name : {"title\x1b]0;owned\x07.jpg", "clear\x1b[2J\x1b[H.jpg", "back\rover.jpg",
                           "csi\xC2\x9B"
                           "31m.jpg",
                           "forged\nSelected File(s)      : [999]\n.jpg",
                           "\xC3\x9Cn\xC3\xAF"
                           "c\xC3\xB6"
                           "d\xC3\xA9 fa\xC3\xA7"
                           "ade.jpg"})
    EXPECT_TRUE(names.contains(name)) << name;

  const SStreams text =
      RunApart("recover --mode formatted --types everything --list --source " + source + log);
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(text.Out.find('\x1b'), std::string::npos);
  // The expected text has each control byte written out as four visible characters, a backslash,
  // an x and two hex digits.
  EXPECT_NE(text.Out.find("title\\x1b]0;owned\\x07.jpg"), std::string::npos) << text.Out;
}

// ornavel-cli on a sparse 256 GiB image (its scan runs far longer than the test), with stderr on
// a pipe the test reads.
class CRunningScan {
 public:
  // Starts the program without waiting for it. If the pipe or the spawn fails, Pid stays or
  // becomes -1, which the caller has to check, since a constructor returns no status.
  explicit CRunningScan(const fs::path& dir) {
    const fs::path big = dir / "big.img";
    WriteFile(big, {});
    // Growing the empty file sets its length to 256 x 2^30 bytes without writing data, so on a
    // file system with sparse files it takes up hardly any space.
    fs::resize_file(big, 256ull << 30);
    int err[2];
    // O_CLOEXEC keeps both original pipe ends from staying open in the child. The copy that
    // adddup2 makes as its stderr does not carry the flag, so that one survives the exec.
    if (pipe2(err, O_CLOEXEC) != 0) return;
    Err = err[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // argv keeps pointers into these strings, so they need names that live until posix_spawn has
    // returned.
    const std::string log = (dir / "log.txt").string(), source = big.string();
    const char* argv[] = {ORNAVEL_CLI, "recover",   "--source",  source.c_str(), "--list",
                          "--log",     log.c_str(), "--verbose", nullptr};
    if (posix_spawn(&Pid, ORNAVEL_CLI, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end. As long as it stayed open, read would
    // not report the end of the stream after the program had gone, and Finish would sit out the
    // full poll timeout.
    close(err[1]);
  }
  ~CRunningScan() {
    // The test for a positive Pid is essential: kill with -1 would signal every process the user
    // may signal. After the kill, waitpid collects the child so that no zombie remains.
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Err >= 0) close(Err);
  }
  // Reads stderr until it holds what; false when it ends first or a minute passes.
  bool WaitFor(const std::string& what) {
    // Searches everything read so far, so text that came with an earlier call counts at once and a
    // phrase split across two reads is still found.
    while (Text.find(what) == std::string::npos) {
      pollfd fd{Err, POLLIN, 0};
      // The 60 seconds start anew for each poll, so they limit how long the program may stay
      // silent, not the whole wait. A timeout and a poll error both give false.
      if (poll(&fd, 1, 60'000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(Err, buffer, sizeof buffer);
      if (n <= 0) return false;
      Text.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Reads stderr to its end and waits for the program: its wait status.
  int Finish() {
    // The length-and-character constructor is needed: a string built from the literal "\0" would
    // be empty, and an empty string is found immediately, so nothing would be read.
    WaitFor(std::string(1, '\0'));  // never written: reads to the end
    int status = 0;
    if (Pid <= 0 || waitpid(Pid, &status, 0) != Pid) return -1;
    // The child has been collected and its number may be reused by another process, so the
    // destructor must not signal it any more.
    Pid = -1;
    return status;
  }
  // Above 0 while there is a child to wait for; -1 when none was started or Finish has collected
  // it.
  pid_t Pid = -1;
  int Err = -1;
  // All of the stderr read so far. It stays available after Finish, for checks and failure
  // messages.
  std::string Text;
};

// Stopped by a signal, the run still ends its work (the list, its summary, the log's end line)
// and then dies by that signal, so a shell sees 128 + N and a loop stops.
TEST(CliConventions, AStopByASignalEndsTheRunThenDiesByTheSignal) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    CTempDir dir;
    CRunningScan scan(dir.Path);
    ASSERT_GT(scan.Pid, 0);
    // Waits for the first progress text, so that the signal arrives during the scan and not while
    // the program is still starting.
    ASSERT_TRUE(scan.WaitFor("Scanning ")) << scan.Text;
    kill(scan.Pid, signal);
    const int status = scan.Finish();
    // Asks for a real death by signal. A program that merely exited with 130 would look the same
    // through ShellStatus but fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << "\n" << scan.Text;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_NE(scan.Text.find("Recovery stopped: stopped at "), std::string::npos) << scan.Text;
    EXPECT_NE(ReadFileText(dir.Path / "log.txt").find("Ornavel---End."), std::string::npos);
  }
}

// The statuses the man page's EXIT STATUS section lists, with the text of each.
std::map<int, std::string> DocumentedStatuses() {
  // Reads the man page source line by line, with inSection and current as its state. A page that
  // can't be opened gives an empty map, which the test below reports as missing statuses.
  std::ifstream page(SourceDir() / "dist" / "ornavel-cli.1");
  std::map<int, std::string> statuses;
  bool inSection = false;
  int current = -1;
  for (std::string line; std::getline(page, line);) {
    // Each section heading decides anew whether its lines count and drops the current status, so
    // text of a later section can't be added to the last one.
    if (line.rfind(".SH", 0) == 0) {
      inSection = line.find("EXIT STATUS") != std::string::npos;
      current = -1;
      continue;
    }
    if (!inSection) continue;
    std::smatch match;
    if (std::regex_match(line, match, std::regex("\\.B ([0-9]+)"))) {
      current = std::stoi(match[1]);
      // Indexing alone creates the entry, so a status with no text after it is still listed. The
      // lines that follow are appended to it, except the .TP markers.
      statuses[current];
    } else if (current >= 0 && line.rfind(".TP", 0) != 0) {
      statuses[current] += line + " ";
    }
  }
  return statuses;
}

// Every status the man page documents is the one the program gives in that case, and the
// program gives no status the page leaves out.
TEST(CliConventions, TheManPagesExitStatusesAreThoseOfTheProgram) {
  REQUIRE_FAT_FIXTURES();
  CTempDir dir;
  const std::string log = " --log " + Quoted(dir.Path / "log.txt");
  const fs::path twins = dir.Path / "twins.img";
  // Makes two deleted files with the same name in different folders, for the --on-conflict skip
  // case. With one 512-byte sector per cluster, 33,800 KiB is 67,600 sectors; less the reserved
  // area and the two tables, that leaves about 66,500 clusters, above the 65,525 that FAT32 needs.
  const std::string build = "export MTOOLS_SKIP_CHECK=1; mkfs.fat -C -F 32 -s 1 " + Quoted(twins) +
                            " 33800 >/dev/null && mmd -i " + Quoted(twins) +
                            " ::/A ::/B && for d in A B; do mcopy -i " + Quoted(twins) + " " +
                            Quoted(FixturePath("jpeg/small.jpg")) + " ::/$d/TWIN.JPG && mdel -i " +
                            Quoted(twins) + " ::/$d/TWIN.JPG; done";
  ASSERT_EQ(std::system(build.c_str()), 0);
  // The checks below use the keys alone: a status has to turn up at least once.
  std::map<int, int> produced;  // status -> cases that gave it
  // Runs one case and records its status before returning it, so each call both feeds the
  // comparison with the man page and can be checked on the spot.
  auto run = [&](const std::string& arguments) {
    const SStreams result = RunApart(arguments + log);
    ++produced[result.Status];
    return result.Status;
  };
  EXPECT_EQ(run("recover --source " + Quoted(kSample) + " --output " + Quoted(dir.Path / "out")),
            0);
  EXPECT_EQ(run("recover --source /nonexistent.img --list"), 1);
  EXPECT_EQ(run("recover --mode Advanced --source " + Quoted(kSample) + " --list"), 2);
  EXPECT_EQ(run("recover --mode deleted --types jpg --on-conflict skip --source " + Quoted(twins) +
                " --output " + Quoted(dir.Path / "skipped")),
            3);
  for (const int signal : {SIGINT, SIGTERM}) {
    CTempDir scanDir;
    CRunningScan scan(scanDir.Path);
    ASSERT_TRUE(scan.WaitFor("Scanning ")) << scan.Text;
    kill(scan.Pid, signal);
    const int status = scan.Finish();
    // These runs bypass the lambda and have to be recorded here. ShellStatus turns the two deaths
    // into 130 and 143, the form in which the man page lists them.
    ++produced[ShellStatus(status)];
  }
  const std::map<int, std::string> documented = DocumentedStatuses();
  // The comparison goes both ways: this loop finds statuses the page leaves out, the next one
  // finds documented statuses that no case produced.
  for (const auto& [status, count] : produced)
    EXPECT_TRUE(documented.contains(status)) << "status " << status << " is not in the man page";
  // 4, a stop that no signal caused, is what the wizard's runs can end in; the command line's
  // stops all come by a signal.
  for (const auto& [status, text] : documented)
    EXPECT_TRUE(produced.contains(status) || status == 4)
        << "the man page documents " << status << " (" << text << "), no case gives it";
  // Has to be an ASSERT, because at() throws when the key is missing.
  ASSERT_TRUE(documented.contains(130) && documented.contains(143));
  EXPECT_NE(documented.at(130).find("SIGINT"), std::string::npos) << documented.at(130);
  EXPECT_NE(documented.at(143).find("SIGTERM"), std::string::npos) << documented.at(143);
}

}  // namespace
}  // namespace ornavel::test
