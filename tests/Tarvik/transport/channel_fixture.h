// A channel driven directly: bytes go in through Receive, and what the
// dispatch did shows in the registered reply, the reply event and a fake
// owner that records every hand-over.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "platform/debug_log.h"
#include "protocol/comm_head.h"

namespace tarvik_test {

// One hand-over from the channel: which callback ran, the command or file flag, and a copy of the
// bytes.
struct Handed {
    std::string what;
    int command;
    std::vector<uint8_t> bytes;
};

class FakeOwner : public tarvik::CAbstractObj {
public:
    // rawTalk is what TakesRawTalkPackets reports, so a talk channel can be told that its owner
    // takes bare packets.
    explicit FakeOwner(tarvik::ObjClass cls, bool rawTalk = false) : m_class(cls), m_rawTalk(rawTalk) {}
    bool IsKindOf(tarvik::ObjClass cls) const override
    {
        // An owner of class VAUdp also passes a check for VA, so a UDP live owner is taken
        // wherever a VA owner is.
        return cls == m_class || (cls == tarvik::ObjClass::VA && m_class == tarvik::ObjClass::VAUdp);
    }
    int OnEvent(const protocol::COMM_HEAD& h, const uint8_t* body, int length) override
    {
        // Events record their command; the other callbacks record 0, except file data, which
        // records its flag in the same field.
        return Record("event", h.command, body, length);
    }
    int OnStreamData(const uint8_t* m, int total) override { return Record("stream", 0, m, total); }
    int OnPictureData(const uint8_t* m, int total) override { return Record("picture", 0, m, total); }
    int OnTalkAudio(const uint8_t* m, int total) override { return Record("talk", 0, m, total); }
    int OnFileData(const uint8_t* m, int total, int flag) override { return Record("file", flag, m, total); }
    bool TakesRawTalkPackets() const override { return m_rawTalk; }

    std::vector<Handed> handed;
    // The value every callback returns to the channel; tests can change it before feeding bytes.
    int result = 1;

private:
    int Record(const char* what, int command, const uint8_t* bytes, int length)
    {
        // The bytes are copied, so the record stays valid after the channel reuses its buffer.
        handed.push_back({what, command, std::vector<uint8_t>(bytes, bytes + length)});
        return result;
    }
    tarvik::ObjClass m_class;
    bool m_rawTalk;
};

class TestChannel : public tarvik::CAbstractChannel {
public:
    std::string GetAddressText() override { return "127.0.0.1:1"; }
    // Gives the tests access to the protected Receive; its result is 0 for kept, -1 for a dropped
    // connection, and 1 while closing.
    int Feed(const std::vector<uint8_t>& bytes) { return Receive(bytes.data(), static_cast<int>(bytes.size())); }
};

// Builds one framed message: a COMM_HEAD whose length is the payload size, encoded into the first
// COMM_HEAD_SIZE bytes and followed by the payload. Passing a different magic builds a header the
// channel may reject.
inline std::vector<uint8_t> Message(int32_t command, std::vector<uint8_t> payload = {}, int32_t param1 = 0,
                                    int32_t param2 = 0, int32_t param3 = 0, int32_t result = 0,
                                    int32_t magic = protocol::COMM_HEAD_MAGIC)
{
    protocol::COMM_HEAD h;
    h.magic = magic;
    h.command = command;
    h.param1 = param1;
    h.param2 = param2;
    h.param3 = param3;
    h.result = result;
    h.length = static_cast<int32_t>(payload.size());
    std::vector<uint8_t> out(protocol::COMM_HEAD_SIZE + payload.size());
    protocol::encode_comm_head(h, out.data());
    // An empty payload is skipped, so no copy is made from an empty vector's data pointer.
    if (!payload.empty())
        std::memcpy(out.data() + protocol::COMM_HEAD_SIZE, payload.data(), payload.size());
    return out;
}

// Byte i is seed + 7*i modulo 256, so two patterns with different seeds or lengths differ.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// Collects what the library hands to the debug sink while it lives.
class DiagCapture {
public:
    DiagCapture()
    {
        // The callback stores every text the library logs while this object lives; the lock lets
        // logging and Contains run on different threads.
        platform::set_debug_capture([this](platform::DebugSource, std::string_view text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_texts.emplace_back(text);
        });
    }
    // Setting an empty function ends the capture, so the callback that holds `this` is not called
    // after destruction.
    ~DiagCapture() { platform::set_debug_capture({}); }
    // True when any captured text contains `part` as a substring.
    bool Contains(const std::string& part)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& t : m_texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

}  // namespace tarvik_test
