/*
 * Carries controller input from the main thread to the game thread and folds the kit's log
 * messages. Each poll reads the kit's pads, mixes in scripted input, converts them to the guest's
 * layout and publishes them under a mutex; the game thread copies them out whenever it reads its
 * pads. Presses tied to a game frame take a separate path: they are added on the game's read and,
 * for the menu, after the poll has published. The keyboard tables serve both the kit's binding and
 * the direct key query.
 */
#include "runtime/frontend/host_input.h"

#include <SDL_scancode.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kit/kit.h"
#include "runtime/core/log.h"
#include "runtime/diag/scripted_input.h"
#include "runtime/frontend/frame_handoff.h"
#include "runtime/menu/menu.h"

namespace rt {
namespace {

// Owner of the host pad state: written by the main thread, read by the game thread.
struct HostPads {
  // Guards pads, so a reader gets all ports from the same poll.
  std::mutex mutex;
  PadStatus pads[kPadPorts];
  // Until the first store all ports report no controller, so an early read by the game finds
  // nothing plugged in.
  HostPads() {
    std::memset(pads, 0, sizeof pads);
    for (PadStatus& p : pads) p.err = kPadErrNoController;
  }
};

HostPads& hostPads() {
  static HostPads state;
  return state;
}

// Q and E stand here and in kKeyAxes, so one key gives both the trigger's button and its full
// analog travel.
constexpr aurora::PADKeyButtonBinding kKeyButtons[] = {
    {SDL_SCANCODE_SPACE, kPadA},  {SDL_SCANCODE_LSHIFT, kPadB},  {SDL_SCANCODE_F, kPadX},
    {SDL_SCANCODE_C, kPadY},      {SDL_SCANCODE_RETURN, kPadStart}, {SDL_SCANCODE_TAB, kPadZ},
    {SDL_SCANCODE_Q, kPadL},      {SDL_SCANCODE_E, kPadR},       {SDL_SCANCODE_UP, kPadUp},
    {SDL_SCANCODE_DOWN, kPadDown}, {SDL_SCANCODE_LEFT, kPadLeft}, {SDL_SCANCODE_RIGHT, kPadRight},
};

constexpr aurora::PADKeyAxisBinding kKeyAxes[] = {
    {SDL_SCANCODE_D, aurora::PAD_AXIS_STICK_X, 100},     {SDL_SCANCODE_A, aurora::PAD_AXIS_STICK_X, -100},
    {SDL_SCANCODE_W, aurora::PAD_AXIS_STICK_Y, 100},     {SDL_SCANCODE_S, aurora::PAD_AXIS_STICK_Y, -100},
    {SDL_SCANCODE_L, aurora::PAD_AXIS_SUBSTICK_X, 100},  {SDL_SCANCODE_J, aurora::PAD_AXIS_SUBSTICK_X, -100},
    {SDL_SCANCODE_I, aurora::PAD_AXIS_SUBSTICK_Y, 100},  {SDL_SCANCODE_K, aurora::PAD_AXIS_SUBSTICK_Y, -100},
    {SDL_SCANCODE_Q, aurora::PAD_AXIS_TRIGGER_L, 100},   {SDL_SCANCODE_E, aurora::PAD_AXIS_TRIGGER_R, 100},
};

// These two bits lie above the button bits; applyScriptMask cuts them off with 0x3FFF so they move
// the stick without reaching the button word.
constexpr u16 kScriptedStickLeft = 0x4000, kScriptedStickRight = 0x8000;

PadStatus guestPad(const aurora::PADStatus& s) {
  PadStatus p;
  // The guest reads this word big-endian, so host 0x1234 is stored as bytes 12 34. The sticks,
  // triggers and analog values need no swap.
  p.buttons = __builtin_bswap16(s.button);
  p.stickX = s.stickX;
  p.stickY = s.stickY;
  p.substickX = s.substickX;
  p.substickY = s.substickY;
  p.triggerL = s.triggerL;
  p.triggerR = s.triggerR;
  p.analogA = s.analogA;
  p.analogB = s.analogB;
  p.err = s.err;
  p.pad = 0;
  return p;
}

const char* levelName(int level) {
  static constexpr const char* kNames[] = {"debug", "info", "warn", "error"};
  return level >= 0 && level < 4 ? kNames[level] : "fatal";
}

int auroraLogLevel() {
  // Read once on the first message; later changes to the variable have no effect. Text that is not
  // a number gives 0, which lets debug messages through.
  static const int level = [] {
    const char* v = std::getenv("ZPR_AURORA_LOG");
    return v ? std::atoi(v) : 2;
  }();
  return level;
}

// The last kit message and how often it came again in a row.
struct RepeatFilter {
  std::mutex mutex;
  std::string last;
  unsigned long long repeats = 0;
};

// A scripted mask on a button word (host order) and stick, as applyScriptedButtons says.
void applyScriptMask(u16& buttons, s8& stickX, s8& stickY, u16 mask) {
  // OR only adds presses, so a script cannot release a button the player holds. The stick values
  // below replace the player's. With bit 14 and kPadRight both set, stickX becomes -100 and then
  // 100.
  buttons |= mask & 0x3FFF;
  if (mask & kScriptedStickLeft) stickX = -100;
  if (mask & kScriptedStickRight) stickX = 100;
  if (mask & kPadUp) stickY = 100;
  if (mask & kPadDown) stickY = -100;
  if (mask & kPadLeft) stickX = -100;
  if (mask & kPadRight) stickX = 100;
}

}  // namespace

void readHostPads(PadStatus out[kPadPorts]) {
  HostPads& s = hostPads();
  {
    std::lock_guard lock(s.mutex);
    std::memcpy(out, s.pads, sizeof s.pads);
  }
  // ZPR_PRESS counts the game's frames, so it is added here as the game reads and not by the
  // poll: a pass that comes late would see a press late yet end it on time, shortening it.
  if (const u16 mask = framePressButtons(gxFrameCount())) {
    // The mask is in host order and the stored word in guest order, so the word is swapped for the
    // change and swapped back. Only the caller's copy changes; the shared state stays free of
    // frame presses.
    u16 buttons = __builtin_bswap16(out[0].buttons);
    applyScriptMask(buttons, out[0].stickX, out[0].stickY, mask);
    out[0].buttons = __builtin_bswap16(buttons);
  }
}

void storeHostPads(const PadStatus in[kPadPorts]) {
  HostPads& s = hostPads();
  std::lock_guard lock(s.mutex);
  std::memcpy(s.pads, in, sizeof s.pads);
}

void applyScriptedButtons(aurora::PADStatus& p, u16 mask) { applyScriptMask(p.button, p.stickX, p.stickY, mask); }

void pollHostInput() {
  aurora::PADStatus status[aurora::PAD_MAX_CONTROLLERS];
  aurora::PADRead(status);
  aurora::PADStatus& port0 = status[0];
  port0.err = aurora::PAD_ERR_NONE;   // the keyboard stands in for a pad, so the game sees one
  applyScriptedButtons(port0, scriptedButtons());
  // Comes after the scripted mask, so the run wins over a scripted up or down.
  if (scriptedRun()) port0.stickY = 100;
  PadStatus pads[kPadPorts];
  for (int i = 0; i < kPadPorts; ++i) pads[i] = guestPad(status[i]);
  // Must come before the frame presses are added below: readHostPads adds them itself by the
  // game's frame, and storing them here would tie their length to the poll.
  storeHostPads(pads);
  applyScriptedButtons(port0, framePressButtons(gxFrameCount()));   // the menu sees ZPR_PRESS too
  menu::setNavInput(port0.button, port0.stickX, port0.stickY);
}

bool bindDefaultKeyboard() {
  return aurora::PADSetKeyBindings(0, kKeyButtons, std::size(kKeyButtons), kKeyAxes, std::size(kKeyAxes));
}

u16 keyboardMadeButtons() {
  u16 bits = 0;
  // Goes by the default table, not by what the kit has bound at the moment.
  for (const aurora::PADKeyButtonBinding& b : kKeyButtons)
    if (aurora::key_down(b.scancode)) bits |= b.buttons;
  return bits;
}

void auroraLog(int level, const char* module, const char* message, std::uint32_t length) {
  if (level < auroraLogLevel()) return;
  const char* name = levelName(level);
  // Levels above 3 skip the folding, so a fatal message is printed even when it repeats the last
  // one.
  if (level <= 3) {
    static RepeatFilter filter;
    // The message is bounded by length and need not end in a null byte.
    std::string text = std::string(module) + ": " + std::string(message, strnlen(message, length));
    std::lock_guard lock(filter.mutex);
    if (text != filter.last) {
      filter.last = std::move(text);
      // A message prints on its first showing and its first two repeats, then only as a count at
      // repeats 1000, 2000 and so on. A different text in between starts the count again.
      filter.repeats = 0;
    } else if (++filter.repeats > 2) {
      if (filter.repeats % 1000 == 0) logPrintf("[aurora %s] %s (%llu times)\n", name, filter.last.c_str(), filter.repeats);
      return;
    }
  }
  logPrintf("[aurora %s] %s: %.*s\n", name, module, static_cast<int>(strnlen(message, length)), message);
  if (level == 4) std::abort();
}

ImFont* onImGuiInit() { return menu::loadFont(); }

}  // namespace rt
