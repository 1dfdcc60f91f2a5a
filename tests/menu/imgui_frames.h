// Headless ImGui frames for the overlay window: a context with the menu's font, an injected
// clock and keyboard, and mouse clicks at screen positions.
#pragma once
#include <SDL_scancode.h>
#include <imgui.h>

#include <set>

#include "menu_fixture.h"
#include "runtime/menu/menu.h"

namespace menu_frames {

class WindowTest : public menu_fixture::MenuTest {
protected:
    void SetUp() override {
        menu_fixture::MenuTest::SetUp();
        if (!ImGui::GetCurrentContext()) {
            ImGui::CreateContext();
            ImGui::GetIO().IniFilename = nullptr;
            rt::menu::loadFont();
            unsigned char* pixels;
            int w, h;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
        ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
        // As the SDL backend does: ImGui sees the same keys, by scancode.
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        rt::menu::setClock([this] { return now_; });
        rt::menu::setKeySource([this](int key) { return keys_.count(key) != 0; });
        rt::menu::setKeyboardButtons([this] { return keyboardButtons_; });
        if (startClosed()) closeFully();
    }
    virtual bool startClosed() { return true; }

    // One overlay frame, 1/60 s after the last.
    void frame() {
        now_ += 1.0 / 60;
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        for (int k = 0; k < 512; ++k) io.KeysDown[k] = keys_.count(k) != 0;
        ImGui::NewFrame();
        rt::menu::draw();
        ImGui::Render();
        io.MouseDown[0] = io.MouseDown[1] = false;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // A key held for one frame, then let go for one.
    void tap(int key) {
        keys_.insert(key);
        frame();
        keys_.erase(key);
        frame();
    }
    // A left click: the mouse moves there, is pressed for a frame and let go.
    void click(float x, float y) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        frame();
    }
    void open() {
        if (!rt::menu::isOpen()) tap(SDL_SCANCODE_F1);
        frames(60);   // fully faded in
    }
    void closeFully() {
        keys_.clear();
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        frame();
        ImGui::SetWindowFocus(nullptr);
        tap(SDL_SCANCODE_ESCAPE);
        frames(60);
    }

    double now_ = 100;
    std::set<int> keys_;
    rt::u16 keyboardButtons_ = 0;
};

}  // namespace menu_frames
