// Talk, picture, view-push and update exports given no object or bad
// arguments: each answers with its documented result and touches nothing.
#include <gtest/gtest.h>

#include "Tarvik.h"

namespace {

TEST(MediaHandleExports, InvalidHandlesAndArguments)
{
    // bad points at an int the library never created, so each call that takes a handle must find
    // no object behind it.
    int notAnObject = 0;
    SNET_HANDLE bad = &notAnObject;
    char audio[4] = {};
    SNET_TALK_INFO talk;
    EXPECT_EQ(SNET_TalkSend(bad, audio, 4), SNET_RET_INVALID);
    EXPECT_EQ(SNET_TalkSend(bad, nullptr, 4), SNET_RET_INVALID);
    EXPECT_EQ(SNET_TalkStop(bad), SNET_RET_INVALID);
    EXPECT_EQ(SNET_TalkReadInfo(bad, &talk), SNET_RET_INVALID);
    SNET_HANDLE out = nullptr;
    // A 17-character user name is refused before any connection is tried.
    EXPECT_EQ(SNET_TalkRequsest("127.0.0.1", 1, "", "12345678901234567", "", nullptr, nullptr, &out, nullptr),
              SNET_RET_INVALID);

    SNET_PICTURE_REQUEST request{};
    // A null address or null request answers SNET_RET_FAILED, but a null logon text answers
    // SNET_RET_INVALID.
    EXPECT_EQ(SNET_OpenPicture(nullptr, 1, "", "u", "p", &request, &out, nullptr), SNET_RET_FAILED);
    EXPECT_EQ(SNET_OpenPicture("127.0.0.1", 1, "", "u", "p", nullptr, &out, nullptr), SNET_RET_FAILED);
    EXPECT_EQ(SNET_OpenPicture("127.0.0.1", 1, nullptr, "u", "p", &request, &out, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_CapturePicture(bad, 0), SNET_RET_INVALID);
    // Closing, like ViewPushStop below, answers SNET_RET_OK for a handle with no object.
    EXPECT_EQ(SNET_ClosePicture(bad), SNET_RET_OK);

    uint8_t frame[2500] = {};
    SNET_VIEWPUSH_PARAM param{};
    // The frame is checked before the handle: 11 bytes or a null frame give
    // SNET_VIEWPUSH_BAD_FRAME, while the 2500-byte frame passes that check and fails on the handle
    // instead.
    EXPECT_EQ(SNET_ViewPushSend(bad, frame, 11, 0), SNET_VIEWPUSH_BAD_FRAME);
    EXPECT_EQ(SNET_ViewPushSend(bad, nullptr, 100, 0), SNET_VIEWPUSH_BAD_FRAME);
    EXPECT_EQ(SNET_ViewPushSend(bad, frame, 2500, 0), SNET_VIEWPUSH_INVALID);
    EXPECT_EQ(SNET_ViewPushScreenMode(bad, 1, 2), SNET_RET_INVALID);
    EXPECT_EQ(SNET_ViewPushStop(bad), SNET_RET_OK);
    EXPECT_EQ(SNET_ViewPushRequest("127.0.0.1", 1, "", "u", "p", nullptr, &out, nullptr), SNET_RET_FAILED);
    // A null parameter block answers SNET_RET_FAILED; a null user name answers SNET_RET_INVALID.
    EXPECT_EQ(SNET_ViewPushRequest("127.0.0.1", 1, "", nullptr, "p", &param, &out, nullptr), SNET_RET_INVALID);

    EXPECT_EQ(SNET_Update(bad, 0, "/nonexistent"), SNET_RET_INVALID);
}

}  // namespace
