// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CoreTexts.h"

#include <QCoreApplication>
#include <QHash>

namespace ornavel {
namespace {

// Each as the core spells it (app/, pages/, save/, log/); lupdate collects them from here.
constexpr const char* kCoreTexts[] = {
    // Message box captions.
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Error"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Information"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Warning"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Confirmation"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Another Drive"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Free space"),
    // The drive list's group rows and a drive without a serial number (pages/DriveList.h,
    // platform/DriveEnumeration.h).
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Physical Drives"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Logical Drives"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "unknown"),
    // Runs (app/WorkerRun.cpp, app/DiskImage.cpp, app/ScanRun.cpp, app/SaveRun.cpp).
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Do you want to stop the current process?"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Disk image created successfully."),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Keep the partial image to resume later?"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Disk image creation process is aborted."),
    QT_TRANSLATE_NOOP("ornavel::CoreText",
                      "Destination disk does not have enough space to save disk image.\nDo you "
                      "still want to proceed?"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Drive disconnected, please reconnect the drive."),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Saving process Aborted."),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Memory Exception"),
    // Sessions (app/Recovery.cpp).
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Invalid save scan file"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Failed to Open Recovery Session(.srs)"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "This is an invalid Open Recovery Session(.srs) file"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Invalid Saved Recovery Session(.srs) File"),
    // The destination page's field and checks (pages/Destination.h).
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Enter the destination location to save data..."),
    QT_TRANSLATE_NOOP("ornavel::CoreText",
                      "Selected destination drive does not have enough free disk space"),
    QT_TRANSLATE_NOOP("ornavel::CoreText",
                      "You cannot save data to the same drive from where you are recovering.\n\n"
                      "Please select another destination location to save data"),
    QT_TRANSLATE_NOOP("ornavel::CoreText",
                      "Selected saving path is too long to proceed.\nPlease select another "
                      "location to continue saving."),
    // The rename dialog (save/NameConflicts.h).
    QT_TRANSLATE_NOOP("ornavel::CoreText", "File Rename"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "Existing Name :"),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "New Name :"),
    QT_TRANSLATE_NOOP("ornavel::CoreText",
                      "A file/ folder cannot contain following special characters:\n\\/ : * ? \" "
                      "< > | "),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "name too long to save, please enter new name."),
    QT_TRANSLATE_NOOP("ornavel::CoreText", "name already exists, please enter new name."),
    // The activity log (log/ActivityLog.cpp).
    QT_TRANSLATE_NOOP("ornavel::CoreText", "The Maximum log file size reached. Hence, truncated"),
};

}  // namespace

// The span covers a constant array with static storage, so it and the pointers in it stay valid
// for the whole run. CoreText builds its lookup from the same array, so an entry added there is
// found at run time without a second list to keep in step.
std::span<const char* const> CoreTexts() {
  return kCoreTexts;
}

// Looks the text up byte for byte and, on a match, asks Qt for its translation in the context the
// table's entries are marked with. The whole text has to match: "Error" is found, while "error" or
// "Error 5" is not and comes back unchanged. An empty view matches no entry and gives an empty
// string.
QString CoreText(std::string_view text) {
  // Built on the first call and kept; C++ runs this initialisation once even when threads reach it
  // together. It holds the English sources, not translations, so a translator installed later
  // takes effect from the next call.
  static const QHash<QByteArray, const char*> known = [] {
    QHash<QByteArray, const char*> texts;
    // The key is a copy of the bytes, the value is the table's own pointer, which outlives the
    // hash. A text listed twice does no harm, as the second insert replaces an equal entry.
    for (const char* source : CoreTexts())
      texts.insert(source, source);
    return texts;
  }();
  // The view need not end in a zero byte, so its length is passed along.
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  // translate needs a zero-terminated source, which the stored literal is. Without a matching
  // translation it returns that English source.
  if (const auto found = known.constFind(bytes); found != known.constEnd())
    return QCoreApplication::translate("ornavel::CoreText", found.value());
  return QString::fromUtf8(bytes);
}

}  // namespace ornavel
