// The example's pages and filter on the library's page tree, and the notices of the server.
#include "FormSyncServer.h"

#include "FormStore.h"
#include "PdfForm.h"

#include <norvikinet/errors/EInetException.h>
#include <norvikinet/foundation/EUnknown.h>
#include <norvikinet/http_server/EHTTPReadRequest.h>
#include <norvikinet/http_server/EHTTPSendResponse.h>
#include <norvikinet/http_server/EHTTPServerPageBase.h>
#include <norvikinet/http_server/EIdleMessageManager.h>
#include <norvikinet/http_server/IHTTPServerFilter.h>
#include <norvikinet/mime/EHTTPHeader.h>
#include <norvikinet/platform/NetAddress.h>
#include <norvikinet/platform/SockAddrIn.h>
#include <norvikinet/platform/SystemError.h>
#include <norvikinet/streams/EInetSocketOStream.h>
#include <norvikinet/url/EInetURL.h>

#include <cstdio>
#include <string>

namespace norvik::formsync {
namespace {

// What a path under /forms names.
enum class Target { kNone, kPdf, kXfdf, kFdf, kRecord };

struct Route {
    Target target = Target::kNone;
    long long id = 0;
};

// "/forms/<id>" and "/forms/<id>.pdf|.xfdf|.fdf", <id> a number without a leading zero;
// nothing else, no query.
Route ParseRoute(const EInetURL& url)
{
    Route route;
    if (!url.Query().IsEmpty()) return route;
    const std::string path(std::string_view(url.Reference()));
    constexpr std::string_view kPrefix = "/forms/";
    if (path.compare(0, kPrefix.size(), kPrefix) != 0) return route;
    std::size_t i = kPrefix.size();
    // At most nine digits are taken, so the number fits a 32-bit integer and stoll cannot
    // overflow. In "/forms/12.pdf" start is 7, i stops at 9, the suffix is ".pdf" and the id 12. A
    // tenth digit falls into the suffix, which then matches nothing.
    const std::size_t start = i;
    while (i < path.size() && i - start < 9 && path[i] >= '0' && path[i] <= '9') ++i;
    // No digits or a leading zero: "/forms/" and "/forms/012" name nothing, so each record has a
    // single spelling.
    if (i == start || path[start] == '0') return route;
    const std::string_view suffix = std::string_view(path).substr(i);
    const Target target = suffix.empty()      ? Target::kRecord
                          : suffix == ".pdf"  ? Target::kPdf
                          : suffix == ".xfdf" ? Target::kXfdf
                          : suffix == ".fdf"  ? Target::kFdf
                                              : Target::kNone;
    if (target == Target::kNone) return route;
    route.target = target;
    route.id = std::stoll(path.substr(start, i - start));
    return route;
}

// The submission formats, by the media type they come with.
enum class Format { kNone, kXfdf, kFdf, kUrlEncoded };

Format FormatOf(const EHTTPHeader& header)
{
    if (!header.HasContentType()) return Format::kNone;
    std::string type(std::string_view(header.ContentType().Type()));
    // Media types are case-insensitive, so "Application/VND.FDF" has to match too; only A to Z are
    // shifted, whatever the locale.
    for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (type == "application/vnd.adobe.xfdf") return Format::kXfdf;
    if (type == "application/vnd.fdf") return Format::kFdf;
    if (type == "application/x-www-form-urlencoded") return Format::kUrlEncoded;
    return Format::kNone;
}

Chaine Bytes(const std::string& text)
{
    return Chaine(text.data(), static_cast<int>(text.size()));
}

void SendStatus(EHTTPSendResponse& response, EHTTPStatusLine::StatusCode code)
{
    if (!response.HasContentType()) response.SetContentTypeHTML();
    response.SetStatus(code, EHTTP::HTTP10, Chaine());
    response.SendAll();
}

// The filter: the methods, content types and sizes the three pages take, nothing else.
class RequestFilter : public IHTTPServerFilter {
public:
    const Chaine& Name() override { return m_name; }
    IPageSession* StartRequest() override { return new Session; }
    void EndRequest(IPageSession* session) override { delete session; }

private:
    class Session : public IHTTPServerFilter::IPageSession {
    public:
        bool SetURL(const EInetURL& url, const Chaine& method) override
        {
            // Kept for SetRequestHeader, whose checks depend on the method; SetURL therefore has
            // to come first.
            m_method = method;
            const bool read = method == "GET" || method == "HEAD";
            if (!read && method != "POST") {
                m_error = EHTTPStatusLine::MethodNotAllowed;
                return false;
            }
            // Unknown paths are the page tree's to refuse (404); known ones take one method.
            const Target target = ParseRoute(url).target;
            // A record path takes only POST; the .pdf, .xfdf and .fdf paths take only GET and
            // HEAD. So GET /forms/2 and POST /forms/2.pdf both end in 405.
            if ((target == Target::kRecord && read) ||
                (target != Target::kRecord && target != Target::kNone && !read)) {
                m_error = EHTTPStatusLine::MethodNotAllowed;
            }
            return !IsInError();
        }
        bool SetRequestHeader(const EHTTPHeader& header) override
        {
            // Existence is tested apart from the value, so a POST without a Content-Length gets
            // 411 while an unchunked one that declares 0 goes on to the type check.
            const bool hasLength = header.Exist("Content-Length");
            const bool chunked = header.Exist("Transfer-Encoding");
            if (m_method != "POST") {
                // A reader's GET carries no body.
                if (chunked || header.ContentLength() > 0) m_error = EHTTPStatusLine::BadRequest;
            } else if (chunked || !hasLength) {
                // A chunked body gives no size in advance, and the limit below is judged from the
                // declared size alone, before the body is read.
                m_error = EHTTPStatusLine::LengthRequired;
            } else if (header.ContentLength() > FormSyncServer::kMaxSubmission) {
                m_error = EHTTPStatusLine::RequestEntityTooLarge;
            } else if (FormatOf(header) == Format::kNone) {
                // A missing Content-Type also gives kNone and so 415. Submit relies on this: it
                // treats every format other than XFDF and FDF as URL-encoded.
                m_error = EHTTPStatusLine::UnsupportedMediaType;
            }
            return !IsInError();
        }
        bool SetFullRequest(EHTTPReadRequest&) override { return true; }
        bool IsInError() const override { return m_error != EHTTPStatusLine::OK; }
        void SendError(EHTTPSendResponse& response) override
        {
            if (m_error == EHTTPStatusLine::MethodNotAllowed) response.SetAllow("GET, HEAD, POST");
            SendStatus(response, m_error);
        }

    private:
        Chaine m_method;
        EHTTPStatusLine::StatusCode m_error = EHTTPStatusLine::OK;
    };

    Chaine m_name = "formsync.requests";
};

// The client of the connection a response goes to, as the server's own records name it.
void ClientOf(EHTTPSendResponse& response, sIntrusionInfos& infos)
{
    // The cast gives null when the response goes to some other kind of stream; infos.address then
    // stays as the caller left it, as it does when the peer lookup fails.
    auto* socket = dynamic_cast<EInetSocketOStream*>(response.DefaultStream());
    platform::IPv4Endpoint peer;
    if (socket == nullptr ||
        platform::PeerEndpointOf(static_cast<int>(socket->Socket()), peer) != 0) {
        return;
    }
    const unsigned char* o = peer.address.octets;
    platform::SetIPv4(infos.address.Get(), o[0], o[1], o[2], o[3], peer.port);
}

std::string Html(std::string_view text)
{
    std::string out;
    // Escaping in attribute mode covers double quotes as well as markup, so one helper serves both
    // the table cells and the href in SendAnswer.
    AppendXmlText(out, text, true);
    return out;
}

// The pages under /forms: one session per request, its own database connection.
class FormsPage : public EHTTPServerPageBase {
public:
    explicit FormsPage(FormSyncServer& server)
        : EHTTPServerPageBase("GET,HEAD,POST"), m_server(server)
    {
    }
    CSessionBase* AllocSession() override { return new Session(*this); }

private:
    class Session : public CSessionBase {
    public:
        explicit Session(FormsPage& page) : CSessionBase(page), m_server(page.m_server) {}

        bool SetURL(const EInetURL& url, const Chaine& method) override
        {
            // The base class refuses first; a path that parses to kNone becomes 404 here, so the
            // later steps can count on a real target and id.
            if (!CSessionBase::SetURL(url, method)) return false;
            m_route = ParseRoute(url);
            if (m_route.target == Target::kNone) SetError(EHTTPStatusLine::NotFound);
            return !IsInError();
        }

        bool SetFullRequest(EHTTPReadRequest& request) override
        {
            CSessionBase::SetFullRequest(request);
            // Outside the try below: the server answers a body beyond its limit (403) and
            // logs a client that stops sending.
            if (m_route.target == Target::kRecord) request.ExtractAll();
            try {
                // The connection lives for this call only and is closed before SendPage runs,
                // which needs no database: the values are in m_fields and a finished PDF in
                // m_body. A database failure therefore shows up here, where it can still become a
                // 500.
                FormStore store(m_server.Config().databasePath);
                if (m_route.target == Target::kRecord) return Submit(store, request);
                if (!store.HasRecord(m_route.id)) {
                    SetError(EHTTPStatusLine::NotFound);
                    return false;
                }
                m_fields = store.Read(m_route.id);
                if (m_route.target == Target::kPdf) {
                    // The PDF is built now and not in SendPage, so that a failure with the blank
                    // form reaches the handlers below and turns into a status. The empty suffix
                    // makes the URL handed over the record's own path, the one that takes POST.
                    m_body = FillPdfForm(m_server.Config().blankFormPath, m_fields,
                                         m_server.RecordUrl(m_route.id, ""));
                }
                return true;
            } catch (const EInetException&) {
                // The library's network exceptions go on to the caller; this handler must stand
                // before the general one, because handlers are tried in order and that one could
                // take them and answer 500.
                throw;
            } catch (const std::exception& e) {
                // The database or the blank form failed: the reader gets 500, the terminal why.
                std::fprintf(stderr, "norvik-formsync: %s\n", e.what());
                SetError(EHTTPStatusLine::InternalServerError);
                return false;
            }
        }

        void SendError(EHTTPSendResponse& response) override
        {
            // Only Submit sets m_refusal, when a reader refuses the body, so an unknown record or
            // a database failure sends no notice.
            if (!m_refusal.empty()) {
                // A body that is not what its Content-Type says: an intrusion, like a header
                // the page refuses, but only seen once the body is read.
                sIntrusionInfos infos;
                infos.type = sIntrusionInfos::IntrusionInconsistentHeader;
                ClientOf(response, infos);
                infos.method = MethodRequest();
                infos.uri = URLRequest().Path(false);
                if (HeaderRequest() != nullptr) infos.header = *HeaderRequest();
                m_server.PostBodyIntrusion(infos);
            }
            CSessionBase::SendError(response);
        }

        void SendPage(EHTTPSendResponse& response) override
        {
            // The .pdf path is used whatever was asked for: the XFDF and FDF name it as the
            // document they belong to, and the HTML answer links to it.
            const std::string pdfUrl = m_server.RecordUrl(m_route.id, ".pdf");
            switch (m_route.target) {
                case Target::kPdf:
                    SendRawData(response, Bytes(m_body), "application/pdf", Chaine());
                    break;
                case Target::kXfdf:
                    SendRawData(response, Bytes(WriteXfdf(m_fields, pdfUrl)),
                                "application/vnd.adobe.xfdf", Chaine());
                    break;
                case Target::kFdf:
                    SendRawData(response, Bytes(WriteFdf(m_fields, pdfUrl)), "application/vnd.fdf",
                                Chaine());
                    break;
                case Target::kRecord:
                    SendAnswer(response, pdfUrl);
                    break;
                case Target::kNone:
                    break;
            }
        }

    private:
        bool Submit(FormStore& store, EHTTPReadRequest& request)
        {
            m_format = FormatOf(*HeaderRequest());
            const std::string_view body = request.Body();
            // Each reader reports failure in the same ReadResult, so a single check covers the
            // three formats. Nothing is stored unless the whole body was read: a bad last field
            // refuses the earlier ones too.
            const ReadResult read = m_format == Format::kXfdf  ? ReadXfdf(body)
                                    : m_format == Format::kFdf ? ReadFdf(body)
                                                               : ReadUrlEncoded(body);
            if (!read.ok) {
                m_refusal = read.error;
                SetError(EHTTPStatusLine::BadRequest);
                return false;
            }
            // Save fills m_fields with the whole record, including fields the submission did not
            // mention, and that is what SendAnswer writes back.
            if (!store.Save(m_route.id, read.fields, m_fields)) {
                SetError(EHTTPStatusLine::NotFound);
                return false;
            }
            return true;
        }

        // The stored values, in the format they came in (an HTML page for an HTML form).
        void SendAnswer(EHTTPSendResponse& response, const std::string& pdfUrl)
        {
            if (m_format == Format::kXfdf) {
                SendRawData(response, Bytes(WriteXfdf(m_fields, pdfUrl)),
                            "application/vnd.adobe.xfdf", Chaine());
                return;
            }
            if (m_format == Format::kFdf) {
                SendRawData(response, Bytes(WriteFdf(m_fields, pdfUrl)), "application/vnd.fdf",
                            Chaine());
                return;
            }
            // What is left is the URL-encoded format. Field names and values come from outside, so
            // each goes through Html before it enters the page; the id is a number and needs no
            // escaping.
            std::string html =
                "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Record " +
                std::to_string(m_route.id) + " stored</title></head><body>\n<h1>Record " +
                std::to_string(m_route.id) + " stored</h1>\n<table>\n";
            for (const FormField& f : m_fields) {
                html += "<tr><th>" + Html(f.name) + "</th><td>" + Html(f.value) + "</td></tr>\n";
            }
            html +=
                "</table>\n<p><a href=\"" + Html(pdfUrl) + "\">The form</a></p>\n</body></html>\n";
            SendRawData(response, Bytes(html), "text/html; charset=utf-8", Chaine());
        }

        FormSyncServer& m_server;
        Route m_route;
        Format m_format = Format::kNone;
        FormFields m_fields;
        std::string m_body;
        std::string m_refusal;
    };

    FormSyncServer& m_server;
};

// A notice of the example's own, processed on the user-interface thread like the server's.
class BodyIntrusionMsg : public EIdleMessageManager::IIdleMessage, public ECountedUnknown {
public:
    BodyIntrusionMsg(FormSyncServer* server, const sIntrusionInfos& infos)
        : m_server(server), m_infos(infos)
    {
    }
    void Process() override { m_server->NotifyIntrusion(m_infos); }

private:
    FormSyncServer* m_server;  // not owned; NotifyStop delivers what is left before it goes
    sIntrusionInfos m_infos;
};

}  // namespace

FormSyncServer::FormSyncServer(unsigned short port, FormSyncConfig config, NoticeSink& sink)
    : EHTTPServer(port), m_config(std::move(config)), m_sink(sink)
{
    SetSoftware("norvik-formsync", "1.0");
    SetRefuseRemote(true);
    // The filter tests the declared length against the same constant, so the two limits have to
    // change together.
    SetMaxRequestLength(kMaxSubmission);
    AddFilter(new RequestFilter, true);
    SetPageHandler(EInetURL("/forms"), new FormsPage(*this), true);
}

FormSyncServer::~FormSyncServer()
{
    // Stopping here and not in the base destructor matters: once this object's own part is
    // destroyed, m_config and m_sink are gone and virtual calls no longer reach NotifyStop or
    // NotifyIntrusion of this class.
    Stop();
}

bool FormSyncServer::NotifyStart()
{
    return m_sink.Start(Port());
}

void FormSyncServer::NotifyErrorStart(int error)
{
    char text[256];
    // The number is the fallback, as in "error 98"; the system's text replaces it when
    // SystemErrorText finds one.
    std::snprintf(text, sizeof text, "error %d", error);
    m_startError = text;
    Chaine message;
    if (platform::SystemErrorText(static_cast<unsigned long>(error), message)) {
        m_startError = std::string(std::string_view(message));
    }
}

void FormSyncServer::NotifyIntrusion(const sIntrusionInfos& infos)
{
    m_sink.Intrusion(infos);
}

void FormSyncServer::NotifyStop()
{
    // Queued messages hold a bare pointer to this server, so they must be processed while it still
    // exists; only those of type BodyIntrusionMsg are asked for.
    EIdleMessageManager::Default().ProcessPendingMessages(typeid(BodyIntrusionMsg));
}

std::string FormSyncServer::RecordUrl(long long id, std::string_view suffix) const
{
    // The loopback host fits SetRefuseRemote(true) in the constructor. With id 2, the suffix
    // ".pdf" ends the URL in /forms/2.pdf and an empty one in /forms/2, where submissions are
    // posted.
    return "http://127.0.0.1:" + std::to_string(Port()) + "/forms/" + std::to_string(id) +
           std::string(suffix);
}

void FormSyncServer::PostBodyIntrusion(const sIntrusionInfos& infos)
{
    // The message keeps its own sIntrusionInfos, because the one passed in is a local of SendError
    // and is gone by the time the notice is processed.
    auto* message = new BodyIntrusionMsg(this, infos);
    EIdleMessageManager::Default().Post(message);
    // Gives up this function's reference; message must not be touched afterwards, since Process
    // may already have run on another thread.
    message->Release();
}

}  // namespace norvik::formsync
