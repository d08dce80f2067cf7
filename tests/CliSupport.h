// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running ornavel-cli from the tests and looking at what it wrote.

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace ornavel::test {

struct SCommandResult {
  int Status;
  std::string Output;
};

inline SCommandResult RunCli(const std::string& arguments) {
  const std::string command = std::string(ORNAVEL_CLI) + " " + arguments + " 2>&1 </dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    output.append(buffer, n);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline std::string ReadFileText(const fs::path& path) {
  const auto bytes = ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

inline std::vector<fs::path> SavedFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
  std::sort(files.begin(), files.end());
  return files;
}

// The saved files below the run's own folder in out, by their path there, with their bytes.
inline std::map<std::string, std::vector<uint8_t>> SavedBytes(const fs::path& out) {
  std::map<std::string, std::vector<uint8_t>> saved;
  for (const fs::path& file : SavedFiles(out)) {
    fs::path below;
    for (auto part = std::next(file.begin()); part != file.end(); ++part)
      below /= *part;
    saved[below.string()] = ReadFile(out / file);
  }
  return saved;
}

}  // namespace ornavel::test
