// Fitting the main window into the screen's available area when it is larger.
#pragma once

#include <QMargins>
#include <QRect>

namespace app {

// The geometry (without frame) that keeps the window, its frame included, inside available: the
// same geometry when it fits already; otherwise as large as fits, moved only as far as needed.
QRect fitted_geometry(const QRect &geometry, const QMargins &frame, const QRect &available);

} // namespace app
