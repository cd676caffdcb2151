// Typed operations of the HTTP header.
#include <norvikinet/mime/EHTTPHeader.h>

#include <norvikinet/foundation/detail/LastMade.h>
#include <norvikinet/mime/ENTLMSession.h>
#include <norvikinet/streams/EBase64.h>

#include <utility>

namespace norvik {

namespace {

// The typed readers of the challenge and credential lines: each line class names its lines
// (Line::DefaultName()), so that the WWW and the proxy forms share one reader each.

template <class Line>
PTableau<Line> AllOf(const EMimeHeader& header)
{
    PTableau<Line> lines;
    const Chaine n(Line::DefaultName());
    for (unsigned int i = 0; i < header.Count(n); ++i) lines.Add(Line(header.Get(n, i)));
    return lines;
}

template <class Line>
const EMimeHeaderLine* FirstWithMethod(const EMimeHeader& header, const Chaine& method)
{
    const Chaine n(Line::DefaultName());
    for (unsigned int i = 0; i < header.Count(n); ++i) {
        const EMimeHeaderLine& line = header.Get(n, i);
        if (Line(line).Method().EqualsNoCase(method.view())) return &line;
    }
    return nullptr;
}

template <class Line>
Chaine ChallengeOf(const EMimeHeader& header, const Chaine& method)
{
    const EMimeHeaderLine* line = FirstWithMethod<Line>(header, method);
    return line == nullptr ? Chaine() : Line(*line).Challenge();
}

template <class Line>
Chaine RealmOf(const EMimeHeader& header, const Chaine& method)
{
    const EMimeHeaderLine* line = FirstWithMethod<Line>(header, method);
    return line == nullptr ? Chaine() : Line(*line).Realm();
}

template <class Challenge, class Answer>
bool HasBasic(const EMimeHeader& header)
{
    const Chaine challenges(Challenge::DefaultName());
    if (header.Exist(challenges)) {
        for (unsigned int i = 0; i < header.Count(challenges); ++i)
            if (Challenge(header.Get(challenges, i)).IsBasic()) return true;
        return false;
    }
    const Chaine answers(Answer::DefaultName());
    return header.Exist(answers) && Answer(header.Get(answers, 0)).IsBasic();
}

// The name of a line class's lines, made once per thread: every response names the same
// lines, and copies made on one thread share it without contention.
template <class Line>
const Chaine& NameOf()
{
    thread_local const Chaine name(Line::DefaultName());
    return name;
}

// A line that a setter keeps made on its thread, and whether it is clean as SetValue would
// store it: a name, and elements that cleaning leaves as they are.
struct KeptLine {
    EMimeHeaderLine line;
    bool clean = false;

    explicit KeptLine(EMimeHeaderLine made = EMimeHeaderLine()) : line(std::move(made))
    {
        clean = EMimeHeaderLine::IsClean(line.Name().view());
        for (const Chaine& v : line.Values().Items())
            clean = clean && EMimeHeaderLine::IsClean(v.view());
    }
};

// Stores a kept line: a clean one is added as it stands when the header has no line of its
// name yet, which is the line SetValue would add (the same name and elements, shared),
// without cleaning it all again.
void StoreKept(EHTTPHeader& header, const KeptLine& kept)
{
    if (kept.clean && !header.Exist(kept.line.Name())) {
        header.Add(kept.line);
        return;
    }
    header.SetValue(kept.line.Name(), kept.line.Values());
}

// The line a setter stored last on this thread, for the value it was made of: a server gives
// most lines the same value again (Connection: close), or again within one second (the
// dates), and a header that stores the kept line shares its name and elements.
template <class Line>
const KeptLine& LineOf(const Chaine& value)
{
    thread_local detail::LastMade<KeptLine, Chaine> last;
    return last.Get([&] { return KeptLine(EMimeHeaderLine(NameOf<Line>(), value)); }, value);
}

}  // namespace

EHTTPHeader::~EHTTPHeader() = default;

EMimeHeaderLine EHTTPHeader::First(const char* name) const
{
    if (const EMimeHeaderLine* line = Find(name)) return *line;
    return EMimeHeaderLine(Chaine(name), PTableau<Chaine>());
}

Chaine EHTTPHeader::FirstValue(const char* name) const
{
    const EMimeHeaderLine* line = Find(name);
    return line != nullptr ? line->Value() : Chaine();
}

void EHTTPHeader::Store(const EMimeHeaderLine& line)
{
    SetValue(line.Name(), line.Values());
}

// Allow

EHTTPMethodSet EHTTPHeader::Allow() const
{
    return EMimeHeaderLineAllow(First(EMimeHeaderLineAllow::DefaultName())).Methods();
}

void EHTTPHeader::SetAllow(const EHTTPMethodSet& methods)
{
    Store(EMimeHeaderLineAllow(methods));
}

void EHTTPHeader::SetAllow(const Chaine& methods)
{
    Store(EMimeHeaderLineAllow(Chaine(EMimeHeaderLineAllow::DefaultName()), methods));
}

void EHTTPHeader::AddAllow(const Chaine& method)
{
    EMimeHeaderLineAllow line(First(EMimeHeaderLineAllow::DefaultName()));
    line.AddMethod(method);
    Store(line);
}

// Authorization

bool EHTTPHeader::StoreToken(void (EHTTPHeader::*set)(const Chaine&), const Chaine& token)
{
    if (token.IsEmpty()) return false;
    (this->*set)(token);
    return true;
}

Chaine EHTTPHeader::BuildBasicAuthorizationString(const Chaine& user, const Chaine& password)
{
    return "Basic " + EBase64::Encode(user + ":" + password, true);
}

Chaine EHTTPHeader::BuildNTLMNegociateAuthorizationString(ENTLMSession* session)
{
    return session == nullptr ? Chaine() : session->BuildNTLMNegociateAuthorizationString();
}

Chaine EHTTPHeader::BuildNTLMAuthenticateAuthorizationString(ENTLMSession* session,
                                                             const Chaine& challenge)
{
    return session == nullptr ? Chaine()
                              : session->BuildNTLMAuthenticateAuthorizationString(challenge);
}

Chaine EHTTPHeader::Authorization() const
{
    return FirstValue(EMimeHeaderLineAuthorization::DefaultName());
}

void EHTTPHeader::SetAuthorization(const Chaine& value)
{
    Store(EMimeHeaderLineAuthorization(Chaine(EMimeHeaderLineAuthorization::DefaultName()), value));
}

void EHTTPHeader::SetBasicAuthorization(const Chaine& user, const Chaine& password)
{
    SetAuthorization(BuildBasicAuthorizationString(user, password));
}

void EHTTPHeader::SetBasicAuthorization(const EInetURL& url)
{
    const Chaine user = url.User();
    if (!user.IsEmpty()) SetBasicAuthorization(user, url.Password());
}

bool EHTTPHeader::SetNTLMNegociateAuthorization(ENTLMSession* session)
{
    return StoreToken(&EHTTPHeader::SetAuthorization,
                      BuildNTLMNegociateAuthorizationString(session));
}

bool EHTTPHeader::SetNTLMAuthenticateAuthorization(ENTLMSession* session, const Chaine& challenge)
{
    return StoreToken(&EHTTPHeader::SetAuthorization,
                      BuildNTLMAuthenticateAuthorizationString(session, challenge));
}

// Proxy authorization

bool EHTTPHeader::HasProxyAuthorization() const
{
    return Exist(Chaine(EMimeHeaderLineProxyAuthorization::DefaultName()));
}

void EHTTPHeader::SetProxyAuthorization(const Chaine& value)
{
    Store(EMimeHeaderLineProxyAuthorization(
        Chaine(EMimeHeaderLineProxyAuthorization::DefaultName()), value));
}

void EHTTPHeader::SetBasicProxyAuthorization(const Chaine& user, const Chaine& password)
{
    SetProxyAuthorization(BuildBasicAuthorizationString(user, password));
}

bool EHTTPHeader::SetNTLMNegociateProxyAuthorization(ENTLMSession* session)
{
    return StoreToken(&EHTTPHeader::SetProxyAuthorization,
                      BuildNTLMNegociateAuthorizationString(session));
}

bool EHTTPHeader::SetNTLMAuthenticateProxyAuthorization(ENTLMSession* session,
                                                        const Chaine& challenge)
{
    return StoreToken(&EHTTPHeader::SetProxyAuthorization,
                      BuildNTLMAuthenticateAuthorizationString(session, challenge));
}

// Simple text lines

Chaine EHTTPHeader::Connection() const
{
    return FirstValue(EMimeHeaderLineConnection::DefaultName());
}

void EHTTPHeader::SetConnection(const Chaine& value)
{
    // What storing the typed line would store (the value split and cleaned the same way).
    StoreKept(*this, LineOf<EMimeHeaderLineConnection>(value));
}

Chaine EHTTPHeader::ContentEncoding() const
{
    return FirstValue(EMimeHeaderLineContentEncoding::DefaultName());
}

void EHTTPHeader::SetContentEncoding(const Chaine& value)
{
    Store(EMimeHeaderLineContentEncoding(Chaine(EMimeHeaderLineContentEncoding::DefaultName()),
                                         value));
}

Chaine EHTTPHeader::From() const
{
    return FirstValue(EMimeHeaderLineFrom::DefaultName());
}

void EHTTPHeader::SetFrom(const Chaine& value)
{
    Store(EMimeHeaderLineFrom(Chaine(EMimeHeaderLineFrom::DefaultName()), value));
}

std::uint64_t EHTTPHeader::ContentLength() const
{
    // The typed line's reading of the first line's value, without copying the line (a
    // server asks every request).
    const EMimeHeaderLine* line = Find(EMimeHeaderLineContentLength::DefaultName());
    return EMimeHeaderLineContentLength::ParseLength(line != nullptr ? line->Value() : Chaine());
}

// URLs

EInetURL EHTTPHeader::ContentLocation() const
{
    return EMimeHeaderLineContentLocation(First(EMimeHeaderLineContentLocation::DefaultName()))
        .URL();
}

void EHTTPHeader::SetContentLocation(const EInetURL& url)
{
    Store(EMimeHeaderLineContentLocation(url));
}

EInetURL EHTTPHeader::Location() const
{
    return EMimeHeaderLineLocation(First(EMimeHeaderLineLocation::DefaultName())).URL();
}

void EHTTPHeader::SetLocation(const EInetURL& url)
{
    // What storing EMimeHeaderLineLocation(url) would store: the URL's text as one element.
    // A server answers most requests with the same URL again: each thread keeps the table
    // of the last one, which the header then shares.
    thread_local detail::LastMade<KeptLine, Chaine> last;
    const Chaine text = url.AsChaine(false, false);
    StoreKept(*this, last.Get(
                         [&] {
                             return KeptLine(EMimeHeaderLine(NameOf<EMimeHeaderLineLocation>(),
                                                             PTableau<Chaine>{text}));
                         },
                         text));
}

EInetURL EHTTPHeader::Referer() const
{
    // What the typed line's URL() reads, without copying the line.
    const EMimeHeaderLine* line = Find(EMimeHeaderLineReferer::DefaultName());
    return EInetURL(line != nullptr ? EMimeHeaderLineURLBase::Joined(*line) : Chaine());
}

void EHTTPHeader::SetReferer(const EInetURL& url)
{
    Store(EMimeHeaderLineReferer(url));
}

Chaine EHTTPHeader::SOAPAction() const
{
    return EMimeHeaderLineURLBase::Joined(First(EMimeHeaderLineSOAPAction::DefaultName()));
}

EInetURL EHTTPHeader::SOAPActionURL() const
{
    return EMimeHeaderLineSOAPAction(First(EMimeHeaderLineSOAPAction::DefaultName())).URL();
}

void EHTTPHeader::SetSOAPAction(const Chaine& action)
{
    EMimeHeaderLineSOAPAction line;
    EMimeHeaderLineURLBase::Store(line, action);
    Store(line);
}

void EHTTPHeader::SetSOAPAction(const EInetURL& url)
{
    Store(EMimeHeaderLineSOAPAction(url));
}

// Content type

EMimeHeaderLineContentType EHTTPHeader::ContentType() const
{
    return EMimeHeaderLineContentType(First(EMimeHeaderLineContentType::DefaultName()));
}

bool EHTTPHeader::HasContentType() const
{
    return Exist(Chaine(EMimeHeaderLineContentType::DefaultName()));
}

bool EHTTPHeader::IsContentTypeHTML() const
{
    return ContentType().Type().EqualsNoCase("text/html");
}

bool EHTTPHeader::IsContentTypeXML() const
{
    return ContentType().Type().EqualsNoCase("text/xml");
}

void EHTTPHeader::SetContentType(const Chaine& type, EInetEncodedBuffer::eType encoding)
{
    EMimeHeaderLineContentType line;
    line.SetType(type, encoding);
    Store(line);
}

void EHTTPHeader::SetContentTypeHTML()
{
    SetContentType(Chaine("text/html"), EInetEncodedBuffer::eUndefined);
}

void EHTTPHeader::SetContentTypeXML(EInetEncodedBuffer::eType encoding)
{
    SetContentType(Chaine("text/xml"), encoding);
}

// Dates

ETimeStamp EHTTPHeader::Date() const
{
    return EMimeHeaderLineDate(First(EMimeHeaderLineDate::DefaultName())).Date();
}

void EHTTPHeader::SetDate(const ETimeStamp& stamp)
{
    // What storing EMimeHeaderLineDate(stamp) would store: the date's text as the value.
    StoreKept(*this, LineOf<EMimeHeaderLineDate>(EMimeHeaderLineDateBase::Text(stamp)));
}

void EHTTPHeader::SetDate()
{
    SetDate(ETimeStamp::Now());
}

ETimeStamp EHTTPHeader::Expires() const
{
    return EMimeHeaderLineExpires(First(EMimeHeaderLineExpires::DefaultName())).Date();
}

void EHTTPHeader::SetExpires(const ETimeStamp& stamp)
{
    StoreKept(*this, LineOf<EMimeHeaderLineExpires>(EMimeHeaderLineDateBase::Text(stamp)));
}

void EHTTPHeader::SetExpired()
{
    SetExpires(ETimeStamp::Now() - ETimeSpan(5 * ETimeSpan::kTicksPerMinute));
}

ETimeStamp EHTTPHeader::IfModifiedSince() const
{
    return EMimeHeaderLineIfModifiedSince(First(EMimeHeaderLineIfModifiedSince::DefaultName()))
        .Date();
}

void EHTTPHeader::SetIfModifiedSince(const ETimeStamp& stamp)
{
    Store(EMimeHeaderLineIfModifiedSince(stamp));
}

ETimeStamp EHTTPHeader::LastModified() const
{
    return EMimeHeaderLineLastModified(First(EMimeHeaderLineLastModified::DefaultName())).Date();
}

// Host

Chaine EHTTPHeader::Host() const
{
    return FirstValue(EMimeHeaderLineHost::DefaultName());
}

void EHTTPHeader::SetHost(const Chaine& server, unsigned short port)
{
    Store(EMimeHeaderLineHost(server, port));
}

void EHTTPHeader::SetHost(const EInetURL& url)
{
    Store(EMimeHeaderLineHost(url));
}

// Cache control

bool EHTTPHeader::HasNoCache() const
{
    const Chaine name(EMimeHeaderLinePragma::DefaultName());
    return Exist(name) && EMimeHeaderLinePragma(Get(name, 0)).HasNoCache();
}

void EHTTPHeader::AddNoCache()
{
    EMimeHeaderLinePragma line(First(EMimeHeaderLinePragma::DefaultName()));
    line.AddNoCache();
    Store(line);
}

void EHTTPHeader::AddPragma(const Chaine& name, const Chaine& value)
{
    EMimeHeaderLinePragma line(First(EMimeHeaderLinePragma::DefaultName()));
    line.AddPragma(name, value);
    Store(line);
}

void EHTTPHeader::SetNoCache()
{
    // The same two lines every time (every server response has them): each thread keeps
    // them made.
    thread_local const KeptLine pragma = [] {
        EMimeHeaderLinePragma line;
        line.SetNoCache();
        return KeptLine(line);
    }();
    thread_local const KeptLine cache = [] {
        EMimeHeaderLineCacheControl line;
        line.SetNoCache();
        return KeptLine(line);
    }();
    StoreKept(*this, pragma);
    StoreKept(*this, cache);
}

// Challenges

PTableau<EMimeHeaderLineWWWAuthenticate> EHTTPHeader::WWWAuthenticate() const
{
    return AllOf<EMimeHeaderLineWWWAuthenticate>(*this);
}

Chaine EHTTPHeader::AuthenticateChallenge(const Chaine& method) const
{
    return ChallengeOf<EMimeHeaderLineWWWAuthenticate>(*this, method);
}

Chaine EHTTPHeader::AuthenticateRealm(const Chaine& method) const
{
    return RealmOf<EMimeHeaderLineWWWAuthenticate>(*this, method);
}

bool EHTTPHeader::HasBasicAuthenticate() const
{
    return HasBasic<EMimeHeaderLineWWWAuthenticate, EMimeHeaderLineAuthorization>(*this);
}

PTableau<EMimeHeaderLineProxyAuthenticate> EHTTPHeader::ProxyAuthenticate() const
{
    return AllOf<EMimeHeaderLineProxyAuthenticate>(*this);
}

Chaine EHTTPHeader::ProxyAuthenticateChallenge(const Chaine& method) const
{
    return ChallengeOf<EMimeHeaderLineProxyAuthenticate>(*this, method);
}

Chaine EHTTPHeader::ProxyAuthenticateRealm(const Chaine& method) const
{
    return RealmOf<EMimeHeaderLineProxyAuthenticate>(*this, method);
}

bool EHTTPHeader::HasBasicProxyAuthenticate() const
{
    return HasBasic<EMimeHeaderLineProxyAuthenticate, EMimeHeaderLineProxyAuthorization>(*this);
}

// Software

Chaine EHTTPHeader::Server() const
{
    return FirstValue(EMimeHeaderLineServer::DefaultName());
}

void EHTTPHeader::SetServer(const Chaine& name, const Chaine& version)
{
    EMimeHeaderLineServer line;
    line.SetSofware(name, version);
    Store(line);
}

void EHTTPHeader::AddServer(const Chaine& name, const Chaine& version)
{
    EMimeHeaderLineServer line(First(EMimeHeaderLineServer::DefaultName()));
    line.AddSofware(name, version);
    Store(line);
}

Chaine EHTTPHeader::UserAgent() const
{
    return FirstValue(EMimeHeaderLineUserAgent::DefaultName());
}

void EHTTPHeader::SetUserAgent(const Chaine& name, const Chaine& version)
{
    EMimeHeaderLineUserAgent line;
    line.SetSofware(name, version);
    Store(line);
}

void EHTTPHeader::AddUserAgent(const Chaine& name, const Chaine& version)
{
    EMimeHeaderLineUserAgent line(First(EMimeHeaderLineUserAgent::DefaultName()));
    line.AddSofware(name, version);
    Store(line);
}

}  // namespace norvik
