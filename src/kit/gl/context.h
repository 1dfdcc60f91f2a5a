// A headless OpenGL 3.3 core context (the platform's: no window shows): the renderer draws
// into its own framebuffer objects.
#pragma once
#include <string>

#include "platform/platform.h"

namespace aurora::gl {

class HeadlessContext {
public:
    HeadlessContext() = default;
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;
    ~HeadlessContext() { platform::destroyHeadlessGl(context_); }

    // Creates the context and makes it current on this thread; false with error() set.
    bool create() { return (context_ = platform::createHeadlessGl(error_)) != nullptr; }
    const std::string& error() const { return error_; }

private:
    platform::HeadlessGl* context_ = nullptr;
    std::string error_;
};

}  // namespace aurora::gl
