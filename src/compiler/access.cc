#include "compiler/access.h"

#include "compiler/keywords.h"
#include "routines/routines.h"

namespace kelvo {

int16_t PrivFromKeyword(int k) {
  int n = k == kTwit ? -2 : k - 2;
  if (n > 8) ++n;
  return static_cast<int16_t>(n);
}

int16_t PrivLevel(ShortString& text) { return PrivFromKeyword(CheckKeyword(text)); }

int32_t BitValue(uint8_t n) {
  const unsigned bit = n < 32 ? n : n - 16u;
  return static_cast<int32_t>(uint32_t{1} << (bit & 31u));
}

int32_t BitSetting(const ShortString& text) {
  uint32_t sum = 0;
  for (int i = 1; i <= text.Length(); ++i) {
    const unsigned char c = static_cast<unsigned char>(UpCase(static_cast<char>(text.At(i))));
    if (c >= 'A' && c <= 'Z') sum += static_cast<uint32_t>(BitValue(static_cast<uint8_t>(c - 57)));
    else if (c >= '1' && c <= '8') sum += static_cast<uint32_t>(BitValue(static_cast<uint8_t>(c - 49)));
  }
  return static_cast<int32_t>(sum);
}

void Mtype(_area_r& rec, uint16_t value) {
  for (int k = 0; k < kAttribWords; ++k) rec.attrib[k] = static_cast<uint16_t>(rec.attrib[k] | value);
}

std::optional<uint16_t> AttributeValue(int k) {
  switch (k) {
    case kConference: return 0x0800;
    case kEchomail: return 0x0020;
    case kMatrix: return 0x0001;
    case kAlias: return 0x1000;
    case kNoRealnameKludge: return 0x0200;
    case kPrivateOnly: return 0x0004;
    case kPublicOnly: return 0x0008;
    case kReadOnly: return 0x000C;
    case kUseRealname: return 0x0400;
    case kHighBitAllowed: return 0x0040;
    case kAnonymous: return 0x0010;
    default: return std::nullopt;
  }
}

}  // namespace kelvo
