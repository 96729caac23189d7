/*
 * video_example: the smallest useful application of libTarvik.so.
 *
 * It logs on to a video server, prints the server's information and every
 * message the library delivers as one line, reads one parameter block, and
 * logs off on Ctrl-C (or after --events N events). It can also save one
 * picture of channel 0 (--snapshot FILE) and send a firmware update file
 * (--update FILE), printing its progress. Run it against a server (or
 * tarvik-server-sim):
 *
 *   tarvik-server-sim --port 5050 --events 1 --picture tests/fixtures/picture_320x240.jpg &
 *   video_example --address 127.0.0.1 --port 5050 --user admin --password admin
 *   video_example --address 127.0.0.1 --port 5050 --snapshot /tmp/channel0.jpg
 *
 * With --record SECONDS --out FILE it records channel 0 instead: every video
 * frame's payload goes to FILE, which is then an H.264 stream any player
 * opens. The payload's place in a frame is the server's own: this example
 * reads the simulator's header (44 bytes, the payload length at offset 8);
 * for a device with another header change FRAME_HEADER_SIZE and
 * frame_payload_length.
 *
 * With --centre PORT it is a centre server instead: video servers connect
 * in on PORT and register; those whose credentials are --user/--password
 * are let in, and each registration and each device that goes offline is
 * printed (centre_mode.c). It runs until Ctrl-C or --seconds S:
 *
 *   video_example --centre 6010 --user admin --password admin
 *   tarvik-server-sim --centre 6010 --user admin --password admin
 *
 * Messages come through a notification window: a small record with a post
 * and a send function. Posted records belong to the library and are reused
 * (event records live in rings of four), so post copies what it needs and
 * queues it; a thread of the application prints the queue. Send (close
 * messages) is handled at once, as the library waits for it.
 */
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "Tarvik.h"
#include "centre_mode.h"

#define QUEUE_SIZE 64
#define FRAME_HEADER_SIZE 44
#define COPY_SIZE 64 /* at least the larger of the two records copied */

struct queued {
    int32_t code;
    size_t length;
    unsigned char bytes[COPY_SIZE];
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
static struct queued g_queue[QUEUE_SIZE];
static unsigned g_head, g_tail, g_dropped;
static int g_events, g_closed, g_stop, g_update_end;
static volatile sig_atomic_t g_interrupted;

static const char* message_name(int32_t code) {
    switch (code) {
    case QZMSG_LOGON_CLOSE: return "logon lost";
    case QZMSG_CMD8_EVENT: return "event 8";
    case QZMSG_UPDATE_PROGRESS: return "update progress";
    case QZMSG_UPDATE_STATE: return "update state";
    case QZMSG_CMD20_DATA: return "data 20";
    case QZMSG_CMD21_EVENT: return "event 21";
    case QZMSG_CMD100_EVENT: return "event 100";
    case QZMSG_CMD102_EVENT: return "event 102";
    case QZMSG_CMD101_EVENT: return "event 101";
    case QZMSG_CMD104_EVENT: return "event 104";
    case QZMSG_CMD105_EVENT: return "event 105";
    case QZMSG_CMD106_EVENT: return "event 106";
    case QZMSG_CMD107_EVENT: return "event 107";
    case QZMSG_CMD109_EVENT: return "event 109";
    case QZMSG_PLATE_RESULT: return "plate";
    case QZMSG_CMD120_EVENT: return "event 120";
    case QZMSG_CMD115_EVENT: return "event 115";
    default: return "message";
    }
}

/* Runs on a library thread: copy and queue, never block. */
static int SNET_CALL window_post(void* context, uint32_t message, int32_t code, void* record) {
    struct queued* q;
    (void)context;
    (void)message;
    pthread_mutex_lock(&g_lock);
    if (g_tail - g_head == QUEUE_SIZE) {
        ++g_dropped;
        pthread_mutex_unlock(&g_lock);
        return 0;
    }
    q = &g_queue[g_tail % QUEUE_SIZE];
    q->code = code;
    /* Progress records are the small ones; every event record is at least
       as long as the one of event 8. */
    q->length = code == QZMSG_UPDATE_PROGRESS || code == QZMSG_UPDATE_STATE ? sizeof(SNET_UPDATE_PROGRESS)
                                                                             : sizeof(SNET_CMD8_EVENT);
    memcpy(q->bytes, record, q->length);
    ++g_tail;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
    return 1;
}

/* The library waits for this one: the record is freed when it returns. */
static void SNET_CALL window_send(void* context, uint32_t message, int32_t code, void* record) {
    (void)context;
    (void)message;
    if (code == QZMSG_LOGON_CLOSE) {
        const SNET_SERVER_INFO* info = (const SNET_SERVER_INFO*)record;
        printf("message: %s (server %.35s at %.131s:%d)\n", message_name(code), info->serverName,
               info->serverAddress, (int)info->port);
    } else {
        printf("message: %s\n", message_name(code));
    }
    fflush(stdout);
    pthread_mutex_lock(&g_lock);
    g_closed = 1;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
}

static void print_event(const struct queued* q) {
    const SNET_EVENT_HEAD* head = (const SNET_EVENT_HEAD*)q->bytes;
    const unsigned char* payload = q->bytes + sizeof(SNET_EVENT_HEAD);
    size_t shown = q->length - sizeof(SNET_EVENT_HEAD);
    size_t i;
    if (q->code == QZMSG_UPDATE_PROGRESS || q->code == QZMSG_UPDATE_STATE) {
        const int value = (int)((const SNET_UPDATE_PROGRESS*)q->bytes)->value;
        printf("message: %s value %d\n", message_name(q->code), value);
        /* The server's own state ends the update: done, or failed; the
           library's progress ends it too when the upload was cut short. */
        if (q->code == QZMSG_UPDATE_STATE && (value == SNET_UPDATE_DONE || value == SNET_UPDATE_FAILED)) {
            pthread_mutex_lock(&g_lock);
            g_update_end = value == SNET_UPDATE_DONE ? 1 : -1;
            pthread_cond_broadcast(&g_changed);
            pthread_mutex_unlock(&g_lock);
        } else if (q->code == QZMSG_UPDATE_PROGRESS && value == SNET_UPDATE_FAILED) {
            pthread_mutex_lock(&g_lock);
            g_update_end = -2;
            pthread_cond_broadcast(&g_changed);
            pthread_mutex_unlock(&g_lock);
        }
        return;
    }
    if (shown > 8) shown = 8;
    printf("message: %s from port %d, payload", message_name(q->code), (int)head->serverPort);
    for (i = 0; i < shown; ++i) printf(" %02x", payload[i]);
    printf("\n");
}

static void* printer(void* unused) {
    (void)unused;
    pthread_mutex_lock(&g_lock);
    for (;;) {
        while (g_head == g_tail && !g_stop) pthread_cond_wait(&g_changed, &g_lock);
        if (g_head == g_tail && g_stop) break;
        {
            struct queued q = g_queue[g_head % QUEUE_SIZE];
            ++g_head;
            pthread_mutex_unlock(&g_lock);
            print_event(&q);
            fflush(stdout);
            pthread_mutex_lock(&g_lock);
            ++g_events;
            pthread_cond_broadcast(&g_changed);
        }
    }
    pthread_mutex_unlock(&g_lock);
    return NULL;
}

/* Waits on g_changed until *flag is non-zero, Ctrl-C, the connection is lost
 * or `seconds` pass, and returns the flag. */
static int wait_for_flag(const int* flag, int seconds) {
    struct timespec until;
    int value;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    pthread_mutex_lock(&g_lock);
    while (*flag == 0 && !g_interrupted && !g_closed) {
        struct timespec tick;
        clock_gettime(CLOCK_REALTIME, &tick);
        if (tick.tv_sec > until.tv_sec || (tick.tv_sec == until.tv_sec && tick.tv_nsec >= until.tv_nsec)) break;
        tick.tv_sec += 1; /* signals arrive between waits */
        if (tick.tv_sec > until.tv_sec || (tick.tv_sec == until.tv_sec && tick.tv_nsec > until.tv_nsec)) tick = until;
        pthread_cond_timedwait(&g_changed, &g_lock, &tick);
    }
    value = *flag;
    pthread_mutex_unlock(&g_lock);
    return value;
}

/* What cut a wait short, or NULL when only its time ran out. */
static const char* early_end(void) {
    const char* reason = NULL;
    pthread_mutex_lock(&g_lock);
    if (g_interrupted) reason = "interrupted";
    else if (g_closed) reason = "the connection was lost";
    pthread_mutex_unlock(&g_lock);
    return reason;
}

/* Recording: the data callback runs on the channel's receive thread. */
static FILE* g_record_file;
static long g_frames_written;
static int g_write_error; /* errno of the first failed write; it ends the recording */

static uint32_t frame_payload_length(const unsigned char* frame) {
    return (uint32_t)frame[8] | (uint32_t)frame[9] << 8 | (uint32_t)frame[10] << 16 | (uint32_t)frame[11] << 24;
}

static void SNET_CALL on_frame(SNET_HANDLE channel, const void* frame, void* context, void* user, int32_t format,
                               const SNET_MEDIA_DESC* media) {
    const unsigned char* bytes = (const unsigned char*)frame;
    uint32_t length;
    int whole, error;
    (void)channel;
    (void)context;
    (void)user;
    (void)format;
    (void)media;
    if (bytes[3] != SNET_FRAME_KEY && bytes[3] != SNET_FRAME_OTHER) return; /* audio */
    length = frame_payload_length(bytes);
    errno = 0;
    whole = fwrite(bytes + FRAME_HEADER_SIZE, 1, length, g_record_file) == length;
    error = errno != 0 ? errno : EIO;
    pthread_mutex_lock(&g_lock);
    if (whole) {
        ++g_frames_written;
    } else if (g_write_error == 0) {
        g_write_error = error;
        pthread_cond_broadcast(&g_changed);
    }
    pthread_mutex_unlock(&g_lock);
}

static int record_channel(const char* address, int port, const char* user, const char* password, int seconds,
                          const char* path) {
    SNET_CLIENT_INFO client;
    SNET_HANDLE channel = NULL;
    const char* ended;
    int rc, write_error;
    g_record_file = fopen(path, "wb");
    if (!g_record_file) {
        fprintf(stderr, "cannot write %s: %s\n", path, strerror(errno));
        return 1;
    }
    memset(&client, 0, sizeof client);
    client.channel = 0;
    client.transport = SNET_TRANSPORT_TCP;
    client.dataCallback = on_frame;
    rc = SNET_OpenChannel(address, port, "", user, password, &client, &channel, NULL);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_OpenChannel %s:%d failed: %d\n", address, port, rc);
        fclose(g_record_file);
        return 1;
    }
    write_error = wait_for_flag(&g_write_error, seconds);
    ended = early_end();
    SNET_CloseChannel(channel);
    /* The callback no longer runs: the counts are final. */
    if (fclose(g_record_file) != 0 && write_error == 0) write_error = errno;
    if (write_error != 0) {
        fprintf(stderr, "writing %s failed after %ld video frames: %s\n", path, g_frames_written,
                strerror(write_error));
        return 1;
    }
    if (ended) {
        /* Cut short: say so, with what was kept. */
        fprintf(stderr, "the recording ended early (%s) after %ld video frames (kept in %s)\n", ended,
                g_frames_written, path);
        return 1;
    }
    printf("recorded %ld video frames of channel 0 to %s\n", g_frames_written, path);
    return g_frames_written > 0 ? 0 : 1;
}

/* One picture of channel 0, handed over on the picture channel's thread. */
struct snapshot {
    const char* path;
    int written; /* 0 waiting, 1 saved, -1 not saved */
};

static void SNET_CALL on_picture(SNET_HANDLE picture, const void* data, int32_t length, void* user, void* extra) {
    struct snapshot* shot = (struct snapshot*)user;
    FILE* out;
    int ok;
    (void)picture;
    (void)extra;
    out = fopen(shot->path, "wb");
    ok = out && fwrite(data, 1, (size_t)length, out) == (size_t)length;
    if (out && fclose(out) != 0) ok = 0;
    printf("snapshot: %d bytes %s %s\n", (int)length, ok ? "saved to" : "could not be saved to", shot->path);
    fflush(stdout);
    pthread_mutex_lock(&g_lock);
    if (shot->written == 0) shot->written = ok ? 1 : -1;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
}

static int take_snapshot(const char* address, int port, const char* user, const char* password, const char* path) {
    struct snapshot shot = {NULL, 0};
    SNET_PICTURE_REQUEST request;
    SNET_HANDLE picture = NULL;
    int rc;
    shot.path = path;
    memset(&request, 0, sizeof request);
    request.channelNo = 0;
    request.callback = on_picture;
    request.user = &shot;
    rc = SNET_OpenPicture(address, port, "", user, password, &request, &picture, NULL);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_OpenPicture failed: %d\n", rc);
        return 1;
    }
    rc = SNET_CapturePicture(picture, 0);
    if (rc != SNET_RET_OK) fprintf(stderr, "SNET_CapturePicture failed: %d\n", rc);
    else if (wait_for_flag(&shot.written, 10) == 0) {
        const char* ended = early_end();
        fprintf(stderr, "snapshot: no picture came (%s)\n", ended ? ended : "none in 10 s");
    }
    /* The callback no longer runs once the channel is closed. */
    SNET_ClosePicture(picture);
    return shot.written == 1 ? 0 : 1;
}

static int send_update(SNET_HANDLE logon, int type, const char* path) {
    const int rc = SNET_Update(logon, type, path);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_Update %s failed: %d\n", path, rc);
        return 1;
    }
    printf("update: sending %s\n", path);
    fflush(stdout);
    switch (wait_for_flag(&g_update_end, 600)) {
    case 1: printf("update: the server took the file\n"); return 0;
    case -1: printf("update: the server refused the file\n"); return 1;
    case -2: printf("update: the upload was cut short before the server had the whole file\n"); return 1;
    default: {
        const char* ended = early_end();
        printf("update: no end reported (%s)\n", ended ? ended : "none in 600 s");
        return 1;
    }
    }
}

/* Recordings: a day's search and one file fetched whole. Times travel
 * packed: (year - 2000) << 26 | month << 22 | day << 17 | hour << 12 |
 * minute << 6 | second. */
static int32_t packed_time(int year, int month, int day, int hour, int minute, int second) {
    return (int32_t)((uint32_t)(year - 2000) << 26 | (uint32_t)month << 22 | (uint32_t)day << 17 |
                     (uint32_t)hour << 12 | (uint32_t)minute << 6 | (uint32_t)second);
}

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void SNET_CALL on_day_entry(void* user, const void* item) {
    const unsigned char* entry = (const unsigned char*)item;
    (void)user;
    if (le32(entry) > 0x7fffff) return; /* the end mark */
    printf("recorded: channel %u, hour mask 0x%06x\n", (unsigned)le32(entry), (unsigned)le32(entry + 4));
}

static void SNET_CALL on_time_record(void* user, const void* item) {
    const unsigned char* record = (const unsigned char*)item;
    (void)user;
    printf("recording %u: %.40s\n", (unsigned)le32(record + 16), (const char*)record + SNET_REC_TIME_RECORD_SIZE);
}

static void SNET_CALL on_file_record(void* user, const void* item) {
    (void)user;
    printf("file: %.259s\n", (const char*)item);
}

static int list_recordings(const char* address, int port, const char* user, const char* password, const char* day) {
    int year, month, date, rc;
    SNET_HANDLE search = NULL;
    SNET_REC_DAY_COND status;
    SNET_REC_FILE_EX_COND spans;
    SNET_REC_FILE_COND files;
    if (sscanf(day, "%4d-%2d-%2d", &year, &month, &date) != 3 || year < 2000 || month < 1 || month > 12 ||
        date < 1 || date > 31) {
        fprintf(stderr, "--records takes a day as YYYY-MM-DD\n");
        return 2;
    }
    rc = SNET_OpenSearchRecInfo(address, port, user, password, &search);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_OpenSearchRecInfo %s:%d failed: %d\n", address, port, rc);
        return 1;
    }
    memset(&status, 0, sizeof status);
    status.value8 = packed_time(year, month, date, 0, 0, 0);
    status.callback = on_day_entry;
    rc = SNET_GetRecStatusOfDay(search, &status);
    if (rc == SNET_RET_OK) {
        memset(&spans, 0, sizeof spans);
        spans.value[0] = -1; /* every channel */
        spans.value[1] = packed_time(year, month, date, 0, 0, 0);
        spans.value[2] = packed_time(year, month, date, 23, 59, 59);
        spans.callback = on_time_record;
        rc = SNET_SearchRecFileEX(search, &spans);
    }
    if (rc == SNET_RET_OK) {
        memset(&files, 0, sizeof files);
        files.value264 = packed_time(year, month, date, 0, 0, 0);
        files.callback = on_file_record;
        rc = SNET_SearchRecFile(search, &files);
    }
    if (rc != SNET_RET_OK) fprintf(stderr, "record search failed: %d\n", rc);
    SNET_CloseSearchRecInfo(search);
    return rc == SNET_RET_OK ? 0 : 1;
}

static int fetch_recording(const char* address, int port, const char* user, const char* password, const char* name,
                           const char* path) {
    static unsigned char block[65536];
    SNET_FILE_OPEN_RECORD record;
    SNET_HANDLE file = NULL;
    FILE* out;
    const char* ended = NULL;
    long total = 0;
    int rc, write_error = 0;
    memset(&record, 0, sizeof record);
    strncpy((char*)record.request, name, 259);
    rc = SNET_OpenFile(address, port, "", user, password, &record, &file);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_OpenFile %s failed: %d\n", name, rc);
        return 1;
    }
    out = fopen(path, "wb");
    if (!out) {
        fprintf(stderr, "cannot write %s: %s\n", path, strerror(errno));
        SNET_CloseFile(file);
        return 1;
    }
    /* Zero bytes read is the file's end; everything else ends early. */
    for (;;) {
        int32_t got = 0;
        if (g_interrupted) {
            ended = "interrupted";
            break;
        }
        rc = SNET_ReadFile(file, 1, (int32_t)sizeof block, block, &got);
        if (rc != SNET_RET_OK || got <= 0) break;
        errno = 0;
        if (fwrite(block, 1, (size_t)got, out) != (size_t)got) {
            write_error = errno != 0 ? errno : EIO;
            break;
        }
        total += got;
    }
    if (fclose(out) != 0 && write_error == 0) write_error = errno;
    SNET_CloseFile(file);
    if (write_error != 0) {
        fprintf(stderr, "writing %s failed after %ld bytes of %s: %s\n", path, total, name, strerror(write_error));
        return 1;
    }
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "reading %s failed after %ld bytes (kept in %s): %d\n", name, total, path, rc);
        return 1;
    }
    if (ended) {
        fprintf(stderr, "fetching %s ended early (%s) after %ld bytes (kept in %s)\n", name, ended, total, path);
        return 1;
    }
    printf("fetched %s: %ld bytes to %s\n", name, total, path);
    return 0;
}

static void on_signal(int sig) {
    (void)sig;
    g_interrupted = 1;
}

static void usage(void) {
    fprintf(stderr,
            "usage: video_example --address ADDRESS [--port P] [--user U] [--password W]\n"
            "                     [--param TYPE] [--events N] [--seconds S]\n"
            "                     [--record SECONDS --out FILE] [--snapshot FILE]\n"
            "                     [--update FILE [--update-type T]]\n"
            "                     [--records YYYY-MM-DD] [--fetch NAME --out FILE]\n"
            "       video_example --centre PORT [--user U] [--password W] [--seconds S]\n"
            "Logs on to a video server, prints its information and every message,\n"
            "reads parameter block TYPE (default 0) and logs off on Ctrl-C, after N\n"
            "events, or after S seconds. --record records channel 0 to FILE;\n"
            "--snapshot saves one picture of channel 0 as FILE and logs off;\n"
            "--update sends FILE as a firmware update of type T (default 0),\n"
            "prints its progress and logs off when the server reports its end;\n"
            "--records lists the day's recordings; --fetch reads a recorded file whole\n"
            "into FILE.\n"
            "--centre listens on PORT for devices that register, lets in those with\n"
            "user U and password W, prints each registration and each device that\n"
            "goes offline, and stops on Ctrl-C or after S seconds.\n");
}

int main(int argc, char** argv) {
    const char* address = NULL;
    const char* user = "admin";
    const char* password = "admin";
    const char* out = NULL;
    int record = 0;
    const char* records = NULL;
    const char* fetch = NULL;
    const char* snapshot = NULL;
    const char* update = NULL;
    int update_type = 0;
    int centre = 0;
    int port = 5050, param = 0, want_events = 0, seconds = 0, i, rc, status = 0;
    SNET_NOTIFY_WINDOW window = {window_post, window_send, NULL};
    SNET_HANDLE logon = NULL;
    SNET_SERVER_INFO info;
    unsigned char block[12288];
    int32_t length = (int32_t)sizeof block, parameter = 0;
    pthread_t thread;
    struct sigaction sa;
    time_t until;

    for (i = 1; i < argc; ++i) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(argv[i], "--help")) { usage(); return 0; }
        if (!value) { usage(); return 2; }
        if (!strcmp(argv[i], "--address")) address = value;
        else if (!strcmp(argv[i], "--port")) port = atoi(value);
        else if (!strcmp(argv[i], "--user")) user = value;
        else if (!strcmp(argv[i], "--password")) password = value;
        else if (!strcmp(argv[i], "--param")) param = atoi(value);
        else if (!strcmp(argv[i], "--events")) want_events = atoi(value);
        else if (!strcmp(argv[i], "--seconds")) seconds = atoi(value);
        else if (!strcmp(argv[i], "--record")) record = atoi(value);
        else if (!strcmp(argv[i], "--out")) out = value;
        else if (!strcmp(argv[i], "--records")) records = value;
        else if (!strcmp(argv[i], "--fetch")) fetch = value;
        else if (!strcmp(argv[i], "--snapshot")) snapshot = value;
        else if (!strcmp(argv[i], "--update")) update = value;
        else if (!strcmp(argv[i], "--update-type")) update_type = atoi(value);
        else if (!strcmp(argv[i], "--centre")) centre = atoi(value);
        else { usage(); return 2; }
        ++i;
    }
    if (centre < 0 || centre > 65535 || (centre == 0) == (address == NULL) ||
        (out != NULL) != (record > 0 || fetch != NULL)) {
        usage();
        return 2;
    }

    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);

    rc = SNET_Startup(&window, 0x400, 0, 0, centre > 0, NULL);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_Startup failed: %d (no IPv4 address on this host?)\n", rc);
        return 1;
    }
    pthread_create(&thread, NULL, printer, NULL);
    if (centre > 0) {
        status = run_centre(centre, user, password, seconds, &g_interrupted);
        goto stop;
    }
    if (record > 0) {
        status = record_channel(address, port, user, password, record, out);
        goto stop;
    }
    if (records || fetch) {
        if (records) status = list_recordings(address, port, user, password, records);
        if (fetch && status == 0) status = fetch_recording(address, port, user, password, fetch, out);
        goto stop;
    }

    rc = SNET_LogonServer(address, port, "", user, password, NULL, &logon, NULL);
    if (rc != SNET_RET_OK) {
        fprintf(stderr, "SNET_LogonServer %s:%d failed: %d\n", address, port, rc);
        status = 1;
        goto stop;
    }
    SNET_ReadServerInfo(logon, &info);
    printf("logged on: %.35s, id %d, device type %d, session %d\n", info.serverName, (int)info.serverId,
           (int)info.deviceType, (int)info.param2);
    for (i = 0; i < 4; ++i)
        printf("channel %d: %dx%d, video format %d, audio format %d %d Hz\n", i, (int)info.media[i].width,
               (int)info.media[i].height, (int)info.media[i].videoFormat, (int)info.media[i].audioFormat,
               (int)info.media[i].audioSampleRate);

    rc = SNET_GetServerConfig(logon, param, block, &length, &parameter);
    if (rc == SNET_RET_OK)
        printf("parameter %d: %d bytes, param3 %d\n", param, (int)length, (int)parameter);
    else
        printf("parameter %d: result %d\n", param, rc);
    fflush(stdout);

    if (snapshot || update) {
        if (snapshot) status = take_snapshot(address, port, user, password, snapshot);
        if (update && send_update(logon, update_type, update) != 0) status = 1;
        SNET_LogoffServer(logon);
        printf("logged off\n");
        goto stop;
    }

    until = seconds > 0 ? time(NULL) + seconds : 0;
    pthread_mutex_lock(&g_lock);
    while (!g_interrupted && !g_closed && (want_events == 0 || g_events < want_events)) {
        struct timespec tick;
        if (until && time(NULL) >= until) break;
        clock_gettime(CLOCK_REALTIME, &tick);
        tick.tv_sec += 1; /* signals arrive between waits */
        pthread_cond_timedwait(&g_changed, &g_lock, &tick);
    }
    if (g_closed) status = 1;
    pthread_mutex_unlock(&g_lock);
    SNET_LogoffServer(logon);
    printf("logged off\n");

stop:
    pthread_mutex_lock(&g_lock);
    g_stop = 1;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
    pthread_join(thread, NULL);
    SNET_Cleanup();
    if (g_dropped) fprintf(stderr, "%u messages dropped: the queue was full\n", g_dropped);
    return status;
}
