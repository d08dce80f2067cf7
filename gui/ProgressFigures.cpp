// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ProgressFigures.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include "gui/Skin.h"

namespace ornavel {
namespace {

// A value label: white text on the page's gradient.
QLabel* ValueLabel(const QString& text, const char* from, const char* to, const char* name,
                   QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(PageFont(10, true));
  // Both colours go in through one arg call: from fills %1 at the top left corner and to fills %2
  // at the bottom right.
  label->setStyleSheet(QString("QLabel { color: white; padding: 3px 8px; border-radius: 3px;"
                               " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                               " stop:0 %1, stop:1 %2); }")
                           .arg(from, to));
  return label;
}

}  // namespace

// The labels belong to the page from the start, but the returned grid has no parent yet: the
// caller must add it to the page's layout for the figures to be placed.
SProgressFigures MakeProgressFigures(QWidget* page, QProgressBar* bar, const char* barName,
                                     const QString& ownCaption, const QString& ownValue,
                                     const char* ownName) {
  bar->setObjectName(barName);
  bar->setRange(0, 100);
  // The percentage has a label of its own, so the bar does not repeat it.
  bar->setTextVisible(false);
  // The values are matched to SProgressFigures by position. Three of its members have the same
  // type, so reordering them there would swap figures without a compile error.
  SProgressFigures figures{
      ValueLabel("0 %", "#81C8E9", "#89CCE8", "percentValue", page),
      ValueLabel(QCoreApplication::translate("ornavel::ProgressFigures", "preparing..."), "#89CDEB",
                 "#55B7DF", "remainingValue", page),
      ValueLabel(ownValue, "#6FBFE6", "#79C3E7", ownName, page), new QGridLayout};
  figures.Grid->addWidget(
      new QLabel(QCoreApplication::translate("ornavel::ProgressFigures", "Completed        :"),
                 page),
      0, 0);
  // Left alignment keeps the coloured background as wide as its text instead of stretching it
  // across the column.
  figures.Grid->addWidget(figures.Percent, 0, 1, Qt::AlignLeft);
  figures.Grid->addWidget(
      new QLabel(QCoreApplication::translate("ornavel::ProgressFigures", "Time Remaining :"), page),
      1, 0);
  figures.Grid->addWidget(figures.Remaining, 1, 1, Qt::AlignLeft);
  figures.Grid->addWidget(new QLabel(ownCaption, page), 2, 0);
  figures.Grid->addWidget(figures.Own, 2, 1, Qt::AlignLeft);
  // Spare width goes to the value column, so the captions stay next to their figures.
  figures.Grid->setColumnStretch(1, 1);
  return figures;
}

}  // namespace ornavel
