#pragma once
// Each scanner family names the classes it provides, so the file-type table can build them.

#include <map>
#include <memory>
#include <string_view>

#include "scan/Scanner.h"

namespace ornavel {

using CScannerFactory = std::unique_ptr<CScanner> (*)();
using CScannerFactories = std::map<std::string_view, CScannerFactory>;

template <typename Scanner>
std::unique_ptr<CScanner> MakeScanner() {
  return std::make_unique<Scanner>();
}

void AddJpegScanners(CScannerFactories& factories);

}  // namespace ornavel
