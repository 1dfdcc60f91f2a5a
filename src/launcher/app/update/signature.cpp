/*
 * Checks a file's detached Ed25519 signature with libsodium against a public key given in hex.
 */
#include <sodium.h>

#include "launcher/app/update/updater.h"
#include "platform/platform.h"

namespace launcher {

bool signatureMatches(const std::filesystem::path& file, const std::string& signature, const std::string& publicKeyHex) {
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  std::size_t keySize = 0;
  // The key must be 64 hex digits that decode to 32 bytes, and the signature 64 raw bytes;
  // anything else fails before the file is mapped.
  if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES || publicKeyHex.size() != 2 * sizeof key ||
      sodium_hex2bin(key, sizeof key, publicKeyHex.data(), publicKeyHex.size(), nullptr, &keySize, nullptr) != 0 ||
      keySize != sizeof key)
    return false;
  platform::MappedFile bytes;
  if (!platform::mapFile(file.string(), bytes)) return false;
  const bool ok = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()), bytes.data,
                                              bytes.size, key) == 0;
  platform::unmapFile(bytes);
  return ok;
}

}  // namespace launcher
