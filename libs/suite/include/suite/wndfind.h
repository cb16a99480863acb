// Window search: the programs of the suite find each other's windows by class and title, to close them or to
// send them commands. Titles are asked of the window itself, so windows of other processes answer too.
#pragma once

#include <windows.h>

// The first child of parent, in z-order, whose class name equals cls. The first child's class must match
// exactly; the following children's classes are compared without regard to case.
HWND WndFindChildByClass(HWND parent, const char* cls);

// The n-th (from 1) of parent's children, in z-order, whose class name equals text (exact non-zero) or
// contains it without regard to case (exact 0); null when there are fewer such children or n is below 1.
HWND WndFindChildByClassNth(HWND parent, const char* text, int n, int exact);

// The first of parent's children (z-order, at most 1000 looked at) that qualifies. With a class, the class
// name must equal it exactly and the title must match; with no class (null or empty) only a non-empty title
// is tested; with neither the result is null. A title matches when it equals the window's text (exact
// non-zero) or is a case-sensitive part of it (exact 0). A null title counts as an empty one.
HWND WndFindInParent(HWND parent, const char* cls, const char* title, int exact);

// WndFindInParent over the top-level windows (the desktop's children).
HWND WndFindTopLevel(const char* cls, const char* title, int exact);
