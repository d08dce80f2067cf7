#include "fs/VolumeScan.h"

namespace ornavel {

void CReaderScan::Run(int mode, IMessageSink& page) {
  Reader.FilterWhileScanning = true;
  // NTFS needs the MFT's own runs before either scan (and for copies later).
  Reader.LoadVolumeLayout();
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
