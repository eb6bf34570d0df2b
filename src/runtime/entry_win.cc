// The program's entry on Windows: the host gives its words in UTF-16, the
// programs take them in UTF-8.
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/winfiles.h"

extern "C" int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  words.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(kelvo::Utf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return kelvo::ProgramMain(argc, pointers.data());
}
