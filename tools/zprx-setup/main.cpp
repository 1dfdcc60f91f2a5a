// zprx-setup: builds the game module from a disc image into a game folder, as the launcher's
// first run does, following the progress on the terminal. Ctrl-C cancels.
//   zprx-setup IMAGE GAMEFOLDER [--names FILE] [--demo]
// --demo takes the repository's demo disc in place of the game's: its own game ID and no
// known digests.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "launcher/setup/setup.h"
#include "platform/platform.h"

namespace {

volatile int g_interrupted = 0;

std::string progressLine(const launcher::Setup::Status& s) {
  char line[256];
  const int width = 30, filled = static_cast<int>(std::lround(s.progress * width));
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(width, '.');
  const std::string left = s.secondsLeft < 0 ? "" : " about " + std::to_string(static_cast<long>(s.secondsLeft)) + " s left";
  std::snprintf(line, sizeof line, "[%s] %3.0f%%  %s  %s%s", bar.c_str(), s.progress * 100.0,
                launcher::Setup::stepName(s.step).c_str(), s.message.c_str(), left.c_str());
  return line;
}

bool readText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  std::string image, folder, namesFile;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--names" && i + 1 < argc) namesFile = argv[++i];
    else if (a == "--demo") demo = true;
    else if (image.empty()) image = a;
    else if (folder.empty()) folder = a;
    else image.clear(), folder.clear(), i = argc;
  }
  if (image.empty() || folder.empty()) {
    std::fprintf(stderr, "usage: zprx-setup IMAGE GAMEFOLDER [--names FILE] [--demo]\n");
    return 2;
  }
  launcher::Setup::Config config = launcher::Setup::defaultConfig();
  if (demo) {
    config.disc = launcher::demoDiscIdentity();
    config.expectedDisc.clear();
    config.expectedProgram.clear();
  }
  if (!namesFile.empty() && !readText(namesFile, config.names)) {
    std::fprintf(stderr, "zprx-setup: can't read %s\n", namesFile.c_str());
    return 1;
  }
  platform::catchInterrupt(&g_interrupted);
  const bool terminal = platform::stdoutIsTerminal();
  launcher::Setup setup(config);
  setup.start(folder, image, std::filesystem::path(folder) / "setup.log");
  // Plain lines (no terminal) only when the step or a tenth of the progress changes.
  int lastMark = -1;
  for (launcher::Setup::Status s = setup.status();; s = setup.status()) {
    if (g_interrupted && !setup.cancel()) std::fprintf(stderr, "\nzprx-setup: cancelling\n");
    const int mark = s.step * 100 + static_cast<int>(s.progress * 10);
    if (terminal) std::printf("\r%-110s", progressLine(s).c_str());
    else if (mark != lastMark) std::printf("%s\n", progressLine(s).c_str());
    lastMark = mark;
    std::fflush(stdout);
    if (!s.running) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  setup.wait();
  const launcher::Setup::Status s = setup.status();
  if (terminal) std::printf("\n");
  if (!s.note.empty()) std::printf("%s\n", s.note.c_str());
  if (s.done) {
    std::printf("zprx-setup: the game is set up in %s\n", folder.c_str());
    return 0;
  }
  std::fprintf(stderr, "zprx-setup: %s\n", s.cancelled ? "cancelled" : s.error.c_str());
  return 1;
}
