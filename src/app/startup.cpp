#include "app/startup.h"

#include "platform/env.h"
#include "shell/crash.h"
#include "shell/lang.h"
#include "shell/settings.h"

Startup start_process() {
  platform::set_thread_name("main");
  Startup s;
  s.settings = settings_dir();
  if (s.settings) {
    read_language(*s.settings);
    install_crash_handler(*s.settings);
  }
  return s;
}
