// SPDX-License-Identifier: GPL-3.0-or-later
// An INDX record of 4,096 bytes: its checks and fixups, then the folders its entries name.

#include <vector>

#include "fs/NtfsRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> record(data, data + std::min<size_t>(size, 4096));
  record.resize(4096, 0);
  if (!ornavel::ntfs::CheckIndexRecord(record, 512)) return 0;
  for (const auto& folder : ornavel::ntfs::IndexFolders(record))
    (void)folder.Name.size();
  return 0;
}
