// update_keys SECRET-KEY-FILE PUBLIC-KEY-SOURCE: makes an Ed25519 key pair for the tests'
// releases. The secret key (64 bytes) goes to the first file, the public key to a source
// file that gives a test build of the launcher that key.
#include <sodium.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: update_keys SECRET-KEY-FILE PUBLIC-KEY-SOURCE\n");
    return 2;
  }
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(publicKey, secretKey);
  char hex[2 * sizeof publicKey + 1];
  sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
  std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(secretKey), sizeof secretKey);
  std::ofstream(argv[2]) << "#include \"launcher/app/update/updater.h\"\n"
                         << "const char* launcher::updatePublicKey() { return \"" << hex << "\"; }\n";
  return 0;
}
