// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/InputNameDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/CoreTexts.h"
#include "gui/Skin.h"
#include "save/NameConflicts.h"

namespace ornavel {

// Asks for a new name for one conflicting item and keeps the user's decision in Answer_ for the
// caller to read once the dialog has ended. Each edit of the name runs through TextChanged, which
// decides whether Rename is enabled and takes back a forbidden last character after a message. The
// four buttons all end in Choose, which records the choice and closes the dialog. The naming rules
// themselves are asked of CInputName.
CInputNameDialog::CInputNameDialog(const SNameQuestion& question, IPrompter& boxes, QWidget* parent)
    : QDialog(parent),
      Boxes(boxes),
      NewName_(new QLineEdit(this)),
      Rename(new QPushButton(tr("&Rename"), this)) {
  setObjectName("inputNameDialog");
  setWindowTitle(CoreText(question.Caption));
  const QString existingName = QString::fromUtf8(
      question.ExistingName.data(), static_cast<qsizetype>(question.ExistingName.size()));
  auto* label = new QLabel(CoreText(CInputName::LabelFor(question.ErrorCode)), this);
  label->setObjectName("renameReason");
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  auto* existing = new QLineEdit(existingName, this);
  existing->setObjectName("existingName");
  existing->setReadOnly(true);
  existing->setAccessibleName(CoreText(CInputName::kExistingLabel));
  NewName_->setObjectName("newName");
  NewName_->setAccessibleName(CoreText(CInputName::kNewLabel));
  NewName_->setMaxLength(static_cast<int>(kMaxTypedNameChars));
  connect(NewName_, &QLineEdit::textChanged, this, &CInputNameDialog::TextChanged);

  Rename->setObjectName("renameButton");
  Rename->setDefault(true);
  // The name field starts empty; TextChanged enables the button once CanRename accepts the text.
  Rename->setEnabled(false);
  auto* skip = new QPushButton(tr("&Skip"), this);
  skip->setObjectName("skipButton");
  auto* skipAll = new QPushButton(tr("&Skip &All"), this);
  skipAll->setObjectName("skipAllButton");
  auto* renameAll = new QPushButton(tr("R&ename All"), this);
  renameAll->setObjectName("renameAllButton");
  // Push buttons in a dialog are auto-default, so one with the focus would take Enter away from
  // Rename.
  for (QPushButton* button : {skip, skipAll, renameAll})
    button->setAutoDefault(false);
  connect(Rename, &QPushButton::clicked, this, [this] { Choose(ENameChoice::Rename); });
  connect(skip, &QPushButton::clicked, this, [this] { Choose(ENameChoice::Skip); });
  connect(skipAll, &QPushButton::clicked, this, [this] { Choose(ENameChoice::SkipAll); });
  connect(renameAll, &QPushButton::clicked, this, [this] { Choose(ENameChoice::RenameAll); });

  auto* fields = new QFormLayout;
  fields->addRow(CoreText(CInputName::kExistingLabel), existing);
  fields->addRow(CoreText(CInputName::kNewLabel), NewName_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Rename);
  buttons->addWidget(renameAll);
  buttons->addStretch();
  buttons->addWidget(skip);
  buttons->addWidget(skipAll);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  setMinimumWidth(460);
  SetTabOrder({existing, NewName_, Rename, renameAll, skip, skipAll});
  NewName_->setFocus();
}

void CInputNameDialog::TextChanged(const QString& text) {
  if (Refusing) return;
  const std::string typed = text.toStdString();
  if (!CInputName::LastCharacterForbidden(typed)) {
    Rename->setEnabled(CInputName::CanRename(typed));
    return;
  }
  // The character just typed is refused and taken out again; what was there before stays.
  Rename->setEnabled(false);
  // The setText below raises textChanged again; the flag makes that nested call return at once. If
  // the "?" of "ab?" is refused, "ab" is put back with the cursor at 2, and Rename is judged anew
  // on "ab" at the end.
  Refusing = true;
  Boxes.Show(CInputName::kSpecialCharacters, tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
  NewName_->setFocus();
  QString kept = text;
  kept.chop(1);
  NewName_->setText(kept);
  NewName_->setCursorPosition(static_cast<int>(kept.size()));
  Refusing = false;
  Rename->setEnabled(CInputName::CanRename(kept.toStdString()));
}

void CInputNameDialog::Choose(ENameChoice choice) {
  Answer_.Choice = choice;
  // Rename All leaves through reject() as the skips do, so a caller must go by Answer(), not by
  // the dialog's result code. Only Rename fills in NewName.
  if (choice != ENameChoice::Rename) {
    reject();
    return;
  }
  Answer_.NewName = NewName_->text().toStdString();
  accept();
}

}  // namespace ornavel
