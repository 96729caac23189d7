#pragma once

#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHTcpSource.h"

namespace ZELMAR {

// Idle connection objects of a server session. A pooled source may still be
// referenced by the layer above, so only one whose count has dropped to zero
// is handed out again.
class CHTcpSourcePool2 : public CHPool<CHTcpSource> {
public:
    // The first pooled source, in queue order, that nobody references any
    // more, with its count set to 0; null if there is none.
    CHTcpSource* Allocate();
    // Forgets the references of every pooled source (the session has stopped).
    void ResetCounts();
    // Joins the receive threads that pooled sources closed on themselves.
    void JoinLeftoverThreads();
};

}  // namespace ZELMAR
