/* Centre mode of video_example: devices connect in and register. */
#ifndef VIDEO_EXAMPLE_CENTRE_MODE_H
#define VIDEO_EXAMPLE_CENTRE_MODE_H

#include <signal.h>

/* Listens on port for devices (SNET_Startup must have been given centre
 * mode), lets in those that register as user/password, prints a line for
 * each registration and each device that goes offline, and stops the centre
 * on *interrupted or after seconds (0: no limit). 0, or 1 when the centre
 * could not start. */
int run_centre(int port, const char* user, const char* password, int seconds,
               const volatile sig_atomic_t* interrupted);

#endif
