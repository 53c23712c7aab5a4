// What the process sets up before it opens any file, so that its outputs
// are whole and its console is only a report: the standard descriptors
// held, a console that cannot be written ignored, and the signals that end
// a run removing its unfinished outputs first.
#ifndef KESTRAVO_PLATFORM_HOST_PROCESS_H
#define KESTRAVO_PLATFORM_HOST_PROCESS_H

// Opens each closed standard descriptor (input, output, error) on the null
// device, so that no table or output takes one. Ignores a broken console
// pipe and an exceeded file-size limit, which then fail as writes. Makes
// the signals that end a run (ENDING_SIGNALS: interrupt, termination,
// hang-up, quit, the user signals, the timers, the CPU limit and the like;
// those not ignored when the process started) remove the unfinished
// outputs and then end the process as the signal does. Call once, first
// thing in main.
void prepare_host_process();

#endif
