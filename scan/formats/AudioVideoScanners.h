#pragma once
// The audio and video scanner classes, by the names the file-type table uses.

#include "scan/formats/Factories.h"

namespace ornavel {

void AddAudioVideoScanners(CScannerFactories& factories);

}  // namespace ornavel
