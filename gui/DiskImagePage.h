// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The disk image page: a drive rescued into an image file, with the copy's progress, time
// remaining and unreadable sectors so far, what a rescuer reads (rescued, bad areas, non-tried,
// rates, pass) and a strip of the map's areas, Pause / Resume and Stop. And what comes
// before it on the drive page: the file dialog, the checks of the destination, the free space.

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "app/DiskImage.h"
#include "gui/QtBridge.h"
#include "gui/Skin.h"
#include "gui/Wizard.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace ornavel {

class CCopyAnimation;
class CRescueStrip;

class CDiskImagePage : public CSkinPage {
  Q_OBJECT
 public:
  // Copies totalSectors of sectorSize bytes of source (opened by the caller, who closes it after
  // the page) into imagePath; sourceName is what the page shows as the source. The copy's boxes
  // go to prompter (the wizard's, unless a test drives them).
  CDiskImagePage(const CStorageMedia& source, const QString& sourceName, uint64_t totalSectors,
                 uint32_t sectorSize, const QString& imagePath, IPrompter& prompter,
                 QWidget* parent = nullptr);
  ~CDiskImagePage() override;

  CCreateDiskImage& Copy() { return *Copy_; }
  // Completed, Aborted (the partial image and its map kept unless the user said not to) or Failed
  // (both kept, to be continued).
  CCreateDiskImage::EResult Result() const;
  void Pause();
  void Resume();
  void Stop();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Poll();
  void Tick();

  CPageSink Sink;
  std::unique_ptr<CCreateDiskImage> Copy_;
  bool Started = false;
  bool StartFailed = false;
  QProgressBar* Bar;
  QLabel* PercentValue;
  QLabel* RemainingValue;
  QLabel* BadValue;
  QLabel* RescueValue;
  CRescueStrip* Strip;
  QPushButton* PauseButton;
  QPushButton* ResumeButton;
  QPushButton* StopButton;
  CCopyAnimation* Animation;
  QTimer* Clock;
  QTimer* Watch;
};

// "<home>/Ornavel Image File, <weekday>, DD-MM-YYYY, HH.MM.SS.img", the file first offered.
QString DefaultImagePath();

// Create Disk Image for the drive source (a device, or an image file): refuses a destination on
// that drive, asks when the destination's free space is short, and runs the disk image page.
// Nothing when the source cannot be opened (its reason is shown) or the user declines.
std::optional<CCreateDiskImage::EResult> CreateDiskImage(CWizard& wizard, const std::string& source,
                                                         const QString& imagePath, QWidget* parent);

}  // namespace ornavel
