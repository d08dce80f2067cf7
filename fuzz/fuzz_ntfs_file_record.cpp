// SPDX-License-Identifier: GPL-3.0-or-later
// A FILE record: its checks and fixups, then parsing it into a node, on a reader laid out for
// 1,024-byte records on 512-byte sectors over the same bytes (so attribute lists read them too).

#include <unistd.h>

#include <vector>

#include "fs/NTFS.h"
#include "fuzz/MemorySource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ornavel;
  std::vector<uint8_t> record(data, data + std::min<size_t>(size, 1024));
  record.resize(1024, 0);
  if (!ntfs::CheckFileRecord(record, 512)) return 0;
  const int fd = fuzz::MemoryFile(data, size);
  if (fd < 0) return 0;
  CNTFS reader;
  const bool opened = reader.OpenVolume("/proc/self/fd/" + std::to_string(fd)) == 1;
  close(fd);
  if (!opened) return 0;
  reader.SectorsPerCluster = 1;
  reader.MftRecordBytes = 1024;
  reader.SectorsPerMftRecord = 2;
  // The MFT: every cluster from the second on (a run at cluster 0 would read as a hole).
  reader.MftRuns.push_back({static_cast<uint32_t>(reader.Volume().TotalSectors), 1});
  CNode node;
  reader.ParseRecord(record, node);
  reader.Close();
  return 0;
}
