// The self-update tests' surroundings: a temporary folder, the loopback https server
// (feed_server.py) with a certificate made for it, zip archives made with make_zip.py, and
// an Ed25519 key pair made for the run to sign releases with.
#pragma once
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_folder.h"
#include "launcher/app/update/updater.h"
#include "platform/platform.h"

namespace update_test {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

using TempFolder = zprxtest::TemporaryFolder;

// The loopback server with a certificate for 127.0.0.1 made for this run; it serves the
// files of files().
class FeedServer {
 public:
  FeedServer() {
    platform::setEnv("no_proxy", "127.0.0.1");  // a proxy of the machine never stands between
    const fs::path cert = folder.path() / "cert.pem", key = folder.path() / "key.pem", port = folder.path() / "port";
    fs::create_directories(files());
    const int made = platform::runProcess(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key.string(), "-out", cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1"},
        (folder.path() / "openssl.log").string());
    EXPECT_EQ(made, 0) << readBytes(folder.path() / "openssl.log");
    std::string error;
    EXPECT_TRUE(platform::startTool({PYTHON3, FEED_SERVER, "--cert", cert.string(), "--key", key.string(), "--files",
                                     files().string(), "--port-file", port.string()},
                                    folder.path().string(), (folder.path() / "server.log").string(), process, error))
        << error;
    // Python's start can take seconds on a busy machine.
    int code = 0;
    for (int i = 0; i < 6000 && !fs::exists(port); ++i) {
      if (platform::processEnded(process, code)) {
        process = platform::kNoProcess;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    base = "https://127.0.0.1:" + readBytes(port);
    EXPECT_TRUE(fs::exists(port)) << readBytes(folder.path() / "server.log");
  }
  ~FeedServer() {
    if (process != platform::kNoProcess) platform::killProcess(process);
  }
  std::string url(const std::string& path) const { return base + path; }
  fs::path caFile() const { return folder.path() / "cert.pem"; }
  fs::path files() const { return folder.path() / "files"; }

 private:
  TempFolder folder;
  platform::ProcessHandle process = platform::kNoProcess;
  std::string base;
};

// Writes a zip archive of the entries (make_zip.py's forms).
inline void makeZip(const fs::path& out, const std::vector<std::string>& entries) {
  std::vector<std::string> argv = {PYTHON3, MAKE_ZIP, out.string()};
  argv.insert(argv.end(), entries.begin(), entries.end());
  const fs::path log = fs::path(out) += ".log";
  ASSERT_EQ(platform::runProcess(argv, log.string()), 0) << readBytes(log);
  fs::remove(log);
}

struct KeyPair {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey, secretKey);
  }
  // The pair whose secret key (64 bytes) is in the file.
  explicit KeyPair(const fs::path& secretFile) {
    EXPECT_GE(sodium_init(), 0);
    const std::string secret = readBytes(secretFile);
    EXPECT_EQ(secret.size(), sizeof secretKey);
    std::memcpy(secretKey, secret.data(), std::min(secret.size(), sizeof secretKey));
    crypto_sign_ed25519_sk_to_pk(publicKey, secretKey);
  }
  std::string publicHex() const {
    char hex[2 * sizeof publicKey + 1];
    return sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
  }
  std::string sign(const std::string& bytes) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), secretKey);
    return signature;
  }
};

// How snapshot shows one entry.
inline std::string snapshotValue(fs::file_type type, unsigned perms, const std::string& content) {
  return std::to_string(static_cast<int>(type)) + " " + std::to_string(perms) + " " + content;
}

// Every file, folder and link below a folder (but the top entry skipTop) with its bytes (a link:
// its target) and mode.
inline std::map<std::string, std::string> snapshot(const fs::path& folder, const std::string& skipTop = "update") {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(folder).generic_string();
    if (rel == skipTop) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status st = it->symlink_status();
    std::string content;
    if (st.type() == fs::file_type::symlink) content = fs::read_symlink(it->path()).string();
    else if (st.type() == fs::file_type::regular) content = readBytes(it->path());
    const std::string value = snapshotValue(st.type(), static_cast<unsigned>(st.permissions()), content);
    tree[rel] = value;
  }
  return tree;
}

// The entries of P that differ between the two pictures, each with how.
inline std::vector<std::string> differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [rel, value] : before)
    if (!after.count(rel)) out.push_back("gone: " + rel);
    else if (after.at(rel) != value) out.push_back("changed: " + rel);
  for (const auto& [rel, value] : after)
    if (!before.count(rel)) out.push_back("new: " + rel);
  return out;
}

// Waits until the state is none of the given ones, at most 60 s.
inline launcher::Updater::Status waitWhile(const launcher::Updater& updater,
                                           std::initializer_list<launcher::UpdateState> states) {
  for (int i = 0; i < 6000; ++i) {
    const launcher::Updater::Status s = updater.status();
    if (std::find(states.begin(), states.end(), s.state) == states.end()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the updater did not move on";
  return updater.status();
}

}  // namespace update_test

namespace update_test {

// An updater with the run's key, its feed on the loopback server and a program folder P.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setEnv("ZPRX_UPDATE_CA", server.caFile().c_str());
    makeUpdater(std::make_shared<launcher::UpdateFiles>());
    fs::create_directories(programFolder);
  }

  void makeUpdater(std::shared_ptr<launcher::UpdateFiles> files) {
    updater = std::make_unique<launcher::Updater>(std::move(files));
    updater->setPublicKey(key.publicHex());
    updater->setLogFile(logFile);
  }

  // A file to put in an archive: NAME=PATH with the bytes and, for a program, the execute bits.
  std::string file(const std::string& name, const std::string& bytes, bool program = false) {
    const fs::path path = work.path() / "sources" / std::to_string(sources++);
    writeBytes(path, bytes);
    fs::permissions(path, program ? fs::perms(0755) : fs::perms(0644));
    return name + "=" + path.string();
  }

  // Puts the archive of the entries, NAME-linux-x64.zip, and its signature on the server;
  // the feed address that offers them as release `tag`.
  std::string publish(const std::vector<std::string>& entries, const std::string& tag = "v1.2.0",
                      const std::string& name = "zprx-1.2.0") {
    const std::string archive = name + platform::kReleaseArchiveSuffix;
    makeZip(server.files() / archive, entries);
    writeBytes(server.files() / (archive + ".sig"), key.sign(readBytes(server.files() / archive)));
    return server.url("/feed?tag=" + tag + "&asset=" + archive + "&asset=" + archive + ".sig");
  }

  launcher::Updater::Status check(const std::string& feed, const std::string& version = "1.1.0") {
    platform::setEnv("ZPRX_UPDATE_FEED", feed.c_str());
    updater->check(version);
    return waitWhile(*updater, {launcher::UpdateState::Checking});
  }

  launcher::Updater::Status install() {
    updater->install(programFolder);
    return waitWhile(*updater, {launcher::UpdateState::Downloading, launcher::UpdateState::Unpacking,
                                launcher::UpdateState::Installing});
  }

  // Checks the feed, expects an offer, installs it.
  launcher::Updater::Status checkAndInstall(const std::string& feed) {
    EXPECT_EQ(check(feed).state, launcher::UpdateState::Available);
    return install();
  }

  // P as a player's program folder holds it.
  void fillProgramFolder() {
    const auto put = [&](const std::string& rel, const std::string& bytes, bool program = false) {
      writeBytes(programFolder / rel, bytes);
      fs::permissions(programFolder / rel, program ? fs::perms(0755) : fs::perms(0644));
    };
    put(platform::kLauncherProgram, "old launcher", true);
    put(platform::kRuntimeProgram, "old runtime", true);
    put("tools/llvm/x", "old x", true);
    put("tools/llvm/y", "y stays");
    put("launcher.ini", "disc=/games/z.iso\n");
    put("saves/slot1", "a save");
    put("zprx_game.so", "the built module");
  }

  // A release in one top folder: both programs and tools/llvm/x.
  std::vector<std::string> goodRelease(const std::string& top = "zprx-1.2.0/") {
    return {file(top + platform::kLauncherProgram, "new launcher", true),
            file(top + platform::kRuntimeProgram, "new runtime", true), file(top + "tools/llvm/x", "new x", true)};
  }

  TempFolder work;
  FeedServer server;
  KeyPair key;
  fs::path programFolder = work.path() / "P", logFile = work.path() / "setup.log";
  std::unique_ptr<launcher::Updater> updater;
  int sources = 0;
};

}  // namespace update_test
