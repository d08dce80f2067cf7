// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a page that follows a worker shows of its progress, made alike on every such page (scan,
// save, disk image): the bar, and "Completed", "Time Remaining" and one figure of the page's own
// on the page's gradient labels.

#include <QString>

class QGridLayout;
class QLabel;
class QProgressBar;
class QWidget;

namespace ornavel {

struct SProgressFigures {
  QLabel* Percent;
  QLabel* Remaining;
  QLabel* Own;
  QGridLayout* Grid;  // the three with their captions, for the page's layout
};

// Sets the bar up (0-100, no text) under barName and makes the figures; the page's own figure
// starts as ownValue, under ownCaption, found by the tests as ownName.
SProgressFigures MakeProgressFigures(QWidget* page, QProgressBar* bar, const char* barName,
                                     const QString& ownCaption, const QString& ownValue,
                                     const char* ownName);

}  // namespace ornavel
