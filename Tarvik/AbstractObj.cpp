/*
 * Links an object to its connection: attaching, detaching and taking counted references all use
 * m_channelLock, so a reference is only taken from a connection still attached, and ChannelRef
 * gives back each one it took.
 */
#include "Tarvik/AbstractObj.h"

#include "Tarvik/transport/AbstractChannel.h"

namespace tarvik {

CAbstractObj::CAbstractObj() = default;
CAbstractObj::~CAbstractObj() = default;

CAbstractChannel* CAbstractObj::AcquireChannel()
{
    std::lock_guard<std::mutex> guard(m_channelLock);
    CAbstractChannel* channel = m_channel.load();
    if (channel && channel->AddRefIfAlive())
        return channel;
    return nullptr;
}

void CAbstractObj::AttachChannel(CAbstractChannel* channel)
{
    std::lock_guard<std::mutex> guard(m_channelLock);
    m_channel.store(channel);
}

void CAbstractObj::DetachChannel()
{
    std::lock_guard<std::mutex> guard(m_channelLock);
    // This runs under the same lock as AcquireChannel, so once it returns no new reference can be
    // taken.
    m_valid.store(0);
    m_channel.store(nullptr);
}

void CAbstractObj::CloseQuietly()
{
    m_open.store(0);
    SetNotify(0);
    if (CAbstractChannel* channel = Channel())
        channel->Close();
}

ChannelRef::ChannelRef(CAbstractObj& obj) : m_channel(obj.AcquireChannel()) {}

ChannelRef::~ChannelRef()
{
    if (m_channel)
        m_channel->Release();
}

}  // namespace tarvik
