// Screens, input outside the items, text entry, the disc dialog's hand-off and the build.
#include "launcher/app/app.h"

#include <system_error>

namespace launcher {

namespace {

constexpr const char* kInvalidCodeNotice = "That's not a code: codes are six letters and digits.";

}  // namespace

// Destroyed in reverse field order: the relay's worker is stopped, the build cancelled and
// its thread joined, the disc closed.
App::App(coop::RelayClient::Clock relayClock) : relay(std::move(relayClock)) {}
App::~App() = default;

void App::goTo(Screen to, std::int32_t index) {
    screen = to;
    selected = index;
    screenTime = 0;
    itemGlow.fill(0);
}

void App::setNotice(const std::string& text) {
    // Setting the same text again restarts its time on screen.
    notice = text;
    noticeTime = clock;
}

std::filesystem::path utf8Path(const std::string& text) {
    // Goes through u8string because a path made from a plain std::string is read in the system's
    // narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void App::startBuild() {
    // The screen changes before the start, so when that throws, the notice appears over Setup.
    goTo(Screen::Setup, 0);
    try {
        setup.start(programFolder, utf8Path(settings.disc), gameFolder / kSetupLogFile);
    } catch (const std::system_error& e) {
        setNotice(std::string("The build didn't start: ") + e.what());
    }
}

void App::reactToFinishedBuild() {
    // Going to Main below makes this check fail on the next pass, so one finished build isn't
    // acted on again.
    if (screen != Screen::Setup) return;
    const Setup::Status status = setup.status();
    if (status.running || !status.done) return;
    // Asked afresh, because done alone doesn't say the build succeeded: if one is still needed,
    // the player lands on Main and no game starts.
    needsBuild = Setup::needsBuild(programFolder, utf8Path(settings.disc));
    goTo(Screen::Main, 0);
    if (!needsBuild) startGame(pendingArgs);
}

void App::beginTextEntry(std::string* target, std::size_t max, bool upper) {
    // The entry edits the string in place, so the target must outlive it; endTextEntry also tells
    // name from code by this address.
    textTarget = target;
    textMax = max;
    textUpper = upper;
    platform::startTextInput();
}

void App::endTextEntry() {
    if (!textTarget) return;
    std::string* target = textTarget;
    // Cleared before the work below, so a further call returns at once.
    textTarget = nullptr;
    platform::stopTextInput();
    if (target == &coopName) {
        if (coopName.empty()) coopName = "Player";
        coopSet(coopLines, "name", coopName);
        writeCoop();
    } else if (target == &coopCode && !coopCode.empty()) {
        const std::string code = coop::normalizeCode(coopCode);
        // A rejected code stays in the field as typed, ready to be corrected; an empty one never
        // gets here and ends the entry silently.
        if (code.empty()) {
            setNotice(kInvalidCodeNotice);
            return;
        }
        coopCode = code;
        startCoop(false, code);
    }
}

namespace {

// Typed text as the entry keeps it: printable ASCII only, up to the limit, upper-cased on request.
void appendTyped(std::string& target, const std::string& typed, std::size_t max, bool upper) {
    for (char c : typed) {
        // Works on bytes: those of a UTF-8 letter such as é are negative or above 126, depending
        // on char's sign, so the letter is dropped whole.
        if (c < 32 || c > 126 || target.size() >= max) continue;
        target += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

}  // namespace

void App::handleEvent(const platform::Event& event) {
    using platform::EventKind;
    using platform::Key;
    // Handled ahead of the text entry, so these work while the player types.
    switch (event.kind) {
    case EventKind::Quit: quit = true; return;
    case EventKind::PadAdded: platform::openGamepad(event.device); return;
    case EventKind::DrawingLost:
        dropTexture(backgroundLayer);
        dropTexture(shadeLayer);
        return;
    default: break;
    }
    if (textTarget) {
        if (event.kind == EventKind::Key) {
            if (event.key == Key::Backspace) {
                if (!textTarget->empty()) textTarget->pop_back();
            } else if (event.key == Key::Enter || event.key == Key::KeypadEnter || event.key == Key::Escape) {
                endTextEntry();
            }
            // Other keys stop here too, so typing never drives the items; events that are neither
            // keys nor text go on to itemInput.
            return;
        }
        if (event.kind == EventKind::Text) {
            appendTyped(*textTarget, event.text, textMax, textUpper);
            return;
        }
    }
    itemInput(event);
}

void App::discPicked(const std::vector<std::string>& paths) {
    // Only stores the answer; the disc is loaded later, by takePickedDisc.
    std::lock_guard<std::mutex> lock(pickMutex);
    pickedPath = paths.empty() ? std::string() : paths.front();
    picked = true;
}

void App::takePickedDisc() {
    std::string path;
    {
        // The path is moved out under the lock and used after its release, so saving and loading
        // never hold up the callback.
        std::lock_guard<std::mutex> lock(pickMutex);
        if (!picked) return;
        picked = false;
        path = std::move(pickedPath);
    }
    // A cancelled dialog keeps the current disc.
    if (path.empty()) return;
    settings.disc = path;
    // Saved before the disc is checked, so an unusable choice is remembered too, but only a usable
    // one leads to Main.
    saveSettings(gameFolder / kSettingsFile);
    loadDisc();
    if (discUsable()) goTo(Screen::Main, 0);
}

}  // namespace launcher
