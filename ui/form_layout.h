#pragma once
// The forms as designed, one table each: every control's object name, caption and place (left,
// top, width, height in pixels within its parent, at 96 pixels per inch), and the form's own name,
// title, place on the screen and font. The forms build their controls from here; the tests, the
// benchmarks and the end-to-end scripts (through orv14_form_places) read places and sizes from
// here, so a change of layout is made in this file alone. Plain data: no Qt, so that anything may
// read it.

#include <span>
#include <stdexcept>
#include <string_view>

namespace orv14 {

struct Place {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    constexpr int right() const { return left + width; } // one past the last column
    constexpr int bottom() const { return top + height; }
};

struct FormControl {
    std::string_view name;
    std::string_view caption; // as designed; empty: none
    Place place;
};

struct FormLayout {
    std::string_view name; // the form's object name
    std::string_view title; // the title bar's text as designed; empty: set at start-up
    // Outer bounds on the screen, frame included. The main window's are its defaults, until the
    // settings file says otherwise.
    Place bounds;
    int fontPixels = 11;
    std::span<const FormControl> controls;
};

// The main window. Image1 is placed within Panel1; the rest within the client area, below the menu.
inline constexpr FormControl kMainWindowControls[] = {
    {"laSpecMsg", "laSpecMsg", {16, 16, 53, 13}},
    {"buQuit", "&Quit", {336, 10, 75, 25}},
    {"Panel1", "", {24, 80, 385, 209}},
    {"Image1", "", {1, 1, 383, 207}},
    {"buZELdebug", "Exit without ini update", {304, 120, 123, 25}},
    {"buAns0", "BitBtn1", {64, 312, 320, 25}},
    {"buAns1", "BitBtn2", {64, 344, 320, 25}},
    {"buAns2", "BitBtn3", {64, 376, 320, 25}},
    {"laRtFirstTime", "RtFirstTime", {40, 416, 61, 13}},
    {"laRtSecondTime", "RtSecondTime", {40, 432, 79, 13}},
    {"laPrbsDone", "PrbsDone", {40, 448, 55, 13}},
    {"laPercFirst", "PercFirst", {40, 464, 49, 13}},
    {"buRestart", "&Restart", {304, 416, 75, 25}},
    {"buChoose", "&Choose Question Set", {264, 448, 115, 25}},
    {"laQsFromLabel", "Questions from:", {32, 488, 73, 13}},
    {"laDataFrom", "laDataFrom", {112, 488, 265, 13}},
};
inline constexpr FormLayout kMainWindowLayout{
    "orv14f1", "", {20, 60, 440, 580}, 11, kMainWindowControls};

// The question-set chooser. laCloseThis is drawn in a font of its own, 13 pixels high.
inline constexpr int kCloseThisFontPixels = 13;
inline constexpr FormControl kChooserControls[] = {
    {"buChangeQSet", "Change Question Set", {56, 40, 121, 25}},
    {"buQuitWhole", "Quit whole program", {232, 40, 123, 25}},
    {"buCancel", "Cancel", {400, 40, 75, 25}},
    {"Label1",
     "This will set score, etc, back to zero, and give you a chance to change the question set you "
     "are working on.",
     {16, 8, 509, 13}},
    {"laCloseThis",
     "You must close this window before main window buttons will work again",
     {40, 80, 465, 25}},
};
inline constexpr FormLayout kChooserLayout{
    "ChangeSetDialogF1", "ChangeSetDialogF1", {78, 122, 567, 152}, 11, kChooserControls};

// The chooser's help window. Memo1 fills Panel1.
inline constexpr FormControl kHowToChooseControls[] = {
    {"buCloseHowToChoose", "&Close this window", {24, 16, 121, 25}},
    {"Panel1", "", {24, 56, 369, 345}},
};
inline constexpr FormLayout kHowToChooseLayout{
    "HowToChooseF1", "HowToChooseF1", {76, 270, 432, 474}, 11, kHowToChooseControls};

inline constexpr const FormLayout* kFormLayouts[] = {&kMainWindowLayout, &kChooserLayout,
                                                     &kHowToChooseLayout};

// The form of that object name, or null.
constexpr const FormLayout* FindForm(std::string_view name)
{
    for (const FormLayout* form : kFormLayouts)
        if (form->name == name)
            return form;
    return nullptr;
}

// The control of that object name on the form, or null.
constexpr const FormControl* FindControl(const FormLayout& form, std::string_view name)
{
    for (const FormControl& control : form.controls)
        if (control.name == name)
            return &control;
    return nullptr;
}

// For the forms' own code: a name missing from the table does not compile.
consteval const FormControl& Designed(const FormLayout& form, std::string_view name)
{
    for (const FormControl& control : form.controls)
        if (control.name == name)
            return control;
    throw std::invalid_argument("no such control on the form");
}

} // namespace orv14
