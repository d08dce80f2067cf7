// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/SafeName.h"

namespace ornavel {

std::string MakeSafeName(std::string name) {
  // UTF-8 characters stay whole, since no byte of a multi-byte one equals "/" or NUL.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

}  // namespace ornavel
