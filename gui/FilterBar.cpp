// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "gui/ResultsFilter.h"

namespace ornavel {

// Turns its check boxes, lists and date fields into one SResultsFilter and hands it to the
// CResultsFilter it was given. A change to a control ends in Apply, which reads all of them anew,
// so no second copy of the filter can drift from what is shown. RefreshTypes and Clear change
// several things at once, so they block the signals and call Apply a single time at the end. The
// constructor connects the signals last, so setting the starting values applies the filter just
// once, through RefreshTypes.
CFilterBar::CFilterBar(CResultsFilter& filter, QWidget* parent)
    : QWidget(parent),
      Filter(filter),
      Complete(new QCheckBox(tr("&Complete only"), this)),
      Size(new QComboBox(this)),
      Types(new QComboBox(this)),
      Dated(new QCheckBox(tr("&Dated from"), this)),
      FromDate(new QDateEdit(this)),
      ToDate(new QDateEdit(this)) {
  setObjectName("filterBar");
  Complete->setObjectName("completeOnly");
  Complete->setToolTip(tr("Show only items found whole: complete or reassembled"));
  Size->setObjectName("minSize");
  Size->setAccessibleName(tr("Smallest size"));
  // Each entry carries its limit in bytes as item data, 10 KB being 10240; Apply reads that data,
  // so the wording can change freely. 0 lets every size through.
  Size->addItem(tr("Any size"), 0ULL);
  Size->addItem(tr("At least 10 KB"), 10ULL * 1024);
  Size->addItem(tr("At least 100 KB"), 100ULL * 1024);
  Size->addItem(tr("At least 1 MB"), 1024ULL * 1024);
  Size->addItem(tr("At least 10 MB"), 10ULL * 1024 * 1024);
  Types->setObjectName("typeFilter");
  Types->setAccessibleName(tr("Type"));
  Dated->setObjectName("dateRange");
  Dated->setToolTip(tr("Show only items taken (photos) or dated (files) on these days"));
  for (QDateEdit* edit : {FromDate, ToDate}) {
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setCalendarPopup(true);
    edit->setEnabled(false);
    edit->setDate(QDate::currentDate());
  }
  FromDate->setObjectName("dateFrom");
  FromDate->setAccessibleName(tr("First day"));
  // Ticking Dated without touching the fields thus covers this year up to today.
  FromDate->setDate(QDate(QDate::currentDate().year(), 1, 1));
  ToDate->setObjectName("dateTo");
  ToDate->setAccessibleName(tr("Last day"));
  RefreshTypes();

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Complete);
  layout->addWidget(Size);
  layout->addWidget(Types);
  layout->addWidget(Dated);
  layout->addWidget(FromDate);
  auto* to = new QLabel(tr("to"), this);
  to->setBuddy(ToDate);
  layout->addWidget(to);
  layout->addWidget(ToDate);
  layout->addStretch();

  connect(Complete, &QCheckBox::toggled, this, &CFilterBar::Apply);
  connect(Size, &QComboBox::currentIndexChanged, this, &CFilterBar::Apply);
  connect(Types, &QComboBox::currentIndexChanged, this, &CFilterBar::Apply);
  connect(Dated, &QCheckBox::toggled, this, [this](bool on) {
    FromDate->setEnabled(on);
    ToDate->setEnabled(on);
    Apply();
  });
  connect(FromDate, &QDateEdit::dateChanged, this, &CFilterBar::Apply);
  connect(ToDate, &QDateEdit::dateChanged, this, &CFilterBar::Apply);
}

void CFilterBar::RefreshTypes() {
  // Read before the list is cleared, which would lose it.
  const QString chosen = Types->currentData().toString();
  {
    const QSignalBlocker block(Types);
    Types->clear();
    Types->addItem(tr("All types"), QString());
    for (const QString& type : Filter.Types())
      Types->addItem(type, type);
    // findData gives -1 for a type that is gone, and max turns that into 0, the "All types" entry.
    Types->setCurrentIndex(std::max(0, Types->findData(chosen)));
  }
  Apply();
}

void CFilterBar::Clear() {
  {
    // With Dated blocked, its handler does not run, so the date fields are disabled by hand below.
    // Their dates are left alone and come back the next time Dated is ticked.
    const QSignalBlocker blockComplete(Complete), blockSize(Size), blockTypes(Types),
        blockDated(Dated);
    Complete->setChecked(false);
    Size->setCurrentIndex(0);
    Types->setCurrentIndex(0);
    Dated->setChecked(false);
    FromDate->setEnabled(false);
    ToDate->setEnabled(false);
  }
  Apply();
}

void CFilterBar::Apply() {
  SResultsFilter filter;
  filter.CompleteOnly = Complete->isChecked();
  filter.MinSize = Size->currentData().toULongLong();
  filter.Type = Types->currentData().toString();
  // When Dated is off, From and To stay as SResultsFilter sets them up, whatever the fields show.
  if (Dated->isChecked()) {
    filter.From = FromDate->date();
    filter.To = ToDate->date();
  }
  Filter.SetFilter(filter);
}

}  // namespace ornavel
