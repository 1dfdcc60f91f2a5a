/*
 * Reads the menu's pictures and font from the disc image and turns them into textures, once per
 * run. art() is the way in: its first call runs loadArt, which opens the image, unpacks the
 * archives through readTextures and fills s_art piece by piece. A step that fails leaves its piece
 * null, and the rest still loads.
 */
#include "runtime/menu/art.h"

#include "kit/kit.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/game_font.h"
#include "runtime/assets/prs.h"
#include "runtime/core/boot.h"
#include "runtime/core/log.h"

namespace rt::menu {

namespace {

// Main thread.
MenuArt s_art;
bool s_loaded = false;

constexpr size_t kArtTexture = 6;

ArtPiece pieceOf(const std::vector<GvrTexture>& textures) {
    return textures.size() > kArtTexture ? makeTexture(textures[kArtTexture]) : ArtPiece{};
}

}  // namespace

MenuArt& art() {
    if (!s_loaded) loadArt();
    return s_art;
}

std::vector<GvrTexture> readTextures(DiscImage& disc, const std::string& file) {
    std::vector<u8> packed;
    if (!disc.readFile(file, packed)) return {};
    return decodeGvrTextures(prsDecompress(packed));
}

ArtPiece makeTexture(const GvrTexture& t) {
    if (t.width <= 0 || t.height <= 0 || t.pixels.size() < size_t(t.width) * size_t(t.height)) return {};
    void* texture = aurora::make_imgui_texture(static_cast<u32>(t.width), static_cast<u32>(t.height),
                                               reinterpret_cast<const u8*>(t.pixels.data()));
    return {texture, static_cast<float>(t.width), static_cast<float>(t.height)};
}

void loadArt() {
    // Set before anything can fail, so a missing or unreadable disc is not tried again on each
    // art() call.
    s_loaded = true;
    if (g_discImagePath.empty()) return;
    DiscImage disc;
    std::string error;
    if (!disc.open(g_discImagePath, error)) {
        logPrintf("[menu] no art: the disc can't be read (%s)\n", error.c_str());
        return;
    }
    // Only feeds the log line at the end; s_art keeps nothing of it.
    const bool options = pieceOf(readTextures(disc, "options.prs")).texture != nullptr;
    s_art.row = pieceOf(readTextures(disc, "newMenu_e.prs"));
    s_art.pill = pieceOf(readTextures(disc, "mainMenu.prs"));
    std::vector<u8> font;
    if (readGameFont(font, disc)) s_art.atlas = buildGlyphAtlas(font);
    // The atlas is handed over by address, which stays valid because s_art is static.
    setTextAtlas(&s_art.atlas);
    logPrintf("[menu] art from the disc: %s\n",
              options && s_art.atlas.texture.texture ? "loaded" : "incomplete (plain look)");
}

}  // namespace rt::menu
