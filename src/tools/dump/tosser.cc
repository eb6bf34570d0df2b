// The way back to the tosser: the board's echomail areas as the lines of a
// tosser's configuration, so that a sysop can keep the tosser and the board
// in step from either side.  kelvo-import reads these lines again.
#include <string>
#include <string_view>
#include <vector>

#include "compiler/access.h"
#include "compiler/keywords.h"
#include "tools/dump/dump.h"

namespace kelvo::dump {

namespace {

// A tag or a path is one word of a tosser's line: a blank, a tab or a
// control character would split it or end the line.
bool OneWord(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return false;
  }
  return true;
}

// A description the EchoArea line carries between double quotes.
bool Quotable(std::string_view s) {
  for (const char c : s) {
    if (c == '"' || static_cast<unsigned char>(c) < ' ' || c == 127) return false;
  }
  return true;
}

std::string FieldString(const char* field, size_t size) { return SplitText(field, static_cast<int>(size)).text; }

}  // namespace

CtlResult TosserLines(const Pair& pair, TosserForm form) {
  CtlResult result;
  std::string& out = result.text;
  if (form == TosserForm::kAreasBbs) out += "kelvo-dump of " + pair.dat_name + "\r\n";
  for (size_t i = 0; i < pair.records.size(); ++i) {
    const _area_r& r = pair.records[i];
    const std::string name = FieldString(r.name, sizeof r.name);
    const std::string path = FieldString(r.msgpath, sizeof r.msgpath);
    if ((r.attrib[0] & AttributeBits(kEchomail)) == 0 || path.empty()) continue;
    const std::string msgname = FieldString(r.msgname, sizeof r.msgname);
    // The tag is what the tosser and the network know the echo by.
    const std::string tag = msgname.empty() ? name : msgname;
    const std::string where =
        pair.dat_name + ": record " + Num(static_cast<int64_t>(i)) + ": area " + Quote(name, QuoteStyle::kDouble);
    if (!OneWord(tag) || !OneWord(path)) {
      result.problems.push_back(where + ": its " + (OneWord(tag) ? "path" : "tag") + " " +
                                Quote(OneWord(tag) ? path : tag, QuoteStyle::kDouble) +
                                " is no single word a tosser's line can hold");
      continue;
    }
    const bool squish = r.msgtype == 2;
    if (form == TosserForm::kAreasBbs) {
      out += (squish ? "$" : "") + path + " " + tag + "\r\n";
      continue;
    }
    out += "EchoArea " + tag + " " + path + (squish ? " -b Squish" : " -b Msg");
    const std::string info = FieldString(r.msginfo, sizeof r.msginfo);
    if (!info.empty()) {
      if (Quotable(info)) {
        out += " -d \"" + info + "\"";
      } else {
        result.problems.push_back(where + ": its description holds a double quote or a control character: left out");
      }
    }
    out += "\r\n";
  }
  return result;
}

}  // namespace kelvo::dump
