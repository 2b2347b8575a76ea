#include "ui/settings_window.h"

#include "ui/frame_jobs.h"

// Placeholder bodies; the settings window's own code replaces them.
void settings_window_step(ScreenState&) {}
void help_window_step(ScreenState&) {}
