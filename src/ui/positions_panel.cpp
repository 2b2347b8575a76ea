#include "ui/positions_panel.h"

#include "ui/frame_jobs.h"

// Placeholder body; the panel's own code replaces it.
void draw_positions_panel(ScreenState&, FrameRequests&) {}
