// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SleepLock.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <cstring>

namespace ornavel {

// Makes one blocking Inhibit call on its own system bus connection and gives the caller a
// duplicate of the descriptor in the reply. After the connection opens, every step reports through
// `err` as a negative errno, so a failure skips the later steps and still reaches the cleanup.
int HoldSleepLock(const std::string& why, std::string& problem) {
  sd_bus* bus = nullptr;
  if (const int err = sd_bus_open_system(&bus); err < 0) {
    problem = std::string("no system bus (") + std::strerror(-err) + ")";
    return -1;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int lock = -1;
  int err = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                               "sleep:idle", "Ornavel", why.c_str(), "block");
  int fd = -1;
  if (err >= 0) err = sd_bus_message_read(reply, "h", &fd);
  // The reply's descriptor closes with it: the run keeps a copy of its own.
  if (err >= 0 && (lock = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) err = -errno;
  // A failed read or copy leaves `error` unset; the errno text is used then.
  if (err < 0)
    problem = sd_bus_error_is_set(&error) && error.message ? error.message : std::strerror(-err);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return lock;
}

}  // namespace ornavel
