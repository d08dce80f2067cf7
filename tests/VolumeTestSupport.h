// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Looking at the tree a volume reader built, and at the bytes it copies.

#include <fstream>
#include <string>
#include <vector>

#include "fs/LogicalDisk.h"
#include "platform/RunGate.h"
#include "save/SafeName.h"
#include "save/VolumeSave.h"
#include "tests/TestSupport.h"

namespace ornavel::test {

// The item's path below the root of its tree, "Folder/Sub/name".
inline std::string PathOf(const CNode* node) {
  std::string path = node->Name;
  for (const CNode* up = node->Parent; up && up->Parent; up = up->Parent)
    path = up->Name + "/" + path;
  return path;
}

inline const CNode* FindPath(CNode* root, const std::string& path) {
  const CNode* found = nullptr;
  ForEachBelow(root, [&](CNode* node) {
    if (!found && PathOf(node) == path) found = node;
  });
  return found;
}

// The bytes the reader copies for one item.
inline std::string ExtractedBytes(CLogicalDisk& reader, const CNode* node) {
  struct SText : IByteSink {
    void Write(const uint8_t* bytes, size_t length) override {
      Text.append(reinterpret_cast<const char*>(bytes), length);
    }
    std::string Text;
  } sink;
  CRunGate gate;
  gate.KeepRunning = 1;
  EXPECT_TRUE(reader.CopyData(*node, sink, gate)) << node->Name;
  return sink.Text;
}

// A test that scans volumes: a run allowed to go on, and the tree it builds.
class CVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override { Gate.KeepRunning = 1; }
  CNode* Root() const { return Tree.Root(); }
  const CNode* FindPath(const std::string& path) const { return test::FindPath(Root(), path); }

  CFoundTree Tree;
  CRunGate Gate;
  CRecordingSink Sink;
};

inline void PatchFile(const fs::path& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ornavel::test
