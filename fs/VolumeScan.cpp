#include "fs/VolumeScan.h"

#include "fs/NTFS.h"

namespace ornavel {

void CReaderScan::Run(int mode, IMessageSink& page) {
  // An NTFS reader needs the MFT's own runs before either scan (and for copies later).
  if (auto* ntfs = dynamic_cast<CNTFS*>(&Reader)) ntfs->LoadMftLayout();
  if (mode == kModeQuick) {
    Result_ = Reader.QuickScan(page);
    if (FoundRoot) Reader.DropPresentAndUnselected(FoundRoot);
  } else {
    Result_ = Reader.AdvancedScan(page);
  }
  if (!FoundRoot) return;
  Reader.DropUnselected(FoundRoot);
  Reader.PruneEmptyFolders(FoundRoot);
}

}  // namespace ornavel
