// _SYSTEMTIME: a wall time broken into fields, as the framework's date calls take it. A plain
// record; months 1-12, day of week 0 (Sunday) to 6.
#pragma once

namespace norvik::platform {

struct _SYSTEMTIME {
    unsigned short wYear = 1601;
    unsigned short wMonth = 1;
    unsigned short wDayOfWeek = 0;
    unsigned short wDay = 1;
    unsigned short wHour = 0;
    unsigned short wMinute = 0;
    unsigned short wSecond = 0;
    unsigned short wMilliseconds = 0;
};

}  // namespace norvik::platform
