// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interface every format scanner implements for the exhaustive scan.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "storage/StorageMedia.h"
#include "tree/Node.h"

namespace ornavel {

struct SItemCheck;

// A test of an item's whole data that its mark waits on: the answer keeps it complete or makes
// it cut, saying where when it can. It reads the source itself, so it can run apart from the scan.
using FWholeCheck = SItemCheck (*)(const CStorageMedia& source, uint64_t startSector,
                                   uint64_t size);

// Where an item's stretches lie on the source: its sectors are read in these clusters, the first
// of which begins at FirstSector (a volume's data area; any cluster boundary will do).
struct SClusterLayout {
  uint64_t ClusterSectors = 1;
  uint64_t FirstSector = 0;
};

// What the search for a cut item's continuation is given: the item, its check's answer, the
// clusters, and the sectors other items hold (sorted, not overlapping: [first, end) pairs).
struct SContinuationSearch {
  uint64_t StartSector = 0;
  uint64_t Size = 0;
  uint64_t CutAt = 0;
  SClusterLayout Layout;
  const std::vector<std::pair<uint64_t, uint64_t>>* Taken = nullptr;
};

// An item put together from pieces: their stretches in file order and the bytes they add up to.
struct SReassembled {
  std::vector<SItemPiece> Pieces;
  uint64_t Size = 0;
};

// Searches the sectors after a cut item's break for the rest of it; nothing when none checks.
using FContinuationSearch = std::optional<SReassembled> (*)(const CStorageMedia& source,
                                                            const SContinuationSearch& search);

// A check's answer.
struct SItemCheck {
  EItemEnd End = EItemEnd::Complete;  // Complete or Cut
  // Cut: the byte at which the data stopped being this file's; 0 when not known.
  uint64_t CutAt = 0;
  // Cut: the search that may find the rest, when the format has one.
  FContinuationSearch Continue = nullptr;

  // The answer of a check that can only say yes or no.
  static SItemCheck Whole(bool whole) {
    return {whole ? EItemEnd::Complete : EItemEnd::Cut, 0, nullptr};
  }
};

// The first 512 bytes of a sector, whatever the sector size.
using SectorHead = std::span<const uint8_t, 512>;

// Sectors lent to a scanner for one attempt.
inline constexpr uint32_t kWorkBufferSectors = 63;

class CScanner {
 public:
  CScanner() = default;
  CScanner(const CScanner&) = delete;
  CScanner& operator=(const CScanner&) = delete;
  virtual ~CScanner() = default;

  // 1 when the bytes carry this format's magic; no reads.
  virtual int IsHeader(SectorHead header) = 0;
  // 1 when the structure at the start sector of the source is plausible; may read the source.
  virtual int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) = 0;
  // Length in bytes of the file at the start sector; 0 when no end could be established.
  virtual uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                               SectorHead header) = 0;
  // The type's extension in capitals; names the type folder and the carved items.
  virtual std::string GetExtension() const = 0;
  // The embedded preview found by the last GetFileSize (camera RAW formats); 0 = none.
  virtual uint64_t GetPreviewSize() const { return 0; }
  virtual uint64_t GetPreviewSector() const { return 0; }
  virtual int GetPreviewOffset() const { return 0; }
  virtual std::string GetPreviewExtension() const = 0;

  // How the last GetFileSize decided the end: estimated unless the scanner found the structure's
  // end (complete) or met the source's end or the next file first (cut).
  EItemEnd ItemEnd() const { return End_; }
  // The check the last GetFileSize left its complete mark waiting on; none when it decided.
  FWholeCheck PendingCheck() const { return Check_; }
  void ResetItemEnd() {
    End_ = EItemEnd::Estimated;
    Check_ = nullptr;
  }

  // The scan run lends each scanner a zeroed buffer for one attempt.
  bool AllocateWorkBuffer(uint32_t size, uint32_t count);
  uint8_t* WorkBuffer() const { return WorkBuffer_.get(); }
  void ReleaseWorkBuffer() { WorkBuffer_.reset(); }

 protected:
  void MarkEnd(EItemEnd end) {
    End_ = end;
    Check_ = nullptr;
  }
  // Complete if the check passes, which the caller runs now or beside the scan.
  void MarkCompleteIf(FWholeCheck check) { MarkChecked(EItemEnd::Complete, check); }
  // The end as measured, the check to say more (where a cut item's data stops being its own).
  void MarkChecked(EItemEnd end, FWholeCheck check) {
    End_ = end;
    Check_ = check;
  }

 private:
  std::unique_ptr<uint8_t[]> WorkBuffer_;
  EItemEnd End_ = EItemEnd::Estimated;
  FWholeCheck Check_ = nullptr;
};

}  // namespace ornavel
