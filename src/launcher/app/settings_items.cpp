// The rows of the Settings screen: what each shows, how a step changes it, and its help.
#include <array>

#include "launcher/app/app.h"
#include "launcher/app/items.h"

namespace launcher {

namespace {

// The sizes in the order a step walks them. The first also stands for a size not in the table,
// which is why windowSizeIndex searches from 1 and falls back to 0.
constexpr std::array<std::pair<int, int>, 5> kWindowSizes = {
    {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};

// Both directions flip a setting of two values.
std::function<void(int)> flip(bool& value) {
    // The row keeps a reference to the setting, so the Settings object must outlive the list.
    return [&value](int) { value = !value; };
}

std::function<std::string()> choice(const bool& value, const char* on, const char* off) {
    return [&value, on, off] { return std::string(value ? on : off); };
}

}  // namespace

std::size_t windowSizeIndex(int width, int height) {
    for (std::size_t i = 1; i < kWindowSizes.size(); ++i)
        if (kWindowSizes[i] == std::pair{width, height}) return i;
    return 0;   // 1280 x 720, and any size of launcher.ini's own
}

std::string discFileName(const std::string& disc) {
    // Cuts at the last separator of either kind, so games/a.iso shows as a.iso.
    const std::size_t cut = disc.find_last_of("\\/");
    return cut == std::string::npos ? disc : disc.substr(cut + 1);
}

void App::addSettingRows(std::vector<Item>& list) {
    Settings& s = settings;
    addSetting(list, "Display", choice(s.fullscreen, "Full screen", "Window"), flip(s.fullscreen),
               "Play in a window or on the whole screen.");
    addSetting(
        list, "Window size",
        [&s] { return std::to_string(s.windowWidth) + " x " + std::to_string(s.windowHeight); },
        [&s](int d) {
            const std::size_t n = kWindowSizes.size();
            // Adding n first keeps the sum from going negative before the cast to an unsigned
            // type: a step of -1 from index 0 gives (-1 + 5 + 0) % 5 = 4, so 1280 x 720 wraps to
            // 3840 x 2160. A size not in the table steps as if it were 1280 x 720.
            const std::size_t next = (static_cast<std::size_t>(d + static_cast<int>(n)) + windowSizeIndex(s.windowWidth, s.windowHeight)) % n;
            std::tie(s.windowWidth, s.windowHeight) = kWindowSizes[next];
        },
        "The window's size. Full screen always uses your display's resolution.");
    addSetting(list, "Aspect ratio", choice(s.widescreen, "Widescreen 16:9", "Original 4:3"), flip(s.widescreen),
               "Widescreen shows more of the world to the sides; 4:3 is the GameCube's picture.");
    addSetting(list, "Frame rate", choice(s.sixtyFps, "60 fps", "Match display"), flip(s.sixtyFps),
               "Match display draws in-between frames on 120 and 144 Hz screens. 60 fps shows the game's own frames "
               "only.");
    // Steps of ten points, held to 0 through 100: 95 goes up to 100 and then down to 90.
    addSetting(
        list, "Volume", [&s] { return std::to_string(s.volume) + "%"; },
        [&s](int d) { s.volume = std::clamp(s.volume + 10 * d, 0, 100); }, "How loud the game plays.");
    addSetting(list, "Disc loading", choice(s.instantDisc, "Instant", "Like the console"), flip(s.instantDisc),
               "Like the console keeps the original loading times. Instant loads at once.");
    // A step in either direction opens the same dialog as a press.
    addSetting(
        list, "Disc", [&s] { return discFileName(s.disc); }, [this](int) { openDiscDialog(); },
        "The disc image the game is played from. Press to choose another.", [this] { openDiscDialog(); });
}

void App::openDiscDialog() {
    discDialog.open(settings.disc, {{"GameCube disc image", "*.iso *.gcm"}, {"All files", "*"}},
                    [this](const std::string& path) {
                        // An empty path is passed on as an empty list, not as a list with one
                        // empty name.
                        discPicked(path.empty() ? std::vector<std::string>{} : std::vector<std::string>{path});
                    });
}

}  // namespace launcher
