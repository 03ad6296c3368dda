#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ui/help_viewer.h"
#include "ui/tests/main_window_fixture.h"

using namespace orv14;
using namespace orv14::testing;

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\r')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

std::string HelpMissingNotice(const std::string& helpFile)
{
    return "There should be a help file, " + helpFile
        + ", in the same folder as you have your ORV14.exe in. If not, visit "
          "https://example.org/orv14, "
          "download the ORV14 zip file, and take a copy of "
        + helpFile + " from thre.";
}

// Watches a FIFO while a test runs: if anything opens it for reading (and so would wait for a
// writer), the watch opens it for writing at once, which ends the wait, and remembers it. The
// test then fails instead of hanging.
class FifoWatch {
public:
    explicit FifoWatch(std::string path) : path_(std::move(path))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoWatch() { Stop(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;
    // True when something had the FIFO open for reading.
    bool Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return opened_;
    }

private:
    std::string path_;
    std::atomic<bool> stop_{false}, opened_{false};
    std::thread thread_;
};

// Runs the test in another working folder and goes back afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

struct AboutHelpFixture : MainWindowFixture {
    TempDir workDir;

    // The help file's viewer, once the window has made it.
    THelpViewer* HelpViewer() const
    {
        return window->findChild<THelpViewer*>(QStringLiteral("HelpViewer"));
    }
    static THelpBrowser* Browser(THelpViewer* viewer)
    {
        return viewer->findChild<THelpBrowser*>(QStringLiteral("HelpBrowser"));
    }

    // Waits for the page asked for last to be put on show (it is prepared on a worker first).
    static bool PageShown(THelpViewer* viewer, int ms = 5000)
    {
        QSignalSpy shown(Browser(viewer), &THelpBrowser::PageShown);
        return shown.wait(ms);
    }

    Torv14f1& StartShown()
    {
        WriteBuiltInPictures();
        Torv14f1& w = Start();
        w.show();
        return w;
    }

    // A help page long enough to scroll, marked at its start and at its end.
    static std::string HelpPage()
    {
        std::string html =
            "<html><head><meta charset=\"utf-8\"><title>t</title></head><body><h1>Help start</h1>";
        for (int i = 0; i < 200; ++i)
            html += "<p>Paragraph " + std::to_string(i) + " of the help text.</p>";
        return html + "<p>Help end</p></body></html>";
    }
};

TEST_F(AboutHelpFixture, AboutTextIsTwelveLinesJoinedByCarriageReturns)
{
    Torv14f1& w = StartShown();
    Item("About1")->trigger();
    w.buAbtClick();
    ASSERT_EQ(prompts.messages().size(), 2u);
    const std::string text = prompts.messages()[0];
    EXPECT_EQ(prompts.messages()[1], text) << "the same text at every showing";

    // The shape of the text, and the parts whose wording is fixed; the pieces' own wording is
    // checked where the stored texts are (scramble/tests).
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Program by Brackenfold.");
    for (int empty : {2, 5, 8})
        EXPECT_EQ(lines[empty], "") << "line " << empty + 1;
    for (int filled : {1, 3, 4, 6, 7, 9, 10, 11})
        EXPECT_NE(lines[filled], "") << "line " << filled + 1;
    // Lines 2, 4 and 5 end in the version, engine and scrambler dates, joined to their piece.
    const std::pair<int, std::string> dated[] = {
        {1, "10Aug12"}, {3, "1 July 09"}, {4, "2 July 2009"}};
    for (const auto& [line, date] : dated) {
        ASSERT_GT(lines[line].size(), date.size()) << "line " << line + 1;
        EXPECT_EQ(lines[line].substr(lines[line].size() - date.size()), date)
            << "line " << line + 1;
    }
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.back(), '\r');
    EXPECT_EQ(HelpViewer(), nullptr);
}

TEST_F(AboutHelpFixture, HelpFileInTheWorkingFolderOpensTheViewerAtItsStart)
{
    Torv14f1& w = StartShown();
    workDir.write("ORV14.hlp", HelpPage());
    WorkingFolder inWorkDir(workDir.path());
    Item("Help1")->trigger();
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_NE(HelpViewer(), nullptr);
    THelpViewer* viewer = HelpViewer();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    ASSERT_TRUE(PageShown(viewer));
    EXPECT_EQ(Browser(viewer)->source(),
              QUrl::fromLocalFile(QString::fromStdString((workDir.path() / "ORV14.hlp").string())));
    EXPECT_TRUE(Browser(viewer)->toPlainText().startsWith("Help start"));
    EXPECT_TRUE(Browser(viewer)->toPlainText().contains("Help end"));

    // Scrolled away and hidden, the next Help brings the same viewer back at the start.
    QApplication::processEvents();
    QScrollBar* bar = Browser(viewer)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    viewer->hide();
    w.buHelpClick();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(HelpViewer(), viewer);
    EXPECT_EQ(w.findChildren<QWidget*>(QStringLiteral("HelpViewer")).size(), 1);
    EXPECT_TRUE(viewer->isVisible());
    ASSERT_TRUE(PageShown(viewer));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(AboutHelpFixture, MissingHelpFileGivesTheNotice)
{
    struct Case {
        const char* what;
        std::string helpFile;
        bool besideTheProgram;
    };
    const Case cases[] = {
        {"nowhere", "ORV14.hlp", false},
        {"only beside the program, working folder elsewhere", "ORV14.hlp", true},
        {"another name, as the setting holds it", "Other help.hlp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir elsewhere;
        prompts.boxes.clear();
        if (!window)
            StartShown();
        if (c.besideTheProgram)
            programDir.write(c.helpFile, HelpPage());
        application.HelpFile = c.helpFile;
        WorkingFolder inElsewhere(elsewhere.path());
        Item("Help1")->trigger();
        EXPECT_EQ(prompts.messages(), std::vector<std::string>{HelpMissingNotice(c.helpFile)});
        EXPECT_EQ(HelpViewer(), nullptr);
    }
}

// Help never waits on what lies at the help file's name: a FIFO, a device or a folder there is no
// help file, so the notice comes at once and nothing is opened for reading.
TEST_F(AboutHelpFixture, HelpFileThatIsNoRegularFileGivesTheNoticeAtOnce)
{
    StartShown();
    WorkingFolder inWorkDir(workDir.path());
    const std::string name = "ORV14.hlp";
    const std::string path = (workDir.path() / name).string();
    const std::function<void()> makers[] = {
        [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
        [&] { std::filesystem::create_symlink("/dev/zero", path); },
        [&] { std::filesystem::create_symlink("/dev/null", path); },
        [&] { std::filesystem::create_directory(path); },
    };
    const char* what[] = {"FIFO", "endless device", "empty device", "folder"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(what[i]);
        prompts.boxes.clear();
        makers[i]();
        const bool fifo = i == 0;
        std::unique_ptr<FifoWatch> watch = fifo ? std::make_unique<FifoWatch>(path) : nullptr;
        const auto start = std::chrono::steady_clock::now();
        Item("Help1")->trigger();
        const auto took = std::chrono::steady_clock::now() - start;
        if (watch) {
            EXPECT_FALSE(watch->Stop()) << "the FIFO was opened for reading";
        }
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_EQ(prompts.messages(), std::vector<std::string>{HelpMissingNotice(name)});
        EXPECT_EQ(HelpViewer(), nullptr);
        std::filesystem::remove(path);
    }
}

// The viewer itself reads only regular files of a sensible size, without waiting on them, and
// says on its page why it shows none: the path may change between the check and the showing.
TEST_F(AboutHelpFixture, ViewerReportsWhatItCannotShowAndNeverWaits)
{
    StartShown();
    WorkingFolder inWorkDir(workDir.path());
    workDir.write("ORV14.hlp", HelpPage());
    Item("Help1")->trigger();
    ASSERT_NE(HelpViewer(), nullptr);
    THelpViewer* viewer = HelpViewer();
    ASSERT_TRUE(PageShown(viewer));
    ASSERT_TRUE(Browser(viewer)->toPlainText().startsWith("Help start"));

    // Replaced by a FIFO after the check: the reload refuses it.
    const std::string path = (workDir.path() / "ORV14.hlp").string();
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    {
        FifoWatch watch(path);
        viewer->ShowFile("ORV14.hlp");
        EXPECT_FALSE(watch.Stop()) << "the FIFO was opened for reading";
    }
    EXPECT_TRUE(
        Browser(viewer)->toPlainText().contains("cannot be shown: it is not a regular file"))
        << Browser(viewer)->toPlainText().toStdString();
    std::filesystem::remove(path);

    // A page exactly at the limit is shown; one byte more is reported in the viewer, and not
    // read. (Most of the page is a comment, so that its layout is quick.)
    std::string page = "<html><body><p>Big</p><!-- ";
    page.resize(kMaxHelpFileBytes - 20, 'c');
    page += " --></body></html>";
    page.resize(kMaxHelpFileBytes, '\n');
    workDir.write("ORV14.hlp", page);
    prompts.boxes.clear();
    Item("Help1")->trigger();
    EXPECT_TRUE(prompts.boxes.empty());
    ASSERT_TRUE(PageShown(viewer));
    EXPECT_TRUE(Browser(viewer)->toPlainText().startsWith("Big"))
        << Browser(viewer)->toPlainText().toStdString();

    workDir.write("ORV14.hlp", page + "\n");
    Item("Help1")->trigger();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(
        Browser(viewer)->toPlainText().contains("cannot be shown: it is larger than 256 KB"))
        << Browser(viewer)->toPlainText().toStdString();
}

// Help files that once froze the window for many seconds, or crashed it: the trigger returns at
// once, the page or the notice that it takes too long follows (by what the page holds, the same
// on every machine), and the window goes on answering. The bound is far above a normal showing
// (milliseconds) and far below the faults (20 nested tables: half a minute; one endless word:
// 9 seconds and more; nested to the size limit: a crash; 26,000 list items: two minutes).
TEST_F(AboutHelpFixture, HostileHelpFilesNeitherFreezeNorCrashTheWindow)
{
    Torv14f1& w = StartShown();
    WorkingFolder inWorkDir(workDir.path());
    const auto nest = [](std::size_t levels) {
        std::string html;
        for (std::size_t i = 0; i < levels; ++i)
            html += "<table border=1><tr><td>";
        html += "deepest";
        for (std::size_t i = 0; i < levels; ++i)
            html += "</td></tr></table>";
        return html;
    };
    const auto repeat = [](const std::string& s, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += s;
        return out;
    };
    const QString refused = QStringLiteral("cannot be shown: it takes too long to lay out");
    const struct {
        const char* what;
        std::string file;
        QString shown;
    } rows[] = {
        {"20 nested tables", nest(20), QStringLiteral("deepest")},
        {"tables nested to the size limit", nest(kMaxHelpFileBytes / 42),
         QStringLiteral("deepest")},
        {"one endless word", std::string(kMaxHelpFileBytes, 'w'), QStringLiteral("wwwwwwww")},
        {"26,000 list items", "<ul>" + repeat("<li>x", 26000), refused},
        {"16 x 16 spanned cells",
         "<table>" + repeat("<tr>" + repeat("<td rowspan=16 colspan=16>cell</td>", 16), 16),
         QStringLiteral("cell")},
    };
    int answered = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LE(row.file.size(), kMaxHelpFileBytes);
        workDir.write("ORV14.hlp", row.file);
        const auto start = std::chrono::steady_clock::now();
        Item("Help1")->trigger();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        THelpViewer* viewer = HelpViewer();
        ASSERT_NE(viewer, nullptr);
        QTextBrowser* browser = Browser(viewer);
        ASSERT_TRUE(PageShown(viewer, 20000));
        EXPECT_TRUE(browser->toPlainText().contains(row.shown))
            << browser->toPlainText().toStdString();
        // The whole page laid out: scrolled to its end and painted there.
        browser->verticalScrollBar()->setValue(browser->verticalScrollBar()->maximum());
        viewer->grab();
        EXPECT_TRUE(prompts.boxes.empty());
        // The main window, back in front, answers a key.
        QApplication::setActiveWindow(&w);
        QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_1 + w.QuizState().CorrectSlot()));
        EXPECT_EQ(w.QuizState().ProblemsDone(), ++answered);
    }
}

// Help pressed again while a page is being prepared: only the page asked for last is shown. A
// window closed meanwhile goes at once, and its worker with it.
TEST_F(AboutHelpFixture, OnlyThePageAskedForLastIsShown)
{
    StartShown();
    WorkingFolder inWorkDir(workDir.path());
    workDir.write("first.hlp", "<p>First</p>" + std::string(kMaxHelpFileBytes - 20, 'x'));
    workDir.write("ORV14.hlp", HelpPage());
    Item("Help1")->trigger();
    THelpViewer* viewer = HelpViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(PageShown(viewer));
    QSignalSpy shown(Browser(viewer), &THelpBrowser::PageShown);
    viewer->ShowFile("first.hlp");
    viewer->ShowFile("ORV14.hlp");
    ASSERT_TRUE(shown.wait(5000));
    QTest::qWait(200);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(Browser(viewer)->toPlainText().startsWith("Help start"));

    viewer->ShowFile("first.hlp");
    window.reset();
    QTest::qWait(100); // a result that came back now would find no viewer: nothing happens
}

// The help file shipped beside the program tells of the program as it is.
TEST(HelpFileText, TellsOfTheProgramAsItIs)
{
    const std::string text =
        ReadWholeFile(std::filesystem::path(ORV14_SOURCE_DIR) / "data" / "ORV14.hlp");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("read afresh for every question"), std::string::npos);
    EXPECT_NE(text.find("in the background"), std::string::npos);
    EXPECT_NE(text.find("160 megapixels"), std::string::npos);
    EXPECT_NE(text.find("65500 pixels"), std::string::npos);
    EXPECT_LE(text.size(), kMaxHelpFileBytes);
}

} // namespace
