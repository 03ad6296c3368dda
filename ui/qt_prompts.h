#pragma once
// The modal boxes and the open-file dialog, with Qt's own widgets.

#include <QString>

#include "platform/prompts.h"
#include "ui/application.h"

class QWidget;

namespace orv14 {

// Notices compose line breaks as single carriage returns; Qt breaks lines at '\n'.
QString NoticeText(const std::string& text);

class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(const Application& application) : application_(application) { }

    void ShowMessage(const std::string& text) override;
    ModalResult MessageDlgPos(const std::string& text, int x, int y) override;
    void ShowError(const std::string& text) override;
    std::string OpenFile(const OpenFileRequest& request) override;

private:
    const Application& application_;
};

} // namespace orv14
