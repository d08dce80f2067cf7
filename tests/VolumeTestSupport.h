#pragma once
// Looking at the tree a volume reader built, and at the bytes it copies.

#include <fstream>
#include <string>
#include <vector>

#include "platform/RunGate.h"
#include "fs/LogicalDisk.h"
#include "save/SafeName.h"
#include "tests/TestSupport.h"

namespace ornavel::test {

// The item's path below the found root, "Folder/Sub/name".
inline std::string PathOf(const CNode* node) {
  std::string path = node->Name;
  for (const CNode* up = node->Parent; up && up != FoundRoot; up = up->Parent)
    path = up->Name + "/" + path;
  return path;
}

inline const CNode* FindPath(const std::string& path) {
  const CNode* found = nullptr;
  ForEachBelow(FoundRoot, [&](CNode* node) {
    if (!found && PathOf(node) == path) found = node;
  });
  return found;
}

// The bytes the reader writes for one item, as a preview extraction does.
inline std::string ExtractedBytes(CLogicalDisk& reader, const CNode* node) {
  CTempDir dir;
  CScriptedPrompter prompter;
  RunGate().KeepRunning = 1;
  EXPECT_EQ(reader.ExtractItem(const_cast<CNode*>(node), prompter, dir.Path), 1) << node->Name;
  RunGate().KeepRunning = 1;  // an extraction ends with it cleared
  const auto bytes = ReadFile(dir.Path / MakeSafeName(node->Name));
  return {bytes.begin(), bytes.end()};
}

// A test that scans volumes: the run allowed, and the found tree released afterwards.
class CVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { RunGate().KeepRunning = 1; }
  void TearDown() override {
    ReleaseSubtree(FoundRoot);
    FoundRoot = nullptr;
    RunGate().KeepRunning = 0;
  }
  CRecordingSink Sink;
};

inline void PatchFile(const fs::path& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ornavel::test
