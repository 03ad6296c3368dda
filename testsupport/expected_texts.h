#pragma once
// The program's fixed wordings, written out here as literals, and checks of the notices whose
// wording is kept scrambled. A test compares what the program shows with these, never with the
// program's own constants or with the same pieces joined the same way: a fault in a constant, or
// in the joining, would then pass unseen.

#include <gmock/gmock.h>

#include <string>

namespace orv14::testing {

// Shown once per scan at the first clash of stems.
inline const std::string kExpectedDuplicateNotice =
    "The folder you selected may be okay, but there is a slight problem. You have at least two "
    "files with names "
    "which differ only in their extension, e.g. \"Red.bmp\" and \"Red.jpg\".\r\rThis isn't "
    "allowed. The button "
    "names come from the pre-extension part of the name, e.g. \"Red\", and that part of all the "
    "names in the "
    "folder must be unique.\r\rORV14 will \"drop\" the extra images, e.g. \"Red.jpg\". If, after "
    "the extras have "
    "been dropped, there are still enough images to work with, program execution will "
    "proceed.\r\rN.B.: The "
    "files are not deleted, just not used.";

// The long notice of "Do NOT stretch", nine lines each ended by a carriage return.
inline const std::string kExpectedLongStretchNotice =
    "The application will run with...\r\r         images NOT stretched\r\r... which may be useful "
    "for checking the "
    "native sizes of a new question set.\r\rGenerally speaking, using the stretch function "
    "improves the user's "
    "experience. \r\rUse the \"Stretch\" option on the menu to change your \"stretch/ don't "
    "stretch\" choice.\r";
inline const std::string kExpectedStretchNotice =
    "From the NEXT image displayed, the images will be stretched.";
inline const std::string kExpectedNoStretchNotice =
    "From the NEXT image displayed, the images will NOT be stretched.";

// A "Stretch" value other than Yes or No.
inline const std::string kExpectedBadStretchNotice =
    "In ini file, only \"Yes\" or \"No\" allowed as values for \"Stretch\" key in \"Images\" "
    "section.\r\r"
    "Application  will initialize as if ini file had [Stretch] Images=Yes";

// The close question.
inline const std::string kExpectedCloseQuestion = "Sure? Really want to close the application?";

// The too-few notice: its wording is kept scrambled, so only its fixed shape is checked: words,
// the number 5 and ")", one line break (a single carriage return), more words.
MATCHER(IsTooFewNotice, "is the too-few notice: words, \"5)\", one carriage return, words")
{
    const std::string& text = arg;
    const auto cr = text.find('\r');
    return text.find('\n') == std::string::npos && cr != std::string::npos && cr >= 3
        && text.compare(cr - 2, 2, "5)") == 0 && text.find('\r', cr + 1) == std::string::npos
        && cr + 1 < text.size();
}

// The folder-problem notice: words, two line breaks, words, then the tag that names the
// place reporting, " in ORV14, version 10Aug12".
MATCHER_P(IsFolderProblemNotice, tag,
          "is the folder-problem notice with the tag " + std::string(tag))
{
    const std::string& text = arg;
    const std::string end = std::string(tag) + " in ORV14, version 10Aug12";
    const auto breaks = text.find("\r\r");
    return text.find('\n') == std::string::npos && breaks != std::string::npos && breaks > 0
        && text.find('\r', breaks + 2) == std::string::npos && text.size() > breaks + 2 + end.size()
        && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace orv14::testing
