/* main_loop.h — what a host program (a test, a device program) controls of the process's main
   loop, on which libdispatch's main queue runs. The tweak sees only <dispatch.h>'s functions;
   this is for the programs that host it. Main thread only. C linkage, for C, C++ and
   Objective-C alike.

   Where a function takes `release`, the loop owns `context`: release(context), when given, runs
   once the work can no longer be called (it ran, or it was cancelled or removed). */
#ifndef FL_MAIN_LOOP_H
#define FL_MAIN_LOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FLMainLoopWork)(void *context);
typedef void (*FLMainLoopRelease)(void *context);

/* Seconds on the loop's clock: monotonic, or the manual clock once it is in use. */
double FLMainLoopNow(void);
/* Switches to a manual clock that moves only through FLMainLoopAdvance, starting at `start`. */
void FLMainLoopUseManualClock(double start);
int FLMainLoopUsesManualClock(void);

/* Runs work(context) on the loop, after the work queued before it; never inside this call. */
void FLMainLoopPerform(FLMainLoopWork work, void *context, FLMainLoopRelease release);
/* Runs work(context) once, no earlier than `delay` seconds from now. A background timer is the
   loop's own upkeep (looking for a child's exit), work that belongs to no request, which
   FLMainLoopTimerDueBy leaves out. Answers the timer's id, never 0. */
uint64_t FLMainLoopAddTimer(double delay, int background, FLMainLoopWork work, void *context,
                            FLMainLoopRelease release);
void FLMainLoopCancelTimer(uint64_t timer);
/* Whether a timer other than a background one is due at `when` or before. */
int FLMainLoopTimerDueBy(double when);
/* Whether a timer is waiting. */
int FLMainLoopHasTimers(void);
/* Calls check(context) each time the loop has run everything that was ready and is about to
   wait (with the manual clock: when a turn finds nothing to do), until it answers nonzero; then
   it is dropped. Checks run in the order they were added; a check added by a check waits for
   the next time. */
void FLMainLoopWhenIdle(int (*check)(void *context), void *context, FLMainLoopRelease release);
/* Calls onReady(context) on the loop whenever `fd` is readable or hung up. Answers an id. */
uint64_t FLMainLoopAddSource(int fd, FLMainLoopWork onReady, void *context, FLMainLoopRelease release);
void FLMainLoopRemoveSource(uint64_t source);

/* One turn: queued work, due timers, idle checks when nothing else ran, then a wait of at most
   `maxWait` seconds for sources (none with the manual clock, or after work was done). Answers
   whether anything ran. */
int FLMainLoopRunOnce(double maxWait);
/* Turns until one finds nothing to do. Answers whether anything ran. */
int FLMainLoopRunUntilIdle(void);
/* Manual clock: moves time to now + seconds, running every timer at its own time, then what
   became ready. Monotonic clock: runs the loop for that long. */
void FLMainLoopAdvance(double seconds);
/* Runs until FLMainLoopStop. */
void FLMainLoopRun(void);
void FLMainLoopStop(void);

#ifdef __cplusplus
}
#endif

#endif
