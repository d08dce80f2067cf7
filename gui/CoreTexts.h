// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core's fixed texts in the desktop's language. The core (Qt-free, shared with the command
// line) writes its messages in English; the wizard translates those that are whole fixed texts
// (captions, fixed questions and notices, the rename dialog's labels) through the context
// "ornavel::CoreText". Texts the core composes with names, numbers or system errors reach the
// wizard as they are.

#include <QString>
#include <span>
#include <string_view>

namespace ornavel {

// The text in the loaded translation when it is one of the core's fixed texts; else as it is.
QString CoreText(std::string_view text);
// The fixed texts it knows, as the core spells them.
std::span<const char* const> CoreTexts();

}  // namespace ornavel
