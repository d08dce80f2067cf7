// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save page: the save's worker runs while the page shows its progress, the files saved and
// the time remaining, with Pause / Resume and Stop; at the end it says how the save went (how many
// files went where, each item not saved whole in Details, a failure named as one), offers to open
// the folder, and closes with Finish.

#include <memory>

#include "app/SaveRun.h"
#include "gui/QtBridge.h"
#include "gui/Skin.h"
#include "gui/Wizard.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

namespace ornavel {

class CSaveAnimation;

class CSaveMainDlg : public CSkinPage {
  Q_OBJECT
 public:
  CSaveMainDlg(CWizard& wizard, QWidget* parent = nullptr);
  ~CSaveMainDlg() override;  // waits for a worker still finishing its last item after a stop

  CSaveRun& Run() { return *Run_; }
  void Pause();
  void Resume();
  void Stop();

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;  // the close box and Escape: the save ends only by itself or Stop

 private:
  void OnMessage(const CWorkerMessage& message);
  void Tick();
  void Show();
  // Once the save has reported its end: says how it went and lets the page close.
  void FinishIfEnded();
  void OpenFolder();

  CWizard& Wizard;
  CPageSink Sink;
  std::unique_ptr<CSaveRun> Run_;
  bool Started = false;
  bool Closing = false;
  QProgressBar* Bar;
  QLabel* PercentValue;
  QLabel* RemainingValue;
  QLabel* CountValue;
  QPushButton* Finish;
  QLabel* OutcomeText;
  QPushButton* DetailsButton;
  QPlainTextEdit* Details;
  QPushButton* OpenFolderButton;
  QPushButton* PauseButton;
  QPushButton* ResumeButton;
  QPushButton* StopButton;
  CSaveAnimation* Animation;
  QTimer* Clock;
};

// Runs the destination page, and from it the save; BackToResults is set when a save ran.
void RunSavePage(CWizard& wizard, QWidget* parent);

}  // namespace ornavel
