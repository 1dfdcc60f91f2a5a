// Pictures of GX streams drawn by the renderer, against expectations computed per pixel.
#include <optional>

#include "render_fixture.h"

namespace render_test {
namespace {

using aurora::gx::kQuads;
using aurora::gx::kTriangles;

TEST_F(Renderer, ColouredTriangleInterpolatesItsVertexColours) {
    Encoder e = screenSetup({10, 20, 30, 255});
    const V a{100, 50, 0, {255, 0, 0, 255}}, b{500, 100, 0, {0, 255, 0, 255}}, c{200, 400, 0, {0, 0, 255, 255}};
    draw(e, kTriangles, {a, b, c});
    present(e);
    auto picture = render(e);
    expectPicture(picture, [&](int x, int y) -> std::optional<Rgba> {
        if (auto w = inside(a.x, a.y, b.x, b.y, c.x, c.y, x, y))
            return Rgba{int(std::lround(255 * w->w0)), int(std::lround(255 * w->w1)), int(std::lround(255 * w->w2)), 255};
        if (coverage(a.x, a.y, b.x, b.y, c.x, c.y, x, y) == false) return Rgba{10, 20, 30, 255};
        return std::nullopt;
    });
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace render_test
