// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the tests: temporary folders, disk images built from real files, and
// recording stand-ins for the page side.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "log/ActivityLog.h"
#include "platform/Dialogs.h"
#include "platform/OutputFiles.h"

namespace ornavel::test {

namespace fs = std::filesystem;

inline fs::path SourceDir() {
  return ORNAVEL_SOURCE_DIR;
}
inline fs::path FixturePath(const std::string& relative) {
  return SourceDir() / "tests" / "fixtures" / relative;
}

// Camera samples: those whose licences allow it ship in tests/fixtures/raw (see its NOTICE); the
// others are read from the sample collection beside the repository, when it is there.
inline fs::path SharedCameraSamples() {
  return SourceDir() / ".." / "shared" / "corpus" / "raw";
}

// Not something the test command can provide, so it skips, saying so, rather than failing.
#define REQUIRE_SHARED_CAMERA_SAMPLE(relative)                                                \
  if (!fs::exists(::ornavel::test::SharedCameraSamples() / (relative)))                       \
  GTEST_SKIP() << "optional camera sample " << (relative)                                     \
               << " not found: its licence is not cleared for tests/fixtures, so it is read " \
                  "from "                                                                     \
               << ::ornavel::test::SharedCameraSamples().lexically_normal().string()

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> Fixture(const std::string& relative) {
  auto bytes = ReadFile(FixturePath(relative));
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << relative;
  return bytes;
}

// A folder to save into, made when missing.
inline COutputFolder OutputFolder(const fs::path& path) {
  COutputFolder folder;
  EXPECT_EQ(folder.OpenOrMake(path), 0) << path;
  return folder;
}

// A fresh folder under the system's temporary folder, removed afterwards.
// A path in single quotes for a shell command line.
inline std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += "'";
  return quoted;
}

// Runs a shell command; `output` gets what it printed on stdout. Returns its wait status.
inline int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  return pclose(pipe);
}

// Runs a shell command and returns what it printed on stdout.
inline std::string RunCommand(const std::string& command) {
  std::string output;
  RunCommand(command, output);
  return output;
}

inline bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The tools of `names` that are not on PATH, as "a, b"; empty when every one is there.
inline std::string MissingTools(std::initializer_list<const char*> names) {
  std::string missing;
  for (const char* name : names)
    if (!HaveTool(name)) missing += (missing.empty() ? "" : ", ") + std::string(name);
  return missing;
}

// tools/dev.sh test sets ORNAVEL_REQUIRE_FIXTURES=1: there a tool or fixture that a test needs
// and the test command provides is never quietly missing, so a green run means every test ran.
inline bool FixturesRequired() {
  const char* value = std::getenv("ORNAVEL_REQUIRE_FIXTURES");
  return value && *value && std::string(value) != "0";
}

// What a missing tool or fixture makes of a test: a failure under the test command when that
// command provides it (it installs the tools and runs as root), a skip otherwise.
inline ::testing::TestPartResult::Type MissingResult(bool providedByTestCommand = true) {
  return providedByTestCommand && FixturesRequired() ? ::testing::TestPartResult::kFatalFailure
                                                     : ::testing::TestPartResult::kSkip;
}

// Skips with the reason, or fails with it under the test command. What the machine itself cannot
// offer (a node for a loop device's partition, a block device under the temporary folder) skips
// with GTEST_SKIP instead.
#define ORNAVEL_SKIP_OR_FAIL(reason) \
  return GTEST_MESSAGE_("", ::ornavel::test::MissingResult()) << reason

// Skips, or fails under the test command, naming the tools of the list that are not on PATH.
#define REQUIRE_TOOLS(why, ...)                                                                   \
  if (const std::string missing = ::ornavel::test::MissingTools({__VA_ARGS__}); !missing.empty()) \
  ORNAVEL_SKIP_OR_FAIL(missing << " missing: " << why)

// Why no loop device could be attached. Root and losetup are the test command's part; a machine
// that offers no loop devices at all (a container without them) only skips.
struct SLoopDeviceProblem {
  std::string Reason;
  bool ProvidedByTestCommand;
};
inline SLoopDeviceProblem LoopDeviceProblem() {
  if (geteuid() != 0) return {"loop devices need root", true};
  if (!HaveTool("losetup")) return {"losetup missing: loop devices cannot be attached", true};
  return {"this machine attaches no loop devices (a container without /dev/loop*)", false};
}

#define ORNAVEL_SKIP_WITHOUT_LOOP_DEVICE()                                                   \
  return GTEST_MESSAGE_("", ::ornavel::test::MissingResult(                                  \
                                ::ornavel::test::LoopDeviceProblem().ProvidedByTestCommand)) \
         << ::ornavel::test::LoopDeviceProblem().Reason

class CTempDir {
 public:
  CTempDir() {
    std::string pattern = (fs::temp_directory_path() / "ornavel-test-XXXXXX").string();
    Path = mkdtemp(pattern.data());
  }
  ~CTempDir() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

// Fixtures built once per test run by one of the tools/make-*-fixtures.sh scripts, from the real
// tools, into a fresh folder. Problem says why they could not be built, naming what is missing.
class CFixtureBuild {
 public:
  CFixtureBuild(const char* script, std::initializer_list<const char*> tools,
                std::initializer_list<const char*> devices = {}) {
    std::string missing = MissingTools(tools);
    for (const char* device : devices)
      if (!fs::exists(device)) missing += (missing.empty() ? "" : ", ") + std::string(device);
    if (!missing.empty()) {
      Problem = missing + " missing: tools/" + script + " cannot build the fixtures";
      return;
    }
    std::string errors;
    const int status = RunCommand("bash " + Quoted(SourceDir() / "tools" / script) + " " +
                                      Quoted(Dir.Path) + " 2>&1 >/dev/null",
                                  errors);
    if (status == 0) return;
    // Its last words say what went wrong.
    while (!errors.empty() && errors.back() == '\n')
      errors.pop_back();
    const size_t lastLine = errors.find_last_of('\n') + 1;  // 0 when there is one line
    Problem = "tools/" + std::string(script) + " failed with status " +
              std::to_string(WEXITSTATUS(status)) + ": " + errors.substr(lastLine);
  }
  // Empty when the fixtures could not be built.
  fs::path Path() const { return Problem.empty() ? Dir.Path : fs::path(); }

  std::string Problem;

 private:
  CTempDir Dir;
};

// A disk image assembled in memory: pieces placed at sector numbers over a filler.
class CImageBuilder {
 public:
  explicit CImageBuilder(uint64_t sectors, uint8_t filler = 0) : Bytes(sectors * 512, filler) {}
  CImageBuilder& Put(uint64_t sector, const std::vector<uint8_t>& piece, uint32_t offset = 0) {
    const uint64_t at = sector * 512 + offset;
    if (Bytes.size() < at + piece.size()) Bytes.resize(at + piece.size());
    std::copy(piece.begin(), piece.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return *this;
  }
  // Pseudo-random bytes that never start a sector with a JPEG or any other common signature.
  CImageBuilder& Noise(uint64_t firstSector, uint64_t sectors, uint32_t seed) {
    uint32_t x = seed ? seed : 1;
    for (uint64_t i = firstSector * 512; i < (firstSector + sectors) * 512 && i < Bytes.size();
         ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      Bytes[i] = static_cast<uint8_t>(x);
      if (i % 512 == 0) Bytes[i] = 0x11;
    }
    return *this;
  }
  fs::path Save(const fs::path& path) const {
    WriteFile(path, Bytes);
    return path;
  }
  std::vector<uint8_t> Bytes;
};

// Records every message and hands it to an optional handler, as a page would.
class CRecordingSink : public IMessageSink {
 public:
  void Send(const CWorkerMessage& message) override {
    {
      std::lock_guard lock(Mutex);
      Messages.push_back(message);
    }
    if (Handler) Handler(message);
  }
  // The recorded messages of one kind, in order.
  template <typename Message>
  std::vector<Message> Of() {
    std::lock_guard lock(Mutex);
    std::vector<Message> out;
    for (const CWorkerMessage& m : Messages)
      if (const auto* message = std::get_if<Message>(&m)) out.push_back(*message);
    return out;
  }
  std::function<void(const CWorkerMessage&)> Handler;
  std::mutex Mutex;
  std::vector<CWorkerMessage> Messages;
};

// Starts a worker run and waits for its end, the sink handing its messages to the run as a page
// would.
template <typename Run>
void RunToEnd(Run& run, CRecordingSink& sink) {
  sink.Handler = [&run](const CWorkerMessage& m) { run.OnMessage(m); };
  run.Start();
  run.Wait();
  sink.Handler = nullptr;
}

// Answers questions from a script (Yes when it runs dry) and records every text shown.
class CScriptedPrompter : public IPrompter {
 public:
  EAnswer Show(std::string_view text, std::string_view caption, EIcon, EButtons buttons) override {
    std::lock_guard lock(Mutex);
    Shown.emplace_back(std::string(caption) + "|" + std::string(text));
    if (buttons == EButtons::Ok) return EAnswer::Ok;
    if (Answers.empty()) return EAnswer::Yes;
    EAnswer answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  bool Saw(const std::string& text) {
    std::lock_guard lock(Mutex);
    for (auto& s : Shown)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::mutex Mutex;
  std::deque<EAnswer> Answers;
  std::vector<std::string> Shown;
};

// A read-only loop device over an image file, detached afterwards. Empty Path when loop devices
// cannot be had here (not root, or no losetup).
class CLoopDevice {
 public:
  explicit CLoopDevice(const fs::path& image, int sectorSize = 512);
  ~CLoopDevice();
  std::string Path;
};

// An activity log in a temporary file for one test.
class CLogCapture {
 public:
  CLogCapture();
  std::string Text() const;
  // Empties the log file, so a case sees only its own lines.
  void Clear() const;

  CActivityLog Log;

 private:
  CTempDir Dir;
};

}  // namespace ornavel::test
