#include "ui/hosted_windows.h"

#include "ui/frame_jobs.h"

// Placeholder bodies; the hosted windows' own code replaces them.
void hosted_windows_step(ScreenState&) {}
void fill_hosted_menu(ScreenState&, MenuBarIn&) {}
