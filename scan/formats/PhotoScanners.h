#pragma once
// The photo scanners that are not TIFF-structured: PNG, GIF, BMP, PSD, CRW, RAF, MRW and X3F.

#include "scan/formats/Factories.h"

namespace ornavel {

void AddPhotoScanners(CScannerFactories& factories);

}  // namespace ornavel
