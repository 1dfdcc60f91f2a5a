// A game controller of SDL's virtual joystick driver, so tests reach the real controller path.
#pragma once
#include <SDL.h>

namespace zprxtest {

// Attaches a virtual controller with every standard axis and button: its device index, or -1.
inline int attachVirtualPad() {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "virtual pad";
    return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace zprxtest
