// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's kqueue(2) manual page: the event queue the networking library
// uses on a Mac (the borrowed C library is Linux's, which has none).
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kevent {
    uintptr_t ident;  // what is watched, usually a descriptor
    int16_t filter;   // EVFILT_*
    uint16_t flags;   // EV_*
    uint32_t fflags;  // filter-specific flags
    intptr_t data;    // filter-specific data
    void* udata;      // passed through untouched
};

#define EVFILT_READ (-1)
#define EVFILT_WRITE (-2)
#define EVFILT_AIO (-3)
#define EVFILT_VNODE (-4)
#define EVFILT_PROC (-5)
#define EVFILT_SIGNAL (-6)
#define EVFILT_TIMER (-7)
#define EVFILT_USER (-10)

#define EV_ADD 0x0001
#define EV_DELETE 0x0002
#define EV_ENABLE 0x0004
#define EV_DISABLE 0x0008
#define EV_ONESHOT 0x0010
#define EV_CLEAR 0x0020
#define EV_RECEIPT 0x0040
#define EV_DISPATCH 0x0080
#define EV_FLAG0 0x1000
#define EV_FLAG1 0x2000
#define EV_OOBAND EV_FLAG1
#define EV_ERROR 0x4000
#define EV_EOF 0x8000

#define NOTE_TRIGGER 0x01000000

#define EV_SET(event, a, b, c, d, e, f)        \
    do {                                       \
        struct kevent* vantrel_ev_ = (event);  \
        vantrel_ev_->ident = (a);              \
        vantrel_ev_->filter = (b);             \
        vantrel_ev_->flags = (c);              \
        vantrel_ev_->fflags = (d);             \
        vantrel_ev_->data = (e);               \
        vantrel_ev_->udata = (f);              \
    } while (0)

int kqueue(void);
int kevent(int kq, const struct kevent* changelist, int nchanges, struct kevent* eventlist, int nevents,
           const struct timespec* timeout);

#ifdef __cplusplus
}
#endif
