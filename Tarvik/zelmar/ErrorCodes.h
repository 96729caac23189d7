#pragma once

// Result codes of the session framework. Every operation that can fail returns
// 0 or one of these; the layers above pass them through unchanged and only
// test for non-zero, but callers log and compare them, so the numbers stay fixed.
namespace ZELMAR {

// Threads, locks, maps and pools.
constexpr int ERR_NO_MEMORY = -2;
constexpr int ERR_NULL_OBJECT = -3;
constexpr int ERR_LOCK_NOT_CREATED = -4;
constexpr int ERR_LOCK_EXISTS = -5;
constexpr int ERR_LOCK_CREATE = -6;
constexpr int ERR_THREAD_CREATE = -7;
constexpr int ERR_THREAD_RUNNING = -8;
constexpr int ERR_THREAD_NOT_RUNNING = -9;
constexpr int ERR_DUPLICATE = -10;
constexpr int ERR_NOT_FOUND = -11;
constexpr int ERR_POOL_NOT_CREATED = -12;
constexpr int ERR_POOL_EXISTS = -13;
constexpr int ERR_THREAD_FORCED = -14;
constexpr int ERR_THREAD_NULL = -15;

// TCP sessions.
constexpr int ERR_SOCKET = -500;
constexpr int ERR_TOO_LONG = -501;
constexpr int ERR_SELECT = -503;
constexpr int ERR_IO = -505;
constexpr int ERR_LENGTH = -506;
constexpr int ERR_RCVBUF = -507;
constexpr int ERR_SNDBUF = -508;
constexpr int ERR_SEND_TIMEOUT = -509;
constexpr int ERR_SERVER_STARTED = -510;
constexpr int ERR_BIND = -511;
constexpr int ERR_LISTEN = -512;
constexpr int ERR_SOURCE_CLOSED = -514;
constexpr int ERR_SOURCE_OPEN = -515;
constexpr int ERR_CONNECTED = -520;
constexpr int ERR_NOT_CONNECTED = -521;
constexpr int ERR_CONNECT = -522;
constexpr int ERR_CONNECT_FAILED = -523;
constexpr int ERR_CONNECT_TIMEOUT = -524;

// UDP sessions and the transmitter (ERR_ADDRINFO is shared with TCP).
constexpr int ERR_UDP_NOT_OPEN = -100;
constexpr int ERR_UDP_OPEN = -101;
constexpr int ERR_TRANSMITTER_NOT_INIT = -200;
constexpr int ERR_TRANSMITTER_INIT = -201;
constexpr int ERR_TRANSMITTER_CLOSED = -202;
constexpr int ERR_TRANSMITTER_OPEN = -203;
constexpr int ERR_ADDRINFO = -204;
constexpr int ERR_UDP_BIND = -205;
constexpr int ERR_UDP_SELECT = -206;
constexpr int ERR_UDP_TOO_LONG = -207;
constexpr int ERR_NOT_MULTICAST = -209;
constexpr int ERR_JOIN = -210;
constexpr int ERR_UDP_RCVBUF = -211;
constexpr int ERR_UDP_SNDBUF = -212;

}  // namespace ZELMAR
