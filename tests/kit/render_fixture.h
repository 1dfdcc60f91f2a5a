// Renders GX streams written by the test encoder headless (EGL, llvmpipe here) and compares
// the read-back picture with expected pictures computed per pixel by a small reference.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gx_scene.h"
#include "kit/gl/context.h"
#include "kit/gl/renderer.h"
#include "kit/gx_stream.h"

namespace render_test {

class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = std::make_unique<aurora::gl::HeadlessContext>();
        ASSERT_TRUE(context_->create()) << context_->error();
        renderer_ = std::make_unique<aurora::gl::Renderer>([this](const std::string& line) { log.push_back(line); });
        ASSERT_TRUE(renderer_->ok());
    }
    void TearDown() override {
        renderer_.reset();
        context_.reset();
    }

    aurora::gl::Pixels render(const Encoder& e) {
        renderer_->beginFrame();
        aurora::gx::VertexFormat format;
        std::string error = aurora::gx::readStream(e.bytes, format, *renderer_);
        EXPECT_EQ(error, "");
        renderer_->endFrame();
        aurora::gl::Pixels p = renderer_->readPicture();
        dump(p);
        return p;
    }

    // With ZPRX_PICTURE_DIR set, each picture is also written there as a PPM file named for
    // the test and its picture number, to look at.
    void dump(const aurora::gl::Pixels& p) {
        const char* dir = std::getenv("ZPRX_PICTURE_DIR");
        if (!dir || p.rgba.empty()) return;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string path = std::string(dir) + "/" + info->name() + "-" + std::to_string(pictures_++) + ".ppm";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6 %u %u 255\n", p.width, p.height);
            for (std::size_t i = 0; i < p.rgba.size(); i += 4) std::fwrite(&p.rgba[i], 1, 3, f);
            std::fclose(f);
        }
    }

    static Rgba at(const aurora::gl::Pixels& p, int x, int y) {
        const std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
        return {q[0], q[1], q[2], q[3]};
    }

    // Compares every pixel the expectation gives (nullopt: not checked, e.g. on an edge) within
    // the tolerance per channel; reports the first few differences. Alpha is compared when
    // withAlpha is set.
    void expectPicture(const aurora::gl::Pixels& p, const std::function<std::optional<Rgba>(int, int)>& expected,
                       int tolerance = 3, bool withAlpha = false) {
        ASSERT_EQ(p.width, static_cast<unsigned>(kWidth));
        ASSERT_EQ(p.height, static_cast<unsigned>(kHeight));
        int bad = 0, checked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::optional<Rgba> want = expected(x, y);
                if (!want) continue;
                ++checked;
                Rgba got = at(p, x, y);
                bool same = true;
                for (int c = 0; c < (withAlpha ? 4 : 3); ++c) same &= std::abs(got[c] - (*want)[c]) <= tolerance;
                if (!same && ++bad <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": got " << got[0] << " " << got[1] << " " << got[2] << " "
                                  << got[3] << ", want " << (*want)[0] << " " << (*want)[1] << " " << (*want)[2] << " "
                                  << (*want)[3];
            }
        EXPECT_EQ(bad, 0) << "of " << checked << " pixels checked";
        EXPECT_GT(checked, 0);
    }

    std::vector<std::string> log;
    int pictures_ = 0;
    std::unique_ptr<aurora::gl::HeadlessContext> context_;
    std::unique_ptr<aurora::gl::Renderer> renderer_;
};

// Reference rasteriser: barycentric weights of the pixel centre in a screen triangle, or
// nothing when the centre lies within `margin` pixels of an edge or outside.
struct Bary {
    float w0, w1, w2;
};
inline std::optional<Bary> inside(float ax, float ay, float bx, float by, float cx, float cy, int x, int y, float margin = 1.0f) {
    const float px = x + 0.5f, py = y + 0.5f;
    const float area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (area == 0) return std::nullopt;
    auto edge = [&](float x0, float y0, float x1, float y1) {
        float e = ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / area;
        float len = std::hypot(x1 - x0, y1 - y0);
        return std::pair{e, e * std::abs(area) / len};   // weight, distance in pixels
    };
    auto [w0, d0] = edge(bx, by, cx, cy);
    auto [w1, d1] = edge(cx, cy, ax, ay);
    auto [w2, d2] = edge(ax, ay, bx, by);
    if (d0 < margin || d1 < margin || d2 < margin) return std::nullopt;
    return Bary{w0, w1, w2};
}

// Whether a pixel centre is clearly inside (true), clearly outside (false) or on the border
// (nothing) of a triangle.
inline std::optional<bool> coverage(float ax, float ay, float bx, float by, float cx, float cy, int x, int y) {
    if (inside(ax, ay, bx, by, cx, cy, x, y)) return true;
    const float px = x + 0.5f, py = y + 0.5f;
    const float area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    auto dist = [&](float x0, float y0, float x1, float y1) {
        return ((x1 - x0) * (py - y0) - (px - x0) * (y1 - y0)) / area * std::abs(area) / std::hypot(x1 - x0, y1 - y0);
    };
    if (dist(bx, by, cx, cy) < -1 || dist(cx, cy, ax, ay) < -1 || dist(ax, ay, bx, by) < -1) return false;
    return std::nullopt;
}

}  // namespace render_test
