// Export macro of libnorvikinet: the library is built with hidden visibility and marks
// its public classes and functions with NORVIKINET_API.
#pragma once

#if defined(NORVIKINET_STATIC_DEFINE)
#define NORVIKINET_API
#elif defined(NORVIKINET_BUILDING_LIBRARY)
#define NORVIKINET_API __attribute__((visibility("default")))
#else
#define NORVIKINET_API __attribute__((visibility("default")))
#endif
