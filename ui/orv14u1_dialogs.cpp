// The main window's side of the chooser, About and Help.
#include "ui/orv14u1.h"

namespace orv14 {

void Torv14f1::buChooseClick()
{
    deps_.prompts.ShowMessage("Choosing a question set comes in a later version.");
}

std::string Torv14f1::PickQuestionFolder()
{
    return quiz_.CandidateFolder;
}

void Torv14f1::About1Click() { ShowAbout(); }
void Torv14f1::Help1Click() { ShowHelp(); }
void Torv14f1::buAbtClick() { ShowAbout(); }
void Torv14f1::buHelpClick() { ShowHelp(); }

void Torv14f1::ShowAbout()
{
    deps_.prompts.ShowMessage("About: coming in a later version.");
}

void Torv14f1::ShowHelp()
{
    deps_.prompts.ShowMessage("Help: coming in a later version.");
}

} // namespace orv14
