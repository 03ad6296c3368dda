#include "ui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

#include "engine/quiz.h"

namespace orv14 {

namespace {

constexpr const char* kNotificationRole = "orv14Notification";

QAccessibleInterface* NotificationAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kNotificationRole).toBool())
        return new QAccessibleWidget(widget, QAccessible::Notification);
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

Announcer::Announcer(QWidget* parent) : notification_(new QWidget(parent))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(NotificationAccessible);
        return true;
    }();
    (void)factoryInstalled;
    notification_->setObjectName(QStringLiteral("announcement"));
    notification_->setProperty(kNotificationRole, true);
    notification_->setFocusPolicy(Qt::NoFocus);
    notification_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notification_->setGeometry(0, 0, 0, 0);
    notification_->hide();
}

void Announcer::Say(const QString& text)
{
    // Screen readers speak a notification when it appears.
    notification_->hide();
    notification_->setAccessibleName(text);
    notification_->show();
}

void AnswerAloud(Quiz& quiz, int slot, Announcer& announcer, const QWidget& window)
{
    const auto shown = [&window](const QString& name) {
        const auto* control = window.findChild<QWidget*>(name);
        if (!control)
            return std::string();
        if (const auto* label = qobject_cast<const QLabel*>(control))
            return label->text().toStdString();
        return control->accessibleName().toStdString();
    };
    const auto answer = [&](int k) { return shown(QStringLiteral("buAns%1").arg(k)); };
    const std::int32_t doneBefore = quiz.ProblemsDone();
    AnswerOutcome outcome;
    outcome.answered = answer(slot);
    quiz.AnswerClick(slot);
    outcome.right = quiz.ProblemsDone() != doneBefore;
    if (outcome.right) {
        outcome.next = {answer(0), answer(1), answer(2)};
        outcome.problemsDone = shown(QStringLiteral("laPrbsDone"));
        outcome.percentFirst = shown(QStringLiteral("laPercFirst"));
    }
    announcer.Say(QString::fromStdString(AnswerAnnouncement(outcome)));
}

} // namespace orv14
