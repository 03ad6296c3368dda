#pragma once
// The modal boxes and the open-file dialog. Windows receive an implementation; the real one
// uses Qt's boxes, tests answer through a scripted one.

#include <string>
#include <vector>

namespace orv14 {

enum class ModalResult { Yes, No, Cancel, Closed };

// Where the program's questions place their top-left corner on the screen.
inline constexpr int kQuestionX = 200;
inline constexpr int kQuestionY = 200;

struct OpenFileRequest {
    std::string title;
    std::string fileName; // preset file name (empty: none)
    std::string initialDir;
    std::string filterDescription;
    std::vector<std::string> patterns; // e.g. "*.BMP"; matched whatever the letter case
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // A notice: one OK button, captioned with the application title, centred on the screen.
    // A carriage return in the text is a line break.
    virtual void ShowMessage(const std::string& text) = 0;
    // A question: captioned "Confirm", Yes, No and Cancel, top-left corner at (x, y).
    virtual ModalResult MessageDlgPos(const std::string& text, int x, int y) = 0;
    // The error box for an error that abandoned an operation.
    virtual void ShowError(const std::string& text) = 0;
    // Runs the open-file dialog; returns the picked full path, or "" when cancelled.
    virtual std::string OpenFile(const OpenFileRequest& request) = 0;
};

} // namespace orv14
