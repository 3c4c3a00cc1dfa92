#pragma once

// Whether a compositing manager runs on the default screen (it owns _NET_WM_CM_S<n>). Without one,
// translucent windows show black where they should be clear, so panels draw an opaque card.
bool compositorRunning();
