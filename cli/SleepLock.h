// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's hold on sleep during a long run: a logind inhibitor lock through sd-bus
// (libsystemd, on every systemd system, no desktop libraries).

#include <string>

namespace ornavel {

// Asks logind (org.freedesktop.login1.Manager.Inhibit) to block sleep and idle for `why`; returns
// the lock's descriptor (close-on-exec; closing it releases the lock), or -1 with the bus's error
// in `problem` where there is no logind (a container, a rescue system without systemd).
int HoldSleepLock(const std::string& why, std::string& problem);

}  // namespace ornavel
