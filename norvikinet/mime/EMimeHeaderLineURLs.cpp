// The URL header lines' shared reading and writing.
#include <norvikinet/mime/EMimeHeaderLineURLs.h>

namespace norvik {

Chaine EMimeHeaderLineURLBase::Joined(const EMimeHeaderLine& line)
{
    Chaine out;
    for (int i = 0; i < line.Values().GetSize(); ++i) {
        if (i != 0) out += ';';
        out += line.Values()[i];
    }
    return out;
}

void EMimeHeaderLineURLBase::Store(EMimeHeaderLine& line, const Chaine& text)
{
    line.Set(PTableau<Chaine>{text});
}

}  // namespace norvik
