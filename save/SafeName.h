// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ornavel {

// A name from a disk, an image or a session file, made safe to create under the destination:
// "/" and NUL become "_", and "." or ".." (or an empty name) get a leading "_", so nothing is
// ever written outside the chosen folder.
std::string MakeSafeName(std::string name);

}  // namespace ornavel
