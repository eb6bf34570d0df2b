// Writes a realistic large set of control files for measuring the compiler:
// N distinct areas in msgarea.ctl, file sides for about half of them in
// filearea.ctl, and newsgroup blocks for about a tenth in newsgrps.ctl, with
// the keyword mix a sysop uses.  The same seed gives the same files.
//
//   gen_areas N SEED DIR
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Rng {
 public:
  // The seed goes through one generator step here, so Next() never starts from the bare seed.
  explicit Rng(uint64_t seed) : s_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  uint32_t Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits. With a modulus of 2^64 the low bits repeat after short periods; the
    // lowest one merely alternates, so Below(2) on it would give yes, no, yes, no.
    return static_cast<uint32_t>(s_ >> 33);
  }
  // A remainder, so n must not be zero; for the same reason Pick needs a list with at least one
  // entry.
  uint32_t Below(uint32_t n) { return Next() % n; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<uint32_t>(v.size()))];
  }

 private:
  uint64_t s_;
};

const std::vector<std::string> kPrivs = {"Twit",    "Disgrace", "Limited", "Normal",    "Worthy", "Privil",
                                         "Favored", "Extra",    "Clerk",   "AsstSysop", "Sysop",  "Hidden"};
const std::vector<std::string> kWords = {"General",   "chat",    "files",   "for",   "the",         "sysops", "and",
                                         "users",     "of",      "Harbour", "Light", "programming", "games",  "news",
                                         "utilities", "archive", "echo",    "local", "help"};

// Gives zero to three lock characters, repeats allowed, with the slash in front only when there is
// one, so a privilege never ends in a bare "/".
std::string Locks(Rng& r) {
  std::string s;
  const int n = static_cast<int>(r.Below(4));
  for (int i = 0; i < n; ++i) s += static_cast<char>(r.Below(2) ? 'A' + r.Below(24) : '1' + r.Below(8));
  return s.empty() ? "" : "/" + s;
}

std::string Access(Rng& r) { return r.Pick(kPrivs) + Locks(r); }

std::string Words(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + r.Pick(kWords);
  return s;
}

// Names whose first ten characters are unique: numbers, echo tags, dotted
// newsgroup-like names.
std::string Name(int i, Rng& r) {
  // The index stands before the random word, so two names that draw the same word still differ
  // early: index 7 may give "Fido.00007.chat" or "L00007 chat". This holds up to index 99999; a
  // sixth digit would push the last one of "Fido.100000" past the tenth character.
  char buf[64];
  switch (r.Below(4)) {
    case 0: std::snprintf(buf, sizeof buf, "%d", i + 1); break;
    case 1: std::snprintf(buf, sizeof buf, "ECHO%05d", i); break;
    case 2: std::snprintf(buf, sizeof buf, "Fido.%05d.%s", i, r.Pick(kWords).c_str()); break;
    default: std::snprintf(buf, sizeof buf, "L%05d %s", i, r.Pick(kWords).c_str()); break;
  }
  return buf;
}

// Each optional line costs a draw whether or not it is written, and all blocks share one
// generator. Adding, removing or moving a draw therefore changes everything generated after it for
// the same seed.
void MsgBlock(std::ofstream& f, const std::string& name, int i, Rng& r) {
  static const char* kPathKw[] = {"Local", "EchoMail", "Conference", "Matrix"};
  f << "Area " << name << "\r\n";
  f << "    MsgInfo       " << Words(r, 3 + static_cast<int>(r.Below(5))) << "\r\n";
  f << "    MsgName       M" << i << "\r\n";
  f << "    " << kPathKw[r.Below(4)] << "      D:\\MAX\\MSG\\A" << i << "\\\r\n";
  f << "    Type          " << (r.Below(2) ? "Squish" : "*.MSG") << "\r\n";
  f << "    MsgAccess     " << Access(r) << "\r\n";
  // The remainder keeps the menu name within eight characters: area 12345 gets MENU345, and areas
  // 1000 apart share a menu.
  if (r.Below(3) == 0) f << "    MsgMenuName   MENU" << i % 1000 << "\r\n";
  if (r.Below(4) == 0) f << "    MsgBarricade  D:\\MAX\\BAR\\A" << i << ".BAR\r\n";
  if (r.Below(2) == 0) f << "    Origin        " << r.Below(5) << " " << Words(r, 4) << "\r\n";
  if (r.Below(2) == 0) f << "    Renum Days    " << 10 + r.Below(90) << "\r\n";
  if (r.Below(2) == 0) f << "    Renum Max     " << 100 + r.Below(900) << "\r\n";
  static const char* kAttr[] = {"Public Only", "Private Only", "Read-Only",          "Alias",
                                "Anonymous",   "Use RealName", "No RealName Kludge", "High Bit Allowed"};
  // The count, 0 to 2, is drawn once before the loop; the same attribute may come up twice. The 8
  // must match the length of kAttr, as the 4 above must match kPathKw.
  for (uint32_t k = r.Below(3); k > 0; --k) f << "    " << kAttr[r.Below(8)] << "\r\n";
  for (uint32_t k = r.Below(4); k > 0; --k)
    f << "    MsgOverride   " << static_cast<char>('A' + r.Below(26)) << " " << Access(r) << "\r\n";
  f << "End Area\r\n\r\n";
}

// Takes the name its message block has, so that the compiler finds one area with two sides instead
// of two areas.
void FileBlock(std::ofstream& f, const std::string& name, int i, Rng& r) {
  f << "Area " << name << "\r\n";
  f << "    FileInfo      " << Words(r, 3) << "\r\n";
  f << "    Download      D:\\FILES\\F" << i << "\\\r\n";
  if (r.Below(2) == 0) f << "    Upload        D:\\FILES\\UP\\\r\n";
  f << "    FileList      D:\\FILES\\F" << i << "\\FILES.BBS\r\n";
  f << "    FileAccess    " << Access(r) << "\r\n";
  if (r.Below(3) == 0) f << "    FileMenuName  FMENU" << i % 1000 << "\r\n";
  if (r.Below(4) == 0) f << "    FileBarricade D:\\MAX\\BAR\\F" << i << ".BAR\r\n";
  for (uint32_t k = r.Below(3); k > 0; --k)
    f << "    FileOverride  " << static_cast<char>('A' + r.Below(26)) << " " << Access(r) << "\r\n";
  f << "End Area\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gen_areas N SEED DIR\n");
    return 2;
  }
  // A word that is not a number counts as 0, which gives three files holding only their heading
  // lines.
  const int n = std::atoi(argv[1]);
  Rng r(std::strtoull(argv[2], nullptr, 10));
  const std::string dir = argv[3];
  std::vector<std::string> names;
  // Names are drawn once and kept, because building one again would draw different random parts
  // and the three files would no longer agree.
  for (int i = 0; i < n; ++i) names.push_back(Name(i, r));

  // Binary mode keeps the hand-written "\r\n" as it is on systems that translate line ends.
  std::ofstream msg(dir + "/msgarea.ctl", std::ios::binary), file(dir + "/filearea.ctl", std::ios::binary),
      news(dir + "/newsgrps.ctl", std::ios::binary);
  msg << "; message areas\r\n\r\n";
  file << "; file areas\r\n\r\n";
  news << "; newsgroups\r\n\r\n";
  for (int i = 0; i < n; ++i) MsgBlock(msg, names[static_cast<size_t>(i)], i, r);
  for (int i = 0; i < n; ++i)
    if (r.Below(2) == 0) FileBlock(file, names[static_cast<size_t>(i)], i, r);
  for (int i = 0; i < n; ++i) {
    if (r.Below(10) != 0) continue;
    news << "Area " << names[static_cast<size_t>(i)] << "\r\n    EchoMail      D:\\NEWS\\N" << i
         << "\\\r\n    Origin        1 news gateway\r\nEnd Area\r\n\r\n";
  }
  // A stream that could not be opened stays failed through all later writes, so a missing DIR
  // shows up in this one test.
  return (msg && file && news) ? 0 : 1;
}
