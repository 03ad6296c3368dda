#include "ui/help_viewer.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/regular_file.h"

namespace orv14 {

QVariant THelpBrowser::loadResource(int type, const QUrl& name)
{
    if (!name.isLocalFile())
        return {}; // nothing is fetched from the web; links to it go to the desktop's browser
    const std::string path = name.toLocalFile().toStdString();
    const RegularFileRead file = ReadRegularFile(path, kMaxHelpFileBytes);
    if (file.outcome == RegularFileRead::Outcome::Read)
        return QByteArray(file.bytes.data(), static_cast<qsizetype>(file.bytes.size()));
    if (type != QTextDocument::HtmlResource)
        return {};
    QString why;
    switch (file.outcome) {
    case RegularFileRead::Outcome::Missing: why = QStringLiteral("it is not there"); break;
    case RegularFileRead::Outcome::NotAFile:
        why = QStringLiteral("it is not a regular file");
        break;
    case RegularFileRead::Outcome::TooLarge:
        why = QStringLiteral("it is larger than %1 KB").arg(kMaxHelpFileBytes / 1024);
        break;
    default: why = QString::fromStdString(file.reason); break;
    }
    return QStringLiteral("<html><body><p>The help file %1 cannot be shown: %2.</p></body></html>")
        .arg(name.toLocalFile().toHtmlEscaped(), why.toHtmlEscaped());
}

THelpViewer::THelpViewer(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("ORV14 Help"));
    Browser = new THelpBrowser(this);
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
    const QUrl url =
        QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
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
