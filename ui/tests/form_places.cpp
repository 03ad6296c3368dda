// The forms' facts for the end-to-end runs, as the program builds them, printed as one JSON object:
//   orv14_form_places
//   {"orv14f1": {"title": "...", "noticeTitle": "ORV14", "bounds": [left, top, width, height],
//                "controls": {"buQuit": {"class": "QPushButton", "place": [l, t, w, h],
//                                        "text": "&Quit", "accessibleName": "Quit"}, ...}},
//    "ChangeSetDialogF1": {...}, "HowToChooseF1": {...}}
// A form's bounds are its outer bounds on the screen (the main window's defaults); a control's
// place is within its parent. The forms come from their Designer files; the main window's title
// and the title of its notices are set at its start-up, so they are read from a real main window.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

#include "testsupport/fake_prompts.h"
#include "ui/application.h"
#include "ui/designed_form.h"
#include "ui/orv14u1.h"

namespace {

QJsonArray Rect(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

QJsonObject Facts(const orv14::DesignedForm& form)
{
    QJsonObject controls;
    for (const QWidget* control : form.Form().findChildren<const QWidget*>()) {
        if (control->objectName().isEmpty()
            || control->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QJsonObject facts{
            {QStringLiteral("class"), QLatin1String(control->metaObject()->className())},
            {QStringLiteral("place"), Rect(form.Place(control->objectName()))}};
        const QVariant text = control->property("text");
        if (text.isValid())
            facts[QStringLiteral("text")] = text.toString();
        if (!control->accessibleName().isEmpty())
            facts[QStringLiteral("accessibleName")] = control->accessibleName();
        controls[control->objectName()] = facts;
    }
    return {{QStringLiteral("title"), form.Form().windowTitle()},
            {QStringLiteral("bounds"), Rect(form.Bounds())},
            {QStringLiteral("controls"), controls}};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s (prints the forms' facts as JSON)\n", argv[0]);
        return 2;
    }
    // Nothing is shown: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QJsonObject forms;
    for (const char* name : {"orv14f1", "ChangeSetDialogF1", "HowToChooseF1"})
        forms[QLatin1String(name)] = Facts(orv14::DesignedForm(QLatin1String(name)));

    // A main window over an empty program folder: its start-up refuses the set into the silent
    // boxes, after it has named the window and its notices.
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "%s: no temporary folder\n", argv[0]);
        return 1;
    }
    orv14::testing::FakePrompts prompts;
    orv14::testing::ScriptedRandom random;
    orv14::Application application;
    const std::string programFolder = folder.path().toStdString() + "/";
    const orv14::Torv14f1 window(
        {prompts, random, [programFolder] { return programFolder; }}, application, [] {}, [] {});
    QJsonObject main = forms[QStringLiteral("orv14f1")].toObject();
    main[QStringLiteral("title")] = window.windowTitle();
    main[QStringLiteral("noticeTitle")] = QString::fromStdString(application.Title);
    forms[QStringLiteral("orv14f1")] = main;

    std::fputs(QJsonDocument(forms).toJson(QJsonDocument::Indented).constData(), stdout);
    return 0;
}
