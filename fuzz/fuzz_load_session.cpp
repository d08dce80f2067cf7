// SPDX-License-Identifier: GPL-3.0-or-later
// A recovery session file: the header, the record lists and the trailer, read as a hostile file.

#include <cstdio>

#include "tree/SessionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  SSession session;
  if (ReadSession(file, session) == ESessionRead::Ok) {
    // Walk what was built, as the results page would.
    size_t nodes = 0;
    ForEachBelow(session.Root, [&nodes](CNode*) { ++nodes; });
    ReleaseSubtree(session.Root);
  }
  std::fclose(file);
  return 0;
}
