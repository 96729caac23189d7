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
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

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

static void usage(FILE* to) {
    fputs("usage: gate_example [--port N] [--address A] [--wait SECONDS]\n"
          "  --port N          port the SDK listens on, 1 to 65535 (default 6666;\n"
          "                    the SDK takes 6666 for ports below 100)\n"
          "  --address A       local IPv4 address to listen on (default: every address)\n"
          "  --wait SECONDS    how long to wait for a gate to log on (default 30)\n"
          "Exit status: 0 when every step passed, 1 when a step failed or no gate\n"
          "logged on, 2 for a wrong argument.\n",
          to);
}

/* A whole decimal number from low to high; atoi would take "abc" as 0 and
 * "99999" as a port the SDK silently cuts to 16 bits. */
static int parse_number(const char* text, long low, long high, long* out) {
    char* end = NULL;
    long value;
    errno = 0;
    value = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) return 0;
    *out = value;
    return 1;
}

/* The SDK binds its listener in the background and keeps retrying when it
 * cannot, without telling its caller. So the example makes the same bind
 * first (same address reuse, same listen) and reports what it finds. Returns
 * 1 when the port could be taken; otherwise writes the reason into why. */
static int can_listen(const char* address, int port, char* why, size_t whySize) {
    struct sockaddr_in local;
    int fd, yes = 1, ok;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((uint16_t)port);
    if (address == NULL) {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (strcmp(address, "localhost") == 0) {
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else if (inet_pton(AF_INET, address, &local.sin_addr) != 1) {
        snprintf(why, whySize, "%s is not an IPv4 address", address);
        return 0;
    }
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        snprintf(why, whySize, "%s", strerror(errno));
        return 0;
    }
    ok = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
         bind(fd, (struct sockaddr*)&local, sizeof local) == 0 && listen(fd, 1) == 0;
    if (!ok) snprintf(why, whySize, "%s", strerror(errno));
    close(fd);
    return ok;
}

int main(int argc, char** argv) {
    long port = OMBRIX_DEFAULT_PORT, seconds = 30;
    int listenPort, portFree, failures = 0, i;
    const char *address = NULL, *where;
    char why[128];
    OMBRIX_HANDLE gate;
    unsigned char config[4096];
    int32_t configLength = (int32_t)sizeof config;
    char ageGender[OMBRIX_AGE_GENDER_TEXT_SIZE];
    OMBRIX_PERSON_RECORD person;
    static unsigned char picture[2048];
    static unsigned char snapshot[4 << 20];
    int32_t snapshotLength = 0;

    for (i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (value == NULL) {
            usage(stderr);
            return 2;
        }
        if (strcmp(argv[i], "--port") == 0) {
            if (!parse_number(value, 1, 65535, &port)) {
                fprintf(stderr, "gate_example: --port takes a number from 1 to 65535, not \"%s\"\n", value);
                return 2;
            }
        } else if (strcmp(argv[i], "--address") == 0) {
            address = value;
        } else if (strcmp(argv[i], "--wait") == 0) {
            if (!parse_number(value, 0, 86400, &seconds)) {
                fprintf(stderr, "gate_example: --wait takes a number of seconds from 0 to 86400, not \"%s\"\n",
                        value);
                return 2;
            }
        } else {
            usage(stderr);
            return 2;
        }
    }

    /* The SDK's own rule, so that what is printed is the port it uses. */
    listenPort = port < 100 ? OMBRIX_DEFAULT_PORT : (int)port;
    if (listenPort != port) printf("port %ld is below 100: the SDK listens on %d\n", port, listenPort);
    where = address ? address : "every address";
    portFree = can_listen(address, listenPort, why, sizeof why);
    OMBRIX_Init((uint16_t)listenPort, on_status, on_event, address);
    if (portFree) {
        printf("listening on %s port %d; waiting up to %ld s for a gate\n", where, listenPort, seconds);
    } else {
        fprintf(stderr, "gate_example: cannot listen on %s port %d: %s; the SDK keeps retrying every 2 s\n",
                where, listenPort, why);
        printf("not listening; waiting up to %ld s for a gate\n", seconds);
    }
    fflush(stdout);
    gate = wait_for_gate((int)seconds);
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
