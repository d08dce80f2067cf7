#include "scan/formats/Mp3Scanner.h"

#include <cstring>

#include "scan/formats/MpegAudioWalk.h"

namespace ornavel {

int CMP3Scanner::IsHeader(SectorHead h) {
  TagFirst = std::memcmp(h.data(), "ID3", 3) == 0;
  FirstFrame = 0;
  return TagFirst || IsMpegAudioSync(h.data());
}

int CMP3Scanner::Validate(uint64_t startSector, SectorHead h) {
  FirstFrame = 0;
  if (!TagFirst) return MpegAudioFrameLength(h.data()) != 0;
  CSectorWindow window(WorkBuffer(), startSector);
  bool gone = false;
  FirstFrame = FindFirstMpegAudioFrame(window, h.data(), gone);
  return FirstFrame != 0;
}

uint64_t CMP3Scanner::GetFileSize(uint64_t startSector, SectorHead) {
  CSectorWindow window(WorkBuffer(), startSector);
  return WalkMpegAudioFrames(window, FirstFrame);
}

}  // namespace ornavel
