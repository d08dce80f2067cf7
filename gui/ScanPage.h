// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scan page: progress, time remaining, files found, the animation, Pause / Resume and Stop,
// while the scan's worker runs; it closes about a second after the worker ends.

#include <memory>

#include "app/ScanRun.h"
#include "gui/QtBridge.h"
#include "gui/Skin.h"
#include "gui/Wizard.h"
#include "pages/FoundTypes.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace ornavel {

class CScanAnimation;

class CScanPage : public CSkinPage {
  Q_OBJECT
 public:
  // volume: the reader's scan for Recover Deleted and Formatted; none for Recover Advanced.
  // The run's boxes go to prompter (the wizard's, unless a test drives them).
  CScanPage(CWizard& wizard, IVolumeScan* volume, IPrompter& prompter, QWidget* parent = nullptr);
  ~CScanPage() override;

  CScanRun& Run() { return *Run_; }
  void Pause();
  void Resume();
  void Stop();
  // Whether the scan was stopped by the user rather than ending by itself.
  bool Stopped() const { return StoppedByUser; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void OnMessage(const CWorkerMessage& message);
  void Poll();
  void Tick();

  CWizard& Wizard;
  CPageSink Sink;
  std::unique_ptr<CScanRun> Run_;
  bool Started = false;
  bool Closing = false;
  bool StoppedByUser = false;
  QProgressBar* Bar;
  QLabel* PercentValue;
  QLabel* RemainingValue;
  QLabel* CountValue;
  QLabel* TypeCountsValue;
  CFoundTypeCounts TypeCounts;
  size_t Counted = 0;  // of the run's found items
  QPushButton* PauseButton;
  QPushButton* ResumeButton;
  QPushButton* StopButton;
  CScanAnimation* Animation;
  QTimer* Clock;
  QTimer* Watch;
};

}  // namespace ornavel
