#include "ui/qt_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

namespace orv14 {

QString NoticeText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

bool MatchesFilter(const std::string& fileName, const std::vector<std::string>& patterns)
{
    const QString name = QString::fromStdString(fileName);
    for (const auto& p : patterns) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(QString::fromStdString(p)),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

namespace {

void CentreOnScreen(QMessageBox& box)
{
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
}

QWidget* ActiveParent()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

} // namespace

void QtPrompts::ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(application_.Title), NoticeText(text),
                    QMessageBox::Ok, ActiveParent());
    box.setObjectName(QStringLiteral("notice"));
    CentreOnScreen(box);
    box.exec();
}

ModalResult QtPrompts::MessageDlgPos(const std::string& text, int x, int y)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), NoticeText(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, ActiveParent());
    box.setObjectName(QStringLiteral("question"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    box.adjustSize();
    box.move(x, y);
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
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(application_.Title), NoticeText(text),
                    QMessageBox::Ok, ActiveParent());
    box.setObjectName(QStringLiteral("error"));
    CentreOnScreen(box);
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
