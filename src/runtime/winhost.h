// What the Windows host's start-up services keep to themselves, open to the
// tests that drive them.
#pragma once

namespace kelvo {

// The console control handler WatchForBreak puts in place: sets the break
// flag for Ctrl-C, Ctrl-Break and a closed console and cancels the read the
// program waits in; true when it took the event.
int HandleConsoleEvent(unsigned long event);

}  // namespace kelvo
