// The game's own look for the menu, from the player's disc image: two strips of menu art
// (section pills, row highlight) and the glyph atlas of the game's font.
#pragma once
#include <string>
#include <vector>

#include "runtime/assets/gvr.h"
#include "runtime/menu/text.h"

namespace rt {
class DiscImage;
}

namespace rt::menu {

struct MenuArt {
    ArtPiece pill;     // texture 6 of "mainMenu.prs"
    ArtPiece row;      // texture 6 of "newMenu_e.prs"
    GlyphAtlas atlas;
};

// Loads the art on the first call (main thread, inside an ImGui frame).
MenuArt& art();
// The one load: once, whatever its outcome.
void loadArt();
// The decoded textures of a PRS-packed GVR archive on the disc; none when it is missing.
std::vector<GvrTexture> readTextures(DiscImage& disc, const std::string& file);
// A texture of the kit from a decoded picture; a null piece for an empty or short one.
ArtPiece makeTexture(const GvrTexture& t);

}  // namespace rt::menu
