// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buttons the wizard's pages share, made alike on every page: the skin key, the text, the
// object name the tests find them by, and what they do.

#include <QString>

#include "gui/Wizard.h"

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace ornavel {

// Back: the flags say Back and the page closes.
QPushButton* MakeBackButton(QDialog* page, SPageFlags& flags);
// Home: the flags say Home and the page closes.
QPushButton* MakeHomeButton(QDialog* page, SPageFlags& flags);
// Help, and F1 on the page, both open the help at topic.
QPushButton* MakeHelpButton(QWidget* page, CWizard& wizard, const QString& topic);

// Pause, Resume (hidden until the run is paused) and Stop of a page that follows a worker.
struct SRunButtons {
  QPushButton* Pause;
  QPushButton* Resume;
  QPushButton* Stop;
};
SRunButtons MakeRunButtons(QWidget* page);
// The row of a page's buttons with the run's three at its right.
QHBoxLayout* RunButtonRow(const SRunButtons& run);

}  // namespace ornavel
