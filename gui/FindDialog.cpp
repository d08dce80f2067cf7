// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FindDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/Skin.h"

namespace ornavel {

// Collects a search from the user and turns it into an SFindQuery; it does no searching itself.
// Find Now is enabled only while the pattern is not empty and accepts the dialog, after which the
// caller reads Query, which works from the widgets' current values. Hiding the options only hides
// them, so a size or date limit ticked earlier still counts. The option widgets take Options as
// their parent in the initialiser list, so Options must stay declared before them in the class:
// members are initialised in declaration order.
CFindDialog::CFindDialog(QWidget* parent)
    : QDialog(parent),
      Pattern_(new QLineEdit(this)),
      FindNow(new QPushButton(tr("&Find Now"), this)),
      OptionsButton(new QPushButton(tr("<<&Show Options"), this)),
      Options(new QGroupBox(this)),
      MatchCase(new QCheckBox(tr("Match Case"), Options)),
      BySize(new QCheckBox(tr("&Size"), Options)),
      Relation(new QComboBox(Options)),
      Kilobytes(new QSpinBox(Options)),
      ByDate(new QCheckBox(tr("&Date"), Options)),
      DateKind(new QComboBox(Options)),
      From(new QDateEdit(QDate::currentDate(), Options)),
      To(new QDateEdit(QDate::currentDate(), Options)) {
  setObjectName("findDialog");
  setWindowTitle(tr("Find"));
  setFont(PageFont());
  Pattern_->setObjectName("findPattern");
  Pattern_->setAccessibleName(tr("Find What?"));
  Pattern_->setPlaceholderText(tr("e.g. filename *.* or *.ext"));
  FindNow->setObjectName("findNow");
  FindNow->setDefault(true);
  FindNow->setEnabled(false);
  connect(Pattern_, &QLineEdit::textChanged, this,
          [this](const QString& text) { FindNow->setEnabled(!text.isEmpty()); });
  connect(FindNow, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  OptionsButton->setObjectName("findOptions");
  // isHidden reports the group's own setting, even while the dialog itself is not on screen;
  // isVisible would be false then in either case.
  connect(OptionsButton, &QPushButton::clicked, this,
          [this] { SetOptionsShown(Options->isHidden()); });

  // The option fields' own texts are their values: a screen reader needs to hear what each sets.
  Relation->setAccessibleName(tr("Size limit"));
  Kilobytes->setAccessibleName(tr("Size in KB"));
  DateKind->setAccessibleName(tr("Date kind"));
  From->setAccessibleName(tr("From date"));
  To->setAccessibleName(tr("To date"));
  // Query goes by position: entry 0 is AtLeast and the other is AtMost, so the order here must not
  // change on its own.
  Relation->addItems({tr("At least"), tr("At most")});
  Relation->setCurrentIndex(1);
  // The spin box cannot be left empty or at zero: the smallest limit is 1 KB.
  Kilobytes->setRange(1, 100 * 1024 * 1024);
  Kilobytes->setValue(1);
  Kilobytes->setSuffix(tr(" KB"));
  // Also read by position in Query: entry 0 is Accessed, the other Created.
  DateKind->addItems({tr("Date Accessed"), tr("Date Created")});
  for (QDateEdit* date : {From, To}) {
    date->setCalendarPopup(true);
    // Seven bits count the years from 1980, so the last one is 1980 + 127 = 2107. The range keeps
    // the user from entering a year that would not fit when Query packs the date.
    date->setDateRange(QDate(1980, 1, 1), QDate(2107, 12, 31));  // what a DOS date holds
    date->setDisplayFormat("MM-dd-yyyy");
  }
  auto enable = [this] {
    Relation->setEnabled(BySize->isChecked());
    Kilobytes->setEnabled(BySize->isChecked());
    DateKind->setEnabled(ByDate->isChecked());
    From->setEnabled(ByDate->isChecked());
    To->setEnabled(ByDate->isChecked());
  };
  connect(BySize, &QCheckBox::toggled, this, enable);
  connect(ByDate, &QCheckBox::toggled, this, enable);
  // Both boxes start unticked and no toggled signal has been sent yet, so the fields are disabled
  // by this first call.
  enable();

  auto* options = new QGridLayout(Options);
  options->addWidget(MatchCase, 0, 0, 1, 4);
  options->addWidget(BySize, 1, 0);
  options->addWidget(Relation, 1, 1);
  options->addWidget(Kilobytes, 1, 2, 1, 2);
  options->addWidget(ByDate, 2, 0);
  options->addWidget(DateKind, 2, 1);
  options->addWidget(new QLabel(tr("From"), Options), 3, 0, Qt::AlignRight);
  options->addWidget(From, 3, 1);
  options->addWidget(new QLabel(tr("to"), Options), 3, 2, Qt::AlignRight);
  options->addWidget(To, 3, 3);

  auto* what = new QHBoxLayout;
  auto* label = new QLabel(tr("Find What?"), this);
  label->setBuddy(Pattern_);
  what->addWidget(label);
  what->addWidget(Pattern_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(OptionsButton);
  buttons->addStretch();
  buttons->addWidget(FindNow);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(what);
  layout->addWidget(new QLabel(tr("Press F3 to Find Next"), this));
  layout->addWidget(Options);
  layout->addLayout(buttons);
  // Holds the dialog at the size its contents ask for: it grows and shrinks as the options are
  // shown or hidden, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SetOptionsShown(false);
}

// The button's text and the group's visibility change together here, so the text names what the
// next click does.
void CFindDialog::SetOptionsShown(bool shown) {
  Options->setVisible(shown);
  OptionsButton->setText(shown ? tr(">>&Hide Options") : tr("<<&Show Options"));
}

SFindQuery CFindDialog::Query() const {
  SFindQuery query;
  query.Pattern = Pattern_->text().toStdString();
  query.MatchCase = MatchCase->isChecked();
  query.BySize = BySize->isChecked();
  query.Relation = Relation->currentIndex() == 0 ? ESizeRelation::AtLeast : ESizeRelation::AtMost;
  // Widened before multiplying: the largest entry, 104857600 KB, is 107374182400 bytes, far beyond
  // 32 bits.
  query.LimitBytes = static_cast<uint64_t>(Kilobytes->value()) * 1024;
  query.ByDate = ByDate->isChecked();
  query.DateKind = DateKind->currentIndex() == 0 ? EDateKind::Accessed : EDateKind::Created;
  const QDate from = From->date(), to = To->date();
  query.FromDate = DosDate(from.year(), from.month(), from.day());
  query.ToDate = DosDate(to.year(), to.month(), to.day());
  return query;
}

}  // namespace ornavel
