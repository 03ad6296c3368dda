#pragma once
// The program's help viewer: a window of its own beside the main window, showing the help file.

#include <QWidget>
#include <string>

class QTextBrowser;

namespace orv14 {

class THelpViewer : public QWidget {
public:
    // The viewer belongs to `owner` and goes with it.
    explicit THelpViewer(QWidget* owner);

    // Shows the file (HTML) from its start and brings the viewer to the front. Returns at once.
    void ShowFile(const std::string& path);

    QTextBrowser* Browser = nullptr;
};

} // namespace orv14
