// The host's process and console services beside its files (HostFiles):
// what a program asks of the host at its start and for its console.  Each
// host has its own form of these, so the programs themselves carry none.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/hostfiles.h"
#include "runtime/paths.h"
#ifdef _WIN32
#include "runtime/winfiles.h"
#endif

namespace kelvo {

// The file functions of the host the program is built for.
#ifdef _WIN32
using NativeFiles = WinFiles;
#else
using NativeFiles = PosixFiles;
#endif

// This process's number, as the names of a run's temporary files carry it.
int ProcessId();

// Whether the standard stream `fd` (0, 1 or 2) is a console a person reads.
bool IsTerminal(int fd);

// The width in columns of the console on standard stream `fd`; 0 when it
// is no console or its width cannot be told.
int TerminalWidth(int fd);

// Sets `flag` when the sysop breaks the run (Ctrl-C, Ctrl-Break, a closed
// console, a request to terminate), and has a read that waits on a slow
// pipe or device come back at once then.  A full disk's file-size limit
// and a console nobody reads come back as failed writes, not the end of
// the process.
void WatchForBreak(volatile std::sig_atomic_t& flag);

// The command that removes the file `path` from the sysop's usual shell,
// quoted so that the shell takes the name whole, with what the sysop must
// know to type it (a work file's "$$" is not the shell's process id here).
// On Windows that is cmd.exe's del, or PowerShell's Remove-Item for a name
// that holds a '%', which cmd.exe would take for a variable's.
std::string RemoveCommand(const std::string& path);

// The program proper, called by the host's own entry point with the
// command-line words in UTF-8 (argv[0] the program's name).
int ProgramMain(int argc, char** argv);

}  // namespace kelvo
