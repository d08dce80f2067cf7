// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SleepLock.h"

#include <fcntl.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace ornavel {

namespace {
// A bus that answers nothing must not hold the start of a run for long.
constexpr int kCallTimeoutMs = 5000;
}  // namespace

int HoldSleepLock(const std::string& why, std::string& problem) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    problem = "no system bus (" + bus.lastError().message().toStdString() + ")";
    return -1;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.login1.Manager", "Inhibit");
  call << QString("sleep:idle") << QString("Ornavel") << QString::fromStdString(why)
       << QString("block");
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    problem = reply.errorMessage().isEmpty() ? reply.errorName().toStdString()
                                             : reply.errorMessage().toStdString();
    return -1;
  }
  const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
  // The reply's descriptor closes with it: the run keeps a copy of its own.
  const int lock = fd.isValid() ? fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
  if (lock < 0) problem = "logind's reply holds no lock";
  return lock;
}

}  // namespace ornavel
