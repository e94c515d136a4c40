#pragma once

// The widget side of the dialog seam: message boxes, the screen cursor and the list of open
// windows through Qt Widgets. The suite's application object installs it; a test with a GUI
// application installs it too. Installing it again changes nothing.
namespace ui {

void installWidgetPresenter();

} // namespace ui
