/* Preloaded into dial_tests in place of a name server. Names under
 * ".lookup.test" never leave this file:
 *   slow.lookup.test  answers 127.0.0.1 after 3 s (a hung name server);
 *   fast.lookup.test  answers 127.0.0.1 at once;
 *   missing.lookup.test  does not exist.
 * "localhost" takes 3 s too: the loopback-only rule of the test suites lets
 * only loopback names through to a WebSocket connect. Every other name goes to
 * the C library unchanged. slow_lookup_calls() counts the calls, so a test can
 * tell that a literal address was never looked up.
 * Plain C, and built without sanitizers: env(1) is preloaded with it too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>
#include <time.h>

typedef int (*getaddrinfo_fn)(const char*, const char*, const struct addrinfo*, struct addrinfo**);

static int calls;

int slow_lookup_calls(void) { return __atomic_load_n(&calls, __ATOMIC_SEQ_CST); }

static int real_getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                            struct addrinfo** res) {
  getaddrinfo_fn next = (getaddrinfo_fn)dlsym(RTLD_NEXT, "getaddrinfo");
  if (!next) return EAI_SYSTEM;
  return next(node, service, hints, res);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
  if (node && (strcmp(node, "slow.lookup.test") == 0 || strcmp(node, "localhost") == 0)) {
    struct timespec left = {3, 0};
    while (nanosleep(&left, &left) != 0) {
    }
    return real_getaddrinfo("127.0.0.1", service, hints, res);
  }
  if (node && strcmp(node, "fast.lookup.test") == 0) return real_getaddrinfo("127.0.0.1", service, hints, res);
  if (node && strcmp(node, "missing.lookup.test") == 0) return EAI_NONAME;
  return real_getaddrinfo(node, service, hints, res);
}
