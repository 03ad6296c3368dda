#include "ui/help_viewer.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QStringConverter>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "platform/regular_file.h"
#include "ui/help_page.h"
#include "ui_help_viewer.h"

namespace orv14 {

namespace {

// The page's text, cut down to the subset that is laid out in time proportional to its size.
HelpPage PageOf(const std::string& bytes, const std::atomic<bool>& stop)
{
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // In the encoding its byte order mark or its charset names, UTF-8 when it names none.
    const auto encoding = QStringConverter::encodingForHtml(data).value_or(QStringConverter::Utf8);
    const QString text = QStringDecoder(encoding).decode(data);
    return CutDownHelpPage(text.toStdString(), &stop);
}

} // namespace

QString THelpBrowser::Notice(const QUrl& name, const QString& why)
{
    return QStringLiteral("<html><body><p>The help file %1 cannot be shown: %2.</p></body></html>")
        .arg(name.toLocalFile().toHtmlEscaped(), why.toHtmlEscaped());
}

QString THelpBrowser::WhyNot(const RegularFileRead& file)
{
    switch (file.outcome) {
    case RegularFileRead::Outcome::Read: return {};
    case RegularFileRead::Outcome::Missing: return QStringLiteral("it is not there");
    case RegularFileRead::Outcome::NotAFile: return QStringLiteral("it is not a regular file");
    case RegularFileRead::Outcome::TooLarge:
        return QStringLiteral("it is larger than %1 KB").arg(kMaxHelpFileBytes / 1024);
    default: return QString::fromStdString(file.reason);
    }
}

THelpBrowser::THelpBrowser(QWidget* parent) : QTextBrowser(parent)
{
    workers_.setMaxThreadCount(1);
}

THelpBrowser::~THelpBrowser()
{
    // Nothing outlives the window: a worker under way sees the stop within a few kilobytes of
    // the page, and one not yet started never starts.
    if (stop_)
        stop_->store(true);
    workers_.clear();
    workers_.waitForDone();
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name)
{
    if (!name.isLocalFile())
        return {}; // nothing is fetched from the web; links to it go to the desktop's browser
    // Pages only: a page's pictures and style sheets are not part of what it shows.
    if (type != QTextDocument::HtmlResource)
        return {};
    if (ready_ && name.adjusted(QUrl::RemoveFragment) == readyName_)
        return readyHtml_;
    return Notice(name, QStringLiteral("it was not prepared")); // every page is, before it is put
}

void THelpBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type)
{
    // A move within the page on show, a page being put on show, or a page elsewhere: the
    // browser's own business.
    if (putting_ || !name.isLocalFile()
        || (!shownPage_.isEmpty() && name.adjusted(QUrl::RemoveFragment) == shownPage_)) {
        QTextBrowser::doSetSource(name, type);
        return;
    }
    Load(name);
}

void THelpBrowser::Load(const QUrl& name)
{
    const std::uint64_t job = ++job_;
    RegularFileRead file = ReadRegularFile(name.toLocalFile().toStdString(), kMaxHelpFileBytes);
    if (file.outcome != RegularFileRead::Outcome::Read) {
        Put(job, name, Notice(name, WhyNot(file)));
        return;
    }
    // The page is cut down on a worker thread and weighed: the verdict is the page's own, and
    // one that passes lays out quickly enough in the window. The result comes back to this
    // thread as an event, and only to a browser that is still there. A page asked for before
    // is not wanted any more: its worker stops.
    if (stop_)
        stop_->store(true);
    stop_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<THelpBrowser> self(this);
    workers_.start([self, job, name, stop = stop_, bytes = std::move(file.bytes)] {
        HelpPage page = PageOf(bytes, *stop);
        if (stop->load())
            return;
        QString html =
            page.cost <= kMaxHelpLayoutCost ? QString::fromStdString(page.html) : QString();
        QMetaObject::invokeMethod(
            qApp,
            [self, job, name, html = std::move(html)] {
                if (self)
                    self->Put(job, name,
                              html.isEmpty()
                                  ? Notice(name, QStringLiteral("it takes too long to lay out"))
                                  : html);
            },
            Qt::QueuedConnection);
    });
    QTimer::singleShot(kHelpPrepareWait, this, [this, job, name] {
        Put(job, name, Notice(name, QStringLiteral("it takes too long to prepare")));
    });
}

void THelpBrowser::Put(std::uint64_t job, const QUrl& name, const QString& html)
{
    if (job != job_)
        return; // a later page was asked for, or this one is already on show
    ++job_;
    const QUrl page = name.adjusted(QUrl::RemoveFragment);
    ready_ = true;
    readyName_ = page;
    readyHtml_ = html;
    putting_ = true;
    if (source().adjusted(QUrl::RemoveFragment) == page)
        reload(); // the same page read afresh
    else
        setSource(name, QTextDocument::HtmlResource);
    putting_ = false;
    ready_ = false;
    readyHtml_.clear();
    shownPage_ = page;
    if (!name.hasFragment()) {
        moveCursor(QTextCursor::Start);
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    }
    emit PageShown();
}

// Links inside the file move within it; addresses on the web go to the desktop's browser (the
// form opens external links).
THelpViewer::THelpViewer(QWidget* owner)
    : QWidget(owner, Qt::Window),
      ui_(std::make_unique<Ui::HelpViewer>())
{
    ui_->setupUi(this);
}

THelpViewer::~THelpViewer() = default;

void THelpViewer::ShowFile(const std::string& path)
{
    const QUrl url =
        QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
    show();
    if (isMinimized())
        showNormal();
    // The file may have changed since the last showing: it is read afresh, and timed at the width
    // the viewer has now that it is on show.
    ui_->HelpBrowser->Load(url);
    raise();
    activateWindow();
}

} // namespace orv14
