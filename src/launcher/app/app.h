// The launcher's one application object: its settings, the chosen disc and its art, the
// screen shown, the build, the co-op lobby's relay client, the running game and the small
// amount of input state. Everything here runs on the window thread but the disc dialog's
// callback (discPicked), which hands its path over under pickMutex.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "launcher/app/update/updater.h"
#include "launcher/setup/setup.h"
#include "platform/file_dialog.h"
#include "platform/platform.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/gvr.h"
#include "runtime/coop/relay/relay_client.h"

namespace launcher {

inline constexpr int kLogicalWidth = 1280, kLogicalHeight = 720;
inline constexpr const char* kWindowTitle = "Zephyrun";
inline constexpr const char* kSettingsFile = "launcher.ini";
inline constexpr const char* kCoopFile = "coop.ini";
inline constexpr const char* kSetupLogFile = "setup.log";
inline constexpr float kNoticeSeconds = 8;
inline constexpr int kGlowSlots = 16;
// The game's window size as the runtime accepts it; a side read outside keeps its default.
inline constexpr int kMinWindowWidth = 320, kMinWindowHeight = 240, kMaxWindowSide = 16384;

enum class Screen : std::int32_t { Main = 0, Settings = 1, Mods = 2, Setup = 3, Coop = 4, Update = 5 };

// The launcher's settings, kept in launcher.ini.
struct Settings {
    std::string disc;          // path of the disc image, UTF-8
    bool fullscreen = false;
    std::int32_t windowWidth = 1920;
    std::int32_t windowHeight = 1080;
    bool widescreen = true;
    bool sixtyFps = false;     // 60 fps only, no in-between frames
    std::int32_t volume = 100; // 0 to 100
    bool instantDisc = false;  // disc reads at once instead of the console's loading times
};

// launcher.ini's text read into the settings (a later line wins; unknown keys and lines
// without "=" are skipped), and the seven lines written.
void readSettingsText(const std::string& text, Settings& settings);
std::string settingsText(const Settings& settings);
// The leading decimal number of the text: blanks skipped, an optional sign, digits up to the
// first other character; 0 without digits. Saturates at the ends of its type.
std::int64_t leadingNumber(const std::string& text);

// coop.ini as the launcher keeps it: every line holding "=", split at the first one, in
// file order, one trailing CR removed.
using CoopLines = std::vector<std::pair<std::string, std::string>>;
CoopLines readCoopLines(const std::string& text);
std::string coopLookup(const CoopLines& lines, const std::string& key, const std::string& fallback);
// Changes the first line of the key, or appends one.
void coopSet(CoopLines& lines, const std::string& key, const std::string& value);
std::string coopText(const CoopLines& lines);

// The working folder: the first of the current folder, the program folder and its parent
// that holds a launcher.ini (any kind of entry) or a saves folder; else the program folder.
std::filesystem::path findGameFolder(const std::filesystem::path& currentFolder,
                                     const std::filesystem::path& programFolder);
std::filesystem::path findGameFolder(const std::filesystem::path& programFolder);

// The game window's size: 1600 x 900 when the primary display is at least 1080 pixels tall,
// else 1280 x 720 (an unreadable mode reads as 0).
std::pair<int, int> windowSizeFor(int displayHeight);

// The runtime's arguments after its program path, for these settings and the extra ones.
std::vector<std::string> runtimeArguments(const Settings& settings, const std::vector<std::string>& extra);
// The notice of a game that ended with that code, as the system delivered it.
std::string abnormalEndNotice(std::uint32_t code);
// Starts the program with the arguments in the working folder, without waiting, its handle
// in process (an ended game's was released when its end was read). False with "couldn't
// start <file name> (error <code>)".
bool startProcess(platform::ProcessHandle& process, const std::filesystem::path& program,
                  const std::vector<std::string>& args, const std::filesystem::path& workingFolder,
                  std::string& error);

// A UTF-8 text as a path.
std::filesystem::path utf8Path(const std::string& text);

struct Texture {
    void* handle = nullptr;   // the renderer's texture; null when empty
    float width = 0, height = 0;

    // The whole texture into the destination, tinted; nothing when empty.
    void draw(platform::Window* window, const platform::Rect& destination, const platform::Colour& tint,
              platform::Blend blend) const;
};

// A texture of the window's renderer from the image; empty for an image without pixels or
// when the renderer can't make it.
Texture makeTexture(platform::Window* window, const rt::GvrTexture& image);

struct Mote {
    float x = 0, y = 0, vx = 0, vy = 0, size = 0, phase = 0;
    std::int32_t kind = 0;
};
inline constexpr int kMoteCount = 34;
// The background motes as start-up makes them, from MT19937 seeded with 1234.
std::vector<Mote> makeMotes();

// The left stick's repeat: a direction acts at once, again after 0.35 s of holding, then
// every 0.12 s. The stick beyond 20000 counts, its vertical axis first; of several deflected
// sticks the last one decides.
class StickRepeat {
public:
    enum class Direction { None, Up, Down, Left, Right };
    // The direction to act on at this time (seconds of a steady clock), or None.
    Direction poll(const std::vector<platform::Stick>& sticks, double now);

private:
    Direction held = Direction::None;
    double next = 0;
};

// The progress texts: "M:SS" of whole seconds, "N min" (at least 1) or "H h MM min", and
// whole megabytes rounded to the nearest.
std::string formatClock(float seconds);
std::string formatDuration(int seconds);
std::string formatMegabytes(std::uint64_t bytes);

inline constexpr int kFontGlyphs = 224;
// The game's font as a glyph atlas.
struct Font {
    std::vector<std::uint8_t> data;
    Texture texture;
    std::array<std::int32_t, kFontGlyphs> left{};
    std::array<std::int32_t, kFontGlyphs> width{};
};

// The lobby's relay session as one pass sees it: the state and ping read once, the strings
// copied under the client's mutex.
struct LobbyStatus {
    coop::RelayState state = coop::RelayState::NotConnected;
    bool host = false;
    int ping = -1;
    std::string code, partner, error;
};
LobbyStatus lobbyStatusOf(const coop::RelayClient& relay);
// The Status row: the partner and the ping once connected, else the state's name and, when
// it failed, the reason.
std::string lobbyStatusText(const LobbyStatus& lobby);
// The value of a row that edits the field: while it is typed into, its text and a caret that
// blinks every half second of the clock; else its text, or the placeholder when empty.
std::string textFieldValue(float clock, const std::string* textTarget, const std::string& field,
                           const std::string& placeholder);

struct ModEntry {
    std::string folder, name, author, description;
    bool enabled = false;
};

class App {
public:
    // The lobby's relay link times its timers with the clock given (tests hand in their own).
    explicit App(coop::RelayClient::Clock relayClock = coop::nowSeconds);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One item of a screen: a button (its id names its label image) or a row with a label
    // and a value. Lists are built afresh from the App's state whenever they are needed.
    struct Item {
        std::string id;
        std::function<std::string()> label;
        std::function<std::string()> value;
        std::function<void(int)> step;
        std::function<void()> press;
        std::function<std::string()> help;
    };

    platform::Window* window = nullptr;
    std::filesystem::path programFolder;
    std::filesystem::path gameFolder;
    Settings settings;
    rt::DiscImage disc;
    Font font;
    std::string discProblem;
    Texture background;
    Texture logo;
    Texture menuSheet;
    std::array<Texture, 3> moteArt;
    std::array<Texture, 3> bubbles;
    // Two layers of every frame that never change, drawn once into textures of their own and
    // kept: the background tinted over the backdrop (one scroll period high) and the bottom
    // shade. Made again after a new disc or when the renderer lost them.
    Texture backgroundLayer;
    Texture shadeLayer;
    std::map<std::string, Texture> labels;
    std::vector<Mote> motes;
    Screen screen = Screen::Main;
    std::int32_t selected = 0;
    float clock = 0;
    float screenTime = 0;
    std::array<float, kGlowSlots> itemGlow{};
    std::string notice;
    float noticeTime = -100;
    platform::ProcessHandle gameProcess = platform::kNoProcess;
    bool gameRunning = false;
    std::vector<ModEntry> mods;
    Setup setup;
    bool relaunched = false;
    bool needsBuild = false;
    std::vector<std::string> pendingArgs;
    coop::RelayClient relay;
    Updater updater;
    CoopLines coopLines;
    std::string coopName;
    std::string coopCode;
    std::string* textTarget = nullptr;
    std::size_t textMax = 0;
    bool textUpper = false;
    std::mutex pickMutex;
    std::string pickedPath;
    bool picked = false;
    bool quit = false;
    float logoScale = 1;   // the logo's move into the corner off the Main screen, 1 to 0
    StickRepeat stickRepeat;
    // Last, so it is destroyed first: its answer never reaches a half-destroyed App.
    platform::FileDialog discDialog;

    // Every screen change: the selection given, the screen's time and every glow reset.
    void goTo(Screen to, std::int32_t index);
    void setNotice(const std::string& text);

    // Settings files, in gameFolder.
    void loadSettings();
    void saveSettings(const std::filesystem::path& path);
    void loadCoop();
    void writeCoop();
    // Saves the name (and, joining, the code) and starts the lobby's relay session.
    void startCoop(bool host, const std::string& code);

    // The three bubble sprites that stand in for missing mote art.
    void makeBubbles();
    // Opens the disc named in the settings and asks whether the game must be built from it.
    void loadDisc();
    // Open, of this game, and its art and font loaded.
    bool discUsable() const;

    void startBuild();
    void startGame(const std::vector<std::string>& extra);
    // One step of the watch while the game runs: true while it still runs.
    bool watchGame();

    // Input while the game is not running, positions in logical units.
    void handleEvent(const platform::Event& event);
    void beginTextEntry(std::string* target, std::size_t max, bool upper);
    void endTextEntry();
    // The open-file dialog's callback, from any thread: the first chosen path, none when the
    // player cancelled or the dialog failed.
    void discPicked(const std::vector<std::string>& paths);
    // The checks of every pass after the events: a chosen disc, a finished build.
    void takePickedDisc();
    void reactToFinishedBuild();

    // The current screen's items and their rectangles (logical units), in the same order.
    std::vector<Item> items();
    // The items for these snapshots of the build's, the update's and the lobby's status.
    std::vector<Item> itemsFor(const Setup::Status& build, const Updater::Status& update,
                               const LobbyStatus& lobby = {});
    std::vector<platform::Rect> itemRects();
    // The item operations that input drives.
    void moveSelection(int d);
    void step(int d);
    void press();
    void back();
    // The seven rows of the Settings screen.
    void addSettingRows(std::vector<Item>& list);
    // The Co-op screen's rows and buttons for the session as it stands.
    void addLobbyRows(std::vector<Item>& list, const LobbyStatus& lobby);
    // PLAY in the lobby: the launcher's own link ends and the game starts with the session's
    // side, code and name, so the runtime opens the same room.
    void startTogether();
    // The open-file dialog for the disc image; its answer comes through discPicked.
    void openDiscDialog();
    // The mods of the folder with mod.ini files, by folder name, each on when enabled.txt
    // names it (every one without the file).
    static std::vector<ModEntry> scanMods(const std::filesystem::path& modsFolder);
    // Switches the mod and writes enabled.txt; a list that cannot be written switches it back.
    void switchMod(std::size_t index);

    // The left stick of every open gamepad, read once a pass of the main loop, with its repeat.
    void applyStick(double now);

    // What the bottom band says under a usable disc: a notice for 8 seconds after it was
    // set, else the selected item's help; true in notice when it is the notice.
    std::string bandText(const std::vector<Item>& list, bool& isNotice) const;

    // The label image of that name, made on first use; empty for a name without one.
    const Texture& label(const std::string& name);

    void frame(float dt);

private:
    void showAgain();
    void startUpdate();
    void itemInput(const platform::Event& event);
    void drawItems(float dt, const std::vector<Item>& list, const std::vector<platform::Rect>& rects);
    void drawSetupPanel();
    void drawUpdatePanel();
    void drawModsPanel();
    void drawBottomBand(const std::vector<Item>& list);
    void drawProgressBar(const platform::Rect& rect, float fraction, float glow);
    static void dropTexture(Texture& texture);
    // A drawing texture of that size in logical units, with what draw puts into it; empty
    // when the renderer can't make one.
    Texture layer(float width, float height, const std::function<void()>& draw);
    void drawBackground();
    void drawShade();
};

// The rectangles of a list of items on the screen: a column on Main (centred on y = 380 at
// x = 700 with a usable disc, else on y = 330 at x = 400), buttons side by side on Setup and
// Update, rows and buttons one under the other on the other screens.
std::vector<platform::Rect> layoutItems(Screen screen, bool discUsable, const std::vector<App::Item>& list);

}  // namespace launcher
