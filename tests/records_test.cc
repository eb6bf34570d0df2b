// The field table the tools read records by: it must describe the very
// layout the compiler writes.
#include <gtest/gtest.h>

#include "compiler/keywords.h"
#include "compiler/records.h"

namespace kelvo {
namespace {

// Back to back means that each entry starts where the one before it ended, beginning at 0, so a
// gap, an overlap or an entry out of order fails at the field concerned.
TEST(AreaFields, CoverTheRecordBackToBack) {
  int next = 0;
  for (const FieldInfo& f : kAreaFields) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.size;
    // Addresses are compared, not contents: both lookups must return the table's own entry, so two
    // entries sharing a name could not both pass.
    EXPECT_EQ(FieldAt(f.offset), &f);
    EXPECT_EQ(FieldNamed(f.name), &f);
  }
  EXPECT_EQ(next, kRecordSize);
}

TEST(AreaFields, NameTheKeywordThatSetsEachField) {
  // Keyword 0 stands for a field that no keyword sets. One keyword may set two fields, as kOrigin
  // does for origin and origin_aka.
  const struct {
    const char* field;
    int keyword;
  } rows[] = {
      {"name", kArea},
      {"msgtype", kType},
      {"msgpath", kConference},
      {"msgname", kMsgName},
      {"msginfo", kMsgInfo},
      {"msgbar", kMsgBarricade},
      {"origin", kOrigin},
      {"msgpriv", kMsgAccess},
      {"origin_aka", kOrigin},
      {"filepath", kDownload},
      {"uppath", kUpload},
      {"filebar", kFileBarricade},
      {"filesbbs", kFileList},
      {"fileinfo", kFileInfo},
      {"filepriv", kFileAccess},
      {"msgmenuname", kMsgMenuName},
      {"filemenuname", kFileMenuName},
      {"movr", kMsgOverride},
      {"fovr", kFileOverride},
      {"msglock", kMsgAccess},
      {"filelock", kFileAccess},
      {"killbyage", kRenumDays},
      {"killbynum", kRenumMax},
      {"id", 0},
      {"struct_len", 0},
      {"areano", 0},
      {"fill0", 0},
      {"fill1", 0},
      {"fill15", 0},
      {"fill2", 0},
  };
  for (const auto& r : rows) {
    const FieldInfo* f = FieldNamed(r.field);
    ASSERT_NE(f, nullptr) << r.field;
    EXPECT_EQ(f->keyword, r.keyword) << r.field;
  }
  // Byte 1 lies inside a field, and only a field's first byte finds it.
  EXPECT_EQ(FieldAt(1), nullptr);
  EXPECT_EQ(FieldNamed("nosuch"), nullptr);
}

}  // namespace
}  // namespace kelvo
