// The items of each screen, their rectangles, the four operations input drives and the input
// table that maps keys, mouse and gamepads onto them.
#include <cmath>

#include "launcher/app/items.h"

namespace launcher {

namespace {

using Items = std::vector<App::Item>;

// Labels and help are held as callables, like values that are worked out at each call. This wraps
// a fixed string in one, and the closure owns its copy, so it outlives the caller's string.
std::function<std::string()> text(std::string s) {
    return [s = std::move(s)] { return s; };
}

// Buttons a row apart in the list screens sit 12 units lower than the rows, in their middle.
constexpr float kRowX = 240, kRowY = 130, kRowPitch = 49, kRowW = 800, kRowH = 44;
// Rows and buttons share a centre line: 240 + 800 / 2 and 470 + 340 / 2 are both 640. Changing one
// width means moving its x too.
constexpr float kButtonX = 470, kButtonW = 340, kButtonH = 56, kButtonDrop = 12;
constexpr float kStickDeflection = 20000;
// Both are in the unit of the time handed to StickRepeat::poll.
constexpr double kStickFirstRepeat = 0.35, kStickRepeat = 0.12;

}  // namespace

// The fields are filled by position: id, label, value, step, press, help. The empty step makes
// App::step ignore a button, and the non-empty id makes layoutItems give it a button's rectangle.
void addButton(Items& list, std::string id, std::function<void()> press, std::string help) {
    list.push_back({std::move(id), {}, {}, {}, std::move(press), text(std::move(help))});
}

void addSetting(Items& list, std::string label, std::function<std::string()> value, std::function<void(int)> step,
                std::string help, std::function<void()> press) {
    // The default press copies step, so this has to come before step is moved into the item below;
    // afterwards it would capture an emptied function.
    if (!press) press = [step] { step(1); };
    list.push_back({{}, text(std::move(label)), std::move(value), std::move(step), std::move(press), text(std::move(help))});
}

void addRow(Items& list, std::string label, std::function<std::string()> value, std::string help,
            std::function<void()> press) {
    list.push_back({{}, text(std::move(label)), std::move(value), {}, std::move(press), text(std::move(help))});
}

// The list is built anew from the live status at each call, so two calls can differ in length when
// a build or an update changes state between them.
std::vector<App::Item> App::items() {
    return itemsFor(setup.status(), updater.status(), screen == Screen::Coop ? lobbyStatusOf(relay) : LobbyStatus{});
}

// An item's position is what selected and the second argument of goTo refer to. On Main with a
// disc, play is 0, coop 1 and settings 2, and back() returns to those numbers, so reordering these
// items means changing back() as well.
std::vector<App::Item> App::itemsFor(const Setup::Status& build, const Updater::Status& update, const LobbyStatus& lobby) {
    Items list;
    switch (screen) {
    case Screen::Main:
        if (discUsable()) {
            addButton(list, "play", [this] { startGame({}); },
                      needsBuild ? "Start the game. First the game is built from your disc, once: about 10 to 20 minutes."
                                 : "Start the game.");
            addButton(list, "coop", [this] { loadCoop(); },
                      "Play the story together online, each on your own screen. Co-op has its own save.");
            addButton(list, "settings", [this] { goTo(Screen::Settings, 0); },
                      "Display, frame rate, sound and disc options.");
            // It goes in after settings so that the first three positions stay the same whether or
            // not an update is out; only quit moves, from 3 to 4.
            if (update.state == UpdateState::Available)
                addButton(list, "update", [this] { startUpdate(); },
                          "Version " + update.latest +
                              " is out: download and install it (about 75 MB). Your saves and settings stay.");
            addButton(list, "quit", [this] { quit = true; }, "Close the launcher.");
        } else {
            addButton(list, "choosedisc", [this] { openDiscDialog(); }, "");
            addButton(list, "quit", [this] { quit = true; }, "");
        }
        break;
    case Screen::Settings:
        addSettingRows(list);
        addButton(list, "back", [this] { back(); }, "Back to the main menu. Settings are saved.");
        break;
    case Screen::Mods:
        for (std::size_t i = 0; i < mods.size(); ++i) {
            const ModEntry& mod = mods[i];
            // The closures keep the index and look the mod up when called, so the value shown
            // follows a switch. The step ignores its direction: left, right and the default press
            // all toggle the mod.
            addSetting(list, mod.name, [this, i] { return std::string(mods[i].enabled ? "On" : "Off"); },
                       [this, i](int) { switchMod(i); },
                       mod.author.empty() ? mod.description : "by " + mod.author + ". " + mod.description);
        }
        addButton(list, "back", [this] { goTo(Screen::Main, 3); }, "Back to the main menu.");
        break;
    case Screen::Setup:
        // A running build offers only cancel, a stopped one a retry and a way back, and a finished
        // one nothing, so callers must cope with an empty list.
        if (build.running) {
            addButton(list, "cancel", [this] { setup.cancel(); },
                      "Stop building. Nothing is kept: it starts over the next time you press PLAY.");
        } else if (!build.done) {
            addButton(list, "tryagain", [this] { startBuild(); }, "Start the setup again.");
            addButton(list, "back", [this] { goTo(Screen::Main, 0); }, "Back to the main menu.");
        }
        break;
    case Screen::Coop: addLobbyRows(list, lobby); break;
    case Screen::Update:
        if (update.state == UpdateState::Failed) {
            addButton(list, "tryagain", [this] { startUpdate(); }, "Try the update again.");
            addButton(list, "back", [this] { goTo(Screen::Main, 0); }, "Back to the main menu.");
        }
        break;
    }
    return list;
}

void App::startUpdate() {
    goTo(Screen::Update, 0);
    updater.install(programFolder);
}

// Rectangle k belongs to item k. itemInput relies on this when it turns the rectangle under the
// mouse into the selection.
std::vector<platform::Rect> layoutItems(Screen screen, bool discUsable, const std::vector<App::Item>& list) {
    const float n = static_cast<float>(list.size());
    std::vector<platform::Rect> rects;
    rects.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        const float i = static_cast<float>(k);
        switch (screen) {
        case Screen::Main: {
            const float x = discUsable ? 700 : 400, y0 = discUsable ? 380 : 330;
            // Items are 84 apart and the first moves up 42 for each item, so the column grows
            // evenly both ways around y0. Four items with a disc start at 380 - 168 = 212 and
            // follow at 296, 380 and 464.
            rects.push_back({x, y0 - 42 * n + 84 * i, 480, 66});
            break;
        }
        case Screen::Setup:
        case Screen::Update: {
            const float gap = 30 * (n - 1);
            // The buttons are centred as one group, 340 wide with gaps of 30, which makes the
            // pitch 370. Two of them span 710.
            rects.push_back({(kLogicalWidth - (340 * n + gap)) / 2 + 370 * i, 536, 340, 56});
            break;
        }
        default:
            if (list[k].id.empty()) rects.push_back({kRowX, kRowY + kRowPitch * i, kRowW, kRowH});
            else rects.push_back({kButtonX, kRowY + kRowPitch * i + kButtonDrop, kButtonW, kButtonH});
        }
    }
    return rects;
}

std::vector<platform::Rect> App::itemRects() { return layoutItems(screen, discUsable(), items()); }

void App::moveSelection(int d) {
    const auto n = static_cast<std::int32_t>(items().size());
    // Adding n before the remainder keeps the sum from going negative: up from item 0 of 4 gives
    // (-1 + 4 + 0) % 4 = 3. An empty list skips the division and leaves the selection alone.
    if (n > 0) selected = (d + n + selected) % n;
}

void App::step(int d) {
    if (screen == Screen::Setup) return moveSelection(d);   // its buttons stand side by side
    Items list = items();
    // The selection may point past the end, as the list can have shrunk since it was set. The
    // function runs from the local list, so it stays alive even if the call changes the screen or
    // the mods.
    if (selected >= 0 && static_cast<std::size_t>(selected) < list.size() && list[selected].step) list[selected].step(d);
}

void App::press() {
    Items list = items();
    if (selected >= 0 && static_cast<std::size_t>(selected) < list.size() && list[selected].press) list[selected].press();
}

// Leaving depends on the state as well as the screen. During a build it cancels and stays on
// Setup, and during Co-op text entry it only ends the entry, so a second call is needed to leave.
void App::back() {
    switch (screen) {
    case Screen::Settings:
        // The Back button of this screen calls back() too, so key, pad and button all save on the
        // way out.
        saveSettings(gameFolder / kSettingsFile);
        goTo(Screen::Main, 2);
        break;
    case Screen::Mods: goTo(Screen::Main, 3); break;
    case Screen::Setup:
        if (setup.status().running) setup.cancel();
        else goTo(Screen::Main, 0);
        break;
    case Screen::Coop:
        if (textTarget) endTextEntry();
        else goTo(Screen::Main, 1);
        break;
    case Screen::Update:
        // Going back works only after a failure, the same condition under which itemsFor offers
        // this screen's buttons.
        if (updater.status().state == UpdateState::Failed) goTo(Screen::Main, 0);
        break;
    case Screen::Main: break;
    }
}

void App::itemInput(const platform::Event& event) {
    using platform::EventKind;
    using platform::Key;
    using platform::PadButton;
    switch (event.kind) {
    case EventKind::Key:
        switch (event.key) {
        case Key::Up: return moveSelection(-1);
        case Key::Down: return moveSelection(1);
        case Key::Left: return step(-1);
        case Key::Right: return step(1);
        case Key::Enter:
        case Key::KeypadEnter:
        case Key::Space:
            // A held key must not press again and again, while the arrows above let repeats
            // through to scroll the list.
            if (!event.repeat) press();
            return;
        case Key::Escape:
        case Key::Backspace:
            if (!event.repeat) back();
            return;
        default: return;
        }
    case EventKind::MouseMotion:
    case EventKind::MouseButton: {
        const std::vector<platform::Rect> rects = itemRects();
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const platform::Rect& r = rects[i];
            // The left and top edges count as inside, the right and bottom ones as outside, so a
            // point on a shared edge belongs to one item.
            if (event.x < r.x || event.x >= r.x + r.w || event.y < r.y || event.y >= r.y + r.h) continue;
            // This comes before the press or step below, because both act on the selected item and
            // not on a position.
            selected = static_cast<std::int32_t>(i);
            if (event.kind == EventKind::MouseButton) {
                if (event.mouseButton == platform::MouseButton::Right) step(-1);
                else press();
            }
            break;
        }
        if (event.kind == EventKind::MouseButton && event.mouseButton == platform::MouseButton::X1) back();
        return;
    }
    case EventKind::PadButton:
        switch (event.padButton) {
        case PadButton::South:
        case PadButton::Start: return press();
        case PadButton::East: return back();
        case PadButton::DpadUp: return moveSelection(-1);
        case PadButton::DpadDown: return moveSelection(1);
        case PadButton::DpadLeft: return step(-1);
        case PadButton::DpadRight: return step(1);
        default: return;
        }
    default: return;
    }
}

// All sticks merge into one direction: the last one deflected wins, and on a single stick vertical
// beats horizontal. A push acts at once, then repeats after 0.35 and every 0.12 from there: pushed
// at 10.00, it fires again at 10.35 and 10.47.
StickRepeat::Direction StickRepeat::poll(const std::vector<platform::Stick>& sticks, double now) {
    Direction direction = Direction::None;
    for (const platform::Stick& s : sticks) {
        if (std::abs(static_cast<float>(s.y)) > kStickDeflection) direction = s.y < 0 ? Direction::Up : Direction::Down;
        else if (std::abs(static_cast<float>(s.x)) > kStickDeflection) direction = s.x < 0 ? Direction::Left : Direction::Right;
    }
    // Centred sticks come through here as well, which clears held, so the next push in the same
    // direction counts as new.
    if (direction == Direction::None || direction != held) {
        held = direction;
        next = now + kStickFirstRepeat;
        return direction;
    }
    if (now < next) return Direction::None;
    // Counting from the due time and not from now keeps the pace even when polls come late: due at
    // 10.35 but polled at 10.36, the next is still due at 10.47.
    next += kStickRepeat;
    if (next < now) next = now + kStickRepeat;   // after a long pause: no burst of repeats
    return direction;
}

// Each call makes at most one move, so the repeat rate can't exceed the rate at which this is
// called.
void App::applyStick(double now) {
    switch (stickRepeat.poll(platform::gamepadLeftSticks(), now)) {
    case StickRepeat::Direction::Up: return moveSelection(-1);
    case StickRepeat::Direction::Down: return moveSelection(1);
    case StickRepeat::Direction::Left: return step(-1);
    case StickRepeat::Direction::Right: return step(1);
    case StickRepeat::Direction::None: return;
    }
}

}  // namespace launcher
