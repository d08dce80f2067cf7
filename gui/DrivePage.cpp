// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DrivePage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>
#include <fstream>
#include <thread>

#include "app/PartitionScan.h"
#include "app/RecoverySource.h"
#include "fs/DiskVolumes.h"
#include "fs/LogicalDisk.h"
#include "gui/CoreTexts.h"
#include "gui/DiskImagePage.h"
#include "gui/FileTypePage.h"
#include "gui/PageButtons.h"
#include "pages/PartitionChoice.h"
#include "platform/DeviceGrant.h"
#include "platform/DeviceMonitor.h"
#include "platform/DriveEnumeration.h"
#include "platform/NameText.h"
#include "platform/SystemError.h"

namespace ornavel {
namespace {

// Lets the user pick a drive, a volume or an image file and hands it to the file type page with
// the shared recovery state filled in. Refresh lists the drives and builds the tree, whose items
// carry an index into DriveRows_; device changes clear the tree and start a timer that rebuilds
// it. Next and OpenDiskImage first reset the previous source and readers, then open the new one
// according to the mode, and RunFileTypes starts the next page. For a drive, MayRead comes before
// any open, because it may have to obtain a grant first. Copying a drive to an image takes the
// same permission step.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Item data slot for the row's position in DriveRows_. It is stored on column 0, so reading it
// from another column would not find it.
constexpr int kRowIndexRole = Qt::UserRole + 1;

// Said whenever a drive does not open for want of rights.
constexpr const char* kRightsHint = QT_TRANSLATE_NOOP(
    "ornavel::CDrivePage",
    "\n\nReading a drive needs the right to read its device: let Ornavel read it through its "
    "device helper when it asks, or join the \"disk\" group.");

}  // namespace

// Builds the widgets and wires the signals without listing a drive; both action buttons start
// disabled because nothing is selected yet.
CDrivePage::CDrivePage(CWizard& wizard, ERecoveryMode mode, QWidget* parent)
    : CSkinPage(parent),
      Wizard(wizard),
      Mode(mode),
      Rows(new QTreeWidget(this)),
      NextButton(new CSkinButton("IDP_PNG_NEXT", tr("&Next"), this)),
      CreateImage(new QPushButton(tr("Create Disk Image"), this)),
      Monitor(std::make_unique<CDeviceMonitor>()),
      RefreshTimer(new QTimer(this)),
      Udisks(new CUdisksDrives(QDBusConnection::systemBus(), this)) {
  setObjectName("drivePage");
  // A mode that is neither Deleted nor Formatted gets the Advanced title.
  setWindowTitle(mode == ERecoveryMode::Deleted     ? tr("Recover Deleted")
                 : mode == ERecoveryMode::Formatted ? tr("Recover Formatted")
                                                    : tr("Recover Advanced"));
  QLabel* title = MakeTitle(tr("Select the drive to recover from"));
  Rows->setObjectName("driveList");
  Rows->setAccessibleName(tr("Drives"));
  Rows->setRootIsDecorated(false);
  Rows->setColumnCount(5);
  Rows->setHeaderLabels({tr("Drive"), tr("Model / Volume Name"), tr("Serial Number / File System"),
                         tr("Size"), tr("Interface")});
  Rows->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Rows->setAlternatingRowColors(true);
  connect(Rows, &QTreeWidget::itemSelectionChanged, this, &CDrivePage::SelectionChanged);
  // Double-clicking or pressing Enter on a row acts as the Next button. The activated item is
  // ignored: Next goes by the selection and checks it again itself.
  connect(Rows, &QTreeWidget::itemActivated, this, [this] { Next(); });

  QPushButton* back = MakeBackButton(this, Wizard.Flags);
  QPushButton* home = MakeHomeButton(this, Wizard.Flags);
  QPushButton* help = MakeHelpButton(this, Wizard, "drive_selection");

  auto* openImage = new QPushButton(tr("Open Disk Image"), this);
  openImage->setObjectName("openDiskImage");
  connect(openImage, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Disk Image"), QString(), tr("Ornavel Image File (*.img);;All files (*)"));
    if (!path.isEmpty()) OpenDiskImage(path);
  });
  CreateImage->setObjectName("createDiskImage");
  CreateImage->setFlat(true);
  CreateImage->setEnabled(false);
  CreateImage->setToolTip(tr("Copies the selected drive sector by sector into an image file"));
  connect(CreateImage, &QPushButton::clicked, this, &CDrivePage::CreateDiskImageOfSelection);
  NextButton->setObjectName("nextButton");
  NextButton->setEnabled(false);
  connect(NextButton, &QPushButton::clicked, this, &CDrivePage::Next);

  auto* images = new QHBoxLayout;
  images->addWidget(openImage);
  images->addWidget(CreateImage);
  images->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addWidget(home);
  buttons->addStretch();
  buttons->addWidget(back);
  buttons->addWidget(NextButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 16);
  layout->addWidget(title);
  layout->addSpacing(22);  // below the header band
  layout->addWidget(Rows, 1);
  layout->addLayout(images);
  layout->addLayout(buttons);
  SetTabOrder({Rows, openImage, CreateImage, help, home, back, NextButton});
  resize(760, 480);

  // A device that comes or goes clears the lists; they are built again a second later, with the
  // chosen drive chosen again if it is still there.
  RefreshTimer->setSingleShot(true);
  RefreshTimer->setInterval(1000);
  connect(RefreshTimer, &QTimer::timeout, this, &CDrivePage::Refresh);
  // A negative descriptor means there is nothing to watch; the udisks signal connected below still
  // reports changes.
  if (Monitor->Fd() >= 0) {
    Notifier = new QSocketNotifier(Monitor->Fd(), QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] {
      // udisksd says itself when its list changes, once it has looked at the new device.
      if (Monitor->TakeChange() && UdisksBlocks.empty()) DevicesChanged();
    });
  }
  connect(Udisks, &CUdisksDrives::Changed, this, &CDrivePage::DevicesChanged);
  // Runs once control is back in the event loop, so the constructor finishes before the loading
  // splash and any error box appear.
  QTimer::singleShot(0, this, &CDrivePage::Refresh);
}

CDrivePage::~CDrivePage() = default;

// Empties the list at once so that a drive that has gone cannot be picked while the rebuild is
// pending. The selection must be saved before the clear, which destroys the items it is read from.
void CDrivePage::DevicesChanged() {
  KeepSelection();
  Rows->clear();
  NextButton->setEnabled(false);
  CreateImage->setEnabled(false);
  // Starting a running timer restarts it, so a burst of events leads to one rebuild: with changes
  // at 0 ms and 600 ms, Refresh runs at about 1600 ms.
  RefreshTimer->start();
}

// Rebuilds DriveRows_ and the tree together, since the items refer to the rows by index. It
// replaces the row storage, so a pointer from SelectedRow must not be kept across a call to it,
// nor across a nested event loop that may run it.
void CDrivePage::Refresh() {
  QDialog splash(this, Qt::SplashScreen);
  splash.setObjectName("loadingDrives");
  auto* label = new QLabel(tr("Loading drive(s)..."), &splash);
  label->setMargin(18);
  (new QVBoxLayout(&splash))->addWidget(label);
  splash.show();
  // The listing below runs in this same thread, so the splash needs this chance to paint before it
  // starts.
  QApplication::processEvents();

  // When DevicesChanged has already cleared the tree nothing is selected here, and the choice it
  // saved is left as it was.
  KeepSelection();
  Rows->clear();
  DriveRows_.clear();
  // The desktop's list where udisksd runs, else udev's.
  QString noUdisks;
  const std::optional<SUdisksInventory> udisks = Udisks->List(noUdisks);
  // Set on each refresh, and emptied when udisks2 does not answer. That emptiness makes the
  // monitor's handler react to udev changes, and sends MayRead to the helper instead of udisks2.
  UdisksBlocks = udisks ? udisks->Blocks : std::map<std::string, SUdisksBlock>();
  const auto inventory = udisks ? std::optional(udisks->Inventory) : EnumerateDrives();
  // With neither list available the tree stays empty; Kept is untouched, so a later refresh can
  // still choose the drive again.
  if (!inventory) {
    splash.close();
    Wizard.Prompter.Show(tr("Drive(s) are not accessible.").toStdString(),
                         tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
    return;
  }
  if (ShowsPhysicalDrives(Mode)) Wizard.Log.Append(PageBanner(kDrivePageTitle));
  if (!udisks)
    Wizard.Log.Append("The drives are listed through udev: udisks2 does not answer (" +
                      noUdisks.toStdString() + ")\n");
  LogDriveLists(Wizard.Log, Mode, inventory->Drives, inventory->Volumes, LocalNow());
  DriveRows_ = DriveRows(Mode, inventory->Drives, inventory->Volumes);
  // Changes the rows in place, so it has to come before the loop that copies their text into the
  // items.
  if (udisks) NameDriveRows(DriveRows_, Mode, *udisks);
  for (size_t i = 0; i < DriveRows_.size(); ++i) {
    const CDriveRow& row = DriveRows_[i];
    // Passing the tree as parent appends the item and gives the tree ownership, so Rows->clear()
    // deletes it.
    auto* item = new QTreeWidgetItem(Rows);
    for (size_t c = 0; c < row.Columns.size(); ++c)
      item->setText(static_cast<int>(c), CoreText(row.Columns[c]));
    item->setData(0, kRowIndexRole, static_cast<int>(i));
    if (row.Kind == ERowKind::Header) {
      item->setFirstColumnSpanned(true);
      item->setFont(0, PageFont(0, true));
      // Without the selectable flag a heading cannot become the selection.
      item->setFlags(Qt::ItemIsEnabled);
      item->setBackground(0, palette().alternateBase());
    } else {
      item->setToolTip(0, QString::fromStdString(row.DriveText));
      item->setIcon(0,
                    style()->standardIcon(row.Kind == ERowKind::Physical ? QStyle::SP_DriveHDIcon
                                                                         : QStyle::SP_DriveFDIcon));
    }
  }
  NextButton->setEnabled(false);
  CreateImage->setEnabled(false);
  // Must follow the two disabling lines: choosing the kept row fires SelectionChanged, which
  // enables the buttons that suit it.
  SelectKept();
  splash.close();
}

// Saves kind and drive text rather than an index, because positions shift when drives come and go:
// a drive at index 3 may be at 2 after another is unplugged. With no selection the earlier choice
// stands.
void CDrivePage::KeepSelection() {
  if (const CDriveRow* row = SelectedRow()) Kept = SKeptRow{row->Kind, row->DriveText};
}

// Looks for the row with the same kind and the same drive text; both must match, and the first
// match wins.
void CDrivePage::SelectKept() {
  if (!Kept) return;
  for (int i = 0; i < Rows->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = Rows->topLevelItem(i);
    const CDriveRow& row = DriveRows_[item->data(0, kRowIndexRole).toInt()];
    if (row.Kind == Kept->Kind && row.DriveText == Kept->DriveText) {
      Rows->setCurrentItem(item);
      return;
    }
  }
  Kept.reset();  // gone: nothing is chosen for the user when it comes back
}

void CDrivePage::SelectionChanged() {
  const CDriveRow* row = SelectedRow();
  NextButton->setEnabled(row && row->Kind != ERowKind::Header);
  // A drive can be copied into an image; a volume is read through its drive.
  CreateImage->setEnabled(row && row->Kind == ERowKind::Physical);
}

// Gives null when nothing is selected or the stored index lies outside DriveRows_. The pointer
// goes into that vector and is valid until Refresh changes it.
const CDriveRow* CDrivePage::SelectedRow() const {
  const auto selected = Rows->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int index = selected.front()->data(0, kRowIndexRole).toInt();
  if (index < 0 || index >= static_cast<int>(DriveRows_.size())) return nullptr;
  return &DriveRows_[index];
}

// Asks for the destination first and for the right to read second, so cancelling the file dialog
// never leads to a password request.
void CDrivePage::CreateDiskImageOfSelection() {
  const CDriveRow* row = SelectedRow();
  if (!row || row->Kind != ERowKind::Physical) return;
  // A copy, because the dialog below runs its own event loop: a device change could trigger
  // Refresh there and leave row dangling.
  const std::string drive = row->DriveText;
  QFileDialog files(this, tr("Save Disk Image As"));
  files.setObjectName("imageFileDialog");
  files.setAcceptMode(QFileDialog::AcceptSave);
  files.setFileMode(QFileDialog::AnyFile);
  files.setNameFilters({tr("Ornavel Image File (*.img)"), tr("All Files (*)")});
  files.setDefaultSuffix("img");
  files.selectFile(DefaultImagePath());
  if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty()) return;
  if (!MayRead(drive)) return;
  CreateDiskImage(Wizard, drive, files.selectedFiles().front(), this);
}

// Call it directly after the failure, as the reason comes from the last system error and not from
// a parameter. The parameter what is a phrase marked with QT_TR_NOOP, translated here.
void CDrivePage::ShowOpenFailure(const std::string& source, const char* what) {
  // Read before anything else, since later calls could overwrite the stored error.
  const uint32_t code = GetLastSystemError();
  std::string reason;
  FormatSystemError(reason, code);
  //: %1 is "the drive", "the volume" or "the image file" at a sentence's start, %2 its path.
  std::string text =
      tr("Unable to open %1 %2.").arg(tr(what), QString::fromStdString(source)).toStdString() +
      "\n" + reason;
  if (code == kErrorAccessDenied) text += tr(kRightsHint).toStdString();
  Wizard.Prompter.Show(text, tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
}

// Unlike ShowOpenFailure it takes the reason and the error code from the open result, so it does
// not depend on the last system error.
void CDrivePage::ShowVolumeFailure(const std::string& drive, const SOpenResult& opened) {
  //: %1 is the volume's path, %2 why it did not open (in English: the core's reason).
  std::string text = tr("The volume %1 %2.")
                         .arg(QString::fromStdString(drive), QString::fromStdString(opened.Reason))
                         .toStdString();
  if (opened.Error == kErrorAccessDenied) text += tr(kRightsHint).toStdString();
  // These two outcomes concern the file system and not access to the device, so the user is
  // pointed to the mode that works without one.
  if (opened.Open == SOpenResult::EOpen::NotThisFileSystem ||
      opened.Open == SOpenResult::EOpen::Damaged)
    text += tr(" Recover Advanced searches any drive.").toStdString();
  Wizard.Prompter.Show(text, tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
}

// Asks for consent, then requests the grant on a second thread while a local event loop keeps the
// page alive. True means that Recovery.Grant now holds the grant; on false the existing Grant is
// left alone and, unless the wizard was closed, the user has been told.
bool CDrivePage::ReadThroughHelper(const std::string& drive) {
  const EAnswer answer = Wizard.Prompter.Show(
      tr("You do not have the right to read %1"
         ".\n\nOrnavel can read it through its device helper, which opens the drive read-only "
         "after an administrator's password is given. Read the drive through the helper?")
          .arg(QString::fromStdString(drive))
          .toStdString(),
      tr("Confirmation").toStdString(), EIcon::Question, EButtons::YesNo);
  if (answer != EAnswer::Yes) {
    // Refusing is reported as a denied open: ShowOpenFailure reads this code back and adds the
    // hint about rights.
    SetLastSystemError(kErrorAccessDenied);
    ShowOpenFailure(drive,
                    ReadsFileSystem(Mode) ? QT_TR_NOOP("the volume") : QT_TR_NOOP("the drive"));
    return false;
  }
  // pkexec waits while the desktop's authentication agent asks for the password: the page keeps
  // drawing meanwhile, but takes no input.
  std::string why;
  std::optional<CDeviceGrant> grant;
  setEnabled(false);
  QEventLoop waiting;
  // The thread writes grant and why, which are locals of this function, so they may be read only
  // after the join. The quit is queued so that it is delivered inside exec(); a direct quit issued
  // before exec() had started would be lost and the wait would not end.
  std::thread request([&] {
    grant = RequestDeviceGrant(drive, why);
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec();
  // Needed even though the loop has ended: the thread may still be returning, and destroying a
  // joinable std::thread terminates the program.
  request.join();
  setEnabled(true);
  if (Wizard.Flags.ExitWizard) return false;  // the wizard was closed meanwhile
  if (!grant) {
    Wizard.Prompter.Show(tr("Unable to read %1 through the device helper.")
                                 .arg(QString::fromStdString(drive))
                                 .toStdString() +
                             "\n" + why,
                         tr("Error").toStdString(), EIcon::Error, EButtons::Ok);
    return false;
  }
  Wizard.Log.Append("Drive " + EscapedName(drive) +
                    " is opened read-only through the device helper\n");
  Wizard.Recovery.Grant = std::move(grant);
  return true;
}

// The drive must be a key of UdisksBlocks, as at() throws otherwise; MayRead checks this before
// calling.
bool CDrivePage::ReadThroughUdisks(const std::string& drive) {
  // Copied out of the map, because a Refresh during the wait would replace UdisksBlocks.
  const SUdisksBlock block = UdisksBlocks.at(drive);
  QString why;
  setEnabled(false);
  std::optional<CDeviceGrant> grant = Udisks->Open(drive, block, why);
  setEnabled(true);
  if (Wizard.Flags.ExitWizard) return false;  // the wizard was closed meanwhile
  if (!grant) {
    Wizard.Prompter.Show(tr("Unable to read %1 through udisks2.\n%2")
                             .arg(QString::fromStdString(drive), why)
                             .toStdString(),
                         "Error", EIcon::Error, EButtons::Ok);
    return false;
  }
  Wizard.Log.Append("Drive " + EscapedName(drive) + " is opened read-only through udisks2\n");
  Wizard.Recovery.Grant = std::move(grant);
  return true;
}

// Makes sure a denied drive gets a grant, from udisks2 if it listed the drive and from the device
// helper otherwise. True does not promise that the open will work: a failure other than denied
// access passes here and shows up when the drive is opened.
bool CDrivePage::MayRead(const std::string& drive) {
  CRecovery& recovery = Wizard.Recovery;
  // A grant for another drive is dropped, while one that covers this drive is used again, so
  // returning to the same drive does not ask for the password twice.
  if (recovery.Grant && !recovery.Grant->Covers(drive)) recovery.Grant.reset();
  if (recovery.Grant || !AccessDenied(drive)) return true;
  return UdisksBlocks.count(drive) ? ReadThroughUdisks(drive) : ReadThroughHelper(drive);
}

// Fills the shared recovery state from the selected row and moves on. Modes that read a file
// system end with opened partitions or one Reader; the other mode ends with a raw Source. A
// failure returns to this page with the list still shown.
void CDrivePage::Next() {
  const auto selected = Rows->selectedItems();
  if (selected.isEmpty()) return;
  const int index = selected.front()->data(0, kRowIndexRole).toInt();
  if (index < 0 || index >= static_cast<int>(DriveRows_.size())) return;
  const CDriveRow& row = DriveRows_[index];
  if (row.Kind == ERowKind::Header) return;
  // Copied because the permission and partition dialogs below run event loops in which Refresh may
  // replace DriveRows_; row is not used after this.
  const std::string drive = row.DriveText;
  CRecovery& recovery = Wizard.Recovery;
  // The state left by an earlier choice goes first, so an early return below cannot leave the old
  // source under the new name.
  recovery.Source.reset();
  recovery.ResetReaders();
  recovery.SourceName = drive;
  recovery.SourceKind = ESourceKind::Device;
  if (!MayRead(drive)) return;
  if (ReadsFileSystem(Mode)) {
    // A whole disk: its partitions are offered, all of them or one.
    if (!ChoosePartitions(drive, "disk")) return;
    // Several partitions were chosen and ChoosePartitions has already opened them, so there is no
    // single volume left to open.
    if (!recovery.Partitions.empty()) {
      RunFileTypes(drive);
      return;
    }
    SOpenResult opened = OpenRecoveryVolume(recovery);
    if (!opened.Opened()) {
      ShowVolumeFailure(drive, opened);
      return;
    }
    // A successful open can carry a reason too: here it says how the volume was read from a
    // backup, and it goes to the log only.
    if (opened.FromBackup)
      Wizard.Log.Append("The volume " + EscapedName(drive) + " " + opened.Reason + "\n");
    recovery.Reader = std::move(opened.Reader);
  } else {
    recovery.Source = std::make_unique<CPhysicalDisk>();
    // The error is shown before the source is destroyed, because ShowOpenFailure still has to read
    // the last system error.
    if (!OpenRecoverySource(recovery, *recovery.Source)) {
      ShowOpenFailure(drive, QT_TR_NOOP("the drive"));
      recovery.Source.reset();
      return;
    }
  }
  RunFileTypes(drive);
}

// Returns false when the user cancels or none of several partitions opens. True has three
// outcomes: no choices found, with nothing set; one partition, recorded in recovery.Partition for
// the caller to open; or several, already opened into recovery.Partitions. Callers tell the last
// apart by testing whether Partitions is empty.
bool CDrivePage::ChoosePartitions(const std::string& source, const char* what) {
  // A drive the user may not open is read through the descriptor the recovery holds for it.
  const auto& grant = Wizard.Recovery.Grant;
  // -1 means no descriptor from a grant, and the volumes are then listed by path. Otherwise this
  // is a duplicate owned here and closed below, leaving the grant's own descriptor open for the
  // recovery.
  const int granted = grant && grant->Covers(source) ? grant->Duplicate() : -1;
  const SPartitionChoice choice =
      PartitionChoices(granted >= 0 ? ListDiskVolumes(granted, source) : ListDiskVolumes(source));
  if (granted >= 0) ::close(granted);
  if (choice.Items.empty()) return true;
  size_t index = 0;
  // A single choice is taken without asking, as index 0.
  if (choice.Items.size() > 1) {
    QStringList names;
    for (const std::string& item : choice.Items)
      names << QString::fromStdString(item);
    QInputDialog dialog(this);
    dialog.setObjectName("partitionDialog");
    dialog.setWindowTitle(std::string(what) == "image" ? tr("Open Disk Image")
                                                       : tr("Select Drive"));
    dialog.setLabelText(std::string(what) == "image"
                            ? tr("The image holds several partitions. Read which?")
                            : tr("The disk holds several partitions. Read which?"));
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Turns the chosen text back into its position, which is also the position in choice.Reads:
    // the third name gives 2 and so Reads[2]. Two identical names would both give the first one's
    // position.
    const qsizetype chosen = names.indexOf(dialog.textValue());
    if (chosen < 0) return false;
    index = static_cast<size_t>(chosen);
  }
  const std::vector<SDiskVolume>& reads = choice.Reads[index];
  CRecovery& recovery = Wizard.Recovery;
  Wizard.Log.Append("Reading " + DescribeVolumes(reads) + " of " + source + "\n");
  if (reads.size() == 1) {
    const SPartition& partition = reads.front().Partition;
    recovery.Partition = SSessionPartition{partition.Number, partition.FirstByte, partition.Bytes};
    return true;
  }
  std::vector<std::string> failures;
  // Partitions that fail are added to failures while the others stay usable, so one bad partition
  // does not stop the recovery.
  OpenRecoveryPartitions(recovery, reads, failures);
  std::string failed;
  for (const std::string& failure : failures) {
    Wizard.Log.Append(failure + "\n");
    failed += failure + ".\n";
  }
  // One box covers all the failures: an error if nothing opened, otherwise a notice that the
  // remaining partitions are read.
  if (!failed.empty())
    Wizard.Prompter.Show(
        failed + (recovery.Partitions.empty() ? "" : tr("The others are read.").toStdString()),
        (recovery.Partitions.empty() ? tr("Error") : tr("Warning")).toStdString(),
        recovery.Partitions.empty() ? EIcon::Error : EIcon::Information, EButtons::Ok);
  return !recovery.Partitions.empty();
}

// Tries the image as a volume or partitioned disk when the mode reads file systems, and falls back
// to searching it as a raw source when no volume opens. Cancelling the partition choice ends here
// without that fallback.
void CDrivePage::OpenDiskImage(const QString& path) {
  const std::string image = path.toStdString();
  // Only a probe: the temporary stream is closed again at the end of the condition, and the image
  // is opened anew below.
  if (!std::ifstream(image, std::ios::binary)) {
    Wizard.Prompter.Show(tr("Unable to open image file.").toStdString(),
                         tr("Information").toStdString(), EIcon::Information, EButtons::Ok);
    return;
  }
  CRecovery& recovery = Wizard.Recovery;
  recovery.Source.reset();
  recovery.ResetReaders();
  recovery.SourceName = image;
  // Deleted and Formatted read a volume image with its file system, or the partition of a
  // whole-disk image that holds one; anything else is carved.
  if (ReadsFileSystem(Mode)) {
    if (!ChoosePartitions(image, "image")) return;
    if (!recovery.Partitions.empty()) {
      recovery.SourceKind = ESourceKind::ImageFile;
      RunFileTypes(image);
      return;
    }
    SOpenResult opened = OpenRecoveryVolume(recovery);
    if (opened.Opened()) {
      recovery.Reader = std::move(opened.Reader);
      recovery.SourceKind = ESourceKind::ImageFile;
      RunFileTypes(image);
      return;
    }
    Wizard.Log.Append("The image " + EscapedName(image) + " " + opened.Reason +
                      "; it is searched as Recover Advanced searches a drive\n");
    // ChoosePartitions may have recorded a partition whose volume then failed to open; clearing it
    // keeps that choice from carrying over into the raw search.
    recovery.Partition.reset();
  }
  recovery.Source = std::make_unique<CPhysicalDisk>();
  if (!recovery.Source->Open(image, ESourceKind::ImageFile)) {
    ShowOpenFailure(image, QT_TR_NOOP("the image file"));
    recovery.Source.reset();
    return;
  }
  // RunFileTypes copies the page's Mode into the recovery, so setting recovery.Mode alone would be
  // overwritten. The mode the page was opened with is remembered here to be put back afterwards.
  const ERecoveryMode chosen = Mode;
  Mode = ERecoveryMode::Advanced;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceKind = ESourceKind::ImageFile;
  RunFileTypes(image);
  Mode = chosen;
  recovery.Mode = chosen;
  recovery.SourceKind = ESourceKind::Device;
}

// Expects the recovery's source or readers to be ready. It blocks until the following pages are
// finished, then either ends this page or shows it again, depending on the wizard's flags.
void CDrivePage::RunFileTypes(const std::string& driveText) {
  Wizard.Log.Append(DriveSelectedLine(driveText, LocalNow()));
  Wizard.Recovery.Mode = Mode;
  HideBehindNextPage();
  {
    // The inner block destroys the file type page, a child of this one, before this page is closed
    // or shown again.
    CFileTypePage types(Wizard, this);
    types.RunModal();
  }
  if (!Wizard.Flags.PageShowsAgain()) {
    done(0);
    return;
  }
  show();
  // Drives may have changed while the page was hidden, so the list is rebuilt and the earlier
  // choice restored if it is still there.
  Refresh();
}

// Reached through Escape or the window's close button. The wizard's flags are set before the
// dialog ends, so code that resumes after it already sees the close.
void CDrivePage::reject() {
  Wizard.Flags.Close();
  QDialog::reject();
}

}  // namespace ornavel
