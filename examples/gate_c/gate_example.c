/*
 * gate_example: the smallest useful application of libOmbrixApi.so.
 *
 * It starts the SDK's listener, waits for a gate to connect in and log on,
 * then opens a door, reads a configuration block, adds a person and takes
 * a snapshot, and stops. Run a gate (or ombrix-gate-device) against it:
 *
 *   gate_example --port 7000 &
 *   ombrix-gate-device --sdk 127.0.0.1:7000
 *
 * Callbacks run on the SDK's threads, so the gate's handle is handed to the
 * main thread under a mutex.
 */
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "OmbrixApi.h"

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static OMBRIX_HANDLE g_gate = NULL;
static int g_events = 0;

static int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE session, const OMBRIX_LOGON_RECORD* logon) {
    pthread_mutex_lock(&g_lock);
    if (kind == OMBRIX_DEVICE_LOGON && g_gate == NULL) {
        printf("gate %.60s logged on (%.64s)\n", logon->peerAddress, logon->text0);
        g_gate = session;
    } else if (kind == OMBRIX_DEVICE_DISCONNECTED && session == g_gate) {
        printf("gate %.60s left\n", logon->peerAddress);
        g_gate = NULL;
    }
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
    return 0; /* accept every gate */
}

static void OMBRIX_CALL on_event(OMBRIX_HANDLE session, const void* record, const void* data, int32_t length) {
    uint32_t type;
    (void)session;
    (void)data;
    memcpy(&type, record, sizeof type);
    pthread_mutex_lock(&g_lock);
    ++g_events;
    pthread_mutex_unlock(&g_lock);
    printf("event of type %u with %d bytes of data\n", (unsigned)type, (int)length);
}

static OMBRIX_HANDLE wait_for_gate(int seconds) {
    struct timespec until;
    OMBRIX_HANDLE gate;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    pthread_mutex_lock(&g_lock);
    while (g_gate == NULL) {
        if (pthread_cond_timedwait(&g_changed, &g_lock, &until) == ETIMEDOUT) break;
    }
    gate = g_gate;
    pthread_mutex_unlock(&g_lock);
    return gate;
}

static int check(const char* what, int result) {
    printf("%-28s %d%s\n", what, result, result == OMBRIX_RET_SUCCESS ? "" : "  (failed)");
    return result == OMBRIX_RET_SUCCESS ? 0 : 1;
}

int main(int argc, char** argv) {
    int port = OMBRIX_DEFAULT_PORT, seconds = 30, failures = 0, i;
    const char* address = NULL;
    OMBRIX_HANDLE gate;
    unsigned char config[4096];
    int32_t configLength = (int32_t)sizeof config;
    char ageGender[OMBRIX_AGE_GENDER_TEXT_SIZE];
    OMBRIX_PERSON_RECORD person;
    static unsigned char picture[2048];
    static unsigned char snapshot[4 << 20];
    int32_t snapshotLength = 0;

    for (i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--port") == 0) port = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--address") == 0) address = argv[i + 1];
        else if (strcmp(argv[i], "--wait") == 0) seconds = atoi(argv[i + 1]);
    }
    if (i != argc) {
        fprintf(stderr, "usage: gate_example [--port N] [--address A] [--wait SECONDS]\n");
        return 2;
    }

    OMBRIX_Init((uint16_t)port, on_status, on_event, address);
    printf("listening on port %d; waiting up to %d s for a gate\n", port, seconds);
    gate = wait_for_gate(seconds);
    if (gate == NULL) {
        fprintf(stderr, "no gate logged on\n");
        OMBRIX_UnInit();
        return 1;
    }

    failures += check("OMBRIX_OpenDoor", OMBRIX_OpenDoor(gate, 1));
    /* The length bounds the copy: the gate's block may be larger. */
    failures += check("OMBRIX_GetServerConfig(5)", OMBRIX_GetServerConfig(gate, 5, config, &configLength));
    memset(ageGender, 0, sizeof ageGender);
    failures += check("OMBRIX_GetAgeGenderWorkType", OMBRIX_GetAgeGenderWorkType(gate, ageGender));

    memset(&person, 0, sizeof person);
    person.bytes0[0] = 200; /* the gate keeps its person number here */
    strcpy(person.text8, "Example Person");
    memset(picture, 0x5A, sizeof picture);
    person.pictureLength = (uint32_t)sizeof picture;
    failures += check("OMBRIX_AddPerson", OMBRIX_AddPerson(gate, &person, picture));
    failures += check("OMBRIX_DelPerson", OMBRIX_DelPerson(gate, 200, 0));

    failures += check("OMBRIX_GetDevSnapPic", OMBRIX_GetDevSnapPic(gate, snapshot, &snapshotLength));
    printf("snapshot of %d bytes, age/gender \"%s\"\n", (int)snapshotLength, ageGender);

    OMBRIX_UnInit();
    printf("%d passed, %d failed\n", 6 - failures, failures);
    return failures == 0 ? 0 : 1;
}
