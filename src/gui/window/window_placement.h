// Where the main window stands between sessions.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "settings/settings.h"

class QWidget;

namespace gui {

// False where the window system places windows and ignores where a program
// puts them (Wayland).
bool WindowsPlaceThemselves();

// Records the window in the Window settings: a maximised window sets
// IsMaximized and keeps the stored size and position; a normal one clears it
// and stores its client size and its position; a minimised one changes nothing.
void StoreWindowPlacement(const QWidget& window, ConversionSettings& s);

// The position for a window whose frame would be `frame`: kept when a grip of
// its title band (at least 100 × 20 pixels, less for a smaller window) lies on
// one of `screens`; otherwise centred on `primary`, so that a position saved
// on a screen that is gone does not leave the window out of reach.
QPoint OnScreenPosition(const QRect& frame, const QList<QRect>& screens, const QRect& primary);

// OnScreenPosition with the screens the application knows.
QPoint OnScreenPosition(const QRect& frame);

// A stored client rectangle made to fit the screens: its size no larger than
// the screen it opens on (a damaged Width = 100000 would otherwise give a
// window as wide as the toolkit allows), its position as OnScreenPosition.
QRect OnScreenPlacement(const QRect& stored, const QList<QRect>& screens, const QRect& primary);
QRect OnScreenPlacement(const QRect& stored);

// Where a window of frame size `size` stands beside `main` (a frame) on
// `screen` (its available area): to the right, else to the left, else
// narrowed to the side with more room (not below kNarrowest wide, so it may
// then cover part of main); kept on the screen, its top level with main's.
constexpr int kNarrowest = 320;
QRect BesideWindow(const QRect& main, QSize size, const QRect& screen);

}  // namespace gui
