// Fitting the main window into the screen's available area when it is larger.
#include "app/screen_fit.h"

#include <QSize>
#include <QtGlobal>

namespace app {

QRect fitted_geometry(const QRect &geometry, const QMargins &frame, const QRect &available)
{
    if (available.isEmpty() || available.contains(geometry.marginsAdded(frame)))
        return geometry;
    const QRect inner_area = available.marginsRemoved(frame);
    const QSize size = geometry.size().boundedTo(inner_area.size());
    // Keep the window where it was as far as the area allows.
    const int x = qBound(inner_area.left(), geometry.left(), inner_area.right() + 1 - size.width());
    const int y = qBound(inner_area.top(), geometry.top(), inner_area.bottom() + 1 - size.height());
    return QRect(QPoint(x, y), size);
}

} // namespace app
