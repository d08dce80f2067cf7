// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery session file: the header, the record lists, the trailer and the blocks, read as a
// hostile file. Inputs whose first byte is odd are the rest of a pieces block behind a session of
// a few carved items, so the block is reached without the fuzzer first finding a whole body.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tree/CarvedTree.h"
#include "tree/ItemPieces.h"
#include "tree/SessionFile.h"

namespace {

// A session of three JPG items, up to the end of its last block.
std::vector<uint8_t> SessionBeforePieces() {
  using namespace ornavel;
  const CFoundTree tree(NewCarvedRoot());
  uint64_t number = 0;
  for (uint64_t sector : {10, 40, 90})
    AddCarvedItem(tree.Root(), "JPG", sector, 4096, number, EItemEnd::Reassembled);
  FinishCarvedTree(tree.Root());
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("fuzz-session-" + std::to_string(getpid()) + ".srs");
  std::vector<uint8_t> bytes;
  if (WriteSessionFile(path, tree.Root(), ERecoveryMode::Advanced, "card.img") ==
      ESessionWrite::Ok) {
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(file);
    }
  }
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  if (size == 0) return 0;
  static const std::vector<uint8_t> kPrefix = SessionBeforePieces();
  std::vector<uint8_t> input;
  if (data[0] & 1) {
    input = kPrefix;
    input.insert(input.end(), session::kPiecesMagic.begin(), session::kPiecesMagic.end());
    input.insert(input.end(), data + 1, data + size);
  } else {
    input.assign(data, data + size);
  }
  std::FILE* file = fmemopen(input.data(), input.size(), "rb");
  if (!file) return 0;
  SSession session;
  if (ReadSession(file, session) == ESessionRead::Ok) {
    // Walk what was built, as the results page would, and place each item as the save would.
    size_t stretches = 0;
    ForEachBelow(session.Root, [&stretches](CNode* node) {
      if (const auto placed = ItemStretches(*node, 512)) stretches += placed->size();
    });
    ReleaseSubtree(session.Root);
  }
  std::fclose(file);
  return 0;
}
