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

CFindDialog::CFindDialog(QWidget* parent)
    : QDialog(parent),
      Pattern_(new QLineEdit(this)),
      FindNow(new QPushButton("&Find Now", this)),
      OptionsButton(new QPushButton("<<&Show Options", this)),
      Options(new QGroupBox(this)),
      MatchCase(new QCheckBox("Match Case", Options)),
      BySize(new QCheckBox("&Size", Options)),
      Relation(new QComboBox(Options)),
      Kilobytes(new QSpinBox(Options)),
      ByDate(new QCheckBox("&Date", Options)),
      DateKind(new QComboBox(Options)),
      From(new QDateEdit(QDate::currentDate(), Options)),
      To(new QDateEdit(QDate::currentDate(), Options)) {
  setObjectName("findDialog");
  setWindowTitle("Find");
  setFont(PageFont());
  Pattern_->setObjectName("findPattern");
  Pattern_->setAccessibleName("Find What?");
  Pattern_->setPlaceholderText("e.g. filename *.* or *.ext");
  FindNow->setObjectName("findNow");
  FindNow->setDefault(true);
  FindNow->setEnabled(false);
  connect(Pattern_, &QLineEdit::textChanged, this,
          [this](const QString& text) { FindNow->setEnabled(!text.isEmpty()); });
  connect(FindNow, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel", this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  OptionsButton->setObjectName("findOptions");
  connect(OptionsButton, &QPushButton::clicked, this,
          [this] { SetOptionsShown(Options->isHidden()); });

  // The option fields' own texts are their values: a screen reader needs to hear what each sets.
  Relation->setAccessibleName("Size limit");
  Kilobytes->setAccessibleName("Size in KB");
  DateKind->setAccessibleName("Date kind");
  From->setAccessibleName("From date");
  To->setAccessibleName("To date");
  Relation->addItems({"At least", "At most"});
  Relation->setCurrentIndex(1);
  // The spin box cannot be left empty or at zero: the smallest limit is 1 KB.
  Kilobytes->setRange(1, 100 * 1024 * 1024);
  Kilobytes->setValue(1);
  Kilobytes->setSuffix(" KB");
  DateKind->addItems({"Date Accessed", "Date Created"});
  for (QDateEdit* date : {From, To}) {
    date->setCalendarPopup(true);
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
  enable();

  auto* options = new QGridLayout(Options);
  options->addWidget(MatchCase, 0, 0, 1, 4);
  options->addWidget(BySize, 1, 0);
  options->addWidget(Relation, 1, 1);
  options->addWidget(Kilobytes, 1, 2, 1, 2);
  options->addWidget(ByDate, 2, 0);
  options->addWidget(DateKind, 2, 1);
  options->addWidget(new QLabel("From", Options), 3, 0, Qt::AlignRight);
  options->addWidget(From, 3, 1);
  options->addWidget(new QLabel("to", Options), 3, 2, Qt::AlignRight);
  options->addWidget(To, 3, 3);

  auto* what = new QHBoxLayout;
  auto* label = new QLabel("Find What?", this);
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
  layout->addWidget(new QLabel("Press F3 to Find Next", this));
  layout->addWidget(Options);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SetOptionsShown(false);
}

void CFindDialog::SetOptionsShown(bool shown) {
  Options->setVisible(shown);
  OptionsButton->setText(shown ? ">>&Hide Options" : "<<&Show Options");
}

SFindQuery CFindDialog::Query() const {
  SFindQuery query;
  query.Pattern = Pattern_->text().toStdString();
  query.MatchCase = MatchCase->isChecked();
  query.BySize = BySize->isChecked();
  query.Relation = Relation->currentIndex() == 0 ? ESizeRelation::AtLeast : ESizeRelation::AtMost;
  query.LimitBytes = static_cast<uint64_t>(Kilobytes->value()) * 1024;
  query.ByDate = ByDate->isChecked();
  query.DateKind = DateKind->currentIndex() == 0 ? EDateKind::Accessed : EDateKind::Created;
  const QDate from = From->date(), to = To->date();
  query.FromDate = DosDate(from.year(), from.month(), from.day());
  query.ToDate = DosDate(to.year(), to.month(), to.day());
  return query;
}

}  // namespace ornavel
