#pragma once
// The program's help viewer: a window of its own beside the main window, showing the help file.

#include <QTextBrowser>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/regular_file.h"

namespace Ui {
class HelpViewer;
}

namespace orv14 {

// The largest help file shown; a larger one is reported in the viewer instead. The shipped file
// is about 12 KB.
inline constexpr std::size_t kMaxHelpFileBytes = 256 * 1024;

// How long the viewer waits for a page to be prepared before it reports that it is taking too
// long: far beyond what cutting a page down takes, for a machine under heavy load.
inline constexpr std::chrono::milliseconds kHelpPrepareWait{5000};

// A text browser that reads local pages only as regular files, without ever waiting on them (a
// FIFO or a device is refused), and no larger than the limit, and shows each as the subset of
// HTML that help_page.h describes. A page is cut down on a worker thread first, and shown only
// when its layout cost is within the limit; the window never waits for it. What it cannot show,
// it reports on the page in place of the file.
class THelpBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit THelpBrowser(QWidget* parent = nullptr);
    ~THelpBrowser() override;
    QVariant loadResource(int type, const QUrl& name) override;

    // Reads the page (HTML, whatever its name) afresh and puts it on show once prepared; until
    // then the page before stays. Returns at once.
    void Load(const QUrl& name);

signals:
    // A page, or the notice in its place, is on show.
    void PageShown();

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    void Put(std::uint64_t job, const QUrl& name, const QString& html);
    static QString Notice(const QUrl& name, const QString& why);
    static QString WhyNot(const RegularFileRead& file);

    QThreadPool workers_;
    std::shared_ptr<std::atomic<bool>> stop_; // the worker of the page asked for last
    std::uint64_t job_ = 0; // the page asked for last
    QUrl shownPage_;
    // The page being put on show, and its name.
    bool putting_ = false;
    bool ready_ = false;
    QUrl readyName_;
    QString readyHtml_;
};

// The viewer's form is its Designer file, help_viewer.ui.
class THelpViewer : public QWidget {
    Q_OBJECT

public:
    // The viewer belongs to `owner` and goes with it.
    explicit THelpViewer(QWidget* owner);
    ~THelpViewer() override;

    // Shows the file (HTML) from its start and brings the viewer to the front. Returns at once;
    // the page follows when it has been prepared.
    void ShowFile(const std::string& path);

private:
    std::unique_ptr<Ui::HelpViewer> ui_;
};

} // namespace orv14
