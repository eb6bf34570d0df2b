// The field table the tools read records by: it must describe the very
// layout the compiler writes.
#include <gtest/gtest.h>

#include <cstddef>

#include "compiler/keywords.h"
#include "compiler/records.h"

namespace kelvo {
namespace {

TEST(AreaFields, CoverTheRecordBackToBackWithTheStructsOffsets) {
  int next = 0;
  for (const FieldInfo& f : kAreaFields) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.size;
    EXPECT_EQ(FieldAt(f.offset), &f);
    EXPECT_EQ(FieldNamed(f.name), &f);
  }
  EXPECT_EQ(next, kRecordSize);

  const struct {
    const char* name;
    size_t offset;
    size_t size;
  } layout[] = {
      {"id", offsetof(_area_r, id), sizeof(_area_r::id)},
      {"struct_len", offsetof(_area_r, struct_len), sizeof(_area_r::struct_len)},
      {"areano", offsetof(_area_r, areano), sizeof(_area_r::areano)},
      {"name", offsetof(_area_r, name), sizeof(_area_r::name)},
      {"msgtype", offsetof(_area_r, msgtype), sizeof(_area_r::msgtype)},
      {"msgpath", offsetof(_area_r, msgpath), sizeof(_area_r::msgpath)},
      {"msgname", offsetof(_area_r, msgname), sizeof(_area_r::msgname)},
      {"msginfo", offsetof(_area_r, msginfo), sizeof(_area_r::msginfo)},
      {"msgbar", offsetof(_area_r, msgbar), sizeof(_area_r::msgbar)},
      {"origin", offsetof(_area_r, origin), sizeof(_area_r::origin)},
      {"msgpriv", offsetof(_area_r, msgpriv), sizeof(_area_r::msgpriv)},
      {"origin_aka", offsetof(_area_r, origin_aka), sizeof(_area_r::origin_aka)},
      {"filepath", offsetof(_area_r, filepath), sizeof(_area_r::filepath)},
      {"uppath", offsetof(_area_r, uppath), sizeof(_area_r::uppath)},
      {"filebar", offsetof(_area_r, filebar), sizeof(_area_r::filebar)},
      {"filesbbs", offsetof(_area_r, filesbbs), sizeof(_area_r::filesbbs)},
      {"fileinfo", offsetof(_area_r, fileinfo), sizeof(_area_r::fileinfo)},
      {"filepriv", offsetof(_area_r, filepriv), sizeof(_area_r::filepriv)},
      {"msgmenuname", offsetof(_area_r, msgmenuname), sizeof(_area_r::msgmenuname)},
      {"filemenuname", offsetof(_area_r, filemenuname), sizeof(_area_r::filemenuname)},
      {"attrib", offsetof(_area_r, attrib), sizeof(_area_r::attrib)},
      {"movr", offsetof(_area_r, movr), sizeof(_area_r::movr)},
      {"fovr", offsetof(_area_r, fovr), sizeof(_area_r::fovr)},
      {"msglock", offsetof(_area_r, msglock), sizeof(_area_r::msglock)},
      {"filelock", offsetof(_area_r, filelock), sizeof(_area_r::filelock)},
      {"killbyage", offsetof(_area_r, killbyage), sizeof(_area_r::killbyage)},
      {"killbynum", offsetof(_area_r, killbynum), sizeof(_area_r::killbynum)},
  };
  for (const auto& l : layout) {
    const FieldInfo* f = FieldNamed(l.name);
    ASSERT_NE(f, nullptr) << l.name;
    EXPECT_EQ(static_cast<size_t>(f->offset), l.offset) << l.name;
    EXPECT_EQ(static_cast<size_t>(f->size), l.size) << l.name;
  }
}

TEST(AreaFields, NameTheKeywordThatSetsEachField) {
  const struct {
    const char* field;
    int keyword;
  } rows[] = {
      {"name", kArea},          {"msgtype", kType},         {"msgpath", kConference},   {"msgname", kMsgName},
      {"msginfo", kMsgInfo},    {"msgbar", kMsgBarricade},  {"origin", kOrigin},        {"msgpriv", kMsgAccess},
      {"origin_aka", kOrigin},  {"filepath", kDownload},    {"uppath", kUpload},        {"filebar", kFileBarricade},
      {"filesbbs", kFileList},  {"fileinfo", kFileInfo},    {"filepriv", kFileAccess},  {"msgmenuname", kMsgMenuName},
      {"filemenuname", kFileMenuName}, {"movr", kMsgOverride}, {"fovr", kFileOverride}, {"msglock", kMsgAccess},
      {"filelock", kFileAccess}, {"killbyage", kRenumDays}, {"killbynum", kRenumMax},
      {"id", 0}, {"struct_len", 0}, {"areano", 0}, {"fill0", 0}, {"fill1", 0}, {"fill15", 0}, {"fill2", 0},
  };
  for (const auto& r : rows) {
    const FieldInfo* f = FieldNamed(r.field);
    ASSERT_NE(f, nullptr) << r.field;
    EXPECT_EQ(f->keyword, r.keyword) << r.field;
  }
  EXPECT_EQ(FieldAt(1), nullptr);
  EXPECT_EQ(FieldNamed("nosuch"), nullptr);
}

}  // namespace
}  // namespace kelvo
