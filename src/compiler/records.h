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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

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
// records.  `keyword` is the keyword number whose line stores the field (0
// when none does; for msgpath, CONFERENCE, the first of its four).
enum class FieldKind { kChars, kText, kWord, kInteger, kLongint, kByte, kAttrib, kOverrides };

struct FieldInfo {
  std::string_view name;
  int offset;
  int size;
  FieldKind kind;
  int keyword;
};

inline constexpr FieldInfo kAreaFields[] = {
    {"id", 0, 4, FieldKind::kChars, 0},
    {"struct_len", 4, 2, FieldKind::kWord, 0},
    {"areano", 6, 2, FieldKind::kChars, 0},
    {"name", 8, 40, FieldKind::kText, 13},
    {"msgtype", 48, 2, FieldKind::kWord, 28},
    {"msgpath", 50, 80, FieldKind::kText, 15},
    {"msgname", 130, 40, FieldKind::kText, 23},
    {"msginfo", 170, 80, FieldKind::kText, 21},
    {"msgbar", 250, 80, FieldKind::kText, 20},
    {"origin", 330, 62, FieldKind::kText, 25},
    {"msgpriv", 392, 2, FieldKind::kInteger, 19},
    {"fill0", 394, 1, FieldKind::kByte, 0},
    {"fill1", 395, 1, FieldKind::kByte, 0},
    {"origin_aka", 396, 2, FieldKind::kInteger, 25},
    {"filepath", 398, 80, FieldKind::kText, 39},
    {"uppath", 478, 80, FieldKind::kText, 46},
    {"filebar", 558, 80, FieldKind::kText, 41},
    {"filesbbs", 638, 80, FieldKind::kText, 43},
    {"fileinfo", 718, 80, FieldKind::kText, 42},
    {"filepriv", 798, 2, FieldKind::kInteger, 40},
    {"fill15", 800, 1, FieldKind::kByte, 0},
    {"fill2", 801, 1, FieldKind::kByte, 0},
    {"msgmenuname", 802, 13, FieldKind::kText, 22},
    {"filemenuname", 815, 13, FieldKind::kText, 44},
    {"attrib", 828, 24, FieldKind::kAttrib, 0},
    {"movr", 852, 128, FieldKind::kOverrides, 24},
    {"fovr", 980, 128, FieldKind::kOverrides, 45},
    {"msglock", 1108, 4, FieldKind::kLongint, 19},
    {"filelock", 1112, 4, FieldKind::kLongint, 40},
    {"killbyage", 1116, 2, FieldKind::kWord, 26},
    {"killbynum", 1118, 2, FieldKind::kWord, 27},
};

// The field whose bytes begin at `offset`, or nullptr.
const FieldInfo* FieldAt(int offset);
// The field called `name`, or nullptr.
const FieldInfo* FieldNamed(std::string_view name);

}  // namespace kelvo
