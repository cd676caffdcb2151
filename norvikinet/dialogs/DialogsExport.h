// Export macro of libnorvikinet-dialogs: the dialogs library is built with hidden visibility
// and marks its public classes with NORVIKINET_DIALOGS_API.
#pragma once

#if defined(NORVIKINET_DIALOGS_STATIC_DEFINE)
#define NORVIKINET_DIALOGS_API
#else
#define NORVIKINET_DIALOGS_API __attribute__((visibility("default")))
#endif
