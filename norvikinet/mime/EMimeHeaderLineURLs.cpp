// The URL header lines, and the Host line built from a URL.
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

EInetURL EMimeHeaderLineLocation::URLValue() const
{
    return EInetURL(EMimeHeaderLineURLBase::Joined(*this));
}

void EMimeHeaderLineLocation::SetURL(const EInetURL& url)
{
    EMimeHeaderLineURLBase::Store(*this, url.AsChaine(false, false));
}

EInetURL EMimeHeaderLineContentLocation::URLValue() const
{
    return EInetURL(EMimeHeaderLineURLBase::Joined(*this));
}

void EMimeHeaderLineContentLocation::SetURL(const EInetURL& url)
{
    EMimeHeaderLineURLBase::Store(*this, url.AsChaine(false, false));
}

EInetURL EMimeHeaderLineReferer::URLValue() const
{
    return EInetURL(EMimeHeaderLineURLBase::Joined(*this));
}

void EMimeHeaderLineReferer::SetURL(const EInetURL& url)
{
    EMimeHeaderLineURLBase::Store(*this, url.AsChaine(false, true));
}

EInetURL EMimeHeaderLineSOAPAction::URLValue() const
{
    return EInetURL(EMimeHeaderLineURLBase::Joined(*this));
}

void EMimeHeaderLineSOAPAction::SetURL(const EInetURL& url)
{
    EMimeHeaderLineURLBase::Store(*this, url.AsChaine(false, false));
}

}  // namespace norvik
