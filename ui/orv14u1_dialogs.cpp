// The main window's side of the chooser, About and Help.
#include "ui/orv14u1.h"

#include <QWindow>
#include <filesystem>

#include "platform/folders.h"
#include "scramble/scramble.h"
#include "scramble/stored_texts.h"
#include "ui/ChangeSetDialogU1.h"
#include "ui/HowToChooseU1.h"
#include "ui/announcer.h"
#include "ui/help_viewer.h"

namespace orv14 {

namespace {

constexpr const char* kPickTitle = "Double click a filename to select folder for Question Set";
constexpr const char* kPictureFilterDescription = "Image Files (.bmp .jpg or .jpeg)";
constexpr const char* kMakerLine = "Program by Brackenfold.";
constexpr const char* kEngineDate = "1 July 09";
constexpr const char* kMakerWebAddress = "https://example.org/orv14";
constexpr char kLineBreak = '\r';

// The folder of a picked file, ending in exactly one separator; a file in "/" gives "/".
std::string FolderOfPickedFile(const std::string& fileName)
{
    std::string path = fileName;
    if (path.front() != kPathSeparator)
        path = (std::filesystem::current_path() / path).string();
    std::string folder = ExtractFilePath(path);
    while (!folder.empty() && folder.back() == kPathSeparator)
        folder.pop_back();
    return folder + kPathSeparator;
}

} // namespace

void Torv14f1::buChooseClick()
{
    const auto useFolder = [this](const std::string& folder) {
        const bool adopted = quiz_.TryQuestionFolder(folder);
        // Heard once the chooser has closed and the window has the focus again.
        if (adopted)
            announcer_->TellQuestion(quiz_);
        return adopted;
    };
    chooser_ = new TChangeSetDialogF1(*this, services_.prompts, howToChoose_,
                                      {.pickFolder = [this] { return PickQuestionFolder(); },
                                       .useFolder = useFolder,
                                       .quitWholeProgram = [this] { close(); }});
    // Returns once the chooser has closed; it frees itself then.
    chooser_->exec();
}

std::string Torv14f1::PickQuestionFolder()
{
    if (howToChoose_) {
        // Kept in front of the chooser, whose modality leaves it usable.
        if (chooser_) {
            howToChoose_->winId();
            howToChoose_->windowHandle()->setTransientParent(chooser_->windowHandle());
        }
        howToChoose_->show();
        howToChoose_->raise();
    }
    OpenFileRequest request;
    request.title = kPickTitle;
    request.initialDir = quiz_.FolderToPickFrom();
    request.fileName.clear();
    request.filterDescription = kPictureFilterDescription;
    request.patterns = {"*.BMP", "*.JPG", "*.JPEG"};
    const std::string fileName = services_.prompts.OpenFile(request);
    // An empty name means nothing was picked; "/" is a folder like any other here.
    quiz_.SetCandidateFolder(fileName.empty() ? std::string() : FolderOfPickedFile(fileName));
    return quiz_.CandidateFolder();
}

void Torv14f1::About1Click()
{
    ShowAbout();
}
void Torv14f1::Help1Click()
{
    ShowHelp();
}
void Torv14f1::buAbtClick()
{
    ShowAbout();
}
void Torv14f1::buHelpClick()
{
    ShowHelp();
}

void Torv14f1::ShowAbout()
{
    // Line by line; an empty line parts the paragraphs.
    const std::string lines[] = {
        kMakerLine,
        UnscrambleText(stored::About1) + kVersionDate,
        "",
        UnscrambleText(stored::About2) + kEngineDate,
        UnscrambleText(stored::About3) + ScramblerVersion(),
        "",
        UnscrambleText(stored::About4),
        UnscrambleText(stored::About5),
        "",
        UnscrambleText(stored::About6),
        UnscrambleText(stored::About7),
        UnscrambleText(stored::About8),
    };
    std::string text = lines[0];
    for (std::size_t i = 1; i < std::size(lines); ++i)
        text += kLineBreak + lines[i];
    services_.prompts.ShowMessage(text);
}

void Torv14f1::ShowHelp()
{
    const std::string helpFile = application_.HelpFile;
    // A bare name is looked up in the working folder, not beside the program. Only a regular file
    // counts: a FIFO, a device or a folder of that name gives the notice at once, and nothing at
    // the path is opened here. The viewer reads the file without waiting on it.
    if (IsRegularFile(helpFile)) {
        if (!helpViewer_)
            helpViewer_ = new THelpViewer(this);
        helpViewer_->ShowFile(helpFile);
        return;
    }
    services_.prompts.ShowMessage(
        std::string("There should be a help file, ") + helpFile + ", in the "
        + "same folder as you have your ORV14.exe in. If not, visit " + kMakerWebAddress + ", "
        + "download the ORV14 zip file, and take a copy of " + helpFile + " from thre.");
}

} // namespace orv14
