// CRecFileObj: one recording opened on a server, either pulled by the
// application (reads, writes, seeks and frame reads, each a request with a
// reply) or pushed by the server (playback), whose data reaches the
// playback record's callback on the connection's receive thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/MediaAssembler.h"
#include "Tarvik/NotifySwitch.h"
#include "Tarvik/RawRecordParser.h"
#include "Tarvik/RecordConnection.h"

namespace tarvik {

// Frame reads receive into a block of this size.
inline constexpr int kFrameReadCapacity = 4 * 1024 * 1024;
inline constexpr int kFileRequestSize = 512;
inline constexpr int kFileAnswerSize = 20;

class CRecFileObj : public CAbstractObj {
public:
    CRecFileObj();
    ~CRecFileObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::RecFile; }
    void GetCloseMsg() override;
    void SetNotify(int on) override;
    int OnFileData(const uint8_t* message, int total, int flag) override;

    int OpenPull(const std::shared_ptr<CRecFileObj>& self, const RecordOpenArgs& args, SNET_FILE_OPEN_RECORD* record);
    int OpenPush(const std::shared_ptr<CRecFileObj>& self, const RecordOpenArgs& args,
                 const SNET_PLAYBACK_RECORD& playback);
    // On a connection a device opened back to the centre: no opening
    // request, session value 0, the module's reply wait.
    void OpenFromCentre(uint32_t serverIp);
    // Playback on the open connection (command 51): 0, or the request's
    // result.
    int StartPlayback(const SNET_PLAYBACK_RECORD& playback);
    void Close();

    int Read(int32_t elementSize, int32_t elementCount, void* buffer, int32_t* bytesRead);
    int Write(const void* data, int32_t elementSize, int32_t elementCount);
    int Seek(int32_t value1, int32_t value2);
    int Tell(int32_t* position);
    int Eof(int32_t* eof);
    int ReadFrame(bool first, void* buffer, int32_t* length, int32_t* frameValue);

    int SeekEx(int32_t position, int32_t mode);
    int Speed(int32_t value1, int32_t value2, int32_t value3);
    int Step(int32_t value1, int32_t value2);

    bool IsPush() const { return m_push.load() != 0; }

private:
    int Request(int32_t command, const std::vector<uint8_t>& payload, void* body, int capacity, int* stored);
    int ReadValue(int32_t command, int32_t* out);
    void Deliver(const uint8_t* data, int32_t kind, int32_t length);
    void OnRawBlock(const uint8_t* block, int length);

    SNET_HWND m_window = nullptr;
    std::atomic<int> m_replyWaitMs{0};
    RecordSession m_session;
    // 1 until a pull open succeeds.
    std::atomic<int32_t> m_push{1};
    SNET_PLAYBACK_RECORD m_playback{};
    bool m_rawStream = false;
    // Frame reads go one at a time.
    std::mutex m_readLock;

    NotifySwitch m_notify;
    // Receive thread only, under the notification switch's lock.
    RawRecordParser m_records;
    MediaAssembler m_frames;
    std::vector<uint8_t> m_block;
};

}  // namespace tarvik
