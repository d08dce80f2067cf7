// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DestinationPage.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <filesystem>

#include "app/RecoverySource.h"
#include "gui/CoreTexts.h"
#include "gui/PageButtons.h"
#include "gui/SavePage.h"
#include "pages/Destination.h"
#include "platform/ByteSize.h"
#include "save/SaveState.h"

namespace ornavel {
namespace {

QString SizeText(uint64_t bytes) {
  return QString::fromStdString(FormatByteSize(bytes));
}

// Free space in green, the selection in the desktop's highlight colour: both read on a light and
// on a dark window.
QColor FreeColour() {
  return QColor(76, 175, 80);
}

}  // namespace

CPieChart::CPieChart(QWidget* parent) : QWidget(parent) {
  setObjectName("pieChart");
  setAccessibleName(tr("Disk space chart"));
  setMinimumSize(180, 150);
}

// Keeps what paintEvent needs and asks for a repaint; nothing is drawn here. Empty is cleared even
// when the slice comes out as 0, since a destination with nothing left over is still a
// destination.
void CPieChart::SetSpace(const QString& label, uint64_t freeBytes, uint64_t bytesSelected) {
  Empty = false;
  Label_ = label;
  Slice = PieSliceDegrees(freeBytes, bytesSelected);
  // The three values go into one arg call, which fills the places in a single pass. With chained
  // calls, a mount point containing "%2" would be taken for a place to fill.
  setToolTip(
      tr("%1: %2 free, %3 selected").arg(label, SizeText(freeBytes), SizeText(bytesSelected)));
  update();
}

// Slice 0 alone would mean that the selection takes all the free space, so Empty is what tells
// paintEvent to draw a bare outline.
void CPieChart::Clear() {
  Empty = true;
  Slice = 0;
  Label_.clear();
  setToolTip({});
  update();
}

// Draws from the top down: the disc, the mount point, then the two legend rows. Sizes follow the
// widget's font and palette, so a change of either needs no other code.
void CPieChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  const QFontMetrics metrics(font());
  const int legend = metrics.height() + 4;
  // Three text rows and a margin of 4 pixels above and below are set aside before the disc gets
  // its size. In a widget of 200 by 170 with rows of 20, the side is min(192, 102) = 102. The
  // lower bound of 20 keeps it positive when a large font leaves no room.
  const int side = qMax(20, qMin(width() - 8, height() - 3 * legend - 8));
  const QRectF disc((width() - side) / 2.0, 4, side, side);
  QColor outline = colours.color(QPalette::WindowText);
  outline.setAlphaF(0.5);
  painter.setPen(QPen(outline, 1));
  if (Empty) {
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc);
    return;
  }
  // The whole disc is the free space; the slice is what the selection leaves of it.
  painter.setBrush(colours.color(QPalette::Highlight));
  painter.drawEllipse(disc);
  if (Slice > 0) {
    painter.setBrush(FreeColour());
    // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock. The pie
    // therefore starts at the top (90 * 16) and runs clockwise by its negative span: a slice of 90
    // gives -1440 and ends at three o'clock. A full circle is drawn as an ellipse because a pie
    // would also show its radius line.
    if (Slice >= 360)
      painter.drawEllipse(disc);
    else
      painter.drawPie(disc, 90 * 16, -Slice * 16);
  }
  // The mount point under the disc, and the legend.
  painter.setPen(colours.color(QPalette::WindowText));
  qreal y = disc.bottom() + 4;
  painter.drawText(QRectF(0, y, width(), legend), Qt::AlignHCenter | Qt::AlignVCenter,
                   metrics.elidedText(Label_, Qt::ElideMiddle, width()));
  // Draws one legend row and moves y down first, so the first key lands below the mount point and
  // each later one below the key before it. The pen is set twice because the box uses the faint
  // outline and the text the window's text colour.
  const auto key = [&](const QColor& colour, const QString& text) {
    y += legend;
    const int box = metrics.height() - 4;
    const qreal textWidth = metrics.horizontalAdvance(text);
    // Centres box, 6 pixel gap and text as one group: with a width of 200, a text of 100 and a box
    // of 12, x is (200 - 100 - 12 - 6) / 2 = 41.
    const qreal x = (width() - textWidth - box - 6) / 2.0;
    painter.setPen(QPen(outline, 1));
    painter.setBrush(colour);
    painter.drawRect(QRectF(x, y + (legend - box) / 2.0, box, box));
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(QRectF(x + box + 6, y, textWidth + 2, legend), Qt::AlignVCenter, text);
  };
  key(FreeColour(), tr("Free after saving"));
  key(colours.color(QPalette::Highlight), tr("Selected data"));
}

// Builds the page with no destination chosen: Save is off, the chart empty and the space unknown
// until PathChanged accepts a folder. The widgets write their choices into the recovery's save
// state, which the later steps read.
CDummyDlg::CDummyDlg(CWizard& wizard, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      Path(new QLineEdit(this)),
      Compress(new QCheckBox(tr("Compress Data"), this)),
      Available(new QLabel(this)),
      Selected(new QLabel(this)),
      Chart(new CPieChart(this)),
      Save_(new CSkinButton("IDP_PNG_SAVE", tr("&Save"), this)) {
  setObjectName("destinationPage");
  setWindowTitle(tr("Ornavel"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  SSaveState& state = wizard.Recovery.Save;
  // The save state belongs to the recovery and outlives this page, so it is reset here to agree
  // with the unticked box below.
  state.CompressOutput = false;
  QLabel* title = MakeTitle(tr("Choose where to save the recovered files"));

  Path->setObjectName("destinationPath");
  Path->setAccessibleName(tr("Save Location"));
  Path->setPlaceholderText(CoreText(kDestinationPlaceholder));
  Path->setClearButtonEnabled(true);
  // textChanged comes both from typing and from setText, so a folder picked in Browse takes the
  // same path as a typed one.
  connect(Path, &QLineEdit::textChanged, this, &CDummyDlg::PathChanged);
  connect(Path, &QLineEdit::editingFinished, this, &CDummyDlg::PathEdited);
  auto* browse = new CSkinButton("IDP_PNG_BROWSE", tr("B&rowse..."), this);
  browse->setObjectName("browseButton");
  connect(browse, &QPushButton::clicked, this, &CDummyDlg::Browse);
  Compress->setObjectName("compressData");
  Compress->setChecked(false);
  // clicked reports the user's clicks and not setChecked, so code that sets the box has to set
  // CompressOutput as well.
  connect(Compress, &QCheckBox::clicked, this,
          [this](bool checked) { Wizard.Recovery.Save.CompressOutput = checked; });

  Available->setObjectName("availableSpace");
  Available->setText(tr("Available Disk Space : N/A"));
  Selected->setObjectName("selectedSize");
  Selected->setText(tr("Selected Data Size : %1").arg(SizeText(state.BytesSelected)));
  auto* requirements = new QLabel(tr("Disk Space Requirements :"), this);
  requirements->setFont(PageFont(0, true));

  auto* location = new QLabel(tr("Save Location"), this);
  location->setFont(PageFont(0, true));
  location->setBuddy(Path);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(Path, 1);
  pathRow->addWidget(browse);
  auto* space = new QVBoxLayout;
  space->addWidget(requirements);
  space->addWidget(Available);
  space->addWidget(Selected);
  space->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addLayout(space, 1);
  middle->addWidget(Chart);

  Save_->setObjectName("saveButton");
  Save_->setEnabled(false);
  connect(Save_, &QPushButton::clicked, this, &CDummyDlg::Save);
  QPushButton* back = MakeBackButton(this, Wizard.Flags);
  QPushButton* home = MakeHomeButton(this, Wizard.Flags);
  QPushButton* help = MakeHelpButton(this, Wizard, "saving");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addWidget(home);
  buttons->addStretch();
  buttons->addWidget(back);
  buttons->addWidget(Save_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 16);
  layout->addWidget(title);
  layout->addSpacing(22);  // below the header band
  layout->addWidget(location);
  layout->addLayout(pathRow);
  layout->addWidget(Compress, 0, Qt::AlignLeft);
  layout->addSpacing(8);
  layout->addLayout(middle, 1);
  layout->addLayout(buttons);
  SetTabOrder({Path, browse, Compress, help, home, back, Save_});
  resize(640, 440);
}

// Lets the user pick a folder, starting from the one in the field or from home when the field is
// empty. The result goes into the field alone; PathChanged then updates the state, the labels and
// the Save button. Cancelling leaves everything as it was.
void CDummyDlg::Browse() {
  QFileDialog folders(this, tr("Choose where to save the recovered files"),
                      Path->text().isEmpty() ? QDir::homePath() : Path->text());
  folders.setObjectName("destinationFolderDialog");
  folders.setFileMode(QFileDialog::Directory);
  folders.setOptions(QFileDialog::ShowDirsOnly);
  if (folders.exec() != QDialog::Accepted) return;
  const QStringList chosen = folders.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) {
    Wizard.Prompter.Show(tr("Please select a destination path").toStdString(),
                         tr("Information").toStdString(), EIcon::Information, EButtons::Ok);
    return;
  }
  Path->setText(QDir::cleanPath(chosen.front()));  // updates the space display
}

// Runs on each change of the field, so it also sees half-typed paths. The state takes the text
// before it is judged; an unusable one turns Save off and empties the chart, a usable one turns
// Save on and refreshes both figures.
void CDummyDlg::PathChanged(const QString& text) {
  bool removed = false;
  SSaveState& state = Wizard.Recovery.Save;
  state.DestinationPath = RemoveDoubledSeparators(text.toStdString(), removed);
  const QFileInfo folder(QString::fromStdString(state.DestinationPath));
  // Only a whole path names a folder: a relative one would depend on where the program started.
  if (removed || state.DestinationPath.empty() || !folder.isAbsolute() || !folder.isDir()) {
    Available->setText(tr("Available Disk Space : N/A"));
    Save_->setEnabled(false);
    Chart->Clear();
    return;
  }
  Save_->setEnabled(true);
  // Free space that cannot be determined counts as 0 here, so the label and the chart show none
  // left.
  const uint64_t free = DestinationFreeBytes(state.DestinationPath).value_or(0);
  Available->setText(tr("Available Disk Space : %1").arg(SizeText(free)));
  Selected->setText(tr("Selected Data Size : %1").arg(SizeText(state.BytesSelected)));
  Chart->SetSpace(QString::fromStdString(MountPointOf(state.DestinationPath)), free,
                  state.BytesSelected);
}

void CDummyDlg::PathEdited() {
  // An emptied field shows the placeholder again, and Save stays off.
  if (Path->text().isEmpty()) Save_->setEnabled(false);
}

// Checks the folder again, makes sure the source can be read, then runs the save page and returns
// to the results. The order matters: the problems that the user can mend by another choice or by
// reconnecting the drive leave this page open, and they are found before the selection is logged
// and the page hidden.
void CDummyDlg::Save() {
  CRecovery& recovery = Wizard.Recovery;
  SSaveState& state = recovery.Save;
  bool removed = false;
  const std::string path = RemoveDoubledSeparators(Path->text().toStdString(), removed);
  // Nothing chosen, or a folder that has gone meanwhile: back to the results.
  if (path.empty() || !QFileInfo(QString::fromStdString(path)).isDir()) {
    // done(0) carries no meaning of its own, so the flag has to be set before the page ends to say
    // where to go next.
    Wizard.Flags.BackToResults = true;
    done(0);
    return;
  }
  // The check below and the save page both work from the state, so it gets the path with its final
  // separator before either runs.
  state.DestinationPath = WithFinalSeparator(path);
  const EDestinationProblem problem = CheckDestination(
      ProbeDestination(state.DestinationPath, recovery.SourceName), state.BytesSelected);
  if (problem != EDestinationProblem::None) {
    Wizard.Prompter.Show(DestinationMessage(problem), tr("Information").toStdString(),
                         EIcon::Information, EButtons::Ok);
    return;
  }
  // Carved items are copied from the source, which a session opened from a file may not have
  // opened yet.
  if (!ReadsFileSystem(recovery.Mode) && !recovery.Source) {
    recovery.Source = std::make_unique<CPhysicalDisk>();
    if (!OpenRecoverySource(recovery, *recovery.Source)) {
      // Dropping the unopened disk makes the pointer null again, so the next press of Save tries
      // to open the source once more instead of taking it for ready.
      recovery.Source.reset();
      Wizard.Prompter.Show(
          tr("Drive not connected, please reconnect the same drive.").toStdString(),
          tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
      return;
    }
  }
  LogSelection(state, Wizard.Log);
  HideBehindNextPage();
  {
    // The block destroys the save page before this one ends. It is given this page's parent as its
    // own, since this page has just been hidden.
    CSaveMainDlg page(Wizard, parentWidget());
    page.RunModal();
  }
  Wizard.Flags.BackToResults = true;
  done(0);
}

// Answering anything but Yes returns without calling done, which keeps the page open with its path
// and choices.
void CDummyDlg::reject() {
  if (Wizard.Prompter.Show(tr("Do you want to close the application?").toStdString(),
                           tr("Confirmation").toStdString(), EIcon::Question,
                           EButtons::YesNo) != EAnswer::Yes)
    return;
  // The tree stays with the recovery: the results page behind still shows its nodes, and the
  // whole wizard closes now anyway.
  Wizard.Flags.Close();
  done(0);
}

}  // namespace ornavel
