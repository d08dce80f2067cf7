// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three ways a worker talks to whatever front end drives it (a Qt page, the terminal, a test).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace ornavel {

// What a worker tells its page.
struct SScanProgress {  // a volume reader's progress: units done of the total
  uint64_t Done = 0;
  uint64_t Total = 0;
  bool operator==(const SScanProgress&) const = default;
};
struct SScanFound {  // the items an exhaustive scan has found so far
  uint64_t Count = 0;
  bool operator==(const SScanFound&) const = default;
};
struct SScanListed {  // the first Count items an exhaustive scan found have their final marks
  uint64_t Count = 0;
  bool operator==(const SScanListed&) const = default;
};
struct SScanDone {  // a volume reader's scan has ended
  bool operator==(const SScanDone&) const = default;
};
struct SSaveProgress {  // bytes written so far by the current save
  uint64_t BytesSaved = 0;
  bool operator==(const SSaveProgress&) const = default;
};
struct SSaveCount {  // items saved so far
  uint64_t Items = 0;
  bool operator==(const SSaveCount&) const = default;
};
struct SSaveDone {
  bool Aborted = false;
  bool operator==(const SSaveDone&) const = default;
};
struct SImageDone {
  bool Failed = false;
  bool operator==(const SImageDone&) const = default;
};
using CWorkerMessage = std::variant<SScanProgress, SScanFound, SScanListed, SScanDone,
                                    SSaveProgress, SSaveCount, SSaveDone, SImageDone>;

// Receives a worker's progress messages synchronously: Send returns once the page has handled it.
class IMessageSink {
 public:
  virtual ~IMessageSink() = default;
  virtual void Send(const CWorkerMessage& message) = 0;
};

enum class EIcon { None, Error, Information, Question };
// YesNoDefaultNo: a question whose Yes may cost data; Enter and the close box answer No.
enum class EButtons { Ok, YesNo, YesNoCancel, YesNoDefaultNo };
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
  // Keeps the machine from sleeping while a long run works, for the reason given ("Scanning
  // /dev/sdb"): the lock's file descriptor, which the run closes at its end, or -1 with why in
  // `problem`. A front end that holds nothing leaves `problem` empty.
  virtual int KeepAwake(const std::string& /*why*/, std::string& /*problem*/) { return -1; }
};

}  // namespace ornavel
