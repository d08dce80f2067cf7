// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fuzz input served as a volume image to a volume reader.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fs/FatVolume.h"
#include "fuzz/MemorySource.h"

namespace ornavel::fuzz {

class CNullSink : public IMessageSink {
 public:
  void Send(const CWorkerMessage&) override {}
};

// Where a copy writes: counted, then dropped.
class CDiscardSink : public IByteSink {
 public:
  void Write(const uint8_t*, size_t length) override { Written += length; }
  uint64_t Written = 0;
};

// Opens the reader on the bytes, kept in an anonymous memory file; false when it cannot.
inline bool OpenOnBytes(CLogicalDisk& reader, const uint8_t* data, size_t size) {
  const int fd = MemoryFile(data, size);
  if (fd < 0) return false;
  const bool opened = reader.OpenVolume("/proc/self/fd/" + std::to_string(fd)) == 1;
  close(fd);
  return opened;
}

// Both scans over what the reader's boot sector describes; the tree they build is released.
inline void ScanBoth(CLogicalDisk& reader) {
  CNullSink sink;
  CRunGate gate;
  gate.KeepRunning = 1;
  CFoundTree tree;
  reader.QuickScan(tree, sink, gate);
  reader.AdvancedScan(tree, sink, gate);
}

// Both scans, each followed by a copy of every file it found, as a save of everything would make
// them. A copy never writes more than the file's size.
inline void ScanAndCopyEveryFile(CLogicalDisk& reader) {
  CNullSink page;
  CRunGate gate;
  gate.KeepRunning = 1;
  for (const bool quick : {true, false}) {
    CFoundTree tree;
    if (quick)
      reader.QuickScan(tree, page, gate);
    else
      reader.AdvancedScan(tree, page, gate);
    ForEachBelow(tree.Root(), [&](CNode* node) {
      if (node->IsFolder()) return;
      CDiscardSink copy;
      reader.CopyData(*node, copy, gate);
      if (copy.Written > node->Size) __builtin_trap();
    });
  }
}

// The bytes as a Reader's volume: when its boot sector reads, what it loads before a scan (NTFS
// its MFT layout; FAT nothing), then both scans and a copy of every file found.
template <typename Reader>
void ScanAndCopyVolume(const uint8_t* data, size_t size) {
  Reader reader;
  if (!OpenOnBytes(reader, data, size)) return;
  if (reader.ReadBootSector() == 1) {
    // Scanned whatever the layout gives: a reader must also hold without it.
    reader.LoadVolumeLayout();
    ScanAndCopyEveryFile(reader);
  }
  reader.Close();
}

}  // namespace ornavel::fuzz
