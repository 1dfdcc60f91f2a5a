// What the Setup and Update panels say of their status, apart from the drawing.
#pragma once
#include <string>

#include "launcher/app/update/updater.h"
#include "launcher/setup/setup.h"
#include "platform/platform.h"

namespace launcher {

inline constexpr platform::Colour kWhite{1, 1, 1, 1};
inline constexpr platform::Colour kBlueGrey{0.62f, 0.7f, 0.9f, 1};
inline constexpr platform::Colour kAmber{1, 0.85f, 0.4f, 1};
inline constexpr platform::Colour kGreen{0.55f, 1, 0.6f, 1};
inline constexpr platform::Colour kRed{1, 0.5f, 0.45f, 1};

// One of the five step rows: "N.  name", its state word (none for a later step) and the
// row's colour.
struct StepRow {
    std::string text, state;
    platform::Colour colour;
};
StepRow setupStepRow(const Setup::Status& status, int step);
// "P%   M:SS", and "   about D left" once there is an estimate.
std::string setupProgressText(const Setup::Status& status);

// The Update panel's line and bar; a failed install shows only its message, with "Nothing was
// changed." when its rollback restored every file it had touched.
struct UpdateProgress {
    std::string text;
    float fraction = 0;
    bool failed = false;
};
UpdateProgress updateProgress(const Updater::Status& status);

}  // namespace launcher
