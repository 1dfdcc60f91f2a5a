// The kit's pads: SDL game controllers on ports 0-3, and a keyboard binding on a port.
#pragma once
#include <cstdint>

namespace aurora {

inline constexpr int PAD_MAX_CONTROLLERS = 4;
inline constexpr std::int8_t PAD_ERR_NONE = 0, PAD_ERR_NO_CONTROLLER = -1;

// One port's state; buttons in host order with the console's bits.
struct PADStatus {
    std::uint16_t button;
    std::int8_t stickX, stickY, substickX, substickY;
    std::uint8_t triggerL, triggerR, analogA, analogB;
    std::int8_t err;
};

enum PADAxis : std::uint8_t { PAD_AXIS_STICK_X, PAD_AXIS_STICK_Y, PAD_AXIS_SUBSTICK_X, PAD_AXIS_SUBSTICK_Y,
                              PAD_AXIS_TRIGGER_L, PAD_AXIS_TRIGGER_R };

// A key (SDL scancode) that presses pad buttons, or moves an axis by a signed amount.
struct PADKeyButtonBinding {
    int scancode;
    std::uint16_t buttons;
};
struct PADKeyAxisBinding {
    int scancode;
    PADAxis axis;
    std::int16_t amount;
};

// Sets the keyboard binding of a port; refused (false) once PADInit ran.
bool PADSetKeyBindings(std::uint32_t port, const PADKeyButtonBinding* buttons, std::uint32_t buttonCount,
                       const PADKeyAxisBinding* axes, std::uint32_t axisCount);
void PADInit();
// Lets the port's keyboard binding take part in PADRead.
void PADSetKeyboardActive(std::uint32_t port, bool active);
// Fills the four ports: the controller on the port, with the port's keys added when active.
void PADRead(PADStatus status[PAD_MAX_CONTROLLERS]);

}  // namespace aurora
