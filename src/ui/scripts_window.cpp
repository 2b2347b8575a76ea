#include "ui/scripts_window.h"

#include "ui/frame_jobs.h"

// Placeholder body; the scripts window's own code replaces it.
void scripts_window_step(ScreenState&) {}
