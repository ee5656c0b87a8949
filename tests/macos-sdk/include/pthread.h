// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the C library's threads, with the extension Apple's
// adds that the networking library calls on a Mac.
#pragma once

#include_next <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

// Waits on the condition for at most the given time from now.
int pthread_cond_timedwait_relative_np(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* relative);

#ifdef __cplusplus
}
#endif
