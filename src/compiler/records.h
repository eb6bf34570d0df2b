// The byte layouts the board reads: the area record, its override entries
// and the index entry.
//
// Records are packed and little-endian; their in-memory form is their
// on-disk form, and they move to and from files only as whole blocks.
//
// Area record `_area_r`, 1120 bytes (offsets in decimal):
//     0  id            4  "ADAT", no NUL
//     4  struct_len    2  1120
//     6  areano        2  the name's second character, then its first
//     8  name         40  the upper-cased area name (text)
//    48  msgtype       2  1, or 2 after a TYPE line whose value does not begin with "*"
//    50  msgpath      80  CONFERENCE / ECHOMAIL / LOCAL / MATRIX
//   130  msgname      40  MSGNAME
//   170  msginfo      80  MSGINFO
//   250  msgbar       80  MSGBARRICADE
//   330  origin       62  ORIGIN, after its first word
//   392  msgpriv       2  privilege number (signed), 11 for a new area
//   394  fill0, fill1  1+1  always 0
//   396  origin_aka    2  ORIGIN's first word as a number (signed)
//   398  filepath     80  DOWNLOAD
//   478  uppath       80  UPLOAD
//   558  filebar      80  FILEBARRICADE
//   638  filesbbs     80  FILELIST
//   718  fileinfo     80  FILEINFO
//   798  filepriv      2  privilege number (signed), 11 for a new area
//   800  fill15, fill2 1+1  always 0
//   802  msgmenuname  13  MSGMENUNAME
//   815  filemenuname 13  FILEMENUNAME
//   828  attrib       24  twelve words, all holding the same attribute bits
//   852  movr        128  16 message-side override entries
//   980  fovr        128  16 file-side override entries
//  1108  msglock       4  lock mask
//  1112  filelock      4  lock mask
//  1116  killbyage     2  RENUM DAYS
//  1118  killbynum     2  RENUM MAX
//
// A text field of N bytes holds at most N-1 characters and a NUL; the bytes
// behind the NUL keep whatever an earlier, longer value left there, and
// reach the data file as they are.
//
// Override entry `_override_r`, 8 bytes: priv (2, signed), lock (4), ch (1:
// the upper-cased first character of the override line), fill (1, 0).
//
// Index entry `_andx`, 14 bytes: offset (4, signed: the record's byte
// offset, in the work file and later in the data file) and name (10: the
// area key; NUL bytes only after a shorter text).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "compiler/keywords.h"
#include "runtime/shortstr.h"

namespace kelvo {

static_assert(std::endian::native == std::endian::little,
              "records are laid out in host byte order, which must be little-endian");

inline constexpr int kRecordSize = 1120;
inline constexpr int kIndexEntrySize = 14;
inline constexpr int kKeySize = 10;
inline constexpr int kMaxAreas = 10000;
inline constexpr int kOverrides = 16;
inline constexpr int kAttribWords = 12;
inline constexpr int16_t kHiddenPriv = 11;  // a new area's privileges

#pragma pack(push, 1)
struct _override_r {
  int16_t priv;
  int32_t lock;
  uint8_t ch;
  uint8_t fill;
};

// The four bytes every area record begins with.
inline constexpr std::string_view kAreaId = "ADAT";

struct _area_r {
  char id[4];
  uint16_t struct_len;
  char areano[2];
  char name[40];
  uint16_t msgtype;
  char msgpath[80];
  char msgname[40];
  char msginfo[80];
  char msgbar[80];
  char origin[62];
  int16_t msgpriv;
  uint8_t fill0;
  uint8_t fill1;
  int16_t origin_aka;
  char filepath[80];
  char uppath[80];
  char filebar[80];
  char filesbbs[80];
  char fileinfo[80];
  int16_t filepriv;
  uint8_t fill15;
  uint8_t fill2;
  char msgmenuname[13];
  char filemenuname[13];
  uint16_t attrib[kAttribWords];
  _override_r movr[kOverrides];
  _override_r fovr[kOverrides];
  int32_t msglock;
  int32_t filelock;
  uint16_t killbyage;
  uint16_t killbynum;
};

struct _andx {
  int32_t offset;
  char name[kKeySize];
};
#pragma pack(pop)

using _ptrandx = _andx*;

// An area key: the first 10 bytes of the upper-cased name, zero after a
// shorter one.  Two blocks are one area exactly when their keys are equal.
using AreaKey = std::array<char, kKeySize>;

// The area key of an upper-cased area name.
inline AreaKey MakeAreaKey(const ShortString& name) {
  AreaKey key{};
  std::memcpy(key.data(), name.Data(), static_cast<size_t>(std::min(name.Length(), kKeySize)));
  return key;
}

// A hash of `key` whose top bits pick its place in a table of keys: two
// multiplications mix every byte into them.
inline uint64_t KeyHash(const AreaKey& key) {
  static_assert(kKeySize == 10);
  uint64_t head = 0;
  uint16_t tail = 0;
  std::memcpy(&head, key.data(), 8);
  std::memcpy(&tail, key.data() + 8, 2);
  return (head ^ (tail * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
}

// a == b, in two loads of each key rather than a call.
inline bool SameKey(const AreaKey& a, const AreaKey& b) {
  static_assert(kKeySize == 10);
  uint64_t a8, b8;
  uint16_t a2, b2;
  std::memcpy(&a8, a.data(), 8);
  std::memcpy(&b8, b.data(), 8);
  std::memcpy(&a2, a.data() + 8, 2);
  std::memcpy(&b2, b.data() + 8, 2);
  return a8 == b8 && a2 == b2;
}

static_assert(sizeof(_override_r) == 8);
static_assert(offsetof(_override_r, priv) == 0 && offsetof(_override_r, lock) == 2);
static_assert(offsetof(_override_r, ch) == 6 && offsetof(_override_r, fill) == 7);
static_assert(sizeof(_andx) == kIndexEntrySize);
static_assert(offsetof(_andx, offset) == 0 && offsetof(_andx, name) == 4);
static_assert(sizeof(_area_r) == kRecordSize);
static_assert(offsetof(_area_r, id) == 0 && offsetof(_area_r, struct_len) == 4);
static_assert(offsetof(_area_r, areano) == 6 && offsetof(_area_r, name) == 8);
static_assert(offsetof(_area_r, msgtype) == 48 && offsetof(_area_r, msgpath) == 50);
static_assert(offsetof(_area_r, msgname) == 130 && offsetof(_area_r, msginfo) == 170);
static_assert(offsetof(_area_r, msgbar) == 250 && offsetof(_area_r, origin) == 330);
static_assert(offsetof(_area_r, msgpriv) == 392 && offsetof(_area_r, fill0) == 394);
static_assert(offsetof(_area_r, fill1) == 395 && offsetof(_area_r, origin_aka) == 396);
static_assert(offsetof(_area_r, filepath) == 398 && offsetof(_area_r, uppath) == 478);
static_assert(offsetof(_area_r, filebar) == 558 && offsetof(_area_r, filesbbs) == 638);
static_assert(offsetof(_area_r, fileinfo) == 718 && offsetof(_area_r, filepriv) == 798);
static_assert(offsetof(_area_r, fill15) == 800 && offsetof(_area_r, fill2) == 801);
static_assert(offsetof(_area_r, msgmenuname) == 802 && offsetof(_area_r, filemenuname) == 815);
static_assert(offsetof(_area_r, attrib) == 828 && offsetof(_area_r, movr) == 852);
static_assert(offsetof(_area_r, fovr) == 980 && offsetof(_area_r, msglock) == 1108);
static_assert(offsetof(_area_r, filelock) == 1112 && offsetof(_area_r, killbyage) == 1116);
static_assert(offsetof(_area_r, killbynum) == 1118);

// The record's fields as data, for the tools that show, check or rebuild
// records.  `keyword` is the keyword whose line stores the field (none
// when no line does; for msgpath CONFERENCE, the first of its four).  The
// kinds say how the bytes read: characters, a text, numbers, or the values
// a privilege, a lock mask, the message type, the attributes or the
// override entries stand for.
enum class FieldKind { kChars, kText, kWord, kInteger, kByte, kPriv, kLock, kType, kAttrib, kOverrides };

struct FieldInfo {
  std::string_view name;
  int offset;
  int size;
  FieldKind kind;
  Keyword keyword;
};

#define KELVO_FIELD(field, kind, keyword) \
  FieldInfo { #field, offsetof(_area_r, field), sizeof(_area_r::field), FieldKind::kind, keyword }
inline constexpr FieldInfo kAreaFields[] = {
    KELVO_FIELD(id, kChars, kNoKeyword),
    KELVO_FIELD(struct_len, kWord, kNoKeyword),
    KELVO_FIELD(areano, kChars, kNoKeyword),
    KELVO_FIELD(name, kText, kArea),
    KELVO_FIELD(msgtype, kType, kType),
    KELVO_FIELD(msgpath, kText, kConference),
    KELVO_FIELD(msgname, kText, kMsgName),
    KELVO_FIELD(msginfo, kText, kMsgInfo),
    KELVO_FIELD(msgbar, kText, kMsgBarricade),
    KELVO_FIELD(origin, kText, kOrigin),
    KELVO_FIELD(msgpriv, kPriv, kMsgAccess),
    KELVO_FIELD(fill0, kByte, kNoKeyword),
    KELVO_FIELD(fill1, kByte, kNoKeyword),
    KELVO_FIELD(origin_aka, kInteger, kOrigin),
    KELVO_FIELD(filepath, kText, kDownload),
    KELVO_FIELD(uppath, kText, kUpload),
    KELVO_FIELD(filebar, kText, kFileBarricade),
    KELVO_FIELD(filesbbs, kText, kFileList),
    KELVO_FIELD(fileinfo, kText, kFileInfo),
    KELVO_FIELD(filepriv, kPriv, kFileAccess),
    KELVO_FIELD(fill15, kByte, kNoKeyword),
    KELVO_FIELD(fill2, kByte, kNoKeyword),
    KELVO_FIELD(msgmenuname, kText, kMsgMenuName),
    KELVO_FIELD(filemenuname, kText, kFileMenuName),
    KELVO_FIELD(attrib, kAttrib, kNoKeyword),
    KELVO_FIELD(movr, kOverrides, kMsgOverride),
    KELVO_FIELD(fovr, kOverrides, kFileOverride),
    KELVO_FIELD(msglock, kLock, kMsgAccess),
    KELVO_FIELD(filelock, kLock, kFileAccess),
    KELVO_FIELD(killbyage, kWord, kRenumDays),
    KELVO_FIELD(killbynum, kWord, kRenumMax),
};
#undef KELVO_FIELD

// What the tools read the kinds by: a privilege is 2 bytes and its access
// keyword sets one lock mask of 4 bytes beside it; the message type is 2.
static_assert([] {
  for (const FieldInfo& f : kAreaFields) {
    if (f.kind == FieldKind::kType && f.size != 2) return false;
    if (f.kind != FieldKind::kPriv) continue;
    int locks = 0;
    for (const FieldInfo& l : kAreaFields) locks += l.kind == FieldKind::kLock && l.keyword == f.keyword && l.size == 4;
    if (f.size != 2 || locks != 1) return false;
  }
  return true;
}());

// The field whose bytes begin at `offset`, or nullptr.
const FieldInfo* FieldAt(int offset);
// The field called `name`, or nullptr.
const FieldInfo* FieldNamed(std::string_view name);

}  // namespace kelvo
