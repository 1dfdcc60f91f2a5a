// A headless OpenGL 3.3 core context on EGL's surfaceless platform: the renderer draws into
// its own framebuffer objects, so no window or X server is needed.
#pragma once
#include <string>

namespace aurora::gl {

class HeadlessContext {
public:
    HeadlessContext() = default;
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;
    ~HeadlessContext();

    // Creates the context and makes it current on this thread; false with error() set.
    bool create();
    const std::string& error() const { return error_; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};

}  // namespace aurora::gl
