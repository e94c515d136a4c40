#pragma once

#include <Qt>

class QString;

namespace common {

// Shows `shape` as the screen cursor for the life of the guard and restores the previous
// cursor when it ends, also when an exception leaves the scope. Does nothing in a program
// without a GUI application object (the cursor belongs to the dialog seam's presenter).
class ScopedCursor final {
public:
    explicit ScopedCursor(Qt::CursorShape shape);
    ~ScopedCursor();
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;

private:
    bool m_active = false;
};

} // namespace common

// A modal warning with the buttons Yes and No, through the suite's standard warning dialog;
// true only when the user chooses Yes. The arrow cursor shows while the dialog is up; the
// previous cursor comes back afterwards, also when the dialog fails (its error is passed on).
bool Caution(const QString& MessageString);
