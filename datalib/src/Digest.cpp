// The sound-key digest: MD5 whose first and fourth chaining words start from other
// values. Every stored sound key was computed with this pair: it must never change.
#include <nettle/md5.h>

#include "Ciphers.h"

namespace lexmora {
namespace {

constexpr uint32_t kFirstWord = 0x4C524F4D;   // "MORL" read little-endian
constexpr uint32_t kFourthWord = 0x21454E55;  // "UNE!" read little-endian

}  // namespace

std::string DigestHex(std::string_view bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  ctx.state[0] = kFirstWord;
  ctx.state[3] = kFourthWord;
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), false);
}

}  // namespace lexmora
