// SPDX-License-Identifier: GPL-3.0-or-later
// Offscreen: the disk image page's states (done, stopped with the file removed, a question
// answered No, a full destination, a source that vanishes, unreadable sectors counted), what
// comes before it (the copy refused onto its own drive, the free-space question), and the
// results list's completeness column.

#include <sys/mount.h>

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

#include "GuiTestSupport.h"
#include "gui/DiskImagePage.h"
#include "gui/FoundTreeModel.h"
#include "gui/ResultsPage.h"
#include "gui/Wizard.h"
#include "platform/SystemError.h"
#include "tests/FaultySource.h"

using namespace ornavel;
using namespace ornavel::test;

namespace {

// The sample holds 4096 sectors of 512 bytes, 2 MiB in all, which is why a 1 MiB tmpfs is too
// small for its copy.
const QString kSample = ORNAVEL_SOURCE_DIR "/samples/sample.img";
constexpr uint64_t kSampleSectors = 4096;

// The sample image with the sector count and the sector size written into sector 0.
QByteArray ExpectedImage() {
  QFile file(kSample);
  file.open(QIODevice::ReadOnly);
  QByteArray bytes = file.readAll();
  // The count is written least significant byte first: 4096 is 0x1000, so byte 433 becomes 0x10
  // and the other seven become 0.
  for (int i = 0; i < 8; ++i)
    bytes[432 + i] = static_cast<char>((kSampleSectors >> (8 * i)) & 0xFF);
  // The sector size follows the same byte order: 0x00, 0x02 reads as 0x0200, which is 512.
  bytes[444] = 0x00;
  bytes[445] = 0x02;
  return bytes;
}

// A small tmpfs, unmounted when the test ends.
struct STmpfs {
  // The destructor body runs before Dir is destroyed, so the file system is unmounted before the
  // directory under it is removed.
  QTemporaryDir Dir;
  bool Mounted = false;
  explicit STmpfs(const char* size) {
    Mounted = mount("tmpfs", Dir.path().toLocal8Bit().constData(), "tmpfs", 0,
                    (std::string("size=") + size).c_str()) == 0;
  }
  ~STmpfs() {
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
    if (Mounted) umount2(Dir.path().toLocal8Bit().constData(), MNT_DETACH);
  }
};

// The whole text must be equal; a box that merely contains it does not count.
bool Saw(const CScriptedPrompter& prompter, const std::string& text) {
  for (const auto& box : prompter.Shown)
    if (box.Text == text) return true;
  return false;
}

constexpr const char* kSuccess = "Disk image created successfully.";
constexpr const char* kStopQuestion = "Do you want to stop the current process?";
constexpr const char* kAborted = "Disk image creation process is aborted.";

}  // namespace

class CImagePageTest : public QObject {
  Q_OBJECT
 private slots:
  void ImagePageStates();
  void CopyIsRefusedOntoItsOwnDriveAndAsksForSpace();
  void ResultsListShowsEachItemsCompleteness();
};

// Each case gets its own directory, source, prompter and page. The modal copy runs to its end,
// then the result, the boxes, the files and the labels are checked against the case's row. Checks
// carry the case's name, as a failure would not otherwise tell which row it came from.
void CImagePageTest::ImagePageStates() {
  struct SCase {
    const char* Name;
    std::function<void(CFaultySource&)> Fault;
    // Used up in the order the questions come: first whether to stop, then whether to keep the
    // partial image.
    std::deque<EAnswer> Answers;
    bool StopEarly;        // Stop is pressed while the copy runs
    bool FullDestination;  // the image goes onto a 1 MiB tmpfs
    CCreateDiskImage::EResult Result;
    // Which file this means depends on Result: the image itself when completed, the ".partial"
    // file otherwise. The ".map" file is expected along with either.
    bool FileKept;
    uint64_t BadSectors;
  };
  // With 40 ms spent in each read, only a few reads can be over when Stop is pressed at 150 ms, so
  // the copy is still under way.
  const auto slow = [](CFaultySource& source) {
    source.OnRead = [](uint64_t) { QThread::msleep(40); };
  };
  const SCase cases[] = {
      {"done", nullptr, {}, false, false, CCreateDiskImage::EResult::Completed, true, 0},
      {"unreadable sectors are counted and the copy goes on",
       [](CFaultySource& source) {
         // Pairs of a sector and the error its read gives. The message checked below names these
         // two sectors, so both places must change together.
         source.BadSectors = {{7, EIO}, {300, ENODATA}};
       },
       {},
       false,
       false,
       CCreateDiskImage::EResult::Completed,
       true,
       2},
      {"stop answered No goes on",
       slow,
       {EAnswer::No},
       true,
       false,
       CCreateDiskImage::EResult::Completed,
       true,
       0},
      {"stop answered Yes, keep answered No removes the copy",
       slow,
       {EAnswer::Yes, EAnswer::No},
       true,
       false,
       CCreateDiskImage::EResult::Aborted,
       false,
       0},
      {"stop answered Yes, keep answered Yes keeps the partial image",
       slow,
       {EAnswer::Yes, EAnswer::Yes},
       true,
       false,
       CCreateDiskImage::EResult::Aborted,
       true,
       0},
      {"a source that vanishes fails",
       [](CFaultySource& source) { source.VanishAt = 2000; },
       {},
       false,
       false,
       CCreateDiskImage::EResult::Failed,
       true,
       0},
      {"a destination too small fails",
       nullptr,
       {},
       false,
       true,
       CCreateDiskImage::EResult::Failed,
       true,
       0},
  };
  for (const SCase& c : cases) {
    QTemporaryDir dir;
    // Declared before the source and the page, so the tmpfs stays mounted until both are
    // destroyed.
    std::unique_ptr<STmpfs> small;
    QString imagePath = dir.filePath("copy.img");
    if (c.FullDestination) {
      small = std::make_unique<STmpfs>("1m");
      QVERIFY2(small->Mounted, "mounting a tmpfs (as root) is needed for the full destination");
      imagePath = small->Dir.filePath("copy.img");
    }
    CFaultySource source;
    QVERIFY(source.Open(kSample.toStdString(), ESourceKind::ImageFile));
    // Faults are set once the source is open, so they act on the copy's reads and not on opening
    // the file.
    if (c.Fault) c.Fault(source);
    CScriptedPrompter prompter;
    prompter.Answers = c.Answers;
    CDiskImagePage page(source, kSample, kSampleSectors, 512, imagePath, prompter);
    // RunModal blocks until the page closes, so whatever must happen during the copy is queued
    // before it. The page is the context object: a timer that is still pending when the page is
    // destroyed never fires.
    if (c.StopEarly) QTimer::singleShot(150, &page, [&page] { page.Stop(); });
    // Of the cases that press Stop, only the one answered No is still copying at 400 ms, so only
    // it gives a picture of a copy in progress.
    if (c.StopEarly && c.Result == CCreateDiskImage::EResult::Completed)
      QTimer::singleShot(400, &page, [&page] { SaveScreenshot(&page, "disk-image-rescue"); });
    QTimer::singleShot(30000, &page, [&page] { page.done(0); });  // a hang fails below
    page.RunModal();
    const CCreateDiskImage::EResult result = page.Result();
    QVERIFY2(result == c.Result, c.Name);
    // Success is said only of a whole copy; unreadable sectors are counted and named instead.
    const bool completed = c.Result == CCreateDiskImage::EResult::Completed;
    // Both directions are checked: the message must appear after a whole copy and must be absent
    // in the other cases.
    QVERIFY2(Saw(prompter, kSuccess) == (completed && c.BadSectors == 0), c.Name);
    // The text is fixed for two bad sectors, 7 and 300. A completed case with another count would
    // pass here without its message being checked.
    QVERIFY2(Saw(prompter,
                 "Disk image created, but 2 sectors could not be read and are zeros in "
                 "the image: 7, 300.") == (completed && c.BadSectors == 2),
             c.Name);
    QVERIFY2(Saw(prompter, kStopQuestion) == c.StopEarly, c.Name);
    QVERIFY2(Saw(prompter, kAborted) == (c.Result == CCreateDiskImage::EResult::Aborted), c.Name);
    // A failed or stopped copy keeps what it read beside, never under the image's own name,
    // with the map that continues it.
    const bool failed = c.Result != CCreateDiskImage::EResult::Completed;
    // When keeping is answered No, FileKept is false, so the ".partial" and ".map" files must both
    // be gone; a failed copy must leave both.
    QVERIFY2(QFile::exists(failed ? imagePath + ".partial" : imagePath) == c.FileKept, c.Name);
    QVERIFY2(QFile::exists(imagePath + ".map") == c.FileKept, c.Name);
    QVERIFY2(!(failed && QFile::exists(imagePath)), c.Name);
    // Only a stopped copy asks this. A failed one keeps its partial image without a question.
    QVERIFY2(Saw(prompter, "Keep the partial image to resume later?") ==
                 (c.Result == CCreateDiskImage::EResult::Aborted),
             c.Name);
    QVERIFY2(!page.findChild<QLabel*>("rescueValue")->text().isEmpty(), c.Name);
    QVERIFY2(page.Copy().BadSectors() == c.BadSectors, c.Name);
    QCOMPARE(page.findChild<QLabel*>("badSectorsValue")->text(), QString::number(c.BadSectors));
    if (c.Result == CCreateDiskImage::EResult::Completed) {
      QByteArray expected = ExpectedImage();
      // Sectors that could not be read are zeros in the copy: sector 7 covers bytes 3584 to 4095,
      // sector 300 starts at byte 153600. Sector 0 is not among them, so the values ExpectedImage
      // wrote there stay.
      for (const auto& [sector, error] : source.BadSectors)
        expected.replace(static_cast<int>(sector * 512), 512, QByteArray(512, '\0'));
      QVERIFY2(ReadFile(imagePath) == expected.toStdString(), c.Name);
      QCOMPARE(page.findChild<QLabel*>("percentValue")->text(), QString("100 %"));
    }
    if (c.Result == CCreateDiskImage::EResult::Failed) {
      // The reason is shown as an error.
      QVERIFY2(!prompter.Shown.empty() && prompter.Shown.front().Caption == "Error", c.Name);
    }
    source.Close();
  }
}

// Four attempts, each turned down with a single box. They share one prompter, so Shown is cleared
// before each later attempt to keep the count of one meaningful.
void CImagePageTest::CopyIsRefusedOntoItsOwnDriveAndAsksForSpace() {
  QTemporaryDir dir;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);

  // The image would replace the source itself: refused before anything is written.
  QVERIFY(QFile::copy(kSample, dir.filePath("source.img")));
  // Source and destination are the same temporary copy, so the shared sample is not at stake if
  // the refusal fails.
  const std::string source = dir.filePath("source.img").toStdString();
  QVERIFY(!CreateDiskImage(wizard, source, dir.filePath("source.img"), nullptr));
  QCOMPARE(prompter.Shown.size(), size_t(1));
  QVERIFY(prompter.Shown[0].Text.find("is the source being read") != std::string::npos);
  // Opening the image for writing could have truncated it; the full 2097152 bytes show that it was
  // not.
  QCOMPARE(QFileInfo(dir.filePath("source.img")).size(), qint64(kSampleSectors * 512));

  // Nor the file behind a loop device being copied.
  {
    QProcess losetup;
    losetup.start("losetup", {"-r", "-f", "--show", dir.filePath("source.img")});
    QVERIFY2(losetup.waitForFinished() && losetup.exitCode() == 0,
             "attaching a loop device (losetup, as root) is needed");
    const QString loop = QString::fromUtf8(losetup.readAllStandardOutput()).trimmed();
    prompter.Shown.clear();
    // The outcome is stored rather than checked on the spot: a failing QVERIFY returns from the
    // test at once, which would leave the loop device attached.
    const bool refused =
        !CreateDiskImage(wizard, loop.toStdString(), dir.filePath("source.img"), nullptr);
    QProcess::execute("losetup", {"-d", loop});
    QVERIFY(refused);
    QCOMPARE(prompter.Shown.size(), size_t(1));
    QVERIFY(prompter.Shown[0].Text.find("is the source being read") != std::string::npos);
    QCOMPARE(QFileInfo(dir.filePath("source.img")).size(), qint64(kSampleSectors * 512));
  }

  // Too little room: the question; No leaves no file.
  STmpfs small("1m");
  QVERIFY2(small.Mounted, "mounting a tmpfs (as root) is needed for the free-space question");
  prompter.Shown.clear();
  prompter.Answers = {EAnswer::No};
  QVERIFY(!CreateDiskImage(wizard, source, small.Dir.filePath("copy.img"), nullptr));
  QCOMPARE(prompter.Shown.size(), size_t(1));
  // The 2 MiB image does not fit in 1 MiB. This shortage is a question the user may override,
  // unlike the refusals above, so its caption is Information and not Error.
  QCOMPARE(prompter.Shown[0].Text,
           std::string("Destination disk does not have enough space to save disk image.\nDo you "
                       "still want to proceed?"));
  QCOMPARE(prompter.Shown[0].Caption, std::string("Information"));
  QVERIFY(!QFile::exists(small.Dir.filePath("copy.img")));

  // A source that is not a drive or an image file.
  prompter.Shown.clear();
  QVERIFY(!CreateDiskImage(wizard, "/dev/null", dir.filePath("copy.img"), nullptr));
  QCOMPARE(prompter.Shown.size(), size_t(1));
  QCOMPARE(prompter.Shown[0].Caption, std::string("Error"));
  QVERIFY(!QFile::exists(dir.filePath("copy.img")));
}

// Builds a small tree by hand, shows its JPG folder in the results page and reads the marks back
// through the list's model, as the view itself would.
void CImagePageTest::ResultsListShowsEachItemsCompleteness() {
  QTemporaryDir dir;
  CActivityLog log;
  log.SetPath(dir.filePath("ornavel-log.txt").toStdString());
  CScriptedPrompter prompter;
  CWizard wizard(log, prompter);
  auto* root = new CNode;
  root->SetName("Root");
  root->Flags = kNodeFolder;
  // Returns the new node so that it can serve as a parent in turn, as the JPG folder does.
  auto add = [](CNode* parent, const char* name, bool folder, EItemEnd end) {
    auto* node = new CNode;
    node->SetName(name);
    node->Flags = folder ? kNodeFolder : 0;
    node->Size = folder ? 0 : 1000;
    node->End = end;
    parent->InsertChild(node);
    return node;
  };
  CNode* jpg = add(root, "JPG", true, EItemEnd::Unknown);
  add(jpg, "file#1.JPG", false, EItemEnd::Complete);
  add(jpg, "file#2.JPG", false, EItemEnd::Cut);
  add(jpg, "file#3.JPG", false, EItemEnd::Estimated);
  add(jpg, "file#4.JPG", false, EItemEnd::Unknown);  // a file-system item: no mark
  add(jpg, "thumbs", true, EItemEnd::Unknown);
  wizard.Recovery.Mode = ERecoveryMode::Advanced;
  // The tree is handed over before the page is built on the same wizard.
  wizard.Recovery.Tree.Reset(root);
  CResultsPage page(wizard, true);
  QCoreApplication::processEvents();  // the first display
  // The list's root becomes this folder, so its rows are the five nodes just added; FindRow and
  // the sort check both start from that root.
  page.ShowFolder(jpg);
  QTreeView* list = page.ItemList();
  QAbstractItemModel* rows = list->model();
  QCOMPARE(rows->headerData(CFoundTreeModel::kCompleteness, Qt::Horizontal).toString(),
           QString("Completeness"));
  const std::pair<const char*, const char*> expected[] = {
      {"file#1.JPG", "complete"}, {"file#2.JPG", "cut"}, {"file#3.JPG", "estimated"},
      {"file#4.JPG", ""},         {"thumbs", ""},
  };
  for (const auto& [name, end] : expected) {
    const QModelIndex row = FindRow(list, name);
    QVERIFY2(row.isValid(), name);
    // FindRow gives the index in the first column, so the mark is read from the same row, one
    // column chosen by number. File-system items and folders show an empty text.
    QCOMPARE(row.siblingAtColumn(CFoundTreeModel::kCompleteness).data().toString(), QString(end));
  }
  // The column sorts by the mark.
  list->sortByColumn(CFoundTreeModel::kCompleteness, Qt::DescendingOrder);
  // In text order the marks run empty, "complete", "cut", "estimated", so descending order puts
  // file#3.JPG on top.
  QCOMPARE(rows->index(0, CFoundTreeModel::kCompleteness, list->rootIndex()).data().toString(),
           QString("estimated"));
}

// Supplies main() with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared.
QTEST_MAIN(CImagePageTest)
#include "ImagePageTest.moc"
