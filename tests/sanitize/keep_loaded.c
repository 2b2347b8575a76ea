/* Preloaded by scripts/sanitize.sh asan: dlclose leaves every library mapped.
 * GLFW unloads libGL when the window tests end, and with it go the globals
 * through which Mesa still holds its blocks; LeakSanitizer then reports those
 * blocks as leaked, from a module it can no longer name. Kept mapped, they are
 * reachable, and a real leak still shows with its stack. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
