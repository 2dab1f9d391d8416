/* CPU timers: the processor time (user plus system, children excluded) that
 * the process spends between a start and a stop, read at marks. */
#ifndef TARVESSE_TIMER_H
#define TARVESSE_TIMER_H

#include <tarvesse/export.h>

TRV_BEGIN_C

typedef struct trv_timer trv_timer;

/* A new stopped timer with both times 0; release it with trv_timer_free,
 * which does nothing for NULL. */
TRV_API trv_timer *trv_timer_new(void);
TRV_API void trv_timer_free(trv_timer *timer);
/* Starts a stopped timer; on a running one only sets the time since the
 * last mark to 0. */
TRV_API void trv_timer_start(trv_timer *timer);
/* Adds the time since the last sample and stops a running timer. */
TRV_API void trv_timer_stop(trv_timer *timer);
/* Brings a running timer up to date, gives the seconds since the last mark
 * and the total, and starts a new mark interval. */
TRV_API void trv_timer_mark(trv_timer *timer, double *since_mark, double *total);

TRV_END_C

#endif
