#pragma once
// The main window's picture box and the panel around it, in pixels, as its form has them
// (ui/orv14u1.ui: Image1 in Panel1). picture/ cannot read the form, so the sizes stand here once
// for the requests, the benchmarks, the fuzz targets and the tests; a ui test checks them against
// the form.

namespace orv14::main_form {

// Image1: a fitted picture is fitted to this box.
inline constexpr int kBoxWidth = 383;
inline constexpr int kBoxHeight = 207;
// Panel1, a pixel of frame each side of the box: a picture at its own size shows as far as this.
inline constexpr int kPanelWidth = 385;
inline constexpr int kPanelHeight = 209;

} // namespace orv14::main_form
