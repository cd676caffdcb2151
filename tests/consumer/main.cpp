// Uses the umbrella header of an installed NorvikInet.
#include <norvikinet/norvikinet.h>

#include <cstdio>

int main()
{
    norvik::Chaine out;
    norvik::EInetChaineOStream stream(out, norvik::EInetEncodedBuffer::eISO8859_1);
    stream.Send("consumer ");
    stream.Send(NORVIKINET_VERSION_STRING);
    std::puts(out.c_str());
    return out.StartsWith("consumer ") ? 0 : 1;
}
