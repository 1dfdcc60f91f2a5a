// The Co-op screen: host or join a room through the relay, watch the link come up and start
// the game together.
#include <cmath>

#include "launcher/app/app.h"
#include "launcher/app/items.h"

namespace launcher {

namespace {

constexpr std::size_t kNameMax = 24;
constexpr std::size_t kCodeMax = 6;

}  // namespace

LobbyStatus lobbyStatusOf(const coop::RelayClient& relay) {
    // Filled by position: code, partner and error are all strings, so swapping them would still
    // compile.
    return {relay.state(), relay.isHost(), relay.pingMs(), relay.code(), relay.partnerName(), relay.error()};
}

std::string lobbyStatusText(const LobbyStatus& lobby) {
    if (lobby.state == coop::RelayState::Connected) {
        std::string text = "With " + lobby.partner;
        // Partner Mia at 42 ms reads "With Mia, 42 ms"; a negative ping is left out.
        if (lobby.ping >= 0) text += ", " + std::to_string(lobby.ping) + " ms";
        return text;
    }
    std::string text = coop::stateName(lobby.state);
    if (lobby.state == coop::RelayState::Failed && !lobby.error.empty()) text += ": " + lobby.error;
    return text;
}

std::string textFieldValue(float clock, const std::string* textTarget, const std::string& field,
                           const std::string& placeholder) {
    // Compares addresses, not text, so the field must be the App's own string, not a copy. At
    // clock 1.3, floor(2.6) = 2 is even and shows a blank; at 1.6, 3 is odd and shows the
    // underscore.
    if (textTarget == &field) return field + (static_cast<long>(std::floor(2 * clock)) % 2 != 0 ? "_" : " ");
    return field.empty() ? placeholder : field;
}

void App::addLobbyRows(std::vector<Item>& list, const LobbyStatus& lobby) {
    // Idle offers both hosting and joining; after that only the row of the player's own side
    // stays, joined by Status and Stop.
    const bool idle = lobby.state == coop::RelayState::NotConnected;
    addRow(list, "Your name", [this] { return textFieldValue(clock, textTarget, coopName, ""); },
           "The name your partner sees. Press to type it.", [this] { beginTextEntry(&coopName, kNameMax, false); });
    // The code is copied into the closure, since the lobby reference may be gone when the row is
    // drawn.
    if (idle || lobby.host)
        addRow(list, "Host a game", [idle, code = lobby.code] { return idle ? std::string() : "Code: " + code; },
               "Makes a code for your partner to join with. You play the story's character (Corvin's side in the "
               "Valdor story).",
               [this] { startCoop(true, coop::newCode()); });
    if (idle || !lobby.host)
        addRow(list, "Join with a code",
               [this] { return textFieldValue(clock, textTarget, coopCode, "Type the code"); },
               "Type your partner's code, then press Enter. You play the other side's character.", [this] {
                   // The first press opens the entry, the second ends it as Enter would, which
                   // joins when the code is valid.
                   if (textTarget == &coopCode) endTextEntry();
                   else beginTextEntry(&coopCode, kCodeMax, true);
               });
    if (!idle) {
        addRow(list, "Status", [status = lobbyStatusText(lobby)] { return status; },
               "Your link to your partner, through the relay server.", {});
        addRow(list, "Stop", {}, "Leave this co-op game.", [this] { relay.stop(); });
    }
    if (lobby.state == coop::RelayState::Connected)
        addButton(list, "play", [this] { startTogether(); },
                  "Start the game together. Co-op plays on its own save, apart from your game.");
    addButton(list, "back", [this] {
        // Ends an open entry first, so a name being typed is saved and textTarget doesn't stay set
        // on Main.
        endTextEntry();
        goTo(Screen::Main, 1);
    }, "Back to the main menu.");
}

void App::startTogether() {
    // Side and code are read before the stop, so they don't depend on what the relay keeps
    // afterwards.
    const bool host = relay.isHost();
    const std::string code = relay.code();
    relay.stop();
    // Joining room AB12CD as Mia passes --coop-join AB12CD --coop-name Mia.
    startGame({host ? "--coop-host" : "--coop-join", code, "--coop-name", coopName});
}

}  // namespace launcher
