#pragma once
// The three ways a worker talks to whatever front end drives it (a Qt page, the terminal, a test).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace ornavel {

// Receives a worker's progress messages synchronously: Send returns once the page has handled it.
class IMessageSink {
 public:
  virtual ~IMessageSink() = default;
  virtual void Send(uint32_t message, uint64_t wParam, uint64_t lParam) = 0;
};

enum class EIcon { None, Error, Information, Question };
enum class EButtons { Ok, YesNo, YesNoCancel };
enum class EAnswer { Ok, Yes, No, Cancel };

// The rename question asked when an output name exists or its path is too long.
struct SNameQuestion {
  std::string_view Caption;       // "File Rename"
  std::string_view Label;         // why a new name is needed
  std::string_view ExistingName;  // the name that could not be created
  uint32_t ErrorCode = 0;
};
enum class ENameChoice { Rename, Skip, SkipAll, RenameAll };
struct SNameAnswer {
  ENameChoice Choice = ENameChoice::Skip;
  std::string NewName;  // as typed, for Rename
};

// Shows a message box: a text with a caption, an icon and buttons; returns the button pressed.
class IPrompter {
 public:
  virtual ~IPrompter() = default;
  virtual EAnswer Show(std::string_view text, std::string_view caption, EIcon icon,
                       EButtons buttons) = 0;
  // The rename dialog; a front end without one skips the item.
  virtual SNameAnswer AskNewName(const SNameQuestion&) { return {}; }
};

}  // namespace ornavel
