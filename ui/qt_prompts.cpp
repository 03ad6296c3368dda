#include "ui/qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <optional>

#include "ui/frame.h"

namespace orv14 {

QString NoticeText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

namespace {

QWidget* ActiveParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

// A box whose text is shown exactly as composed, never as markup, and that is placed once it has
// its final size: Qt sizes a message box only as it is shown. Without a place it is centred on the
// screen. The place is the frame's; until the window manager tells this box's frame, it is taken to
// be like that of the program's other windows.
class PlacedBox : public QMessageBox {
    Q_OBJECT

public:
    PlacedBox(Icon icon, const QString& title, const std::string& text, StandardButtons buttons,
              std::optional<QPoint> topLeft = std::nullopt)
        : QMessageBox(icon, title, NoticeText(text), buttons, ActiveParent()),
          topLeft_(topLeft)
    {
        setTextFormat(Qt::PlainText);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        frame_ = SeenFrame();
        Place();
        WhenFrameKnown(*this, [this](QMargins frame) {
            frame_ = frame;
            Place();
        });
    }

    // The text's lines are wrapped only once the box is on show, which may make it taller.
    void resizeEvent(QResizeEvent* event) override
    {
        QMessageBox::resizeEvent(event);
        if (isVisible())
            Place();
    }

private:
    void Place()
    {
        QPoint corner;
        if (topLeft_) {
            corner = *topLeft_;
        } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize outer = size() + FrameExtra(frame_);
            corner = screen->availableGeometry().center()
                - QPoint(outer.width() / 2, outer.height() / 2);
        } else {
            return;
        }
        // The inside's place: it holds whether or not the window system has framed the box yet.
        const QPoint inside = corner + QPoint(frame_.left(), frame_.top());
        if (geometry().topLeft() != inside)
            setGeometry(QRect(inside, size()));
    }

    std::optional<QPoint> topLeft_;
    QMargins frame_;
};

} // namespace

void QtPrompts::ShowMessage(const std::string& text)
{
    PlacedBox box(QMessageBox::NoIcon, QString::fromStdString(application_.Title), text,
                  QMessageBox::Ok);
    box.setObjectName(QStringLiteral("notice"));
    box.exec();
}

ModalResult QtPrompts::MessageDlgPos(const std::string& text, int x, int y)
{
    PlacedBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QPoint(x, y));
    box.setObjectName(QStringLiteral("question"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    const int r = box.exec();
    if (box.clickedButton() == nullptr)
        return ModalResult::Closed;
    switch (r) {
    case QMessageBox::Yes: return ModalResult::Yes;
    case QMessageBox::No: return ModalResult::No;
    case QMessageBox::Cancel: return ModalResult::Cancel;
    default: return ModalResult::Closed;
    }
}

void QtPrompts::ShowError(const std::string& text)
{
    PlacedBox box(QMessageBox::Critical, QString::fromStdString(application_.Title), text,
                  QMessageBox::Ok);
    box.setObjectName(QStringLiteral("error"));
    box.exec();
}

std::string QtPrompts::OpenFile(const OpenFileRequest& request)
{
    QFileDialog dialog(ActiveParent(), QString::fromStdString(request.title),
                       QString::fromStdString(request.initialDir));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so the case-blind filter below applies on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QStringList patterns;
    for (const auto& p : request.patterns)
        patterns << QString::fromStdString(p);
    dialog.setNameFilter(QString::fromStdString(request.filterDescription) + QStringLiteral(" (")
                         + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    // Without the case-sensitive flag the patterns match ".jpg" and ".Jpg" as well as ".JPG".
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (!request.fileName.empty())
        dialog.selectFile(QString::fromStdString(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst().toStdString();
}

} // namespace orv14

#include "qt_prompts.moc"
