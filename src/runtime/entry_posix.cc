// The program's entry on a POSIX host: its words come as the host gives
// them, bytes the programs take as UTF-8.
#include "runtime/host.h"

int main(int argc, char** argv) { return kelvo::ProgramMain(argc, argv); }
