#include "ui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace orv14 {

namespace {

QAccessibleInterface* NotificationAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(Notification::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

std::string AnswerAnnouncement(const AnswerOutcome& outcome)
{
    if (!outcome.right)
        return "Wrong: " + outcome.answered;
    return "Right: " + outcome.answered + ". Next: " + outcome.next[0] + ", " + outcome.next[1]
        + ", " + outcome.next[2] + ". " + outcome.problemsDone + ". " + outcome.percentFirst;
}

Notification::Notification(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(NotificationAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

Announcer::Announcer(QWidget* parent) : notification_(new Notification(parent))
{
    notification_->setObjectName(QStringLiteral("announcement"));
    notification_->setFocusPolicy(Qt::NoFocus);
    notification_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notification_->setGeometry(0, 0, 0, 0);
    notification_->hide();
}

void Announcer::Tell(const AnswerOutcome& outcome)
{
    Say(QString::fromStdString(AnswerAnnouncement(outcome)));
}

void Announcer::Say(const QString& text)
{
    // Screen readers speak a notification when it appears.
    notification_->hide();
    notification_->setAccessibleName(text);
    notification_->show();
}

std::string PractiseMissesAnnouncement(bool on)
{
    return on ? "Practise Misses on" : "Practise Misses off";
}

} // namespace orv14
