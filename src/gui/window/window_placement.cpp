/*
 * Decides where the main window, and a window set beside it, stand on the screens.
 * StoreWindowPlacement writes the window's state into the settings. OnScreenPlacement and
 * OnScreenPosition bring a stored rectangle back within the screens' available areas, and
 * BesideWindow places a second window next to the main one. The overloads that take screen lists
 * do the arithmetic, and the short overloads feed them the screens Qt reports, returning the input
 * unchanged when there is no primary screen.
 */
#include "gui/window/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace gui {

// Every platform whose name does not begin with "wayland" is taken to honour the positions the
// program sets.
bool WindowsPlaceThemselves() { return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

void StoreWindowPlacement(const QWidget& window, ConversionSettings& s) {
  // A minimised window's geometry is not recorded, so the last normal size and place survive.
  if (window.isMinimized()) return;
  if (window.isMaximized()) {
    s.isMaximized = 1;
    return;
  }
  s.isMaximized = 0;
  s.width = window.width();
  s.height = window.height();
  s.x = window.x();
  s.y = window.y();
}

QPoint OnScreenPosition(const QRect& frame, const QList<QRect>& screens, const QRect& primary) {
  const QRect titleBand(frame.x(), frame.y(), frame.width(), 20);
  const int gripWidth = std::min(100, frame.width());
  for (const QRect& screen : screens) {
    const QRect seen = titleBand.intersected(screen);
    // The band must show gripWidth pixels across and 20 down on one screen. A 300-wide frame at x
    // = -90 on a screen starting at 0 shows 210 pixels and keeps its place.
    if (seen.width() >= gripWidth && seen.height() >= std::min(20, titleBand.height())) return frame.topLeft();
  }
  QRect centred(QPoint(0, 0), frame.size());
  centred.moveCenter(primary.center());
  // The max keeps the corner on the primary screen when the window is larger than it, so the title
  // bar stays reachable.
  return QPoint(std::max(primary.left(), centred.left()), std::max(primary.top(), centred.top()));
}

QPoint OnScreenPosition(const QRect& frame) {
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return frame.topLeft();
  return OnScreenPosition(frame, screens, primary->availableGeometry());
}

QRect OnScreenPlacement(const QRect& stored, const QList<QRect>& screens, const QRect& primary) {
  QRect home = primary;
  for (const QRect& screen : screens)
    if (screen.contains(stored.topLeft())) home = screen;
  // The size is capped at the screen holding the stored corner, or the primary when none holds it,
  // and kept at least 1 × 1. For example, 3000 × 800 on a 1920 × 1040 screen becomes 1920 × 800.
  QRect placed(stored.topLeft(), stored.size().boundedTo(home.size()).expandedTo(QSize(1, 1)));
  const bool shrunk = placed.size() != stored.size();
  placed.moveTopLeft(OnScreenPosition(placed, screens, primary));
  if (placed.topLeft() != stored.topLeft()) {
    // Brought back to the primary screen: its size must fit there too.
    home = primary;
    placed.setSize(placed.size().boundedTo(home.size()));
  }
  // A window cut to the screen's size stands within it; one that fitted keeps
  // its place, even across two screens.
  if (shrunk) {
    // QRect's right() is left + width - 1, hence the + 1. A 1920-wide window at x = 100 on a
    // screen from 0 to 1919 moves to x = 0.
    placed.moveLeft(std::clamp(placed.left(), home.left(), home.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), home.top(), home.bottom() + 1 - placed.height()));
  }
  return placed;
}

QRect OnScreenPlacement(const QRect& stored) {
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return stored;
  return OnScreenPlacement(stored, screens, primary->availableGeometry());
}

QRect BesideWindow(const QRect& main, QSize size, const QRect& screen) {
  const int right = screen.right() - main.right(), left = main.left() - screen.left();
  int width = size.width(), x;
  if (width <= right) {
    x = main.right() + 1;
  } else if (width <= left) {
    x = main.left() - width;
  } else {
    // When neither side fits, the width is the larger room but at least kNarrowest and never more
    // than asked. The window then sits against that side's screen edge.
    width = std::min(width, std::max(kNarrowest, std::max(right, left)));
    x = right >= left ? screen.right() + 1 - width : screen.left();
  }
  // The upper bound is kept at or above screen.top() so the clamp's bounds stay ordered when the
  // window is taller than the screen; the window then starts at the screen's top.
  const int y = std::clamp(main.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
  return {std::max(screen.left(), x), y, width, size.height()};
}

}  // namespace gui
