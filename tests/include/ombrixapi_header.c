/*
 * Compiles the gate SDK's public header as plain C99 and takes the address of
 * every export, so a missing or misspelt declaration fails the build. The
 * program is not linked against the library: the addresses are only used in
 * sizeof, which never evaluates them.
 */
#include "OmbrixApi.h"

#include <stdio.h>

/* A header must stand on its own; including it twice must be harmless. */
#include "OmbrixApi.h"

static const size_t export_address_sizes[] = {
    sizeof(&OMBRIX_AddMJPwd),
    sizeof(&OMBRIX_AddPerson),
    sizeof(&OMBRIX_BatchDelPerson),
    sizeof(&OMBRIX_ClearMJPwd),
    sizeof(&OMBRIX_Comparison),
    sizeof(&OMBRIX_DelPerson),
    sizeof(&OMBRIX_DeleteMJPwd),
    sizeof(&OMBRIX_EditPerson),
    sizeof(&OMBRIX_FacePictureOpenDoor),
    sizeof(&OMBRIX_FileMsgCallback),
    sizeof(&OMBRIX_FileMsgCallbackLogout),
    sizeof(&OMBRIX_FileUpGrade),
    sizeof(&OMBRIX_GetAgeGenderWorkType),
    sizeof(&OMBRIX_GetDevSnapPic),
    sizeof(&OMBRIX_GetDeviceType),
    sizeof(&OMBRIX_GetEnterIPCParam),
    sizeof(&OMBRIX_GetGroupInfo),
    sizeof(&OMBRIX_GetIPCParam),
    sizeof(&OMBRIX_GetMaxSimilarityPersonInfo),
    sizeof(&OMBRIX_GetPictureEigenValue),
    sizeof(&OMBRIX_GetServerConfig),
    sizeof(&OMBRIX_GetUserInfoByID),
    sizeof(&OMBRIX_ImportEnd),
    sizeof(&OMBRIX_ImportPerson),
    sizeof(&OMBRIX_ImportReqCount),
    sizeof(&OMBRIX_ImportStart),
    sizeof(&OMBRIX_Init),
    sizeof(&OMBRIX_LogoffServer),
    sizeof(&OMBRIX_LogonServer),
    sizeof(&OMBRIX_OpenDoor),
    sizeof(&OMBRIX_PersonListExport),
    sizeof(&OMBRIX_PersonListExportStart),
    sizeof(&OMBRIX_PersonListImport),
    sizeof(&OMBRIX_PlayBackByTime),
    sizeof(&OMBRIX_PlayBackControl),
    sizeof(&OMBRIX_PlayBackStop),
    sizeof(&OMBRIX_ReadDataItem),
    sizeof(&OMBRIX_SearchAll),
    sizeof(&OMBRIX_SearchAllServer),
    sizeof(&OMBRIX_SearchMJPwd),
    sizeof(&OMBRIX_SearchRecFile),
    sizeof(&OMBRIX_Send485Data),
    sizeof(&OMBRIX_SendTalkData),
    sizeof(&OMBRIX_SetAutomatedTestResultCBK),
    sizeof(&OMBRIX_SetGetGroupCBK),
    sizeof(&OMBRIX_SetRecFilehDataCallbak),
    sizeof(&OMBRIX_SetRecFilehSeacrhCallbak),
    sizeof(&OMBRIX_SetSearchCallbak),
    sizeof(&OMBRIX_SetServerConfig),
    sizeof(&OMBRIX_SetTalkConfig),
    sizeof(&OMBRIX_SetWaitTimeAndHeartbeatTime),
    sizeof(&OMBRIX_StopSearch),
    sizeof(&OMBRIX_StopTalk),
    sizeof(&OMBRIX_TalkInit),
    sizeof(&OMBRIX_TalkUnInit),
    sizeof(&OMBRIX_UnInit),
    sizeof(&OMBRIX_UpdateDeviceUserNameAndPwd),
};

/* A callback written the way an application writes one must convert to the
 * typedef without a cast. */
static int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE session, const OMBRIX_LOGON_RECORD* logon)
{
    (void)session;
    return kind == OMBRIX_DEVICE_LOGON && logon->peerAddress[0] != '\0' ? 0 : -1;
}

static void OMBRIX_CALL on_event(OMBRIX_HANDLE session, const void* record, const void* data, int32_t length)
{
    (void)session;
    (void)record;
    (void)data;
    (void)length;
}

int main(void)
{
    size_t count = sizeof export_address_sizes / sizeof export_address_sizes[0];
    size_t i;
    DeviceStatusCallback status = on_status;
    DeviceEventCallback event = on_event;

    if (count != 57) {
        fprintf(stderr, "expected 57 exports, the header declares %u\n", (unsigned)count);
        return 1;
    }
    for (i = 0; i < count; ++i) {
        if (export_address_sizes[i] == 0)
            return 1;
    }
    (void)status;
    (void)event;
    return 0;
}
