// What a MIME part writes under some flags, as text, for the MIME tests.
#pragma once

#include <norvikinet/mime/EMimePart.h>
#include <norvikinet/streams/EInetMemoryStreams.h>

#include <string>

namespace norvik::test {

inline std::string Written(const EMimePart& part, unsigned long flags)
{
    Chaine text;
    EInetChaineOStream out(&text);
    part.SendTo(out, flags);
    return text.ToStdString();
}

}  // namespace norvik::test
