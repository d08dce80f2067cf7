// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Archives we write, checked by independent readers: Python's zipfile lists and extracts them,
// Info-ZIP's unzip -t tests them. Also the scratch places the archive tests need: a temporary
// folder of their own (for the staging folders) and a small tmpfs that fills up.

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/FatFixtures.h"
#include "tests/TestSupport.h"

namespace ornavel::test {

struct SZipEntry {
  std::string Name;
  int Method;        // 0 stored, 8 deflated
  uint64_t Size;     // uncompressed
  std::string Time;  // the entry's DOS time stamp, "YYYY-MM-DD hh:mm:ss"
  bool Utf8;         // the name carries the UTF-8 flag
};

#define REQUIRE_ZIP_TOOLS() REQUIRE_TOOLS("needed to check archives", "python3", "unzip")

// The entries in central-directory order, after zipfile has checked every CRC; with extractTo,
// the members are extracted there too. nullopt when zipfile rejects the archive.
inline std::optional<std::vector<SZipEntry>> ReadZip(const fs::path& zip,
                                                     const fs::path& extractTo = {}) {
  static const char* kScript =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "    t = '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time\n"
      "    print(i.compress_type, i.file_size, t, i.flag_bits >> 11 & 1, i.filename, sep='\\t')\n"
      "if len(sys.argv) > 2: z.extractall(sys.argv[2])\n";
  std::string command = "python3 -c \"$ZIP_SCRIPT\" '" + zip.string() + "'";
  if (!extractTo.empty()) command += " '" + extractTo.string() + "'";
  setenv("ZIP_SCRIPT", kScript, 1);
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;
  std::vector<SZipEntry> entries;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    SZipEntry entry{};
    std::istringstream fields(line);
    std::string method, size, utf8;
    std::getline(fields, method, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, entry.Time, '\t');
    std::getline(fields, utf8, '\t');
    std::getline(fields, entry.Name);
    entry.Method = std::stoi(method);
    entry.Size = std::stoull(size);
    entry.Utf8 = utf8 == "1";
    entries.push_back(entry);
  }
  return entries;
}

inline bool UnzipAccepts(const fs::path& zip) {
  return std::system(("unzip -tqq '" + zip.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

// Every regular file below folder with its bytes, by path relative to folder.
inline std::map<std::string, std::vector<uint8_t>> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  return files;
}

// Points the temporary folder (TMPDIR) at a fresh folder while it lives, so a test sees the
// staging folders its saves create and leave.
class CTemporaryFolder {
 public:
  CTemporaryFolder() {
    const char* previous = getenv("TMPDIR");
    if (previous) Previous = previous;
    HadPrevious = previous != nullptr;
    setenv("TMPDIR", Dir.Path.c_str(), 1);
  }
  ~CTemporaryFolder() {
    if (HadPrevious)
      setenv("TMPDIR", Previous.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.Path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  CTempDir Dir;

 private:
  std::string Previous;
  bool HadPrevious = false;
};

// A compressed save that met a full disk leaves a readable archive, or none and a log line.
inline void ExpectFinishedOrRemoved(const fs::path& zip, const std::string& log) {
  if (fs::exists(zip))
    EXPECT_TRUE(ReadZip(zip)) << "an unreadable archive was left";
  else
    EXPECT_NE(log.find("and was removed.\n"), std::string::npos) << log;
}

// A tmpfs of the given size mounted on a fresh folder; empty Path when mounting is not allowed.
class CSmallDisk {
 public:
  explicit CSmallDisk(uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", Dir.Path.c_str(), "tmpfs", 0, options.c_str()) == 0) Path = Dir.Path;
  }
  ~CSmallDisk() {
    if (!Path.empty()) umount2(Path.c_str(), MNT_DETACH);
  }
  CTempDir Dir;
  fs::path Path;
};

#define REQUIRE_SMALL_DISK(disk) \
  if ((disk).Path.empty()) ORNAVEL_SKIP_OR_FAIL("a small tmpfs cannot be mounted (needs root)")

}  // namespace ornavel::test
