/*
 * Fills the console's pad state from SDL controllers and bound keys, both kept per port in one
 * shared Pads. Key bindings have to be set before PADInit, which locks them and turns controller
 * polling on. Each PADRead then updates the set of open controllers, reads the one on each port,
 * and lays the port's active keys over it.
 */
#include "kit/pad.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "kit/calls.h"

namespace aurora {

namespace {

// One bit per button, so several sources can be OR-ed into one state.
constexpr std::uint16_t kLeft = 0x0001, kRight = 0x0002, kDown = 0x0004, kUp = 0x0008, kZ = 0x0010, kR = 0x0020,
                        kL = 0x0040, kA = 0x0100, kB = 0x0200, kX = 0x0400, kY = 0x0800, kStart = 0x1000;
// A trigger pressed past this (of 255) also presses its digital button, as the console's do at the end stop.
constexpr int kTriggerClick = 200;

struct KeyBinding {
    std::vector<PADKeyButtonBinding> buttons;
    std::vector<PADKeyAxisBinding> axes;
    // Bindings stay stored while this is false; PADRead just passes over them.
    bool active = false;
};

// Main thread only: the loop's input poll.
struct Pads {
    bool initialised = false;
    KeyBinding keys[PAD_MAX_CONTROLLERS];
    // The index is the port and null marks a free one. The handles are opened and closed by
    // refreshControllers.
    SDL_GameController* controllers[PAD_MAX_CONTROLLERS] = {};
};

Pads& pads() {
    static Pads p;
    return p;
}

// L and R are absent because they come from the triggers in readController; the right shoulder
// serves as Z.
constexpr struct {
    SDL_GameControllerButton button;
    std::uint16_t bits;
} kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, kA},          {SDL_CONTROLLER_BUTTON_B, kB},
    {SDL_CONTROLLER_BUTTON_X, kX},          {SDL_CONTROLLER_BUTTON_Y, kY},
    {SDL_CONTROLLER_BUTTON_START, kStart},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kZ},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kUp},   {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kRight},
};

// Drops controllers that went away and gives new ones the first free port.
void refreshControllers(Pads& p) {
    // Closing comes first so that a freed port can be reused in the same pass. The other
    // controllers keep their ports: if port 0 is unplugged while 1 is in use, the next new one
    // gets 0.
    for (SDL_GameController*& c : p.controllers)
        if (c && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        if (!SDL_IsGameController(i)) continue;
        // A device index shifts as devices come and go, while the instance id stays with a
        // connected device, so the id tells whether it is already open.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool open = std::any_of(std::begin(p.controllers), std::end(p.controllers), [id](SDL_GameController* c) {
            return c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id;
        });
        if (open) continue;
        auto free = std::find(std::begin(p.controllers), std::end(p.controllers), nullptr);
        // With all four ports taken, further controllers are ignored until one is freed.
        if (free == std::end(p.controllers)) return;
        *free = SDL_GameControllerOpen(i);
    }
}

// The shift maps SDL's -32768..32767 onto -128..127. SDL counts Y downwards and the pad upwards,
// hence the flip; -s - 1 mirrors the range without leaving it, -128 to 127 and 127 to -128.
std::int8_t stick(Sint16 v, bool flip) {
    int s = v >> 8;
    if (flip) s = -s - 1;
    return static_cast<std::int8_t>(std::clamp(s, -128, 127));
}

// SDL's 0..32767 becomes 0..255, and a negative reading becomes 0.
std::uint8_t trigger(Sint16 v) { return static_cast<std::uint8_t>(std::max(0, v >> 7)); }

void readController(SDL_GameController* c, PADStatus& s) {
    for (const auto& b : kButtons)
        if (SDL_GameControllerGetButton(c, b.button)) s.button |= b.bits;
    s.stickX = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX), false);
    s.stickY = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY), true);
    s.substickX = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX), false);
    s.substickY = stick(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY), true);
    s.triggerL = trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    s.triggerR = trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    // The threshold itself counts: an SDL reading of 25600 gives 25600 >> 7 = 200 and presses the
    // button.
    if (s.triggerL >= kTriggerClick) s.button |= kL;
    if (s.triggerR >= kTriggerClick) s.button |= kR;
    // The SDL buttons are only on or off, so the analogue values are full or zero.
    s.analogA = (s.button & kA) ? 255 : 0;
    s.analogB = (s.button & kB) ? 255 : 0;
    s.err = PAD_ERR_NONE;
}

// Runs after the controller on the same port: button bits are added to its own, but a pressed axis
// key overwrites its axis value. Keys are not summed, so of two held keys for one axis the later
// binding wins. A trigger key sets only the analogue value; the digital bit needs a button
// binding.
void readKeys(const KeyBinding& k, PADStatus& s) {
    int n = 0;
    const Uint8* down = SDL_GetKeyboardState(&n);
    auto pressed = [&](int code) { return code >= 0 && code < n && down[code]; };
    for (const PADKeyButtonBinding& b : k.buttons)
        if (pressed(b.scancode)) s.button |= b.buttons;
    for (const PADKeyAxisBinding& a : k.axes) {
        if (!pressed(a.scancode)) continue;
        // The 16-bit amount is limited to what the field holds: -200 becomes -128 on a stick and 0
        // on a trigger.
        auto signedAxis = [&](std::int8_t& v) { v = static_cast<std::int8_t>(std::clamp<int>(a.amount, -128, 127)); };
        auto unsignedAxis = [&](std::uint8_t& v) { v = static_cast<std::uint8_t>(std::clamp<int>(a.amount, 0, 255)); };
        switch (a.axis) {
            case PAD_AXIS_STICK_X: signedAxis(s.stickX); break;
            case PAD_AXIS_STICK_Y: signedAxis(s.stickY); break;
            case PAD_AXIS_SUBSTICK_X: signedAxis(s.substickX); break;
            case PAD_AXIS_SUBSTICK_Y: signedAxis(s.substickY); break;
            case PAD_AXIS_TRIGGER_L: unsignedAxis(s.triggerL); break;
            case PAD_AXIS_TRIGGER_R: unsignedAxis(s.triggerR); break;
        }
    }
    // Set even with no key down: an active binding makes the port count as connected.
    s.err = PAD_ERR_NONE;
}

}  // namespace

bool PADSetKeyBindings(std::uint32_t port, const PADKeyButtonBinding* buttons, std::uint32_t buttonCount,
                       const PADKeyAxisBinding* axes, std::uint32_t axisCount) {
    calls::record("PADSetKeyBindings");
    Pads& p = pads();
    if (p.initialised || port >= PAD_MAX_CONTROLLERS) return false;
    // assign copies the caller's arrays and replaces any earlier binding of the port; a count of 0
    // clears it.
    p.keys[port].buttons.assign(buttons, buttons + buttonCount);
    p.keys[port].axes.assign(axes, axes + axisCount);
    return true;
}

void PADInit() {
    calls::record("PADInit");
    Pads& p = pads();
    if (p.initialised) return;
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    p.initialised = true;
}

void PADSetKeyboardActive(std::uint32_t port, bool active) {
    calls::record("PADSetKeyboardActive");
    // Allowed before or after PADInit; a port out of range is ignored.
    if (port < PAD_MAX_CONTROLLERS) pads().keys[port].active = active;
}

void PADRead(PADStatus status[PAD_MAX_CONTROLLERS]) {
    Pads& p = pads();
    if (p.initialised) {
        // Updates SDL's controller state first, so the checks and reads below see current values.
        SDL_GameControllerUpdate();
        refreshControllers(p);
    }
    for (int port = 0; port < PAD_MAX_CONTROLLERS; ++port) {
        PADStatus& s = status[port];
        // Cleared first because both readers OR into the buttons. The error then stands unless a
        // controller or an active binding resets it.
        s = PADStatus{};
        s.err = PAD_ERR_NO_CONTROLLER;
        if (p.controllers[port]) readController(p.controllers[port], s);
        if (p.keys[port].active) readKeys(p.keys[port], s);
    }
}

}  // namespace aurora
