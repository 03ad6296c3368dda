#include "ui/help_viewer.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace orv14 {

THelpViewer::THelpViewer(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("ORV14 Help"));
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links inside the file move within it; addresses on the web go to the desktop's browser.
    Browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    resize(620, 560);
}

void THelpViewer::ShowFile(const std::string& path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
    // The file may have changed since the last showing: read it afresh.
    if (Browser->source() == url)
        Browser->reload();
    else
        // The file's name says nothing of its kind; it is HTML.
        Browser->setSource(url, QTextDocument::HtmlResource);
    Browser->moveCursor(QTextCursor::Start);
    Browser->verticalScrollBar()->setValue(0);
    Browser->horizontalScrollBar()->setValue(0);
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

} // namespace orv14
