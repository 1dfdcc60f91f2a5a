/*
 * Draws the co-op interface with ImGui: notices, the goal waiting text, the partner's name tag,
 * the chat box and the pages of settings. drawOverlay first shows what can appear without a
 * session, then the name tag and chat, which need one. The tabs edit static text buffers that
 * fillBuffers loads once, and copy changes back into the settings under writerMutex. The lock is
 * always released before saveSettings is called, and text and colour edits are saved only when the
 * edit ends, not at each step.
 */
#include "runtime/coop/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/coop/chat.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/coop.h"
#include "runtime/coop/discord.h"
#include "runtime/coop/game.h"
#include "runtime/coop/session.h"
#include "runtime/coop/settings.h"
#include "runtime/menu/menu.h"
#include "kit/kit.h"

namespace rt::coop {

namespace {

struct Preset {
    const char* name;
    u32 colour;
};
// Colours are 0xRRGGBB. The loop in drawColours counts to a literal 10, so it has to change along
// with the number of presets.
constexpr Preset kColourPresets[10] = {{"Red", 0xE02020},  {"Orange", 0xF08020}, {"Yellow", 0xF0D020},
                                       {"Green", 0x20C040}, {"Cyan", 0x20C8E0},   {"Blue", 0x2050F0},
                                       {"Purple", 0x8030E0}, {"Pink", 0xF060C0},  {"White", 0xF0F0F0},
                                       {"Black", 0x303030}};

// Shared by the overlay windows, which must not take the keyboard focus when they appear.
// Automatic resizing fits the notices to their text; drawChat removes it to keep a fixed width.
constexpr ImGuiWindowFlags kOverlayFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

constexpr int kScancodeT = 23;   // SDL_SCANCODE_T

NoticeWatch s_watch;
bool s_pendingOpen = false, s_keyWasDown = false, s_chatFirstFrame = false;
// Holds 149 bytes and a terminator, which fits the chat message's text field, so sendChat never
// shortens a typed line.
char s_line[150] = {};
char s_code[16] = {}, s_name[25] = {}, s_appId[32] = {};
bool s_buffersFilled = false;

// Runs its body once. Filling the buffers again on a later frame would overwrite what the player
// is typing, so a setting changed elsewhere afterwards does not show up in these fields.
void fillBuffers() {
    if (s_buffersFilled) return;
    s_buffersFilled = true;
    std::lock_guard<std::mutex> lock(writerMutex());
    std::snprintf(s_code, sizeof s_code, "%s", settings().last_code.c_str());
    std::snprintf(s_name, sizeof s_name, "%s", settings().name.c_str());
    std::snprintf(s_appId, sizeof s_appId, "%s", settings().discord_app_id.c_str());
}

ImVec4 colourOf(u32 rgb, float alpha) {
    return ImVec4(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, alpha);
}

int upperCase(ImGuiInputTextCallbackData* data) {
    // toupper is defined only for values that fit an unsigned char, while ImGui can pass any
    // Unicode character; those of 128 and above stay as typed.
    if (data->EventChar < 128) data->EventChar = static_cast<ImWchar>(std::toupper(data->EventChar));
    return 0;
}

void drawNameTag(const ImVec2& display) {
    float x, y;
    u32 colour;
    if (!partnerNameTag(x, y, colour)) return;
    const std::string name = partnerName();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize() * 1.1f;
    const ImVec2 text = font->CalcTextSizeA(size, 1e9f, 0, name.c_str());
    // The 640 x 480 picture is fitted into the window by the smaller ratio and centred. At 1920 x
    // 1080 the scale is 2.25, so x = 420 lands 225 pixels right of the middle. Taking off half the
    // text's width and its full height puts the name centred above the point.
    const float s = std::min(display.y / 480, display.x / 640);
    const float px = display.x / 2 + (x - 320) * s - text.x / 2, py = display.y / 2 + (y - 240) * s - text.y;
    if (px + text.x < 0 || py + text.y < 0 || px > display.x || py > display.y) return;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    // The dark copy, shifted by two pixels, is drawn first so that the coloured name covers it and
    // the rest remains as a shadow. The background list keeps both behind the ImGui windows.
    list->AddText(font, size, ImVec2(px + 2, py + 2), IM_COL32(0, 0, 0, 0xAA), name.c_str());
    list->AddText(font, size, ImVec2(px, py), imColour(colour, 1), name.c_str());
}

void drawChat(const ImVec2& display, bool menuOpen) {
    // An opening requested in the previous call is carried out here, before the key is read again.
    // The input field is therefore not yet there in the frame of the key press, and the T that
    // opens the chat is not typed into it.
    if (s_pendingOpen) {
        g_chatOpen = true;
        s_line[0] = 0;
        s_pendingOpen = false;
        s_chatFirstFrame = true;
    }
    const bool keyDown = aurora::key_down(kScancodeT);
    // Only a fresh press counts, and not while the menu, the chat or another text field may want
    // the letter.
    if (keyDown && !s_keyWasDown && !menuOpen && !g_chatOpen && !ImGui::GetIO().WantTextInput &&
        relay().state() == ::coop::RelayState::Connected)
        s_pendingOpen = true;
    s_keyWasDown = keyDown;
    const bool open = g_chatOpen;
    const double now = nowSeconds();
    const std::deque<ChatLine> lines = shownChatLines(open, now);
    if (lines.empty() && !open) return;
    const float fontSize = ImGui::GetFontSize();
    // The pivot pins the bottom left corner at 80% of the height, so the box grows upwards as
    // lines are added. A height of 0 below means it fits its contents.
    ImGui::SetNextWindowPos(ImVec2(16, 0.8f * display.y), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowSize(ImVec2(std::min(34 * fontSize, 0.45f * display.x), 0));
    ImGui::SetNextWindowBgAlpha(open ? 0.6f : 0.25f);
    ImGuiWindowFlags flags = (kOverlayFlags & ~ImGuiWindowFlags_AlwaysAutoResize);
    // A closed chat lets mouse clicks pass through.
    if (!open) flags |= ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##chat", nullptr, flags)) {
        for (const ChatLine& l : lines) {
            // While the chat is closed, a line fades over its last two seconds: with one second
            // left its alpha is 0.5. Opening the chat shows every listed line in full.
            const float alpha = open ? 1.0f : std::clamp(static_cast<float>((l.time + kChatLineSeconds - now) * 0.5), 0.0f, 1.0f);
            ImGui::TextColored(colourOf(l.colour, alpha), "%s:", l.name.c_str());
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, alpha));
            ImGui::TextWrapped("%s", l.text.c_str());
            ImGui::PopStyleColor();
        }
        if (open) {
            std::string name;
            {
                std::lock_guard<std::mutex> lock(writerMutex());
                name = settings().name;
            }
            ImGui::TextColored(colourOf(ownChatColour(), 1), "%s:", name.c_str());
            ImGui::SameLine();
            ImGui::SetNextItemWidth(-1);
            // Applies to the item that follows, so it must stay directly before the input field.
            // Asking again whenever nothing is active brings the focus back after a click
            // elsewhere.
            if (s_chatFirstFrame || !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            s_chatFirstFrame = false;
            if (ImGui::InputText("##line", s_line, sizeof s_line, ImGuiInputTextFlags_EnterReturnsTrue)) {
                // Enter on an empty line just closes the box. Escape closes it without sending,
                // and the abandoned text is cleared at the next opening.
                if (s_line[0]) sendChat(s_line);
                g_chatOpen = false;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
                g_chatOpen = false;
            }
        }
    }
    // ImGui requires End for each Begin, even when Begin returned false, so it stays outside the
    // if.
    ImGui::End();
}

}  // namespace

u32 imColour(u32 rgb, float alpha) {
    const u32 a = static_cast<u32>(std::clamp(alpha, 0.0f, 1.0f) * 255);
    // ImGui's default packing has red in the lowest byte and alpha in the highest, so red and blue
    // change places and green stays put: 0xF08020 at full alpha becomes 0xFF2080F0.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | a << 24;
}

void drawOverlay() {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 display = io.DisplaySize;
    // The overlay's text grows with the window; the menu drawn after it sizes its own.
    struct OverlayFontScale {
        explicit OverlayFontScale(float scale) { ImGui::GetIO().FontGlobalScale = scale; }
        // As a destructor this restores the scale on every way out, the early return outside a
        // session included.
        ~OverlayFontScale() { ImGui::GetIO().FontGlobalScale = 1; }
    } fontScale(std::max(1.0f, display.y / 760));
    const ::coop::RelayClient& client = relay();
    // Comes before currentNotice so that a notice raised by this call can be shown in the same
    // frame.
    noticeRelayChanges(s_watch, static_cast<int>(client.state()), client.partnerName(), client.error());
    const bool menuOpen = menu::isOpen();
    const Notice notice = currentNotice();
    if (nowSeconds() < notice.end) {
        // The pivot pins the top right corner, so long texts grow to the left. With the menu open
        // the notice moves down from 16 to 48 pixels.
        ImGui::SetNextWindowPos(ImVec2(display.x - 16, menuOpen ? 48.0f : 16.0f), ImGuiCond_Always, ImVec2(1, 0));
        ImGui::SetNextWindowBgAlpha(0.7f);
        if (ImGui::Begin("##notice", nullptr, kOverlayFlags | ImGuiWindowFlags_NoInputs))
            ImGui::TextUnformatted(notice.text.c_str());
        ImGui::End();
    }
    if (const std::string held = goalWaitingText(); !held.empty()) {
        ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.78f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowBgAlpha(0.7f);
        if (ImGui::Begin("##held", nullptr, kOverlayFlags | ImGuiWindowFlags_NoInputs))
            ImGui::TextUnformatted(held.c_str());
        ImGui::End();
    }
    // Anything above this line is also drawn in a solo game; what follows needs the partner's
    // session.
    if (!inSession()) return;
    drawNameTag(display);
    drawChat(display, menuOpen);
}

void drawCoopTab() {
    fillBuffers();
    ::coop::RelayClient& client = relay();
    const auto state = client.state();
    ImGui::TextDisabled("Online co-op through the relay server");
    ImGui::Separator();
    // The page has two forms: hosting or joining while there is no session or connection, and
    // otherwise the state of the connection with its code. A failed connection counts as the
    // second, so its error can be read and Leave remains available.
    if (!inSession() || state == ::coop::RelayState::NotConnected) {
        if (ImGui::Selectable("Host a game")) restartInSession(true, ::coop::newCode());
        ImGui::Separator();
        ImGui::TextUnformatted("Join with your partner's code:");
        ImGui::SetNextItemWidth(7 * ImGui::GetFontSize());
        ImGui::InputText("##code", s_code, sizeof s_code, ImGuiInputTextFlags_CallbackCharFilter, upperCase);
        ImGui::SameLine();
        // An empty result means the typed text gives no usable code, and Join stays disabled. The
        // button passes on the normalized code, not the raw text.
        const std::string code = ::coop::normalizeCode(s_code);
        ImGui::BeginDisabled(code.empty());
        if (ImGui::Button("Join")) restartInSession(false, code);
        ImGui::EndDisabled();
        if (!inSession()) {
            ImGui::Separator();
            // Wrapped: at large sizes the sentence is wider than the page.
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            ImGui::TextWrapped("Co-op plays on its own save (saves\\coop), apart from your game: hosting or joining "
                               "starts the game again in co-op.");
            ImGui::PopStyleColor();
        }
        return;
    }
    ImGui::TextUnformatted(::coop::stateName(state));
    if (state == ::coop::RelayState::Failed)
        if (const std::string error = client.error(); !error.empty()) ImGui::TextWrapped("%s", error.c_str());
    if (state == ::coop::RelayState::Connected) {
        ImGui::Text("Partner: %s", client.partnerName().c_str());
        // A negative ping is not a measurement and is left out.
        if (client.pingMs() >= 0) ImGui::Text("Ping: %d ms", client.pingMs());
    }
    const std::string code = client.code();
    ImGui::Text("%s code: %s", client.isHost() ? "Your" : "Joined", code.c_str());
    if (client.isHost()) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Copy")) ImGui::SetClipboardText(code.c_str());
    }
    if (ImGui::Selectable("Leave")) client.stop();
}

void drawNameTab() {
    fillBuffers();
    ImGui::TextUnformatted("Your name");
    ImGui::SetNextItemWidth(12 * ImGui::GetFontSize());
    // The settings follow each change, but the file is written only when the edit ends. An emptied
    // field is not copied, so the settings never receive an empty name from here.
    if (ImGui::InputText("##name", s_name, sizeof s_name) && s_name[0]) {
        std::lock_guard<std::mutex> lock(writerMutex());
        settings().name = s_name;
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) saveSettings();
    ImGui::Separator();
    drawColours();
}

void drawColours() {
    ImGui::TextUnformatted("Colours");
    if (inSession()) ImGui::TextDisabled("Your partner sees your colours too.");
    bool changed = false, save = false;
    // Edits go into a local copy. changed means the copy must go back to the settings this frame,
    // save that it must also reach the file: dragging in the picker sets only the first until the
    // drag ends.
    ColourSlots colours = ownColours();
    for (int i = 0; i < kColourSlots; ++i) {
        const ColourSlot& slot = kColourSlotTable[i];
        // A heading appears wherever the owner differs from the row before, so rows of one owner
        // must stay next to each other in the table. Testing i == 0 first keeps the index from
        // reaching -1.
        if (i == 0 || std::strcmp(slot.owner, kColourSlotTable[i - 1].owner) != 0) {
            ImGui::Separator();
            ImGui::TextUnformatted(slot.owner);
        }
        // The picker and preset buttons carry the same labels in each row; the pushed id is what
        // lets ImGui tell them apart.
        ImGui::PushID(i);
        bool on = colours[i] >= 0;
        if (ImGui::Checkbox(slot.label, &on)) {
            // Ticking a slot starts from its own default colour, and unticking stores -1. Since
            // the checkbox also updates on, the picker appears or disappears in the same frame.
            colours[i] = on ? static_cast<std::int32_t>(slot.onColour) : -1;
            changed = save = true;
        }
        if (on) {
            ImGui::Indent();
            const u32 c = static_cast<u32>(colours[i]);
            float rgb[3] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
            if (ImGui::ColorEdit3("##pick", rgb, ImGuiColorEditFlags_PickerHueWheel | ImGuiColorEditFlags_NoInputs)) {
                // Rounding matters: a channel of 32 becomes 32 / 255 and back, and plain
                // truncation could make it 31, shifting channels the player did not touch.
                const auto ch = [](float v) { return static_cast<u32>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
                colours[i] = static_cast<std::int32_t>(ch(rgb[0]) << 16 | ch(rgb[1]) << 8 | ch(rgb[2]));
                changed = true;
            }
            // Refers to the last item drawn, so it must stay between the picker and the preset
            // buttons.
            if (ImGui::IsItemDeactivatedAfterEdit()) save = true;
            const float size = ImGui::GetFrameHeight();
            for (int p = 0; p < 10; ++p) {
                ImGui::SameLine();
                ImGui::PushID(100 + p);
                if (ImGui::ColorButton("##preset", colourOf(kColourPresets[p].colour, 1), ImGuiColorEditFlags_NoTooltip,
                                       ImVec2(size, size))) {
                    colours[i] = static_cast<std::int32_t>(kColourPresets[p].colour);
                    changed = save = true;
                }
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kColourPresets[p].name);
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    if (changed) {
        {
            std::lock_guard<std::mutex> lock(writerMutex());
            settings().colours = colours;
        }
        // Called after the settings hold the new colours, so whoever reacts to the mark finds them
        // there.
        markColoursChanged();
    }
    if (save) saveSettings();
}

void drawDiscordTab() {
    fillBuffers();
    bool on;
    {
        // The checkbox works on a copy, so the lock is not held while ImGui draws. A click writes
        // the copy back and saves at once.
        std::lock_guard<std::mutex> lock(writerMutex());
        on = settings().discord;
    }
    if (ImGui::Checkbox("Show what I'm playing on Discord", &on)) {
        {
            std::lock_guard<std::mutex> lock(writerMutex());
            settings().discord = on;
        }
        saveSettings();
    }
    ImGui::Text("Status: %s", discord::status().c_str());
    ImGui::TextUnformatted("Application id");
    ImGui::SetNextItemWidth(12 * ImGui::GetFontSize());
    // Unlike the name, an emptied id is stored as well, so the player can remove it.
    if (ImGui::InputText("##appid", s_appId, sizeof s_appId, ImGuiInputTextFlags_CharsDecimal)) {
        std::lock_guard<std::mutex> lock(writerMutex());
        settings().discord_app_id = s_appId;
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) saveSettings();
}

}  // namespace rt::coop
