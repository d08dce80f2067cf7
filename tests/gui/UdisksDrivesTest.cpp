// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page through udisks2, offscreen, against the real udisksd on a private system bus
// (udisks-system.sh: its own udevd and polkitd in namespaces of their own). As root the test
// starts them and attaches loop devices; it then works as nobody, as the desktop's user, who may
// not open a drive: polkit's rules say no to the volume labelled REFUSED and yes to the others.
// With udisksd stopped the page lists through libudev and offers the device helper; a stand-in
// udisksd (fake-udisks.py) hands over a descriptor open for writing, which is refused.

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QInputDialog>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <memory>

#include "GuiTestSupport.h"
#include "gui/DrivePage.h"
#include "gui/UdisksDrives.h"
#include "gui/Wizard.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// Checks the drive page from the list it shows to the descriptor that Next hands to the wizard.
// Setup brings up the private bus, then the daemons on it, and then gives up root; SAsRoot takes
// root back for one scope at a time. A typical test attaches an image through SLoop, builds an
// SPage, waits for the row to appear and calls Next. It then judges the outcome by the wizard's
// Recovery, the boxes the prompter recorded and the log. The page works over its own bus
// connection, while the fixture's Root connection stays root's.
constexpr uid_t kNobody = 65534;
// The longest wait, in milliseconds, for a program to end or for a change to travel from the
// kernel through udev and udisksd to the page.
constexpr int kWaitMs = 30000;

// Root for a while (the saved user id is root's all along).
struct SAsRoot {
  // The user id comes first: the process may take 0 because it is still the saved id, and only as
  // root may it then set the group ids freely. All three ids are set, so programs started in the
  // scope have root as their real user too.
  SAsRoot() {
    if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0) qFatal("cannot become root again");
  }
  // The reverse order: once the user id is nobody's, the group could no longer be changed to
  // nobody's. The 0 kept as the saved id is what lets the next SAsRoot work. Scopes must not be
  // nested, since the end of an inner one leaves the rest of the outer one running as nobody.
  ~SAsRoot() {
    if (setresgid(kNobody, kNobody, 0) != 0 || setresuid(kNobody, kNobody, 0) != 0)
      qFatal("cannot become nobody again");
  }
};

// True only if the program started, ended within kWaitMs and returned 0. The output is written to
// out only then and trimmed, so "/dev/loop3\n" from losetup becomes "/dev/loop3"; after a failure
// out keeps what it held.
bool Run(const QString& program, const QStringList& arguments, QString* out = nullptr) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return false;
  }
  if (out) *out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
  return true;
}

// An 8 MiB image with a file system (mkfs.fat or mkfs.ext2) and a label, attached as a loop device
// while the test holds it.
struct SLoop {
  // Device stays empty if mkfs or losetup failed. Tests check it before going on, and the
  // destructor detaches nothing in that case.
  QString Image, Device;
  std::string Bytes;  // the image's first 64 KiB
  SLoop(const QString& image, const QString& label, bool ext2 = false) : Image(image) {
    SAsRoot root;
    // Seeking to 8388607 and writing one byte makes a sparse file of 8388608 bytes. The stream is
    // a temporary, so the file is closed before mkfs opens it.
    std::ofstream(image.toStdString(), std::ios::binary).seekp((8 << 20) - 1).put('\0');
    const bool made = ext2 ? Run("mkfs.ext2", {"-q", "-F", "-L", label, image})
                           : Run("mkfs.fat", {"-n", label, image});
    if (!made || !Run("losetup", {"--find", "--show", image}, &Device)) return;
    // Read after mkfs has written its structures, so that a test can compare these 65536 bytes
    // with what the wizard reads from the device.
    std::ifstream in(image.toStdString(), std::ios::binary);
    Bytes.resize(64 * 1024);
    in.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  }
  // Locals go in reverse order: a test that declares its SLoop before its SPage closes the page
  // and the wizard's descriptor before the device is detached.
  ~SLoop() {
    SAsRoot root;
    if (!Device.isEmpty()) Run("losetup", {"-d", Device});
  }
  // Names count in powers of ten: 8388608 bytes are 8.39 million, hence 8.4 MB.
  QString Name() const { return QFileInfo(Image).fileName() + " (loop device) — 8.4 MB"; }
};

// Null when no top-level row has exactly this text and also when several have it, so a drive
// listed twice fails a test as a missing one does. The list owns the row and a refresh may replace
// it, so tests look it up again instead of keeping the pointer.
QTreeWidgetItem* RowShowing(QTreeWidget* list, const QString& text, int column = 0) {
  const auto rows = list->findItems(text, Qt::MatchExactly, column);
  return rows.size() == 1 ? rows.front() : nullptr;
}

// A page of its own with its log in a folder of nobody's.
struct SPage {
  // The order of the members matters: the wizard refers to the log and the prompter, and the page
  // to the wizard, so each is made after what it uses and destroyed before it.
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  std::unique_ptr<CDrivePage> Page;
  explicit SPage(ERecoveryMode mode = ERecoveryMode::Advanced) {
    // Set before the page is made, so that what the page logs while it first lists the drives is
    // in the file too.
    Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString());
    Page = std::make_unique<CDrivePage>(Wizard, mode);
    Page->show();
  }
  QTreeWidget* List() const { return Page->List(); }
  std::string LogText() const { return ReadFile(Dir.filePath("ornavel-log.txt")); }
  // Where Next must stay on the page: should it go on to the file-type page, that page is closed
  // (so the test ends, failing) and TypesShown says so.
  void CloseTheNextPage() {
    // Call it before Next: a modal page keeps Next from returning, and only a timer running in
    // that page's event loop can close it.
    Closer.setInterval(50);
    QObject::connect(&Closer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // Other dialogs are left alone, so that a closed page means the file-type page and nothing
      // else.
      if (!modal || modal->objectName() != "fileTypePage") return;
      TypesShown = true;
      modal->close();
    });
    Closer.start();
  }
  QTimer Closer;
  bool TypesShown = false;
};

}  // namespace

// Qt Test runs the slots in the order declared here. The two tests that stop udisksd come last
// because nothing in this class starts it again, and the others need it.
class CUdisksDrivesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void NamesADriveAsTheDesktopDoes_data();
  void NamesADriveAsTheDesktopDoes();
  void ListsByNameAndSizeAndHotPlugKeepsTheSelection();
  void OpensReadOnlyThroughUdisksWhenPolkitSaysYes();
  void APolkitRefusalOpensNothing();
  void AWholeDiskOffersItsPartitionsThroughTheDescriptor();
  void WithoutUdisksdTheUdevListAndTheHelperServe();
  void ADescriptorOpenForWritingIsRefused();

 private:
  // Needs Root connected. An error reply counts as "no owner", because the reply's value is then
  // false.
  bool HasOwner(const QString& name) { return Root.interface()->isServiceRegistered(name).value(); }
  // Declared before the processes so that the folder with the bus's socket and the polkit rules is
  // removed after they are gone.
  QTemporaryDir Dir;
  QProcess Bus, Stack;
  // QDBusConnection has no default constructor; this unconnected one holds the place until
  // initTestCase assigns the real one.
  QDBusConnection Root{QString()};
};

void CUdisksDrivesTest::initTestCase() {
  // What the test needs is checked first, so that a missing program is named at once instead of
  // showing up as a wait that runs out.
  QVERIFY2(geteuid() == 0, "the test starts udisksd and attaches loop devices: run it as root");
  for (const char* tool : {"/usr/libexec/udisks2/udisksd", "/lib/systemd/systemd-udevd",
                           "/usr/lib/polkit-1/polkitd", "/usr/bin/unshare"})
    QVERIFY2(QFileInfo(tool).isExecutable(),
             qPrintable(
                 QString("%1 is needed (packages udisks2, udev, polkitd, util-linux)").arg(tool)));
  // The bus's socket is nobody's to reach too.
  QVERIFY(QFile::setPermissions(Dir.path(), QFile::permissions(Dir.path()) | QFile::ReadOther |
                                                QFile::ExeOther | QFile::ReadGroup |
                                                QFile::ExeGroup));
  QVERIFY(QDir(Dir.path()).mkdir("polkit"));
  {
    // The block closes the file, so the rules are complete on disk before polkitd is started.
    std::ofstream rules(Dir.filePath("polkit/10-ornavel-test.rules").toStdString());
    // The match is on the start of the action's id, which takes in open-device-system as well as
    // open-device. For other actions and other users the function returns nothing, and polkit goes
    // on to its further rules and defaults. The label compared is the one SLoop gave to mkfs.
    rules << "polkit.addRule(function(action, subject) {\n"
             "  if (action.id.indexOf('org.freedesktop.udisks2.open-device') == 0 &&\n"
             "      subject.user == 'nobody')\n"
             "    return action.lookup('id.label') == 'REFUSED' ? polkit.Result.NO\n"
             "                                                  : polkit.Result.YES;\n"
             "});\n";
  }
  // Others need both bits: one to list the folder, one to enter it.
  QFile::setPermissions(Dir.filePath("polkit"), QFile::permissions(Dir.filePath("polkit")) |
                                                    QFile::ReadOther | QFile::ExeOther);
  {
    std::ofstream config(Dir.filePath("bus.conf").toStdString());
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type>\n"
              "<listen>unix:path="
           << Dir.filePath("bus").toStdString()
           << "</listen><auth>EXTERNAL</auth>\n"
              "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>\n"
              "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>\n"
              "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
              "<allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
              "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>\n"
              "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>\n"
              "</policy></busconfig>\n";
  }
  // --nofork keeps the daemon a child of the test, so that cleanup can end it; --print-address
  // writes the address to the output read below.
  Bus.start("dbus-daemon",
            {"--config-file=" + Dir.filePath("bus.conf"), "--nofork", "--print-address"});
  QVERIFY2(Bus.waitForStarted(), "dbus-daemon (package dbus-daemon) is needed");
  // Output may arrive in pieces, so the loop waits for a whole line; a daemon that ends or stays
  // silent fails the test.
  while (!Bus.canReadLine())
    QVERIFY(Bus.waitForReadyRead());
  const QByteArray address = Bus.readLine().trimmed();
  // Before the wizard's first use of the system bus: its calls go to this one.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
  // Connected while the process is still root. The bus fixes a connection's user when it
  // authenticates, so calls through Root, such as Mount, remain root's after the process has
  // become nobody.
  Root = QDBusConnection::connectToBus(QString::fromLatin1(address), "root");
  QVERIFY(Root.isConnected());
  // Only output and errors are forwarded. The script's input stays with the test, which sends its
  // commands through it.
  Stack.setProcessChannelMode(QProcess::ForwardedChannels);
  // With slave propagation, mounts made outside still appear inside, while those made inside do
  // not spread to the host.
  Stack.start("unshare", {"--net", "--mount", "--propagation", "slave", "sh",
                          ORNAVEL_SOURCE_DIR "/tests/gui/udisks-system.sh", Dir.path()});
  QVERIFY(Stack.waitForStarted());
  // Both names must be owned before the first page is built: without udisksd the page would list
  // through libudev, and without polkitd nothing could answer for the user.
  QTRY_VERIFY_WITH_TIMEOUT(HasOwner("org.freedesktop.UDisks2"), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(HasOwner("org.freedesktop.PolicyKit1"), kWaitMs);
  // From here on as the desktop's user; root stays the saved user, to come back for a while.
  QVERIFY(setgroups(0, nullptr) == 0);
  // Groups, then group id, then user id, as each step needs the root rights that the last one
  // gives up. The supplementary groups went first because one such as disk could let nobody open
  // the devices directly.
  QVERIFY(setresgid(kNobody, kNobody, 0) == 0);
  QVERIFY(setresuid(kNobody, kNobody, 0) == 0);
}

void CUdisksDrivesTest::cleanupTestCase() {
  // Root again, since nobody may neither signal the daemon that root started nor empty the folder
  // that root made.
  QVERIFY(setresuid(0, 0, 0) == 0 && setresgid(0, 0, 0) == 0);
  // Not running if setup failed before starting it. The end of its input tells the script to stop,
  // and its daemons go before the bus they are connected to.
  if (Stack.state() != QProcess::NotRunning) {
    Stack.closeWriteChannel();
    Stack.waitForFinished();
  }
  Bus.terminate();
  Bus.waitForFinished();
}

void CUdisksDrivesTest::NamesADriveAsTheDesktopDoes_data() {
  QTest::addColumn<QVariantMap>("drive");
  QTest::addColumn<bool>("system");
  QTest::addColumn<QString>("name");
  // A RotationRate of -1 means that the rate is not known, and 0 that nothing rotates, as in the
  // SSD's row below.
  const QVariantMap usb{{"ConnectionBus", "usb"}, {"RotationRate", -1}};
  // The drive is taken by value, so the shared usb map stays as it is; keys in more replace those
  // already there.
  const auto with = [](QVariantMap drive, const QVariantMap& more) {
    for (auto it = more.begin(); it != more.end(); ++it)
      drive[it.key()] = it.value();
    return drive;
  };
  QTest::newRow("an SD card in a USB reader")
      << with(usb, {{"Vendor", "SanDisk"},
                    {"Model", "Ultra"},
                    {"Media", "flash_sd"},
                    {"MediaCompatibility", QStringList{"flash_sd", "flash_sdhc"}}})
      << false << "SanDisk Ultra (SD card reader) — 31.9 GB";
  // With no medium named and compact flash, SD and Memory Stick all possible, the name falls back
  // to the general "card reader".
  QTest::newRow("a reader of several kinds of card")
      << with(usb, {{"Vendor", "Generic"},
                    {"Model", "STORAGE DEVICE"},
                    {"MediaCompatibility", QStringList{"flash_cf", "flash_sd", "flash_ms"}}})
      << false << "Generic STORAGE DEVICE (card reader) — 31.9 GB";
  QTest::newRow("a USB stick") << with(usb, {{"Vendor", "Kingston"},
                                             {"Model", "DataTraveler"},
                                             {"MediaCompatibility", QStringList{"thumb"}}})
                               << false << "Kingston DataTraveler (USB stick) — 31.9 GB";
  // Without a vendor the name begins with the model, and HintSystem adds "system disk" to the kind
  // in the brackets.
  QTest::newRow("the internal SSD")
      << QVariantMap{{"Model", "Samsung SSD 870"}, {"RotationRate", 0}} << true
      << "Samsung SSD 870 (SSD, system disk) — 31.9 GB";
  QTest::newRow("a drive that says nothing of itself")
      << QVariantMap{{"RotationRate", -1}} << false << "Disk — 31.9 GB";
}

void CUdisksDrivesTest::NamesADriveAsTheDesktopDoes() {
  QFETCH(QVariantMap, drive);
  QFETCH(bool, system);
  QFETCH(QString, name);
  // 31914983424 bytes are 31.9 GB in powers of ten; in powers of two they would be 29.7. The
  // number is a qulonglong because D-Bus delivers the Size property in that type.
  const QVariantMap block{{"Size", qulonglong(31914983424)}, {"HintSystem", system}};
  QCOMPARE(CUdisksDrives::DriveName(drive, block), name);
}

void CUdisksDrivesTest::ListsByNameAndSizeAndHotPlugKeepsTheSelection() {
  SLoop first(Dir.filePath("first.img"), "FIRST");
  QVERIFY2(!first.Device.isEmpty(), "mkfs.fat and losetup are needed");
  SPage page;
  QTreeWidget* list = page.List();
  // Listed by the first refresh, or by the one udisksd's InterfacesAdded brings.
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(list, first.Name()), kWaitMs);
  QTreeWidgetItem* row = RowShowing(list, first.Name());
  // The size column counts in powers of two, unlike the name: 8388608 is 8 times 1048576.
  QCOMPARE(row->text(3), QString("8.00 MB"));
  QCOMPARE(row->text(4), QString("LOOP"));
  QCOMPARE(row->toolTip(0), first.Device);
  list->setCurrentItem(row);
  auto* next = page.Page->findChild<QPushButton*>("nextButton");
  QVERIFY(next && next->isEnabled());

  // An ext2 volume (this kernel mounts no FAT), which the desktop mounts through udisksd.
  SLoop second(Dir.filePath("second.img"), "SECOND", true);
  QVERIFY2(!second.Device.isEmpty(), "mkfs.ext2 and losetup are needed");
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(list, second.Name()), kWaitMs);
  // Looked up again, because the refresh that brought the second drive may have rebuilt the rows.
  QTreeWidgetItem* kept = RowShowing(list, first.Name());
  QVERIFY(kept);
  // Qt keeps the current item and the selection apart, so both are checked.
  QCOMPARE(list->currentItem(), kept);
  QVERIFY(kept->isSelected());
  QVERIFY(next->isEnabled());
  // The file system has a row of its own, found by the device's path, beside the drive's row,
  // found by its name.
  QTreeWidgetItem* volume = RowShowing(list, second.Device);
  QVERIFY(volume);
  QCOMPARE(volume->text(1), QString("SECOND"));
  QCOMPARE(volume->text(2), QString("EXT2"));

  // For example, /dev/loop5 has the object path ending in block_devices/loop5.
  const QString object =
      "/org/freedesktop/UDisks2/block_devices/" + QFileInfo(second.Device).fileName();
  QDBusMessage mount = QDBusMessage::createMethodCall(
      "org.freedesktop.UDisks2", object, "org.freedesktop.UDisks2.Filesystem", "Mount");
  mount << QVariantMap{{"options", "ro"}};
  const QDBusMessage mounted = Root.call(mount);
  QVERIFY2(mounted.type() == QDBusMessage::ReplyMessage, qPrintable(mounted.errorMessage()));
  // Declared after second, so it runs first and the volume is unmounted before its device is
  // detached, also when a check below returns early.
  const auto unmount = qScopeGuard([&] {
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.UDisks2", object, "org.freedesktop.UDisks2.Filesystem", "Unmount");
    call << QVariantMap();
    Root.call(call);
  });
  const QString at = mounted.arguments().value(0).toString();
  // The row may be missing or replaced between polls, so each poll looks it up and takes a missing
  // one as empty text.
  QTRY_COMPARE_WITH_TIMEOUT(
      RowShowing(list, second.Device) ? RowShowing(list, second.Device)->text(1) : QString(),
      "SECOND (mounted at " + at + ")", kWaitMs);
  QCOMPARE(list->currentItem(), RowShowing(list, first.Name()));

  // A medium of another size in the same device, as a card put into a reader: no object comes,
  // the block's size changes.
  {
    SAsRoot root;
    // 16 << 20 is 16777216 bytes, shown as 16.8 MB. Growing the file alone leaves the device at
    // its old size until losetup makes the driver read it again.
    QVERIFY(QFile::resize(first.Image, 16 << 20));
    QVERIFY(Run("losetup", {"--set-capacity", first.Device}));
  }
  const QString grown = QFileInfo(first.Image).fileName() + " (loop device) — 16.8 MB";
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(list, grown), kWaitMs);
  // The displayed name has changed with the size, so the selection has to follow the device rather
  // than the row's text.
  QCOMPARE(list->currentItem(), RowShowing(list, grown));
  QVERIFY(page.Prompter.Shown.empty());
}

void CUdisksDrivesTest::OpensReadOnlyThroughUdisksWhenPolkitSaysYes() {
  SLoop drive(Dir.filePath("granted.img"), "GRANTED");
  QVERIFY(!drive.Device.isEmpty());
  SPage page;
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(page.List(), drive.Name()), kWaitMs);
  page.List()->setCurrentItem(RowShowing(page.List(), drive.Name()));
  std::string read;
  // Stays -1 if the wizard holds no grant, which matches no access mode.
  int accessMode = -1;
  CStepRunner steps;
  // Next does not return while the file-type page is open, so the step looks at the wizard from
  // inside that page's event loop and then closes it. This is why the steps start before Next is
  // called.
  steps.Add(
      "the file-type page",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "fileTypePage";
      },
      [&] {
        const CRecovery& recovery = page.Wizard.Recovery;
        if (recovery.Grant) {
          // A duplicate shares the access mode of the original, so asking it answers for the
          // wizard's descriptor. The copy belongs to the test, which closes it.
          const int copy = recovery.Grant->Duplicate();
          accessMode = fcntl(copy, F_GETFL) & O_ACCMODE;
          close(copy);
        }
        if (recovery.Source) {
          read.resize(drive.Bytes.size());
          if (!recovery.Source->ReadSectors(read.data(), static_cast<uint32_t>(read.size()), 0))
            read.clear();
        }
        QApplication::activeModalWidget()->close();
      });
  steps.Start();
  page.Page->Next();
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  // Read as nobody, who may not open the device: through udisksd's descriptor, read-only.
  QCOMPARE(accessMode, O_RDONLY);
  QVERIFY(read == drive.Bytes);
  QVERIFY(page.Prompter.Shown.empty());  // polkit asked; the device helper was not offered
  QVERIFY(page.LogText().find("Drive " + drive.Device.toStdString() +
                              " is opened read-only through udisks2") != std::string::npos);
}

void CUdisksDrivesTest::APolkitRefusalOpensNothing() {
  SLoop drive(Dir.filePath("refused.img"), "REFUSED");
  QVERIFY(!drive.Device.isEmpty());
  SPage page;
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(page.List(), drive.Name()), kWaitMs);
  page.List()->setCurrentItem(RowShowing(page.List(), drive.Name()));
  page.CloseTheNextPage();
  page.Page->Next();
  QVERIFY(!page.TypesShown);
  // Exactly one box: the refusal is reported, and no offer of the device helper follows it.
  QCOMPARE(page.Prompter.Shown.size(), size_t{1});
  const std::string& text = page.Prompter.Shown.front().Text;
  // rfind from position 0 tests for a beginning; what follows "Not authorized" is left open.
  QVERIFY2(text.rfind(
               "Unable to read " + drive.Device.toStdString() + " through udisks2.\nNot authorized",
               0) == 0,
           text.c_str());
  QVERIFY(!page.Wizard.Recovery.Grant);
  QVERIFY(!page.Wizard.Recovery.Source);
  QVERIFY(page.Page->isVisible());
}

// Recover Deleted on a whole disk the user may not open: its partitions are read through udisksd's
// descriptor, so they are offered as for a disk the user may open.
void CUdisksDrivesTest::AWholeDiskOffersItsPartitionsThroughTheDescriptor() {
  const QString image = Dir.filePath("disk.img");
  QString device;
  {
    SAsRoot root;
    std::ofstream(image.toStdString(), std::ios::binary).seekp((8 << 20) - 1).put('\0');
    QProcess sfdisk;
    sfdisk.start("sfdisk", {"-q", image});
    QVERIFY2(sfdisk.waitForStarted(), "sfdisk (package fdisk) is needed");
    // In sectors of 512 bytes, the first partition covers 2048 to 8191 and the second 8192 to
    // 14335, within the image's 16384. The script comes through standard input, so closing that is
    // what lets sfdisk go to work.
    sfdisk.write("label: dos\nstart=2048, size=6144, type=6\nstart=8192, size=6144, type=6\n");
    sfdisk.closeWriteChannel();
    QVERIFY(sfdisk.waitForFinished() && sfdisk.exitCode() == 0);
    // Made before the device comes, so udev finds them when it probes the new partitions.
    QVERIFY(Run("mkfs.fat", {"-n", "ONE", "--offset", "2048", image, "3072"}));
    // The offset is in sectors but the length in blocks of 1024 bytes: 3072 blocks are the
    // partition's 6144 sectors, so the file system ends where the partition does.
    QVERIFY(Run("mkfs.fat", {"-n", "TWO", "--offset", "8192", image, "3072"}));
    QVERIFY(Run("losetup", {"--find", "--show", "--partscan", image}, &device));
  }
  // Set up before the page, so that the page and its descriptor are gone when the device is
  // detached.
  const auto detach = qScopeGuard([&] {
    SAsRoot root;
    Run("losetup", {"-d", device});
  });
  if (!QFileInfo::exists(device + "p1")) {
    // Kernels without the partition-table parsers leave the partitions to be added by hand.
    SAsRoot root;
    QVERIFY(Run("partx", {"-a", device}));
  }
  SPage page(ERecoveryMode::Deleted);
  // The label shows that udev has probed the last partition, not merely that its row has come.
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(page.List(), device + "p2") &&
                               RowShowing(page.List(), device + "p2")->text(1) == "TWO",
                           kWaitMs);
  // Here the disk's own row carries the path in its first column and the name in its second.
  QTreeWidgetItem* disk = RowShowing(page.List(), device);
  QVERIFY(disk);
  QCOMPARE(disk->text(1), QString("Whole disk: disk.img (loop device) — 8.4 MB"));
  page.List()->setCurrentItem(disk);
  QStringList offered;
  CStepRunner steps;
  steps.Add(
      "the partition choice",
      [] {
        auto* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == "partitionDialog";
      },
      [&] {
        // The choices are read while the dialog exists; closing it cancels the choice.
        offered = static_cast<QInputDialog*>(QApplication::activeModalWidget())->comboBoxItems();
        QApplication::activeModalWidget()->close();
      });
  steps.Start();
  page.Page->Next();
  QVERIFY2(steps.Failure().isEmpty(), qPrintable(steps.Failure()));
  QVERIFY(steps.Done());
  QCOMPARE(offered.size(), 3);  // all of them, or either
  // Cancelling leaves the grant in place, which shows that the disk was opened through udisksd to
  // find the partitions.
  QVERIFY(page.Wizard.Recovery.Grant);
}

void CUdisksDrivesTest::WithoutUdisksdTheUdevListAndTheHelperServe() {
  SLoop drive(Dir.filePath("fallback.img"), "FALLBACK");
  QVERIFY(!drive.Device.isEmpty());
  Stack.write("stop-udisks\n");
  // The page must not be built while the name is still owned, or it could list through udisksd.
  // The wait also runs the event loop, which passes the command on to the script.
  QTRY_VERIFY_WITH_TIMEOUT(!HasOwner("org.freedesktop.UDisks2"), kWaitMs);
  SPage page;
  page.Page->Refresh();
  QVERIFY(!RowShowing(page.List(), drive.Name()));
  QTreeWidgetItem* row = RowShowing(page.List(), "Disk " + drive.Device);
  QVERIFY2(row, "the libudev list names a loop device by its path");
  page.List()->setCurrentItem(row);
  // The answer must be ready before Next asks; No keeps the helper from being started.
  page.Prompter.Answers = {EAnswer::No};
  page.Page->Next();
  QVERIFY(!page.Prompter.Shown.empty());
  const std::string& offer = page.Prompter.Shown.front().Text;
  QVERIFY2(offer.find("through its device helper") != std::string::npos, offer.c_str());
  QVERIFY(!page.Wizard.Recovery.Grant);
  // The text ends at the bracket because the reason inside it can vary.
  QVERIFY(page.LogText().find("The drives are listed through udev: udisks2 does not answer (") !=
          std::string::npos);
}

void CUdisksDrivesTest::ADescriptorOpenForWritingIsRefused() {
  SLoop drive(Dir.filePath("writable.img"), "WRITABLE");
  QVERIFY(!drive.Device.isEmpty());
  // Sent here as well, so that this test also works when run by itself; if udisksd is already
  // gone, the wait ends at once.
  Stack.write("stop-udisks\n");
  QTRY_VERIFY_WITH_TIMEOUT(!HasOwner("org.freedesktop.UDisks2"), kWaitMs);
  QProcess fake;
  {
    SAsRoot root;  // it opens the device for writing, as only root may
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start("/usr/bin/python3", {ORNAVEL_SOURCE_DIR "/tests/gui/fake-udisks.py", drive.Device});
    // The child takes its user from the moment it starts, so it stays root after this scope ends;
    // waiting here makes sure that it has started before root is given up.
    QVERIFY(fake.waitForStarted());
  }
  // Ended through its input, because the test, as nobody, may not signal a process of root's.
  const auto stop = qScopeGuard([&] {
    fake.closeWriteChannel();
    fake.waitForFinished();
  });
  while (!fake.canReadLine())
    QVERIFY2(fake.waitForReadyRead(), "the stand-in udisksd needs python3-dbus and python3-gi");
  QCOMPARE(fake.readLine().trimmed(), QByteArray("ready"));
  SPage page;
  const QString name = "SanDisk Ultra (SD card reader) — 8.4 MB";
  QTRY_VERIFY_WITH_TIMEOUT(RowShowing(page.List(), name), kWaitMs);
  QCOMPARE(RowShowing(page.List(), name)->text(4), QString("USB"));
  page.List()->setCurrentItem(RowShowing(page.List(), name));
  page.CloseTheNextPage();
  page.Page->Next();
  QVERIFY(!page.TypesShown);
  // The line may already be buffered; waiting for new output without looking first could then run
  // out of time.
  QVERIFY(fake.canReadLine() || fake.waitForReadyRead());
  // The page asked for reading only, so the writable descriptor it gets is not what it requested.
  QCOMPARE(fake.readLine().trimmed(), QByteArray("open r"));
  QCOMPARE(page.Prompter.Shown.size(), size_t{1});
  const std::string& text = page.Prompter.Shown.front().Text;
  QVERIFY2(text.find("open for writing") != std::string::npos, text.c_str());
  QVERIFY(!page.Wizard.Recovery.Grant);
  QVERIFY(!page.Wizard.Recovery.Source);
}

QTEST_MAIN(CUdisksDrivesTest)
#include "UdisksDrivesTest.moc"
