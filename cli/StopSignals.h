// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl+C (SIGINT) and termination requests (SIGTERM) during a run: caught, so the run stops at
// its next check and what it found is listed, saved and logged; then the program ends by the
// same signal (EndByStopSignal), so a shell sees 130 or 143 and a loop over many cards stops.

namespace ornavel {

enum class EStopRequest { None, Interrupt, Terminate };

// From here on SIGINT and SIGTERM ask the run to stop instead of ending the program.
void CatchStopSignals();
// The request that came since the last call, if any.
EStopRequest TakeStopRequest();
// After a run that a signal stopped: restores that signal's default action and raises it, so
// the program dies by it. Returns when no signal stopped a run.
void EndByStopSignal();

}  // namespace ornavel
