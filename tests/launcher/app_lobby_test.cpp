// The Co-op screen: its rows for each state of the relay link, the caret, typing and joining
// with a code, hosting again, BACK while typing; and the lobby end to end against the relay
// on loopback (the zprx-relay program, or the relay's rules with faults where a partner must
// fall silent), up to the game started together with the session's side, code and name.
#include "app_fixture.h"
#include "child_process.h"
#include "common/read_file.h"
#include "fault_relay.h"

namespace {

namespace fs = std::filesystem;
using coop::RelayState;
using launcher::App;
using launcher::LobbyStatus;
using launcher::Screen;

using Texts = std::vector<std::string>;

// An item without a label callback is named by its id, so the expected lists mix shown labels such
// as "Status" with bare ids such as "play" and "back".
Texts labelsOf(const std::vector<App::Item>& list) {
    Texts labels;
    for (const App::Item& item : list) labels.push_back(item.label ? item.label() : item.id);
    return labels;
}

// "-" marks an item that has no value callback at all. An empty text means the callback is there
// and returned nothing, as on the "Host a game" row while there is no session.
Texts valuesOf(const std::vector<App::Item>& list) {
    Texts values;
    for (const App::Item& item : list) values.push_back(item.value ? item.value() : "-");
    return values;
}

// The defaults describe a joiner with no ping measured, no code, no partner and no error, so a
// case names only what it needs. A ping of -1 means none yet; 0 is a real measurement.
LobbyStatus lobby(RelayState state, bool host = false, int ping = -1, std::string code = "", std::string partner = "",
                  std::string error = "") {
    return {state, host, ping, std::move(code), std::move(partner), std::move(error)};
}

using launchertest::key;
using launchertest::typed;

// Drives the screen the way a player does: select() puts the selection on a named item,
// pressItem() sends Enter to it, and statusBecomes() runs frames until the link has moved on. The
// rows depend on the link's state, so an item has to be looked up again after each change.
class Lobby : public launchertest::GameTest {
protected:
    // The item of the current list with that label or id, selected; false when there is none.
    bool select(const std::string& name) {
        const std::vector<App::Item> list = app->items();
        for (std::size_t i = 0; i < list.size(); ++i)
            if ((list[i].label ? list[i].label() : list[i].id) == name) {
                app->selected = static_cast<std::int32_t>(i);
                return true;
            }
        return false;
    }
    void pressItem(const std::string& name) {
        // A failed ASSERT leaves only this helper and not the test that called it. The name is
        // streamed so the log tells which item was missing.
        ASSERT_TRUE(select(name)) << name;
        app->handleEvent(key(platform::Key::Enter));
    }
    // Finds rows by label only, so items known just by an id, such as "back", are not found. A
    // missing row gives a text of its own, which keeps it apart from a row whose value is empty.
    std::string valueOf(const std::string& name) {
        for (const App::Item& item : app->items())
            if (item.label && item.label() == name) return item.value ? item.value() : "";
        return "(no row " + name + ")";
    }
    // Frames until the Status row reads a text that starts so (at most the seconds given).
    bool statusBecomes(const std::string& start, double seconds = 5) {
        // Each try runs one frame and then reads the row afresh. Only the start is compared, so
        // "With Jo, " matches whatever ping follows it. While there is no Status row the text
        // begins with "(no row", which matches none of the awaited states, and the wait goes on.
        return coop_test::eventually([&] {
            app->frame(1.0f / 60);
            return valueOf("Status").rfind(start, 0) == 0;
        }, seconds);
    }
    void useRelay(const std::string& relay) {
        // The spaces and quotes in the name are there to be carried through: playTogether()
        // expects the same text back as one single argument of the runtime.
        zprxtest::writeFile(game / launcher::kCoopFile, "name=Ann \"the\" Host\nrelay=" + relay + "\n");
        // Besides reading the file, loadCoop() switches to the Co-op screen with the first row
        // selected, so pressItem() can be used right after it.
        app->loadCoop();
    }
    // The arguments the stand-in runtime was started with.
    Texts runtimeArgs() {
        // The report holds one "arg=" line for each argument. Other lines are skipped, and the
        // order is kept because the caller compares the whole list.
        Texts args;
        std::istringstream lines(readFileText(report));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
        return args;
    }
    // PLAY in the connected lobby: the game starts, the lobby's link is gone, and the runtime
    // gets the player's options, then the co-op ones.
    void playTogether(const std::string& side, const std::string& code) {
        // Disc, module and runtime must all be in place before PLAY is pressed; with a build still
        // needed, starting a game leads to the Setup screen instead.
        zprxtest::writeFile(disc, "not really a disc");
        installModuleFor(disc);
        useRuntime(FAKE_RUNTIME);
        pressItem("play");
        ASSERT_TRUE(app->gameRunning) << app->notice;
        EXPECT_EQ(app->relay.state(), RelayState::NotConnected);
        ASSERT_TRUE(watchUntilEnd());
        Texts expected = launcher::runtimeArguments(app->settings, {});
        // The co-op arguments go last and in this order: the side, the code, then the name's
        // switch and the name. The comparison below covers the full list, so an extra or moved
        // argument fails too.
        for (const char* a : {side.c_str(), code.c_str(), "--coop-name", "Ann \"the\" Host"}) expected.push_back(a);
        EXPECT_EQ(runtimeArgs(), expected);
    }
};

TEST(LobbyText, StatusAndCaret) {
    struct Case {
        LobbyStatus lobby;
        const char* text;
    };
    // A ping of 0 is shown as "0 ms" while -1 leaves the number out. A silent partner hides both
    // name and ping even though they are still known, and a failure without a text drops the colon
    // as well.
    const Case cases[] = {
        {lobby(RelayState::ReachingServer), "Reaching the server"},
        {lobby(RelayState::WaitingForPartner), "Waiting for your partner"},
        {lobby(RelayState::Connected, true, 42, "ABC234", "Jo"), "With Jo, 42 ms"},
        {lobby(RelayState::Connected, true, 0, "ABC234", "Jo"), "With Jo, 0 ms"},
        {lobby(RelayState::Connected, true, -1, "ABC234", "Jo"), "With Jo"},
        {lobby(RelayState::PartnerNotResponding, true, 42, "ABC234", "Jo"), "Partner not responding"},
        {lobby(RelayState::Failed, false, -1, "", "", "no answer from the server (h)"),
         "Failed: no answer from the server (h)"},
        {lobby(RelayState::Failed), "Failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher::lobbyStatusText(c.lobby), c.text);
    const std::string field = "AB", empty;
    // The caret is off at 0.4, on at 0.6 and off again at 1.2. Off is a space and not nothing, so
    // the text keeps its length while it blinks.
    EXPECT_EQ(launcher::textFieldValue(0.4f, &field, field, "x"), "AB ");
    EXPECT_EQ(launcher::textFieldValue(0.6f, &field, field, "x"), "AB_");
    EXPECT_EQ(launcher::textFieldValue(1.2f, &field, field, "x"), "AB ");
    // The field being typed in is recognised by its address: here another string is the target, so
    // "AB" gets no caret. The hint shows only for an empty field nobody types in; once it is the
    // target, the caret stands alone.
    EXPECT_EQ(launcher::textFieldValue(0.6f, &empty, field, "x"), "AB");
    EXPECT_EQ(launcher::textFieldValue(0.6f, nullptr, empty, "Type the code"), "Type the code");
    EXPECT_EQ(launcher::textFieldValue(0.6f, &empty, empty, "Type the code"), "_");
}

TEST_F(Lobby, RowsByState) {
    // The name and code are fixed first because the rows read them from the App, while the rest
    // comes from the LobbyStatus passed in.
    app->coopName = "Ann";
    app->coopCode = "";
    app->goTo(Screen::Coop, 0);
    struct Case {
        const char* what;
        LobbyStatus lobby;
        Texts labels, values;
    };
    // A session leaves only the row of its own side and adds Status and Stop; "play" is there in
    // the Connected state alone and goes again when the partner falls silent. The host's code
    // comes from the status, but the join row shows coopCode, which is empty here, so it reads
    // "Type the code" although the status holds ABC234.
    const Case cases[] = {
        {"no session", lobby(RelayState::NotConnected), {"Your name", "Host a game", "Join with a code", "back"},
         {"Ann", "", "Type the code", "-"}},
        {"reaching the server as host", lobby(RelayState::ReachingServer, true, -1, "ABC234"),
         {"Your name", "Host a game", "Status", "Stop", "back"},
         {"Ann", "Code: ABC234", "Reaching the server", "-", "-"}},
        {"waiting as joiner", lobby(RelayState::WaitingForPartner, false, -1, "ABC234"),
         {"Your name", "Join with a code", "Status", "Stop", "back"},
         {"Ann", "Type the code", "Waiting for your partner", "-", "-"}},
        {"connected as host", lobby(RelayState::Connected, true, 7, "ABC234", "Jo"),
         {"Your name", "Host a game", "Status", "Stop", "play", "back"},
         {"Ann", "Code: ABC234", "With Jo, 7 ms", "-", "-", "-"}},
        {"connected, no ping yet", lobby(RelayState::Connected, false, -1, "ABC234", "Jo"),
         {"Your name", "Join with a code", "Status", "Stop", "play", "back"},
         {"Ann", "Type the code", "With Jo", "-", "-", "-"}},
        {"a silent partner", lobby(RelayState::PartnerNotResponding, true, 7, "ABC234", "Jo"),
         {"Your name", "Host a game", "Status", "Stop", "back"},
         {"Ann", "Code: ABC234", "Partner not responding", "-", "-"}},
        {"failed", lobby(RelayState::Failed, false, -1, "ABC234", "", "can't find the server x"),
         {"Your name", "Join with a code", "Status", "Stop", "back"},
         {"Ann", "Type the code", "Failed: can't find the server x", "-", "-"}},
        {"failed without a text", lobby(RelayState::Failed, true),
         {"Your name", "Host a game", "Status", "Stop", "back"},
         {"Ann", "Code: ", "Failed", "-", "-"}},
    };
    for (const Case& c : cases) {
        // itemsFor() gets the lobby's state as an argument, so every state can be checked without
        // a link or a relay.
        const std::vector<App::Item> list = app->itemsFor({}, {}, c.lobby);
        EXPECT_EQ(labelsOf(list), c.labels) << c.what;
        EXPECT_EQ(valuesOf(list), c.values) << c.what;
        for (const App::Item& item : list) {
            EXPECT_FALSE(item.step) << c.what;   // nothing here steps
            EXPECT_FALSE(item.help().empty()) << c.what;
            if (item.label && item.label() == "Status") {
                EXPECT_FALSE(item.press) << c.what;
            }
        }
    }
}

TEST_F(Lobby, TypedCodeJoinsUpperCasedAndIsSaved) {
    // The colour_lead line has nothing to do with joining. It must still be in the file, in its
    // place, after the code is saved.
    zprxtest::writeFile(game / launcher::kCoopFile, "name=Ann\ncolour_lead=FF0000\n");
    app->loadCoop();
    pressItem("Join with a code");
    ASSERT_EQ(app->textTarget, &app->coopCode);
    app->handleEvent(typed("abc"));
    app->handleEvent(typed("2"));
    // Four characters are held by now, so the 3 and the 4 fit and the x is dropped: ABC234.
    app->handleEvent(typed("34x"));   // six at most
    // At 0.6 the caret is in its visible half, hence the underscore in the expected value.
    app->clock = 0.6f;
    EXPECT_EQ(valueOf("Join with a code"), "ABC234_");
    app->handleEvent(key(platform::Key::Enter));
    EXPECT_EQ(app->textTarget, nullptr);
    EXPECT_EQ(app->relay.code(), "ABC234");
    EXPECT_FALSE(app->relay.isHost());
    EXPECT_EQ(readFileText(game / launcher::kCoopFile), "name=Ann\ncolour_lead=FF0000\nlast_code=ABC234\n");
    // The file in this test names no relay, so the link falls back on the built-in host. The
    // failure text is certain only when there is none; otherwise the outcome would depend on the
    // network.
    if (std::string(coop::kDefaultRelayHost).empty()) {
        EXPECT_TRUE(statusBecomes("Failed: no relay server is set (coop.ini: relay=host:port)")) << valueOf("Status");
    }
}

// Two characters, and six with a 1, which codes never hold (nor 0, I or O: a code is read
// out over the phone).
TEST_F(Lobby, TextsThatAreNoCode) {
    app->loadCoop();
    for (const char* text : {"ab", "abc123"}) {
        // Both are cleared for each round. An old notice would let the second text pass unchecked,
        // and since typing appends to what the field holds, a leftover "AB" would turn abc123 into
        // ABABC1.
        app->notice.clear();
        app->coopCode.clear();
        pressItem("Join with a code");
        app->handleEvent(typed(text));
        app->handleEvent(key(platform::Key::KeypadEnter));
        EXPECT_EQ(app->notice, "That's not a code: codes are six letters and digits.") << text;
        EXPECT_EQ(app->textTarget, nullptr);
        EXPECT_EQ(app->relay.state(), RelayState::NotConnected) << text;
        EXPECT_EQ(labelsOf(app->items()), (Texts{"Your name", "Host a game", "Join with a code", "back"})) << text;
    }
    EXPECT_EQ(app->coopCode, "ABC123");   // kept as typed
    // A refused code is not saved, and loadCoop() alone does not create the file.
    EXPECT_FALSE(fs::exists(game / launcher::kCoopFile));
}

TEST_F(Lobby, BackWhileTypingJoinsThenShowsMain) {
    app->loadCoop();
    pressItem("Join with a code");
    app->handleEvent(typed("xyz234"));
    ASSERT_TRUE(select("back"));
    // press() is called directly because an Enter key would go to the text entry and only end it.
    // Pressing BACK must commit the code first and then leave the screen.
    app->press();
    EXPECT_EQ(app->textTarget, nullptr);
    EXPECT_EQ(app->relay.code(), "XYZ234");
    EXPECT_EQ(app->screen, Screen::Main);
    EXPECT_EQ(app->selected, 1);
}

// The zprx-relay program on loopback with a partner in the test.
class LobbyThroughRelay : public Lobby {
protected:
    std::unique_ptr<cooptest::Child> relayProcess;
    std::string port;

    void SetUp() override {
        Lobby::SetUp();
        // Port 0 lets the system pick a free port, so the test cannot collide with another server.
        // The program writes the chosen one to relay.txt, from where it is read once the line has
        // appeared.
        relayProcess = std::make_unique<cooptest::Child>(
            std::vector<std::string>{ZPRX_RELAY, "--listen", "127.0.0.1", "--port", "0", "--run-for", "60"}, dir.path(),
            dir / "relay.txt");
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on without
        // a relay.
        ASSERT_TRUE(cooptest::waitFor(dir / "relay.txt", {"listening on 127.0.0.1:"}, 5));
        port = cooptest::listeningPort(dir / "relay.txt");
        useRelay("127.0.0.1:" + port);
    }
    // Valid only after SetUp() has filled in the port, as std::stoi throws on an empty text.
    coop::RelayEndpoint endpoint() const { return {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(port))}; }
};

TEST_F(LobbyThroughRelay, HostsAgainWithANewCode) {
    pressItem("Host a game");
    ASSERT_TRUE(statusBecomes("Waiting for your partner"));
    const std::string first = app->relay.code();
    EXPECT_EQ(valueOf("Host a game"), "Code: " + first);
    // Hosting leaves the file as it was: a code made for a room is not stored as last_code, unlike
    // one typed to join.
    EXPECT_EQ(readFileText(game / launcher::kCoopFile), "name=Ann \"the\" Host\nrelay=127.0.0.1:" + port + "\n");
    // Pressing the row during a session replaces that session with a new room instead of being
    // ignored.
    pressItem("Host a game");
    EXPECT_NE(app->relay.code(), first);
    ASSERT_TRUE(statusBecomes("Waiting for your partner"));
    // The first room is free again: a partner joining it finds nobody.
    coop::RelayClient late;
    late.start(false, first, "Jo", endpoint());
    // That two sides do not meet cannot be waited for, so the test allows a fixed time in which a
    // wrong pairing would show. The late partner must also have reached the relay by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(late.state(), RelayState::WaitingForPartner);
    EXPECT_EQ(valueOf("Status"), "Waiting for your partner");
    pressItem("Stop");
    EXPECT_EQ(app->relay.state(), RelayState::NotConnected);
    EXPECT_EQ(labelsOf(app->items()), (Texts{"Your name", "Host a game", "Join with a code", "back"}));
}

TEST_F(LobbyThroughRelay, HostThenPlayTogether) {
    pressItem("Host a game");
    ASSERT_TRUE(statusBecomes("Waiting for your partner"));
    coop::RelayClient partner;
    // The partner joins with the App's own code, which is why the room has to be waiting at the
    // relay before this.
    partner.start(false, app->relay.code(), "Jo", endpoint());
    ASSERT_TRUE(statusBecomes("With Jo, ")) << valueOf("Status");
    EXPECT_EQ(partner.partnerName(), "Ann \"the\" Host");
    // The code is copied while the link still stands, since playTogether() ends it.
    const std::string code = app->relay.code();
    playTogether("--coop-host", code);
}

TEST_F(LobbyThroughRelay, JoinThenPlayTogether) {
    coop::RelayClient partner;
    // Here the partner is the host and the test chooses the code, so the App can type it in lower
    // case and must still end up in the same room.
    partner.start(true, "QRS789", "Jo", endpoint());
    pressItem("Join with a code");
    app->handleEvent(typed("qrs789"));
    app->handleEvent(key(platform::Key::Enter));
    ASSERT_TRUE(statusBecomes("With Jo, ")) << valueOf("Status");
    EXPECT_EQ(labelsOf(app->items()), (Texts{"Your name", "Join with a code", "Status", "Stop", "play", "back"}));
    playTogether("--coop-join", "QRS789");
}

// The relay's rules in the test with a clock of its own for the App's link.
class LobbyWithFaults : public Lobby {
protected:
    coop_test::TestClock testClock{1};
    // The constructor runs before SetUp(), and the clock member is already built when its body
    // begins, so the function handed over refers to a live clock.
    LobbyWithFaults() { relayClock = testClock.fn(); }
};

TEST_F(LobbyWithFaults, PartnerFallsSilent) {
    coop_test::FaultRelay relay;
    useRelay("127.0.0.1:" + std::to_string(relay.endpoint().port));
    pressItem("Host a game");
    ASSERT_TRUE(statusBecomes("Waiting for your partner"));
    coop::RelayClient partner;
    partner.start(false, app->relay.code(), "Jo", relay.endpoint());
    ASSERT_TRUE(statusBecomes("With Jo"));
    // The App is the host, so this cuts off only what the relay sends to it. The partner keeps
    // running and is merely no longer heard.
    relay.toHost = false;
    coop_test::settle();   // nothing of the partner's still on its way
    // Moving the clock replaces real waiting. Anything from the partner that arrived after the
    // jump would count as a fresh sign of life and undo the silence.
    testClock.advance(11);
    ASSERT_TRUE(statusBecomes("Partner not responding"));
    EXPECT_FALSE(select("play"));
}

TEST_F(LobbyWithFaults, RelayThatNeverAnswers) {
    std::uint16_t unused = 0;
    {
        // Opened just to learn a port that was free a moment ago. It closes at the end of the
        // block, so nobody answers there afterwards.
        coop_test::FaultRelay gone;
        unused = gone.endpoint().port;
    }
    useRelay("127.0.0.1:" + std::to_string(unused));
    pressItem("Host a game");
    ASSERT_TRUE(statusBecomes("Reaching the server"));
    coop_test::settle();   // the link's worker has taken its start time
    // If the worker took its start time only after this jump, no time would seem to have passed
    // and the failure would not come.
    testClock.advance(16);
    EXPECT_TRUE(statusBecomes("Failed: no answer from the server (127.0.0.1)")) << valueOf("Status");
}

}  // namespace
