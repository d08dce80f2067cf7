// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pages and dialogs the accessibility tests walk, each made as the wizard makes it and in a
// state where its controls are there: a results tree read as from a session with an item
// checked, a drive page listing a loop device (as root), a disk image page whose copy waits on
// its first read until the page is finished.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include "GuiTestSupport.h"
#include "gui/DestinationPage.h"
#include "gui/DiskImagePage.h"
#include "gui/DrivePage.h"
#include "gui/FileTypePage.h"
#include "gui/FindDialog.h"
#include "gui/FoundTreeModel.h"
#include "gui/HelpWindow.h"
#include "gui/InputNameDialog.h"
#include "gui/MainPage.h"
#include "gui/PreviewWindow.h"
#include "gui/ResultsPage.h"
#include "gui/SavePage.h"
#include "gui/ScanPage.h"
#include "gui/Wizard.h"
#include "scan/FileTypeTable.h"
#include "tests/FaultySource.h"

namespace ornavel::test {

// A sparse file of that many bytes.
inline void MakeSparseFile(const QString& path, int64_t bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.seekp(bytes - 1);
  out.put('\0');
}

// An image file attached as a loop device, detached when the test ends.
struct SLoopDevice {
  QString Device;
  explicit SLoopDevice(const QString& image) {
    MakeSparseFile(image, 1 << 20);
    QProcess losetup;
    losetup.start("losetup", {"--find", "--show", image});
    if (losetup.waitForFinished() && losetup.exitCode() == 0)
      Device = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
  }
  ~SLoopDevice() {
    if (!Device.isEmpty()) QProcess::execute("losetup", {"-d", Device});
  }
};

// A source whose reads wait until Release: the disk image page's copy runs, and stays running,
// while the page is looked at.
struct SHeldSource {
  CFaultySource Source;
  std::mutex Mutex;
  std::condition_variable Released;
  bool Open = false;
  SHeldSource() {
    Source.Open(ORNAVEL_SOURCE_DIR "/samples/sample.img", ESourceKind::ImageFile);
    Source.OnRead = [this](uint64_t) {
      std::unique_lock lock(Mutex);
      Released.wait(lock, [this] { return Open; });
    };
  }
  void Release() {
    {
      std::lock_guard lock(Mutex);
      Open = true;
    }
    Released.notify_all();
  }
  ~SHeldSource() {
    Release();
    Source.Close();
  }
};

struct SPageFixture {
  QTemporaryDir Dir;
  CActivityLog Log;
  CScriptedPrompter Prompter;
  CWizard Wizard{Log, Prompter};
  std::unique_ptr<SLoopDevice> Loop;
  SHeldSource Held;
  SNameQuestion Question{"File Rename", "The file exists", "photo.jpg", 17};
  SPageFixture() { Log.SetPath(Dir.filePath("ornavel-log.txt").toStdString()); }
};

struct SPage {
  const char* Name;
  std::function<QWidget*(SPageFixture&)> Make;
  // The object name of the control that has the focus when the page shows.
  const char* FirstFocus;
  // Brings a shown page to its end before it goes (a page that runs a worker).
  std::function<void(SPageFixture&, QWidget*)> Finish;
};

// A scan of a sparse image: of a small one, over before the page goes; of a large one, still
// running while the page is looked at, until it is stopped.
inline QWidget* MakeScanPage(SPageFixture& f, int64_t bytes) {
  const QString image = f.Dir.filePath("card.img");
  MakeSparseFile(image, bytes);
  CRecovery& recovery = f.Wizard.Recovery;
  recovery.Mode = ERecoveryMode::Advanced;
  recovery.SourceName = image.toStdString();
  recovery.SourceKind = ESourceKind::ImageFile;
  recovery.Scanners = BuildScanners({"JPG, JPEG"}, f.Log);
  return new CScanPage(f.Wizard, nullptr, f.Prompter);
}

// The results of a session: a type folder of two photos, one of them checked.
inline QWidget* MakeResultsPage(SPageFixture& f) {
  auto* root = new CNode;
  root->SetName("Root");
  root->Flags = kNodeFolder;
  auto* jpg = new CNode;
  jpg->SetName("JPG");
  jpg->Flags = kNodeFolder;
  root->InsertChild(jpg);
  for (const char* name : {"file#1.JPG", "file#2.JPG"}) {
    auto* file = new CNode;
    file->SetName(name);
    file->Size = 1000;
    jpg->InsertChild(file);
  }
  f.Wizard.Recovery.Mode = ERecoveryMode::Advanced;
  f.Wizard.Recovery.Tree.Reset(root);
  auto* page = new CResultsPage(f.Wizard, true);
  page->FirstDisplay();
  page->Toggle(jpg->FirstChild);
  // The first photo chosen, as after a click: the preview pane's controls are then as they stay.
  QTreeView* list = page->ItemList();
  list->setCurrentIndex(list->model()->index(0, 0, list->rootIndex()));
  return page;
}

// Recover Advanced's drive list with the loop device chosen.
inline QWidget* MakeDrivePage(SPageFixture& f) {
  f.Loop = std::make_unique<SLoopDevice>(f.Dir.filePath("drive.img"));
  if (f.Loop->Device.isEmpty()) {
    QTest::qFail("losetup (as root) is needed for a drive to choose", __FILE__, __LINE__);
    return nullptr;
  }
  auto* page = new CDrivePage(f.Wizard, ERecoveryMode::Advanced);
  page->Refresh();
  const auto rows = page->List()->findItems(f.Loop->Device, Qt::MatchEndsWith, 0);
  if (rows.size() == 1) page->List()->setCurrentItem(rows.front());
  return page;
}

inline QWidget* MakeDiskImagePage(SPageFixture& f) {
  return new CDiskImagePage(f.Held.Source, "/dev/sdz", 4096, 512, f.Dir.filePath("copy.img"),
                            f.Prompter);
}

// The copy goes on to its end once the source reads.
inline void FinishDiskImage(SPageFixture& f, QWidget* page) {
  f.Held.Release();
  if (page->isVisible()) QTRY_VERIFY_WITH_TIMEOUT(!page->isVisible(), 30000);
}

inline void FinishScan(SPageFixture&, QWidget* page) {
  auto* scan = static_cast<CScanPage*>(page);
  if (!scan->isVisible()) scan->show();
  QTRY_VERIFY_WITH_TIMEOUT(!scan->isVisible(), 10000);  // the scan ends before the page goes
  scan->Run().Wait();
}

inline void StopScan(SPageFixture& f, QWidget* page) {
  auto* scan = static_cast<CScanPage*>(page);
  f.Prompter.Answers = {EAnswer::Yes};
  scan->Stop();
  QTRY_VERIFY_WITH_TIMEOUT(!scan->isVisible(), 10000);
  scan->Run().Wait();
}

// A second of silence as 8 kHz 8-bit mono WAV, for the media preview to play.
inline QString MakeSound(const QString& path) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + 8000);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
  out << "data";
  u32(8000);
  out << std::string(8000, '\x80');
  return path;
}

inline QImage MakePicture() {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  return picture;
}

// Every page and dialog of the wizard. Where `running`, pages that run a worker once shown are
// made to end by themselves (a scan of a small image, a save with nothing to save); else the
// scan runs until it is stopped and the save page is left out.
inline std::vector<SPage> WizardPages(bool running) {
  std::vector<SPage> pages = {
      {"main page", [](SPageFixture& f) { return new CMainPage(f.Wizard); }, "recoverDeleted", {}},
      {"file type page",
       [](SPageFixture& f) { return new CFileTypePage(f.Wizard); },
       "typeTree",
       {}},
      {"drive page", MakeDrivePage, "driveList", {}},
      {"results page", MakeResultsPage, "folderTree", {}},
      {"disk image page", MakeDiskImagePage, "pauseButton", FinishDiskImage},
      {"destination page",
       [](SPageFixture& f) { return new CDummyDlg(f.Wizard); },
       "destinationPath",
       {}},
      {"find dialog", [](SPageFixture&) { return new CFindDialog; }, "findPattern", {}},
      {"rename dialog",
       [](SPageFixture& f) { return new CInputNameDialog(f.Question, f.Prompter); },
       "newName",
       {}},
      {"help window",
       [](SPageFixture&) {
         auto* help = new CHelpWindow;
         help->ShowTopic("overview");
         return help;
       },
       "helpBrowser",
       {}},
      {"image preview",
       [](SPageFixture&) {
         return new CPreviewWindow("photo.jpg", MakePicture(), "64 x 48", nullptr);
       },
       "previewPicture",
       {}},
      {"media preview",
       [](SPageFixture& f) {
         return OpenMediaPreview(MakeSound(f.Dir.filePath("tone.wav")), "tone.wav", nullptr);
       },
       "playButton",
       {}},
  };
  if (running) {
    pages.push_back({"scan page", [](SPageFixture& f) { return MakeScanPage(f, 1 << 20); },
                     "pauseButton", FinishScan});
    pages.push_back(
        {"save page", [](SPageFixture& f) { return new CSaveMainDlg(f.Wizard); }, "", {}});
  } else {
    pages.push_back({"scan page", [](SPageFixture& f) { return MakeScanPage(f, int64_t(8) << 30); },
                     "pauseButton", StopScan});
  }
  return pages;
}

}  // namespace ornavel::test
