#pragma once
// Saving the checked items: a folder is chosen, then the save runs with its progress, Pause and
// Stop, and ends with where the files went.

#include <memory>

#include "app/SaveRun.h"
#include "gui/QtBridge.h"
#include "gui/Skin.h"
#include "gui/Wizard.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace ornavel {

class CSavePage : public CSkinPage {
  Q_OBJECT
 public:
  CSavePage(CWizard& wizard, QWidget* parent = nullptr);
  ~CSavePage() override;
  CSaveRun& Run() { return *Run_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Poll();

  CWizard& Wizard;
  CPageSink Sink;
  std::unique_ptr<CSaveRun> Run_;
  bool Started = false;
  QProgressBar* Bar;
  QLabel* Status;
  QPushButton* PauseButton;
  QTimer* Clock;
  QTimer* Watch;
};

// Asks for the destination folder and saves the recovery's checked items there; sets
// BackToResults when the save ran.
void RunSavePage(CWizard& wizard, QWidget* parent);

}  // namespace ornavel
