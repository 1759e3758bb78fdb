#include "sync/caldavclient.h"
#include "update/updatecheck.h"

// The module's entries: the program asks for each by name when first needed.

extern "C" Q_DECL_EXPORT const kelvarin::UpdateNet *kelvarin_update_net()
{
    return &kelvarin::linkedUpdateNet();
}

extern "C" Q_DECL_EXPORT const kelvarin::SyncNet *kelvarin_sync_net()
{
    return &kelvarin::linkedSyncNet();
}
