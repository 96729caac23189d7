// MediaAssembler: turns the media packets of a live or played-back stream
// (32-byte media header and one piece of a frame) into whole frames. Pieces
// are copied straight to their place in one 4 MiB frame buffer, so a frame
// costs no allocation and its pieces may arrive in any order. Nothing is
// handed on before the first key frame, and after a loss the stream waits
// for the next key frame, so every frame handed on can be decoded.
//
// One assembler belongs to one receive thread; it takes no locks.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvik {

inline constexpr int kFrameBufferSize = 4 * 1024 * 1024;
inline constexpr int kVideoPieceSize = 1024;
inline constexpr int kAudioPayloadMax = 1400;
// Piece indices from here on are refused; 4095 pieces of 1024 bytes fit the
// frame buffer.
inline constexpr int kPieceIndexLimit = 4095;
inline constexpr uint32_t kMediaMagic = 0x4567;
inline constexpr uint8_t kPacketAudio = 13;
inline constexpr uint8_t kPacketKey = 14;

// The fields of a media header.
struct MediaPacket {
    uint32_t magic = 0;
    int32_t frameNo = 0;
    int32_t pieceIndex = 0;
    int32_t pieceCount = 0;
    uint8_t type = 0;  // byte 3 of the frame's own header
    int32_t payloadSize = 0;
    const uint8_t* payload = nullptr;
};

// Reads the 32-byte header at `bytes`; the payload pointer is set but not
// checked against anything.
MediaPacket ParseMediaHeader(const uint8_t* bytes);

class MediaAssembler {
public:
    enum class Kind { Video, Audio };
    // A complete, fixed-up video frame or one audio payload. The bytes are
    // valid only during the call.
    using Deliver = std::function<void(Kind kind, const uint8_t* data, int length)>;

    // sourceName appears in the log text of a malformed packet, in place of
    // a source file.
    MediaAssembler(const char* sourceName, Deliver deliver);
    MediaAssembler(const MediaAssembler&) = delete;
    MediaAssembler& operator=(const MediaAssembler&) = delete;

    // One packet as it came off the wire (header and payload, `length`
    // bytes). true: keep the connection; false: the packet was malformed
    // and the connection should end. serverId only names the server in the
    // log text.
    bool Feed(const uint8_t* packet, int length, int32_t serverId);

    // Forgets everything and waits for a key frame again.
    void Reset();

    bool WaitingForKeyFrame() const { return m_waitKey; }

private:
    void StartFrame(int32_t frameNo);
    void Forget();
    void AddPiece(const MediaPacket& p);
    void DeliverFrame();
    bool EnsureBuffer();

    const char* m_sourceName;
    Deliver m_deliver;
    std::unique_ptr<uint8_t[]> m_frame;  // allocated with the first video packet
    uint8_t m_audio[kAudioPayloadMax];

    bool m_waitKey = true;
    bool m_assembling = false;
    int32_t m_frameNo = 0;
    bool m_delivered = false;
    int32_t m_lastDelivered = 0;
    // Which pieces of the frame being assembled are in: a piece that comes
    // twice counts once, so a duplicate can never complete a frame that
    // still has a hole.
    std::bitset<kPieceIndexLimit> m_have;
    int m_pieces = 0;
    int m_frameLength = 0;
};

}  // namespace tarvik
