// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NTFS volumes: the boot sector, the master file table (MFT) and directory index records. The
// quick scan walks every MFT record through the MFT's own runs; the advanced scan reads the whole
// volume and picks out FILE and INDX records wherever they lie. Copying follows a file's runs,
// through its attribute list when it has one, and decompresses LZNT1 units.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "fs/DataRuns.h"
#include "fs/LogicalDisk.h"
#include "fs/NtfsRecords.h"

namespace ornavel {

inline constexpr uint32_t kNtfsRootRecord = 5;

// Its row of the file-system table (fs/FileSystemTable.h).
struct SFileSystem;
extern const SFileSystem kNtfsFileSystem;

class CNTFS final : public CLogicalDisk {
 public:
  CNTFS() : CLogicalDisk(kFsNtfs) {}

  int ReadBootSector() override;
  int QuickScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) override;
  int AdvancedScan(CFoundTree& tree, IMessageSink& window, CRunGate& gate) override;
  bool CopyData(const CNode& node, IByteSink& sink, CRunGate& gate) override;

  // Builds the MFT run list and record count from MFT record 0 (or its mirror); 1 when the list
  // is not empty. Run once after ReadBootSector, before either scan.
  int LoadMftLayout();
  int LoadVolumeLayout() override { return LoadMftLayout(); }
  // Fills a node from a checked FILE record whose number is already in node.FsId and whose sector
  // is in node.Start; 1 when the node is worth listing. A file's further names (hard links) are
  // left in OtherNames.
  int ParseRecord(std::span<uint8_t> record, CNode& node);
  // Makes folder nodes from the entries of a checked INDX record.
  void ParseIndexEntries(std::span<const uint8_t> indexRecord);
  void WalkMft(IMessageSink& window);
  void CarveVolume(IMessageSink& window);

  // The sector of an MFT record through the MFT run list; nothing past the list or in a hole.
  std::optional<uint64_t> RecordSector(uint32_t record) const;
  uint32_t ClusterBytes() const { return SectorsPerCluster * Media.BytesPerSector; }

  uint64_t MftCluster = 0;
  uint64_t MftMirrorCluster = 0;
  uint16_t MftRecordBytes = 0;
  uint8_t SectorsPerMftRecord = 0;
  uint32_t IndexRecordBytes = 0;
  uint8_t SectorsPerIndexRecord = 0;
  CRunList MftRuns;
  uint32_t MftRecordCount = 0;
  // The MFT runs LoadMftLayout turned into holes, and why the first was refused.
  SRefusedRuns RefusedMftRuns;
  // The names of the record ParseRecord read last beyond the node's own: each hard link's name
  // and folder, DOS names left out.
  std::vector<ntfs::SFileName> OtherNames;
  // Extension records the advanced scan met, by their number: where they lie and the base
  // record they belong to. Kept for copying, as a formatted volume's MFT no longer maps them.
  struct SExtension {
    uint64_t Sector = 0;
    uint32_t Base = 0;
  };
  std::unordered_multimap<uint32_t, SExtension> CarvedExtensions;

 private:
  bool TakeBootSector(const uint8_t* boot);
  // Reads one FILE record at a sector and checks it.
  bool ReadCheckedRecord(uint64_t sector, std::vector<uint8_t>& record);
  // Reads an MFT record through the MFT run list, in pieces when it spans two runs; the second
  // also checks it.
  bool ReadMftRecordBytes(uint32_t number, std::vector<uint8_t>& record);
  bool ReadMftRecord(uint32_t number, std::vector<uint8_t>& record);
  // The value of an $ATTRIBUTE_LIST, resident or read a cluster at a time from its runs.
  std::vector<uint8_t> ReadAttributeList(const ntfs::CAttribute& list);
  int FollowAttributeList(std::span<const uint8_t> record, const ntfs::CAttribute& list,
                          CNode& node, bool& named);
  // Reads a record that the attribute list of record base (found at baseSector) names: the base
  // itself, an extension record the carve met, the record the MFT maps, or the record as far from
  // the base as their numbers are apart (an old MFT's contiguous stretch). An extension record is
  // taken only when it names base as its base record.
  bool ReadListedRecord(uint32_t base, uint64_t baseSector, uint32_t number,
                        std::span<const uint8_t> baseRecord, std::vector<uint8_t>& record);
  // Takes a file's name into the node, or into OtherNames when it has one.
  void TakeName(const ntfs::SFileName& name, CNode& node, bool& named);
  // Places a parsed node in the tree, a file once for each of its names; true when it was
  // attached.
  bool PlaceNode(CNode* node, uint64_t recordSector, bool carving);
  // Checks, parses and places the FILE record read at sector, numbered number unless it carries
  // its own number (number is updated); false when it is not a sound FILE record. attached says
  // whether a node went into the tree.
  bool TakeRecord(std::span<uint8_t> record, uint64_t sector, uint32_t& number, bool carving,
                  bool& attached);
  // Parses a checked base record and places its node; true when attached.
  bool PlaceRecord(std::span<uint8_t> record, uint64_t sector, uint32_t& number, bool carving);
  // Base records with an attribute list that the carve met: parsed once every extension
  // record has been seen.
  struct SDeferredRecord {
    std::vector<uint8_t> Bytes;
    uint64_t Sector = 0;
    uint32_t Number = 0;
  };
  std::vector<SDeferredRecord> Deferred;
  // The non-resident or resident extents of a file's unnamed $DATA, in order.
  // held keeps the extension records the extents point into.
  bool CollectDataExtents(const CNode& node, std::span<const uint8_t> base,
                          std::vector<std::vector<uint8_t>>& held,
                          std::vector<ntfs::CAttribute>& extents);
  // The item's own base record, read where the scan found it; false when it no longer checks or
  // now holds another record.
  bool ReadItemRecord(const CNode& node, std::vector<uint8_t>& record);
  // Both write holes as zeros and stop at size; true when size bytes were written, none of them
  // in place of an unreadable sector.
  bool CopyRuns(const CRunList& runs, uint64_t size, IByteSink& sink);
  bool CopyCompressed(const CRunList& runs, uint32_t unitClusters, uint64_t size, IByteSink& sink);
};

}  // namespace ornavel
