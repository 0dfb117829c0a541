/* main_loop.h — what a host program (a test, a device program) controls of the process's main
   loop, on which libdispatch's main queue runs. The tweak sees only <dispatch.h>'s functions;
   this is for the programs that host it. Main thread only. C linkage, for C, C++ and
   Objective-C alike. */
#ifndef FL_MAIN_LOOP_H
#define FL_MAIN_LOOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds on the loop's clock: monotonic, or the manual clock once it is in use. */
double FLMainLoopNow(void);
/* Switches to a manual clock that moves only through FLMainLoopAdvance, starting at `start`. */
void FLMainLoopUseManualClock(double start);
/* Runs queued work and due timers until nothing is left to do now. Answers whether anything ran. */
int FLMainLoopRunUntilIdle(void);
/* Manual clock: moves time to now + seconds, running every timer at its own time, then what
   became ready. Monotonic clock: runs the loop for that long. */
void FLMainLoopAdvance(double seconds);
/* One turn: queued work, due timers, then a wait of at most `maxWait` seconds for sources.
   Answers whether anything ran. */
int FLMainLoopRunOnce(double maxWait);
/* Runs until FLMainLoopStop. */
void FLMainLoopRun(void);
void FLMainLoopStop(void);
/* Calls onReady(context) on the loop whenever `fd` is readable or hung up. Answers an id. */
uint64_t FLMainLoopAddSource(int fd, void (*onReady)(void *context), void *context);
void FLMainLoopRemoveSource(uint64_t source);
/* Whether a timer is waiting. */
int FLMainLoopHasTimers(void);

#ifdef __cplusplus
}
#endif

#endif
