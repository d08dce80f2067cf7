// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wizard in the desktop's language: its own translation (gui/translations/, built into the
// program) and Qt's for its dialogs and buttons.

namespace ornavel {

// Installs the translators for the first of the desktop's languages (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG) that the wizard has; English, the texts' own language, ends the search.
// Call once the application object exists.
void LoadTranslations();

}  // namespace ornavel
