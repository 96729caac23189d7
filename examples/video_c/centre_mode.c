/*
 * Centre mode: instead of logging on to a server, the application listens
 * and video servers connect in and register with their credentials. The
 * check-user callback decides on each registration and is told when a
 * registered device goes offline; it runs on a library thread and holds up
 * that device's connection while it runs, so it only compares and prints.
 *
 * A registered device is then asked for services by its identifier
 * (SNET_CS_LogonServer, SNET_CS_OpenChannel, SNET_CS_OpenSearchRecInfo,
 * SNET_CS_OpenFile, ...), which hand back ordinary handles.
 */
#include "centre_mode.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "Tarvik.h"

struct credentials {
    const char* user;
    const char* password;
};

static void address_text(uint32_t ipv4, char* out, size_t size) {
    /* Network order: the first byte in memory is the first number. */
    const unsigned char* b = (const unsigned char*)&ipv4;
    snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

static struct credentials g_accepted;

static int SNET_CALL on_device(int32_t event, int32_t deviceType, int32_t deviceId, int32_t param3, uint32_t ipv4,
                               int32_t port, const char* logonText, const char* userName, const char* password,
                               const void* extra) {
    char from[16];
    (void)param3;
    (void)extra;
    address_text(ipv4, from, sizeof from);
    if (event == SNET_CHECKUSER_OFFLINE) {
        printf("offline: device %d at %s:%d\n", (int)deviceId, from, (int)port);
        fflush(stdout);
        return 0;
    }
    /* The library asks a second time with the texts decoded with the other
       key when the first answer is a refusal, so a refusal here need not be
       the last word. */
    if (strcmp(userName, g_accepted.user) != 0 || strcmp(password, g_accepted.password) != 0) {
        printf("refused: device %d at %s:%d\n", (int)deviceId, from, (int)port);
        fflush(stdout);
        return SNET_CHECKUSER_REFUSE;
    }
    printf("registered: device %d, type %d, at %s:%d, user \"%.16s\", text \"%.64s\"\n", (int)deviceId,
           (int)deviceType, from, (int)port, userName, logonText);
    fflush(stdout);
    return 0;
}

int run_centre(int port, const char* user, const char* password, int seconds,
               const volatile sig_atomic_t* interrupted) {
    const time_t until = seconds > 0 ? time(NULL) + seconds : 0;
    int rc;
    g_accepted.user = user;
    g_accepted.password = password;
    rc = SNET_CS_Start(on_device, port, NULL);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_CS_Start on port %d failed: %d\n", port, rc);
        return 1;
    }
    printf("centre: listening on port %d\n", port);
    fflush(stdout);
    /* A signal ends the sleep early when it lands on this thread; otherwise
       the flag is seen within a second. */
    while (!*interrupted && (until == 0 || time(NULL) < until)) {
        struct timespec tick = {1, 0};
        nanosleep(&tick, NULL);
    }
    SNET_CS_Stop();
    printf("centre: stopped\n");
    fflush(stdout);
    return 0;
}
