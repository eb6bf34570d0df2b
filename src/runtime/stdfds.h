// Standard descriptors for programs started with some of them closed.
//
// Schedulers and service managers may start a program with descriptor 0, 1
// or 2 closed.  The host then gives the lowest free number to the next file
// opened, so the first output file of a run could become "standard error"
// and collect console text.  Each program calls this first thing in main,
// before it opens any file.
#pragma once

namespace kelvo {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (NUL on
// Windows, where all three are also set to pass bytes unchanged), for
// reading and writing.  A descriptor that cannot be opened so stays closed.
void OpenStandardStreams();

}  // namespace kelvo
