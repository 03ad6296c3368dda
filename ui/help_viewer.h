#pragma once
// The program's help viewer: a window of its own beside the main window, showing the help file.

#include <QTextBrowser>
#include <QWidget>
#include <cstddef>
#include <string>

namespace orv14 {

// The largest help file shown; a larger one is reported in the viewer instead. The shipped file
// is about 15 KB. The limit also bounds the time the viewer can spend laying out a file that is
// no real help page (Qt lays out one endless word in time that grows with the square of its
// length: about 7 seconds at this size, while a real page of this size takes milliseconds).
inline constexpr std::size_t kMaxHelpFileBytes = 256 * 1024;

// A text browser that reads local files only as regular files, without ever waiting on them (a
// FIFO or a device is refused), and no larger than the limit. What it cannot read, it reports on
// the page in place of the file.
class THelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

class THelpViewer : public QWidget {
public:
    // The viewer belongs to `owner` and goes with it.
    explicit THelpViewer(QWidget* owner);

    // Shows the file (HTML) from its start and brings the viewer to the front. Returns at once.
    void ShowFile(const std::string& path);

private:
    QTextBrowser* Browser = nullptr;
};

} // namespace orv14
