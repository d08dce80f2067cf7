// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FUSE file of tests/tools/badsectors over an image: the image's bytes, with chosen sector
// runs answering EIO and every read answered after a chosen delay.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace ornavel::test {

// A run of bad sectors: the first and how many.
struct SBad {
  uint64_t First, Count;
};

// The bad-sector file over an image, mounted for the test; Reads() is how many reads of it the
// server has answered so far.
class CBadSectorFile {
 public:
  CBadSectorFile(const fs::path& image, const std::vector<SBad>& bad, uint64_t delayMicros = 0) {
    const std::string server = ORNAVEL_BADSECTORS;
    if (server.empty()) {
      Problem = "libfuse3-dev missing: the bad-sector file system was not built";
      return;
    }
    if (!fs::exists("/dev/fuse")) {
      Problem = "/dev/fuse missing: the bad-sector file cannot be mounted";
      return;
    }
    Mount = Dir.Path / "mnt";
    fs::create_directory(Mount);
    std::string command = Quoted(server) + " --delay-us " + std::to_string(delayMicros) + " " +
                          Quoted(image) + " " + Quoted(Mount);
    for (const SBad& run : bad)
      command += " " + std::to_string(run.First) + "+" + std::to_string(run.Count);
    std::string output;
    if (RunCommand(command + " 2>&1", output) != 0) {
      Problem = "the bad-sector file could not be mounted: " + output;
      return;
    }
    Mounted = true;
  }
  ~CBadSectorFile() {
    if (Mounted)
      std::system(("umount " + Quoted(Mount) + " || umount -l " + Quoted(Mount)).c_str());
  }
  fs::path File() const { return Mount / "disk"; }
  uint64_t Reads() const {
    const std::vector<uint8_t> text = ReadFile(Mount / "reads");
    return std::stoull(std::string(text.begin(), text.end()));
  }
  std::string Problem;

 private:
  CTempDir Dir;
  fs::path Mount;
  bool Mounted = false;
};

}  // namespace ornavel::test
