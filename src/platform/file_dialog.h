// The open-file dialog: a dialog of its own process, answered on a thread of its own, so the
// window keeps drawing while it is open.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class FileDialog {
public:
    // One filter: its name and its patterns, blank-separated ("*.iso *.gcm").
    using Filter = std::pair<std::string, std::string>;
    using Answer = std::function<void(const std::string& path)>;

    FileDialog();
    // Ends an open dialog and waits for its thread: no answer comes after this.
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Opens the dialog for one file, at the start path when it is not empty; the answer, on
    // the dialog's thread, is the chosen path or empty when the player cancelled or the
    // dialog could not be shown. False, and no answer, while an earlier one is still open.
    bool open(const std::string& startPath, const std::vector<Filter>& filters, Answer answer);

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace platform
