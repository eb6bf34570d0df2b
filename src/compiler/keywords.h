// The control-file keywords and the classification of a line by them.
//
// A keyword's number is its 1-based position in `keywords`; 0 means none.
// 1 to 12 are the privilege names, lowest first; 13 and 14 open and close
// an area block; 15 to 46 set parts of the area record.  Four entries are
// cut at 15 characters ("NO REALNAME KLU" and the like) and match as
// prefixes, so the full words still work.  No entry is a prefix of another.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/shortstr.h"

namespace kelvo {

enum Keyword : uint8_t {
  kNoKeyword = 0,
  kTwit = 1,
  kDisgrace,
  kLimited,
  kNormal,
  kWorthy,
  kPrivil,
  kFavored,
  kExtra,
  kClerk,
  kAsstSysop,
  kSysop,
  kHidden = 12,
  kArea = 13,
  kEndArea = 14,
  kConference = 15,
  kEchomail,
  kLocal,
  kMatrix,
  kMsgAccess,
  kMsgBarricade,
  kMsgInfo,
  kMsgMenuName,
  kMsgName,
  kMsgOverride,
  kOrigin,
  kRenumDays,
  kRenumMax,
  kType,
  kAlias,
  kNoRealnameKludge,
  kPrivateAndPublic,
  kPrivateOnly,
  kPublicAndPrivate,
  kPublicOnly,
  kReadOnly,
  kUseRealname,
  kHighBitAllowed,
  kAnonymous,
  kDownload,
  kFileAccess,
  kFileBarricade,
  kFileInfo,
  kFileList,
  kFileMenuName,
  kFileOverride,
  kUpload = 46,
};

inline constexpr int kKeywordCount = 46;
inline constexpr size_t kLongestKeyword = 15;

// The table, indexed by keyword number less one.
inline constexpr std::array<std::string_view, kKeywordCount> keywords = {
    "TWIT",
    "DISGRACE",
    "LIMITED",
    "NORMAL",
    "WORTHY",
    "PRIVIL",
    "FAVORED",
    "EXTRA",
    "CLERK",
    "ASSTSYSOP",
    "SYSOP",
    "HIDDEN",
    "AREA",
    "END AREA",
    "CONFERENCE",
    "ECHOMAIL",
    "LOCAL",
    "MATRIX",
    "MSGACCESS",
    "MSGBARRICADE",
    "MSGINFO",
    "MSGMENUNAME",
    "MSGNAME",
    "MSGOVERRIDE",
    "ORIGIN",
    "RENUM DAYS",
    "RENUM MAX",
    "TYPE",
    "ALIAS",
    "NO REALNAME KLU",
    "PRIVATE AND PUB",
    "PRIVATE ONLY",
    "PUBLIC AND PRIV",
    "PUBLIC ONLY",
    "READ-ONLY",
    "USE REALNAME",
    "HIGH BIT ALLOWE",
    "ANONYMOUS",
    "DOWNLOAD",
    "FILEACCESS",
    "FILEBARRICADE",
    "FILEINFO",
    "FILELIST",
    "FILEMENUNAME",
    "FILEOVERRIDE",
    "UPLOAD",
};

static_assert([] {
  for (std::string_view k : keywords)
    if (k.size() > kLongestKeyword) return false;
  return true;
}());

// The text of keyword number k (1..46).
constexpr std::string_view KeywordText(int k) { return keywords[static_cast<size_t>(k - 1)]; }

// The number of the keyword `line` begins with (case does not matter), or
// 0.  On a match the keyword as written and the blanks after it are cut
// from `line`; with no match `line` is left exactly as it was.
uint8_t CheckKeyword(ShortString& line);

}  // namespace kelvo
